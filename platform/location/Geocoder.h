#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Value.h"
#include "location/Location.h"

namespace location {

// A place found for a location. `addressDictionary` carries the platform's
// address keys ("City", "Country", "CountryCode", "Name").
class Placemark final : public ns::Object {
public:
    Placemark(Location location, std::string name, std::string locality, std::string country = {},
              std::string isoCountryCode = {});
    std::string className() const override { return "CLPlacemark"; }

    const Location& location() const { return location_; }
    const std::string& name() const { return name_; }
    const std::string& locality() const { return locality_; }
    const std::string& country() const { return country_; }
    const std::string& isoCountryCode() const { return isoCountryCode_; }
    const ns::Dictionary& addressDictionary() const { return address_; }

private:
    Location location_;
    std::string name_, locality_, country_, isoCountryCode_;
    ns::Dictionary address_;
};

// Reverse geocoding without a network: the configured position's city (the
// third field of VANTUO_LOCATION, the preference, or the driver's) names
// every location within kConfiguredRadius of that position; places that
// tests add name theirs. Anything else has no placemark
// (kErrorGeocodeFoundNoResult). Replies arrive on the main run loop.
class Geocoder : public std::enable_shared_from_this<Geocoder> {
public:
    using Completion = std::function<void(const std::vector<std::shared_ptr<const Placemark>>&,
                                          const std::optional<ns::Error>&)>;
    static constexpr double kConfiguredRadius = 25000;

    static std::shared_ptr<Geocoder> create();

    // Requests are answered in turn, each on a later pass of the run loop.
    void reverseGeocodeLocation(const Location& location, Completion completion);
    // Requests not answered yet end with kErrorGeocodeCanceled.
    void cancelGeocode();
    bool isGeocoding() const { return pending_ > 0; }

    // Test driver: a place with its city, found for locations within
    // `radius` metres of `centre`. Places are process-wide.
    static void addPlace(Coordinate centre, double radius, std::string city, std::string country = {});
    static void resetPlacesForTesting();

    Geocoder() = default;

private:
    int pending_ = 0;
    unsigned generation_ = 0;
};

}  // namespace location
