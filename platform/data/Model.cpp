/*
 * Turns the entities collected by ModelBuilder into an immutable ManagedObjectModel and implements
 * the name lookups that model serves. build() copies each builder entity, checks its names and
 * fills its NameIndex tables. A second pass resolves every relationship's destination and inverse,
 * and a third decides how each side of a pair is stored. Last, it assembles a schema value, writes
 * it out as canonical text and hashes that text into the version hash. A broken rule throws
 * std::invalid_argument before any model is returned.
 */
#include "data/Model.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace cd {

bool NameIndex::emplace(std::string name, std::size_t position) {
    // The duplicate check comes before any growth, so a rejected name never resizes the table.
    if (contains(name)) return false;
    // Keeps the table at most half full. With 16 slots, the 8th name gives (7+1)*2 = 16 and fits;
    // the 9th gives 18 > 16, so the table grows to 32 first.
    if ((count_ + 1) * 2 > slots_.size()) {
        std::vector<Slot> old(std::max<std::size_t>(16, slots_.size() * 2));
        // old now holds the previous slots and slots_ the larger empty ones; count_ restarts at
        // zero because each reinsertion counts again.
        old.swap(slots_);
        count_ = 0;
        for (auto& slot : old)
            if (slot.used) emplace(std::move(slot.name), slot.position);
    }
    const std::uint64_t h = hash(name);
    // The size is a power of two, so the mask replaces a modulo. Linear probing wraps at the end
    // and always finds a free slot, because at least half the slots are empty.
    std::size_t i = h & (slots_.size() - 1);
    while (slots_[i].used) i = (i + 1) & (slots_.size() - 1);
    // The hash is stored with the name so find compares hashes before it compares strings.
    slots_[i] = Slot{std::move(name), h, position, true};
    ++count_;
    return true;
}

namespace {

// Accepts 1 to 60 characters, with a letter or underscore first and letters, digits or underscores
// after; an empty name fails.
bool isIdentifier(std::string_view s) {
    if (s.empty() || s.size() > 60) return false;
    auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!alpha(s[0])) return false;
    for (char c : s) {
        if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

// 64-bit FNV-1a: the hash only has to tell schemas apart, not resist attack.
std::string fnv1a(std::string_view text) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    // 16 zero-padded hex digits plus the terminator.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

// A canonical text of a value for the schema hash (independent of the JSON
// writer's formatting choices).
void canonical(const ns::Value& v, std::string& out) {
    // Only dictionaries, arrays, strings, booleans and integers get their own text; the schema
    // built below holds only dictionaries and strings.
    if (const auto* d = v.getDictionary()) {
        out += '{';
        for (const auto& [k, val] : *d) {
            out += k;
            out += ':';
            canonical(val, out);
            out += ';';
        }
        out += '}';
    } else if (const auto* a = v.getArray()) {
        out += '[';
        for (const auto& e : *a) {
            canonical(e, out);
            out += ',';
        }
        out += ']';
    } else if (const auto* s = v.getString()) {
        out += '"';
        out += *s;
        out += '"';
    } else if (v.isBool()) {
        out += v.asBool() ? "true" : "false";
    } else if (v.isInteger()) {
        out += std::to_string(v.asInt());
    } else {
        out += "null";
    }
}

}  // namespace

// These names go into the schema text, so renaming one changes every model's version hash.
const char* attributeTypeName(AttributeType type) {
    switch (type) {
        case AttributeType::Integer: return "integer";
        case AttributeType::Boolean: return "boolean";
        case AttributeType::Double: return "double";
        case AttributeType::String: return "string";
        case AttributeType::Date: return "date";
        case AttributeType::Binary: return "binary";
        case AttributeType::Transformable: return "transformable";
        case AttributeType::Variant: return "variant";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

const AttributeDescription* EntityDescription::attributeNamed(std::string_view name) const {
    const auto* at = attributeIndex_.find(name);
    return at ? &attributes_[*at] : nullptr;
}

const RelationshipDescription* EntityDescription::relationshipNamed(std::string_view name) const {
    const auto* at = relationshipIndex_.find(name);
    return at ? &relationships_[*at] : nullptr;
}

const EntityDescription* ManagedObjectModel::entityNamed(std::string_view name) const {
    const auto* at = entityIndex_.find(name);
    return at ? entities_[*at].get() : nullptr;
}

ModelBuilder::ModelBuilder(std::string modelName) : name_(std::move(modelName)) {}

// Repeated calls with one name return the same builder, so an entity can be extended later.
// Entities are held by unique_ptr, so the returned reference survives later additions.
ModelBuilder::Entity& ModelBuilder::entity(const std::string& name) {
    for (auto& e : entities_) {
        if (e->e_.name_ == name) return *e;
    }
    entities_.push_back(std::unique_ptr<Entity>(new Entity(name)));
    return *entities_.back();
}

// Attributes keep their call order; build() assigns their index positions.
ModelBuilder::Entity& ModelBuilder::Entity::attribute(std::string name, AttributeType type, ns::Value defaultValue,
                                                      bool indexed) {
    AttributeDescription a;
    a.name = std::move(name);
    a.type = type;
    a.defaultValue = std::move(defaultValue);
    a.indexed = indexed;
    e_.attributes_.push_back(std::move(a));
    return *this;
}

ModelBuilder::Entity& ModelBuilder::Entity::relationship(RelationshipDescription r) {
    e_.relationships_.push_back(std::move(r));
    return *this;
}

// Only names are recorded here; build() resolves destination, inverse and storage.
ModelBuilder::Entity& ModelBuilder::Entity::toOne(std::string name, std::string destination, std::string inverse,
                                                  DeleteRule rule) {
    RelationshipDescription r;
    r.name = std::move(name);
    r.destinationName = std::move(destination);
    r.inverseName = std::move(inverse);
    r.deleteRule = rule;
    return relationship(std::move(r));
}

ModelBuilder::Entity& ModelBuilder::Entity::toMany(std::string name, std::string destination, std::string inverse,
                                                   DeleteRule rule) {
    RelationshipDescription r;
    r.name = std::move(name);
    r.destinationName = std::move(destination);
    r.inverseName = std::move(inverse);
    r.toMany = true;
    r.deleteRule = rule;
    return relationship(std::move(r));
}

ModelBuilder::Entity& ModelBuilder::Entity::orderedToMany(std::string name, std::string destination,
                                                          std::string inverse, DeleteRule rule) {
    RelationshipDescription r;
    r.name = std::move(name);
    r.destinationName = std::move(destination);
    r.inverseName = std::move(inverse);
    r.toMany = true;
    r.ordered = true;
    r.deleteRule = rule;
    return relationship(std::move(r));
}

ManagedObjectModelPtr ModelBuilder::build() {
    auto model = std::shared_ptr<ManagedObjectModel>(new ManagedObjectModel());
    model->name_ = name_;
    auto fail = [](const std::string& what) { throw std::invalid_argument("model: " + what); };

    for (auto& builder : entities_) {
        // A copy, so the builder is untouched and its name indexes are rebuilt from scratch below.
        auto e = std::make_unique<EntityDescription>(builder->e_);
        if (!isIdentifier(e->name_)) fail("bad entity name '" + e->name_ + "'");
        e->index_ = model->entities_.size();
        e->attributeIndex_.clear();
        e->relationshipIndex_.clear();
        for (std::size_t i = 0; i < e->attributes_.size(); ++i) {
            auto& a = e->attributes_[i];
            if (!isIdentifier(a.name)) fail("bad attribute name '" + a.name + "'");
            if (!e->attributeIndex_.emplace(a.name, i)) fail("duplicate property " + e->name_ + "." + a.name);
            a.index = i;
        }
        for (std::size_t i = 0; i < e->relationships_.size(); ++i) {
            auto& r = e->relationships_[i];
            if (!isIdentifier(r.name)) fail("bad relationship name '" + r.name + "'");
            // A relationship may not share its name with an attribute or with another relationship
            // of the same entity.
            if (e->attributeIndex_.contains(r.name) || !e->relationshipIndex_.emplace(r.name, i))
                fail("duplicate property " + e->name_ + "." + r.name);
            r.index = i;
        }
        // The result is not checked because entity() already keeps entity names unique.
        model->entityIndex_.emplace(e->name_, e->index_);
        model->entities_.push_back(std::move(e));
    }

    // Resolve destinations and inverses, then decide where each pair lives.
    for (auto& e : model->entities_) {
        // This runs only after every entity exists, so a relationship may name an entity declared
        // later. The pointers set here point into vectors that stay the same size from now on.
        for (auto& r : e->relationships_) {
            r.source = e.get();
            r.destination = model->entityNamed(r.destinationName);
            if (!r.destination) fail("unknown destination " + r.destinationName + " of " + e->name_ + "." + r.name);
            r.inverse = r.destination->relationshipNamed(r.inverseName);
            if (!r.inverse) fail("missing inverse " + r.destinationName + "." + r.inverseName);
            // For example, Stream.station must name Station.streamURLs, and that relationship must
            // name station back with destination Stream.
            if (r.inverse->inverseName != r.name || r.inverse->destinationName != e->name_)
                fail("inverse of " + e->name_ + "." + r.name + " does not name it back");
            // Catches a relationship whose inverse is itself, such as X.peer with inverse X.peer.
            if (r.inverse == &r) fail("relationship " + e->name_ + "." + r.name + " is its own inverse");
            if (r.ordered && !r.toMany) fail("ordered to-one relationship " + e->name_ + "." + r.name);
        }
    }
    for (auto& e : model->entities_) {
        // Each pair ends up with exactly one store form. For Station.streamURLs (to-many) and
        // Stream.station (to-one), Stream.station gets ForeignKey and streamURLs gets
        // InverseForeignKey. A one-to-one pair gives the key column to the side that sorts first.
        for (auto& r : e->relationships_) {
            const auto& inv = *r.inverse;
            // The side whose (entity, name) sorts first is side "a" of a pair.
            bool first = std::make_pair(e->name_, r.name) < std::make_pair(r.destinationName, inv.name);
            if (!r.toMany && inv.toMany) {
                r.storage = RelationshipStorage::ForeignKey;
            } else if (r.toMany && !inv.toMany) {
                r.storage = RelationshipStorage::InverseForeignKey;
            } else if (!r.toMany && !inv.toMany) {
                r.storage = first ? RelationshipStorage::ForeignKey : RelationshipStorage::InverseForeignKey;
            } else {
                r.storage = RelationshipStorage::JoinTable;
                r.joinSideA = first;
                // Both sides derive the same name from the side that sorts first.
                // ("Station","tags") < ("Tag","stations") gives "j_Station_tags" on both sides,
                // with joinSideA true only on Station's side.
                r.joinTable = first ? "j_" + e->name_ + "_" + r.name : "j_" + r.destinationName + "_" + inv.name;
            }
        }
    }

    // The schema: what the store's tables and columns must be.
    ns::Dictionary entities;
    // Only names, attribute kinds and relationship shapes enter the schema. Default values,
    // indexed flags and delete rules can change without changing the hash.
    for (auto& e : model->entities_) {
        ns::Dictionary attrs;
        for (auto& a : e->attributes_) attrs[a.name] = ns::Value(attributeTypeName(a.type));
        ns::Dictionary rels;
        for (auto& r : e->relationships_) {
            // For example, Station.streamURLs becomes "ordered-to-many Stream.station".
            std::string shape = r.toMany ? (r.ordered ? "ordered-to-many" : "to-many") : "to-one";
            rels[r.name] = ns::Value(shape + " " + r.destinationName + "." + r.inverseName);
        }
        ns::Dictionary entity;
        entity["attributes"] = ns::Value(std::move(attrs));
        entity["relationships"] = ns::Value(std::move(rels));
        entities[e->name_] = ns::Value(std::move(entity));
    }
    ns::Dictionary schema;
    schema["entities"] = ns::Value(std::move(entities));
    model->schema_ = ns::Value(std::move(schema));
    std::string text;
    // The hash is taken over the canonical text, so it does not depend on how a JSON writer would
    // format the schema.
    canonical(model->schema_, text);
    model->versionHash_ = fnv1a(text);
    return model;
}

}  // namespace cd
