#pragma once

// Internal to the data layer: values as the SQLite store keeps them, and the
// one comparison that both the SQL queries and the in-memory evaluation use,
// so that a fetch gives the same answer whether a row is read from the file
// or an unsaved object is looked at in memory.

#include <cstdint>
#include <string>
#include <string_view>

#include "data/Model.h"
#include "foundation/Value.h"

namespace cd::detail {

struct SqlValue {
    enum class Kind { Null, Integer, Real, Text, Blob };
    Kind kind = Kind::Null;
    std::int64_t i = 0;
    double d = 0;
    std::string bytes;  // Text (UTF-8) or Blob

    static SqlValue null() { return {}; }
    static SqlValue integer(std::int64_t v) { SqlValue s; s.kind = Kind::Integer; s.i = v; return s; }
    static SqlValue real(double v) { SqlValue s; s.kind = Kind::Real; s.d = v; return s; }
    static SqlValue text(std::string v) { SqlValue s; s.kind = Kind::Text; s.bytes = std::move(v); return s; }
    static SqlValue blob(std::string v) { SqlValue s; s.kind = Kind::Blob; s.bytes = std::move(v); return s; }
    bool isNull() const { return kind == Kind::Null; }
    bool isNumeric() const { return kind == Kind::Integer || kind == Kind::Real; }
};

enum class Collate { Binary, LocalizedNoCase };

// SQLite's order: NULL < numbers (compared by value) < text < blob.
int compare(const SqlValue& a, const SqlValue& b, Collate collate = Collate::Binary);

// Checks and converts a value set on an attribute; false when the value is
// not of a kind the attribute can hold.
bool coerce(AttributeType type, const ns::Value& in, ns::Value& out);
// True when the value needs no conversion for the attribute (the common
// case, which then moves instead of copying).
bool alreadyStorable(AttributeType type, const ns::Value& v);

// The storage form of a (coerced) attribute value, and back.
SqlValue toStorage(AttributeType type, const ns::Value& v);
ns::Value fromStorage(AttributeType type, const SqlValue& v);

// A constant compared with an attribute, converted the way the store's
// column would see it. A value the column cannot hold is given as a blob,
// which SQLite never converts and which equals no stored value, so that SQL
// and memory agree on it.
SqlValue constantFor(AttributeType type, const ns::Value& v);

// The SQL name of the collation registered on every store connection.
inline constexpr const char* kLocalizedCollationName = "CD_LOCALIZED_NOCASE";
int localizedCompare(std::string_view a, std::string_view b);

}  // namespace cd::detail
