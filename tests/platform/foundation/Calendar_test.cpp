/*
 * Tests the Calendar helpers and the date parsers and formatters: local and UTC components, wall
 * times that daylight saving skips or repeats, day arithmetic across the changes, and weekdays. It
 * also covers HTTP, RFC 1123 and ISO 8601 texts, including the year range they allow. Tests that
 * depend on local time use the InTimeZone fixture. Before each test it sets TZ to Europe/Berlin
 * and tells Calendar of the change; afterwards it restores the previous TZ. Instants are written
 * as seconds since 1970 and compared as Date values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "foundation/Calendar.h"
#include "foundation/Codec.h"

using ns::Date;
using ns::DateComponents;
namespace Calendar = ns::Calendar;
namespace DateFormat = ns::DateFormat;

namespace {

// Runs each test in a named time zone and puts the previous one back.
class InTimeZone : public ::testing::Test {
protected:
    void SetUp() override { use("Europe/Berlin"); }
    // Puts back the TZ seen before the first use() call, or removes it if there was none. It then
    // tells Calendar again so later tests start from the restored zone.
    void TearDown() override {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        Calendar::tzChanged();
    }
    // Switches TZ. Only the first call records the original value, so a test that calls use()
    // again still gets the pre-test zone restored rather than Berlin.
    void use(const char* zone) {
        if (!captured_) {
            if (const char* tz = std::getenv("TZ")) saved_ = tz;
            captured_ = true;
        }
        setenv("TZ", zone, 1);
        // The tests expect Calendar calls after this one to follow the new zone.
        Calendar::tzChanged();
    }

private:
    bool captured_ = false;
    // Stays empty when TZ was unset before the test.
    std::optional<std::string> saved_;
};

// Wall-clock components with the time fields defaulting to midnight; fields not set here keep
// DateComponents' defaults.
DateComponents local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    DateComponents c;
    c.year = y;
    c.month = mo;
    c.day = d;
    c.hour = h;
    c.minute = mi;
    c.second = s;
    return c;
}

// Seconds since 1970 of a few fixed instants (UTC).
constexpr double kSpringGap = 1774747800;    // 2026-03-29 01:30 UTC = 03:30 CEST
constexpr double kAutumnFirst = 1792888200;  // 2026-10-25 00:30 UTC = 02:30 CEST
constexpr double kAutumnSecond = 1792891800; // 2026-10-25 01:30 UTC = 02:30 CET
constexpr double kRFC7231Example = 784111777;  // 1994-11-06 08:49:37 UTC

}  // namespace

using CalendarTest = InTimeZone;

TEST_F(CalendarTest, ComponentsInLocalTimeAndUTC) {
    // A quarter second past the first 02:30 of the autumn repeat, which is still CEST.
    Date d(kAutumnFirst + 0.25);
    DateComponents c = Calendar::components(d);
    EXPECT_EQ(c.year, 2026);
    EXPECT_EQ(c.month, 10);
    EXPECT_EQ(c.day, 25);
    EXPECT_EQ(c.hour, 2);
    EXPECT_EQ(c.minute, 30);
    EXPECT_EQ(c.weekday, 1);  // Sunday
    // The fraction 0.25 becomes 250000000 nanoseconds; the tolerance allows for rounding in the
    // double.
    EXPECT_NEAR(c.nanosecond, 250000000, 1);
    DateComponents u = Calendar::utcComponents(d);
    EXPECT_EQ(u.hour, 0);
    EXPECT_EQ(u.day, 25);
    // Before 1970 the fraction still counts forward from the whole second.
    DateComponents early = Calendar::utcComponents(Date(-0.5));
    EXPECT_EQ(early.year, 1969);
    EXPECT_EQ(early.second, 59);
    EXPECT_NEAR(early.nanosecond, 500000000, 1);
}

TEST_F(CalendarTest, DaylightSavingGapAndRepeat) {
    struct Case {
        const char* what;
        DateComponents wall;
        double expected;
    };
    // 01:59:59 CET is 1774745999. Clocks then jump to 03:00, so 02:30 has no instant and moves on
    // by the hour to 03:30 CEST, 1801 s later, equal to the explicit 03:30 case. In autumn 03:00
    // CET is 1792893600, 5400 s after kAutumnFirst. Out-of-range fields carry over: day 32 of
    // January becomes 1 February at 12:00 CET, and hour 24 is midnight CEST starting the next day.
    const Case cases[] = {
        {"before the gap", local(2026, 3, 29, 1, 59, 59), 1774745999},
        {"inside the gap moves forward by the gap", local(2026, 3, 29, 2, 30), kSpringGap},
        {"after the gap", local(2026, 3, 29, 3, 30), kSpringGap},
        {"repeated hour takes the first moment", local(2026, 10, 25, 2, 30), kAutumnFirst},
        {"after the repeat", local(2026, 10, 25, 3, 0), 1792893600},
        {"day 32 normalises", local(2026, 1, 32, 12), 1769943600},  // 2026-02-01 11:00 UTC
        {"hour 24 is the next day", local(2026, 6, 30, 24), 1782856800},  // 2026-06-30 22:00 UTC
    };
    for (const auto& c : cases)
        EXPECT_EQ(Calendar::dateFromComponents(c.wall), Date(c.expected)) << c.what;
    // Both moments of the repeated hour read back as 02:30.
    EXPECT_EQ(Calendar::components(Date(kAutumnSecond)).hour, 2);
    // The offsets tell the two 02:30 moments apart: 7200 s under CEST, 3600 s under CET.
    EXPECT_EQ(Calendar::timeZoneOffsetSeconds(Date(kAutumnFirst)), 7200);
    EXPECT_EQ(Calendar::timeZoneOffsetSeconds(Date(kAutumnSecond)), 3600);
}

TEST_F(CalendarTest, MissingFieldsStartTheUnit) {
    DateComponents c;
    c.year = 2026;
    c.month = 5;
    // With only year and month set, the day becomes 1 and the time midnight.
    EXPECT_EQ(Calendar::dateFromComponents(c), Date(1777586400));  // 2026-05-01 00:00 CEST
    c.nanosecond = 5e8;
    // A nanosecond field of 5e8 adds exactly half a second.
    EXPECT_DOUBLE_EQ(Calendar::dateFromComponents(c).timeIntervalSince1970(), 1777586400.5);
}

TEST_F(CalendarTest, DaysOnDaylightSavingDays) {
    // Day lengths in hours: 23 in spring, 25 in autumn, 24 otherwise.
    const std::pair<DateComponents, double> days[] = {
        {local(2026, 3, 29, 12), 23}, {local(2026, 10, 25, 12), 25}, {local(2026, 7, 1, 12), 24}};
    // startOfDay gives local midnight, and adding one day gives the next local midnight, so the
    // interval between them is the real day length.
    for (const auto& [noon, hours] : days) {
        Date start = Calendar::startOfDay(Calendar::dateFromComponents(noon));
        Date next = Calendar::addingDays(start, 1);
        EXPECT_EQ(next.timeIntervalSince(start), hours * 3600) << noon.month;
        EXPECT_EQ(Calendar::components(start).hour, 0);
        EXPECT_EQ(Calendar::components(next).hour, 0);
    }
    // Adding a day keeps the wall-clock time across the change.
    Date sat = Calendar::dateFromComponents(local(2026, 10, 24, 7, 0));
    Date sun = Calendar::addingDays(sat, 1);
    // From 07:00 Saturday to 07:00 Sunday across the autumn change is 25 hours.
    EXPECT_EQ(sun.timeIntervalSince(sat), 25 * 3600);
    EXPECT_EQ(Calendar::components(sun).hour, 7);
    // A wall time that the next day skips lands after the gap.
    Date gapEve = Calendar::dateFromComponents(local(2026, 3, 28, 2, 30));
    // 02:30 exists on the 28th but not on the 29th, so adding a day gives 03:30 CEST, as in the
    // gap case.
    EXPECT_EQ(Calendar::addingDays(gapEve, 1), Date(kSpringGap));
    // Going back a day from Sunday 07:00 gives the Saturday 07:00 it came from.
    EXPECT_EQ(Calendar::addingDays(sun, -1), sat);
}

TEST_F(CalendarTest, StartOfDayWhereMidnightDoesNotExist) {
    // Clocks in Santiago jumped from 00:00 to 01:00 on 2022-09-11.
    use("America/Santiago");
    Date noon = Calendar::dateFromComponents(local(2022, 9, 11, 12));
    DateComponents start = Calendar::components(Calendar::startOfDay(noon));
    EXPECT_EQ(start.day, 11);
    // On that day local midnight does not exist, so startOfDay returns the first existing moment,
    // 01:00.
    EXPECT_EQ(start.hour, 1);
}

TEST_F(CalendarTest, WeekdaysAndSameDay) {
    Date sunday = Calendar::dateFromComponents(local(2026, 3, 29, 12));
    // Weekdays run from 1 for Sunday to 7 for Saturday, wrapping back to 1 after seven days.
    const int expected[] = {1, 2, 3, 4, 5, 6, 7, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Calendar::weekday(Calendar::addingDays(sunday, i)), expected[i]) << i;
    EXPECT_EQ(Calendar::weekday(Calendar::addingDays(sunday, -1)), 7);
    EXPECT_EQ(Calendar::weekday(Date(0)), 5);  // Thursday, 1970-01-01

    // 23:30 UTC on the 28th is already the 29th in Berlin.
    Date lateUTC(1774740600);  // 2026-03-28 23:30 UTC = 2026-03-29 00:30 CET
    // isSameDay compares both dates in the current zone.
    EXPECT_TRUE(Calendar::isSameDay(lateUTC, sunday));
    // One hour earlier is 23:30 on the 28th in Berlin.
    EXPECT_FALSE(Calendar::isSameDay(lateUTC.addingTimeInterval(-3600), sunday));
    use("America/New_York");
    // In New York the same instant is still the evening of the 28th, while Berlin's Sunday noon is
    // the morning of the 29th there, so the days differ.
    EXPECT_FALSE(Calendar::isSameDay(lateUTC, sunday));
}

TEST(HTTPDate, ThreeFormsParse) {
    const char* forms[] = {
        "Sun, 06 Nov 1994 08:49:37 GMT",
        "Sunday, 06-Nov-94 08:49:37 GMT",
        "Sun Nov  6 08:49:37 1994",
        "sun, 06 nov 1994 08:49:37 gmt",
        "Sun Nov 6 08:49:37 1994",
    };
    // Each form names the same instant: the RFC 1123 form, the RFC 850 form with its two-digit
    // year read as 1994, and the asctime form with one or two spaces before the day. Month,
    // weekday and zone names match regardless of case.
    for (const char* text : forms) EXPECT_EQ(DateFormat::parseHTTPDate(text), Date(kRFC7231Example)) << text;
}

TEST(HTTPDate, RejectsMalformed) {
    const char* bad[] = {
        "",
        "Sun, 06 Nov 1994 08:49:37",       // no zone
        "Sun, 06 Nov 1994 08:49:37 EST",   // HTTP dates are GMT
        "Sun, 31 Nov 1994 08:49:37 GMT",   // no 31 November
        "Sun, 06 Foo 1994 08:49:37 GMT",
        "Sun, 06 Nov 1994 25:49:37 GMT",
        "Sun, 06 Nov 1994 08:49 GMT",
        "Sun, 06 Nov 1994 08:49:37 GMT junk",
        "Sunday, 06-Nov-94 08:49:37",
        "Sun Nov  6 08:49:37",
        "1994-11-06T08:49:37Z",
    };
    // Refused: missing or non-GMT zones, impossible dates or times, missing seconds, trailing
    // text, and ISO 8601.
    for (const char* text : bad) EXPECT_FALSE(DateFormat::parseHTTPDate(text).has_value()) << text;
}

TEST(HTTPDate, FormatsRFC1123InGMT) {
    // The 0.9 s fraction is cut, not rounded up to :38.
    EXPECT_EQ(DateFormat::formatHTTPDate(Date(kRFC7231Example + 0.9)), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(DateFormat::formatHTTPDate(Date(0)), "Thu, 01 Jan 1970 00:00:00 GMT");
    Date now(1765584000);
    // Formatting then parsing a whole-second date gives it back exactly.
    EXPECT_EQ(DateFormat::parseHTTPDate(DateFormat::formatHTTPDate(now)), now);
}

// Dates reach the formatters from archives, cookies and servers. Each text
// has four-digit years and parses back; a date beyond them is written as the
// nearest one, and anything a double holds formats without undefined
// behaviour (the sanitizer build checks that).
TEST(HTTPDate, FourDigitYearsAtTheEdges) {
    const std::pair<double, const char*> cases[] = {
        {-62135596800.0, "Mon, 01 Jan 0001 00:00:00 GMT"},  // the first second of year 1
        {-59011459200.0, "Fri, 01 Jan 0100 00:00:00 GMT"},
        {-30610224000.0, "Wed, 01 Jan 1000 00:00:00 GMT"},
        {-30610224001.0, "Tue, 31 Dec 0999 23:59:59 GMT"},
        {253402300799.0, "Fri, 31 Dec 9999 23:59:59 GMT"},
        {253402300800.0, "Fri, 31 Dec 9999 23:59:59 GMT"},   // year 10000: the nearest
        {9.3e18, "Fri, 31 Dec 9999 23:59:59 GMT"},           // beyond 2^63 s
        {-1e300, "Mon, 01 Jan 0001 00:00:00 GMT"},
    };
    // Parsing each text gives the input clamped to years 1 through 9999. For example, 253402300800
    // formats as the last second of 9999 and parses back as 253402300799.
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(DateFormat::formatHTTPDate(Date(seconds)), text) << seconds;
        const double expected = std::clamp(seconds, -62135596800.0, 253402300799.0);
        EXPECT_EQ(DateFormat::parseHTTPDate(text), Date(expected)) << text;
    }
    EXPECT_EQ(ns::Codec::formatISO8601UTC(Date(9.3e18)), "9999-12-31T23:59:59Z");
    // Even a fraction of 0.9996 s before year 10000, with the second argument true, stays in 9999.
    EXPECT_EQ(ns::Codec::formatISO8601UTC(Date(253402300799.9996), true), "9999-12-31T23:59:59Z");
    EXPECT_EQ(ns::Codec::formatISO8601UTC(Date(-1e300)), "0001-01-01T00:00:00Z");
    // NaN formats as the 1970 epoch.
    EXPECT_EQ(DateFormat::formatISO8601(Date(std::nan(""))), "1970-01-01T00:00:00Z");
    (void)Calendar::utcComponents(Date(-9.3e18));
    // Year 0 is no date of these formats.
    EXPECT_FALSE(DateFormat::parseHTTPDate("Sat, 01 Jan 0000 00:00:00 GMT"));
    EXPECT_FALSE(ns::Codec::parseISO8601UTC("0000-01-01T00:00:00Z"));
}

TEST(RFC1123, ZoneNamesAndOffsets) {
    // 2003-06-10 04:00:00 in each zone, as seconds since 1970 in UTC.
    constexpr double kWall = 1055217600;  // 2003-06-10 04:00:00 UTC
    const std::pair<const char*, double> zones[] = {
        {"GMT", 0},      {"UT", 0},      {"UTC", 0},    {"Z", 0},      {"EST", -5},  {"EDT", -4},
        {"CST", -6},     {"CDT", -5},    {"MST", -7},   {"MDT", -6},   {"PST", -8},  {"PDT", -7},
        {"+0200", 2},    {"-0500", -5},  {"+05:30", 5.5}, {"+0000", 0}, {"-0000", 0}, {"GMT+02:00", 2},
        {"CEST", 2},
    };
    for (const auto& [zone, hours] : zones) {
        std::string text = std::string("Tue, 10 Jun 2003 04:00:00 ") + zone;
        // The zone offset is subtracted from the wall time. EST is -5, so 04:00 EST is 09:00 UTC,
        // kWall + 18000. +05:30 counts as 5.5 hours and moves the instant 19800 s earlier.
        // GMT+02:00 and CEST both count as +2.
        EXPECT_EQ(DateFormat::parseRFC1123(text), Date(kWall - hours * 3600)) << text;
    }
}

TEST(RFC1123, FeedVariants) {
    constexpr double kWall = 1055217600;
    const char* good[] = {
        "Tue, 10 Jun 2003 04:00:00 GMT",
        "10 Jun 2003 04:00:00 GMT",      // weekday is optional in mail dates
        "Tue, 10 Jun 2003 04:00 GMT",    // so are the seconds
        "Tue,  10 Jun 2003 04:00:00 GMT ",
        "Tue, 10 Jun 03 04:00:00 GMT",
    };
    // Two spaces after the comma and a trailing space are accepted, and the two-digit year 03
    // reads as 2003.
    for (const char* text : good) EXPECT_EQ(DateFormat::parseRFC1123(text), Date(kWall)) << text;
    const char* bad[] = {
        "Tue, 10 Jun 2003 04:00:00",         // no zone
        "Tue, 10 Jun 2003 04:00:00 XYZ",     // unknown zone
        "Tue, 10 Jun 2003 04:00:00 A",       // military letters other than Z are unreliable
        "Tue, 10 Jun 2003 04:00:00 +2",
        "Tuesday, 10 Jun 2003 04:00:00 GMT",
        "Tue 10 Jun 2003 04:00:00 GMT",
        "Tue, 30 Feb 2003 04:00:00 GMT",
        "2003-06-10T04:00:00Z",
    };
    // Refused: no zone, an unknown zone, a military letter other than Z, a one-digit offset, a
    // full weekday name, a weekday without its comma, 30 February, and ISO 8601.
    for (const char* text : bad) EXPECT_FALSE(DateFormat::parseRFC1123(text).has_value()) << text;
}

using ISO8601 = InTimeZone;

TEST_F(ISO8601, Forms) {
    constexpr double t = 1494584430;  // 2017-05-12T10:20:30Z
    // The offset is subtracted to reach UTC, so 12:20:30+02:00 and 05:20:30-05:00 both equal
    // 10:20:30Z. The offset may have a colon, lack one, or give hours alone. T and Z may be
    // lowercase, and a space may replace T. Texts without a zone are read in the fixture's Berlin
    // time: CEST in May, so 12:20:30 local equals t, and CET in December, so midnight is 23:00 UTC
    // the day before.
    const std::pair<const char*, double> cases[] = {
        {"2017-05-12T10:20:30Z", t},
        {"2017-05-12t10:20:30z", t},
        {"2017-05-12 10:20:30Z", t},
        {"2017-05-12T12:20:30+02:00", t},
        {"2017-05-12T12:20:30+0200", t},
        {"2017-05-12T12:20:30+02", t},
        {"2017-05-12T05:20:30-05:00", t},
        {"2017-05-12T10:20:30.250Z", t + 0.25},
        {"2017-05-12T10:20:30.5+00:00", t + 0.5},
        {"2017-05-12T12:20:30", t},        // no zone: local time (CEST)
        {"2017-05-12T12:20:30.125", t + 0.125},
        {"2017-12-05T00:00:00", 1512428400},  // winter: CET
    };
    for (const auto& [text, expected] : cases) {
        auto d = DateFormat::parseISO8601(text);
        ASSERT_TRUE(d.has_value()) << text;
        EXPECT_NEAR(d->timeIntervalSince1970(), expected, 1e-6) << text;
    }
    const char* bad[] = {
        "2017-12-05",            // a date alone is no moment
        "2017-05-12T10:20Z",
        "2017-13-12T10:20:30Z",
        "2017-02-29T10:20:30Z",  // not a leap year
        "2017-05-12T10:20:30.Z",
        "2017-05-12T10:20:30+2:00",
        "2017-05-12T10:20:30Z trailing",
        "17-05-12T10:20:30Z",
        "",
    };
    // Refused: a date alone, missing seconds, month 13, 29 February 2017, a dot with no digits, a
    // one-digit offset hour, trailing text, a two-digit year, and empty input.
    for (const char* text : bad) EXPECT_FALSE(DateFormat::parseISO8601(text).has_value()) << text;
}

TEST_F(ISO8601, FormatIsUTCAndRoundTrips) {
    // The fraction is dropped and the text ends in Z even though the fixture's local zone is
    // Berlin.
    EXPECT_EQ(DateFormat::formatISO8601(Date(1494584430.75)), "2017-05-12T10:20:30Z");
    EXPECT_EQ(DateFormat::formatISO8601(Date(0)), "1970-01-01T00:00:00Z");
    // Cut to the second, never rounded up into the next one.
    EXPECT_EQ(DateFormat::formatISO8601(Date(1494584430.9996)), "2017-05-12T10:20:30Z");
    // -0.25 lies in the last second of 1969, so the cut goes down to 23:59:59, not up to 1970.
    EXPECT_EQ(DateFormat::formatISO8601(Date(-0.25)), "1969-12-31T23:59:59Z");
    Date d(1792888200);
    EXPECT_EQ(DateFormat::parseISO8601(DateFormat::formatISO8601(d)), d);
}
