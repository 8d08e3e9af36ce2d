#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Value.h"

namespace cd {

// Kinds of attribute the store keeps. Every attribute is optional (a null
// Value means "no value").
enum class AttributeType {
    Integer,        // 64-bit integer
    Boolean,        // YES/NO, stored as 0/1
    Double,         // floating point
    String,         // UTF-8 text
    Date,           // ns::Date, stored as seconds since 1970
    Binary,         // bytes (ns::Data)
    Transformable,  // any archivable ns::Value, stored as an ns::Archive blob
    Variant,        // "as delivered": null, a number or a text, kept as given
};

const char* attributeTypeName(AttributeType type);

// What happens to the objects at the other end when an object is deleted.
enum class DeleteRule {
    Nullify,  // they lose their link to the deleted object
    Cascade,  // they are deleted too
};

struct AttributeDescription {
    std::string name;
    AttributeType type = AttributeType::String;
    ns::Value defaultValue;  // given to new objects; null for none
    bool indexed = false;    // the store keeps an index on the column
    std::size_t index = 0;   // position among the entity's attributes
};

class EntityDescription;

// Names to positions. Every property access by name goes through one of
// these (an import makes millions), so it is a flat open-addressing table
// with the hashes kept beside the names: one short hash of the name and
// usually one comparison, no division, no node to follow.
class NameIndex {
public:
    // False when the name is listed already.
    bool emplace(std::string name, std::size_t position);
    const std::size_t* find(std::string_view name) const {
        if (slots_.empty()) return nullptr;
        const std::uint64_t h = hash(name);
        for (std::size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            const Slot& slot = slots_[i];
            if (!slot.used) return nullptr;
            if (slot.hash == h && slot.name == name) return &slot.position;
        }
    }
    bool contains(std::string_view name) const { return find(name) != nullptr; }
    void clear() {
        slots_.clear();
        count_ = 0;
    }

private:
    // The first and the last eight bytes and the length, mixed: property
    // names are short, and those that share a start ("logo100x100",
    // "logo100x100Data") differ at the end or in length.
    static std::uint64_t hash(std::string_view s) {
        std::uint64_t head = 0, tail = 0;
        if (s.size() >= 8) {
            std::memcpy(&head, s.data(), 8);
            std::memcpy(&tail, s.data() + s.size() - 8, 8);
        } else {
            for (std::size_t i = 0; i < s.size(); ++i) head |= std::uint64_t(static_cast<unsigned char>(s[i])) << (8 * i);
        }
        std::uint64_t h = (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ s.size();
        return h ^ (h >> 32);
    }
    struct Slot {
        std::string name;
        std::uint64_t hash = 0;
        std::size_t position = 0;
        bool used = false;
    };
    std::vector<Slot> slots_;  // a power of two long, at most half full
    std::size_t count_ = 0;
};

// How one side of a relationship is kept in the store (filled in by the
// model builder).
enum class RelationshipStorage {
    ForeignKey,       // this entity's table holds the destination's key
    InverseForeignKey,// the destination's table holds this entity's key
    JoinTable,        // a join table holds both keys (many-to-many)
};

struct RelationshipDescription {
    std::string name;
    std::string destinationName;
    std::string inverseName;
    bool toMany = false;
    bool ordered = false;  // to-many only: the relationship keeps an order
    DeleteRule deleteRule = DeleteRule::Nullify;

    // Resolved by the model builder.
    const EntityDescription* source = nullptr;
    const EntityDescription* destination = nullptr;
    const RelationshipDescription* inverse = nullptr;
    std::size_t index = 0;  // position among the entity's relationships
    RelationshipStorage storage = RelationshipStorage::ForeignKey;
    std::string joinTable;  // JoinTable: the table's name
    bool joinSideA = false; // JoinTable: this side's key is column "a"
};

class EntityDescription {
public:
    const std::string& name() const { return name_; }
    std::size_t index() const { return index_; }  // position in the model
    const std::vector<AttributeDescription>& attributes() const { return attributes_; }
    const std::vector<RelationshipDescription>& relationships() const { return relationships_; }

    const AttributeDescription* attributeNamed(std::string_view name) const;
    const RelationshipDescription* relationshipNamed(std::string_view name) const;

    // The SQL table that holds the entity's rows.
    std::string tableName() const { return "e_" + name_; }

private:
    friend class ModelBuilder;
    friend class ManagedObjectModel;
    std::string name_;
    std::size_t index_ = 0;
    std::vector<AttributeDescription> attributes_;
    std::vector<RelationshipDescription> relationships_;
    NameIndex attributeIndex_;
    NameIndex relationshipIndex_;
};

// A complete, immutable description of the entities of one store. Built with
// ModelBuilder; shared by the coordinator, its contexts and their objects.
class ManagedObjectModel {
public:
    const std::string& name() const { return name_; }
    const std::vector<std::unique_ptr<EntityDescription>>& entities() const { return entities_; }
    const EntityDescription* entityNamed(std::string_view name) const;

    // A canonical description of what the store must hold (entities,
    // attribute kinds, relationship shapes); two models with the same schema
    // can share a store file.
    const ns::Value& schema() const { return schema_; }
    // Hash of schema(), written into the store's metadata.
    const std::string& versionHash() const { return versionHash_; }

private:
    friend class ModelBuilder;
    std::string name_;
    std::vector<std::unique_ptr<EntityDescription>> entities_;
    NameIndex entityIndex_;
    ns::Value schema_;
    std::string versionHash_;
};

using ManagedObjectModelPtr = std::shared_ptr<const ManagedObjectModel>;

// Builds a model in code:
//
//   cd::ModelBuilder b("Model");
//   b.entity("Station")
//       .attribute("id", cd::AttributeType::Integer, {}, true)
//       .orderedToMany("streamURLs", "Stream", "station", cd::DeleteRule::Cascade);
//   b.entity("Stream").toOne("station", "Station", "streamURLs");
//   auto model = b.build();
//
// Every relationship names its inverse, and the inverse must name it back.
// Entity and property names are identifiers ([A-Za-z_][A-Za-z0-9_]*).
// build() throws std::invalid_argument for a model that breaks these rules.
class ModelBuilder {
public:
    class Entity {
    public:
        Entity& attribute(std::string name, AttributeType type, ns::Value defaultValue = {}, bool indexed = false);
        Entity& toOne(std::string name, std::string destination, std::string inverse,
                      DeleteRule rule = DeleteRule::Nullify);
        Entity& toMany(std::string name, std::string destination, std::string inverse,
                       DeleteRule rule = DeleteRule::Nullify);
        Entity& orderedToMany(std::string name, std::string destination, std::string inverse,
                              DeleteRule rule = DeleteRule::Nullify);

    private:
        friend class ModelBuilder;
        explicit Entity(std::string name) { e_.name_ = std::move(name); }
        Entity& relationship(RelationshipDescription r);
        EntityDescription e_;
    };

    explicit ModelBuilder(std::string modelName);
    Entity& entity(const std::string& name);
    ManagedObjectModelPtr build();

private:
    std::string name_;
    std::vector<std::unique_ptr<Entity>> entities_;
};

}  // namespace cd
