#pragma once

#include <string>
#include <string_view>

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

}  // namespace vantuo
