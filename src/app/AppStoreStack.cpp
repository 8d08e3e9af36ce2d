#include "app/AppStoreStack.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "data/Errors.h"
#include "foundation/Date.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/TerminalText.h"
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
    watchForDamage();
    storeError_.reset();
    damagedStoreCopy_.reset();
    replacedDamagedStore_ = false;
    ns::Error error;
    // A store the last run found damaged is replaced even when its check
    // passes now: the damage may lie where the check does not look.
    if (auto found = damageFoundEarlier(existed))
        error = cd::makeError(cd::kFileReadCorruptFileError, "found damaged by an earlier run: " + *found);
    else if (coordinator_->addPersistentStore(cd::kSQLiteStoreType, "", storeURL, options, &error))
        return;

    // Only a store file that is itself unusable is thrown away: its contents
    // can all be fetched again. A busy, read-only or full store keeps the
    // listener's data for the next launch.
    if (existed && cd::isUnusableStoreError(error)) {
        damagedStoreCopy_ = keepDamagedStore();
        replacedDamagedStore_ = true;
        ns::Log::warning("data", "store unusable, starting afresh: " + error.localizedDescription() +
                                     (damagedStoreCopy_ ? "; the damaged file is kept as " + damagedStoreCopy_->string()
                                                        : std::string()));
        removeSqliteFiles();
        if (coordinator_->addPersistentStore(cd::kSQLiteStoreType, "", storeURL,
                                             {{cd::kSQLiteBusyTimeoutOption, busyTimeout}}, &error))
            return;
    }
    ns::Log::error("data", "no local store this run: " + error.localizedDescription());
    storeError_ = error;
}

std::optional<std::string> AppStoreStack::damageFoundEarlier(bool storeExists) {
    const auto mark = ns::Paths::documents() / kDamageMarkName;
    std::ifstream in(mark, std::ios::binary);
    if (!in) return std::nullopt;
    std::string found;
    std::getline(in, found);
    in.close();
    if (!storeExists) {
        // The store went since (removed by hand): nothing is left to replace.
        std::error_code ec;
        std::filesystem::remove(mark, ec);
        return std::nullopt;
    }
    return found.empty() ? std::string("no details") : found;
}

// The coordinator's news of damage comes on whatever thread met it, with
// the store locked: the mark is a small file of its own, and the listener
// hears of it on the main queue.
void AppStoreStack::watchForDamage() {
    const auto mark = ns::Paths::documents() / kDamageMarkName;
    const void* sender = busySender_;
    coordinator_->setStoreDamageHandler([mark, sender](const ns::Error& damage) {
        const std::string what = damage.localizedDescription();
        ns::Log::warning("data", "the store is damaged; nothing more is written to it, and the next start replaces it: " +
                                     what);
        if (const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); fd >= 0) {
            const std::string line = ns::terminalSafe(what) + "\n";
            if (::write(fd, line.data(), line.size()) < 0) ns::Log::error("data", "cannot mark the damaged store");
            ::close(fd);
        } else {
            ns::Log::error("data", "cannot mark the damaged store: " + std::string(std::strerror(errno)));
        }
        ns::DispatchQueue::main()->async(
            [sender] { ns::NotificationCenter::defaultCenter().post(kLocalStoreDamagedNotification, sender); });
    });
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
    const auto coordinator = context ? context->persistentStoreCoordinator() : nullptr;
    // A damaged store takes no writes; its warning was logged once.
    if (!coordinator || coordinator->persistentStores().empty() || coordinator->storeDamage()) return;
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
