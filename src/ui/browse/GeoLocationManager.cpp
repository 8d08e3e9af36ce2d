#include "ui/browse/GeoLocationManager.h"

#include <cmath>
#include <mutex>

#include "foundation/NotificationCenter.h"
#include "foundation/SingletonResets.h"
#include "foundation/UserDefaults.h"
#include "foundation/Value.h"
#include "location/Location.h"
#include "location/LocationManager.h"

namespace {

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kResetRegistered =
    ns::SingletonResets::add("GeoLocationManager", [] { GeoLocationManager::resetSharedInstanceForTesting(); });

std::mutex g_mutex;
std::shared_ptr<GeoLocationManager> g_shared;

}  // namespace

std::shared_ptr<GeoLocationManager> GeoLocationManager::sharedInstance() {
    std::lock_guard lock(g_mutex);
    if (!g_shared) g_shared = std::make_shared<GeoLocationManager>();
    return g_shared;
}

void GeoLocationManager::resetSharedInstanceForTesting() {
    std::lock_guard lock(g_mutex);
    g_shared.reset();
}

void GeoLocationManager::locationManagerDidUpdateLocations(const std::vector<GeoLocation>& locations) {
    if (locations.empty()) return;
    const GeoLocation& last = locations.back();
    // A fix outside the globe is a broken reading, not a place to ask about.
    if (!std::isfinite(last.latitude) || !std::isfinite(last.longitude) || std::fabs(last.latitude) > 90 ||
        std::fabs(last.longitude) > 180)
        return;
    auto& defaults = ns::UserDefaults::standard();
    defaults.set(kLatitudeDefaultsKey, last.latitude);
    defaults.set(kLongitudeDefaultsKey, last.longitude);
    ns::Notification update;
    update.name = kLocationUpdateNotification;
    update.sender = this;
    update.userInfo = ns::Value::dict(
        {{kLocationUpdateLocationKey,
          ns::Value::dict({{"latitude", last.latitude}, {"longitude", last.longitude}})}});
    ns::NotificationQueue::defaultQueue().enqueue(std::move(update), ns::NotificationQueue::PostingStyle::WhenIdle,
                                                  ns::NotificationQueue::CoalesceOnName);
}

// The location manager's delegate: hands each fix to the manager.
class GeoLocationManager::Forwarder : public location::LocationManagerDelegate {
public:
    explicit Forwarder(GeoLocationManager* owner) : owner_(owner) {}
    void didUpdateLocations(location::LocationManager&, const std::vector<location::Location>& fixes) override {
        std::vector<GeoLocation> out;
        for (const auto& f : fixes) out.push_back({f.coordinate().latitude, f.coordinate().longitude});
        owner_->locationManagerDidUpdateLocations(out);
    }
    void didChangeAuthorizationStatus(location::LocationManager&, location::AuthorizationStatus status) override {
        if (status == location::AuthorizationStatus::AuthorizedAlways ||
            status == location::AuthorizationStatus::AuthorizedWhenInUse)
            owner_->startLocationUpdates();
    }

private:
    GeoLocationManager* owner_;
};

void GeoLocationManager::ensureManager() {
    if (manager_) return;
    manager_ = location::LocationManager::create();
    forwarder_ = std::make_shared<Forwarder>(this);
    manager_->setDelegate(forwarder_);
}

bool GeoLocationManager::askedForLocationAuthorisation() const {
    return location::LocationManager::authorizationStatus() != location::AuthorizationStatus::NotDetermined;
}

void GeoLocationManager::requestLocationAccess() {
    ensureManager();
    manager_->requestWhenInUseAuthorization();
}

void GeoLocationManager::startLocationUpdates() {
    const auto status = location::LocationManager::authorizationStatus();
    if (status != location::AuthorizationStatus::AuthorizedAlways &&
        status != location::AuthorizationStatus::AuthorizedWhenInUse)
        return;
    ensureManager();
    if (!manager_->isUpdatingLocation()) manager_->startUpdatingLocation();
}
