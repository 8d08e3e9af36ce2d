#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/Date.h"
#include "foundation/Object.h"

namespace ns {

class Value;
using Data = std::vector<std::uint8_t>;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value, std::less<>>;

// One dynamic value for property lists, JSON, user info and archives.
// A default-constructed Value is null (JSON null / NSNull). Integers and
// doubles are both "numbers": asDouble()/asInt() convert between them, and
// a bool reads as the number 0 or 1, as a property list number would.
class Value {
public:
    enum class Type { Null, Bool, Integer, Double, String, Data, Date, Array, Dictionary, Object };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned i) : v_(static_cast<std::int64_t>(i)) {}
    Value(long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
    // Unsigned values beyond the int64 range keep their size as a double.
    Value(unsigned long i) : Value(static_cast<unsigned long long>(i)) {}
    Value(unsigned long long i) {
        if (i > static_cast<unsigned long long>(INT64_MAX))
            v_ = static_cast<double>(i);
        else
            v_ = static_cast<std::int64_t>(i);
    }
    Value(double d) : v_(d) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(Data d) : v_(std::move(d)) {}
    Value(Date d) : v_(d) {}
    Value(Array a) : v_(std::make_shared<Array>(std::move(a))) {}
    Value(Dictionary d) : v_(std::make_shared<Dictionary>(std::move(d))) {}
    // A null object pointer makes a null value (nil stands for NSNull here).
    Value(ObjectPtr o) {
        if (o) v_ = std::move(o);
    }
    template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T>>>
    Value(std::shared_ptr<T> o) : Value(ObjectPtr(std::move(o))) {}
    template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T>>>
    Value(std::shared_ptr<const T> o) : Value(ObjectPtr(std::move(o))) {}

    // {"key", value} pairs build a dictionary: Value::dict({{"a", 1}}).
    static Value dict(std::initializer_list<std::pair<const std::string, Value>> items);
    static Value array(std::initializer_list<Value> items);

    Type type() const;
    bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
    bool isBool() const { return std::holds_alternative<bool>(v_); }
    bool isInteger() const { return std::holds_alternative<std::int64_t>(v_); }
    bool isDouble() const { return std::holds_alternative<double>(v_); }
    bool isNumber() const { return isInteger() || isDouble() || isBool(); }
    bool isString() const { return std::holds_alternative<std::string>(v_); }
    bool isData() const { return std::holds_alternative<Data>(v_); }
    bool isDate() const { return std::holds_alternative<Date>(v_); }
    bool isArray() const { return std::holds_alternative<std::shared_ptr<Array>>(v_); }
    bool isDictionary() const { return std::holds_alternative<std::shared_ptr<Dictionary>>(v_); }
    bool isObject() const { return std::holds_alternative<ObjectPtr>(v_); }

    // Strict accessors: absent when the type does not match (numbers convert
    // among bool, integer and double).
    std::optional<bool> getBool() const;
    std::optional<std::int64_t> getInt() const;
    std::optional<double> getDouble() const;
    const std::string* getString() const;
    const Data* getData() const;
    std::optional<Date> getDate() const;
    const Array* getArray() const;
    const Dictionary* getDictionary() const;
    ObjectPtr getObject() const;
    template <class T>
    std::shared_ptr<const T> getObjectAs() const { return std::dynamic_pointer_cast<const T>(getObject()); }

    // Lenient readers with the platform's defaults (0, NO, "", empty):
    // a string "12" reads as the integer 12, "YES"/"true"/"1" as true.
    bool asBool(bool fallback = false) const;
    std::int64_t asInt(std::int64_t fallback = 0) const;
    double asDouble(double fallback = 0) const;
    std::string asString(std::string fallback = {}) const;

    // Mutable access; converts a null value (or a value of another type) into
    // an empty container first. Containers are shared between copies until
    // one of them writes: these calls (and set/remove/push_back) copy a shared
    // container first, so copies never alias. Do not keep the reference
    // across a copy of this value.
    Array& mutableArray();
    Dictionary& mutableDictionary();

    // Dictionary access: absent when this is not a dictionary or has no key.
    const Value* find(std::string_view key) const;
    // The stored value (a shared null when absent). A reference, so that
    // v.get("k").getString() points into v's own storage.
    const Value& get(std::string_view key) const&;
    Value get(std::string_view key) &&;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    void set(std::string key, Value v);     // makes this a dictionary when null (or not a dictionary)
    void remove(std::string_view key);
    std::size_t size() const;               // elements of an array or dictionary, else 0
    const Value& operator[](std::size_t i) const;  // array element (null when out of range)
    void push_back(Value v);                 // makes this an array when null

    // Key-value coding over dictionaries, arrays and objects. A dotted path
    // walks dictionaries; over an array each element answers the rest of the
    // path and missing answers become null placeholders, so
    // "categories.matches.nowPlaying.title" keeps one entry per element.
    // Collection operators: "@count", "@max", "@min", "@sum", "@avg" apply to
    // the array reached by the path before them ("streamURLs.@count").
    // "@count" also counts a dictionary. "@max"/"@min" compare numbers, dates
    // or strings (the kind of the first non-null element; others are
    // skipped) and give null for an empty array; "@sum"/"@avg" add numbers
    // (an integer sum stays an integer) and give 0 for an empty array. A
    // path after the operator is asked of each element ("@max.bitRate").
    // Absent when the path names nothing.
    std::optional<Value> valueForKeyPath(std::string_view path) const;
    std::optional<Value> valueForKey(std::string_view key) const;

    // JSON: numbers keep integer/double; a date writes as its ISO-8601 text,
    // data as base64, an object as its archive dictionary (when its class is
    // registered with ArchiveRegistry) or else its description. Parse fails
    // with an error message for malformed input and for nesting deeper than
    // kMaxJSONDepth; an integer beyond the 64-bit range reads as a double.
    //
    // What is read is kept: replies and their parts are archived into the
    // store and the account backup, and the archive holds 64 levels. The
    // service's replies are a few levels deep; 32 leaves room for as many
    // levels of the application's own around any part of one (a list of
    // stations, a station's fields) and still saves.
    static constexpr int kMaxJSONDepth = 32;
    static std::optional<Value> fromJSON(std::string_view text, std::string* error = nullptr);
    std::string toJSON(bool pretty = false) const;

    std::string description() const;  // a readable form for logs and tests
    friend std::ostream& operator<<(std::ostream& os, const Value& v);  // writes description()

    friend bool operator==(const Value& a, const Value& b);
    friend bool operator!=(const Value& a, const Value& b) { return !(a == b); }
    std::size_t hash() const;

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Data, Date,
                 std::shared_ptr<Array>, std::shared_ptr<Dictionary>, ObjectPtr>
        v_;
};

}  // namespace ns

template <>
struct std::hash<ns::Value> {
    std::size_t operator()(const ns::Value& v) const noexcept { return v.hash(); }
};
