#pragma once

#include <memory>
#include <vector>

// The notification it posts and the defaults it keeps the last fix in.
#include "service/LastLocation.h"

namespace location {
class LocationManager;
}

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

    // Whether the listener has been asked for location access already (any
    // answer counts): the home's local carousel invites to share the
    // location until then.
    bool askedForLocationAuthorisation() const;
    // Asks the listener for access while the application is in use; once
    // asked, the answer stays.
    void requestLocationAccess();
    // Follows the device's position while access is granted; each fix lands
    // in locationManagerDidUpdateLocations. Without access nothing starts.
    void startLocationUpdates();

    GeoLocationManager() = default;
    GeoLocationManager(const GeoLocationManager&) = delete;
    GeoLocationManager& operator=(const GeoLocationManager&) = delete;

private:
    class Forwarder;
    void ensureManager();
    std::shared_ptr<location::LocationManager> manager_;
    std::shared_ptr<Forwarder> forwarder_;
};
