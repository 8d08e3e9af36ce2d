/*
 * Counts whole local calendar days between two moments by turning each moment into a day number
 * and subtracting.
 */
#include "system/NSCalendar+Calculation.h"

#include "foundation/Calendar.h"

namespace vantuo {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t dayNumber(std::int64_t y, unsigned m, unsigned d) {
    // Counts the year from March, so a leap day falls last in it; dayNumber(1970, 1, 1) comes out
    // 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Takes only the date's local year, month and day, so the time of day drops out.
std::int64_t localDayNumber(ns::Date date) {
    ns::DateComponents c = ns::Calendar::components(date);
    return dayNumber(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day));
}

}  // namespace

std::uint64_t daysWithinEraFromDate(ns::Date from, ns::Date to) {
    return static_cast<std::uint64_t>(localDayNumber(to) - localDayNumber(from));
}

}  // namespace vantuo
