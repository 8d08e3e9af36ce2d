#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "location/Location.h"

namespace location {

inline constexpr const char* kErrorDomain = "kCLErrorDomain";
enum ErrorCode : long { kErrorLocationUnknown = 0, kErrorDenied = 1, kErrorGeocodeFoundNoResult = 8, kErrorGeocodeCanceled = 10 };

enum class AuthorizationStatus : int {
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    AuthorizedAlways = 3,
    AuthorizedWhenInUse = 4,
};

// The user-defaults key of the configured position (same text form as
// VANTUO_LOCATION, which wins).
inline constexpr const char* kLocationPreferenceKey = "VantuoLocation";

class LocationManager;

// Held weakly; every call arrives on the main run loop.
class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;
    virtual void didUpdateLocations(LocationManager&, const std::vector<Location>&) {}
    virtual void didFailWithError(LocationManager&, const ns::Error&) {}
    virtual void didChangeAuthorizationStatus(LocationManager&, AuthorizationStatus) {}
    virtual void didFinishDeferredUpdatesWithError(LocationManager&, const std::optional<ns::Error>&) {}
};

// The device's location service, shared by every manager: whether it is on,
// the application's authorization (asked once, remembered in
// Library/Preferences/Location.json), and where the device is.
//
// Where the device is: the test driver's position (setPosition), else
// VANTUO_LOCATION="lat,lon[,city]", else the user default
// kLocationPreferenceKey; with none, managers report that the location is
// unknown. Nothing is asked of the network.
//
// The answer to the first authorization request: setAuthorizationAnswer
// (tests), else VANTUO_LOCATION_ACCESS ("allow" or "deny"), else allowed
// when a position is configured and denied when none is, so a machine
// without a position behaves like a listener who said no.
class LocationServices {
public:
    static LocationServices& shared();
    // Tests: forgets the driver's state and reads the remembered
    // authorization again.
    void resetForTesting();

    bool locationServicesEnabled() const;
    AuthorizationStatus authorizationStatus() const;
    // The position managers see now (driver, environment, preferences).
    std::optional<Location> currentLocation() const;
    std::string configuredCity() const;

    // --- drivers ---
    void setLocationServicesEnabled(bool enabled);
    void setAuthorizationAnswer(std::optional<AuthorizationStatus> answer);
    // The listener changes the setting: remembered, and every manager's
    // delegate hears of it.
    void setAuthorizationStatus(AuthorizationStatus status);
    // The device is at `fix` now; managers that follow updates get it (within
    // their distance filters). A fix with a negative horizontal accuracy or
    // an invalid coordinate is not a fix: refused (false), nothing delivered.
    bool setPosition(const Location& fix, std::string city = {});
    // Back to the configured position (or none).
    void clearPosition();
    // Every updating manager fails with that error (for example a
    // positioning failure, kErrorLocationUnknown).
    void failUpdates(const ns::Error& error);
    int authorizationPromptCount() const;

private:
    friend class LocationManager;
    LocationServices();
    void registerManager(const std::shared_ptr<LocationManager>& m);
    AuthorizationStatus ask(bool always);
    std::vector<std::shared_ptr<LocationManager>> managers();
    void load();
    void save();

    mutable std::recursive_mutex mutex_;
    bool enabled_ = true;
    AuthorizationStatus status_ = AuthorizationStatus::NotDetermined;
    std::optional<AuthorizationStatus> scriptedAnswer_;
    std::optional<Location> driverFix_;
    std::string driverCity_;
    int prompts_ = 0;
    std::vector<std::weak_ptr<LocationManager>> managers_;
};

// The location manager. Make one with create(); it follows the shared
// LocationServices. Main-thread object, as on the platform.
class LocationManager : public std::enable_shared_from_this<LocationManager> {
public:
    static std::shared_ptr<LocationManager> create();
    static AuthorizationStatus authorizationStatus();
    static bool locationServicesEnabled();

    void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<LocationManagerDelegate> delegate() const { return delegate_.lock(); }

    double desiredAccuracy() const { return desiredAccuracy_; }
    void setDesiredAccuracy(double metres) { desiredAccuracy_ = metres; }
    double distanceFilter() const { return distanceFilter_; }
    void setDistanceFilter(double metres) { distanceFilter_ = metres; }

    // Ask the listener (once per installation); the delegate hears of a change.
    void requestWhenInUseAuthorization();
    void requestAlwaysAuthorization();

    // One fix (or one failure), then nothing more for this request.
    void requestLocation();
    void startUpdatingLocation();
    void stopUpdatingLocation();
    // Only moves of 500 m or more.
    void startMonitoringSignificantLocationChanges();
    void stopMonitoringSignificantLocationChanges();

    bool isUpdatingLocation() const { return updating_; }
    bool isMonitoringSignificantChanges() const { return significant_; }
    // The last fix delivered to this manager.
    std::optional<Location> location() const { return last_; }

    LocationManager() = default;

private:
    friend class LocationServices;
    static constexpr double kSignificantDistance = 500;
    static constexpr double kConfiguredAccuracy = 65;  // what a Wi-Fi fix would claim

    void deliverCurrent(bool oneShot);
    void positionChanged(const Location& fix);
    void authorizationChanged(AuthorizationStatus status);
    void fail(const ns::Error& error);
    void post(std::function<void(LocationManagerDelegate&)> call);

    std::weak_ptr<LocationManagerDelegate> delegate_;
    double desiredAccuracy_ = kAccuracyBest;
    double distanceFilter_ = kDistanceFilterNone;
    bool updating_ = false;
    bool significant_ = false;
    bool oneShotPending_ = false;
    std::optional<Location> last_;
    std::optional<Location> lastSignificant_;
};

ns::Error locationError(long code);

}  // namespace location
