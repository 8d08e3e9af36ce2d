#include "app/VTOAppDelegate.h"

#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "data/Errors.h"
#include "device/Device.h"
#include "foundation/Date.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/SingletonResets.h"
#include "foundation/UserDefaults.h"
#include "model/Model.h"
#include "ui/AlertHandler.h"

namespace vantuo {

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
    std::lock_guard<std::recursive_mutex> lock(storeMutex_);
    if (!model_) model_ = model::managedObjectModel();
    return model_;
}

void VTOAppDelegate::setupPersistentStoreCoordinator() {
    std::lock_guard<std::recursive_mutex> lock(storeMutex_);
    ns::URL storeURL = applicationDocumentsDirectory().appendingPathComponent(kStoreFileName);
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

cd::PersistentStoreCoordinatorPtr VTOAppDelegate::persistentStoreCoordinator() {
    std::lock_guard<std::recursive_mutex> lock(storeMutex_);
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
    if (context->save(&error)) return;
    ns::Log::warning("data", "main context not saved: " + error.localizedDescription());
    if (cd::isBusyStoreError(error)) ns::NotificationCenter::defaultCenter().post(kLocalStoreBusyNotification, this);
}

std::optional<std::filesystem::path> VTOAppDelegate::keepDamagedStore() {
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

void VTOAppDelegate::removeSqliteFiles() {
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

// --- services -----------------------------------------------------------------

bool VTOAppDelegate::iOS11OrHigher() {
    const std::string version = device::Device::systemVersion();
    int major = 0;
    for (char c : version) {
        if (c < '0' || c > '9') break;
        major = major * 10 + (c - '0');
        if (major > 1000) break;
    }
    return major > 10;
}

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

}  // namespace vantuo
