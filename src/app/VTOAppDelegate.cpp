#include "app/VTOAppDelegate.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "data/Errors.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SingletonResets.h"
#include "foundation/UserDefaults.h"
#include "model/Model.h"
#include "ui/AlertHandler.h"

namespace {

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kResetRegistered =
    ns::SingletonResets::add("VTOAppDelegate", [] { VTOAppDelegate::resetSharedForTesting(); });

std::mutex g_mutex;
std::shared_ptr<VTOAppDelegate> g_shared;

}  // namespace

std::shared_ptr<VTOAppDelegate> VTOAppDelegate::shared() {
    std::shared_ptr<VTOAppDelegate> made;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_shared) return g_shared;
        made = g_shared = std::make_shared<VTOAppDelegate>();
    }
    // The model and the lower folders reach the delegate only through what
    // it installs here; each asks for the delegate of the moment.
    model::installStoreStack([] { return std::static_pointer_cast<model::StoreStack>(shared()); });
    ui::setAlertHandler([](ui::UIAlertController alert) { shared()->presentAlertController(std::move(alert)); });
    return made;
}

void VTOAppDelegate::resetSharedForTesting() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_shared.reset();
}

// --- Core Data stack -----------------------------------------------------------

cd::ManagedObjectModelPtr VTOAppDelegate::managedObjectModel() {
    if (!model_) model_ = model::managedObjectModel();
    return model_;
}

void VTOAppDelegate::setupPersistentStoreCoordinator() {
    ns::URL storeURL = applicationDocumentsDirectory().appendingPathComponent(kStoreFileName);
    ns::Dictionary options{{cd::kMigratePersistentStoresAutomaticallyOption, ns::Value(true)},
                           {cd::kInferMappingModelAutomaticallyOption, ns::Value(true)}};
    std::error_code ec;
    bool existed = std::filesystem::exists(storeURL.path(), ec);

    coordinator_ = cd::PersistentStoreCoordinator::create(managedObjectModel());
    storeError_.reset();
    ns::Error error;
    if (coordinator_->addPersistentStore(cd::kSQLiteStoreType, "", storeURL, options, &error)) return;

    // Only a store file that is itself unusable is thrown away: its contents
    // can all be fetched again. A busy, read-only or full store keeps the
    // listener's data for the next launch.
    if (existed && cd::isUnusableStoreError(error)) {
        ns::Log::warning("data", "store unusable, starting afresh: " + error.localizedDescription());
        removeSqliteFiles();
        if (coordinator_->addPersistentStore(cd::kSQLiteStoreType, "", storeURL, {}, &error)) return;
    }
    ns::Log::error("data", "no local store this run: " + error.localizedDescription());
    storeError_ = error;
}

cd::PersistentStoreCoordinatorPtr VTOAppDelegate::persistentStoreCoordinator() {
    if (!coordinator_) setupPersistentStoreCoordinator();
    return coordinator_;
}

cd::ManagedObjectContextPtr VTOAppDelegate::managedObjectContext() {
    if (context_) return context_;
    auto coordinator = persistentStoreCoordinator();
    if (!coordinator) return nullptr;
    context_ = cd::ManagedObjectContext::create(cd::ManagedObjectContext::ConcurrencyType::MainQueue);
    context_->setPersistentStoreCoordinator(coordinator);
    context_->setMergePolicy(cd::ManagedObjectContext::MergePolicy::MergeByPropertyObjectTrump);
    return context_;
}

void VTOAppDelegate::saveContext() {
    auto context = managedObjectContext();
    if (!context || !context->persistentStoreCoordinator() ||
        context->persistentStoreCoordinator()->persistentStores().empty())
        return;
    ns::Error error;
    if (!context->save(&error)) ns::Log::warning("data", "main context not saved: " + error.localizedDescription());
}

void VTOAppDelegate::removeSqliteFiles() {
    std::error_code ec;
    auto documents = ns::Paths::documents();
    std::vector<std::filesystem::path> doomed;
    for (const auto& entry : std::filesystem::directory_iterator(documents, ec)) {
        if (entry.path().filename().string().rfind(kStoreFileName, 0) == 0) doomed.push_back(entry.path());
    }
    for (const auto& path : doomed) std::filesystem::remove(path, ec);
}

// --- services -----------------------------------------------------------------

ns::URL VTOAppDelegate::applicationDocumentsDirectory() {
    if (!documents_) documents_ = ns::URL::fileURL(ns::Paths::documents().string());
    return *documents_;
}

void VTOAppDelegate::decreaseNumberOfPushFreeAppStarts() {
    auto& defaults = ns::UserDefaults::standard();
    auto value = defaults.objectForKey(kRemainingPushFreeAppStartsKey);
    if (!value || !value->isNumber()) return;
    auto remaining = value->asInt();
    if (remaining > 0) defaults.set(kRemainingPushFreeAppStartsKey, ns::Value(static_cast<long long>(remaining - 1)));
}

void VTOAppDelegate::resetPushTriggerValues() {
    auto& defaults = ns::UserDefaults::standard();
    const std::pair<const char*, const char*> copies[] = {
        {kDefaultPushFreeAppStartsKey, kRemainingPushFreeAppStartsKey},
        {kDefaultPushFreeStreamStartsKey, kRemainingPushFreeStreamStartsKey},
        {kDefaultPushFreeStreamingSecondsKey, kRemainingPushFreeStreamingSecondsKey},
    };
    for (const auto& [from, to] : copies) {
        auto value = defaults.objectForKey(from);
        defaults.set(to, value ? *value : ns::Value());
    }
    defaults.synchronize();
}
