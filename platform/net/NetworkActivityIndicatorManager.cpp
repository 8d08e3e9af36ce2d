/*
 * Counts the URL session tasks that are running, keyed by task identifier, and reports each change
 * in the indicator's visibility. setEnabled adds the resume and complete observers before it takes
 * mutex_, then swaps them into the members under the lock. The observer callbacks add or remove
 * identifiers in running_ under the same mutex. visibilityMayHaveChanged compares the new
 * visibility with shown_ and queues the handler on the main queue only when they differ.
 */
#include "net/NetworkActivityIndicatorManager.h"

#include "foundation/DispatchQueue.h"
#include "foundation/SingletonResets.h"
#include "net/URLSession.h"

namespace net {

namespace {

// Runs during static initialisation; the flag is never read, and only the registration matters.
[[maybe_unused]] const bool kActivityIndicatorResetRegistered = ns::SingletonResets::add(
    "NetworkActivityIndicatorManager", [] { NetworkActivityIndicatorManager::resetForTesting(); });

std::uint64_t runningTaskOf(const ns::Notification& n) {
    auto task = n.object.getObjectAs<URLSessionTask>();
    // A notification with no task yields 0. taskStarted ignores 0, and running_ never holds it, so
    // taskEnded finds nothing to erase.
    return task ? task->taskIdentifier() : 0;
}

}  // namespace

NetworkActivityIndicatorManager& NetworkActivityIndicatorManager::shared() {
    static NetworkActivityIndicatorManager* manager = new NetworkActivityIndicatorManager();
    return *manager;
}

void NetworkActivityIndicatorManager::setEnabled(bool enabled) {
    // When disabling, these stay empty, and swapping them into the members drops the current
    // observers.
    ns::NotificationCenter::Token resumed, completed;
    if (enabled) {
        // Enabling twice keeps the existing observers and count instead of zeroing them.
        if (isEnabled()) return;
        auto& center = ns::NotificationCenter::defaultCenter();
        resumed = center.addObserver(kURLSessionTaskDidResumeNotification, nullptr, nullptr,
                                     [this](const ns::Notification& n) { taskStarted(runningTaskOf(n)); });
        completed = center.addObserver(kURLSessionTaskDidCompleteNotification, nullptr, nullptr,
                                       [this](const ns::Notification& n) { taskEnded(runningTaskOf(n)); });
    }
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
    running_.clear();
    // The old observers leave when this call returns, outside the lock.
    std::swap(resumed_, resumed);
    std::swap(completed_, completed);
    visibilityMayHaveChanged();
}

bool NetworkActivityIndicatorManager::isEnabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

std::size_t NetworkActivityIndicatorManager::activityCount() const {
    std::lock_guard lock(mutex_);
    return running_.size();
}

bool NetworkActivityIndicatorManager::isNetworkActivityIndicatorVisible() const {
    std::lock_guard lock(mutex_);
    return enabled_ && !running_.empty();
}

void NetworkActivityIndicatorManager::setVisibilityHandler(std::function<void(bool visible)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void NetworkActivityIndicatorManager::resetForTesting() {
    auto& manager = shared();
    // Disabling already sets shown_ to false and may queue a "false" for the old handler before it
    // is cleared.
    manager.setEnabled(false);
    std::lock_guard lock(manager.mutex_);
    manager.handler_ = nullptr;
    manager.shown_ = false;
}

void NetworkActivityIndicatorManager::taskStarted(std::uint64_t task) {
    if (!task) return;
    std::lock_guard lock(mutex_);
    if (!enabled_) return;
    // This is a set, so a task resumed twice counts once and one completion ends it.
    running_.insert(task);
    visibilityMayHaveChanged();
}

void NetworkActivityIndicatorManager::taskEnded(std::uint64_t task) {
    std::lock_guard lock(mutex_);
    // A task cancelled before it ran, or started before the count did, was
    // never counted.
    if (!running_.erase(task)) return;
    visibilityMayHaveChanged();
}

void NetworkActivityIndicatorManager::visibilityMayHaveChanged() {
    const bool visible = enabled_ && !running_.empty();
    // For example, the first task makes visible true against shown_ false, so the handler hears
    // true. A second task leaves both true, so the handler is not called.
    if (visible == shown_) return;
    shown_ = visible;
    if (!handler_) return;
    // The handler is copied into the block, so a later setVisibilityHandler cannot change a call
    // that is already queued. The handler runs off this thread, after the lock is released.
    ns::DispatchQueue::main()->async([handler = handler_, visible] { handler(visible); });
}

}  // namespace net
