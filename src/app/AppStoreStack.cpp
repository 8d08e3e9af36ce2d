#include "app/AppStoreStack.h"

#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "data/Errors.h"
#include "foundation/Date.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/URL.h"
#include "model/Model.h"

namespace vantuo::app {

cd::ManagedObjectModelPtr AppStoreStack::managedObjectModel() {
    std::lock_guard<std::recursive_mutex> lock(storeMutex_);
    if (!model_) model_ = model::managedObjectModel();
    return model_;
}

void AppStoreStack::setupPersistentStoreCoordinator() {
    std::lock_guard<std::recursive_mutex> lock(storeMutex_);
    const ns::URL storeURL = ns::URL::fileURL((ns::Paths::documents() / kStoreFileName).string());
    // Another process writing to the store must not hold up the main
    // thread for long: a write that cannot have the store within this time
    // fails (and is reported) instead of waiting.
    const ns::Value busyTimeout(static_cast<long long>(kStoreBusyTimeoutMilliseconds));
    ns::Dictionary options{{cd::kMigratePersistentStoresAutomaticallyOption, ns::Value(true)},
                           {cd::kInferMappingModelAutomaticallyOption, ns::Value(true)},
                           {cd::kSQLiteBusyTimeoutOption, busyTimeout}};
    std::error_code ec;
    bool existed = std::filesystem::exists(storeURL.path(), ec);

    coordinator_ = cd::PersistentStoreCoordinator::create(managedObjectModel());
    storeError_.reset();
    damagedStoreCopy_.reset();
    ns::Error error;
    if (coordinator_->addPersistentStore(cd::kSQLiteStoreType, "", storeURL, options, &error)) return;

    // Only a store file that is itself unusable is thrown away: its contents
    // can all be fetched again. A busy, read-only or full store keeps the
    // listener's data for the next launch.
    if (existed && cd::isUnusableStoreError(error)) {
        ns::Log::warning("data", "store unusable, starting afresh: " + error.localizedDescription());
        damagedStoreCopy_ = keepDamagedStore();
        removeSqliteFiles();
        if (coordinator_->addPersistentStore(cd::kSQLiteStoreType, "", storeURL,
                                             {{cd::kSQLiteBusyTimeoutOption, busyTimeout}}, &error))
            return;
    }
    ns::Log::error("data", "no local store this run: " + error.localizedDescription());
    storeError_ = error;
}

cd::PersistentStoreCoordinatorPtr AppStoreStack::persistentStoreCoordinator() {
    std::lock_guard<std::recursive_mutex> lock(storeMutex_);
    if (!coordinator_) setupPersistentStoreCoordinator();
    return coordinator_;
}

cd::ManagedObjectContextPtr AppStoreStack::managedObjectContext() {
    std::lock_guard<std::recursive_mutex> lock(storeMutex_);
    if (context_) return context_;
    auto coordinator = persistentStoreCoordinator();
    if (!coordinator) return nullptr;
    context_ = cd::ManagedObjectContext::create(cd::ManagedObjectContext::ConcurrencyType::MainQueue);
    context_->setPersistentStoreCoordinator(coordinator);
    context_->setMergePolicy(cd::ManagedObjectContext::MergePolicy::MergeByPropertyObjectTrump);
    return context_;
}

void AppStoreStack::saveContext() {
    auto context = managedObjectContext();
    if (!context || !context->persistentStoreCoordinator() ||
        context->persistentStoreCoordinator()->persistentStores().empty())
        return;
    ns::Error error;
    if (context->save(&error)) return;
    ns::Log::warning("data", "main context not saved: " + error.localizedDescription());
    if (cd::isBusyStoreError(error))
        ns::NotificationCenter::defaultCenter().post(kLocalStoreBusyNotification, busySender_);
}

std::optional<std::filesystem::path> AppStoreStack::keepDamagedStore() {
    const auto documents = ns::Paths::documents();
    const auto store = documents / kStoreFileName;
    const std::time_t now = static_cast<std::time_t>(ns::Date::now().timeIntervalSince1970());
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    std::error_code ec;
    std::filesystem::path copy = documents / (std::string(kStoreFileName) + kDamagedStoreInfix + stamp);
    for (int n = 2; std::filesystem::exists(copy, ec); ++n)
        copy = documents / (std::string(kStoreFileName) + kDamagedStoreInfix + stamp + "-" + std::to_string(n));
    std::filesystem::rename(store, copy, ec);
    if (ec) {
        ns::Log::error("data", "cannot keep the damaged store: " + ec.message());
        return std::nullopt;
    }
    // Its journals go with it, under the names SQLite looks for.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        std::filesystem::rename(store.string() + suffix, copy.string() + suffix, ec);
    }
    return copy;
}

void AppStoreStack::removeSqliteFiles() {
    std::error_code ec;
    auto documents = ns::Paths::documents();
    std::vector<std::filesystem::path> doomed;
    const std::string kept = std::string(kStoreFileName) + kDamagedStoreInfix;
    for (const auto& entry : std::filesystem::directory_iterator(documents, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kStoreFileName, 0) == 0 && name.rfind(kept, 0) != 0) doomed.push_back(entry.path());
    }
    for (const auto& path : doomed) std::filesystem::remove(path, ec);
}

}  // namespace vantuo::app
