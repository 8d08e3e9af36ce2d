/*
 * Simulates the platform's location service without hardware. One process-wide LocationServices
 * holds, under one mutex, the authorization status (kept as JSON in the preferences directory) and
 * a driver-set fix and city, and it keeps weak references to the managers made by create().
 * Changes to authorization or position flow from the services to each live manager. The manager
 * decides what its delegate should hear and posts that call to the main run loop. Positions come
 * from the driver's fix first, then VANTUO_LOCATION, then the stored preference.
 */
#include "location/LocationManager.h"
#include "foundation/SingletonResets.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "foundation/Value.h"

namespace location {
namespace {

std::filesystem::path authorizationFile() { return ns::Paths::preferences() / "Location.json"; }

bool authorized(AuthorizationStatus s) {
    return s == AuthorizationStatus::AuthorizedAlways || s == AuthorizationStatus::AuthorizedWhenInUse;
}

// A non-empty VANTUO_LOCATION wins even when it is malformed; it then yields nothing rather than
// falling back to the preference.
std::optional<ConfiguredPosition> configuredPosition() {
    if (const char* env = std::getenv("VANTUO_LOCATION"); env && *env) {
        auto p = parsePosition(env);
        if (!p) ns::Log::warning("location", "VANTUO_LOCATION is not \"lat,lon[,city]\"; ignored");
        return p;
    }
    if (auto text = ns::UserDefaults::standard().stringForKey(kLocationPreferenceKey)) return parsePosition(*text);
    return std::nullopt;
}

}  // namespace

// Any code other than the two named ones gets the unknown-location text.
ns::Error locationError(long code) {
    const char* text = code == kErrorDenied                 ? "Location access was denied"
                       : code == kErrorGeocodeFoundNoResult ? "No place was found for the location"
                                                            : "The location is not known";
    return ns::Error(kErrorDomain, code, text);
}

// --- LocationServices ---

LocationServices& LocationServices::shared() {
    static LocationServices* services = new LocationServices();
    return *services;
}

LocationServices::LocationServices() { load(); }

void LocationServices::load() {
    // The status starts undetermined, so a missing or malformed file, or a stored value outside 0
    // to 4, leaves the user unasked.
    status_ = AuthorizationStatus::NotDetermined;
    auto text = ns::readHomeFile(authorizationFile(), 64 * 1024);
    if (!text) return;
    auto v = ns::Value::fromJSON(*text);
    if (!v || !v->isDictionary()) return;
    long s = static_cast<long>(v->get("authorizationStatus").asInt(0));
    if (s >= 0 && s <= 4) status_ = static_cast<AuthorizationStatus>(s);
}

void LocationServices::save() {
    ns::Value v = ns::Value::dict({{"authorizationStatus", static_cast<long>(status_)}});
    if (!ns::writeFileAtomically(authorizationFile(), v.toJSON(), 0600))
        ns::Log::error("location", "cannot remember the location authorization");
}

void LocationServices::resetForTesting() {
    std::lock_guard lock(mutex_);
    enabled_ = true;
    scriptedAnswer_.reset();
    driverFix_.reset();
    driverCity_.clear();
    prompts_ = 0;
    managers_.clear();
    // The status is reloaded from the file, so an answer saved by an earlier case survives the
    // reset.
    load();
}

bool LocationServices::locationServicesEnabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

AuthorizationStatus LocationServices::authorizationStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::optional<Location> LocationServices::currentLocation() const {
    std::lock_guard lock(mutex_);
    // A driver fix wins. A configured position becomes a fresh fix with kConfiguredAccuracy,
    // timestamped at each call.
    if (driverFix_) return driverFix_;
    if (auto p = configuredPosition())
        return Location(p->coordinate, LocationManager::kConfiguredAccuracy, ns::Date::now());
    return std::nullopt;
}

std::string LocationServices::configuredCity() const {
    std::lock_guard lock(mutex_);
    // While a driver fix is set, its city is used even when empty, without falling back to the
    // configured one.
    if (driverFix_) return driverCity_;
    if (auto p = configuredPosition()) return p->city;
    return {};
}

void LocationServices::setLocationServicesEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
}

void LocationServices::setAuthorizationAnswer(std::optional<AuthorizationStatus> answer) {
    std::lock_guard lock(mutex_);
    scriptedAnswer_ = answer;
}

int LocationServices::authorizationPromptCount() const {
    std::lock_guard lock(mutex_);
    return prompts_;
}

void LocationServices::registerManager(const std::shared_ptr<LocationManager>& m) {
    std::lock_guard lock(mutex_);
    // Expired entries are pruned on each registration so that destroyed managers do not pile up.
    managers_.erase(std::remove_if(managers_.begin(), managers_.end(), [](auto& w) { return w.expired(); }),
                    managers_.end());
    managers_.push_back(m);
}

// Returns strong copies taken under the lock, so callers can notify managers after releasing it.
// Managers call back into the locking accessors here, and std::mutex is not recursive.
std::vector<std::shared_ptr<LocationManager>> LocationServices::managers() {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<LocationManager>> out;
    for (auto& w : managers_)
        if (auto m = w.lock()) out.push_back(m);
    return out;
}

AuthorizationStatus LocationServices::ask(bool always) {
    AuthorizationStatus answer;
    {
        std::lock_guard lock(mutex_);
        // Once the user has answered, or while services are off, the stored status is returned and
        // no prompt is counted.
        if (status_ != AuthorizationStatus::NotDetermined || !enabled_) return status_;
        ++prompts_;
        if (scriptedAnswer_) {
            answer = *scriptedAnswer_;
        } else {
            bool yes;
            // Any non-empty value other than "deny" grants access. With no variable, access is
            // granted only when some position is known.
            if (const char* env = std::getenv("VANTUO_LOCATION_ACCESS"); env && *env)
                yes = std::strcmp(env, "deny") != 0;
            else
                yes = driverFix_.has_value() || configuredPosition().has_value();
            answer = !yes    ? AuthorizationStatus::Denied
                     : always ? AuthorizationStatus::AuthorizedAlways
                              : AuthorizationStatus::AuthorizedWhenInUse;
        }
    }
    // A scripted NotDetermined counts a prompt but changes nothing. setAuthorizationStatus runs
    // after the lock is released because it takes the lock itself.
    if (answer != AuthorizationStatus::NotDetermined) setAuthorizationStatus(answer);
    return answer;
}

void LocationServices::setAuthorizationStatus(AuthorizationStatus status) {
    {
        std::lock_guard lock(mutex_);
        // An unchanged status is neither saved nor announced.
        if (status_ == status) return;
        status_ = status;
        save();
    }
    // Managers are told outside the lock, in registration order.
    for (auto& m : managers()) m->authorizationChanged(status);
}

bool LocationServices::setPosition(const Location& fix, std::string city) {
    // A fix with negative accuracy or out-of-range coordinates is refused, and nothing is stored.
    if (!fix.isValidFix()) return false;
    {
        std::lock_guard lock(mutex_);
        driverFix_ = fix;
        driverCity_ = std::move(city);
    }
    for (auto& m : managers()) m->positionChanged(fix);
    return true;
}

void LocationServices::clearPosition() {
    std::lock_guard lock(mutex_);
    driverFix_.reset();
    driverCity_.clear();
}

void LocationServices::failUpdates(const ns::Error& error) {
    // Only managers with something outstanding (updates, significant-change monitoring or a
    // one-shot request) receive the error.
    for (auto& m : managers())
        if (m->updating_ || m->significant_ || m->oneShotPending_) m->fail(error);
}

// --- LocationManager ---

std::shared_ptr<LocationManager> LocationManager::create() {
    auto m = std::make_shared<LocationManager>();
    LocationServices::shared().registerManager(m);
    return m;
}

AuthorizationStatus LocationManager::authorizationStatus() { return LocationServices::shared().authorizationStatus(); }

bool LocationManager::locationServicesEnabled() { return LocationServices::shared().locationServicesEnabled(); }

void LocationManager::requestWhenInUseAuthorization() { LocationServices::shared().ask(false); }

void LocationManager::requestAlwaysAuthorization() { LocationServices::shared().ask(true); }

void LocationManager::post(std::function<void(LocationManagerDelegate&)> call) {
    std::weak_ptr<LocationManager> weak = weak_from_this();
    // The manager is held weakly and its delegate is looked up when the call runs. A manager
    // destroyed, or a delegate cleared, by then gets nothing.
    ns::RunLoop::main().post([weak, call = std::move(call)] {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate()) call(*d);
    });
}

void LocationManager::fail(const ns::Error& error) {
    // Clearing the one-shot flag stops a later fix from answering a request that has already
    // failed.
    oneShotPending_ = false;
    post([self = weak_from_this(), error](LocationManagerDelegate& d) {
        if (auto m = self.lock()) d.didFailWithError(*m, error);
    });
}

void LocationManager::deliverCurrent(bool oneShot) {
    auto& services = LocationServices::shared();
    AuthorizationStatus status = services.authorizationStatus();
    if (!services.locationServicesEnabled() || status == AuthorizationStatus::Denied ||
        status == AuthorizationStatus::Restricted) {
        fail(locationError(kErrorDenied));
        return;
    }
    // The one-shot flag is set before the status check, so a request made while the question is
    // open is answered when authorizationChanged calls back here.
    if (oneShot) oneShotPending_ = true;
    if (status == AuthorizationStatus::NotDetermined) return;  // waits for the answer
    auto fix = services.currentLocation();
    if (!fix) {
        fail(locationError(kErrorLocationUnknown));
        return;
    }
    // The first fix after a start is always delivered, whatever the filter.
    if (!oneShot) {
        last_.reset();
        if (significant_) lastSignificant_.reset();
    }
    positionChanged(*fix);
}

void LocationManager::positionChanged(const Location& fix) {
    if (!fix.isValidFix() || !authorized(LocationServices::shared().authorizationStatus()) ||
        !LocationServices::shared().locationServicesEnabled())
        return;
    bool send = false;
    if (oneShotPending_) {
        oneShotPending_ = false;
        send = true;
    }
    // The distance is measured from the last fix delivered, not the last one seen. With a 100 m
    // filter, a fix 60 m from the delivered one is dropped, and a later one 120 m from it is sent.
    if (updating_ && (!last_ || distanceFilter_ <= 0 || fix.distanceFromLocation(*last_) >= distanceFilter_))
        send = true;
    // lastSignificant_ moves only on a significant change, so small steps add up until one fix
    // lies kSignificantDistance from it.
    if (significant_ && (!lastSignificant_ || fix.distanceFromLocation(*lastSignificant_) >= kSignificantDistance)) {
        lastSignificant_ = fix;
        send = true;
    }
    if (!send) return;
    // Any delivered fix becomes last_, including one sent only for a one-shot request or a
    // significant change.
    last_ = fix;
    post([self = weak_from_this(), fix](LocationManagerDelegate& d) {
        if (auto m = self.lock()) d.didUpdateLocations(*m, {fix});
    });
}

void LocationManager::authorizationChanged(AuthorizationStatus status) {
    post([self = weak_from_this(), status](LocationManagerDelegate& d) {
        if (auto m = self.lock()) d.didChangeAuthorizationStatus(*m, status);
    });
    if (authorized(status)) {
        // A pending one-shot is resumed as a one-shot only when updates are not running; otherwise
        // the restarted updates, with their filters reset, answer it.
        if (updating_ || significant_ || oneShotPending_) deliverCurrent(oneShotPending_ && !updating_);
    } else if (status != AuthorizationStatus::NotDetermined && (updating_ || significant_ || oneShotPending_)) {
        // Denied or Restricted ends outstanding requests with kErrorDenied; a return to
        // NotDetermined ends nothing.
        fail(locationError(kErrorDenied));
    }
}

void LocationManager::requestLocation() { deliverCurrent(true); }

void LocationManager::startUpdatingLocation() {
    // Repeated starts are ignored, so they neither reset the filter nor deliver the fix again.
    if (updating_) return;
    updating_ = true;
    deliverCurrent(false);
}

void LocationManager::stopUpdatingLocation() {
    updating_ = false;
    oneShotPending_ = false;
}

void LocationManager::startMonitoringSignificantLocationChanges() {
    if (significant_) return;
    significant_ = true;
    deliverCurrent(false);
}

// lastSignificant_ is kept, but the next start clears it through deliverCurrent.
void LocationManager::stopMonitoringSignificantLocationChanges() { significant_ = false; }

}  // namespace location

namespace {
// Tests drop the shared state between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kSharedStateResetRegistered =
    ns::SingletonResets::add("location::LocationServices", [] { location::LocationServices::shared().resetForTesting(); });
}  // namespace
