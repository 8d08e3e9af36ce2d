#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/Date.h"

namespace ns {

// Broken-down local time. weekday: 1 Sunday ... 7 Saturday, as the platform
// numbers weekdays.
struct DateComponents {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int weekday = 0;
    double nanosecond = 0;
};

// Calendar arithmetic in the local time zone, through the C library (the
// TZ environment variable decides; tests set it and call Calendar::tzChanged).
namespace Calendar {
DateComponents components(Date d);                        // local time
DateComponents utcComponents(Date d);
// Missing fields default to the start of the unit; out-of-range fields
// normalise (day 32 is next month's 1st). A local time that does not exist
// (a daylight-saving gap) moves forward by the gap.
Date dateFromComponents(const DateComponents& c);
Date dateFromUTCComponents(const DateComponents& c);
Date startOfDay(Date d);
// Adds calendar days keeping the local wall-clock time (23 or 25 hours on
// daylight-saving days).
Date addingDays(Date d, int days);
int weekday(Date d);  // 1 Sunday ... 7 Saturday
bool isSameDay(Date a, Date b);
long timeZoneOffsetSeconds(Date d);  // local offset from UTC at that date
void tzChanged();                    // re-reads TZ
}  // namespace Calendar

// Fixed-format dates used by protocols (English names, independent of the
// user's locale).
namespace DateFormat {
// HTTP dates: RFC 1123 ("Sun, 06 Nov 1994 08:49:37 GMT"), RFC 850
// ("Sunday, 06-Nov-94 08:49:37 GMT") and asctime ("Sun Nov  6 08:49:37 1994").
std::optional<Date> parseHTTPDate(std::string_view text);
std::string formatHTTPDate(Date d);  // RFC 1123, GMT
// RFC 1123 with any zone name or numeric offset ("Tue, 10 Jun 2003 04:00:00 +0200",
// "... EST"), as podcast feeds write it.
std::optional<Date> parseRFC1123(std::string_view text);
// ISO 8601 / RFC 3339: "2017-05-12T10:20:30Z", "...+02:00", "...+0200",
// fractional seconds optional; without a zone the local time zone applies.
std::optional<Date> parseISO8601(std::string_view text);
std::string formatISO8601(Date d);  // UTC with "Z"
}  // namespace DateFormat

}  // namespace ns
