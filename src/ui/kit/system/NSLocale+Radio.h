#pragma once

#include <string>
#include <string_view>

namespace vantuo {

// Whether the locale shows times on a 24-hour clock: YES unless its
// preferred hour format carries an AM/PM marker. The alarm and timer
// screens choose their time format with it.
//
// The locales with an AM/PM hour format are those of the locale data's
// "j" pattern with h or K: English without a region and in the United
// States, Canada, Australia, New Zealand, India, the Philippines, Pakistan
// and Singapore; Spanish in the United States; Chinese in Taiwan and Hong
// Kong; and Arabic, Bengali, Hindi, Korean, Urdu, Greek and Filipino in
// every region. Every other locale (en_GB, de_DE, fr_FR, ja_JP, ...) is
// 24-hour. Identifiers may use "_" or "-" and carry an encoding
// ("en_US.UTF-8").
bool vto_uses24HourClock(std::string_view localeIdentifier);
// Of the user's locale (ns::Locale::currentIdentifier()).
bool vto_uses24HourClock();

}  // namespace vantuo
