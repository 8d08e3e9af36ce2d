/*
 * Keeps the device's last coordinates and city in user defaults and announces changes to them. A
 * lazily made shared instance owns a location manager and acts as its delegate. Each valid fix is
 * passed to push messaging, stored, announced when idle and then reverse-geocoded; the lookup
 * stores or clears the city and announces the placemark. A denial clears the stored values, and
 * every authorisation change schedules a local stations download after a delay.
 */
#include "ui/browse/GeoLocationManager.h"

#include <mutex>

#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SingletonResets.h"
#include "foundation/UserDefaults.h"
#include "foundation/Value.h"
#include "sdk/PushMessaging.h"
#include "service/RadioRestAPI.h"

namespace vantuo {

namespace {

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kManagerResetRegistered =
    ns::SingletonResets::add("GeoLocationManager", [] { GeoLocationManager::resetSharedInstanceForTesting(); });

// Guards g_sharedManager across sharedInstance and the test reset.
std::mutex g_managerMutex;
std::shared_ptr<GeoLocationManager> g_sharedManager;

// Only always and when-in-use count as access; not determined, restricted and denied do not.
bool accessGranted(location::AuthorizationStatus status) {
    return status == location::AuthorizationStatus::AuthorizedAlways ||
           status == location::AuthorizationStatus::AuthorizedWhenInUse;
}

// Idle posting with coalescing on the name turns several updates queued before the run loop idles
// into one notification.
void enqueueWhenIdle(const char* name, const void* sender, ns::Value userInfo) {
    ns::Notification note;
    note.name = name;
    note.sender = sender;
    note.userInfo = std::move(userInfo);
    ns::NotificationQueue::defaultQueue().enqueue(std::move(note), ns::NotificationQueue::PostingStyle::WhenIdle,
                                                  ns::NotificationQueue::CoalesceOnName);
}

}  // namespace

std::shared_ptr<GeoLocationManager> GeoLocationManager::sharedInstance() {
    std::lock_guard lock(g_managerMutex);
    // The instance is made on the first call under the lock, and later calls get the same object
    // until the test reset clears it.
    if (!g_sharedManager) g_sharedManager = std::make_shared<GeoLocationManager>();
    return g_sharedManager;
}

void GeoLocationManager::resetSharedInstanceForTesting() {
    std::shared_ptr<GeoLocationManager> old;
    {
        std::lock_guard lock(g_managerMutex);
        // The instance is moved out under the lock and stopped after it, so no mutex is held while
        // stopping.
        old = std::move(g_sharedManager);
    }
    if (old && old->locationManager_) old->locationManager_->stopUpdatingLocation();
}

// Each instance makes its own location manager. The delegate is attached later by
// requestLocationAccess or startLocationUpdates, since weak_from_this needs a shared owner.
GeoLocationManager::GeoLocationManager() : locationManager_(location::LocationManager::create()) {}

bool GeoLocationManager::askedForLocationAuthorisation() const {
    // Any answer, including denied or restricted, counts as asked.
    return location::LocationManager::authorizationStatus() != location::AuthorizationStatus::NotDetermined;
}

void GeoLocationManager::requestLocationAccess() {
    // The answer reaches the delegate, which must be listening by then.
    locationManager_->setDelegate(weak_from_this());
    locationManager_->requestWhenInUseAuthorization();
}

void GeoLocationManager::startLocationUpdates() {
    locationManager_->setDelegate(weak_from_this());
    locationManager_->setDesiredAccuracy(kDesiredAccuracy);
    locationManager_->setDistanceFilter(kDistanceFilter);
    // Without access the manager could only fail, which would forget the
    // stored location on every call.
    if (!accessGranted(location::LocationManager::authorizationStatus())) return;
    // requestLocation asks for one fix now, and continuous updates start only when they are not
    // already running, so repeated calls do not restart them.
    locationManager_->requestLocation();
    if (!locationManager_->isUpdatingLocation()) locationManager_->startUpdatingLocation();
}

void GeoLocationManager::stopLocationUpdates() { locationManager_->stopUpdatingLocation(); }

void GeoLocationManager::removeSavedLocation() {
    auto& defaults = ns::UserDefaults::standard();
    defaults.removeObjectForKey(kLatitudeDefaultsKey);
    defaults.removeObjectForKey(kLongitudeDefaultsKey);
    // Removes the coordinates and the city name together, so later readers find no stored
    // location.
    defaults.removeObjectForKey(kLocalCityDefaultsKey);
}

void GeoLocationManager::didUpdateLocations(location::LocationManager&, const std::vector<location::Location>& fixes) {
    if (fixes.empty()) return;
    // Only the newest fix of a batch is used.
    const location::Location& fix = fixes.back();
    // An unknown accuracy or a place off the globe is a broken reading.
    if (!fix.isValidFix()) return;
    const auto [latitude, longitude] = fix.coordinate();
    // Push messaging gets the coordinates before they are stored and announced.
    sdk::PushMessaging::shared()->updateLocation(latitude, longitude);
    auto& defaults = ns::UserDefaults::standard();
    defaults.set(kLatitudeDefaultsKey, latitude);
    defaults.set(kLongitudeDefaultsKey, longitude);
    enqueueWhenIdle(kLocationUpdateNotification, this,
                    ns::Value::dict({{kLocationUpdateLocationKey, std::make_shared<location::Location>(fix)}}));
    // Every stored fix is followed by a reverse geocode that refreshes the city.
    requestReverseGeoCodeForLocation(fix);
}

void GeoLocationManager::requestReverseGeoCodeForLocation(const location::Location& fix) {
    // The geocoder is made on first use and reused for later fixes.
    if (!geocoder_) geocoder_ = location::Geocoder::create();
    // The completion holds the manager weakly and does nothing once the manager is gone.
    std::weak_ptr<GeoLocationManager> weak = weak_from_this();
    geocoder_->reverseGeocodeLocation(
        fix, [weak](const std::vector<std::shared_ptr<const location::Placemark>>& placemarks,
                    const std::optional<ns::Error>& error) {
            auto self = weak.lock();
            if (!self) return;
            auto& defaults = ns::UserDefaults::standard();
            if (error || placemarks.empty()) {
                // A failed or empty lookup removes the stored city and announces no placemark.
                defaults.removeObjectForKey(kLocalCityDefaultsKey);
                return;
            }
            // The last placemark is used. A missing or empty "City" keeps the city stored earlier,
            // but the placemark is still announced.
            const auto& placemark = placemarks.back();
            const auto city = placemark->addressDictionary().find("City");
            const std::string* name = city != placemark->addressDictionary().end() ? city->second.getString() : nullptr;
            if (name && !name->empty()) defaults.set(kLocalCityDefaultsKey, *name);
            enqueueWhenIdle(kReverseLocationUpdateNotification, self.get(),
                            ns::Value::dict({{kReverseLocationUpdatePlacemarkKey,
                                              std::const_pointer_cast<location::Placemark>(placemark)}}));
        });
}

void GeoLocationManager::didFailWithError(location::LocationManager&, const ns::Error& error) {
    // Only a denial in the location error domain clears data and stops updates; every other error
    // is ignored here.
    if (error.domain() != location::kErrorDomain || error.code() != location::kErrorDenied) return;
    removeSavedLocation();
    stopLocationUpdates();
}

void GeoLocationManager::didChangeAuthorizationStatus(location::LocationManager&,
                                                      location::AuthorizationStatus status) {
    // Restricted and denied clear the stored location, when-in-use starts updates, and the other
    // statuses change nothing in this branch.
    if (status == location::AuthorizationStatus::Restricted || status == location::AuthorizationStatus::Denied)
        removeSavedLocation();
    else if (status == location::AuthorizationStatus::AuthorizedWhenInUse)
        startLocationUpdates();
    // The download reads the coordinates stored by then, if any.
    ns::DispatchQueue::main()->after(kLocalStationsDelay, [] { RadioRestAPI::sharedInstance()->fetchLocalStations(); });
}

}  // namespace vantuo
