#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "data/FetchRequest.h"
#include "data/ManagedObject.h"
#include "data/ObjectID.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Error.h"
#include "foundation/NotificationCenter.h"

namespace cd {

class PersistentStoreCoordinator;
namespace detail {
class Statement;
struct TableLayout;
struct SqlValue;
}

// Posted on the default notification centre by a context after each
// successful save, on the thread that saved; sender: the context. Its user
// info holds the saved changes (ContextChanges::from reads them).
inline constexpr const char* kManagedObjectContextDidSaveNotification = "NSManagedObjectContextDidSaveNotification";
// Posted by a context on its own thread when its objects changed: after it
// processed pending changes (the main context does so on the main run loop
// after each change), and after merging another context's save. Sender: the
// context. Fetched-results controllers follow it.
inline constexpr const char* kManagedObjectContextObjectsDidChangeNotification =
    "NSManagedObjectContextObjectsDidChangeNotification";
// User-info key of both notifications.
inline constexpr const char* kContextChangesKey = "changes";

// The object ids a save or change notification carries.
class ContextChanges final : public ns::Object {
public:
    std::string contextName;
    std::vector<ObjectID> inserted, updated, deleted;

    std::string className() const override { return "CDContextChanges"; }
    bool empty() const { return inserted.empty() && updated.empty() && deleted.empty(); }
    static std::shared_ptr<const ContextChanges> from(const ns::Notification& n);
};

// A scratch pad of objects over a coordinator's store. The main-queue
// context belongs to the main thread; a private-queue context runs the
// blocks given to perform/performAndWait on its own serial queue, and must
// only be used inside them.
class ManagedObjectContext : public std::enable_shared_from_this<ManagedObjectContext> {
public:
    enum class ConcurrencyType { MainQueue, PrivateQueue };
    enum class MergePolicy {
        // A save that meets a row changed or deleted since this context read
        // it fails with kManagedObjectMergeError.
        Error,
        // The context's changed properties win over the store's; the
        // properties it did not change take the store's values.
        MergeByPropertyObjectTrump,
    };

    static std::shared_ptr<ManagedObjectContext> create(ConcurrencyType type);
    ~ManagedObjectContext();
    ManagedObjectContext(const ManagedObjectContext&) = delete;
    ManagedObjectContext& operator=(const ManagedObjectContext&) = delete;

    ConcurrencyType concurrencyType() const { return type_; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    MergePolicy mergePolicy() const { return mergePolicy_; }
    void setMergePolicy(MergePolicy p) { mergePolicy_ = p; }
    const std::shared_ptr<PersistentStoreCoordinator>& persistentStoreCoordinator() const { return coordinator_; }
    void setPersistentStoreCoordinator(std::shared_ptr<PersistentStoreCoordinator> coordinator);

    // Runs the block on the context's queue, later. Exceptions thrown by the
    // block are logged and dropped.
    void perform(std::function<void()> block);
    // Runs the block on the context's queue and waits for it (at once when
    // already there). An exception from the block reaches the caller.
    void performAndWait(const std::function<void()>& block);

    // A new object of the entity, with its default values; nullptr for an
    // unknown entity.
    ManagedObjectPtr insertNewObject(std::string_view entityName);
    // Marks the object deleted and applies the delete rules of its
    // relationships; the row goes at the next save.
    void deleteObject(const ManagedObjectPtr& object);
    // The object in this context (registered, or read from the store);
    // nullptr with an error when no such row exists.
    ManagedObjectPtr existingObjectWithID(const ObjectID& id, ns::Error* error = nullptr);

    std::optional<std::vector<ManagedObjectPtr>> executeFetchRequest(const FetchRequest& request,
                                                                     ns::Error* error = nullptr);
    std::optional<std::vector<ns::Dictionary>> executeDictionaryFetchRequest(const FetchRequest& request,
                                                                           ns::Error* error = nullptr);
    std::optional<std::size_t> countForFetchRequest(const FetchRequest& request, ns::Error* error = nullptr);

    // Loads a to-many relationship of many objects at once: one query per
    // few thousand objects in place of one per object when each is asked
    // in turn (an import walking the stations it found). Objects that have
    // loaded it already, new objects and objects of other contexts are left
    // as they are. With fetchDestinations the related objects are read too,
    // in batches, and returned: the context holds unchanged objects weakly,
    // so the caller keeps them while it works with them.
    std::vector<ManagedObjectPtr> prefetchRelationship(const std::vector<ManagedObjectPtr>& objects,
                                                       std::string_view relationshipName, bool fetchDestinations);

    bool hasChanges() const;
    std::vector<ManagedObjectPtr> insertedObjects() const;
    std::vector<ManagedObjectPtr> updatedObjects() const;
    std::vector<ManagedObjectPtr> deletedObjects() const;

    // Writes every change in one transaction. On failure nothing is written,
    // the error says why, and the changes stay in the context.
    bool save(ns::Error* error = nullptr);

    // Re-reads the object's row; with mergeChanges the object's own changes
    // are kept over it, else they are dropped.
    void refreshObject(const ManagedObjectPtr& object, bool mergeChanges);
    // Brings another context's saved changes in: registered objects take the
    // store's values except for the properties changed here (in-memory
    // values win); deleted rows leave the context. Posts ObjectsDidChange.
    void mergeChangesFromContextDidSaveNotification(const ns::Notification& didSave);
    // The same merge spread over the context's queue, so that a main
    // context's thread stays free for frames: callable from any thread.
    // Each pass refreshes registered objects for at most one slice (see
    // MergeSlicing) and then leaves the queue to other work; saves that
    // arrive before the merge is through join it, and one ObjectsDidChange
    // for all of them follows the last pass. Until then the context's
    // objects keep the values they had (as before any merge ran); a save in
    // between keeps the context's changes and takes the rest from the store.
    void mergeChangesInSlices(const ns::Notification& didSave);
    struct MergeSlicing {
        double secondsPerSlice = 0.004;  // half a frame: room for what the frame draws
        std::size_t idsPerSlice = 0;     // 0: no limit (tests set one for a fixed number of passes)
    };
    void setMergeSlicing(MergeSlicing slicing) { slicing_ = slicing; }
    // Whether a sliced merge has passes left.
    bool isMerging() const;

    // Posts ObjectsDidChange for the changes made since the last call.
    void processPendingChanges();

    // Keeps something alive exactly as long as this context (an observation
    // of this context's notifications, for example).
    void attach(std::shared_ptr<void> keepAlive) { attached_.push_back(std::move(keepAlive)); }

private:
    friend class ManagedObject;
    friend struct ContextAccess;
    explicit ManagedObjectContext(ConcurrencyType type);

    struct Registered {
        std::weak_ptr<ManagedObject> weak;
    };

    // Objects and registration.
    ManagedObjectPtr registeredObject(const ObjectID& id) const;
    void registerObject(const ManagedObjectPtr& object);
    ManagedObjectPtr objectForID(const ObjectID& id);  // registered, else read; nullptr when gone
    // The objects of the ids (registered, else read in batches); nullptr for
    // ids without a row.
    std::vector<ManagedObjectPtr> materialize(const std::vector<ObjectID>& ids);
    ManagedObjectPtr objectFromRow(const detail::Statement& stmt, const detail::TableLayout& layout);
    void markChanged(ManagedObject& object);
    void track(const ManagedObjectPtr& object);
    void untrack(const ObjectID& id);
    void forget(ManagedObject& object);  // leaves the context for good
    void noteChange(const ObjectID& id, int kind);
    static void beginChange(ManagedObject& object, const RelationshipDescription& rel);
    void sweepRegistrations();

    // Relationships (both sides).
    void loadRelation(ManagedObject& object, const RelationshipDescription& rel);
    void relate(ManagedObject& a, const RelationshipDescription& rel, ManagedObject& b, std::optional<std::size_t> index);
    void unrelate(ManagedObject& a, const RelationshipDescription& rel, ManagedObject& b);
    void unlinkOneSide(const ObjectID& x, const RelationshipDescription& rel, const ObjectID& y);
    void linkOneSide(ManagedObject& x, const RelationshipDescription& rel, const ObjectID& y,
                     std::optional<std::size_t> index);
    void setToOne(ManagedObject& a, const RelationshipDescription& rel, const ManagedObjectPtr& b);
    void setToMany(ManagedObject& a, const RelationshipDescription& rel, const std::vector<ManagedObjectPtr>& objects);
    void moveInRelation(ManagedObject& a, const RelationshipDescription& rel, std::size_t from, std::size_t to);
    void deleteRecursive(ManagedObject& object);

    // Fetching.
    bool fetchObjects(const FetchRequest& request, std::vector<ManagedObjectPtr>& out, bool applyLimit,
                      ns::Error* error);
    bool entityHasPending(const EntityDescription& entity) const;
    void refreshFromRow(ManagedObject& object, bool keepChanges, bool* gone);
    // Takes the store's row (as read by TableLayout::selectColumns) into
    // the object; with keepChanges its changed properties stay.
    void applyRow(ManagedObject& object, const std::vector<detail::SqlValue>& row, bool keepChanges);
    // Re-reads the rows of registered objects of one entity in one query,
    // keeping their changes; those whose rows are gone leave the context and
    // their ids are returned.
    std::vector<ObjectID> refreshRegistered(const std::vector<ManagedObjectPtr>& objects);
    void mergeSlice();
    void scheduleMergeSlice();

    ConcurrencyType type_;
    std::string name_;
    MergePolicy mergePolicy_ = MergePolicy::Error;
    std::shared_ptr<PersistentStoreCoordinator> coordinator_;
    std::shared_ptr<ns::DispatchQueue> queue_;  // private contexts

    std::unordered_map<ObjectID, Registered> registered_;
    std::size_t sweepAt_ = 1024;
    // Objects with changes, held strongly until saved.
    std::unordered_map<ObjectID, ManagedObjectPtr> changed_;
    std::vector<std::size_t> pendingPerEntity_;  // changed + deleted, per entity index

    // Changes not yet announced by processPendingChanges.
    std::vector<ObjectID> unprocessedInserted_;
    std::unordered_set<ObjectID> unprocessedUpdated_, unprocessedDeleted_;
    bool processScheduled_ = false;

    std::vector<std::shared_ptr<void>> attached_;

    // The sliced merge: ids still to go through, and what the one
    // ObjectsDidChange at its end tells.
    struct SlicedMerge {
        std::vector<ObjectID> deleted, updated;  // not yet looked at
        std::size_t deletedAt = 0, updatedAt = 0;
        std::shared_ptr<ContextChanges> told;
        bool scheduled = false;
    };
    mutable std::mutex mergeMutex_;
    SlicedMerge merge_;
    MergeSlicing slicing_;
};

using ManagedObjectContextPtr = std::shared_ptr<ManagedObjectContext>;

}  // namespace cd
