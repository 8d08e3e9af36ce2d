#pragma once

#include <optional>

#include "foundation/Date.h"

namespace notify {

// The components a calendar trigger matches. An absent component matches
// any value; the weekday counts Sunday 1 to Saturday 7. Components are wall
// time in the local time zone, so "07:00" stays 07:00 across a change of
// daylight-saving time.
struct DateMatchComponents {
    std::optional<int> year{}, month{}, day{}, hour{}, minute{}, second{}, weekday{};
    bool operator==(const DateMatchComponents&) const = default;
};

// A trigger that fires when the local date matches its components (the
// second is 0 unless given). A repeating trigger fires at every match; a
// one-shot one at the first match after it was added.
class CalendarTrigger {
public:
    CalendarTrigger() = default;
    CalendarTrigger(DateMatchComponents components, bool repeats) : components_(components), repeats_(repeats) {}

    const DateMatchComponents& dateComponents() const { return components_; }
    bool repeats() const { return repeats_; }

    // The first matching moment strictly after `after`, or nothing when no
    // date within the next eight years matches (a 30 February, a year gone
    // by). A wall time that a daylight-saving change skips matches at the
    // same distance past the jump (02:30 on the spring day fires at 03:30).
    std::optional<ns::Date> nextTriggerDate(ns::Date after) const;

    bool operator==(const CalendarTrigger&) const = default;

private:
    DateMatchComponents components_;
    bool repeats_ = false;
};

}  // namespace notify
