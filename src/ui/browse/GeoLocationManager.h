#pragma once

#include <memory>
#include <vector>

// Posted (through the default notification queue, when the main run loop is
// idle, one per burst of fixes) after each location fix; sender the
// location manager, user info "location" = {"latitude", "longitude"}.
inline constexpr const char* kLocationUpdateNotification = "LocationUpdate";
inline constexpr const char* kLocationUpdateLocationKey = "location";
// User defaults with the last fix, as numbers (degrees).
inline constexpr const char* kLatitudeDefaultsKey = "latitude";
inline constexpr const char* kLongitudeDefaultsKey = "longitude";

// One location fix.
struct GeoLocation {
    double latitude = 0;
    double longitude = 0;
};

// The application's location source: keeps the last fix in the user
// defaults, where the web-service client reads it to ask for local
// stations. Making it asks for nothing: no permission is requested and no
// updates are started.
class GeoLocationManager {
public:
    static std::shared_ptr<GeoLocationManager> sharedInstance();
    // Tests: the next sharedInstance() makes a new one.
    static void resetSharedInstanceForTesting();

    // locationManager:didUpdateLocations:. The last location of the list
    // counts; an empty list changes nothing.
    void locationManagerDidUpdateLocations(const std::vector<GeoLocation>& locations);

    GeoLocationManager() = default;
    GeoLocationManager(const GeoLocationManager&) = delete;
    GeoLocationManager& operator=(const GeoLocationManager&) = delete;
};
