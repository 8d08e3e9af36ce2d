#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "data/ManagedObjectContext.h"
#include "data/Model.h"
#include "data/PersistentStoreCoordinator.h"
#include "foundation/Error.h"
#include "foundation/URL.h"
#include "foundation/Value.h"
#include "model/StoreStack.h"

namespace vantuo {

// Posted when a save of the main context failed because another process is
// writing to the store.
inline constexpr const char* kLocalStoreBusyNotification = "VTOLocalStoreBusyNotification";
// Posted on the main queue, once a run, when the store's file answered that
// it is damaged while the program ran (the object is the busy sender).
inline constexpr const char* kLocalStoreDamagedNotification = "VTOLocalStoreDamagedNotification";

namespace app {

// The application's one SQLite-backed Core Data stack: "Model.sqlite" in the
// Documents folder with automatic lightweight migration, and the main
// context. The application delegate owns one; the terminal player makes its
// own, so that a play of a station needs nothing of the window. Made on
// first use; usable from any thread (an image download can reach the entity
// manager on a worker while the main thread asks for the stack too).
class AppStoreStack : public model::StoreStack {
public:
    static constexpr const char* kStoreFileName = "Model.sqlite";
    static constexpr const char* kDamagedStoreInfix = ".damaged-";
    // SQLite's files beside the store, named after it.
    static constexpr const char* kJournalSuffixes[] = {"-wal", "-shm", "-journal"};
    // Left beside the store when its file answered "damaged" while the
    // program ran; the next setup replaces the store whatever its check
    // finds then. Removed with the store's files.
    static constexpr const char* kDamageMarkName = "Model.sqlite.found-damaged";
    // Left once a store was made in the home: an empty store file beside
    // it is a store that lost its contents, not a new one. Removed with the
    // store's files.
    static constexpr const char* kStoreMadeMarkName = "Model.sqlite.made";
    // Written before a damaged store is replaced, naming its kept copy, and
    // removed once the listener has been told: a run that ends before it
    // can tell leaves the telling to the next. Outlives the store's files.
    static constexpr const char* kReplacedNoticeName = "Model.sqlite.replaced";
    // Written before a link in the place of the store's log (or rollback
    // journal) is moved aside, when the link leads to a file with saves in
    // it: SQLite does not read it there, so those saves are no longer in
    // the store. Names the link's kept name; removed once the listener has
    // been told, or with the store's files when the store itself is
    // replaced (whose notice says more).
    static constexpr const char* kSavesSetAsideNoticeName = "Model.sqlite.saves-set-aside";
    // How many kept copies of damaged stores stay, the newest: a disk that
    // keeps damaging the store does not fill up with them.
    static constexpr int kKeptDamagedStores = 2;
    // How long a write waits for a store another process is writing to.
    static constexpr int kStoreBusyTimeoutMilliseconds = 250;

    // The model "Model", loaded once.
    cd::ManagedObjectModelPtr managedObjectModel();
    // Builds a new coordinator and adds the store. A store file that is
    // damaged (its pages are checked at open), not a database, not a file
    // at all (a folder in its place), empty where the home held a store
    // (kStoreMadeMarkName), of a model that cannot be migrated, or that an
    // earlier run found damaged, is kept aside with its journals
    // ("Model.sqlite.damaged-<UTC time>", "-wal", "-shm"; the newest
    // kKeptDamagedStores copies stay) and created anew, since everything in
    // it can be fetched again; the listener is to be told
    // (replacedDamagedStore()) until markReplacementTold(). A journal's place
    // holding something other than a file is moved aside the same way and
    // the store kept; when it was a link to saves, the listener is to be
    // told those are gone (setAsideSaves()) until markSetAsideSavesTold().
    // A store that is busy, read-only, on a full disk or not
    // permitted is left as it is and the coordinator stays without a store
    // for this run (storeError()).
    // Damage met later, while the program runs, stops every write to the
    // file, marks it for replacement at the next setup (kDamageMarkName),
    // logs one warning and posts kLocalStoreDamagedNotification.
    void setupPersistentStoreCoordinator();
    // The coordinator; set up on first use.
    cd::PersistentStoreCoordinatorPtr persistentStoreCoordinator() override;
    // The main context (main queue, in-memory values win on merge), made on
    // first use; nullptr only when no coordinator can be had.
    cd::ManagedObjectContextPtr managedObjectContext();
    // Saves the main context when the coordinator has a store that is not
    // damaged; errors are logged, and a busy store is posted
    // (kLocalStoreBusyNotification, with `sender` as the object).
    void saveContext() override;
    // The object of the busy and damaged notifications.
    void setBusySender(const void* sender) { busySender_ = sender; }
    // Deletes every file of the Documents folder whose name begins with
    // "Model.sqlite", except the kept copies of damaged stores and the
    // notice of a replacement not yet told; errors are ignored.
    void removeSqliteFiles();
    // Why the store could not be added by the last setup, if it could not.
    const std::optional<ns::Error>& storeError() const { return storeError_; }
    // Whether a damaged store was replaced, at this setup or at an earlier
    // one that ended before the listener was told (also when keeping its
    // copy failed).
    bool replacedDamagedStore() const { return replacedDamagedStore_; }
    // Where that store is kept, while its copy is there.
    const std::optional<std::filesystem::path>& damagedStoreCopy() const { return damagedStoreCopy_; }
    // The listener has been told of the replacement: later setups no longer
    // report it.
    void markReplacementTold();
    // Whether saves that stood in the log's place behind a link were set
    // aside unread, at this setup or at an earlier one that ended before the
    // listener was told; and the link's kept name, while it is there.
    bool setAsideSaves() const { return setAsideSaves_; }
    const std::optional<std::filesystem::path>& setAsideSavesCopy() const { return setAsideSavesCopy_; }
    void markSetAsideSavesTold();

private:
    // Adds the store, replacing it (added with `freshOptions`) when it is
    // unusable; why there is none.
    std::optional<ns::Error> openStore(const ns::URL& storeURL, const ns::Dictionary& options,
                                       const ns::Dictionary& freshOptions);
    bool addStore(const ns::URL& storeURL, const ns::Dictionary& options, ns::Error* error);
    void replaceDamagedStore(const ns::Error& why);
    // Renames the store's files to the copy's names; false when the store
    // itself could not be moved.
    bool keepDamagedStore(const std::filesystem::path& copy);
    // Moves what stands in a journal's place and is not a file aside.
    void moveStrayJournalsAside();
    // A name for kept files no file has yet.
    std::filesystem::path newCopyName() const;
    // Removes the oldest kept copies past kKeptDamagedStores, never `keep`.
    void pruneKeptCopies(const std::filesystem::path& keep);
    // What the last run found, when it left the damage mark.
    std::optional<std::string> damageFoundEarlier(bool storeExists);
    // An empty store file where the home held a store.
    bool emptyWhereAStoreWas() const;
    void readReplacementNotice();
    void readSetAsideSavesNotice();
    void watchForDamage();

    std::recursive_mutex storeMutex_;
    cd::ManagedObjectModelPtr model_;
    cd::PersistentStoreCoordinatorPtr coordinator_;
    cd::ManagedObjectContextPtr context_;
    std::optional<ns::Error> storeError_;
    std::optional<std::filesystem::path> damagedStoreCopy_;
    bool replacedDamagedStore_ = false;
    std::optional<std::filesystem::path> setAsideSavesCopy_;
    bool setAsideSaves_ = false;
    const void* busySender_ = this;
};

}  // namespace app

}  // namespace vantuo
