/*
 * Keeps an in-memory view of managed objects over a SQLite-backed store. Loaded objects are
 * registered weakly by id, and changed objects are held strongly in changed_. Each insert, update
 * and delete is queued for an objects-did-change notice. Relationships load lazily, and both sides
 * of a relationship are kept in step as they are edited. Fetches compile a request to SQL and then
 * fold in the unsaved objects in memory. A save plans its writes, runs them in one immediate
 * transaction, then settles the objects and posts a did-save notice that other contexts merge
 * either at once or in timed slices on their own queue.
 */
#include "data/ManagedObjectContext.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

#include "data/ContextAccess.h"
#include "data/Errors.h"
#include "data/PersistentStoreCoordinator.h"
#include "data/Query.h"
#include "data/SQLiteStore.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"

namespace cd {

using detail::SqlValue;

namespace {

// kDeletedStored: a deleted object that was stored before; it cannot be
// among the unprocessed inserts, so they are not searched.
enum ChangeKind { kInserted, kUpdated, kDeleted, kDeletedStored };

// Numbers the labels of private queues; the atomic increment keeps two contexts created at the
// same time from drawing the same number.
std::atomic<int> queueCounter{0};

// Ids as a JSON array of integers: one bound parameter for any number of
// keys (read back with json_each).
std::string keyList(const std::vector<std::int64_t>& keys) {
    std::string out = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(keys[i]);
    }
    return out + "]";
}

// A strict order by entity index, then by primary key. For example, (entity 1, pk 9) sorts before
// (entity 2, pk 1). Change lists and save plans are sorted with it so they come out in a fixed
// order.
bool sameEntityOrder(const ManagedObject* a, const ManagedObject* b) {
    auto ea = a->entity().index(), eb = b->entity().index();
    if (ea != eb) return ea < eb;
    return a->objectID().primaryKey() < b->objectID().primaryKey();
}

}  // namespace

// Returns null when the notice carries no changes entry under kContextChangesKey.
std::shared_ptr<const ContextChanges> ContextChanges::from(const ns::Notification& n) {
    const auto* changes = n.userInfo.find(kContextChangesKey);
    if (!changes) return nullptr;
    return changes->getObjectAs<ContextChanges>();
}

// --- life --------------------------------------------------------------------

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::create(ConcurrencyType type) {
    // The context is handed out only as a shared_ptr because perform, noteChange and the merge
    // passes need shared_from_this or weak_from_this.
    return std::shared_ptr<ManagedObjectContext>(new ManagedObjectContext(type));
}

// Only a private-queue context gets its own serial queue. A main-queue context dispatches to the
// main queue, so its queue_ stays unset.
ManagedObjectContext::ManagedObjectContext(ConcurrencyType type) : type_(type) {
    if (type_ == ConcurrencyType::PrivateQueue)
        queue_ = ns::DispatchQueue::serial("cd.context." + std::to_string(++queueCounter));
}

// changed_ holds strong references and registered_ holds only weak ones. Every object that still
// lives is detached, so it no longer points at this context after it is gone.
ManagedObjectContext::~ManagedObjectContext() {
    for (auto& [id, entry] : registered_) {
        if (auto o = entry.weak.lock()) o->context_ = nullptr;
    }
    for (auto& [id, o] : changed_) o->context_ = nullptr;
}

// Resizes the per-entity pending counters to the model's entity count and zeroes them. With no
// coordinator the vector is empty, and entityHasPending then answers false for every entity.
void ManagedObjectContext::setPersistentStoreCoordinator(std::shared_ptr<PersistentStoreCoordinator> coordinator) {
    coordinator_ = std::move(coordinator);
    pendingPerEntity_.assign(coordinator_ ? coordinator_->managedObjectModel()->entities().size() : 0, 0);
}

// The queued lambda holds a strong reference, so the context lives until the block has run. An
// exception from the block is logged and not passed on, because an async dispatch has no caller
// left to receive it.
void ManagedObjectContext::perform(std::function<void()> block) {
    auto self = shared_from_this();
    auto run = [self, block = std::move(block)] {
        try {
            block();
        } catch (const std::exception& e) {
            ns::Log::error("data", std::string("perform block of context '") + self->name_ + "' threw: " + e.what());
        } catch (...) {
            ns::Log::error("data", "perform block of context '" + self->name_ + "' threw");
        }
    };
    if (type_ == ConcurrencyType::MainQueue)
        ns::DispatchQueue::main()->async(std::move(run));
    else
        queue_->async(std::move(run));
}

// When the caller is already on the context's queue, the block runs inline, because a sync
// dispatch onto the current serial queue would wait on itself.
void ManagedObjectContext::performAndWait(const std::function<void()>& block) {
    bool here = type_ == ConcurrencyType::MainQueue ? ns::RunLoop::isMainThread() : queue_->isCurrent();
    if (here) {
        block();
        return;
    }
    auto self = shared_from_this();
    // The block's exception is caught on the queue and stored here, then rethrown on the calling
    // thread once sync returns.
    std::exception_ptr failure;
    auto run = [&] {
        try {
            block();
        } catch (...) {
            failure = std::current_exception();
        }
    };
    if (type_ == ConcurrencyType::MainQueue)
        ns::DispatchQueue::main()->sync(run);
    else
        queue_->sync(run);
    if (failure) std::rethrow_exception(failure);
}

// --- registration ------------------------------------------------------------

ManagedObjectPtr ManagedObjectContext::registeredObject(const ObjectID& id) const {
    // An id whose object has died still has an entry until the next sweep; its weak pointer
    // returns null, so the answer is null.
    auto it = registered_.find(id);
    if (it == registered_.end()) return nullptr;
    return it->second.weak.lock();
}

// Registering the same id again replaces the weak pointer. Expired entries are swept only when the
// map grows past sweepAt_.
void ManagedObjectContext::registerObject(const ManagedObjectPtr& object) {
    registered_[object->id_].weak = object;
    if (registered_.size() > sweepAt_) sweepRegistrations();
}

void ManagedObjectContext::sweepRegistrations() {
    for (auto it = registered_.begin(); it != registered_.end();) {
        if (it->second.weak.expired())
            it = registered_.erase(it);
        else
            ++it;
    }
    // The next sweep threshold is twice the entries left, with a floor of 1024. For example, 3,000
    // live entries after a sweep put the next sweep at 6,000, which keeps sweeping cheap over
    // time.
    sweepAt_ = std::max<std::size_t>(1024, registered_.size() * 2);
}

// Queues an id for the next objects-did-change notice. For a main-queue context it also posts at
// most one processPendingChanges per wait, tracked by processScheduled_. Other contexts flush
// their queued ids when save calls processPendingChanges.
void ManagedObjectContext::noteChange(const ObjectID& id, int kind) {
    switch (kind) {
        case kInserted: unprocessedInserted_.push_back(id); break;
        case kUpdated: unprocessedUpdated_.insert(id); break;
        case kDeleted: {
            unprocessedUpdated_.erase(id);
            // An object inserted and deleted before anyone heard of it was
            // never there.
            auto it = std::find(unprocessedInserted_.rbegin(), unprocessedInserted_.rend(), id);
            if (it != unprocessedInserted_.rend())
                unprocessedInserted_.erase(std::next(it).base());
            else
                unprocessedDeleted_.insert(id);
            break;
        }
        // A stored object never sits among the unprocessed inserts, so it goes straight to the
        // deleted set.
        case kDeletedStored:
            unprocessedUpdated_.erase(id);
            unprocessedDeleted_.insert(id);
            break;
    }
    if (type_ == ConcurrencyType::MainQueue && !processScheduled_) {
        processScheduled_ = true;
        // The post holds only a weak reference, so a queued pass does not keep a discarded context
        // alive.
        std::weak_ptr<ManagedObjectContext> weak = weak_from_this();
        ns::RunLoop::main().post([weak] {
            if (auto self = weak.lock()) self->processPendingChanges();
        });
    }
}

// Changes to deleted objects, or to objects of another context, are ignored. Only the first change
// after the object was clean tracks it. A newly inserted object is already reported as an insert,
// so it is not queued as an update.
void ManagedObjectContext::markChanged(ManagedObject& object) {
    if (object.deleted_ || object.context_ != this) return;
    if (object.dirty_) return;
    object.dirty_ = true;
    track(std::static_pointer_cast<ManagedObject>(object.shared_from_this()));
    if (!object.inserted_) noteChange(object.id_, kUpdated);
}

// Before the first edit since the list was loaded or last saved, the list is copied into baseline.
// Save planning compares the list against this baseline to find added, removed and moved members.
void ManagedObjectContext::beginChange(ManagedObject& object, const RelationshipDescription& rel) {
    auto& r = object.relations_[rel.index];
    if (rel.toMany && r.baselineCurrent) {
        r.baseline = r.many.items();
        r.baselineCurrent = false;
    }
}

// Counts an object in pendingPerEntity_ only when it first enters changed_, so tracking it twice
// does not double the count.
void ManagedObjectContext::track(const ManagedObjectPtr& object) {
    if (changed_.emplace(object->id_, object).second) ++pendingPerEntity_[object->entity_->index()];
}

// Untracking an id that is not tracked is a no-op, which keeps the per-entity count from going
// below the number of changed objects.
void ManagedObjectContext::untrack(const ObjectID& id) {
    auto it = changed_.find(id);
    if (it == changed_.end()) return;
    --pendingPerEntity_[id.entity()->index()];
    changed_.erase(it);
}

// Drops both the strong hold in changed_ and the weak registration. Because context_ becomes null,
// markChanged and deleteObject ignore the object from then on.
void ManagedObjectContext::forget(ManagedObject& object) {
    untrack(object.id_);
    registered_.erase(object.id_);
    object.context_ = nullptr;
    object.dirty_ = false;
}

// Returns null when there is no coordinator or no entity of that name. The primary key is
// allocated at once, so the id does not change at save.
ManagedObjectPtr ManagedObjectContext::insertNewObject(std::string_view entityName) {
    if (!coordinator_) return nullptr;
    const auto* entity = coordinator_->managedObjectModel()->entityNamed(entityName);
    if (!entity) return nullptr;
    ObjectID id(entity, coordinator_->allocatePrimaryKey(*entity));
    auto object = std::make_shared<ManagedObject>(ManagedObject::Key{}, this, entity, id);
    for (const auto& a : entity->attributes()) {
        ns::Value v;
        // A default that fails to coerce to the attribute's type leaves the value null.
        if (!a.defaultValue.isNull() && detail::coerce(a.type, a.defaultValue, v)) object->values_[a.index] = v;
    }
    // A new object has no rows in the store, so every relation counts as loaded and loadRelation
    // never queries for it.
    for (auto& r : object->relations_) r.loaded = true;
    object->inserted_ = true;
    object->dirty_ = true;
    track(object);
    registerObject(object);
    noteChange(id, kInserted);
    return object;
}


// Expects row columns in this order: pk, version, one column per attribute in entity order, then
// one per foreign-key relationship in the layout. An object already registered is returned as it
// stands, so its in-memory edits are not overwritten by the row.
ManagedObjectPtr ManagedObjectContext::objectFromRow(const detail::Statement& stmt, const detail::TableLayout& layout) {
    const auto* entity = layout.entity;
    ObjectID id(entity, stmt.columnInt(0));
    if (auto o = registeredObject(id)) return o;
    auto object = std::make_shared<ManagedObject>(ManagedObject::Key{}, this, entity, id);
    object->version_ = stmt.columnInt(1);
    int col = 2;
    for (const auto& a : entity->attributes()) object->values_[a.index] = stmt.columnAttribute(col++, a.type);
    for (const auto* r : layout.foreignKeys) {
        auto& rel = object->relations_[r->index];
        rel.loaded = true;
        if (!stmt.columnIsNull(col)) rel.one = ObjectID(r->destination, stmt.columnInt(col));
        ++col;
    }
    registerObject(object);
    return object;
}

// The result matches ids position for position. Null ids, and ids with no row, stay null. For
// example, for ids [A1, null, B5] with A1 registered, only B5 is read.
std::vector<ManagedObjectPtr> ManagedObjectContext::materialize(const std::vector<ObjectID>& ids) {
    std::vector<ManagedObjectPtr> out(ids.size());
    std::map<const EntityDescription*, std::vector<std::int64_t>> missing;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!ids[i]) continue;
        out[i] = registeredObject(ids[i]);
        if (!out[i]) missing[ids[i].entity()].push_back(ids[i].primaryKey());
    }
    auto* store = coordinator_ ? coordinator_->sqliteStore() : nullptr;
    // Without a store, only objects already registered can be returned.
    if (missing.empty() || !store) return out;
    std::unordered_map<ObjectID, ManagedObjectPtr> read;
    {
        auto lock = store->lock();
        for (auto& [entity, keys] : missing) {
            const auto& layout = store->layout(*entity);
            // One query per entity, with every missing key of that entity passed as a single JSON
            // parameter.
            std::string sql = "SELECT " + layout.selectColumns("t0") + " FROM " + detail::sqlName(entity->tableName()) +
                              " AS t0 WHERE t0.pk IN (SELECT value FROM json_each(?1))";
            auto* stmt = store->prepare(sql, nullptr);
            // If the statement cannot be prepared, that entity's slots stay null while the other
            // entities are still read.
            if (!stmt) continue;
            stmt->bindText(1, keyList(keys));
            while (stmt->step() == SQLITE_ROW) {
                auto o = objectFromRow(*stmt, layout);
                read[o->id_] = o;
            }
            stmt->reset();
        }
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (out[i] || !ids[i]) continue;
        auto it = read.find(ids[i]);
        if (it != read.end()) out[i] = it->second;
    }
    return out;
}

// A registered object is returned without checking that its row still exists.
ManagedObjectPtr ManagedObjectContext::objectForID(const ObjectID& id) {
    if (auto o = registeredObject(id)) return o;
    return materialize({id}).front();
}

ManagedObjectPtr ManagedObjectContext::existingObjectWithID(const ObjectID& id, ns::Error* error) {
    ManagedObjectPtr o;
    // The entity pointer must be the very one the coordinator's model gives for that name, so an
    // id made against another model yields no object.
    if (id && coordinator_ && id.entity() == coordinator_->managedObjectModel()->entityNamed(id.entity()->name()))
        o = objectForID(id);
    if (!o && error) *error = makeError(kCoreDataError, "no object " + id.uriRepresentation() + " in the store");
    return o;
}

// --- relationships -----------------------------------------------------------

void ManagedObjectContext::loadRelation(ManagedObject& object, const RelationshipDescription& rel) {
    // loaded is set before any query. A new object, a context without a store, or a statement that
    // fails to prepare therefore leaves the relation empty, and it is not read again.
    auto& r = object.relations_[rel.index];
    if (r.loaded) return;
    r.loaded = true;
    auto* store = coordinator_ ? coordinator_->sqliteStore() : nullptr;
    if (object.inserted_ || !store) return;
    std::string sql;
    const auto& inv = *rel.inverse;
    switch (rel.storage) {
        // The partner's key sits in a column of this object's own row.
        case RelationshipStorage::ForeignKey:
            sql = "SELECT " + detail::foreignKeyColumn(rel) + " FROM " + detail::sqlName(object.entity_->tableName()) +
                  " WHERE pk = ?1";
            break;
        // Destination rows point back through the inverse's foreign key. Ordered lists sort by the
        // inverse's order column, with pk breaking ties.
        case RelationshipStorage::InverseForeignKey:
            sql = "SELECT pk FROM " + detail::sqlName(rel.destination->tableName()) + " WHERE " +
                  detail::foreignKeyColumn(inv) + " = ?1 ORDER BY " +
                  (rel.ordered ? detail::orderColumn(inv) + ", pk" : std::string("pk"));
            break;
        // A join table stores the side-A key in a and the side-B key in b, with ao and bo holding
        // each side's order.
        case RelationshipStorage::JoinTable:
            if (rel.joinSideA)
                sql = "SELECT b FROM " + detail::sqlName(rel.joinTable) + " WHERE a = ?1 ORDER BY " +
                      (rel.ordered ? "ao, b" : "b");
            else
                sql = "SELECT a FROM " + detail::sqlName(rel.joinTable) + " WHERE b = ?1 ORDER BY " +
                      (rel.ordered ? "bo, a" : "a");
            break;
    }
    std::vector<ObjectID> ids;
    {
        auto lock = store->lock();
        auto* stmt = store->prepare(sql, nullptr);
        if (!stmt) return;
        stmt->bindInt(1, object.id_.primaryKey());
        while (stmt->step() == SQLITE_ROW) {
            // A null key yields no id, so a to-one relation with a null column reads as empty.
            if (!stmt->columnIsNull(0)) ids.emplace_back(rel.destination, stmt->columnInt(0));
        }
        stmt->reset();
    }
    // The fresh list equals the store, so baselineCurrent is set and the next edit snapshots it.
    if (rel.toMany) {
        r.baselineCurrent = true;
        r.many.assign(std::move(ids));
    } else {
        r.one = ids.empty() ? ObjectID() : ids.front();
    }
}

// Loads one to-many relationship for many objects with one query per chunk of owner keys. Null,
// foreign, inserted and deleted objects are skipped, as are objects of another entity and
// relations already loaded. The relationship is looked up on the first eligible object, and
// invalid_argument is thrown when it is missing or to-one. Destination objects are returned only
// when fetchDestinations is set.
std::vector<ManagedObjectPtr> ManagedObjectContext::prefetchRelationship(const std::vector<ManagedObjectPtr>& objects,
                                                                         std::string_view relationshipName,
                                                                         bool fetchDestinations) {
    std::vector<ManagedObjectPtr> related;
    auto* store = coordinator_ ? coordinator_->sqliteStore() : nullptr;
    if (!store) return related;
    const RelationshipDescription* rel = nullptr;
    std::unordered_map<std::int64_t, ManagedObject*> waiting;
    std::vector<std::int64_t> keys;
    for (const auto& o : objects) {
        if (!o || o->context_ != this || o->inserted_ || o->deleted_) continue;
        if (!rel) {
            rel = o->entity_->relationshipNamed(relationshipName);
            if (!rel || !rel->toMany)
                throw std::invalid_argument(o->entity_->name() + " has no to-many relationship '" +
                                            std::string(relationshipName) + "'");
        }
        if (o->entity_ != rel->source || o->relations_[rel->index].loaded) continue;
        // The same object listed twice is queried once.
        if (waiting.emplace(o->id_.primaryKey(), o.get()).second) keys.push_back(o->id_.primaryKey());
    }
    if (keys.empty()) return related;

    // The same order as loadRelation reads one object's list in.
    const auto& inv = *rel->inverse;
    std::string sql;
    if (rel->storage == RelationshipStorage::InverseForeignKey) {
        const std::string owner = detail::foreignKeyColumn(inv);
        sql = "SELECT " + owner + ", pk FROM " + detail::sqlName(rel->destination->tableName()) + " WHERE " + owner +
              " IN (SELECT value FROM json_each(?1)) ORDER BY " + owner + ", " +
              (rel->ordered ? detail::orderColumn(inv) + ", pk" : std::string("pk"));
    } else if (rel->joinSideA) {
        sql = "SELECT a, b FROM " + detail::sqlName(rel->joinTable) +
              " WHERE a IN (SELECT value FROM json_each(?1)) ORDER BY a, " + (rel->ordered ? "ao, b" : "b");
    } else {
        sql = "SELECT b, a FROM " + detail::sqlName(rel->joinTable) +
              " WHERE b IN (SELECT value FROM json_each(?1)) ORDER BY b, " + (rel->ordered ? "bo, a" : "a");
    }
    // Keyed by the owner's pk. Rows come back sorted by owner, then in list order, so each vector
    // is already in list order.
    std::unordered_map<std::int64_t, std::vector<ObjectID>> found;
    {
        // Bounds the size of each JSON parameter. For example, 10,000 owners run as chunks of
        // 4,000, 4,000 and 2,000.
        constexpr std::size_t kChunk = 4000;
        auto lock = store->lock();
        auto* stmt = store->prepare(sql, nullptr);
        if (!stmt) return related;
        for (std::size_t at = 0; at < keys.size(); at += kChunk) {
            std::vector<std::int64_t> chunk(keys.begin() + static_cast<std::ptrdiff_t>(at),
                                            keys.begin() + static_cast<std::ptrdiff_t>(std::min(keys.size(), at + kChunk)));
            stmt->bindText(1, keyList(chunk));
            int rc;
            while ((rc = stmt->step()) == SQLITE_ROW) {
                if (stmt->columnIsNull(1)) continue;
                // Column 0 is the owner key and column 1 is the member key, whichever storage the
                // query reads.
                found[stmt->columnInt(0)].emplace_back(rel->destination, stmt->columnInt(1));
            }
            stmt->reset();
            if (rc != SQLITE_DONE) return related;  // nothing marked loaded: each loads its own later
        }
    }
    std::vector<ObjectID> destinations;
    // Owners with no rows get an empty list and are still marked loaded, so they are not queried
    // again.
    for (auto& [key, object] : waiting) {
        auto& r = object->relations_[rel->index];
        auto it = found.find(key);
        std::vector<ObjectID> ids = it == found.end() ? std::vector<ObjectID>{} : std::move(it->second);
        if (fetchDestinations) destinations.insert(destinations.end(), ids.begin(), ids.end());
        r.loaded = true;
        r.baselineCurrent = true;
        r.many.assign(std::move(ids));
    }
    // materialize keeps list order; ids with no row come back null and are dropped here.
    if (fetchDestinations)
        for (auto& o : materialize(destinations))
            if (o) related.push_back(std::move(o));
    return related;
}

// Adds y to x's side only; the caller updates the inverse side. For an ordered list that already
// holds y, y moves to index, clamped to the last slot. For example, in [p, q, r], p moved to index
// 5 goes to min(5, 2) = 2, giving [q, r, p]. index is ignored for unordered lists.
void ManagedObjectContext::linkOneSide(ManagedObject& x, const RelationshipDescription& rel, const ObjectID& y,
                                       std::optional<std::size_t> index) {
    loadRelation(x, rel);
    auto& r = x.relations_[rel.index];
    if (!rel.toMany) {
        if (r.one == y) return;
        r.one = y;
    } else if (r.many.contains(y)) {
        if (!index || !rel.ordered) return;
        auto at = *r.many.indexOf(y);
        auto to = std::min(*index, r.many.size() - 1);
        if (at == to) return;
        beginChange(x, rel);
        r.many.move(at, to);
    } else if (index && rel.ordered) {
        beginChange(x, rel);
        r.many.insert(*index, y);
    } else {
        beginChange(x, rel);
        r.many.push_back(y);
    }
    r.changed = true;
    markChanged(x);
}

// x is looked up by id, and read from the store if needed, because the partner being unlinked may
// not be in memory. If x has no row, nothing happens.
void ManagedObjectContext::unlinkOneSide(const ObjectID& xid, const RelationshipDescription& rel, const ObjectID& y) {
    auto x = objectForID(xid);
    if (!x) return;
    loadRelation(*x, rel);
    auto& r = x->relations_[rel.index];
    if (!rel.toMany) {
        if (r.one != y) return;
        r.one = ObjectID();
    } else {
        if (!r.many.contains(y)) return;
        beginChange(*x, rel);
        r.many.erase(y);
    }
    r.changed = true;
    markChanged(*x);
}

// Keeps both sides consistent and detaches old partners first. Example for a one-to-one link where
// a1 is paired with b1: relate(a2, b1) unlinks b1 from a1, then sets a2 to b1 and b1 to a2. index
// applies only to a's side.
void ManagedObjectContext::relate(ManagedObject& a, const RelationshipDescription& rel, ManagedObject& b,
                                  std::optional<std::size_t> index) {
    // Checked before the deleted test, so a mismatched object throws even when one side is already
    // deleted.
    if (b.context_ != this || b.entity_ != rel.destination)
        throw std::invalid_argument("relationship " + a.entity_->name() + "." + rel.name +
                                    ": the object is of another entity or context");
    if (a.deleted_ || b.deleted_) return;
    const auto& inv = *rel.inverse;
    if (!rel.toMany) {
        loadRelation(a, rel);
        ObjectID old = a.relations_[rel.index].one;
        if (old == b.id_) return;
        // A to-one on a's side replaces the old partner, which loses its link back to a.
        if (old) unlinkOneSide(old, inv, a.id_);
    }
    if (!inv.toMany) {
        loadRelation(b, inv);
        ObjectID previous = b.relations_[inv.index].one;
        // When the inverse is to-one, b's earlier partner loses its link to b. b's own slot is
        // overwritten by the linkOneSide call below.
        if (previous && previous != a.id_) unlinkOneSide(previous, rel, b.id_);
    }
    linkOneSide(a, rel, b.id_, index);
    linkOneSide(b, inv, a.id_, std::nullopt);
}

void ManagedObjectContext::unrelate(ManagedObject& a, const RelationshipDescription& rel, ManagedObject& b) {
    unlinkOneSide(a.id_, rel, b.id_);
    unlinkOneSide(b.id_, *rel.inverse, a.id_);
}

// A null b clears the link on both sides; a relation that is already empty is left alone.
void ManagedObjectContext::setToOne(ManagedObject& a, const RelationshipDescription& rel, const ManagedObjectPtr& b) {
    if (b) {
        relate(a, rel, *b, std::nullopt);
        return;
    }
    loadRelation(a, rel);
    ObjectID old = a.relations_[rel.index].one;
    if (!old) return;
    unlinkOneSide(a.id_, rel, old);
    unlinkOneSide(old, *rel.inverse, a.id_);
}

// Unlinks current members that are not in objects, then relates each object in turn. For an
// ordered relation, each object is placed at its index, so the list ends in objects' order. Null
// entries are skipped and take no index.
void ManagedObjectContext::setToMany(ManagedObject& a, const RelationshipDescription& rel,
                                     const std::vector<ManagedObjectPtr>& objects) {
    loadRelation(a, rel);
    std::unordered_set<ObjectID> wanted;
    for (const auto& o : objects)
        if (o) wanted.insert(o->id_);
    // A copy is taken because unlinkOneSide edits the list while the loop walks it.
    auto current = a.relations_[rel.index].many.items();
    for (const auto& id : current) {
        if (wanted.count(id)) continue;
        unlinkOneSide(a.id_, rel, id);
        unlinkOneSide(id, *rel.inverse, a.id_);
    }
    std::size_t i = 0;
    for (const auto& o : objects) {
        if (!o) continue;
        relate(a, rel, *o, rel.ordered ? std::optional<std::size_t>(i) : std::nullopt);
        ++i;
    }
}

// Both indices are clamped to the last slot, and a list of fewer than two members is left alone.
// For example, with three members, move(7, 0) moves the last member to the front.
void ManagedObjectContext::moveInRelation(ManagedObject& a, const RelationshipDescription& rel, std::size_t from,
                                          std::size_t to) {
    loadRelation(a, rel);
    auto& r = a.relations_[rel.index];
    if (r.many.size() < 2) return;
    from = std::min(from, r.many.size() - 1);
    to = std::min(to, r.many.size() - 1);
    if (from == to) return;
    beginChange(a, rel);
    r.many.move(from, to);
    r.changed = true;
    markChanged(a);
}

// Null objects, and objects of another context, are ignored.
void ManagedObjectContext::deleteObject(const ManagedObjectPtr& object) {
    if (!object || object->context_ != this) return;
    deleteRecursive(*object);
}

// deleted_ is set first, so a cascade that loops back to this object stops. hold keeps the object
// alive while forget drops the context's references to it. Every relationship is loaded so each
// partner's inverse side can be unlinked. Cascade partners are deleted before the unlink.
void ManagedObjectContext::deleteRecursive(ManagedObject& object) {
    if (object.deleted_) return;
    auto hold = std::static_pointer_cast<ManagedObject>(object.shared_from_this());
    object.deleted_ = true;
    for (const auto& rel : object.entity_->relationships()) {
        loadRelation(object, rel);
        auto& r = object.relations_[rel.index];
        std::vector<ObjectID> partners = rel.toMany ? r.many.items() : std::vector<ObjectID>{};
        if (!rel.toMany && r.one) partners.push_back(r.one);
        for (const auto& p : partners) {
            if (rel.deleteRule == DeleteRule::Cascade) {
                if (auto po = objectForID(p)) deleteRecursive(*po);
            }
            unlinkOneSide(p, *rel.inverse, object.id_);
        }
    }
    // An object that was never stored is simply forgotten. The kDeleted note then cancels its
    // pending insert entry, so observers hear of neither.
    if (object.inserted_) {
        object.inserted_ = false;
        forget(object);
        noteChange(object.id_, kDeleted);
        return;
    }
    // A stored object stays in changed_, flagged deleted, so the next save deletes its row.
    track(hold);
    noteChange(object.id_, kDeletedStored);
}

// --- fetching ----------------------------------------------------------------

bool ManagedObjectContext::entityHasPending(const EntityDescription& entity) const {
    // An entity index beyond the counters, as happens when there is no coordinator, counts as
    // nothing pending.
    return entity.index() < pendingPerEntity_.size() && pendingPerEntity_[entity.index()] > 0;
}

namespace {

// Holds a request compiled for SQL: the builder collects joins, bound values and every entity the
// predicate touches. where is "1" when there is no predicate, and empty when the predicate could
// not be compiled.
struct PreparedQuery {
    const EntityDescription* entity = nullptr;
    std::unique_ptr<detail::SqlBuilder> builder;
    std::string where;          // empty: filter in memory
    detail::CompiledSort sort;
    std::string order;
};

// Fails with an error for an unknown entity, a predicate error or a sort error. A request without
// a predicate gets "1", which matches every row.
bool prepareQuery(const ManagedObjectModel& model, const FetchRequest& request, PreparedQuery& q, ns::Error* error) {
    q.entity = model.entityNamed(request.entityName);
    if (!q.entity) {
        if (error) *error = makeError(kCoreDataError, "no entity named '" + request.entityName + "'");
        return false;
    }
    q.builder = std::make_unique<detail::SqlBuilder>(*q.entity);
    q.builder->entities.insert(q.entity);
    if (request.predicate) {
        if (!detail::compilePredicate(*request.predicate, *q.entity, *q.builder, q.where, error)) return false;
    } else {
        q.where = "1";
    }
    if (!detail::resolveSort(request.sortDescriptors, *q.entity, q.sort, error)) return false;
    q.order = detail::orderBy(q.sort, *q.builder);
    return true;
}

// SQL parameters are 1-based and are bound in the order the builder added them.
void bindAll(detail::Statement& stmt, const std::vector<SqlValue>& binds) {
    for (std::size_t i = 0; i < binds.size(); ++i) stmt.bind(static_cast<int>(i + 1), binds[i]);
}

}  // namespace

// Reads rows from the store, then, when unsaved changes could alter the answer or the predicate
// must run in memory, reconciles them with changed_. Changed rows are dropped from the SQL result,
// changed live objects of the entity are re-judged in memory, and everything is sorted again
// before the limit is applied. applyLimit false ignores fetchLimit.
bool ManagedObjectContext::fetchObjects(const FetchRequest& request, std::vector<ManagedObjectPtr>& out,
                                        bool applyLimit, ns::Error* error) {
    out.clear();
    if (!coordinator_) {
        if (error) *error = makeError(kCoreDataError, "the context has no coordinator");
        return false;
    }
    PreparedQuery q;
    if (!prepareQuery(*coordinator_->managedObjectModel(), request, q, error)) return false;
    bool memoryFilter = q.where.empty();
    bool pendingRoot = entityHasPending(*q.entity), pendingOther = false;
    for (const auto* e : q.builder->entities)
        if (e != q.entity && entityHasPending(*e)) pendingOther = true;
    bool pending = pendingRoot || pendingOther;
    std::size_t limit = applyLimit ? request.fetchLimit : 0;

    std::vector<ManagedObjectPtr> rows;
    if (auto* store = coordinator_->sqliteStore()) {
        const auto& layout = store->layout(*q.entity);
        // SQL applies the limit only when the predicate compiled and no other entity in the query
        // has pending changes, because such changes could alter which rows the joins match.
        const bool sqlLimit = limit && !memoryFilter && !pendingOther;
        // With a limit, SQL sorts only the keys and the rows that made it
        // are read after: sorting whole rows (logos, archives) to keep a
        // hundred of ten thousand cost a list's refetch most of its time.
        std::string sql = "SELECT " + (sqlLimit ? std::string("t0.pk") : layout.selectColumns("t0")) + " FROM " +
                          detail::sqlName(q.entity->tableName()) + " AS t0" + q.builder->joins() + " WHERE " +
                          (memoryFilter ? "1" : q.where) + " ORDER BY " + q.order;
        if (sqlLimit) {
            std::size_t n = limit + (pendingRoot ? pendingPerEntity_[q.entity->index()] : 0);
            sql += " LIMIT " + q.builder->bind(SqlValue::integer(static_cast<std::int64_t>(n)));
        }
        std::vector<ObjectID> keys;
        {
            auto lock = store->lock();
            auto* stmt = store->prepare(sql, error);
            if (!stmt) return false;
            bindAll(*stmt, q.builder->binds);
            int rc;
            while ((rc = stmt->step()) == SQLITE_ROW) {
                if (sqlLimit)
                    keys.emplace_back(q.entity, stmt->columnInt(0));
                else
                    rows.push_back(objectFromRow(*stmt, layout));
            }
            stmt->reset();
            if (rc != SQLITE_DONE) {
                if (error) *error = store->errorFor(rc, "fetch " + q.entity->name());
                return false;
            }
        }
        // materialize keeps the key order SQL sorted; keys whose row is already gone come back
        // null and are dropped.
        for (auto& o : materialize(keys))
            if (o) rows.push_back(std::move(o));
    }
    // With nothing pending and the filter done in SQL, the rows are already final, in SQL order
    // and under the SQL limit.
    if (!pending && !memoryFilter) {
        out = std::move(rows);
        return true;
    }
    out.reserve(rows.size());
    for (auto& o : rows) {
        if (changed_.count(o->id_)) continue;  // judged below, as the context sees it
        if (memoryFilter && request.predicate && !request.predicate->evaluate(*o)) continue;
        out.push_back(std::move(o));
    }
    // Adds inserted and updated objects of the root entity that pass the predicate. Deleted
    // objects were dropped above and are not added back, so they vanish from the result.
    for (auto& [id, o] : changed_) {
        if (o->entity_ != q.entity || o->deleted_) continue;
        if (request.predicate && !request.predicate->evaluate(*o)) continue;
        out.push_back(o);
    }
    // The merged list is re-sorted by the request's sort; stable_sort keeps the earlier relative
    // order where keys compare equal.
    std::stable_sort(out.begin(), out.end(), [&](const ManagedObjectPtr& a, const ManagedObjectPtr& b) {
        return detail::compareObjects(q.sort, *a, *b) < 0;
    });
    // The limit is applied after the merge, so unsaved objects compete fairly for the limited
    // slots.
    if (limit && out.size() > limit) out.resize(limit);
    return true;
}

std::optional<std::vector<ManagedObjectPtr>> ManagedObjectContext::executeFetchRequest(const FetchRequest& request,
                                                                                       ns::Error* error) {
    std::vector<ManagedObjectPtr> out;
    if (!fetchObjects(request, out, true, error)) return std::nullopt;
    return out;
}

// Counts with SQL only when the predicate compiled, a store exists and no entity the query touches
// has pending changes. Otherwise it fetches the objects and counts them.
std::optional<std::size_t> ManagedObjectContext::countForFetchRequest(const FetchRequest& request, ns::Error* error) {
    if (!coordinator_) {
        if (error) *error = makeError(kCoreDataError, "the context has no coordinator");
        return std::nullopt;
    }
    PreparedQuery q;
    if (!prepareQuery(*coordinator_->managedObjectModel(), request, q, error)) return std::nullopt;
    bool pending = false;
    for (const auto* e : q.builder->entities)
        if (entityHasPending(*e)) pending = true;
    auto* store = coordinator_->sqliteStore();
    if (pending || q.where.empty() || !store) {
        std::vector<ManagedObjectPtr> out;
        if (!fetchObjects(request, out, true, error)) return std::nullopt;
        return out.size();
    }
    // The LIMIT sits inside the subquery, so the count is capped at fetchLimit. For example, 500
    // matches with a limit of 100 count as 100.
    std::string sql = "SELECT count(*) FROM (SELECT t0.pk FROM " + detail::sqlName(q.entity->tableName()) + " AS t0" +
                      q.builder->joins() + " WHERE " + q.where;
    if (request.fetchLimit)
        sql += " LIMIT " + q.builder->bind(SqlValue::integer(static_cast<std::int64_t>(request.fetchLimit)));
    sql += ")";
    auto lock = store->lock();
    auto* stmt = store->prepare(sql, error);
    if (!stmt) return std::nullopt;
    bindAll(*stmt, q.builder->binds);
    int rc = stmt->step();
    if (rc != SQLITE_ROW) {
        if (error) *error = store->errorFor(rc, "count " + q.entity->name());
        stmt->reset();
        return std::nullopt;
    }
    auto n = static_cast<std::size_t>(stmt->columnInt(0));
    stmt->reset();
    return n;
}

// Returns one dictionary per row, keyed by the requested key paths; null values are left out of
// the dictionary. Uses SQL under the same conditions as countForFetchRequest, and otherwise reads
// values from fetched objects.
std::optional<std::vector<ns::Dictionary>> ManagedObjectContext::executeDictionaryFetchRequest(
    const FetchRequest& request, ns::Error* error) {
    if (!coordinator_) {
        if (error) *error = makeError(kCoreDataError, "the context has no coordinator");
        return std::nullopt;
    }
    PreparedQuery q;
    if (!prepareQuery(*coordinator_->managedObjectModel(), request, q, error)) return std::nullopt;
    std::vector<detail::ResolvedKeyPath> paths;
    for (const auto& p : request.propertiesToFetch) {
        detail::ResolvedKeyPath path;
        std::string why;
        if (!detail::resolveKeyPath(*q.entity, p, path, &why)) {
            if (error) *error = makeError(kCoreDataError, "properties to fetch: " + why);
            return std::nullopt;
        }
        paths.push_back(std::move(path));
    }
    // An attribute path converts from its storage form. A to-one path turns an integer key into
    // the destination's object id, and anything else gives null.
    auto valueOf = [](const detail::ResolvedKeyPath& path, const SqlValue& v) -> ns::Value {
        if (path.attribute) return detail::fromStorage(path.attribute->type, v);
        if (v.kind == SqlValue::Kind::Integer) return ObjectID(path.toOne->destination, v.i).toValue();
        return {};
    };
    auto makeRow = [&](const std::vector<SqlValue>& values) {
        ns::Dictionary row;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            auto v = valueOf(paths[i], values[i]);
            if (!v.isNull()) row[request.propertiesToFetch[i]] = std::move(v);
        }
        return row;
    };
    std::vector<ns::Dictionary> out;
    bool pending = false;
    for (const auto* e : q.builder->entities)
        if (entityHasPending(*e)) pending = true;
    auto* store = coordinator_->sqliteStore();
    if (!pending && !q.where.empty() && store) {
        std::string cols;
        for (const auto& path : paths) cols += (cols.empty() ? "" : ", ") + q.builder->column(path);
        // With no properties requested, pk is selected so each row still yields one, empty,
        // dictionary.
        if (cols.empty()) cols = "t0.pk";
        std::string sql = std::string("SELECT ") + (request.returnsDistinctResults ? "DISTINCT " : "") + cols +
                          " FROM " + detail::sqlName(q.entity->tableName()) + " AS t0" + q.builder->joins() +
                          " WHERE " + q.where + " ORDER BY " + q.order;
        if (request.fetchLimit)
            sql += " LIMIT " + q.builder->bind(SqlValue::integer(static_cast<std::int64_t>(request.fetchLimit)));
        auto lock = store->lock();
        auto* stmt = store->prepare(sql, error);
        if (!stmt) return std::nullopt;
        bindAll(*stmt, q.builder->binds);
        int rc;
        while ((rc = stmt->step()) == SQLITE_ROW) {
            std::vector<SqlValue> values;
            // Only the first paths.size() columns are read, one per requested path in order.
            for (std::size_t i = 0; i < paths.size(); ++i) values.push_back(stmt->column(static_cast<int>(i)));
            out.push_back(makeRow(values));
        }
        stmt->reset();
        if (rc != SQLITE_DONE) {
            if (error) *error = store->errorFor(rc, "fetch " + q.entity->name());
            return std::nullopt;
        }
        return out;
    }
    std::vector<ManagedObjectPtr> objects;
    // With distinct results, the limit is not applied to the object fetch, because duplicates are
    // dropped first and the limit is counted on the rows that remain.
    if (!fetchObjects(request, objects, !request.returnsDistinctResults, error)) return std::nullopt;
    // Each row's storage values become a comparable tuple per path. For example, two objects with
    // the same requested values produce equal keys, and only the first is kept.
    std::set<std::vector<std::tuple<int, std::int64_t, double, std::string>>> seen;
    for (const auto& o : objects) {
        std::vector<SqlValue> values;
        std::vector<std::tuple<int, std::int64_t, double, std::string>> key;
        for (const auto& path : paths) {
            values.push_back(detail::storageValue(*o, path));
            const auto& v = values.back();
            key.emplace_back(static_cast<int>(v.kind), v.i, v.d, v.bytes);
        }
        if (request.returnsDistinctResults && !seen.insert(key).second) continue;
        out.push_back(makeRow(values));
        if (request.fetchLimit && out.size() >= request.fetchLimit) break;
    }
    return out;
}

// --- changes -----------------------------------------------------------------

bool ManagedObjectContext::hasChanges() const { return !changed_.empty(); }

// Inserted objects not later deleted, in entity-then-key order.
std::vector<ManagedObjectPtr> ManagedObjectContext::insertedObjects() const {
    std::vector<ManagedObjectPtr> out;
    for (auto& [id, o] : changed_)
        if (o->inserted_ && !o->deleted_) out.push_back(o);
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return sameEntityOrder(a.get(), b.get()); });
    return out;
}

// Stored objects with unsaved edits, excluding deletions, in entity-then-key order.
std::vector<ManagedObjectPtr> ManagedObjectContext::updatedObjects() const {
    std::vector<ManagedObjectPtr> out;
    for (auto& [id, o] : changed_)
        if (!o->inserted_ && !o->deleted_) out.push_back(o);
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return sameEntityOrder(a.get(), b.get()); });
    return out;
}

// Deleted objects still awaiting save, in entity-then-key order.
std::vector<ManagedObjectPtr> ManagedObjectContext::deletedObjects() const {
    std::vector<ManagedObjectPtr> out;
    for (auto& [id, o] : changed_)
        if (o->deleted_) out.push_back(o);
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return sameEntityOrder(a.get(), b.get()); });
    return out;
}

// Posts the queued inserts, updates and deletes as one objects-did-change notice and empties the
// queues. The flag is cleared first, so a change an observer makes during the post schedules a new
// pass. Nothing is posted when all three queues are empty.
void ManagedObjectContext::processPendingChanges() {
    processScheduled_ = false;
    if (unprocessedInserted_.empty() && unprocessedUpdated_.empty() && unprocessedDeleted_.empty()) return;
    auto changes = std::make_shared<ContextChanges>();
    changes->contextName = name_;
    changes->inserted.swap(unprocessedInserted_);
    changes->updated.assign(unprocessedUpdated_.begin(), unprocessedUpdated_.end());
    changes->deleted.assign(unprocessedDeleted_.begin(), unprocessedDeleted_.end());
    unprocessedInserted_.clear();
    unprocessedUpdated_.clear();
    unprocessedDeleted_.clear();
    ns::Notification n;
    n.name = kManagedObjectContextObjectsDidChangeNotification;
    n.sender = this;
    n.userInfo = ns::Value(ns::Dictionary{{kContextChangesKey, ns::Value(ns::ObjectPtr(changes))}});
    ns::NotificationCenter::defaultCenter().post(n);
}

// One row of a join table: the relationship's side A and both keys.
struct PairKey {
    const RelationshipDescription* sideA;
    std::int64_t a, b;
    // Ordered by relationship pointer, then by both keys, so the sets hold one entry per join row.
    bool operator<(const PairKey& o) const { return std::tie(sideA, a, b) < std::tie(o.sideA, o.a, o.b); }
};

// What a save writes, planned before the transaction starts.
struct SavePlan {
    std::vector<ManagedObject*> inserts, updates, deletes;
    // Positions in ordered relationships kept as foreign keys, and
    // join-table changes, from the relationships changed since they were
    // loaded.
    struct OrderUpdate {
        ObjectID member;
        // The inverse to-one relationship whose order column on the member's row holds the
        // position.
        const RelationshipDescription* toOne;
        std::int64_t position;
    };
    std::vector<OrderUpdate> orderUpdates;
    std::set<PairKey> addedPairs, removedPairs;
    // first is the pair's position in side A's ordered list (column ao), and second is its
    // position in side B's list (column bo).
    std::map<PairKey, std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>> pairPositions;
};

// What the transaction found.
struct SaveOutcome {
    std::set<ObjectID> gone;  // rows another context deleted meanwhile
    // Updates whose row version moved by more than one, meaning another write came in between.
    std::vector<ManagedObject*> conflicted;
    // The opt value each update returned; settle stores it as the object's new version.
    std::unordered_map<ManagedObject*, std::int64_t> newVersion;
};

// Flushes queued change notices, plans the writes, runs them under the store lock in one immediate
// transaction, then settles object state and posts the did-save notice. With no changes it returns
// true without touching the store. On failure the context keeps its changes, so the save can be
// tried again.
bool ManagedObjectContext::save(ns::Error* error) {
    processPendingChanges();
    if (changed_.empty()) return true;
    auto* store = coordinator_ ? coordinator_->sqliteStore() : nullptr;
    if (!store) {
        if (error) *error = makeError(kPersistentStoreSaveError, "the context's coordinator has no store");
        return false;
    }
    SavePlan plan;
    if (!ContextAccess::collectChanges(*this, plan, error)) return false;
    ContextAccess::planRelationships(*this, plan);

    SaveOutcome outcome;
    {
        auto lock = store->lock();
        // A file that answered "damaged" once is written no more: a write
        // lands on pages beside the damage and can spread it.
        const auto refuseDamaged = [&] {
            auto damage = store->damage();
            if (damage && error) *error = *damage;
            return damage.has_value();
        };
        // BEGIN IMMEDIATE takes SQLite's write lock at the start, so the transaction cannot fail
        // partway through for want of that lock.
        bool written = !refuseDamaged() && store->exec("BEGIN IMMEDIATE", error);
        if (written) {
            // Damage is checked again after writing, so a file found damaged during the writes is
            // rolled back rather than committed.
            written = ContextAccess::writeChanges(*this, *store, plan, outcome, error) && !refuseDamaged();
            if (written && !store->exec("COMMIT", error)) written = false;
            // A failed write or commit is rolled back; the rollback's own error is ignored so the
            // first error is the one reported.
            if (!written) store->exec("ROLLBACK", nullptr);
        }
        if (!written) {
            // Positions are planned again by the next save.
            for (auto* o : plan.inserts)
                for (auto& r : o->relations_) r.position = -1;
            return false;
        }
    }

    auto changes = ContextAccess::settle(*this, plan, outcome);
    ns::Notification n;
    n.name = kManagedObjectContextDidSaveNotification;
    n.sender = this;
    n.userInfo = ns::Value(ns::Dictionary{{kContextChangesKey, ns::Value(ns::ObjectPtr(changes))}});
    ns::NotificationCenter::defaultCenter().post(n);
    return true;
}

// Splits changed_ into deletes, inserts and updates. The first non-deleted object with a
// validation error stops the save with that error; deleted objects are not validated.
bool ContextAccess::collectChanges(ManagedObjectContext& context, SavePlan& plan, ns::Error* error) {
    for (auto& [id, o] : context.changed_) {
        if (!o->deleted_ && !o->validationError_.empty()) {
            if (error) *error = makeError(kValidationError, o->validationError_);
            return false;
        }
        if (o->deleted_)
            plan.deletes.push_back(o.get());
        else if (o->inserted_)
            plan.inserts.push_back(o.get());
        else
            plan.updates.push_back(o.get());
    }
    std::sort(plan.inserts.begin(), plan.inserts.end(), sameEntityOrder);
    std::sort(plan.updates.begin(), plan.updates.end(), sameEntityOrder);
    std::sort(plan.deletes.begin(), plan.deletes.end(), sameEntityOrder);
    return true;
}

// Plans writes only for to-many relations that are loaded and changed. Join-table relations go to
// planJoinTable. For ordered inverse-foreign-key lists, each slot that differs from the baseline
// gets a position. For example, baseline [x, y] with items [y, x, z] gives y 0, x 1 and z 2.
void ContextAccess::planRelationships(ManagedObjectContext& context, SavePlan& plan) {
    auto& changed = context.changed_;
    const std::function<bool(const ObjectID&)> isDeleted = [&](const ObjectID& id) {
        auto it = changed.find(id);
        return it != changed.end() && it->second->deleted_;
    };
    for (auto* group : {&plan.inserts, &plan.updates}) {
        for (auto* o : *group) {
            for (const auto& rel : o->entity_->relationships()) {
                auto& r = o->relations_[rel.index];
                if (!r.loaded || !r.changed || !rel.toMany) continue;
                if (rel.storage == RelationshipStorage::JoinTable) {
                    planJoinTable(plan, *o, rel, isDeleted);
                    continue;
                }
                if (rel.storage != RelationshipStorage::InverseForeignKey || !rel.ordered) continue;
                const auto& items = r.many.items();
                for (std::size_t i = 0; i < items.size(); ++i) {
                    if (i < r.baseline.size() && r.baseline[i] == items[i]) continue;
                    auto member = changed.find(items[i]);
                    // A member that is still new takes its position on its own row, which
                    // writeInserts writes. Other members that are not deleted get an order update;
                    // deleted members get nothing.
                    if (member != changed.end() && member->second->inserted_ && !member->second->deleted_)
                        member->second->relations_[rel.inverse->index].position = static_cast<std::int64_t>(i);
                    else if (!isDeleted(items[i]))
                        plan.orderUpdates.push_back({items[i], rel.inverse, static_cast<std::int64_t>(i)});
                }
            }
        }
    }
    // A pair that is both added and removed is kept only as an addition, so its row ends up
    // present.
    for (const auto& k : plan.addedPairs) plan.removedPairs.erase(k);
}

// Both sides of a join relationship may be edited and planned; the key folds each into one pair
// oriented to side A. Members that are being deleted are not added, since writeDeletes clears
// their join rows.
void ContextAccess::planJoinTable(SavePlan& plan, ManagedObject& o, const RelationshipDescription& rel,
                                  const std::function<bool(const ObjectID&)>& isDeleted) {
    auto& r = o.relations_[rel.index];
    const auto& items = r.many.items();
    const auto* sideA = rel.joinSideA ? &rel : rel.inverse;
    auto key = [&](const ObjectID& other) {
        return rel.joinSideA ? PairKey{sideA, o.id_.primaryKey(), other.primaryKey()}
                             : PairKey{sideA, other.primaryKey(), o.id_.primaryKey()};
    };
    // Most changes only append (a genre gains the stations of an import's
    // batch): then the new members are the tail, and a set of a large
    // baseline is not worth building.
    if (items.size() >= r.baseline.size() && std::equal(r.baseline.begin(), r.baseline.end(), items.begin())) {
        for (std::size_t i = r.baseline.size(); i < items.size(); ++i)
            if (!isDeleted(items[i])) plan.addedPairs.insert(key(items[i]));
    } else {
        std::unordered_set<ObjectID> before(r.baseline.begin(), r.baseline.end());
        for (const auto& id : items)
            if (!before.count(id) && !isDeleted(id)) plan.addedPairs.insert(key(id));
        for (const auto& id : r.baseline)
            if (!r.many.contains(id)) plan.removedPairs.insert(key(id));
    }
    if (!rel.ordered) return;
    // For an ordered list, only slots that differ from the baseline record a position, written to
    // this side's half of the pair's entry.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i < r.baseline.size() && r.baseline[i] == items[i]) continue;
        auto& slot = plan.pairPositions[key(items[i])];
        (rel.joinSideA ? slot.first : slot.second) = static_cast<std::int64_t>(i);
    }
}

namespace {

// Runs a prepared statement once; a failed prepare reads as an error.
int runOnce(detail::Statement* stmt) { return stmt ? stmt->step() : SQLITE_ERROR; }

// Sets the error for a failed step and says the write failed.
bool stepFailed(detail::SQLiteStore& store, int rc, const std::string& what, ns::Error* error) {
    if (error) *error = store.errorFor(rc, what);
    return false;
}

}  // namespace

// The steps run in this order and stop at the first failure. Relationship rows go last because
// they skip the rows that writeUpdates found gone.
bool ContextAccess::writeChanges(ManagedObjectContext& context, detail::SQLiteStore& store, const SavePlan& plan,
                                 SaveOutcome& outcome, ns::Error* error) {
    return writeDeletes(store, plan, error) && writeInserts(store, plan, context.pendingPerEntity_.size(), error) &&
           writeUpdates(context, store, plan, outcome, error) && writeRelationshipRows(store, plan, outcome, error);
}

// Deletes each row, then the join rows on its side of every join-table relationship of its entity.
bool ContextAccess::writeDeletes(detail::SQLiteStore& store, const SavePlan& plan, ns::Error* error) {
    for (auto* o : plan.deletes) {
        const auto* e = o->entity_;
        auto* stmt = store.prepare("DELETE FROM " + detail::sqlName(e->tableName()) + " WHERE pk = ?1", error);
        if (!stmt) return stepFailed(store, SQLITE_ERROR, "prepare delete", error);
        stmt->bindInt(1, o->id_.primaryKey());
        if (int rc = runOnce(stmt); rc != SQLITE_DONE) return stepFailed(store, rc, "delete from " + e->name(), error);
        for (const auto& rel : e->relationships()) {
            if (rel.storage != RelationshipStorage::JoinTable) continue;
            auto* j = store.prepare(
                "DELETE FROM " + detail::sqlName(rel.joinTable) + (rel.joinSideA ? " WHERE a = ?1" : " WHERE b = ?1"),
                error);
            if (!j) return stepFailed(store, SQLITE_ERROR, "prepare delete", error);
            j->bindInt(1, o->id_.primaryKey());
            if (int rc = runOnce(j); rc != SQLITE_DONE) return stepFailed(store, rc, "delete from " + rel.joinTable, error);
        }
    }
    return true;
}

bool ContextAccess::writeInserts(detail::SQLiteStore& store, const SavePlan& plan, std::size_t entities,
                                 ns::Error* error) {
    // Caches one insert statement per entity, indexed by entity index and sized to the model's
    // entity count.
    std::vector<detail::Statement*> insertStatements(entities, nullptr);
    for (auto* o : plan.inserts) {
        const auto& layout = store.layout(*o->entity_);
        auto*& stmt = insertStatements[o->entity_->index()];
        if (!stmt) stmt = store.prepare(layout.insertSql, error);
        if (!stmt) return stepFailed(store, SQLITE_ERROR, "prepare insert", error);
        // A statement's parameters are all null after its reset, and a new
        // row has mostly empty attributes: only values are bound.
        int n = 1;
        // Parameter order follows insertSql: pk, the attributes in entity order, then for each
        // foreign key its target, followed by its order column if it has one.
        stmt->bindInt(n, o->id_.primaryKey());
        for (const auto& a : o->entity_->attributes()) {
            ++n;
            if (const auto& v = o->values_[a.index]; !v.isNull()) stmt->bindAttribute(n, a.type, v);
        }
        for (std::size_t i = 0; i < layout.foreignKeys.size(); ++i) {
            const auto* r = layout.foreignKeys[i];
            const auto& target = o->relations_[r->index].one;
            ++n;
            if (target) stmt->bindInt(n, target.primaryKey());
            if (layout.hasOrderColumn[i]) {
                auto position = o->relations_[r->index].position;
                ++n;
                // A position is written only for a linked member that was given one; otherwise the
                // order column stays null.
                if (position >= 0 && target) stmt->bindInt(n, position);
            }
        }
        int rc = runOnce(stmt);
        stmt->reset();
        if (rc != SQLITE_DONE) return stepFailed(store, rc, "insert into " + o->entity_->name(), error);
    }
    return true;
}

bool ContextAccess::writeUpdates(ManagedObjectContext& context, detail::SQLiteStore& store, const SavePlan& plan,
                                 SaveOutcome& outcome, ns::Error* error) {
    for (auto* o : plan.updates)
        if (!writeUpdate(context, store, *o, outcome, error)) return false;
    return true;
}

// Writes only the changed attributes and changed foreign keys, always bumps opt, and returns the
// new opt. ?1 is the pk, so values start at ?2. For example, two changed attributes give "SET opt
// = opt + 1, c1 = ?2, c2 = ?3 WHERE pk = ?1 RETURNING opt".
bool ContextAccess::writeUpdate(ManagedObjectContext& context, detail::SQLiteStore& store, ManagedObject& o,
                                SaveOutcome& outcome, ns::Error* error) {
    const auto& layout = store.layout(*o.entity_);
    std::string sql = "UPDATE " + detail::sqlName(o.entity_->tableName()) + " SET opt = opt + 1";
    std::vector<detail::SqlValue> values;
    for (const auto& a : o.entity_->attributes()) {
        if (!o.changedAttributes_[a.index]) continue;
        values.push_back(detail::toStorage(a.type, o.values_[a.index]));
        sql += ", " + detail::attributeColumn(a) + " = ?" + std::to_string(values.size() + 1);
    }
    for (const auto* r : layout.foreignKeys) {
        const auto& rel = o.relations_[r->index];
        if (!rel.changed) continue;
        values.push_back(rel.one ? detail::SqlValue::integer(rel.one.primaryKey()) : detail::SqlValue::null());
        sql += ", " + detail::foreignKeyColumn(*r) + " = ?" + std::to_string(values.size() + 1);
    }
    sql += " WHERE pk = ?1 RETURNING opt";
    auto* stmt = store.prepare(sql, error);
    if (!stmt) return stepFailed(store, SQLITE_ERROR, "prepare update", error);
    stmt->bindInt(1, o.id_.primaryKey());
    for (std::size_t i = 0; i < values.size(); ++i) stmt->bind(static_cast<int>(i + 2), values[i]);
    const bool strict = context.mergePolicy() == ManagedObjectContext::MergePolicy::Error;
    int rc = stmt->step();
    // No returned row means another context deleted the row. The Error policy fails the save; any
    // other policy records the row as gone and goes on.
    if (rc == SQLITE_DONE) {
        if (strict) {
            if (error)
                *error = makeError(kManagedObjectMergeError,
                                   "another context deleted " + o.id_.uriRepresentation() + " meanwhile");
            return false;
        }
        outcome.gone.insert(o.id_);
        return true;
    }
    if (rc != SQLITE_ROW) return stepFailed(store, rc, "update " + o.entity_->name(), error);
    std::int64_t version = stmt->columnInt(0);
    // The second step finishes the statement after the one RETURNING row.
    if ((rc = stmt->step()) != SQLITE_DONE) return stepFailed(store, rc, "update " + o.entity_->name(), error);
    outcome.newVersion[&o] = version;
    // Example: an object loaded at version 4 expects 5. A return of 6 means another write came in
    // between, which is an error under the Error policy and otherwise a conflict to refresh after
    // settle.
    if (version == o.version_ + 1) return true;
    if (strict) {
        if (error)
            *error = makeError(kManagedObjectMergeError, "another context changed " + o.id_.uriRepresentation() + " meanwhile");
        return false;
    }
    outcome.conflicted.push_back(&o);
    return true;
}

// Writes order columns for inverse foreign keys, then join-row removals, then join-row additions
// with their positions, then position changes for pairs that stay. Members found gone are skipped.
bool ContextAccess::writeRelationshipRows(detail::SQLiteStore& store, const SavePlan& plan, const SaveOutcome& outcome,
                                          ns::Error* error) {
    for (const auto& u : plan.orderUpdates) {
        if (outcome.gone.count(u.member)) continue;
        auto* stmt = store.prepare("UPDATE " + detail::sqlName(u.toOne->source->tableName()) + " SET " +
                                       detail::orderColumn(*u.toOne) + " = ?2 WHERE pk = ?1",
                                   error);
        if (!stmt) return stepFailed(store, SQLITE_ERROR, "prepare order", error);
        stmt->bindInt(1, u.member.primaryKey());
        stmt->bindInt(2, u.position);
        if (int rc = runOnce(stmt); rc != SQLITE_DONE) return stepFailed(store, rc, "order " + u.toOne->name, error);
    }
    for (const auto& k : plan.removedPairs) {
        auto* stmt =
            store.prepare("DELETE FROM " + detail::sqlName(k.sideA->joinTable) + " WHERE a = ?1 AND b = ?2", error);
        if (!stmt) return stepFailed(store, SQLITE_ERROR, "prepare unlink", error);
        stmt->bindInt(1, k.a);
        stmt->bindInt(2, k.b);
        if (int rc = runOnce(stmt); rc != SQLITE_DONE) return stepFailed(store, rc, "unlink " + k.sideA->name, error);
    }
    // A copy, because additions use up their entries and whatever is left belongs to pairs that
    // stay.
    auto positions = plan.pairPositions;
    for (const auto& k : plan.addedPairs) {
        if (outcome.gone.count(ObjectID(k.sideA->source, k.a)) || outcome.gone.count(ObjectID(k.sideA->destination, k.b)))
            continue;
        // INSERT OR REPLACE lets a pair whose row already exists be written without a constraint
        // error.
        auto* stmt = store.prepare(
            "INSERT OR REPLACE INTO " + detail::sqlName(k.sideA->joinTable) + " (a, b, ao, bo) VALUES (?1, ?2, ?3, ?4)",
            error);
        if (!stmt) return stepFailed(store, SQLITE_ERROR, "prepare link", error);
        stmt->bindInt(1, k.a);
        stmt->bindInt(2, k.b);
        auto it = positions.find(k);
        if (it != positions.end() && it->second.first) stmt->bindInt(3, *it->second.first); else stmt->bindNull(3);
        if (it != positions.end() && it->second.second) stmt->bindInt(4, *it->second.second); else stmt->bindNull(4);
        if (it != positions.end()) positions.erase(it);
        if (int rc = runOnce(stmt); rc != SQLITE_DONE) return stepFailed(store, rc, "link " + k.sideA->name, error);
    }
    // Positions of pairs that stay.
    for (const auto& [k, pair] : positions) {
        for (int side = 0; side < 2; ++side) {
            const auto& pos = side == 0 ? pair.first : pair.second;
            if (!pos) continue;
            auto* stmt = store.prepare("UPDATE " + detail::sqlName(k.sideA->joinTable) +
                                           (side == 0 ? " SET ao = ?3" : " SET bo = ?3") + " WHERE a = ?1 AND b = ?2",
                                       error);
            if (!stmt) return stepFailed(store, SQLITE_ERROR, "prepare order", error);
            stmt->bindInt(1, k.a);
            stmt->bindInt(2, k.b);
            stmt->bindInt(3, *pos);
            if (int rc = runOnce(stmt); rc != SQLITE_DONE) return stepFailed(store, rc, "order " + k.sideA->name, error);
        }
    }
    return true;
}

// Brings the in-memory objects to match what was committed and builds the did-save notice. Inserts
// become stored at version 1. Updates take their returned version. Deletions, and updates whose
// rows were gone, are forgotten. Conflicted rows are re-read last.
std::shared_ptr<ContextChanges> ContextAccess::settle(ManagedObjectContext& context, const SavePlan& plan,
                                                      SaveOutcome& outcome) {
    // The store has it all: the objects are clean now.
    auto changes = std::make_shared<ContextChanges>();
    changes->contextName = context.name_;
    // Clears dirty flags, changed attributes and relation flags. Positions return to -1, and
    // baselines are dropped and marked current.
    auto clean = [](ManagedObject& o) {
        o.dirty_ = false;
        std::fill(o.changedAttributes_.begin(), o.changedAttributes_.end(), 0);
        for (auto& r : o.relations_) {
            r.changed = false;
            r.position = -1;
            r.baselineCurrent = true;
            r.baseline.clear();
        }
    };
    const auto& gone = outcome.gone;
    for (auto* o : plan.inserts) {
        o->inserted_ = false;
        o->version_ = 1;
        clean(*o);
        changes->inserted.push_back(o->id_);
    }
    for (auto* o : plan.updates) {
        if (gone.count(o->id_)) continue;
        o->version_ = outcome.newVersion[o];
        clean(*o);
        changes->updated.push_back(o->id_);
    }
    auto& changed = context.changed_;
    // Strong references taken before forget drop the context's hold, so the objects stay alive for
    // the rest of settle.
    std::vector<ManagedObjectPtr> keep;  // forget() drops the context's hold
    for (auto* o : plan.deletes) keep.push_back(changed[o->id_]);
    for (auto* o : plan.updates)
        if (gone.count(o->id_)) keep.push_back(changed[o->id_]);
    // The changed set may be the only hold on an object whose row another
    // context changed too; it must outlive the refresh below.
    for (auto* o : outcome.conflicted) keep.push_back(changed[o->id_]);
    for (auto* o : plan.deletes) {
        changes->deleted.push_back(o->id_);
        context.forget(*o);
    }
    for (auto* o : plan.updates) {
        if (!gone.count(o->id_)) continue;
        changes->deleted.push_back(o->id_);
        // An update whose row was gone is reported as a deletion and marked deleted here.
        o->deleted_ = true;
        context.forget(*o);
    }
    // Every planned object is now either clean or forgotten, so changed_ and the pending counters
    // start again from empty.
    changed.clear();
    std::fill(context.pendingPerEntity_.begin(), context.pendingPerEntity_.end(), 0);
    // Rows that others changed too: take the merged row back.
    for (auto* o : outcome.conflicted) {
        bool rowGone = false;
        // keepChanges false takes the merged row as it stands over the just-cleaned values.
        context.refreshFromRow(*o, false, &rowGone);
    }
    return changes;
}

// Re-reads one object's row and applies it. New objects, and contexts without a store, are left
// alone. A missing row only sets *gone; the caller decides what to do.
void ManagedObjectContext::refreshFromRow(ManagedObject& object, bool keepChanges, bool* gone) {
    auto* store = coordinator_ ? coordinator_->sqliteStore() : nullptr;
    if (!store || object.inserted_) return;
    const auto& layout = store->layout(*object.entity_);
    std::vector<SqlValue> row;
    bool found = false;
    {
        auto lock = store->lock();
        auto* stmt = store->prepare("SELECT " + layout.selectColumns("t0") + " FROM " +
                                        detail::sqlName(object.entity_->tableName()) + " AS t0 WHERE t0.pk = ?1",
                                    nullptr);
        if (!stmt) return;
        stmt->bindInt(1, object.id_.primaryKey());
        if (stmt->step() == SQLITE_ROW) {
            found = true;
            for (int i = 0; i < stmt->columnCount(); ++i) row.push_back(stmt->column(i));
        }
        stmt->reset();
    }
    if (!found) {
        if (gone) *gone = true;
        return;
    }
    applyRow(object, row, keepChanges);
}

// Row layout matches objectFromRow: pk, version, attributes, then foreign keys. With keepChanges
// set, changed attributes and changed relations keep their in-memory values. The cursor still
// skips a kept foreign key's column, so later columns stay aligned.
void ManagedObjectContext::applyRow(ManagedObject& object, const std::vector<SqlValue>& row, bool keepChanges) {
    object.version_ = row[1].i;
    std::size_t col = 2;
    for (const auto& a : object.entity_->attributes()) {
        if (!(keepChanges && object.changedAttributes_[a.index])) {
            object.values_[a.index] = detail::fromStorage(a.type, row[col]);
            object.changedAttributes_[a.index] = 0;
        }
        ++col;
    }
    for (const auto& rel : object.entity_->relationships()) {
        auto& r = object.relations_[rel.index];
        if (keepChanges && r.changed) {
            if (rel.storage == RelationshipStorage::ForeignKey) ++col;
            continue;
        }
        // An unchanged relation is reset. A foreign-key relation reloads from the row, and every
        // other relation is marked not loaded, so it is read again when next used.
        r = ManagedObject::Relation();
        if (rel.storage == RelationshipStorage::ForeignKey) {
            r.loaded = true;
            if (row[col].kind == SqlValue::Kind::Integer) r.one = ObjectID(rel.destination, row[col].i);
            ++col;
        }
    }
    // A full refresh also clears the validation error and untracks a dirty live object, since it
    // now equals the row.
    if (!keepChanges) {
        object.validationError_.clear();
        if (!object.deleted_ && object.dirty_) {
            object.dirty_ = false;
            untrack(object.id_);
        }
    }
}

// Re-reads many objects with one query. All of them are taken to be of the first object's entity,
// so callers group them per entity. Rows keep local edits. Stored objects with no row are marked
// deleted, forgotten and returned; new objects without a row are kept.
std::vector<ObjectID> ManagedObjectContext::refreshRegistered(const std::vector<ManagedObjectPtr>& objects) {
    std::vector<ObjectID> gone;
    auto* store = coordinator_ ? coordinator_->sqliteStore() : nullptr;
    if (!store || objects.empty()) return gone;
    const auto* entity = objects.front()->entity_;
    const auto& layout = store->layout(*entity);
    std::vector<std::int64_t> keys;
    for (const auto& o : objects) keys.push_back(o->id_.primaryKey());
    std::unordered_map<std::int64_t, std::vector<SqlValue>> rows;
    {
        auto lock = store->lock();
        auto* stmt = store->prepare("SELECT " + layout.selectColumns("t0") + " FROM " +
                                        detail::sqlName(entity->tableName()) +
                                        " AS t0 WHERE t0.pk IN (SELECT value FROM json_each(?1))",
                                    nullptr);
        if (!stmt) return gone;
        stmt->bindText(1, keyList(keys));
        while (stmt->step() == SQLITE_ROW) {
            std::vector<SqlValue> row;
            row.reserve(static_cast<std::size_t>(stmt->columnCount()));
            for (int i = 0; i < stmt->columnCount(); ++i) row.push_back(stmt->column(i));
            // Rows are keyed by column 0, the pk, to be matched to the objects below.
            rows.emplace(row[0].i, std::move(row));
        }
        stmt->reset();
    }
    for (const auto& o : objects) {
        auto it = rows.find(o->id_.primaryKey());
        if (it != rows.end()) {
            applyRow(*o, it->second, true);
            continue;
        }
        if (o->inserted_) continue;
        o->deleted_ = true;
        forget(*o);
        gone.push_back(o->id_);
    }
    return gone;
}

// mergeChanges true keeps local edits over the row. A stored object whose row is gone is marked
// deleted and forgotten.
void ManagedObjectContext::refreshObject(const ManagedObjectPtr& object, bool mergeChanges) {
    if (!object || object->context_ != this) return;
    bool gone = false;
    refreshFromRow(*object, mergeChanges, &gone);
    if (gone && !object->inserted_) {
        object->deleted_ = true;
        forget(*object);
    }
}

// Applies another context's save at once. Deletions are applied first, then registered updated
// objects are refreshed while keeping local edits. An updated row found gone is reported as a
// deletion. Inserted ids pass through unchanged, and nothing is posted when all lists are empty.
void ManagedObjectContext::mergeChangesFromContextDidSaveNotification(const ns::Notification& didSave) {
    auto saved = ContextChanges::from(didSave);
    if (!saved || !coordinator_) return;
    auto changes = std::make_shared<ContextChanges>();
    changes->contextName = name_;
    for (const auto& id : saved->deleted) {
        if (auto o = registeredObject(id)) {
            o->deleted_ = true;
            forget(*o);
        }
        changes->deleted.push_back(id);
    }
    for (const auto& id : saved->updated) {
        auto o = registeredObject(id);
        if (o && !o->deleted_) {
            bool gone = false;
            refreshFromRow(*o, true, &gone);
            if (gone) {
                o->deleted_ = true;
                forget(*o);
                changes->deleted.push_back(id);
                continue;
            }
        }
        // Ids not registered here are still reported as updated, so observers can refetch them.
        changes->updated.push_back(id);
    }
    changes->inserted = saved->inserted;
    if (changes->empty()) return;
    ns::Notification n;
    n.name = kManagedObjectContextObjectsDidChangeNotification;
    n.sender = this;
    n.userInfo = ns::Value(ns::Dictionary{{kContextChangesKey, ns::Value(ns::ObjectPtr(changes))}});
    ns::NotificationCenter::defaultCenter().post(n);
}

// merge_.told is non-null while a sliced merge has work or an unposted notice. The mutex guards it
// because saves may be queued from other threads.
bool ManagedObjectContext::isMerging() const {
    std::lock_guard<std::mutex> lock(mergeMutex_);
    return merge_.told != nullptr;
}

// Adds a save's ids to the pending merge lists. Several saves accumulate into one notice, and only
// the first call schedules a pass.
void ManagedObjectContext::mergeChangesInSlices(const ns::Notification& didSave) {
    auto saved = ContextChanges::from(didSave);
    if (!saved) return;
    {
        std::lock_guard<std::mutex> lock(mergeMutex_);
        if (!merge_.told) {
            merge_.told = std::make_shared<ContextChanges>();
            merge_.told->contextName = name_;
        }
        merge_.deleted.insert(merge_.deleted.end(), saved->deleted.begin(), saved->deleted.end());
        merge_.updated.insert(merge_.updated.end(), saved->updated.begin(), saved->updated.end());
        merge_.told->inserted.insert(merge_.told->inserted.end(), saved->inserted.begin(), saved->inserted.end());
        if (merge_.scheduled) return;
        merge_.scheduled = true;
    }
    scheduleMergeSlice();
}

// Runs the next merge pass on the context's own queue; the weak reference keeps a queued pass from
// holding the context alive.
void ManagedObjectContext::scheduleMergeSlice() {
    std::weak_ptr<ManagedObjectContext> weak = weak_from_this();
    auto pass = [weak] {
        if (auto self = weak.lock()) self->mergeSlice();
    };
    if (type_ == ConcurrencyType::MainQueue)
        ns::RunLoop::main().post(std::move(pass));
    else
        queue_->async(std::move(pass));
}

// Takes pending ids in runs of 128, deletions before updates, until the id or time budget is
// spent, then yields and reschedules. When the lists run dry, a pass that did work schedules one
// more pass. The pass that finds nothing resets the state and posts the gathered notice. For
// example, 300 updates with no id limit run as 128, 128 and 44, and the next pass posts.
void ManagedObjectContext::mergeSlice() {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    const auto budget = std::chrono::duration<double>(slicing_.secondsPerSlice);
    // An idsPerSlice of zero means no id limit.
    const std::size_t idLimit = slicing_.idsPerSlice ? slicing_.idsPerSlice : static_cast<std::size_t>(-1);
    // Work is taken in runs of ids; the clock is read between runs.
    constexpr std::size_t kRun = 128;
    std::size_t looked = 0;
    auto sliceOver = [&] { return looked >= idLimit || clock::now() - start >= budget; };

    std::shared_ptr<ContextChanges> told;
    for (;;) {
        std::vector<ObjectID> deleted, updated;
        {
            std::lock_guard<std::mutex> lock(mergeMutex_);
            told = merge_.told;
            if (!told) {
                merge_.scheduled = false;
                return;
            }
            // Keeps a run within the ids left in this slice; a limit of 100 gives one run of 100,
            // and then the slice ends.
            const std::size_t room = std::min(kRun, idLimit - looked);
            auto take = [&](std::vector<ObjectID>& from, std::size_t& at, std::vector<ObjectID>& to, std::size_t n) {
                const std::size_t end = std::min(from.size(), at + n);
                to.assign(from.begin() + static_cast<std::ptrdiff_t>(at), from.begin() + static_cast<std::ptrdiff_t>(end));
                at = end;
            };
            // Deletions first, as the one-step merge does: an id deleted by
            // a later save is not refreshed.
            take(merge_.deleted, merge_.deletedAt, deleted, room);
            // Updates are taken only in a run with no deletions, so every pending deletion is
            // applied before any refresh.
            if (deleted.empty()) take(merge_.updated, merge_.updatedAt, updated, room);
            if (deleted.empty() && updated.empty()) {
                // The change notice gets a pass of its own: the lists that
                // follow it fetch again, and that is a slice's worth.
                if (looked == 0) merge_ = SlicedMerge();
                break;
            }
        }
        looked += deleted.size() + updated.size();
        for (const auto& id : deleted) {
            if (auto o = registeredObject(id)) {
                o->deleted_ = true;
                forget(*o);
            }
            told->deleted.push_back(id);
        }
        // Registered objects, per entity, re-read in one query each.
        std::map<const EntityDescription*, std::vector<ManagedObjectPtr>> stale;
        for (const auto& id : updated) {
            auto o = registeredObject(id);
            if (o && !o->deleted_) stale[id.entity()].push_back(std::move(o));
        }
        std::unordered_set<ObjectID> gone;
        for (const auto& [entity, objects] : stale)
            for (const auto& id : refreshRegistered(objects)) gone.insert(id);
        // Updated ids whose rows turned out to be gone are reported as deletions.
        for (const auto& id : updated) (gone.count(id) ? told->deleted : told->updated).push_back(id);
        if (sliceOver()) {
            // The rest in a later pass: the queue runs other work first.
            scheduleMergeSlice();
            return;
        }
    }
    // This pass did work, so the notice waits for a pass of its own.
    if (looked > 0) {
        scheduleMergeSlice();
        return;
    }
    // When nothing is left to report, no notice is posted.
    if (told->empty()) return;
    ns::Notification n;
    n.name = kManagedObjectContextObjectsDidChangeNotification;
    n.sender = this;
    n.userInfo = ns::Value(ns::Dictionary{{kContextChangesKey, ns::Value(ns::ObjectPtr(told))}});
    ns::NotificationCenter::defaultCenter().post(n);
}

}  // namespace cd
