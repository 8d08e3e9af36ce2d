#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/Error.h"
#include "foundation/URL.h"
#include "foundation/Value.h"

namespace mapping {

class ModelObject;

// Error domain of the mapper (JSON decoding, dictionaries, archives).
inline constexpr const char* kModelErrorDomain = "ModelErrorDomain";
enum ModelErrorCode : long {
    // The input is not the JSON dictionary (or array) that was asked for.
    kModelErrorInvalidJSON = 1,
    // A value could not be stored in its property (null for a number or
    // flag, a string for a number, an unknown value of an enumeration).
    kModelErrorInvalidValue = 2,
    // The class's key-path table names a property the class does not have.
    kModelErrorInvalidMapping = 3,
};

// Builds a mapper error with the message as its localized description.
ns::Error modelError(long code, const std::string& message, ns::Dictionary userInfo = {});

// How a field of one C++ type reads and writes itself as a Value. A model
// property is one field; the field's type decides what can be stored in it:
//   - object properties (std::optional<...>, vectors, ns::Value, shared
//     pointers) take null as "no value";
//   - scalar properties (flags, integers, enumerations, floating point)
//     cannot store null: a null makes the write fail.
// Specialise FieldCodec for further field types.
template <class F, class Enable = void>
struct FieldCodec;

namespace detail {
// A JSON number as text ("4711", "2.5"); absent for anything else (booleans included).
std::optional<std::string> numberText(const ns::Value& v);
bool setReason(std::string* reason, std::string text);
std::string kindName(const ns::Value& v);
}  // namespace detail

template <>
struct FieldCodec<std::optional<std::string>> {
    static constexpr bool scalar = false;
    static ns::Value toValue(const std::optional<std::string>& f) { return f ? ns::Value(*f) : ns::Value(); }
    // A string, or a number kept as its decimal text (identifiers and codes
    // arrive as either); null clears. Booleans, arrays and objects fail.
    static bool fromValue(const ns::Value& v, std::optional<std::string>& out, std::string* reason);
    static bool equal(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a == b; }
};

template <>
struct FieldCodec<bool> {
    static constexpr bool scalar = true;
    static ns::Value toValue(bool f) { return ns::Value(f); }
    static bool fromValue(const ns::Value& v, bool& out, std::string* reason);
    static bool equal(bool a, bool b) { return a == b; }
};

// Integers and enumerations: a number that fits the field's range (a
// fraction is cut off, as the platform's number objects do); a negative
// number never fits an unsigned field.
template <class F>
struct FieldCodec<F, std::enable_if_t<(std::is_integral_v<F> && !std::is_same_v<F, bool>) || std::is_enum_v<F>>> {
    using Raw = typename std::conditional_t<std::is_enum_v<F>, std::underlying_type<F>, std::type_identity<F>>::type;
    static constexpr bool scalar = true;
    static ns::Value toValue(F f) { return ns::Value(static_cast<long long>(static_cast<Raw>(f))); }
    static bool fromValue(const ns::Value& v, F& out, std::string* reason) {
        if (v.isNull()) return detail::setReason(reason, "null cannot be stored in a number");
        if (!v.isNumber()) return detail::setReason(reason, "expected a number, got " + detail::kindName(v));
        if (v.isDouble()) {
            double d = *v.getDouble();
            if (!(d > static_cast<double>(std::numeric_limits<Raw>::min()) - 1.0 &&
                  d < static_cast<double>(std::numeric_limits<Raw>::max()) + 1.0))
                return detail::setReason(reason, "number out of range");
            out = static_cast<F>(static_cast<Raw>(d));
            return true;
        }
        std::int64_t i = *v.getInt();
        if constexpr (std::is_unsigned_v<Raw>) {
            if (i < 0) return detail::setReason(reason, "negative number in an unsigned field");
            if (static_cast<std::uint64_t>(i) > std::numeric_limits<Raw>::max())
                return detail::setReason(reason, "number out of range");
        } else {
            if (i < static_cast<std::int64_t>(std::numeric_limits<Raw>::min()) ||
                i > static_cast<std::int64_t>(std::numeric_limits<Raw>::max()))
                return detail::setReason(reason, "number out of range");
        }
        out = static_cast<F>(static_cast<Raw>(i));
        return true;
    }
    static bool equal(F a, F b) { return a == b; }
};

template <class F>
struct FieldCodec<F, std::enable_if_t<std::is_floating_point_v<F>>> {
    static constexpr bool scalar = true;
    static ns::Value toValue(F f) { return ns::Value(static_cast<double>(f)); }
    static bool fromValue(const ns::Value& v, F& out, std::string* reason) {
        if (v.isNull()) return detail::setReason(reason, "null cannot be stored in a number");
        if (!v.isNumber()) return detail::setReason(reason, "expected a number, got " + detail::kindName(v));
        out = static_cast<F>(*v.getDouble());
        return true;
    }
    static bool equal(F a, F b) { return a == b; }
};

// URLs travel inside Values as their absolute string.
template <>
struct FieldCodec<std::optional<ns::URL>> {
    static constexpr bool scalar = false;
    static ns::Value toValue(const std::optional<ns::URL>& f) { return f ? ns::Value(f->absoluteString()) : ns::Value(); }
    static bool fromValue(const ns::Value& v, std::optional<ns::URL>& out, std::string* reason);
    static bool equal(const std::optional<ns::URL>& a, const std::optional<ns::URL>& b) { return a == b; }
};

template <>
struct FieldCodec<std::optional<ns::Date>> {
    static constexpr bool scalar = false;
    static ns::Value toValue(const std::optional<ns::Date>& f) { return f ? ns::Value(*f) : ns::Value(); }
    static bool fromValue(const ns::Value& v, std::optional<ns::Date>& out, std::string* reason);
    static bool equal(const std::optional<ns::Date>& a, const std::optional<ns::Date>& b) { return a == b; }
};

// A list of names: every element a string (or a number, kept as its text);
// null gives the empty list.
template <>
struct FieldCodec<std::vector<std::string>> {
    static constexpr bool scalar = false;
    static ns::Value toValue(const std::vector<std::string>& f);
    static bool fromValue(const ns::Value& v, std::vector<std::string>& out, std::string* reason);
    static bool equal(const std::vector<std::string>& a, const std::vector<std::string>& b) { return a == b; }
};

// Raw records kept as they came; null gives the empty list.
template <>
struct FieldCodec<ns::Array> {
    static constexpr bool scalar = false;
    static ns::Value toValue(const ns::Array& f) { return ns::Value(f); }
    static bool fromValue(const ns::Value& v, ns::Array& out, std::string* reason);
    static bool equal(const ns::Array& a, const ns::Array& b) { return a == b; }
};

// Any value at all, kept unchanged; null is "no value".
template <>
struct FieldCodec<ns::Value> {
    static constexpr bool scalar = false;
    static ns::Value toValue(const ns::Value& f) { return f; }
    static bool fromValue(const ns::Value& v, ns::Value& out, std::string*) {
        out = v;
        return true;
    }
    static bool equal(const ns::Value& a, const ns::Value& b) { return a == b; }
};

// A nested object (a model value) held by shared pointer; null clears.
template <class M>
struct FieldCodec<std::shared_ptr<const M>, std::enable_if_t<std::is_base_of_v<ns::Object, M>>> {
    static constexpr bool scalar = false;
    static ns::Value toValue(const std::shared_ptr<const M>& f) { return f ? ns::Value(ns::ObjectPtr(f)) : ns::Value(); }
    static bool fromValue(const ns::Value& v, std::shared_ptr<const M>& out, std::string* reason) {
        if (v.isNull()) {
            out.reset();
            return true;
        }
        auto obj = v.getObjectAs<M>();
        if (!obj) return detail::setReason(reason, "expected an object of the property's class, got " + detail::kindName(v));
        out = std::move(obj);
        return true;
    }
    static bool equal(const std::shared_ptr<const M>& a, const std::shared_ptr<const M>& b) {
        if (!a || !b) return a == b;
        return a == b || a->equals(*b);
    }
};

// A list of model values held by value; in a Value each element is an
// object. Null gives the empty list.
template <class M>
struct FieldCodec<std::vector<M>, std::enable_if_t<std::is_base_of_v<ModelObject, M>>> {
    static constexpr bool scalar = false;
    static ns::Value toValue(const std::vector<M>& f) {
        ns::Array a;
        a.reserve(f.size());
        for (const auto& m : f) a.emplace_back(ns::ObjectPtr(std::make_shared<const M>(m)));
        return ns::Value(std::move(a));
    }
    static bool fromValue(const ns::Value& v, std::vector<M>& out, std::string* reason) {
        if (v.isNull()) {
            out.clear();
            return true;
        }
        const ns::Array* a = v.getArray();
        if (!a) return detail::setReason(reason, "expected an array, got " + detail::kindName(v));
        std::vector<M> result;
        result.reserve(a->size());
        for (const auto& e : *a) {
            auto m = e.getObjectAs<M>();
            if (!m) return detail::setReason(reason, "array element is not a model of the property's class");
            result.push_back(*m);
        }
        out = std::move(result);
        return true;
    }
    static bool equal(const std::vector<M>& a, const std::vector<M>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!a[i].equals(b[i])) return false;
        return true;
    }
};

// One property of a model class: its name and how it reads, writes and
// compares itself. Built from a member pointer by PropertyTable::Builder.
struct Property {
    std::string name;
    bool scalar = false;
    std::function<ns::Value(const ModelObject&)> get;
    // Stores the value; false (and the reason) when it cannot be stored.
    std::function<bool(ModelObject&, const ns::Value&, std::string* reason)> set;
    std::function<bool(const ModelObject&, const ModelObject&)> equal;
};

// The properties of one model class, in declaration order. They are the
// model's state: equality, hashing, dictionaries, key-value reading and
// coding go through them.
class PropertyTable {
public:
    template <class M>
    class Builder;

    const std::vector<Property>& properties() const { return properties_; }
    const Property* find(std::string_view name) const;

private:
    std::vector<Property> properties_;
};

template <class M>
class PropertyTable::Builder {
public:
    template <class F>
    Builder& add(std::string name, F M::*member) {
        using Codec = FieldCodec<F>;
        Property p;
        p.name = std::move(name);
        p.scalar = Codec::scalar;
        p.get = [member](const ModelObject& o) { return Codec::toValue(static_cast<const M&>(o).*member); };
        p.set = [member](ModelObject& o, const ns::Value& v, std::string* reason) {
            F value{};
            if (!Codec::fromValue(v, value, reason)) return false;
            static_cast<M&>(o).*member = std::move(value);
            return true;
        };
        p.equal = [member](const ModelObject& a, const ModelObject& b) {
            return Codec::equal(static_cast<const M&>(a).*member, static_cast<const M&>(b).*member);
        };
        table_.properties_.push_back(std::move(p));
        return *this;
    }
    PropertyTable build() { return std::move(table_); }

private:
    PropertyTable table_;
};

// Base of the model values: immutable values whose properties are their
// state. Equality compares every property (objects of the same class only),
// the hash combines every property's, copying is the C++ copy, and coding
// writes each property that has a value under its name.
//
// A subclass lists its properties once (a static PropertyTable) and answers
// propertyTable() and copy(); see VTOStream for the smallest example.
class ModelObject : public ns::Object {
public:
    // Version written into archives next to the properties.
    static constexpr const char* kModelVersionKey = "ModelObjectVersion";

    virtual const PropertyTable& propertyTable() const = 0;
    virtual std::shared_ptr<ModelObject> copy() const = 0;
    virtual long modelVersion() const { return 0; }

    // Every property that has a value, under its name (absent ones are left
    // out; numbers and flags always have one).
    ns::Dictionary dictionaryValue() const;
    std::vector<std::string> propertyKeys() const;

    std::optional<ns::Value> valueForKey(std::string_view key) const override;
    bool equals(const ns::Object& other) const override;
    std::size_t hash() const override;
    std::string description() const override;

    // Writes the values of the dictionary into this model, property by
    // property. A key that names no property, or a value that cannot be
    // stored, fails with an error; properties written before stay written.
    bool setValuesFromDictionary(const ns::Dictionary& values, ns::Error* error);

    // The archive form: dictionaryValue plus the model version.
    ns::Dictionary archiveDictionary() const;
    // Reads the archive form; unknown keys are skipped (an older or newer
    // writer), a value of the wrong kind makes the archive undecodable.
    bool readArchiveDictionary(const ns::Dictionary& values);
};

// ModelObject::modelWithDictionary:error: for a class: a new model with the
// dictionary's values, or nullptr (and the error).
template <class M>
    requires std::derived_from<M, ModelObject> && std::default_initializable<M>
std::shared_ptr<M> modelWithDictionary(const ns::Dictionary& values, ns::Error* error = nullptr) {
    auto model = std::make_shared<M>();
    if (!model->setValuesFromDictionary(values, error)) return nullptr;
    return model;
}

// Registers the class with the archive registry (once; later calls do
// nothing), so that its values can be written into archives and read back.
void registerArchivable(const std::string& className, std::function<std::shared_ptr<ModelObject>()> make);

template <class M>
    requires std::derived_from<M, ModelObject> && std::default_initializable<M>
void registerArchivable() {
    registerArchivable(M().className(), [] { return std::make_shared<M>(); });
}

// Value equality of model values of the same C++ type.
template <class M>
    requires std::derived_from<M, ModelObject>
bool operator==(const M& a, const M& b) {
    return a.equals(b);
}

}  // namespace mapping

template <class M>
    requires std::derived_from<M, mapping::ModelObject>
struct std::hash<M> {
    std::size_t operator()(const M& m) const noexcept { return m.hash(); }
};
