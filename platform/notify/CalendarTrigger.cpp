#include "notify/CalendarTrigger.h"

#include "foundation/Calendar.h"

namespace notify {
namespace {

bool fits(const std::optional<int>& wanted, int actual) { return !wanted || *wanted == actual; }

// The moments of one day that match the time components, earliest first.
template <class F>
bool forEachTimeOfDay(const DateMatchComponents& c, F&& visit) {
    int hourFrom = c.hour.value_or(0), hourTo = c.hour.value_or(23);
    int minuteFrom = c.minute.value_or(0), minuteTo = c.minute.value_or(59);
    // Without an hour or minute every minute of the day matches, but the
    // second is then 0 unless given: the platform does not fire 60 times a
    // minute for a trigger that leaves the second out.
    int secondFrom = c.second.value_or(0), secondTo = c.second.value_or(0);
    for (int h = hourFrom; h <= hourTo; ++h)
        for (int m = minuteFrom; m <= minuteTo; ++m)
            for (int s = secondFrom; s <= secondTo; ++s)
                if (visit(h, m, s)) return true;
    return false;
}

}  // namespace

std::optional<ns::Date> CalendarTrigger::nextTriggerDate(ns::Date after) const {
    const DateMatchComponents& c = components_;
    if ((c.hour && (*c.hour < 0 || *c.hour > 23)) || (c.minute && (*c.minute < 0 || *c.minute > 59)) ||
        (c.second && (*c.second < 0 || *c.second > 59)) || (c.weekday && (*c.weekday < 1 || *c.weekday > 7)))
        return std::nullopt;

    ns::DateComponents today = ns::Calendar::components(after);
    if (c.year && *c.year < today.year) return std::nullopt;
    // Walk day by day from today; leap days and weekdays make a closed form
    // fiddly, and eight years of days is a few thousand cheap steps.
    for (int offset = 0; offset <= 366 * 8 + 2; ++offset) {
        ns::DateComponents day;
        day.year = today.year;
        day.month = today.month;
        day.day = today.day + offset;
        day.hour = 12;  // noon: never inside a daylight-saving change
        ns::DateComponents norm = ns::Calendar::components(ns::Calendar::dateFromComponents(day));
        if (c.year && norm.year > *c.year) return std::nullopt;
        if (!fits(c.year, norm.year) || !fits(c.month, norm.month) || !fits(c.day, norm.day) ||
            !fits(c.weekday, norm.weekday))
            continue;
        std::optional<ns::Date> found;
        forEachTimeOfDay(c, [&](int h, int m, int s) {
            ns::DateComponents at;
            at.year = norm.year;
            at.month = norm.month;
            at.day = norm.day;
            at.hour = h;
            at.minute = m;
            at.second = s;
            ns::Date d = ns::Calendar::dateFromComponents(at);
            if (d > after) {
                found = d;
                return true;
            }
            return false;
        });
        if (found) return found;
    }
    return std::nullopt;
}

}  // namespace notify
