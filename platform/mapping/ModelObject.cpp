/*
 * Implements the non-template parts of the model layer: error construction, conversions from
 * generic Values into optional strings, flags, URLs, dates and lists, and the ModelObject
 * operations that walk the class's property table in declaration order. Dictionary form, key
 * reading, equality, hashing, description, bulk writing and the archive form all go through that
 * table. Each conversion reports failure by returning false through setReason, which fills the
 * caller's reason only when one is given. registerArchivable hooks a class into the archive
 * registry once, writing with archiveDictionary and reading with readArchiveDictionary on a fresh
 * instance.
 */
#include "mapping/ModelObject.h"

#include <charconv>
#include <cmath>
#include <mutex>
#include <set>
#include <typeinfo>

#include "foundation/Archive.h"

namespace mapping {

// The message goes under the localized-description key, replacing any entry the caller put there
// under that key.
ns::Error modelError(long code, const std::string& message, ns::Dictionary userInfo) {
    userInfo[ns::kLocalizedDescriptionKey] = ns::Value(message);
    return ns::Error(kModelErrorDomain, code, std::move(userInfo));
}

namespace detail {

// Integers print directly; a whole double prints without a fraction, so 4711.0 gives "4711", while
// 2.5 goes through to_chars and gives "2.5". Infinity and NaN give no text, so callers treat them
// as not a number.
std::optional<std::string> numberText(const ns::Value& v) {
    if (v.isInteger()) return std::to_string(*v.getInt());
    if (v.isDouble()) {
        double d = *v.getDouble();
        if (!std::isfinite(d)) return std::nullopt;
        // Below 9e15 every whole double is exactly representable and fits long long, so the cast
        // loses nothing; larger values fall through to to_chars.
        if (d == std::trunc(d) && std::fabs(d) < 9.0e15) return std::to_string(static_cast<long long>(d));
        char buf[64];
        auto res = std::to_chars(buf, buf + sizeof buf, d);
        return std::string(buf, res.ptr);
    }
    return std::nullopt;
}

// Always returns false, so a failing branch can write return setReason(...) in one step; reason
// may be null.
bool setReason(std::string* reason, std::string text) {
    if (reason) *reason = std::move(text);
    return false;
}

std::string kindName(const ns::Value& v) {
    switch (v.type()) {
        case ns::Value::Type::Null: return "null";
        case ns::Value::Type::Bool: return "a boolean";
        case ns::Value::Type::Integer:
        case ns::Value::Type::Double: return "a number";
        case ns::Value::Type::String: return "a string";
        case ns::Value::Type::Data: return "data";
        case ns::Value::Type::Date: return "a date";
        case ns::Value::Type::Array: return "an array";
        case ns::Value::Type::Dictionary: return "a dictionary";
        case ns::Value::Type::Object: {
            auto o = v.getObject();
            return o ? "an object of class " + o->className() : "an object";
        }
    }
    // Reached only when type() yields a value outside the listed enumerators.
    return "a value";
}

}  // namespace detail

bool FieldCodec<std::optional<std::string>>::fromValue(const ns::Value& v, std::optional<std::string>& out,
                                                       std::string* reason) {
    if (v.isNull()) {
        out.reset();
        return true;
    }
    if (const std::string* s = v.getString()) {
        out = *s;
        return true;
    }
    if (auto text = detail::numberText(v)) {
        out = std::move(*text);
        return true;
    }
    return detail::setReason(reason, "expected a string, got " + detail::kindName(v));
}

// Null fails instead of clearing because a flag has no absent state. A boolean keeps its own
// value; any other number is read as a double and counts as true when nonzero, so 0 gives false
// and 2 gives true.
bool FieldCodec<bool>::fromValue(const ns::Value& v, bool& out, std::string* reason) {
    if (v.isNull()) return detail::setReason(reason, "null cannot be stored in a flag");
    if (!v.isNumber()) return detail::setReason(reason, "expected a boolean, got " + detail::kindName(v));
    out = v.isBool() ? *v.getBool() : *v.getDouble() != 0;
    return true;
}

bool FieldCodec<std::optional<ns::URL>>::fromValue(const ns::Value& v, std::optional<ns::URL>& out,
                                                   std::string* reason) {
    if (v.isNull()) {
        out.reset();
        return true;
    }
    const std::string* s = v.getString();
    if (!s) return detail::setReason(reason, "expected an address, got " + detail::kindName(v));
    auto url = ns::URL::parse(*s);
    // A string that ns::URL::parse rejects fails here; out keeps its earlier value.
    if (!url) return detail::setReason(reason, "not a valid address");
    out = std::move(*url);
    return true;
}

bool FieldCodec<std::optional<ns::Date>>::fromValue(const ns::Value& v, std::optional<ns::Date>& out,
                                                    std::string* reason) {
    if (v.isNull()) {
        out.reset();
        return true;
    }
    auto d = v.getDate();
    if (!d) return detail::setReason(reason, "expected a date, got " + detail::kindName(v));
    out = *d;
    return true;
}

ns::Value FieldCodec<std::vector<std::string>>::toValue(const std::vector<std::string>& f) {
    ns::Array a;
    a.reserve(f.size());
    for (const auto& s : f) a.emplace_back(s);
    return ns::Value(std::move(a));
}

// The list is built in a local and assigned only after every element converts, so a failure leaves
// out unchanged. For example, ["a", 7] gives {"a", "7"}, while ["a", null] fails with "array
// element is null, not a string".
bool FieldCodec<std::vector<std::string>>::fromValue(const ns::Value& v, std::vector<std::string>& out,
                                                     std::string* reason) {
    if (v.isNull()) {
        out.clear();
        return true;
    }
    const ns::Array* a = v.getArray();
    if (!a) return detail::setReason(reason, "expected an array of strings, got " + detail::kindName(v));
    std::vector<std::string> result;
    result.reserve(a->size());
    for (const auto& e : *a) {
        if (const std::string* s = e.getString()) {
            result.push_back(*s);
        } else if (auto text = detail::numberText(e)) {
            result.push_back(std::move(*text));
        } else {
            return detail::setReason(reason, "array element is " + detail::kindName(e) + ", not a string");
        }
    }
    out = std::move(result);
    return true;
}

// The array is copied as it came; its elements are not checked.
bool FieldCodec<ns::Array>::fromValue(const ns::Value& v, ns::Array& out, std::string* reason) {
    if (v.isNull()) {
        out.clear();
        return true;
    }
    const ns::Array* a = v.getArray();
    if (!a) return detail::setReason(reason, "expected an array, got " + detail::kindName(v));
    out = *a;
    return true;
}

// Linear search in declaration order; if two properties share a name, the first one wins.
const Property* PropertyTable::find(std::string_view name) const {
    for (const auto& p : properties_)
        if (p.name == name) return &p;
    return nullptr;
}

// Properties whose getter yields null (absent optionals, null Value fields) are left out, while
// scalar properties always appear.
ns::Dictionary ModelObject::dictionaryValue() const {
    ns::Dictionary d;
    for (const auto& p : propertyTable().properties()) {
        ns::Value v = p.get(*this);
        if (!v.isNull()) d.emplace(p.name, std::move(v));
    }
    return d;
}

std::vector<std::string> ModelObject::propertyKeys() const {
    std::vector<std::string> keys;
    for (const auto& p : propertyTable().properties()) keys.push_back(p.name);
    return keys;
}

std::optional<ns::Value> ModelObject::valueForKey(std::string_view key) const {
    if (const Property* p = propertyTable().find(key)) return p->get(*this);
    return std::nullopt;
}

// typeid compares dynamic types, so a subclass and its base never compare equal. This check also
// makes the static_cast and the per-property casts valid.
bool ModelObject::equals(const ns::Object& other) const {
    if (this == &other) return true;
    if (typeid(*this) != typeid(other)) return false;
    const auto& o = static_cast<const ModelObject&>(other);
    for (const auto& p : propertyTable().properties())
        if (!p.equal(*this, o)) return false;
    return true;
}

// Seeding with the class name separates equal-looking values of different classes. Each property's
// hash is mixed with a constant and shifts of the running value, so the result depends on property
// order.
std::size_t ModelObject::hash() const {
    std::size_t h = std::hash<std::string>()(className());
    for (const auto& p : propertyTable().properties())
        h ^= p.get(*this).hash() + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

std::string ModelObject::description() const {
    std::string out = "<" + className();
    for (const auto& p : propertyTable().properties()) {
        out += " " + p.name + "=";
        out += p.get(*this).description();
    }
    return out + ">";
}

// Keys are applied in the dictionary's iteration order and processing stops at the first failure;
// nothing is rolled back.
bool ModelObject::setValuesFromDictionary(const ns::Dictionary& values, ns::Error* error) {
    for (const auto& [key, value] : values) {
        const Property* p = propertyTable().find(key);
        if (!p) {
            if (error)
                *error = modelError(kModelErrorInvalidValue, className() + " has no property \"" + key + "\"",
                                    {{"property", ns::Value(key)}});
            return false;
        }
        std::string reason;
        if (!p->set(*this, value, &reason)) {
            if (error)
                *error = modelError(kModelErrorInvalidValue,
                                    className() + "." + key + " cannot store the value: " + reason,
                                    {{"property", ns::Value(key)}});
            return false;
        }
    }
    return true;
}

ns::Dictionary ModelObject::archiveDictionary() const {
    ns::Dictionary d = dictionaryValue();
    // Written after the properties, so it replaces a property that happens to use the same name.
    d[kModelVersionKey] = ns::Value(static_cast<long long>(modelVersion()));
    return d;
}

// Walks the properties rather than the dictionary, so extra keys such as the version key are
// ignored, and a missing key leaves that property at its current value.
bool ModelObject::readArchiveDictionary(const ns::Dictionary& values) {
    for (const auto& p : propertyTable().properties()) {
        auto it = values.find(p.name);
        if (it == values.end()) continue;
        if (!p.set(*this, it->second, nullptr)) return false;
    }
    return true;
}

// The mutex guards only the set of names; the name is inserted before registration, so a repeat
// call returns at once, even while the first call is still registering.
void registerArchivable(const std::string& className, std::function<std::shared_ptr<ModelObject>()> make) {
    static std::mutex mutex;
    static std::set<std::string> registered;
    {
        std::lock_guard lock(mutex);
        if (!registered.insert(className).second) return;
    }
    ns::ArchiveRegistry::shared().registerClass(
        className,
        [](const ns::Object& o) -> ns::Dictionary {
            // An object that is not a ModelObject is written as an empty dictionary.
            const auto* m = dynamic_cast<const ModelObject*>(&o);
            return m ? m->archiveDictionary() : ns::Dictionary{};
        },
        [make](const ns::Dictionary& d) -> ns::ObjectPtr {
            // Builds a fresh instance with make; nullptr when make yields nothing or any stored
            // value fails to convert.
            auto m = make();
            if (!m || !m->readArchiveDictionary(d)) return nullptr;
            return m;
        });
}

}  // namespace mapping
