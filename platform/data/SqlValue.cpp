/*
 * Converts attribute values to and from the forms the SQLite store keeps, and compares stored
 * values in SQLite's order. compare ranks the kinds first, so that integers and reals compete by
 * exact value through intRealCompare, and texts by bytes or through a per-thread ICU collator. The
 * collator's functions are bound from a system library on first use, and when any of them is
 * missing every localized comparison falls back to bytes. coerce checks a value being set on an
 * attribute before toStorage turns it into a SqlValue, and fromStorage reads a column back.
 * constantFor chains coerce and toStorage to build query constants.
 */
#include "data/SqlValue.h"

#include <unicode/ucol.h>
#include <unicode/utypes.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "foundation/Archive.h"
#include "foundation/Bundle.h"
#include "foundation/ICULibrary.h"
#include "foundation/SystemLibrary.h"

namespace cd::detail {

namespace {

// Compares without turning i into a double, which would lose precision above 2^53. Both bounds are
// exact doubles (±2^63), so an r outside them lies above or below every int64, and a NaN r ranks
// below every integer. Otherwise r is truncated toward zero and the integer parts are compared;
// only when they match does the fraction decide. For example i=3, r=3.5 gives y=3, then 3.0 < 3.5,
// so -1. With i=-3, r=-3.5 it gives 1. double(i) is exact there, because either |r| < 2^53 or r is
// already whole.
int intRealCompare(std::int64_t i, double r) {
    if (std::isnan(r)) return 1;
    if (r < -9223372036854775808.0) return 1;
    if (r >= 9223372036854775808.0) return -1;
    auto y = static_cast<std::int64_t>(r);
    if (i < y) return -1;
    if (i > y) return 1;
    double s = static_cast<double>(i);
    if (s < r) return -1;
    if (s > r) return 1;
    return 0;
}

// memcmp on the common prefix compares as unsigned bytes, so a byte 0x80 sorts after 'z'. On a tie
// the shorter string comes first: "abc" < "abcd". The n check keeps memcmp from being called with
// a length of zero.
int bytesCompare(const std::string& a, const std::string& b) {
    std::size_t n = std::min(a.size(), b.size());
    int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Integer and Real share a rank, so numbers of either kind are compared by value and never by
// kind.
int kindRank(SqlValue::Kind k) {
    switch (k) {
        case SqlValue::Kind::Null: return 0;
        case SqlValue::Kind::Integer:
        case SqlValue::Kind::Real: return 1;
        case SqlValue::Kind::Text: return 2;
        case SqlValue::Kind::Blob: return 3;
    }
    return 0;
}

// ICU's collation, bound when the first localized comparison runs; nullptr
// when ICU cannot be opened (comparisons then go by bytes).
struct CollationFunctions {
    decltype(&ucol_open) open = nullptr;
    decltype(&ucol_setStrength) setStrength = nullptr;
    decltype(&ucol_close) close = nullptr;
    decltype(&ucol_strcollUTF8) strcollUTF8 = nullptr;
};

// Both statics are initialized once, even with several threads. The lambda accepts the binding
// only when all four symbols resolve, so a partly bound set is never used.
const CollationFunctions* collationFunctions() {
    static ns::SystemLibrary library(ns::kICUCollationLibrary);
    static const std::optional<CollationFunctions> functions = []() -> std::optional<CollationFunctions> {
        CollationFunctions f;
        if (library.bind(f.open, VANTUO_ICU_SYMBOL(ucol_open)) &&
            library.bind(f.setStrength, VANTUO_ICU_SYMBOL(ucol_setStrength)) &&
            library.bind(f.close, VANTUO_ICU_SYMBOL(ucol_close)) &&
            library.bind(f.strcollUTF8, VANTUO_ICU_SYMBOL(ucol_strcollUTF8)))
            return f;
        return std::nullopt;
    }();
    return functions ? &*functions : nullptr;
}

// One collator per thread: ICU collators are cheap to keep and this keeps
// the comparison free of locks. Secondary strength: case is ignored, accents
// are not (the platform's localized case-insensitive compare).
struct Collator {
    const CollationFunctions* icu = collationFunctions();
    UCollator* c = nullptr;
    // Opens the current locale's collator. If ICU rejects it, the empty locale is tried instead,
    // and c stays null only when that fails too.
    Collator() {
        if (!icu) return;
        UErrorCode status = U_ZERO_ERROR;
        std::string locale = ns::Locale::currentIdentifier();
        c = icu->open(locale.c_str(), &status);
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            c = icu->open("", &status);
        }
        if (c) {
            status = U_ZERO_ERROR;
            // Secondary strength: "a" and "A" compare equal, but "e" and "é" do not.
            icu->setStrength(c, UCOL_SECONDARY);
        }
    }
    ~Collator() {
        if (c) icu->close(c);
    }
};

}  // namespace

// Each thread builds its collator on its first call and closes it when the thread ends. When there
// is no collator, or ICU reports an error, the bytes decide instead.
int localizedCompare(std::string_view a, std::string_view b) {
    thread_local Collator collator;
    if (collator.c) {
        UErrorCode status = U_ZERO_ERROR;
        UCollationResult r = collator.icu->strcollUTF8(collator.c, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                              static_cast<int32_t>(b.size()), &status);
        if (U_SUCCESS(status)) {
            if (r != UCOL_EQUAL) return r == UCOL_LESS ? -1 : 1;
            return 0;
        }
    }
    return bytesCompare(std::string(a), std::string(b));
}

// Values of different ranks are decided by rank alone, so any text sorts after any number. For
// Real against Integer, the operands are swapped into intRealCompare and the sign is flipped.
// Collate only affects texts; blobs are always compared by bytes.
int compare(const SqlValue& a, const SqlValue& b, Collate collate) {
    int ra = kindRank(a.kind), rb = kindRank(b.kind);
    if (ra != rb) return ra < rb ? -1 : 1;
    switch (a.kind) {
        case SqlValue::Kind::Null: return 0;
        case SqlValue::Kind::Integer:
            if (b.kind == SqlValue::Kind::Integer) return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
            return intRealCompare(a.i, b.d);
        case SqlValue::Kind::Real:
            if (b.kind == SqlValue::Kind::Integer) return -intRealCompare(b.i, a.d);
            return a.d < b.d ? -1 : (a.d > b.d ? 1 : 0);
        case SqlValue::Kind::Text:
            if (collate == Collate::LocalizedNoCase) return localizedCompare(a.bytes, b.bytes);
            return bytesCompare(a.bytes, b.bytes);
        case SqlValue::Kind::Blob: return bytesCompare(a.bytes, b.bytes);
    }
    return 0;
}

// Null fits every type. A bool is not an integer here, so a bool set on an Integer attribute goes
// through coerce instead.
bool alreadyStorable(AttributeType type, const ns::Value& v) {
    if (v.isNull()) return true;
    switch (type) {
        case AttributeType::Integer: return v.isInteger();
        case AttributeType::Boolean: return v.isBool();
        case AttributeType::Double: return v.isDouble();
        case AttributeType::String: return v.isString();
        case AttributeType::Date: return v.isDate();
        case AttributeType::Binary: return v.isData();
        case AttributeType::Transformable: return true;
        case AttributeType::Variant: return v.isNumber() || v.isString();
    }
    return false;
}

// Null is accepted for every type. Integer takes bools, integers and finite whole doubles inside
// the int64 range: 3.0 becomes 3, while 3.5 and 1e19 are refused. Boolean takes any number, with
// nonzero as true, so 0.5 is true. Double takes any number. String, Date and Binary take only
// their own kind, Transformable takes anything, and Variant takes numbers and strings.
bool coerce(AttributeType type, const ns::Value& in, ns::Value& out) {
    if (in.isNull()) {
        out = ns::Value();
        return true;
    }
    switch (type) {
        case AttributeType::Integer:
            if (in.isBool() || in.isInteger()) {
                out = ns::Value(static_cast<long long>(*in.getInt()));
                return true;
            }
            if (in.isDouble()) {
                double d = *in.getDouble();
                if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 &&
                    d < 9223372036854775808.0) {
                    out = ns::Value(static_cast<long long>(d));
                    return true;
                }
            }
            return false;
        case AttributeType::Boolean:
            if (in.isNumber()) {
                out = ns::Value(in.asDouble() != 0);
                return true;
            }
            return false;
        case AttributeType::Double:
            if (in.isNumber()) {
                out = ns::Value(in.asDouble());
                return true;
            }
            return false;
        case AttributeType::String:
            if (in.isString()) {
                out = in;
                return true;
            }
            return false;
        case AttributeType::Date:
            if (in.isDate()) {
                out = in;
                return true;
            }
            return false;
        case AttributeType::Binary:
            if (in.isData()) {
                out = in;
                return true;
            }
            return false;
        case AttributeType::Transformable:
            out = in;
            return true;
        case AttributeType::Variant:
            if (in.isNumber() || in.isString()) {
                out = in;
                return true;
            }
            return false;
    }
    return false;
}

// Expects a value that coerce has already passed. NaN is stored as NULL, so no stored real is NaN.
// Dates become real seconds since 1970. A non-date Date gives 0 and non-data Binary gives an empty
// blob. Transformable values are archived into a blob, and a Variant that is neither a number nor
// a string becomes NULL.
SqlValue toStorage(AttributeType type, const ns::Value& v) {
    if (v.isNull()) return SqlValue::null();
    switch (type) {
        case AttributeType::Integer:
        case AttributeType::Boolean:
            return SqlValue::integer(v.asInt());
        case AttributeType::Double: {
            double d = v.asDouble();
            return std::isnan(d) ? SqlValue::null() : SqlValue::real(d);
        }
        case AttributeType::String:
            return SqlValue::text(v.asString());
        case AttributeType::Date:
            return SqlValue::real(v.getDate() ? v.getDate()->timeIntervalSince1970() : 0);
        case AttributeType::Binary: {
            const auto* d = v.getData();
            return SqlValue::blob(d ? std::string(d->begin(), d->end()) : std::string());
        }
        case AttributeType::Transformable:
            return SqlValue::blob(ns::Archive::encode(v));
        case AttributeType::Variant:
            if (v.isBool() || v.isInteger()) return SqlValue::integer(v.asInt());
            if (v.isDouble()) {
                double d = v.asDouble();
                return std::isnan(d) ? SqlValue::null() : SqlValue::real(d);
            }
            if (v.isString()) return SqlValue::text(*v.getString());
            return SqlValue::null();
    }
    return SqlValue::null();
}

// Accepts any storage class the column may hold. An Integer attribute truncates a real, Date
// accepts integer seconds, and Binary also reads text. A kind that does not fit, or a
// Transformable blob that fails to decode, yields the null value.
ns::Value fromStorage(AttributeType type, const SqlValue& v) {
    using K = SqlValue::Kind;
    switch (type) {
        case AttributeType::Integer:
            if (v.kind == K::Integer) return ns::Value(static_cast<long long>(v.i));
            if (v.kind == K::Real) return ns::Value(static_cast<long long>(v.d));
            return {};
        case AttributeType::Boolean:
            if (v.kind == K::Integer) return ns::Value(v.i != 0);
            if (v.kind == K::Real) return ns::Value(v.d != 0);
            return {};
        case AttributeType::Double:
            if (v.kind == K::Integer) return ns::Value(static_cast<double>(v.i));
            if (v.kind == K::Real) return ns::Value(v.d);
            return {};
        case AttributeType::String:
            if (v.kind == K::Text) return ns::Value(v.bytes);
            return {};
        case AttributeType::Date:
            if (v.kind == K::Integer) return ns::Value(ns::Date(static_cast<double>(v.i)));
            if (v.kind == K::Real) return ns::Value(ns::Date(v.d));
            return {};
        case AttributeType::Binary:
            if (v.kind == K::Blob || v.kind == K::Text) return ns::Value(ns::Data(v.bytes.begin(), v.bytes.end()));
            return {};
        case AttributeType::Transformable:
            if (v.kind == K::Blob) {
                if (auto decoded = ns::Archive::decode(v.bytes)) return *decoded;
            }
            return {};
        case AttributeType::Variant:
            if (v.kind == K::Integer) return ns::Value(static_cast<long long>(v.i));
            if (v.kind == K::Real) return ns::Value(v.d);
            if (v.kind == K::Text) return ns::Value(v.bytes);
            return {};
    }
    return {};
}

// Transformable skips coerce and is archived as given. Other types are coerced first, so an
// Integer attribute compared with 2.0 gets integer 2. A value coerce refuses, such as 2.5 there,
// becomes a blob. By compare's ranking that blob sorts above every number and text, both in SQL
// and in memory.
SqlValue constantFor(AttributeType type, const ns::Value& v) {
    if (v.isNull()) return SqlValue::null();
    ns::Value c;
    if (type != AttributeType::Transformable && coerce(type, v, c)) return toStorage(type, c);
    if (type == AttributeType::Transformable) return toStorage(type, v);
    // Not a value this column can hold: a blob that equals no stored value.
    return SqlValue::blob("\xff" + v.description());
}

}  // namespace cd::detail
