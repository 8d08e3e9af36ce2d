#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/Date.h"
#include "foundation/Value.h"

// Parsers for the date texts of the web service and podcast feeds, and the
// renderers of the podcast episode lists.
namespace vantuo {

// An RFC 1123 date as podcast feeds write it ("Tue, 10 Jun 2003 04:00:00 GMT",
// any zone name or numeric offset); absent when the text does not read.
std::optional<ns::Date> dateForRFC12234String(std::string_view text);

// An ISO 8601 time stamp of the catalogue ("2017-12-05T10:20:30Z",
// "...+01:00", "...Z+0100"); absent when the text does not read.
std::optional<ns::Date> dateForLastModifiedString(std::string_view text);

// As above with fractional seconds ("2017-12-05T10:20:30.000+0100"). Never
// absent: a missing or unreadable text gives the start of the current day.
ns::Date dateForLastModifiedStringWithZeros(std::optional<std::string_view> text);
ns::Date dateForLastModifiedStringWithZeros(const ns::Value& text);  // a JSON value: only a string reads
inline ns::Date dateForLastModifiedStringWithZeros(std::string_view text) {
    return dateForLastModifiedStringWithZeros(std::optional<std::string_view>(text));
}
inline ns::Date dateForLastModifiedStringWithZeros(const std::string& text) {
    return dateForLastModifiedStringWithZeros(std::optional<std::string_view>(text));
}
inline ns::Date dateForLastModifiedStringWithZeros(const char* text) {
    return dateForLastModifiedStringWithZeros(text ? std::optional<std::string_view>(text) : std::nullopt);
}

// A feed's duration ("mm:ss" up to 5 characters, "h:mm:ss" of 7 or
// "hh:mm:ss" of 8) as hours
// and minutes in the short units style of the user's language ("1 hr, 3 min"),
// rounded half up to the minute; " " for any other text.
std::string durationsForDurationString(std::string_view text);

// The date's day relative to today in the user's language: "Today",
// "Yesterday" (and the day before where the language has a word), the
// weekday's name up to 6 days back, else the medium date ("Dec 5, 2017").
std::string dayNameRelative(ns::Date date);

// The date in the medium style of the user's language, without time
// ("Dec 5, 2017").
std::string mediumDateString(ns::Date date);

// The local day as "yyyy-MM-dd".
std::string extendedISODate(ns::Date date);

}  // namespace vantuo
