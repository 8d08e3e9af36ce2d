#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "data/Model.h"
#include "foundation/Object.h"
#include "foundation/Value.h"

namespace cd {

// Identifies one object of one store across contexts and threads. An
// object's id is permanent from the moment it is inserted: it names the row
// the object gets when its context saves. Another context finds the object
// only once it is saved.
class ObjectID {
public:
    ObjectID() = default;
    ObjectID(const EntityDescription* entity, std::int64_t pk) : entity_(entity), pk_(pk) {}

    const EntityDescription* entity() const { return entity_; }
    std::int64_t primaryKey() const { return pk_; }
    bool isNull() const { return entity_ == nullptr; }
    explicit operator bool() const { return entity_ != nullptr; }

    // "x-cd://<entity>/p<key>", for logs.
    std::string uriRepresentation() const;

    bool operator==(const ObjectID& o) const { return entity_ == o.entity_ && pk_ == o.pk_; }
    bool operator!=(const ObjectID& o) const { return !(*this == o); }
    bool operator<(const ObjectID& o) const {
        return entity_ != o.entity_ ? std::less<const void*>()(entity_, o.entity_) : pk_ < o.pk_;
    }

    // An object id can travel inside an ns::Value (a notification's user
    // info, an operation's arguments).
    ns::Value toValue() const;
    static std::optional<ObjectID> fromValue(const ns::Value& v);

private:
    const EntityDescription* entity_ = nullptr;
    std::int64_t pk_ = 0;
};

}  // namespace cd

template <>
struct std::hash<cd::ObjectID> {
    std::size_t operator()(const cd::ObjectID& id) const noexcept {
        return std::hash<const void*>()(id.entity()) ^ (std::hash<std::int64_t>()(id.primaryKey()) * 31u);
    }
};
