// The entity manager's links to the layers above it, and the frame every
// import runs in.

#include <exception>

#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "model/EntityManager.h"

namespace vantuo {

void EntityManager::setRestClient(std::weak_ptr<RadioRestAPIRequests> client) {
    // Setters and readers of the collaborator fields all take collaboratorsMutex_, so swapping a
    // handler cannot race a read of the same field.
    std::lock_guard<std::mutex> lock(collaboratorsMutex_);
    restClient_ = std::move(client);
}

std::shared_ptr<RadioRestAPIRequests> EntityManager::restClient() const {
    std::lock_guard<std::mutex> lock(collaboratorsMutex_);
    // Only a weak reference is held: this returns null once the client is gone, and the manager
    // never keeps it alive.
    return restClient_.lock();
}

void EntityManager::setPlayStationHandler(std::function<void(const ns::Value& stationId)> handler) {
    std::lock_guard<std::mutex> lock(collaboratorsMutex_);
    playStationHandler_ = std::move(handler);
}

void EntityManager::setBookmarksUpdatedHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(collaboratorsMutex_);
    bookmarksUpdatedHandler_ = std::move(handler);
}

void EntityManager::setDeviceInformationHandler(std::function<void(const ns::Dictionary& info)> handler) {
    std::lock_guard<std::mutex> lock(collaboratorsMutex_);
    deviceInformationHandler_ = std::move(handler);
}

// Returns false only when no private context can be made. A block that throws still returns true,
// after the exception is logged and swallowed. performAndWait makes the caller wait until the
// block has run on the context.
bool EntityManager::performImport(const std::function<void(const cd::ManagedObjectContextPtr&)>& block) {
    auto context = createPrivateContext();
    if (!context) return false;
    context->performAndWait([&] {
        // Imports run on the callers' operation threads; a broken record
        // must not take the caller down with it.
        try {
            block(context);
        } catch (const std::exception& e) {
            ns::Log::error("import", std::string("import abandoned: ") + e.what());
        }
    });
    return true;
}

void EntityManager::postOverlayMessage(const char* notificationName, const std::string& text) {
    // The name is copied into an owned string before capture, so the queued block does not depend
    // on the caller's pointer after this returns.
    std::string name = notificationName;
    // The post goes through the main queue, so observers get the text under
    // kNotificationOverlayMessageKey on the main thread, later than this call.
    ns::DispatchQueue::main()->async([name, text] {
        ns::NotificationCenter::defaultCenter().post(name, nullptr,
                                                     ns::Value::dict({{kNotificationOverlayMessageKey, text}}));
    });
}

}  // namespace vantuo
