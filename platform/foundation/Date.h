#pragma once

#include <compare>
#include <cstdint>
#include <functional>

namespace ns {

using TimeInterval = double;  // seconds

// A point in wall-clock time, seconds since 1970-01-01 00:00:00 UTC.
// Date::now() reads the process clock, so a test's manual clock moves it.
class Date {
public:
    constexpr Date() = default;
    constexpr explicit Date(TimeInterval secondsSince1970) : t_(secondsSince1970) {}

    static Date now();
    static constexpr Date distantPast() { return Date(-62135769600.0); }
    static constexpr Date distantFuture() { return Date(64092211200.0); }

    constexpr TimeInterval timeIntervalSince1970() const { return t_; }
    constexpr TimeInterval timeIntervalSince(Date other) const { return t_ - other.t_; }
    TimeInterval timeIntervalSinceNow() const;
    constexpr Date addingTimeInterval(TimeInterval s) const { return Date(t_ + s); }

    constexpr auto operator<=>(const Date&) const = default;
    constexpr bool operator==(const Date&) const = default;

private:
    TimeInterval t_ = 0;
};

}  // namespace ns

template <>
struct std::hash<ns::Date> {
    std::size_t operator()(ns::Date d) const noexcept { return std::hash<double>()(d.timeIntervalSince1970()); }
};
