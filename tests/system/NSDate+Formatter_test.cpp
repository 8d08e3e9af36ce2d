/*
 * Tests the date helpers from NSDate+Formatter and NSCalendar+Calculation under Berlin time and
 * the sandbox's fixed clock. It covers parsing RFC 1123 and last-modified stamps, the
 * local-midnight fallback, duration texts, relative day names, ISO day strings and whole-day
 * differences, mostly in US English with German and British cases.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "foundation/Bundle.h"
#include "foundation/Calendar.h"
#include "support/TestEnvironment.h"
#include "system/NSCalendar+Calculation.h"
#include "system/NSDate+Formatter.h"

using ns::Date;
using namespace vantuo;

namespace {

// Builds a local time through ns::Calendar, so results follow the TZ set in SetUp.
ns::Date local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    ns::DateComponents c;
    c.year = y;
    c.month = mo;
    c.day = d;
    c.hour = h;
    c.minute = mi;
    c.second = s;
    return ns::Calendar::dateFromComponents(c);
}

// The Sandbox's clock starts at 2025-12-13 00:00 UTC: Saturday 01:00 in Berlin.
class DateHelpers : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        // TZ is set before tzChanged, so the calendar rereads the zone.
        setenv("TZ", "Europe/Berlin", 1);
        ns::Calendar::tzChanged();
        // Each test starts in en_US because some tests switch locales.
        useLocale("en_US");
    }
    void TearDown() override {
        useLocale("en_US");
        Sandbox::TearDown();
    }
    void useLocale(const char* id) {
        setenv("VANTUO_LOCALE", id, 1);
        // Reset so the next lookup reads VANTUO_LOCALE again.
        ns::Locale::resetForTesting();
    }
};

}  // namespace

TEST_F(DateHelpers, PublicationDatesInRFC1123Form) {
    constexpr double kUTC = 1055217600;  // 2003-06-10 04:00:00 UTC
    // nullopt marks texts that must not parse: a date without a time, the ISO form, the empty
    // string.
    const std::pair<const char*, std::optional<double>> cases[] = {
        // The form podcast feeds write must read (a stray quote after the
        // zone field would reject every one of them).
        {"Tue, 10 Jun 2003 04:00:00 GMT", kUTC},
        {"Tue, 10 Jun 2003 06:00:00 +0200", kUTC},
        {"Tue, 10 Jun 2003 00:00:00 EDT", kUTC},
        {"Tue, 10 Jun 2003 04:00:00 UTC", kUTC},
        {"Tue, 10 Jun 2003", std::nullopt},
        {"2003-06-10T04:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        // Every zone form gives one instant: 06:00 +0200 and 00:00 EDT (UTC-4) are both 04:00 UTC.
        auto date = dateForRFC12234String(text);
        if (expected)
            EXPECT_EQ(date, Date(*expected)) << text;
        else
            EXPECT_FALSE(date.has_value()) << text;
    }
}

TEST_F(DateHelpers, LastModifiedStamps) {
    constexpr double kUTC = 1512469230;  // 2017-12-05 10:20:30 UTC
    EXPECT_EQ(dateForLastModifiedString("2017-12-05T10:20:30Z"), Date(kUTC));
    // The offset after Z is applied: 11:20:30 at +0100 is 10:20:30 UTC.
    EXPECT_EQ(dateForLastModifiedString("2017-12-05T11:20:30Z+0100"), Date(kUTC));
    EXPECT_EQ(dateForLastModifiedString("2017-12-05T11:20:30+01:00"), Date(kUTC));
    EXPECT_FALSE(dateForLastModifiedString("2017-12-05").has_value());
    EXPECT_FALSE(dateForLastModifiedString("yesterday").has_value());

    EXPECT_EQ(dateForLastModifiedStringWithZeros("2017-12-05T11:20:30.000+0100"), Date(kUTC));
    // Fractional seconds are kept: .250 adds 0.25 s.
    EXPECT_EQ(dateForLastModifiedStringWithZeros("2017-12-05T10:20:30.250Z"), Date(kUTC + 0.25));
    EXPECT_EQ(dateForLastModifiedStringWithZeros(ns::Value("2017-12-05T10:20:30.000Z")), Date(kUTC));
}

TEST_F(DateHelpers, UnreadableLastModifiedIsTheStartOfTheLocalDay) {
    // Berlin is UTC+1 in December, so midnight on the 13th is 23:00 UTC on the 12th.
    const Date startOfSaturday = local(2025, 12, 13);  // 2025-12-12 23:00 UTC
    EXPECT_EQ(startOfSaturday, Date(1765580400));
    EXPECT_EQ(dateForLastModifiedStringWithZeros(std::nullopt), startOfSaturday);
    EXPECT_EQ(dateForLastModifiedStringWithZeros("2017-12-05"), startOfSaturday);
    EXPECT_EQ(dateForLastModifiedStringWithZeros(""), startOfSaturday);
    EXPECT_EQ(dateForLastModifiedStringWithZeros(ns::Value()), startOfSaturday);
    // Null, empty, date-only and non-string inputs all fall back to local midnight of the clock's
    // day.
    EXPECT_EQ(dateForLastModifiedStringWithZeros(ns::Value(42)), startOfSaturday);
    // 23:30 UTC is already Sunday in Berlin.
    clock_->setWallTime(Date(1765668600));
    EXPECT_EQ(dateForLastModifiedStringWithZeros(std::nullopt), local(2025, 12, 14));
}

TEST_F(DateHelpers, DurationTexts) {
    // Seconds round to the nearest minute, half up: 12:29 gives 12 min and 12:30 gives 13 min, and
    // a zero minute part is left out, as in "1 hr". A single space means the text did not read.
    const std::pair<const char*, const char*> cases[] = {
        {"00:45", "1 min"},
        {"12:29", "12 min"},
        {"12:30", "13 min"},
        {"5:07", "5 min"},
        {"01:02:40", "1 hr, 3 min"},
        {"01:00:10", "1 hr"},
        {"59:30", "1 hr"},
        {"00:00", "0 min"},
        // Durations, not times of day: more than 59 minutes in the short
        // form, more than 12 hours (and hour 00) in the long form.
        {"75:00", "1 hr, 15 min"},
        {"13:05:00", "13 hr, 5 min"},
        {"00:10:00", "10 min"},
        // The hour with one digit, as feeds often write it.
        {"1:02:40", "1 hr, 3 min"},
        {"0:45:29", "45 min"},
        {"9:59:59", "10 hr"},
        // Lengths other than up to 5, 7 or 8 characters, and texts that do
        // not read.
        {"100:00", " "},
        {"100:00:00", " "},
        {"1:2:40", " "},
        {"12:3:45", " "},
        {"1-02:40", " "},
        {"1:60:00", " "},
        {"", " "},
        {"ab:cd", " "},
        {"12:61", " "},
        {"01:60:00", " "},
        {"1234", " "},
        {"01-02-40", " "},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(durationsForDurationString(text), expected) << text;
}

TEST_F(DateHelpers, DurationTextsInTheUsersLanguage) {
    useLocale("de_DE");
    // German uses its own unit words and keeps the comma layout.
    EXPECT_EQ(durationsForDurationString("01:02:40"), "1 Std., 3 Min.");
    useLocale("xx_XX");  // a language without words falls back to English
    EXPECT_EQ(durationsForDurationString("01:02:40"), "1 hr, 3 min");
}

TEST_F(DateHelpers, RelativeDayNames) {
    struct Case {
        Date date;
        const char* en;
        const char* de;
    };
    // Relative to Saturday 13 December: today and yesterday by name; in English two days back
    // shows a date while German says Vorgestern; days back to Sunday the 7th show the weekday;
    // older days and tomorrow show a full date.
    const Case cases[] = {
        {local(2025, 12, 13, 0, 30), "Today", "Heute"},
        {local(2025, 12, 12, 23, 59), "Yesterday", "Gestern"},
        {local(2025, 12, 11, 8), "Dec 11, 2025", "Vorgestern"},
        {local(2025, 12, 9, 12), "Tuesday", "Dienstag"},
        {local(2025, 12, 7, 0, 0), "Sunday", "Sonntag"},
        {local(2025, 12, 6, 23, 59), "Dec 6, 2025", "06.12.2025"},
        {local(2025, 12, 14, 9), "Dec 14, 2025", "14.12.2025"},  // tomorrow
        {local(2024, 2, 29, 9), "Feb 29, 2024", "29.02.2024"},
    };
    for (const auto& c : cases) EXPECT_EQ(dayNameRelative(c.date), c.en) << c.en;
    useLocale("de_DE");
    for (const auto& c : cases) EXPECT_EQ(dayNameRelative(c.date), c.de) << c.de;
    useLocale("en_GB");
    // en_GB puts the day before the month.
    EXPECT_EQ(dayNameRelative(local(2025, 12, 6, 12)), "6 Dec 2025");
}

TEST_F(DateHelpers, ExtendedISODateIsTheLocalDay) {
    // 23:30 UTC on the 12th is 00:30 on the 13th in Berlin, so the local day is printed.
    EXPECT_EQ(extendedISODate(Date(1765582200)), "2025-12-13");  // 2025-12-12 23:30 UTC
    // A local time in the hour skipped by the spring change still prints as that day.
    EXPECT_EQ(extendedISODate(local(2026, 3, 29, 2, 30)), "2026-03-29");
    // Years are padded to four digits.
    EXPECT_EQ(extendedISODate(local(987, 1, 2)), "0987-01-02");
}

TEST_F(DateHelpers, WholeDayDifference) {
    const Date today = local(2025, 12, 13, 0, 1);
    // Days count by calendar date, not by 24-hour spans: two minutes across midnight make one day.
    EXPECT_EQ(daysWithinEraFromDate(local(2025, 12, 12, 23, 59), today), 1u);
    EXPECT_EQ(daysWithinEraFromDate(local(2025, 12, 13, 23, 59), today), 0u);
    // One year back across 2025, which has no 29 February, is 365 days.
    EXPECT_EQ(daysWithinEraFromDate(local(2024, 12, 13, 12), today), 365u);
    // Across the spring change the day with 23 hours still counts as one.
    EXPECT_EQ(daysWithinEraFromDate(local(2026, 3, 28, 23, 30), local(2026, 3, 30, 0, 15)), 2u);
    // Backwards wraps around.
    EXPECT_EQ(daysWithinEraFromDate(today, local(2025, 12, 12, 12)), std::numeric_limits<std::uint64_t>::max());
}
