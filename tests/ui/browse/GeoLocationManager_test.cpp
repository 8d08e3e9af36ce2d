// The location source and the location signals over the location stand-in
// and its driver, on the manual clock: what a fix stores and announces,
// the city found for it, what refused access forgets, and which fix the
// current-location signal accepts.

#include "ui/browse/GeoLocationManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "location/Geocoder.h"
#include "location/LocationManager.h"
#include "sdk/PushMessaging.h"
#include "support/TestEnvironment.h"
#include "ui/browse/CLLocationManager+LocationSignals.h"

using namespace vantuo;

namespace {

using location::AuthorizationStatus;
using location::Location;

Location fixAt(double lat, double lon, double accuracy = 65) { return Location({lat, lon}, accuracy, ns::Date::now()); }

class LocationTest : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        push_ = std::make_shared<sdk::PushMessagingRecorder>();
        sdk::PushMessaging::setShared(push_);
        location::Geocoder::resetPlacesForTesting();
        for (const char* name : {kLocationUpdateNotification, kReverseLocationUpdateNotification})
            tokens_.push_back(ns::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, nullptr, [this](const ns::Notification& n) { received_.push_back(n); }));
    }
    void TearDown() override {
        tokens_.clear();
        sdk::PushMessaging::setShared(nullptr);
        location::Geocoder::resetPlacesForTesting();
        Sandbox::TearDown();
    }
    std::vector<ns::Notification> named(const std::string& name) const {
        std::vector<ns::Notification> out;
        for (const auto& n : received_)
            if (n.name == name) out.push_back(n);
        return out;
    }
    static ns::UserDefaults& defaults() { return ns::UserDefaults::standard(); }

    std::shared_ptr<sdk::PushMessagingRecorder> push_;
    std::vector<ns::NotificationCenter::Token> tokens_;
    std::vector<ns::Notification> received_;
};

// Fixes of a burst are stored at once and announced once when idle, with
// the fix; the push service hears each; a reading without a known accuracy
// or off the globe changes nothing.
TEST_F(LocationTest, FixesAreStoredAndAnnouncedOncePerBurst) {
    auto source = GeoLocationManager::sharedInstance();
    auto& manager = *source->locationManager();
    source->didUpdateLocations(manager, {});
    runUntilIdle();
    EXPECT_TRUE(received_.empty());
    EXPECT_FALSE(defaults().objectForKey(kLatitudeDefaultsKey));

    source->didUpdateLocations(manager, {fixAt(48.1, 11.5), fixAt(52.52, 13.405)});
    source->didUpdateLocations(manager, {fixAt(53.55, 9.99)});
    EXPECT_TRUE(named(kLocationUpdateNotification).empty()) << "posted when the run loop is idle";
    EXPECT_DOUBLE_EQ(defaults().doubleForKey(kLatitudeDefaultsKey), 53.55);
    EXPECT_DOUBLE_EQ(defaults().doubleForKey(kLongitudeDefaultsKey), 9.99);
    runUntilIdle();
    const auto updates = named(kLocationUpdateNotification);
    ASSERT_EQ(updates.size(), 1u) << "coalesced by name";
    EXPECT_EQ(updates[0].sender, source.get());
    auto sent = updates[0].userInfo.get(kLocationUpdateLocationKey).getObjectAs<Location>();
    ASSERT_TRUE(sent);
    EXPECT_DOUBLE_EQ(sent->coordinate().latitude, 52.52);
    EXPECT_EQ(push_->locations(), (std::vector<std::pair<double, double>>{{52.52, 13.405}, {53.55, 9.99}}));

    for (const Location& broken : {fixAt(40, 10, -1), fixAt(NAN, 1), fixAt(91, 1)})
        source->didUpdateLocations(manager, {broken});
    runUntilIdle();
    EXPECT_EQ(named(kLocationUpdateNotification).size(), 1u);
    EXPECT_DOUBLE_EQ(defaults().doubleForKey(kLatitudeDefaultsKey), 53.55);
    EXPECT_EQ(push_->locations().size(), 2u);
}

// A fix in a known place stores its city; a place without a city is still
// announced but stores none; no place at all forgets the city and keeps
// the coordinates.
TEST_F(LocationTest, TheCityOfAFixIsKeptAndForgottenWhenNoPlaceIsFound) {
    location::Geocoder::addPlace({52.52, 13.405}, 20000, "Berlin", "Germany");
    location::Geocoder::addPlace({10, 10}, 20000, "", "Nowhere Land");
    auto source = GeoLocationManager::sharedInstance();
    auto& manager = *source->locationManager();

    source->didUpdateLocations(manager, {fixAt(52.5, 13.4)});
    runUntilIdle();
    EXPECT_EQ(defaults().stringForKey(kLocalCityDefaultsKey), "Berlin");
    ASSERT_EQ(named(kReverseLocationUpdateNotification).size(), 1u);
    EXPECT_TRUE(named(kReverseLocationUpdateNotification)[0]
                    .userInfo.get(kReverseLocationUpdatePlacemarkKey)
                    .getObjectAs<location::Placemark>());

    source->didUpdateLocations(manager, {fixAt(10.01, 10.01)});
    runUntilIdle();
    EXPECT_EQ(defaults().stringForKey(kLocalCityDefaultsKey), "Berlin") << "a place without a city stores none";
    EXPECT_EQ(named(kReverseLocationUpdateNotification).size(), 2u);

    source->didUpdateLocations(manager, {fixAt(-40, -40)});
    runUntilIdle();
    EXPECT_FALSE(defaults().objectForKey(kLocalCityDefaultsKey));
    EXPECT_DOUBLE_EQ(defaults().doubleForKey(kLatitudeDefaultsKey), -40);
    EXPECT_EQ(named(kReverseLocationUpdateNotification).size(), 2u);
}

// Refused access forgets the location (status restricted or denied, or
// the manager's error 1, which also stops the updates); other errors keep
// it.
TEST_F(LocationTest, RefusedAccessForgetsTheLocation) {
    auto& services = location::LocationServices::shared();
    services.setAuthorizationStatus(AuthorizationStatus::AuthorizedWhenInUse);
    services.setPosition(fixAt(52.52, 13.405), "Berlin");
    auto source = GeoLocationManager::sharedInstance();
    source->startLocationUpdates();
    runUntilIdle();
    EXPECT_TRUE(source->locationManager()->isUpdatingLocation());
    EXPECT_DOUBLE_EQ(defaults().doubleForKey(kLatitudeDefaultsKey), 52.52);
    EXPECT_EQ(source->locationManager()->desiredAccuracy(), location::kAccuracyThreeKilometers);
    EXPECT_EQ(source->locationManager()->distanceFilter(), 1000);

    source->didFailWithError(*source->locationManager(), location::locationError(location::kErrorLocationUnknown));
    EXPECT_TRUE(defaults().objectForKey(kLatitudeDefaultsKey));
    EXPECT_TRUE(source->locationManager()->isUpdatingLocation());

    source->didFailWithError(*source->locationManager(), location::locationError(location::kErrorDenied));
    for (const char* key : {kLatitudeDefaultsKey, kLongitudeDefaultsKey, kLocalCityDefaultsKey})
        EXPECT_FALSE(defaults().objectForKey(key)) << key;
    EXPECT_FALSE(source->locationManager()->isUpdatingLocation());

    for (auto status : {AuthorizationStatus::Restricted, AuthorizationStatus::Denied}) {
        defaults().set(kLatitudeDefaultsKey, 1.0);
        defaults().set(kLocalCityDefaultsKey, "Somewhere");
        source->didChangeAuthorizationStatus(*source->locationManager(), status);
        EXPECT_FALSE(defaults().objectForKey(kLatitudeDefaultsKey));
        EXPECT_FALSE(defaults().objectForKey(kLocalCityDefaultsKey));
    }
}

TEST_F(LocationTest, AskedForAuthorisationOnlyOnceTheStatusIsKnown) {
    auto source = GeoLocationManager::sharedInstance();
    EXPECT_FALSE(source->askedForLocationAuthorisation());
    location::LocationServices::shared().setAuthorizationAnswer(AuthorizationStatus::Denied);
    source->requestLocationAccess();
    runUntilIdle();
    EXPECT_TRUE(source->askedForLocationAuthorisation());
}

// Access allowed: services on and always or when in use; services off say
// no whatever the authorization.
TEST_F(LocationTest, AccessIsAllowedOnlyWithServicesOnAndAccessGranted) {
    auto& services = location::LocationServices::shared();
    const struct {
        AuthorizationStatus status;
        bool enabled;
        bool allowed;
    } cases[] = {
        {AuthorizationStatus::NotDetermined, true, false}, {AuthorizationStatus::Restricted, true, false},
        {AuthorizationStatus::Denied, true, false},        {AuthorizationStatus::AuthorizedAlways, true, true},
        {AuthorizationStatus::AuthorizedWhenInUse, true, true}, {AuthorizationStatus::AuthorizedAlways, false, false},
    };
    for (const auto& c : cases) {
        services.setLocationServicesEnabled(true);
        services.setAuthorizationStatus(c.status);
        services.setLocationServicesEnabled(c.enabled);
        EXPECT_EQ(vantuo::vto_locationAccessAllowed(), c.allowed) << static_cast<int>(c.status) << " " << c.enabled;
    }
    services.setLocationServicesEnabled(true);
}

class CurrentLocationTest : public LocationTest {
protected:
    void subscribe(double accuracy = location::kAccuracyThreeKilometers) {
        manager_ = vantuo::vto_locationSignalsSharedManager();
        subscription_ = vantuo::vto_currentLocationSignalWithAccuracy(manager_, accuracy)
                            .subscribe([this](const Location& l) { values_.push_back(l); },
                                       [this](const ns::Error& e) { error_ = e; }, [this] { completed_ = true; });
    }
    void deliver(const Location& fix) {
        auto delegate = manager_->delegate();
        ASSERT_TRUE(delegate);
        delegate->didUpdateLocations(*manager_, {fix});
    }

    std::shared_ptr<location::LocationManager> manager_;
    rx::Disposable subscription_;
    std::vector<Location> values_;
    std::optional<ns::Error> error_;
    bool completed_ = false;
};

// Only a fix with 0 <= accuracy < wanted counts: the wanted accuracy
// itself and an unknown (negative) one wait; the first better one is sent,
// then completion, and the updates stop.
TEST_F(CurrentLocationTest, TheFirstFixBetterThanWantedIsSentAndCompletes) {
    auto& services = location::LocationServices::shared();
    services.setAuthorizationAnswer(AuthorizationStatus::AuthorizedWhenInUse);
    // The device's own fix is too coarse: the fixes below decide.
    services.setPosition(fixAt(52, 13, 5000));
    subscribe();
    runUntilIdle();
    EXPECT_EQ(services.authorizationPromptCount(), 1) << "the shared manager asks once, when made";
    EXPECT_TRUE(manager_->isUpdatingLocation());

    deliver(fixAt(52, 13, 3000));
    deliver(fixAt(52, 13, -1));
    deliver(fixAt(52, 13, 5000));
    EXPECT_TRUE(values_.empty());
    EXPECT_FALSE(completed_);

    deliver(fixAt(52.5, 13.4, 2999));
    ASSERT_EQ(values_.size(), 1u);
    EXPECT_DOUBLE_EQ(values_[0].coordinate().latitude, 52.5);
    EXPECT_TRUE(completed_);
    EXPECT_FALSE(manager_->isUpdatingLocation());
    deliver(fixAt(1, 1, 10));
    EXPECT_EQ(values_.size(), 1u);
}

// The configured position's fix (65 m) is good enough; without a position
// the manager fails and the signal ends with its error; disposing stops
// the updates.
TEST_F(CurrentLocationTest, TheConfiguredPositionServesAndNoPositionFails) {
    auto& services = location::LocationServices::shared();
    services.setAuthorizationAnswer(AuthorizationStatus::AuthorizedWhenInUse);
    services.setPosition(fixAt(52.52, 13.405, 65), "Berlin");
    subscribe();
    runUntilIdle();
    ASSERT_EQ(values_.size(), 1u);
    EXPECT_TRUE(completed_);

    services.clearPosition();
    values_.clear();
    completed_ = false;
    subscribe();
    runUntilIdle();
    EXPECT_TRUE(values_.empty());
    ASSERT_TRUE(error_);
    EXPECT_EQ(error_->code(), location::kErrorLocationUnknown);
    EXPECT_FALSE(manager_->isUpdatingLocation());

    services.setPosition(fixAt(52.52, 13.405, 5000));
    error_.reset();
    subscribe();
    runUntilIdle();
    EXPECT_TRUE(manager_->isUpdatingLocation()) << "a fix outside 3 km keeps it waiting";
    subscription_.dispose();
    EXPECT_FALSE(manager_->isUpdatingLocation());
}

}  // namespace
