/*
 * Implements managed objects, each on one storage block. The constructor lays out the entity's
 * attribute values, relationship records and one change flag per attribute in a block. The block
 * comes from a shared cache of freed blocks keyed by exact size, and the destructor destroys the
 * contents and hands the block back. Key-value calls look names up in the entity description,
 * coerce attribute values to the attribute's type, and pass every relationship change to the
 * owning context. Relationship reads ask the context to load the relation first. IdList holds
 * to-many ids in a vector and builds a hash set lazily once the list is large.
 */
#include "data/ManagedObject.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "data/ManagedObjectContext.h"
#include "data/SqlValue.h"

namespace cd {

// --- IdList ------------------------------------------------------------------

namespace {
// Below 24 ids, contains() scans the vector. From 24 ids on, it builds the set and uses that
// instead.
constexpr std::size_t kSetThreshold = 24;
}

// The static empty vector lets a list that has never allocated still return a reference.
const std::vector<ObjectID>& ManagedObject::IdList::items() const {
    static const std::vector<ObjectID> none;
    return p_ ? p_->items : none;
}

// Allocates on the first write; a list that is never written stays a null pointer.
ManagedObject::IdList::Impl& ManagedObject::IdList::impl() {
    if (!p_) p_ = std::make_unique<Impl>();
    return *p_;
}

// The set is rebuilt only when setValid is false. push_back, insert and erase keep a valid set in
// step; assign marks it invalid. The const method can update the cache because the unique_ptr's
// constness does not reach the Impl.
bool ManagedObject::IdList::contains(const ObjectID& id) const {
    if (!p_) return false;
    const auto& items = p_->items;
    if (items.size() < kSetThreshold) return std::find(items.begin(), items.end(), id) != items.end();
    if (!p_->setValid) {
        p_->set.clear();
        p_->set.insert(items.begin(), items.end());
        p_->setValid = true;
    }
    return p_->set.count(id) > 0;
}

// Always a linear scan, whatever the list's size; the set records no positions.
std::optional<std::size_t> ManagedObject::IdList::indexOf(const ObjectID& id) const {
    const auto& list = items();
    auto it = std::find(list.begin(), list.end(), id);
    if (it == list.end()) return std::nullopt;
    return static_cast<std::size_t>(it - list.begin());
}

void ManagedObject::IdList::push_back(const ObjectID& id) {
    auto& i = impl();
    i.items.push_back(id);
    if (i.setValid) i.set.insert(id);
}

// An index past the end appends.
void ManagedObject::IdList::insert(std::size_t index, const ObjectID& id) {
    auto& i = impl();
    i.items.insert(i.items.begin() + static_cast<std::ptrdiff_t>(std::min(index, i.items.size())), id);
    if (i.setValid) i.set.insert(id);
}

// contains() runs first and may build the set. Only the first matching id is removed from the
// vector.
bool ManagedObject::IdList::erase(const ObjectID& id) {
    if (!contains(id)) return false;
    auto& i = *p_;
    i.items.erase(std::find(i.items.begin(), i.items.end(), id));
    if (i.setValid) i.set.erase(id);
    return true;
}

// Both indexes are clamped to the last index, so with 3 ids, move(5, 0) brings the last id to the
// front. Membership does not change, so the set is left alone.
void ManagedObject::IdList::move(std::size_t from, std::size_t to) {
    if (!p_ || p_->items.empty()) return;
    auto& items = p_->items;
    from = std::min(from, items.size() - 1);
    to = std::min(to, items.size() - 1);
    if (from == to) return;
    ObjectID id = items[from];
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(from));
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(to), id);
}

// An empty list frees the Impl, exactly as clear() does. Otherwise the set is dropped and rebuilt
// on the next contains() over a large list.
void ManagedObject::IdList::assign(std::vector<ObjectID> ids) {
    if (ids.empty()) {
        p_.reset();
        return;
    }
    auto& i = impl();
    i.items = std::move(ids);
    i.setValid = false;
    i.set.clear();
}

// --- ManagedObject -----------------------------------------------------------

namespace {
// Rounds n up to a multiple of to: alignUp(10, 8) is 16.
constexpr std::size_t alignUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// The storage blocks of objects that are gone, kept for the next objects of
// the same size. An import makes and drops tens of thousands of objects of a
// few sizes (a station's block is about 3 KB); to the allocator each is a
// large request, which first merges every small free chunk and then hands
// out memory that is cold, while a block from here was just in use. At most
// kCachedBytes are kept. Under AddressSanitizer a kept block is poisoned, so
// that a use of it after its object is gone is still caught.
class BlockCache {
public:
    // Never destroyed: objects may still go while the process exits.
    static BlockCache& shared() {
        static auto* cache = new BlockCache;
        return *cache;
    }

    // Only a block of exactly the requested size is reused, taking the most recently given one.
    // Otherwise the lock is released and a fresh block is allocated; a std::bad_alloc from that
    // allocation reaches the object's constructor.
    void* take(std::size_t size) {
        {
            std::lock_guard lock(mutex_);
            if (auto* c = find(size); c && !c->free.empty()) {
                void* block = c->free.back();
                c->free.pop_back();
                // bytes_ is the total size of all blocks currently held in the cache.
                bytes_ -= size;
                ASAN_UNPOISON_MEMORY_REGION(block, size);
                return block;
            }
        }
        return ::operator new(size);
    }

    // A block that would take the total over kCachedBytes is freed. So is one whose entry cannot
    // be recorded because adding a class or growing the free list threw, which keeps the function
    // noexcept.
    void give(void* block, std::size_t size) noexcept {
        {
            std::lock_guard lock(mutex_);
            if (bytes_ + size <= kCachedBytes) {
                try {
                    auto* c = find(size);
                    if (!c) c = &classes_.emplace_back(Class{size, {}});
                    c->free.push_back(block);
                    bytes_ += size;
                    ASAN_POISON_MEMORY_REGION(block, size);
                    return;
                } catch (...) {  // no room to list it: it goes back
                }
            }
        }
        ::operator delete(block);
    }

private:
    // 16 MiB.
    static constexpr std::size_t kCachedBytes = 16u << 20;
    struct Class {
        std::size_t size;
        std::vector<void*> free;
    };
    // A linear search, since there is one class per distinct block size.
    Class* find(std::size_t size) {
        for (auto& c : classes_)
            if (c.size == size) return &c;
        return nullptr;
    }
    std::mutex mutex_;
    std::vector<Class> classes_;  // one per entity size: a handful
    std::size_t bytes_ = 0;
};

// Byte offsets from the block's start, and the block's total size.
struct BlockLayout {
    std::size_t relationsAt, flagsAt, size;
};

// Values, then relations, then one change flag per attribute.
template <class Relation>
BlockLayout blockLayout(const EntityDescription& entity) {
    // Relation is a template parameter because this free function cannot name the private
    // ManagedObject::Relation. The value array's end is rounded up to Relation's alignment. The
    // one-byte flags come last, where they need no alignment and no trailing padding.
    const std::size_t attributes = entity.attributes().size();
    const std::size_t relationships = entity.relationships().size();
    BlockLayout layout{};
    layout.relationsAt = alignUp(attributes * sizeof(ns::Value), alignof(Relation));
    layout.flagsAt = layout.relationsAt + relationships * sizeof(Relation);
    layout.size = layout.flagsAt + attributes;
    return layout;
}

}  // namespace

ManagedObject::ManagedObject(Key, ManagedObjectContext* context, const EntityDescription* entity, ObjectID id)
    : context_(context), entity_(entity), id_(id) {
    const std::size_t attributes = entity->attributes().size();
    const std::size_t relationships = entity->relationships().size();
    const BlockLayout layout = blockLayout<Relation>(*entity);
    // Blocks come from plain operator new, so neither slot type may need more than the default new
    // alignment.
    static_assert(alignof(ns::Value) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__ &&
                  alignof(Relation) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    // An entity with no attributes and no relationships gets no block: storage_ stays null and all
    // the Slots are empty.
    if (layout.size == 0) return;
    // If take throws, storage_ is still null and nothing has been constructed.
    auto* block = static_cast<std::byte*>(BlockCache::shared().take(layout.size));
    storage_ = block;
    // Nothing below throws: default-constructed values and relations
    // allocate nothing.
    auto* values = reinterpret_cast<ns::Value*>(block);
    for (std::size_t i = 0; i < attributes; ++i) new (values + i) ns::Value();
    auto* relations = reinterpret_cast<Relation*>(block + layout.relationsAt);
    for (std::size_t i = 0; i < relationships; ++i) new (relations + i) Relation();
    auto* flags = reinterpret_cast<std::uint8_t*>(block + layout.flagsAt);
    // A zero flag means the attribute is unchanged since the last save.
    std::fill(flags, flags + attributes, std::uint8_t{0});
    values_ = Slots<ns::Value>(values, attributes);
    relations_ = Slots<Relation>(relations, relationships);
    changedAttributes_ = Slots<std::uint8_t>(flags, attributes);
}

// The block size is recomputed from entity_, so it matches what take was given only while the
// entity's attribute and relationship counts stay as they were at construction.
ManagedObject::~ManagedObject() {
    for (auto& v : values_) v.~Value();
    for (auto& r : relations_) r.~Relation();
    if (storage_) BlockCache::shared().give(storage_, blockLayout<Relation>(*entity_).size);
}

const AttributeDescription& ManagedObject::attributeOrThrow(std::string_view key) const {
    const auto* a = entity_->attributeNamed(key);
    if (!a) throw std::invalid_argument(entity_->name() + " has no attribute '" + std::string(key) + "'");
    return *a;
}

// wantToMany is 1 for to-many only and 0 for to-one only; any other value, as the -1 in setValue,
// accepts either.
const RelationshipDescription& ManagedObject::relationshipOrThrow(std::string_view key, int wantToMany) const {
    const auto* r = entity_->relationshipNamed(key);
    if (!r) throw std::invalid_argument(entity_->name() + " has no relationship '" + std::string(key) + "'");
    if (wantToMany == 1 && !r->toMany)
        throw std::invalid_argument(entity_->name() + "." + std::string(key) + " is not a to-many relationship");
    if (wantToMany == 0 && r->toMany)
        throw std::invalid_argument(entity_->name() + "." + std::string(key) + " is not a to-one relationship");
    return *r;
}

// Attributes come first, then relationships, each in the entity's order. A relationship counts
// when its Relation's changed flag is set.
std::vector<std::string> ManagedObject::changedKeys() const {
    std::vector<std::string> keys;
    for (const auto& a : entity_->attributes())
        if (changedAttributes_[a.index]) keys.push_back(a.name);
    for (const auto& r : entity_->relationships())
        if (relations_[r.index].changed) keys.push_back(r.name);
    return keys;
}

// An attribute gives its stored value. A to-one relationship gives a null value when it has no
// target. A to-many relationship gives an array. Relationship reads go through object() and
// objects(), which load the relation from the context first.
std::optional<ns::Value> ManagedObject::valueForKey(std::string_view key) const {
    if (const auto* a = entity_->attributeNamed(key)) return values_[a->index];
    if (const auto* r = entity_->relationshipNamed(key)) {
        if (!r->toMany) {
            // Present but null, so a to-one with no target is distinguished from an unknown key.
            std::optional<ns::Value> out(std::in_place);
            if (auto o = object(key)) *out = ns::Value(ns::ObjectPtr(o));
            return out;
        }
        ns::Array out;
        for (auto& o : objects(key)) out.emplace_back(ns::ObjectPtr(o));
        return ns::Value(std::move(out));
    }
    return std::nullopt;
}

ns::Value ManagedObject::value(std::string_view key) const {
    auto v = valueForKey(key);
    if (!v) throw std::invalid_argument(entity_->name() + " has no key '" + std::string(key) + "'");
    return *v;
}

// The description must be the very element at its index in this entity's attribute list. An
// attribute with the same name from another entity is rejected.
void ManagedObject::setValue(const AttributeDescription& attribute, ns::Value value) {
    const auto& attributes = entity_->attributes();
    if (attribute.index >= attributes.size() || &attributes[attribute.index] != &attribute)
        throw std::invalid_argument(entity_->name() + " has no attribute " + attribute.name + " of that entity");
    const auto* a = &attribute;
    ns::Value coerced;
    // A value that is already storable is moved in as it is; otherwise detail::coerce converts it
    // into coerced.
    bool ok = detail::alreadyStorable(a->type, value);
    if (ok)
        coerced = std::move(value);
    else
        ok = detail::coerce(a->type, value, coerced);
    // A value that cannot be coerced is not stored. Only the first such message is kept, and the
    // object is still reported to the context as changed.
    if (!ok) {
        if (validationError_.empty())
            validationError_ = entity_->name() + "." + a->name + ": a " + attributeTypeName(a->type) +
                               " attribute cannot hold " + value.description();
        if (context_) context_->markChanged(*this);
        return;
    }
    // The type is compared as well, so a value that is equal under == but of another type is still
    // written and flagged.
    if (values_[a->index] == coerced && values_[a->index].type() == coerced.type()) return;
    values_[a->index] = std::move(coerced);
    changedAttributes_[a->index] = 1;
    if (context_) context_->markChanged(*this);
}

// Attribute names are tried before relationship names. An unknown key throws from
// relationshipOrThrow. Without a context, relationship assignments are ignored.
void ManagedObject::setValue(std::string_view key, ns::Value value) {
    if (const auto* a = entity_->attributeNamed(key)) {
        setValue(*a, std::move(value));
        return;
    }
    const auto& r = relationshipOrThrow(key, -1);
    if (!context_) return;
    if (!r.toMany) {
        auto target = std::const_pointer_cast<ManagedObject>(value.getObjectAs<ManagedObject>());
        // Null clears the to-one; any other value that is not a managed object throws before the
        // context is touched.
        if (!value.isNull() && !target) throw std::invalid_argument(entity_->name() + "." + r.name + " takes an object");
        context_->setToOne(*this, r, target);
        return;
    }
    std::vector<ManagedObjectPtr> objects;
    // Every element is checked before setToMany is called, so a bad element throws with the
    // relationship unchanged. A null value clears the relationship.
    if (const auto* list = value.getArray()) {
        for (const auto& v : *list) {
            auto o = std::const_pointer_cast<ManagedObject>(v.getObjectAs<ManagedObject>());
            if (!o) throw std::invalid_argument(entity_->name() + "." + r.name + " takes objects");
            objects.push_back(std::move(o));
        }
    } else if (!value.isNull()) {
        throw std::invalid_argument(entity_->name() + "." + r.name + " takes an array of objects");
    }
    context_->setToMany(*this, r, objects);
}

// Splits off the first key: "a.b.c" reads "a", then asks that value for "b.c". An unknown head
// gives nullopt, and a null intermediate gives a null value. For an array step, each element
// yields a value or null, so the result keeps the array's length; a to-many step further down
// gives nested arrays.
std::optional<ns::Value> ManagedObject::valueForKeyPath(std::string_view path) const {
    auto dot = path.find('.');
    auto head = path.substr(0, dot);
    auto v = valueForKey(head);
    if (!v || dot == std::string_view::npos) return v;
    auto rest = path.substr(dot + 1);
    if (v->isNull()) return ns::Value();
    auto step = [&](const ns::Value& element) -> ns::Value {
        auto o = element.getObjectAs<ManagedObject>();
        if (!o) return ns::Value();
        auto r = o->valueForKeyPath(rest);
        return r ? *r : ns::Value();
    };
    if (const auto* list = v->getArray()) {
        ns::Array out;
        for (const auto& e : *list) out.push_back(step(e));
        return ns::Value(std::move(out));
    }
    // A value that is neither null, an array nor a managed object cannot be followed, so the
    // result is absent.
    auto o = v->getObjectAs<ManagedObject>();
    if (!o) return std::nullopt;
    return o->valueForKeyPath(rest);
}

// Loading fills this object's relation record, hence the const_cast in a const reader. An empty id
// gives null.
ManagedObjectPtr ManagedObject::object(std::string_view key) const {
    const auto& r = relationshipOrThrow(key, 0);
    if (!context_) return nullptr;
    auto& self = const_cast<ManagedObject&>(*this);
    context_->loadRelation(self, r);
    const auto& id = relations_[r.index].one;
    return id ? context_->objectForID(id) : nullptr;
}

void ManagedObject::setObject(std::string_view key, const ManagedObjectPtr& object) {
    const auto& r = relationshipOrThrow(key, 0);
    if (context_) context_->setToOne(*this, r, object);
}

// Returns a copy of the loaded ids.
std::vector<ObjectID> ManagedObject::objectIDs(std::string_view key) const {
    const auto& r = relationshipOrThrow(key, 1);
    if (!context_) return {};
    context_->loadRelation(const_cast<ManagedObject&>(*this), r);
    return relations_[r.index].many.items();
}

// Null results from materialize are skipped, so the result can be shorter than countOf(key), which
// counts ids.
std::vector<ManagedObjectPtr> ManagedObject::objects(std::string_view key) const {
    auto ids = objectIDs(key);
    std::vector<ManagedObjectPtr> out;
    if (!context_) return out;
    for (auto& o : context_->materialize(ids))
        if (o) out.push_back(std::move(o));
    return out;
}

std::size_t ManagedObject::countOf(std::string_view key) const { return objectIDs(key).size(); }

// The relation is loaded first, so the membership test covers ids that have not been read yet.
bool ManagedObject::containsObject(std::string_view key, const ManagedObjectPtr& object) const {
    const auto& r = relationshipOrThrow(key, 1);
    if (!context_ || !object) return false;
    context_->loadRelation(const_cast<ManagedObject&>(*this), r);
    return relations_[r.index].many.contains(object->objectID());
}

std::optional<std::size_t> ManagedObject::indexOfObject(std::string_view key, const ManagedObjectPtr& object) const {
    const auto& r = relationshipOrThrow(key, 1);
    if (!context_ || !object) return std::nullopt;
    context_->loadRelation(const_cast<ManagedObject&>(*this), r);
    return relations_[r.index].many.indexOf(object->objectID());
}

void ManagedObject::addObject(std::string_view key, const ManagedObjectPtr& object) {
    const auto& r = relationshipOrThrow(key, 1);
    if (!context_ || !object) return;
    context_->relate(*this, r, *object, std::nullopt);
}

// The ordered check comes before the context and null checks, so an unordered key throws even when
// object is null.
void ManagedObject::insertObject(std::string_view key, const ManagedObjectPtr& object, std::size_t index) {
    const auto& r = relationshipOrThrow(key, 1);
    if (!r.ordered) throw std::invalid_argument(entity_->name() + "." + r.name + " is not ordered");
    if (!context_ || !object) return;
    context_->relate(*this, r, *object, index);
}

void ManagedObject::removeObject(std::string_view key, const ManagedObjectPtr& object) {
    const auto& r = relationshipOrThrow(key, 1);
    if (!context_ || !object) return;
    context_->unrelate(*this, r, *object);
}

// Goes through setToMany with an empty list, the same path as setting an empty array.
void ManagedObject::removeAllObjects(std::string_view key) {
    const auto& r = relationshipOrThrow(key, 1);
    if (!context_) return;
    context_->setToMany(*this, r, {});
}

void ManagedObject::moveObject(std::string_view key, std::size_t from, std::size_t to) {
    const auto& r = relationshipOrThrow(key, 1);
    if (!r.ordered) throw std::invalid_argument(entity_->name() + "." + r.name + " is not ordered");
    if (context_) context_->moveInRelation(*this, r, from, to);
}

// Null attributes and all relationships are left out.
std::string ManagedObject::description() const {
    std::string out = "<" + entity_->name() + " " + id_.uriRepresentation();
    for (const auto& a : entity_->attributes()) {
        if (values_[a.index].isNull()) continue;
        out += " " + a.name + "=" + values_[a.index].description();
    }
    return out + ">";
}

}  // namespace cd
