/*
 * Turns dates into broken-down local or UTC fields and back through the C library's time
 * functions, and reads and writes the fixed English date texts of HTTP, mail-style feeds and ISO
 * 8601. Each parser runs a Scanner over the text, collects numbers into Fields and hands them to
 * utcDate, which checks the ranges and subtracts the parsed zone offset. ISO text without a zone
 * goes through Calendar::dateFromComponents instead, so the local zone applies. Local conversions
 * read the process time zone, so Calendar::tzChanged must run after TZ changes before their
 * results follow it.
 */
#include "foundation/Calendar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "foundation/Codec.h"

namespace ns {

namespace {

// Whole seconds (floored) and the fraction of a second that remains.
std::pair<std::time_t, double> split(Date d) {
    double t = d.timeIntervalSince1970();
    // A date read from outside can be anything a double holds; beyond about
    // 300 million years the conversion to time_t would be undefined.
    if (!std::isfinite(t)) t = 0;
    t = std::clamp(t, -1e16, 1e16);
    // Floors rather than truncates, so the fraction stays in [0, 1) for dates before 1970: -1.25
    // gives whole -2 and fraction 0.75.
    double whole = std::floor(t);
    return {static_cast<std::time_t>(whole), t - whole};
}

// Converts the C library's years since 1900 and zero-based month and weekday to the 1-based fields
// of DateComponents, so tm_wday 0 (Sunday) becomes weekday 1.
DateComponents fromTm(const std::tm& tm, double fraction) {
    DateComponents c;
    c.year = tm.tm_year + 1900;
    c.month = tm.tm_mon + 1;
    c.day = tm.tm_mday;
    c.hour = tm.tm_hour;
    c.minute = tm.tm_min;
    c.second = tm.tm_sec;
    c.weekday = tm.tm_wday + 1;
    c.nanosecond = fraction * 1e9;
    return c;
}

// The wall-clock fields read as if they were UTC (normalised by timegm).
std::time_t wallSeconds(const DateComponents& c) {
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    // A zero month or day means unset and reads as the first. Other out-of-range values are left
    // for timegm to carry, so day 32 of month 1 lands on the 1st of month 2.
    tm.tm_mon = (c.month == 0 ? 1 : c.month) - 1;
    tm.tm_mday = c.day == 0 ? 1 : c.day;
    tm.tm_hour = c.hour;
    tm.tm_min = c.minute;
    tm.tm_sec = c.second;
    return timegm(&tm);
}

// The local offset east of UTC in seconds at instant t, taken from the tm_gmtoff field of
// localtime_r; 0 when the conversion fails.
long offsetAt(std::time_t t) {
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return 0;
    return tm.tm_gmtoff;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12. validFields checks the month before calling this, and its && chain stops
    // on a bad month before the table is indexed.
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

constexpr const char* kShortWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kLongWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                         "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// ASCII-only case folding: bytes outside A–Z compare as they are, so "gmt" matches "GMT" and
// nothing depends on the locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A small cursor over the text being parsed.
struct Scanner {
    std::string_view s;
    std::size_t i = 0;

    bool atEnd() const { return i >= s.size(); }
    char peek() const { return atEnd() ? '\0' : s[i]; }
    // Only spaces and tabs count. The return tells callers whether a separator was there, which
    // the grammars require between fields.
    bool skipSpaces() {
        std::size_t start = i;
        while (!atEnd() && (s[i] == ' ' || s[i] == '\t')) ++i;
        return i > start;
    }
    bool literal(char c) {
        if (peek() != c) return false;
        ++i;
        return true;
    }
    // Exactly `min`..`max` digits.
    std::optional<int> number(int min, int max, int* count = nullptr) {
        // Reads greedily up to max digits. On too few it returns nothing with the cursor left
        // after the digits it did read. Every call here passes a max of at most 4, so n cannot
        // overflow.
        int n = 0, digits = 0;
        while (!atEnd() && digits < max && s[i] >= '0' && s[i] <= '9') {
            n = n * 10 + (s[i] - '0');
            ++i;
            ++digits;
        }
        if (digits < min) return std::nullopt;
        if (count) *count = digits;
        return n;
    }
    // Letters A–Z and a–z only; an empty view means no word starts here, and the cursor does not
    // move.
    std::string_view word() {
        std::size_t start = i;
        while (!atEnd() && ((s[i] >= 'a' && s[i] <= 'z') || (s[i] >= 'A' && s[i] <= 'Z'))) ++i;
        return s.substr(start, i - start);
    }
};

// Returns 1 to 12 for a three-letter English month name in any case; full names such as "November"
// do not match.
std::optional<int> monthFromName(std::string_view name) {
    for (int m = 0; m < 12; ++m)
        if (equalsIgnoringCase(name, kMonths[m])) return m + 1;
    return std::nullopt;
}

bool isWeekdayName(std::string_view name, bool longForm) {
    for (int d = 0; d < 7; ++d)
        if (equalsIgnoringCase(name, longForm ? kLongWeekdays[d] : kShortWeekdays[d])) return true;
    return false;
}

// Two-digit years: the most recent year with those digits that is not more
// than 50 years in the future.
int expandTwoDigitYear(int yy) {
    // Example: in the year 2040 the base is 2000. Then 94 gives 2094, which is past 2090, so the
    // result is 1994; 30 gives 2030.
    int current = Calendar::utcComponents(Date::now()).year;
    int year = current - current % 100 + yy;
    if (year > current + 50) year -= 100;
    return year;
}

// The values a parser collected, before any range check; zeros mean not yet read.
struct Fields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    double fraction = 0;
};

// Second 60 is allowed, and timegm carries it into the next minute. Ranges are checked here, not
// by the scanner, so "31 Feb" scans as text and is rejected only at this point.
bool validFields(const Fields& f) {
    return f.year >= 1 && f.month >= 1 && f.month <= 12 && f.day >= 1 && f.day <= daysInMonth(f.year, f.month) &&
           f.hour >= 0 && f.hour <= 23 && f.minute >= 0 && f.minute <= 59 && f.second >= 0 && f.second <= 60;
}

// The wall-clock fields are first read as UTC, then the zone offset is subtracted: 12:00 at +0200
// gives 10:00 UTC. The fraction is added last because timegm takes whole seconds only.
std::optional<Date> utcDate(const Fields& f, long offsetSeconds) {
    if (!validFields(f)) return std::nullopt;
    DateComponents c;
    c.year = f.year;
    c.month = f.month;
    c.day = f.day;
    c.hour = f.hour;
    c.minute = f.minute;
    c.second = f.second;
    std::time_t t = wallSeconds(c);
    return Date(static_cast<double>(t) - static_cast<double>(offsetSeconds) + f.fraction);
}

// "HH:mm:ss" or, when seconds are optional, "HH:mm".
bool parseTime(Scanner& sc, Fields& f, bool secondsOptional) {
    // Hours and minutes must be exactly two digits each; their ranges are left to validFields.
    auto h = sc.number(2, 2);
    if (!h || !sc.literal(':')) return false;
    auto m = sc.number(2, 2);
    if (!m) return false;
    f.hour = *h;
    f.minute = *m;
    if (sc.literal(':')) {
        auto s = sc.number(2, 2);
        if (!s) return false;
        f.second = *s;
    } else if (!secondsOptional) {
        return false;
    }
    return true;
}

// "+hhmm", "-hh:mm", "+hh".
std::optional<long> numericOffset(Scanner& sc) {
    // Without a sign this returns nothing and leaves the cursor where it was, so parseZone can try
    // a zone name next. Minutes may follow with or without a colon, or be left out: "+05:30" and
    // "+0530" both give 19800, and "-08" gives -28800.
    char sign = sc.peek();
    if (sign != '+' && sign != '-') return std::nullopt;
    ++sc.i;
    int digits = 0;
    auto hh = sc.number(2, 2, &digits);
    if (!hh) return std::nullopt;
    int mm = 0;
    if (sc.literal(':')) {
        auto m = sc.number(2, 2);
        if (!m) return std::nullopt;
        mm = *m;
    } else if (auto m = sc.number(2, 2)) {
        mm = *m;
    }
    if (*hh > 23 || mm > 59) return std::nullopt;
    long off = *hh * 3600L + mm * 60L;
    return sign == '-' ? -off : off;
}

// Zone names of mail and news dates (RFC 822/2822), plus the European ones
// that feeds commonly use.
std::optional<long> zoneOffset(std::string_view name) {
    struct Zone {
        const char* name;
        int hours;
    };
    static constexpr Zone kZones[] = {
        {"GMT", 0},  {"UT", 0},   {"UTC", 0},  {"Z", 0},    {"EST", -5}, {"EDT", -4}, {"CST", -6},
        {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}, {"WET", 0},  {"WEST", 1},
        {"CET", 1},  {"CEST", 2}, {"EET", 2},  {"EEST", 3},
    };
    // The name must match a whole entry, in any case; the entry's hours become seconds, so "EDT"
    // gives -14400.
    for (const auto& z : kZones)
        if (equalsIgnoringCase(name, z.name)) return z.hours * 3600L;
    return std::nullopt;
}

// The zone after a mail-style time: a name, a numeric offset, or a name of
// UTC followed by an offset ("GMT+02:00").
std::optional<long> parseZone(Scanner& sc) {
    // A numeric offset is tried first; when no sign is present the cursor has not moved, and the
    // letters are read as a name.
    if (auto off = numericOffset(sc)) return off;
    std::string_view name = sc.word();
    auto base = zoneOffset(name);
    if (!base) return std::nullopt;
    // After "GMT" or "UTC" a signed offset replaces the name's zero offset, so "GMT+02:00" gives
    // 7200. Other names take no offset, and anything left over fails the caller's end check.
    if ((equalsIgnoringCase(name, "GMT") || equalsIgnoringCase(name, "UTC")) &&
        (sc.peek() == '+' || sc.peek() == '-')) {
        auto off = numericOffset(sc);
        if (!off) return std::nullopt;
        return off;
    }
    return base;
}

// Trailing spaces and tabs are allowed; anything else left over makes the parse fail.
bool finished(Scanner& sc) {
    sc.skipSpaces();
    return sc.atEnd();
}

// [weekday ","] d[d] Mon yyyy HH:mm[:ss] zone
std::optional<Date> parseMailDate(std::string_view text, bool requireGMT) {
    Scanner sc{text};
    sc.skipSpaces();
    // The weekday is optional, but a word found here must be a known short weekday name followed
    // by a comma.
    std::size_t mark = sc.i;
    std::string_view wd = sc.word();
    if (!wd.empty()) {
        if (!isWeekdayName(wd, false) || !sc.literal(',')) return std::nullopt;
        sc.skipSpaces();
    } else {
        sc.i = mark;
    }
    Fields f;
    // The day takes one or two digits, and at least one space must follow it, as it must follow
    // the month and the year.
    auto day = sc.number(1, 2);
    if (!day || !sc.skipSpaces()) return std::nullopt;
    auto month = monthFromName(sc.word());
    if (!month || !sc.skipSpaces()) return std::nullopt;
    int yearDigits = 0;
    auto year = sc.number(2, 4, &yearDigits);
    // Three-digit years are rejected. Two-digit years use a fixed window below, 00–49 to 2000–2049
    // and 50–99 to 1950–1999, not the sliding one of expandTwoDigitYear.
    if (!year || yearDigits == 3 || !sc.skipSpaces()) return std::nullopt;
    f.day = *day;
    f.month = *month;
    f.year = yearDigits == 2 ? (*year < 50 ? 2000 + *year : 1900 + *year) : *year;
    // The GMT form used for HTTP requires seconds; the feed form (requireGMT false) also accepts
    // HH:mm.
    if (!parseTime(sc, f, !requireGMT)) return std::nullopt;
    sc.skipSpaces();
    long offset = 0;
    // In GMT mode only the literal name GMT is accepted, and the offset stays 0.
    if (requireGMT) {
        if (!equalsIgnoringCase(sc.word(), "GMT")) return std::nullopt;
    } else {
        auto z = parseZone(sc);
        if (!z) return std::nullopt;
        offset = *z;
    }
    if (!finished(sc)) return std::nullopt;
    return utcDate(f, offset);
}

// Weekday, dd-Mon-yy HH:mm:ss GMT
std::optional<Date> parseRFC850(std::string_view text) {
    Scanner sc{text};
    sc.skipSpaces();
    // RFC 850 needs the full weekday name and dashes between day, month and year, and its day must
    // be two digits.
    if (!isWeekdayName(sc.word(), true) || !sc.literal(',')) return std::nullopt;
    sc.skipSpaces();
    Fields f;
    auto day = sc.number(2, 2);
    if (!day || !sc.literal('-')) return std::nullopt;
    auto month = monthFromName(sc.word());
    if (!month || !sc.literal('-')) return std::nullopt;
    int digits = 0;
    auto year = sc.number(2, 4, &digits);
    if (!year || (digits != 2 && digits != 4) || !sc.skipSpaces()) return std::nullopt;
    f.day = *day;
    f.month = *month;
    // Two-digit years go through expandTwoDigitYear, which reads Date::now(), so the result
    // depends on the process clock, including a ManualClock a test installed.
    f.year = digits == 2 ? expandTwoDigitYear(*year) : *year;
    if (!parseTime(sc, f, false)) return std::nullopt;
    sc.skipSpaces();
    if (!equalsIgnoringCase(sc.word(), "GMT") || !finished(sc)) return std::nullopt;
    return utcDate(f, 0);
}

// Www Mon [ d|dd] HH:mm:ss yyyy
std::optional<Date> parseAsctime(std::string_view text) {
    Scanner sc{text};
    sc.skipSpaces();
    // asctime has no comma after the weekday, puts the month before the day and the year last. A
    // day padded with a second space is accepted because skipSpaces takes any run as one
    // separator.
    if (!isWeekdayName(sc.word(), false) || !sc.skipSpaces()) return std::nullopt;
    auto month = monthFromName(sc.word());
    if (!month || !sc.skipSpaces()) return std::nullopt;
    auto day = sc.number(1, 2);
    if (!day || !sc.skipSpaces()) return std::nullopt;
    Fields f;
    f.day = *day;
    f.month = *month;
    if (!parseTime(sc, f, false) || !sc.skipSpaces()) return std::nullopt;
    auto year = sc.number(4, 4);
    if (!year || !finished(sc)) return std::nullopt;
    f.year = *year;
    return utcDate(f, 0);
}

// Zero-pads to two digits; the calendar fields passed here are below 100.
std::string twoDigits(int n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

}  // namespace

namespace Calendar {

// Local fields: localtime_r applies the TZ rules in force at that instant, so the hour reflects
// daylight saving at d.
DateComponents components(Date d) {
    auto [t, fraction] = split(d);
    std::tm tm{};
    localtime_r(&t, &tm);
    return fromTm(tm, fraction);
}

DateComponents utcComponents(Date d) {
    auto [t, fraction] = split(d);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return fromTm(tm, fraction);
}

Date dateFromComponents(const DateComponents& c) {
    // Find the offset that maps the wall-clock time back to itself. The
    // offsets a day before and after cover any single transition: in a
    // repeated hour both fit and the earlier moment wins; in a gap neither
    // fits and the offset from before the gap applies, which moves the time
    // forward by the gap.
    std::time_t wall = wallSeconds(c);
    long before = offsetAt(wall - 86400);
    long after = offsetAt(wall + 86400);
    std::optional<std::time_t> best;
    for (long off : {before, after}) {
        std::time_t t = wall - off;
        if (offsetAt(t) == off && (!best || t < *best)) best = t;
    }
    // Example for a zone that moves from +3600 to +7200 at 02:00 local: for 02:30, before is 3600
    // and after is 7200. 02:30−3600 is 01:30 UTC, where the offset is already 7200; 02:30−7200 is
    // 00:30 UTC, where it is still 3600. Neither fits, so the result is 01:30 UTC, which reads as
    // 03:30 local.
    std::time_t t = best ? *best : wall - before;
    return Date(static_cast<double>(t) + c.nanosecond / 1e9);
}

// No zone lookup: the fields are taken as UTC directly, with timegm normalising out-of-range
// values.
Date dateFromUTCComponents(const DateComponents& c) {
    return Date(static_cast<double>(wallSeconds(c)) + c.nanosecond / 1e9);
}

// Hour, minute, second and nanosecond stay zero, so this asks for local midnight; if midnight
// falls in a daylight-saving gap, dateFromComponents moves it forward to the first time that
// exists.
Date startOfDay(Date d) {
    DateComponents c = components(d);
    DateComponents day;
    day.year = c.year;
    day.month = c.month;
    day.day = c.day;
    return dateFromComponents(day);
}

// Adds to the day field and lets normalisation carry it: day 31 plus 1 becomes the 1st of the next
// month, and negative counts go back across months the same way.
Date addingDays(Date d, int days) {
    DateComponents c = components(d);
    c.day += days;
    return dateFromComponents(c);
}

int weekday(Date d) { return components(d).weekday; }

// Compares local calendar fields, so two instants a minute apart on either side of local midnight
// are different days.
bool isSameDay(Date a, Date b) {
    DateComponents x = components(a), y = components(b);
    return x.year == y.year && x.month == y.month && x.day == y.day;
}

// The instant is clamped and floored by split, as in the other conversions, before the lookup.
long timeZoneOffsetSeconds(Date d) { return offsetAt(split(d).first); }

// tzset makes the C library read TZ again; localtime_r is not required to do so itself, so callers
// that change TZ call this first.
void tzChanged() { tzset(); }

}  // namespace Calendar

namespace DateFormat {

// Tries RFC 1123 first, then RFC 850, then asctime; the first one that accepts the whole text
// gives the result.
std::optional<Date> parseHTTPDate(std::string_view text) {
    if (auto d = parseMailDate(text, true)) return d;
    if (auto d = parseRFC850(text)) return d;
    return parseAsctime(text);
}

std::string formatHTTPDate(Date d) {
    // The format has four-digit years: a date beyond them is written as the
    // nearest one it can carry, so that the text always parses back.
    double t = d.timeIntervalSince1970();
    if (!std::isfinite(t)) t = 0;
    t = std::clamp(t, Codec::kFirstFourDigitYearSeconds, Codec::kLastFourDigitYearSeconds);
    DateComponents c = Calendar::utcComponents(Date(t));
    char year[8];
    std::snprintf(year, sizeof year, "%04d", c.year);
    // Weekday and month names come from the English tables, indexed by the 1-based fields, so the
    // text does not depend on the user's locale.
    return std::string(kShortWeekdays[c.weekday - 1]) + ", " + twoDigits(c.day) + " " + kMonths[c.month - 1] +
           " " + year + " " + twoDigits(c.hour) + ":" + twoDigits(c.minute) + ":" + twoDigits(c.second) + " GMT";
}

// The same grammar as the HTTP form, except that seconds are optional and any known zone name or
// numeric offset is accepted.
std::optional<Date> parseRFC1123(std::string_view text) { return parseMailDate(text, false); }

std::optional<Date> parseISO8601(std::string_view text) {
    Scanner sc{text};
    Fields f;
    // The date needs exactly four, two and two digits joined by dashes; the separator before the
    // time may be T, t or a space.
    auto year = sc.number(4, 4);
    if (!year || !sc.literal('-')) return std::nullopt;
    auto month = sc.number(2, 2);
    if (!month || !sc.literal('-')) return std::nullopt;
    auto day = sc.number(2, 2);
    if (!day) return std::nullopt;
    if (!sc.literal('T') && !sc.literal('t') && !sc.literal(' ')) return std::nullopt;
    f.year = *year;
    f.month = *month;
    f.day = *day;
    if (!parseTime(sc, f, false)) return std::nullopt;
    // Any number of fraction digits is read, each worth a tenth of the one before: ".25" adds 0.25
    // seconds. A dot or comma with no digit after it fails.
    if (sc.literal('.') || sc.literal(',')) {
        double scale = 0.1;
        int digits = 0;
        while (!sc.atEnd() && sc.peek() >= '0' && sc.peek() <= '9') {
            f.fraction += (sc.peek() - '0') * scale;
            scale /= 10;
            ++sc.i;
            ++digits;
        }
        if (digits == 0) return std::nullopt;
    }
    // No zone, so the fields are local wall-clock time and dateFromComponents handles
    // daylight-saving gaps and repeats. The range check runs here because this path skips utcDate.
    if (sc.atEnd()) {
        if (!validFields(f)) return std::nullopt;
        DateComponents c;
        c.year = f.year;
        c.month = f.month;
        c.day = f.day;
        c.hour = f.hour;
        c.minute = f.minute;
        c.second = f.second;
        c.nanosecond = f.fraction * 1e9;
        return Calendar::dateFromComponents(c);
    }
    long offset = 0;
    // Z means offset 0; otherwise a numeric offset must follow, and zone names are not accepted
    // here.
    if (!sc.literal('Z') && !sc.literal('z')) {
        auto off = numericOffset(sc);
        if (!off) return std::nullopt;
        offset = *off;
    }
    if (!sc.atEnd()) return std::nullopt;
    return utcDate(f, offset);
}

std::string formatISO8601(Date d) {
    // The codec's writer, given whole seconds: a date is cut to its second
    // here, as its calendar components are (10:20:30.9996 stays 10:20:30),
    // where the codec rounds to the millisecond first and would write 10:20:31.
    return Codec::formatISO8601UTC(Date(std::floor(d.timeIntervalSince1970())));
}

}  // namespace DateFormat

}  // namespace ns
