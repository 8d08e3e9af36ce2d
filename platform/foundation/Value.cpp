/*
 * Implements the variant value type: getters that convert among bool, integer and double; lenient
 * as* readers that also scan strings the way the platform's string conversions do; copy-on-write
 * mutation of shared arrays and dictionaries; key and key-path lookup with the @count, @max, @min,
 * @sum and @avg collection operators; JSON reading and writing; text descriptions; and equality
 * and hashing. Numbers form one kind across bool, integer and double, so equality, ordering and
 * hashing agree on 1, true and 1.0. JSON text becomes values through a streaming builder that
 * bounds nesting and value count. Values go back to JSON through an nlohmann tree, with objects
 * encoded by the archive registry where it has an encoder for their class.
 */
#include "foundation/Value.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>

#include "foundation/Archive.h"
#include "foundation/Codec.h"
#include "foundation/TerminalText.h"

namespace ns {

namespace {

// Shared null that lookups return by reference when they miss, so get() and operator[] never hand
// back a reference to a temporary; the function-local static is built on first use.
const Value& nullValue() {
    static const Value v;
    return v;
}

// Both signs of 2^63 are exact doubles, and int64 covers [-2^63, 2^63), so the checks below
// include the lower bound and exclude the upper one.
constexpr double kTwo63 = 9223372036854775808.0;  // 2^63

// The integer a double stands for exactly, when it has one.
std::optional<std::int64_t> exactInteger(double d) {
    // The checks run before the cast, because casting a value out of range is undefined. For
    // example, 3.0 gives 3, while 3.5, 2^63 and NaN give nothing, and -2^63 gives INT64_MIN.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -kTwo63 || d >= kTwo63) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

// Saturating conversion: NaN reads 0, values past either end pin to the int64 limits, and the rest
// truncate toward zero (-2.7 gives -2).
std::int64_t clampToInt(double d) {
    if (std::isnan(d)) return 0;
    if (d <= -kTwo63) return std::numeric_limits<std::int64_t>::min();
    if (d >= kTwo63) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(d);
}

// The same six characters the C locale's isspace accepts, without depending on the current locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The platform's integerValue of a string: leading white space, an optional
// sign and the digits that follow; anything else stops the scan. Overflow
// clamps.
std::int64_t scanInteger(std::string_view s) {
    // Trace of "  -12abc": the spaces are skipped, the sign is noted, v becomes 12, the scan stops
    // at 'a', and the result is -12.
    std::size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::uint64_t v = 0;
    bool overflow = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        // The bound is conservative, but any v above it already exceeds int64 once multiplied by
        // 10, so flagging overflow early gives the same clamped result.
        if (v > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) overflow = true;
        if (!overflow) v = v * 10 + static_cast<unsigned>(s[i] - '0');
    }
    if (negative) {
        // The negative side allows one more than INT64_MAX, so "-9223372036854775808" reads
        // exactly rather than clamping.
        if (overflow || v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1)
            return std::numeric_limits<std::int64_t>::min();
        // Negating in unsigned arithmetic never overflows; v = 2^63 wraps to the bit pattern of
        // INT64_MIN.
        return static_cast<std::int64_t>(0 - v);
    }
    if (overflow || v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(v);
}

// The platform's doubleValue of a string: the longest numeric prefix after
// white space, 0 when there is none.
double scanDouble(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    bool negative = false;
    // The sign is taken by hand and applied at the end because from_chars does not accept a
    // leading '+'.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    double v = 0;
    // from_chars reads the longest valid prefix and stops there, so "3.5kg" gives 3.5.
    auto r = std::from_chars(s.data() + i, s.data() + s.size(), v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Keep the platform's saturation rather than reading 0.
        std::string digits(s.substr(i));
        // strtod needs a NUL-terminated copy. It saturates overflow to infinity (for example,
        // "1e400" reads inf) and returns a value near zero on underflow.
        v = std::strtod(digits.c_str(), nullptr);
    } else if (r.ec != std::errc()) {
        // No numeric prefix at all, as in "abc" or an empty string, reads 0.
        v = 0;
    }
    return negative ? -v : v;
}

// The platform's boolValue of a string: YES for a leading "Y", "y", "T", "t"
// or a non-zero digit (after white space, a sign and leading zeros).
bool scanBool(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    // Traces: " +007" skips the space, sign and zeros, lands on '7' and is YES; "000" runs off the
    // end and is NO; "no" stops on 'n' and is NO.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i >= s.size()) return false;
    char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Integral values below 1e15 print without a decimal point (3.0 gives "3"); other finite values
// use to_chars' shortest text that reads back to the same double.
std::string numberText(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    if (d == std::trunc(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<std::int64_t>(d));
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

// Numbers compare by value across bool, integer and double.
struct Number {
    bool isInt;
    std::int64_t i;
    double d;
};

std::optional<Number> numberOf(const Value& v) {
    // The bool test must come first, because getBool also converts integers and doubles and would
    // make every number look like a bool.
    if (auto b = v.isBool() ? v.getBool() : std::nullopt) return Number{true, *b ? 1 : 0, *b ? 1.0 : 0.0};
    if (v.isInteger()) {
        auto i = *v.getInt();
        return Number{true, i, static_cast<double>(i)};
    }
    if (v.isDouble()) return Number{false, 0, *v.getDouble()};
    return std::nullopt;
}

// A mixed pair is equal only when the double stands exactly for that integer. For example, the
// integer 9007199254740993 and the double 9007199254740992.0 are unequal, although they would
// compare equal as doubles.
bool numbersEqual(const Number& a, const Number& b) {
    if (a.isInt && b.isInt) return a.i == b.i;
    if (!a.isInt && !b.isInt) return a.d == b.d;
    const Number& n = a.isInt ? a : b;
    const Number& f = a.isInt ? b : a;
    auto exact = exactInteger(f.d);
    return exact && *exact == n.i;
}

// Three-way comparison of numbers: <0, 0, >0.
int compareNumbers(const Number& a, const Number& b) {
    if (a.isInt && b.isInt) return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
    if (numbersEqual(a, b)) return 0;
    // Once exact equality is ruled out, the pair compares as doubles.
    double x = a.isInt ? static_cast<double>(a.i) : a.d;
    double y = b.isInt ? static_cast<double>(b.i) : b.d;
    if (x < y) return -1;
    if (x > y) return 1;
    // Equal as doubles but not exactly (large integers): fall back on the
    // integer side's rounding direction.
    if (a.isInt) return static_cast<double>(a.i) < y ? -1 : 1;
    return x < static_cast<double>(b.i) ? -1 : 1;
}

// Order-sensitive combine: mixing h1 then h2 generally differs from h2 then h1, so element order
// affects the hash of an array or dictionary.
std::size_t mix(std::size_t seed, std::size_t h) {
    return seed ^ (h + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// Escapes only the quote, the backslash, newline, carriage return and tab; every other byte,
// including other control characters and UTF-8, passes through unchanged.
void appendQuoted(std::string& out, const std::string& s) {
    out += '"';
    for (char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
    out += '"';
}

// Strings are quoted only when nested, so "a" describes as a but an array holding it describes as
// ("a"). Data prints as hex in groups of four bytes: five bytes 01 to 05 give <01020304 05>. Bools
// print true or false here, unlike asString's "1" and "0".
void describe(const Value& v, std::string& out, bool nested) {
    switch (v.type()) {
        case Value::Type::Null: out += "null"; break;
        case Value::Type::Bool: out += *v.getBool() ? "true" : "false"; break;
        case Value::Type::Integer:
        case Value::Type::Double: out += v.asString(); break;
        case Value::Type::String:
            if (nested)
                appendQuoted(out, *v.getString());
            else
                out += *v.getString();
            break;
        case Value::Type::Data: {
            static const char hex[] = "0123456789abcdef";
            out += '<';
            const Data& d = *v.getData();
            for (std::size_t i = 0; i < d.size(); ++i) {
                if (i && i % 4 == 0) out += ' ';
                out += hex[d[i] >> 4];
                out += hex[d[i] & 15];
            }
            out += '>';
            break;
        }
        case Value::Type::Date: out += Codec::formatISO8601UTC(*v.getDate(), true); break;
        case Value::Type::Array: {
            out += '(';
            bool first = true;
            for (const auto& e : *v.getArray()) {
                out += first ? "" : ", ";
                first = false;
                describe(e, out, true);
            }
            out += ')';
            break;
        }
        case Value::Type::Dictionary: {
            out += '{';
            bool first = true;
            for (const auto& [k, e] : *v.getDictionary()) {
                out += first ? "" : ", ";
                first = false;
                appendQuoted(out, k);
                out += " = ";
                describe(e, out, true);
            }
            out += '}';
            break;
        }
        case Value::Type::Object: out += v.getObject()->description(); break;
    }
}

// Writing is bounded only against values made deeper than anything that is
// read or archived (the recursion's stack).
constexpr int kMaxJSONWriteDepth = 256;

// A subtree deeper than the limit becomes null instead of failing the whole write. Data becomes
// base64 text and dates become ISO 8601 text, so reading the JSON back yields strings, not Data or
// Date.
nlohmann::json toJSONTree(const Value& v, int depth) {
    using nlohmann::json;
    if (depth > kMaxJSONWriteDepth) return nullptr;
    switch (v.type()) {
        case Value::Type::Null: return nullptr;
        case Value::Type::Bool: return *v.getBool();
        case Value::Type::Integer: return *v.getInt();
        case Value::Type::Double: return *v.getDouble();
        case Value::Type::String: return *v.getString();
        case Value::Type::Data: return Codec::base64Encode(*v.getData());
        case Value::Type::Date: return Codec::formatISO8601UTC(*v.getDate(), true);
        case Value::Type::Array: {
            json a = json::array();
            for (const auto& e : *v.getArray()) a.push_back(toJSONTree(e, depth + 1));
            return a;
        }
        case Value::Type::Dictionary: {
            json o = json::object();
            for (const auto& [k, e] : *v.getDictionary()) o[k] = toJSONTree(e, depth + 1);
            return o;
        }
        case Value::Type::Object: {
            auto obj = v.getObject();
            // An object whose class has a registered encoder is written as the encoded value. If
            // the encoder throws, or there is no encoder, the object is written as its description
            // string.
            if (auto* enc = ArchiveRegistry::shared().encoder(obj->className())) {
                ArchiveRegistry::Encoder copy = *enc;
                try {
                    return toJSONTree(Value(copy(*obj)), depth + 1);
                } catch (...) {
                }
            }
            return obj->description();
        }
    }
    return nullptr;
}

// Builds a Value straight from the parser's events, bounding the depth.
// A JSON text of more values than this is refused whole: a value costs a
// few hundred bytes once built, so a reply of millions of tiny values (a
// station with 100,000 stream addresses) would take hundreds of megabytes
// before anyone could look at it. The service's largest replies (a page of
// 250 stations) hold some 20,000.
constexpr std::size_t kMaxJSONValues = 500000;

// The parser's message quotes all it read of the token it stopped at, which
// may be the whole text (an unclosed string of a megabyte): the message
// keeps the beginning of that quote, so that it stays a sentence a log line
// can carry.
constexpr std::size_t kLastReadCharacters = 80;
// Without the "last read" marker, the message is kept whole when it fits the log limit and
// otherwise quoted to that length. With the marker, the text up to and including it is kept
// verbatim and only what follows is cut to kLastReadCharacters.
std::string parseErrorMessage(std::string_view what) {
    constexpr std::string_view kLastRead = "; last read: ";
    const std::size_t at = what.find(kLastRead);
    if (at == std::string_view::npos)  // the library's own words, or a number it could not hold
        return what.size() <= kQuotedSentenceInLogCharacters ? std::string(what)
                                                             : quotedInLog(what, kQuotedSentenceInLogCharacters);
    const std::size_t quote = at + kLastRead.size();
    return std::string(what.substr(0, quote)) + quotedInLog(what.substr(quote), kLastReadCharacters);
}

// SAX handler for sax_parse, where returning false from any callback stops the parse. Each open
// container is a Frame on stack_. key() parks the pending key in the top frame and the next add()
// inserts under it, so a duplicate key keeps its last value. A container counts toward
// kMaxJSONValues twice, once when opened and once when closed.
class JSONBuilder {
public:
    using json = nlohmann::json;

    bool null() { return add(Value()); }
    bool boolean(bool b) { return add(Value(b)); }
    bool number_integer(json::number_integer_t i) { return add(Value(static_cast<std::int64_t>(i))); }
    // Values above INT64_MAX become doubles and may lose exactness; for example,
    // 18446744073709551615 turns into 2^64.
    bool number_unsigned(json::number_unsigned_t u) {
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return add(Value(static_cast<double>(u)));
        return add(Value(static_cast<std::int64_t>(u)));
    }
    // The library's raw text of the number is ignored; only the parsed double is kept.
    bool number_float(json::number_float_t d, const json::string_t&) { return add(Value(d)); }
    bool string(json::string_t& s) { return add(Value(std::move(s))); }
    bool binary(json::binary_t&) { return fail("binary values are not JSON"); }
    bool start_object(std::size_t) { return push(true); }
    bool key(json::string_t& k) {
        stack_.back().key = std::move(k);
        return true;
    }
    bool end_object() { return pop(); }
    bool start_array(std::size_t) { return push(false); }
    bool end_array() { return pop(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        // Only the first error is kept, so messages reported after it do not replace the cause.
        if (error_.empty()) error_ = parseErrorMessage(ex.what());
        (void)position;
        return false;
    }

    std::optional<Value> root;
    std::string error_;

private:
    std::size_t values_ = 0;
    struct Frame {
        bool object;
        Array array;
        Dictionary dict;
        std::string key;
    };

    bool fail(const char* message) {
        if (error_.empty()) error_ = message;
        return false;
    }
    bool push(bool object) {
        // The nesting limit is checked before the frame is pushed, so the container that would
        // exceed it is refused and parsing stops.
        if (static_cast<int>(stack_.size()) >= Value::kMaxJSONDepth) return fail("JSON nesting is too deep");
        if (++values_ > kMaxJSONValues) return fail("JSON text holds too many values");
        stack_.push_back(Frame{object, {}, {}, {}});
        return true;
    }
    bool pop() {
        // A closed container is moved out of its frame and handed to add(), which places it in its
        // parent or makes it the root.
        Frame f = std::move(stack_.back());
        stack_.pop_back();
        return add(f.object ? Value(std::move(f.dict)) : Value(std::move(f.array)));
    }
    bool add(Value v) {
        if (++values_ > kMaxJSONValues) return fail("JSON text holds too many values");
        // The stack is empty only for a top-level scalar or the outermost container, so for a
        // well-formed text root is set once, at the end.
        if (stack_.empty()) {
            root = std::move(v);
            return true;
        }
        Frame& f = stack_.back();
        if (f.object)
            f.dict.insert_or_assign(std::move(f.key), std::move(v));
        else
            f.array.push_back(std::move(v));
        return true;
    }

    std::vector<Frame> stack_;
};

enum class Operator { Count, Max, Min, Sum, Avg, Unknown };

Operator operatorNamed(std::string_view key) {
    if (key == "@count") return Operator::Count;
    if (key == "@max") return Operator::Max;
    if (key == "@min") return Operator::Min;
    if (key == "@sum") return Operator::Sum;
    if (key == "@avg") return Operator::Avg;
    return Operator::Unknown;
}

// The kinds @max and @min order.
enum class Kind { Number, Date, String, Other };
// Values of kind Other are never ordered by @max or @min: applyOperator skips them.
Kind kindOf(const Value& v) {
    if (v.isNumber()) return Kind::Number;
    if (v.isDate()) return Kind::Date;
    if (v.isString()) return Kind::String;
    return Kind::Other;
}

int compareSameKind(const Value& a, const Value& b, Kind k) {
    switch (k) {
        case Kind::Number: return compareNumbers(*numberOf(a), *numberOf(b));
        case Kind::Date: {
            auto x = *a.getDate(), y = *b.getDate();
            return x < y ? -1 : x > y ? 1 : 0;
        }
        // Strings order bytewise, by std::string::compare.
        case Kind::String: return a.getString()->compare(*b.getString());
        case Kind::Other: return 0;
    }
    return 0;
}

std::optional<Value> applyOperator(const Value& self, Operator op, std::string_view rest) {
    // A dictionary supports only @count, giving its entry count; every other operator on it gives
    // nothing, as does any operator on a value that is neither array nor dictionary.
    if (self.isDictionary() && op == Operator::Count) return Value(static_cast<std::int64_t>(self.size()));
    const Array* array = self.getArray();
    if (!array) return std::nullopt;
    if (op == Operator::Count) return Value(static_cast<std::int64_t>(array->size()));

    std::vector<Value> items;
    items.reserve(array->size());
    // With a path after the operator, each element is looked up along it, and elements where the
    // lookup fails are dropped: they are not counted by @avg either.
    for (const auto& e : *array) {
        if (rest.empty()) {
            items.push_back(e);
        } else if (auto v = e.valueForKeyPath(rest)) {
            items.push_back(std::move(*v));
        }
    }

    // The first non-null value of an ordered kind fixes the kind, and later values of other kinds
    // are ignored. For example, [3, "a", 7] gives 7 for @max, but ["a", 3] gives "a". With no such
    // value the result is null.
    if (op == Operator::Max || op == Operator::Min) {
        const Value* best = nullptr;
        Kind kind = Kind::Other;
        for (const auto& v : items) {
            if (v.isNull()) continue;
            Kind k = kindOf(v);
            if (k == Kind::Other) continue;
            if (!best) {
                best = &v;
                kind = k;
                continue;
            }
            if (k != kind) continue;
            int c = compareSameKind(v, *best, kind);
            if ((op == Operator::Max && c > 0) || (op == Operator::Min && c < 0)) best = &v;
        }
        return best ? *best : Value();
    }

    // @sum and @avg: numbers only; an integer sum stays an integer until it
    // overflows or meets a double.
    std::int64_t isum = 0;
    double dsum = 0;
    bool integral = true;
    std::size_t count = 0;
    // Trace of @sum over [1, 2, 2.5]: isum reaches 3, then the double switches to floating point
    // with dsum = 3 + 2.5 = 5.5. INT64_MAX plus 1 also switches, so an integer sum never wraps.
    for (const auto& v : items) {
        auto n = numberOf(v);
        // Non-numbers, such as strings, are skipped and not counted: @avg of ["x", 2, 4] is 3.0.
        if (!n) continue;
        ++count;
        if (integral && n->isInt) {
            std::int64_t next;
            // __builtin_add_overflow returns true on overflow and then leaves isum untouched, so
            // the code falls through to the double path.
            if (!__builtin_add_overflow(isum, n->i, &next)) {
                isum = next;
                dsum += n->d;
                continue;
            }
        }
        if (integral) {
            integral = false;
            dsum = static_cast<double>(isum);
        }
        dsum += n->isInt ? static_cast<double>(n->i) : n->d;
    }
    if (op == Operator::Sum) return integral ? Value(isum) : Value(dsum);
    // An empty @sum is the integer 0, but an empty @avg is the double 0.0; @avg always returns a
    // double.
    if (count == 0) return Value(0.0);
    double total = integral ? static_cast<double>(isum) : dsum;
    return Value(total / static_cast<double>(count));
}

}  // namespace

Value Value::dict(std::initializer_list<std::pair<const std::string, Value>> items) {
    return Value(Dictionary(items));
}

Value Value::array(std::initializer_list<Value> items) { return Value(Array(items)); }

// Relies on the variant's alternatives being declared in the same order as the Type enumerators.
Value::Type Value::type() const { return static_cast<Type>(v_.index()); }

// Numbers convert as non-zero means true, so NaN reads true. Strings give nothing here; asBool
// scans them.
std::optional<bool> Value::getBool() const {
    if (auto* b = std::get_if<bool>(&v_)) return *b;
    if (auto* i = std::get_if<std::int64_t>(&v_)) return *i != 0;
    if (auto* d = std::get_if<double>(&v_)) return *d != 0;
    return std::nullopt;
}

// Doubles truncate and clamp, so 2.9 gives 2 and 1e300 gives INT64_MAX; only NaN gives nothing.
std::optional<std::int64_t> Value::getInt() const {
    if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
    if (auto* b = std::get_if<bool>(&v_)) return *b ? 1 : 0;
    if (auto* d = std::get_if<double>(&v_)) {
        if (std::isnan(*d)) return std::nullopt;
        return clampToInt(*d);
    }
    return std::nullopt;
}

// Integers beyond 2^53 may round in the conversion.
std::optional<double> Value::getDouble() const {
    if (auto* d = std::get_if<double>(&v_)) return *d;
    if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
    if (auto* b = std::get_if<bool>(&v_)) return *b ? 1.0 : 0.0;
    return std::nullopt;
}

const std::string* Value::getString() const { return std::get_if<std::string>(&v_); }
const Data* Value::getData() const { return std::get_if<Data>(&v_); }
std::optional<Date> Value::getDate() const {
    if (auto* d = std::get_if<Date>(&v_)) return *d;
    return std::nullopt;
}
const Array* Value::getArray() const {
    auto* p = std::get_if<std::shared_ptr<Array>>(&v_);
    return p ? p->get() : nullptr;
}
const Dictionary* Value::getDictionary() const {
    auto* p = std::get_if<std::shared_ptr<Dictionary>>(&v_);
    return p ? p->get() : nullptr;
}
ObjectPtr Value::getObject() const {
    auto* p = std::get_if<ObjectPtr>(&v_);
    return p ? *p : nullptr;
}

// Strings read YES or NO through scanBool; nulls, data, dates and containers give the fallback.
bool Value::asBool(bool fallback) const {
    if (auto b = getBool()) return *b;
    if (auto* s = getString()) return scanBool(*s);
    return fallback;
}

std::int64_t Value::asInt(std::int64_t fallback) const {
    if (auto i = getInt()) return *i;
    // getInt fails for a double only when it is NaN, so NaN returns the fallback instead of
    // reaching the string scan.
    if (isDouble()) return fallback;  // NaN
    if (auto* s = getString()) return scanInteger(*s);
    return fallback;
}

double Value::asDouble(double fallback) const {
    if (auto d = getDouble()) return *d;
    if (auto* s = getString()) return scanDouble(*s);
    return fallback;
}

// Bools read "1" or "0", not "true"; null, data, containers and objects give the fallback.
std::string Value::asString(std::string fallback) const {
    if (auto* s = getString()) return *s;
    if (auto* b = std::get_if<bool>(&v_)) return *b ? "1" : "0";
    if (auto* i = std::get_if<std::int64_t>(&v_)) return std::to_string(*i);
    if (auto* d = std::get_if<double>(&v_)) return numberText(*d);
    if (auto* d = std::get_if<Date>(&v_)) return Codec::formatISO8601UTC(*d, true);
    return fallback;
}

// Containers are shared between copies through shared_ptr, so copying a Value is cheap. Before any
// change a shared array is copied, so other holders never see it. A value that is not an array is
// replaced by an empty one and loses its content.
Array& Value::mutableArray() {
    auto* p = std::get_if<std::shared_ptr<Array>>(&v_);
    if (!p) {
        v_ = std::make_shared<Array>();
        p = std::get_if<std::shared_ptr<Array>>(&v_);
    } else if (p->use_count() > 1) {
        *p = std::make_shared<Array>(**p);
    }
    return **p;
}

// Same copy-on-write rule as mutableArray: a shared dictionary is copied first, and any other type
// is replaced by an empty dictionary.
Dictionary& Value::mutableDictionary() {
    auto* p = std::get_if<std::shared_ptr<Dictionary>>(&v_);
    if (!p) {
        v_ = std::make_shared<Dictionary>();
        p = std::get_if<std::shared_ptr<Dictionary>>(&v_);
    } else if (p->use_count() > 1) {
        *p = std::make_shared<Dictionary>(**p);
    }
    return **p;
}

// Gives nullptr for anything that is not a dictionary, as well as for a missing key.
const Value* Value::find(std::string_view key) const {
    const Dictionary* d = getDictionary();
    if (!d) return nullptr;
    auto it = d->find(key);
    return it == d->end() ? nullptr : &it->second;
}

const Value& Value::get(std::string_view key) const& {
    const Value* v = find(key);
    return v ? *v : nullValue();
}

// The rvalue overload returns a copy, so a lookup on a temporary does not return a reference into
// an object that is about to be destroyed.
Value Value::get(std::string_view key) && {
    const Value* v = find(key);
    return v ? *v : Value();
}

void Value::set(std::string key, Value v) { mutableDictionary().insert_or_assign(std::move(key), std::move(v)); }

void Value::remove(std::string_view key) {
    const Dictionary* d = getDictionary();
    if (!d || d->find(key) == d->end()) return;  // no copy when nothing changes
    // mutableDictionary may swap in a private copy, so the key is found again in that map rather
    // than reusing an iterator into the old shared one.
    auto& m = mutableDictionary();
    m.erase(m.find(key));
}

std::size_t Value::size() const {
    if (auto* a = getArray()) return a->size();
    if (auto* d = getDictionary()) return d->size();
    return 0;
}

const Value& Value::operator[](std::size_t i) const {
    const Array* a = getArray();
    // A non-array or an index past the end gives the shared null rather than failing.
    if (!a || i >= a->size()) return nullValue();
    return (*a)[i];
}

void Value::push_back(Value v) { mutableArray().push_back(std::move(v)); }

std::optional<Value> Value::valueForKey(std::string_view key) const {
    // Only known operator names on arrays and dictionaries act as operators; any other '@' key
    // falls through to ordinary lookup, so a dictionary entry named "@foo" is still found.
    if (!key.empty() && key.front() == '@') {
        Operator op = operatorNamed(key);
        if (op != Operator::Unknown && (isArray() || isDictionary())) return applyOperator(*this, op, {});
    }
    if (const Dictionary* d = getDictionary()) {
        auto it = d->find(key);
        if (it == d->end()) return std::nullopt;
        return it->second;
    }
    // On an array the key maps over the elements, and misses become null so the length is kept:
    // [{a:1}, {b:2}] for "a" gives [1, null].
    if (const Array* a = getArray()) {
        Array out;
        out.reserve(a->size());
        for (const auto& e : *a) out.push_back(e.valueForKey(key).value_or(Value()));
        return Value(std::move(out));
    }
    if (auto obj = getObject()) return obj->valueForKey(key);
    return std::nullopt;
}

std::optional<Value> Value::valueForKeyPath(std::string_view path) const {
    if (path.empty()) return std::nullopt;
    auto dot = path.find('.');
    std::string_view key = path.substr(0, dot);
    std::string_view rest = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    if (!key.empty() && key.front() == '@') {
        Operator op = operatorNamed(key);
        if (op != Operator::Unknown) return applyOperator(*this, op, rest);
    }
    auto v = valueForKey(key);
    if (!v || dot == std::string_view::npos) return v;
    return v->valueForKeyPath(rest);
}

std::optional<Value> Value::fromJSON(std::string_view text, std::string* error) {
    JSONBuilder builder;
    bool ok = false;
    try {
        // sax_parse returns false once a callback refuses; exceptions thrown during the parse are
        // caught below and reported the same way.
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const std::exception& e) {
        if (builder.error_.empty()) builder.error_ = e.what();
        ok = false;
    }
    // An empty or whitespace-only text ends without a root and fails like any other malformed
    // input; error is optional and is filled only on failure.
    if (!ok || !builder.root) {
        if (error) *error = builder.error_.empty() ? "malformed JSON" : builder.error_;
        return std::nullopt;
    }
    return std::move(builder.root);
}

std::string Value::toJSON(bool pretty) const {
    try {
        // The replace handler turns invalid UTF-8 into replacement characters instead of throwing;
        // any other exception yields "null".
        return toJSONTree(*this, 0).dump(pretty ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (...) {
        return "null";
    }
}

std::string Value::description() const {
    std::string out;
    describe(*this, out, false);
    return out;
}

std::ostream& operator<<(std::ostream& os, const Value& v) { return os << v.description(); }

// Once either side is a number, both must be numbers: 1, true and 1.0 are all equal, but 1 and "1"
// are not. Otherwise the types must match exactly.
bool operator==(const Value& a, const Value& b) {
    if (a.isNumber() || b.isNumber()) {
        auto x = numberOf(a), y = numberOf(b);
        return x && y && numbersEqual(*x, *y);
    }
    if (a.v_.index() != b.v_.index()) return false;
    switch (a.type()) {
        case Value::Type::Null: return true;
        case Value::Type::String: return *a.getString() == *b.getString();
        case Value::Type::Data: return *a.getData() == *b.getData();
        case Value::Type::Date: return *a.getDate() == *b.getDate();
        case Value::Type::Array: {
            const Array *x = a.getArray(), *y = b.getArray();
            // Identical pointers mean a shared container, which skips the element-by-element
            // comparison.
            return x == y || *x == *y;
        }
        case Value::Type::Dictionary: {
            const Dictionary *x = a.getDictionary(), *y = b.getDictionary();
            return x == y || *x == *y;
        }
        case Value::Type::Object: {
            auto x = a.getObject(), y = b.getObject();
            return x == y || x->equals(*y);
        }
        default: return false;
    }
}

// Keeps operator== and hash consistent: every number uses one fixed seed instead of its type
// index, and doubles that stand exactly for an integer hash as that integer, so 3, 3.0 and the two
// bools hash like the integers 3, 1 and 0.
std::size_t Value::hash() const {
    if (auto n = numberOf(*this)) {
        // Equal numbers hash alike whatever their representation.
        if (n->isInt) return mix(0x6e756d, std::hash<std::int64_t>()(n->i));
        if (auto exact = exactInteger(n->d)) return mix(0x6e756d, std::hash<std::int64_t>()(*exact));
        return mix(0x6e756d, std::hash<double>()(n->d));
    }
    std::size_t seed = v_.index();
    switch (type()) {
        case Type::Null: return seed;
        case Type::String: return mix(seed, std::hash<std::string>()(*getString()));
        case Type::Data: {
            const Data& d = *getData();
            // Data is hashed as its raw bytes through a string_view over the buffer.
            return mix(seed, std::hash<std::string_view>()(
                                 std::string_view(reinterpret_cast<const char*>(d.data()), d.size())));
        }
        case Type::Date: return mix(seed, std::hash<Date>()(*getDate()));
        case Type::Array:
            for (const auto& e : *getArray()) seed = mix(seed, e.hash());
            return seed;
        case Type::Dictionary:
            for (const auto& [k, e] : *getDictionary()) seed = mix(mix(seed, std::hash<std::string>()(k)), e.hash());
            return seed;
        case Type::Object: return mix(seed, getObject()->hash());
        default: return seed;
    }
}

}  // namespace ns
