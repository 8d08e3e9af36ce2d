#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/Model.h"
#include "foundation/Error.h"
#include "foundation/URL.h"
#include "foundation/Value.h"

namespace cd {

namespace detail {
class SQLiteStore;
}

inline constexpr const char* kSQLiteStoreType = "SQLite";
// Store options (values: booleans). With both, a store written by an older
// model gains the new entities and attributes in place; without them a
// store of another model does not open.
inline constexpr const char* kMigratePersistentStoresAutomaticallyOption = "NSMigratePersistentStoresAutomaticallyOption";
inline constexpr const char* kInferMappingModelAutomaticallyOption = "NSInferMappingModelAutomaticallyOption";
// How long (milliseconds, default 5000) to wait for another connection's
// lock before giving up with a busy error.
inline constexpr const char* kSQLiteBusyTimeoutOption = "CDSQLiteBusyTimeout";

class PersistentStore {
public:
    const std::string& type() const { return type_; }
    const ns::URL& url() const { return url_; }
    const ns::Dictionary& options() const { return options_; }

private:
    friend class PersistentStoreCoordinator;
    std::string type_;
    ns::URL url_;
    ns::Dictionary options_;
};

// Connects the contexts to the store file: one SQLite database in WAL mode,
// used by one connection that the coordinator serialises. One coordinator
// per file per process.
class PersistentStoreCoordinator : public std::enable_shared_from_this<PersistentStoreCoordinator> {
public:
    static std::shared_ptr<PersistentStoreCoordinator> create(ManagedObjectModelPtr model);
    ~PersistentStoreCoordinator();

    const ManagedObjectModelPtr& managedObjectModel() const { return model_; }

    // Opens (creating when missing) the SQLite store at the file URL, creates
    // or migrates its tables, and adds it. Returns nullptr with an error when
    // it cannot: isUnusableStoreError(error) tells a store file that is
    // damaged, not a database, or of an unmigratable model from one that is
    // only busy, full, read-only or not permitted. The file is never changed
    // when adding fails. Only the SQLite type and one store are supported.
    PersistentStore* addPersistentStore(std::string_view type, std::string_view configuration, const ns::URL& url,
                                        const ns::Dictionary& options, ns::Error* error = nullptr);
    bool removePersistentStore(PersistentStore* store, ns::Error* error = nullptr);
    std::vector<PersistentStore*> persistentStores() const;

    // Damage the store's file shows after it was added: SQLite answered a
    // statement (a fetch, a fault, a save) that the file is corrupt or not a
    // database. From the first such answer on the store takes no writes:
    // every save fails with kFileReadCorruptFileError and writes nothing,
    // so that a damaged file is never written on; reads go on as far as
    // the file allows. The handler hears of it once, on the thread of the
    // statement that met it and while the store is locked: it must hand
    // the news on (post it to a queue) and not use the store itself. Set
    // it before or after the store is added; damage found earlier is
    // handed over at once.
    using DamageHandler = std::function<void(const ns::Error&)>;
    void setStoreDamageHandler(DamageHandler handler);
    // The damage found since the store was added, if any.
    std::optional<ns::Error> storeDamage() const;

    // Internal to the data layer.
    detail::SQLiteStore* sqliteStore() const { return sqlite_.get(); }
    std::int64_t allocatePrimaryKey(const EntityDescription& entity);

private:
    explicit PersistentStoreCoordinator(ManagedObjectModelPtr model);

    ManagedObjectModelPtr model_;
    std::unique_ptr<PersistentStore> store_;
    std::unique_ptr<detail::SQLiteStore> sqlite_;
    std::unique_ptr<std::atomic<std::int64_t>[]> nextKey_;
    DamageHandler damageHandler_;
    mutable std::mutex mutex_;
};

using PersistentStoreCoordinatorPtr = std::shared_ptr<PersistentStoreCoordinator>;

}  // namespace cd
