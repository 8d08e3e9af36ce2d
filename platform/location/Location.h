#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/Date.h"
#include "foundation/Object.h"

namespace location {

// Desired accuracies in metres, as on the platform.
inline constexpr double kAccuracyBestForNavigation = -2;
inline constexpr double kAccuracyBest = -1;
inline constexpr double kAccuracyNearestTenMeters = 10;
inline constexpr double kAccuracyHundredMeters = 100;
inline constexpr double kAccuracyKilometer = 1000;
inline constexpr double kAccuracyThreeKilometers = 3000;
inline constexpr double kDistanceFilterNone = -1;

struct Coordinate {
    double latitude = 0;
    double longitude = 0;
    bool isValid() const;  // within ±90 / ±180 and finite
    bool operator==(const Coordinate&) const = default;
};

// One fix. A negative horizontal accuracy means the position is not known
// (the platform's invalid fix); such a value is never delivered as a fix.
class Location final : public ns::Object {
public:
    Location() = default;
    Location(Coordinate coordinate, double horizontalAccuracy, ns::Date timestamp, double altitude = 0,
             double verticalAccuracy = -1)
        : coordinate_(coordinate),
          horizontalAccuracy_(horizontalAccuracy),
          timestamp_(timestamp),
          altitude_(altitude),
          verticalAccuracy_(verticalAccuracy) {}

    std::string className() const override { return "CLLocation"; }

    const Coordinate& coordinate() const { return coordinate_; }
    double horizontalAccuracy() const { return horizontalAccuracy_; }
    double verticalAccuracy() const { return verticalAccuracy_; }
    double altitude() const { return altitude_; }
    ns::Date timestamp() const { return timestamp_; }
    bool isValidFix() const { return coordinate_.isValid() && horizontalAccuracy_ >= 0; }
    // Great-circle distance in metres.
    double distanceFromLocation(const Location& other) const;

    bool operator==(const Location& o) const {
        return coordinate_ == o.coordinate_ && horizontalAccuracy_ == o.horizontalAccuracy_ &&
               timestamp_ == o.timestamp_ && altitude_ == o.altitude_ && verticalAccuracy_ == o.verticalAccuracy_;
    }

private:
    Coordinate coordinate_;
    double horizontalAccuracy_ = -1;
    ns::Date timestamp_;
    double altitude_ = 0;
    double verticalAccuracy_ = -1;
};

double distanceMetres(const Coordinate& a, const Coordinate& b);

// A configured position: "lat,lon" or "lat,lon,City" (the city may contain
// commas; surrounding spaces are ignored). Absent when malformed or out of
// range.
struct ConfiguredPosition {
    Coordinate coordinate;
    std::string city;
};
std::optional<ConfiguredPosition> parsePosition(std::string_view text);

}  // namespace location
