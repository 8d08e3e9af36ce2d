#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "foundation/Error.h"
#include "location/Geocoder.h"
#include "location/Location.h"
#include "location/LocationManager.h"
// The notification it posts and the defaults it keeps the last fix in.
#include "service/LastLocation.h"

namespace vantuo {

// The application's location source: keeps the last fix in the user
// defaults (where the web-service client reads it to ask for local
// stations) with the city it lies in, and announces each fix. Making it
// asks for nothing: no permission is requested and no updates start until
// startLocationUpdates(). Main thread only.
class GeoLocationManager : public location::LocationManagerDelegate,
                           public std::enable_shared_from_this<GeoLocationManager> {
public:
    // Wanted accuracy and the move that makes a new fix.
    static constexpr double kDesiredAccuracy = location::kAccuracyThreeKilometers;
    static constexpr double kDistanceFilter = 1000;
    // After any change of the authorization, the local stations are
    // downloaded again this much later.
    static constexpr double kLocalStationsDelay = 2;

    static std::shared_ptr<GeoLocationManager> sharedInstance();
    // Tests: the next sharedInstance() makes a new one.
    static void resetSharedInstanceForTesting();

    GeoLocationManager();
    GeoLocationManager(const GeoLocationManager&) = delete;
    GeoLocationManager& operator=(const GeoLocationManager&) = delete;

    const std::shared_ptr<location::LocationManager>& locationManager() const { return locationManager_; }

    // Whether the listener has been asked for location access already (any
    // answer counts): the home's local carousel invites to share the
    // location until then.
    bool askedForLocationAuthorisation() const;
    // Asks the listener for access while the application is in use; once
    // asked, the answer stays.
    void requestLocationAccess();
    // Hears the location manager from now on and, while access is granted,
    // asks for a fix now and follows moves of 1000 m.
    void startLocationUpdates();
    void stopLocationUpdates();
    // Forgets the stored coordinates and city.
    void removeSavedLocation();
    // Stores the city of the location as "LocalCity" (or forgets it when
    // none is found) and announces the place found.
    void requestReverseGeoCodeForLocation(const location::Location& fix);

    // location::LocationManagerDelegate
    // The last fix of the list counts; an empty list, or a last entry that
    // is no fix (unknown accuracy, off the globe), changes nothing.
    void didUpdateLocations(location::LocationManager&, const std::vector<location::Location>& fixes) override;
    // Denied access (code 1) forgets the location and stops; other errors
    // change nothing.
    void didFailWithError(location::LocationManager&, const ns::Error& error) override;
    // Restricted or denied forget the location, when in use starts updates;
    // in every case the local stations are downloaded 2 s later.
    void didChangeAuthorizationStatus(location::LocationManager&, location::AuthorizationStatus status) override;

private:
    std::shared_ptr<location::LocationManager> locationManager_;
    std::shared_ptr<location::Geocoder> geocoder_;
};

}  // namespace vantuo
