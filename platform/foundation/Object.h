#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ns {

class Value;

// Base of the objects with identity or behaviour that travel inside a Value
// (model values in a notification's user info, a station in an array). The
// defaults compare by address; value types override equals/hash.
class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;

    // Name used by archives and descriptions ("VTOStation").
    virtual std::string className() const = 0;
    virtual bool equals(const Object& other) const { return this == &other; }
    virtual std::size_t hash() const { return std::hash<const void*>()(this); }
    virtual std::string description() const { return "<" + className() + ">"; }

    // Key-value reading by property name, so that a dictionary and an object
    // that share keys can stand in for each other. Absent means "no such key".
    virtual std::optional<Value> valueForKey(std::string_view key) const;
};

using ObjectPtr = std::shared_ptr<const Object>;

}  // namespace ns
