#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "data/ManagedObject.h"
#include "foundation/Value.h"

namespace vantuo {

// Reading the web service's JSON into store rows. The replies are outside
// input: any key may be missing, null or of another kind than expected. A
// value that an attribute cannot hold would make the whole save of an
// import fail, so each value is checked before it is set, and a value that
// does not fit leaves the attribute as it was.
namespace imports {

// A catalogue id: a positive integer, given as a number or as its decimal
// text ("4711"); null for anything else (booleans, fractions, other texts).
ns::Value stationId(const ns::Value& v);
// A text with at least one character, else null.
ns::Value nonEmptyText(const ns::Value& v);
// The same for a field that some replies wrap in a dictionary under "value"
// ({"value": "text"}); both forms are read.
ns::Value wrappedText(const ns::Value& v);
// The value at a dotted path through dictionaries ("station.streamUrls");
// absent when a step is missing or not a dictionary. A JSON null is present.
std::optional<ns::Value> at(const ns::Value& record, std::string_view path);
// The first element of an array; null for an empty array or a non-array.
ns::Value firstOf(const ns::Value& v);
// The elements of an array (shared with it), or none for anything else.
ns::Array arrayOf(const ns::Value& v);

// Sets the attribute when the value fits and says so; otherwise logs and
// leaves the attribute alone.
bool assign(const cd::ManagedObjectPtr& row, std::string_view attribute, ns::Value v);

// The ways a record's field is copied onto its attribute:
// copied: a missing value clears the attribute. A null leaves it alone:
// the store cannot hold the JSON null, and dropping what it has for it
// would lose data.
void copy(const cd::ManagedObjectPtr& row, std::string_view attribute, std::optional<ns::Value> found);
// unless null: the same (the record's own wording for these fields).
void copyUnlessNull(const cd::ManagedObjectPtr& row, std::string_view attribute, std::optional<ns::Value> found);
// only when present: a missing or null value leaves it alone.
void copyIfPresent(const cd::ManagedObjectPtr& row, std::string_view attribute, std::optional<ns::Value> found);

// A text no screen shows whole (a station's description) is stored as far
// as a screen lays text out, with "…" for the rest: a row of megabytes is
// read and written whole at every change of any of its attributes (a play
// status), and copied into every context that reads it.
inline constexpr std::size_t kShownTextCharacters = 8000;
// Only what is kept is copied.
ns::Value shownText(const ns::Value& text);

// The keyed archive of a JSON value, as the "...Data" attributes hold it.
ns::Data archived(const ns::Value& v);

// Every occurrence of `what` in `text` replaced by `with`.
std::string replacingAll(std::string text, std::string_view what, std::string_view with);

}  // namespace imports

}  // namespace vantuo
