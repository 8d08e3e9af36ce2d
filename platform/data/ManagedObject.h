#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "data/Model.h"
#include "data/ObjectID.h"
#include "foundation/Object.h"
#include "foundation/Value.h"

namespace cd {

class ManagedObjectContext;
class ManagedObject;
using ManagedObjectPtr = std::shared_ptr<ManagedObject>;

// One object of an entity inside one context. Reached through key-value
// access by property name; relationships are maintained on both sides (the
// inverse follows every change). Like its context, an object is used on its
// context's thread only (the main thread for the main context, inside
// perform/performAndWait for a private one).
//
// Unknown keys are programming errors: value()/setValue() and the
// relationship calls throw std::invalid_argument for them. A value of the
// wrong kind for its attribute (a text for an integer) is kept out of the
// object and makes the next save fail with a validation error.
class ManagedObject final : public ns::Object {
public:
    ~ManagedObject() override;

    const EntityDescription& entity() const { return *entity_; }
    ObjectID objectID() const { return id_; }
    // The owning context; null once the object's deletion was saved, or when
    // its context is gone.
    ManagedObjectContext* managedObjectContext() const { return context_; }

    bool isInserted() const { return inserted_; }
    bool isDeleted() const { return deleted_; }
    bool isUpdated() const { return dirty_ && !inserted_ && !deleted_; }
    bool hasChanges() const { return dirty_ || inserted_ || deleted_; }
    // Names of the attributes and relationships changed since the last save.
    std::vector<std::string> changedKeys() const;

    // --- key-value access ---------------------------------------------------
    // An attribute's value (null for none), a to-one relationship's object
    // (null for none) or a to-many relationship's objects as an array.
    ns::Value value(std::string_view key) const;
    // Sets an attribute, a to-one relationship (an object value or null) or a
    // to-many relationship (an array of objects, replacing the contents).
    void setValue(std::string_view key, ns::Value value);
    // The same for an attribute already looked up, one of this object's
    // entity (std::invalid_argument otherwise).
    void setValue(const AttributeDescription& attribute, ns::Value value);
    // A dotted path through relationships; over a to-many step each object
    // answers the rest of the path ("genres.name" gives the genre names).
    std::optional<ns::Value> valueForKeyPath(std::string_view path) const;
    // ns::Object: absent for an unknown key instead of throwing.
    std::optional<ns::Value> valueForKey(std::string_view key) const override;

    // --- relationships ------------------------------------------------------
    ManagedObjectPtr object(std::string_view toOneKey) const;
    void setObject(std::string_view toOneKey, const ManagedObjectPtr& object);

    // A to-many relationship's objects; an ordered one in its order, an
    // unordered one in no particular order.
    std::vector<ManagedObjectPtr> objects(std::string_view toManyKey) const;
    std::vector<ObjectID> objectIDs(std::string_view toManyKey) const;
    std::size_t countOf(std::string_view toManyKey) const;
    bool containsObject(std::string_view toManyKey, const ManagedObjectPtr& object) const;
    std::optional<std::size_t> indexOfObject(std::string_view toManyKey, const ManagedObjectPtr& object) const;
    // Adds at the end (ordered); an object already there keeps its place.
    void addObject(std::string_view toManyKey, const ManagedObjectPtr& object);
    // Ordered only: inserts at the index (clamped to the count); an object
    // already there is moved to the index.
    void insertObject(std::string_view toManyKey, const ManagedObjectPtr& object, std::size_t index);
    void removeObject(std::string_view toManyKey, const ManagedObjectPtr& object);
    void removeAllObjects(std::string_view toManyKey);
    // Ordered only: the object at `from` ends up at index `to` (both clamped).
    void moveObject(std::string_view toManyKey, std::size_t from, std::size_t to);

    // --- ns::Object ----------------------------------------------------------
    std::string className() const override { return entity_->name(); }
    std::string description() const override;

private:
    friend class ManagedObjectContext;
    friend struct ContextAccess;

    // The ids of a to-many relationship, with a set for quick membership
    // tests once the list grows. Empty lists allocate nothing (an import
    // makes many objects whose relationships stay empty).
    class IdList {
    public:
        const std::vector<ObjectID>& items() const;
        std::size_t size() const { return p_ ? p_->items.size() : 0; }
        bool contains(const ObjectID& id) const;
        std::optional<std::size_t> indexOf(const ObjectID& id) const;
        void push_back(const ObjectID& id);
        void insert(std::size_t index, const ObjectID& id);
        bool erase(const ObjectID& id);
        void move(std::size_t from, std::size_t to);
        void assign(std::vector<ObjectID> ids);
        void clear() { p_.reset(); }

    private:
        struct Impl {
            std::vector<ObjectID> items;
            std::unordered_set<ObjectID> set;
            bool setValid = false;
        };
        Impl& impl();
        std::unique_ptr<Impl> p_;
    };
    struct Relation {
        bool loaded = false;
        bool changed = false;
        ObjectID one;                   // to-one
        IdList many;                    // to-many
        // To-many as last loaded or saved; while baselineCurrent it equals
        // the list and is not kept (copied on the first change only).
        std::vector<ObjectID> baseline;
        bool baselineCurrent = true;
        std::int64_t position = -1;     // to-one with an ordered inverse: place there, set while saving
    };

    struct Key {};  // only the context makes objects

    // A fixed run of slots inside the object's one storage block.
    template <class T>
    class Slots {
    public:
        Slots() = default;
        Slots(T* first, std::size_t count) : first_(first), count_(count) {}
        T& operator[](std::size_t i) { return first_[i]; }
        const T& operator[](std::size_t i) const { return first_[i]; }
        T* begin() { return first_; }
        T* end() { return first_ + count_; }
        const T* begin() const { return first_; }
        const T* end() const { return first_ + count_; }
        std::size_t size() const { return count_; }

    private:
        T* first_ = nullptr;
        std::size_t count_ = 0;
    };

public:
    ManagedObject(Key, ManagedObjectContext* context, const EntityDescription* entity, ObjectID id);
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

private:
    const AttributeDescription& attributeOrThrow(std::string_view key) const;
    const RelationshipDescription& relationshipOrThrow(std::string_view key, int wantToMany) const;

    ManagedObjectContext* context_ = nullptr;
    const EntityDescription* entity_ = nullptr;
    ObjectID id_;
    // Values, relationships and change flags share one block sized from the
    // entity: an import makes thousands of objects of 50-odd attributes, and
    // one allocation each (instead of three) keeps the allocator's work and
    // its fragmentation down.
    void* storage_ = nullptr;
    Slots<ns::Value> values_;
    Slots<Relation> relations_;
    Slots<std::uint8_t> changedAttributes_;
    std::int64_t version_ = 0;  // the store row's version when last read or written
    bool inserted_ = false;
    bool deleted_ = false;
    bool dirty_ = false;
    std::string validationError_;
};

}  // namespace cd
