/*
 * Parses configured positions, checks coordinate ranges, and measures great-circle distance with
 * the haversine formula on a spherical Earth.
 */
#include "location/Location.h"

#include <charconv>
#include <cmath>

namespace location {
namespace {

// The unsigned char casts keep std::isspace defined for bytes above 127.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::optional<double> number(std::string_view s) {
    s = trim(s);
    // std::from_chars does not accept a leading '+', so one is dropped here; "+48.8" parses as
    // 48.8.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole trimmed text must be consumed: "12abc" and an empty field are both rejected.
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

}  // namespace

bool Coordinate::isValid() const {
    // std::isfinite rejects the "nan" and "inf" that from_chars accepts.
    return std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90 &&
           std::fabs(longitude) <= 180;
}

double distanceMetres(const Coordinate& a, const Coordinate& b) {
    constexpr double kEarthRadius = 6371008.8;  // mean radius, metres
    constexpr double kRad = M_PI / 180;
    double dLat = (b.latitude - a.latitude) * kRad;
    double dLon = (b.longitude - a.longitude) * kRad;
    double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
               std::cos(a.latitude * kRad) * std::cos(b.latitude * kRad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // std::min clamps rounding error so asin never sees more than 1. For one degree of latitude, h
    // = sin²(0.008727) ≈ 7.615e-5 and asin(√h) ≈ 0.008727; multiplied by 2·6371008.8, that gives
    // about 111,195 m.
    return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

double Location::distanceFromLocation(const Location& other) const {
    return distanceMetres(coordinate_, other.coordinate_);
}

std::optional<ConfiguredPosition> parsePosition(std::string_view text) {
    auto first = text.find(',');
    if (first == std::string_view::npos) return std::nullopt;
    auto second = text.find(',', first + 1);
    auto lat = number(text.substr(0, first));
    // Without a second comma, the longitude runs to the end. For " 48.85, 2.35 , Paris, France",
    // only the first two commas split: the result is 48.85, 2.35 and the city "Paris, France".
    auto lon = number(text.substr(first + 1, second == std::string_view::npos ? std::string_view::npos
                                                                              : second - first - 1));
    if (!lat || !lon) return std::nullopt;
    ConfiguredPosition p{{*lat, *lon}, {}};
    if (!p.coordinate.isValid()) return std::nullopt;
    if (second != std::string_view::npos) p.city = std::string(trim(text.substr(second + 1)));
    return p;
}

}  // namespace location
