#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "foundation/Date.h"

namespace vantuo {

// Whether the locale shows times on a 24-hour clock: the locale data's
// preferred hour field (ICU's "j" skeleton) counts 0-23 or 1-24 rather than
// carrying an AM/PM marker. The alarm and timer screens choose their time
// format with it. Identifiers may use "_" or "-" and carry an encoding
// ("en_US.UTF-8"); one ICU does not know answers as its language (or the
// root locale) does.
bool vto_uses24HourClock(std::string_view localeIdentifier);
// Of the user's locale (ns::Locale::currentIdentifier()).
bool vto_uses24HourClock();

// The locale's two day-period symbols ("AM", "PM"; "vorm.", "nachm."; "午前",
// "午後"), as ICU's date format symbols give them; "AM" and "PM" when the
// locale has none.
std::pair<std::string, std::string> vto_amPmSymbols(std::string_view localeIdentifier);
std::pair<std::string, std::string> vto_amPmSymbols();

// A time of day in the locale's short form, without a date: "7:05 AM" on a
// 12-hour clock (with the locale's symbols), "07:05" on a 24-hour one. The
// hour and minute are the date's local ones (the process's time zone).
std::string vto_shortTimeString(ns::Date date, std::string_view localeIdentifier);
std::string vto_shortTimeString(ns::Date date);

}  // namespace vantuo
