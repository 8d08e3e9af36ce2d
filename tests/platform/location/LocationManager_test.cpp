/*
 * Tests location::LocationManager against the shared LocationServices. Each test starts with the
 * location variables unset and the services and geocoder reset. It feeds positions and
 * authorization answers in through LocationServices, then runs the loop until idle before checking
 * what a Recorder delegate collected. The tests cover rejected fixes, the default denial,
 * configured positions and their geocoded city, remembered authorization, and which moves reach
 * continuous updates, one-shot requests and significant-change monitoring; parsePosition is tested
 * on its own.
 */
#include "location/LocationManager.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/UserDefaults.h"
#include "location/Geocoder.h"
#include "platform/foundation/ScopedEnv.h"
#include "support/TestEnvironment.h"

namespace {

using location::AuthorizationStatus;
using location::Location;
using location::LocationManager;
using location::LocationServices;

// Keeps every delegate callback in arrival order so a test can compare the whole sequence, with
// errors reduced to their codes.
class Recorder : public location::LocationManagerDelegate {
public:
    std::vector<Location> fixes;
    std::vector<long> failures;
    std::vector<AuthorizationStatus> statuses;
    void didUpdateLocations(LocationManager&, const std::vector<Location>& l) override {
        fixes.insert(fixes.end(), l.begin(), l.end());
    }
    void didFailWithError(LocationManager&, const ns::Error& e) override { failures.push_back(e.code()); }
    void didChangeAuthorizationStatus(LocationManager&, AuthorizationStatus s) override { statuses.push_back(s); }
};

// A fix stamped now whose accuracy defaults to 20, so it is valid unless a test passes a negative
// accuracy or an impossible coordinate.
Location at(double lat, double lon, double accuracy = 20) { return Location({lat, lon}, accuracy, ns::Date::now()); }

class LocationTest : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        // Both variables are cleared before the services reset, so a position or access answer
        // from the surrounding environment cannot reach a test.
        env.set("VANTUO_LOCATION", nullptr);
        env.set("VANTUO_LOCATION_ACCESS", nullptr);
        LocationServices::shared().resetForTesting();
        location::Geocoder::resetPlacesForTesting();
        manager = LocationManager::create();
        recorder = std::make_shared<Recorder>();
        manager->setDelegate(recorder);
    }
    void TearDown() override {
        manager.reset();
        LocationServices::shared().resetForTesting();
        Sandbox::TearDown();
    }
    // Sets the answer the next prompt gets, then asks; running until idle delivers the status
    // change, and any updates already requested start then, as the authorization test expects.
    void grant() {
        LocationServices::shared().setAuthorizationAnswer(AuthorizationStatus::AuthorizedWhenInUse);
        manager->requestWhenInUseAuthorization();
        runUntilIdle();
    }

    vantuo::test::ScopedEnv env{[] {}};
    std::shared_ptr<LocationManager> manager;
    std::shared_ptr<Recorder> recorder;
};

TEST_F(LocationTest, AFixWithNegativeAccuracyIsNotAFix) {
    grant();
    LocationServices::shared().setPosition(at(52.52, 13.40));
    manager->startUpdatingLocation();
    runUntilIdle();
    ASSERT_EQ(recorder->fixes.size(), 1u);

    // setPosition returns false for a negative accuracy and for latitude 95, so neither replaces
    // the first fix and no failure reaches the delegate.
    EXPECT_FALSE(LocationServices::shared().setPosition(at(48.14, 11.58, -1)));
    EXPECT_FALSE(LocationServices::shared().setPosition(at(95, 11.58)));
    runUntilIdle();
    EXPECT_EQ(recorder->fixes.size(), 1u);
    EXPECT_EQ(manager->location()->coordinate().latitude, 52.52);
    EXPECT_TRUE(recorder->failures.empty());
}

TEST_F(LocationTest, WithoutAPositionTheLocationIsUnknownAndTheDefaultAnswerIsNo) {
    // With nothing configured and no answer set, the prompt ends Denied; even once authorized, a
    // one-shot request with no position fails with kErrorLocationUnknown.
    manager->requestWhenInUseAuthorization();
    runUntilIdle();
    EXPECT_EQ(LocationManager::authorizationStatus(), AuthorizationStatus::Denied);

    LocationServices::shared().setAuthorizationStatus(AuthorizationStatus::AuthorizedWhenInUse);
    manager->requestLocation();
    runUntilIdle();
    EXPECT_TRUE(recorder->fixes.empty());
    EXPECT_EQ(recorder->failures, std::vector<long>{location::kErrorLocationUnknown});
}

TEST_F(LocationTest, TheConfiguredPositionIsTheFixAndItsCityThePlacemark) {
    struct Case {
        const char* env;
        const char* preference;
        double latitude;
        const char* city;
    };
    // Spaces after a comma are accepted, the preference applies when the variable is unset, and a
    // malformed variable yields no fix even though a valid preference is present.
    for (const Case& c : {Case{"52.52, 13.405,Berlin", nullptr, 52.52, "Berlin"},
                          Case{nullptr, "48.137,11.575,München", 48.137, "München"},
                          Case{"not a place", "48.137,11.575,München", 0, nullptr}}) {
        SCOPED_TRACE(c.env ? c.env : c.preference);
        // Status and services are reset on each pass so one case's authorization does not carry
        // into the next.
        LocationServices::shared().setAuthorizationStatus(AuthorizationStatus::NotDetermined);
        LocationServices::shared().resetForTesting();
        env.set("VANTUO_LOCATION", c.env);
        if (c.preference) ns::UserDefaults::standard().set(location::kLocationPreferenceKey, c.preference);
        auto m = LocationManager::create();
        auto r = std::make_shared<Recorder>();
        m->setDelegate(r);
        m->requestWhenInUseAuthorization();  // allowed: a position is configured
        m->requestLocation();
        runUntilIdle();
        if (!c.city) {  // a malformed setting counts as none
            EXPECT_TRUE(r->fixes.empty());
            continue;
        }
        EXPECT_EQ(r->statuses, std::vector<AuthorizationStatus>{AuthorizationStatus::AuthorizedWhenInUse});
        ASSERT_EQ(r->fixes.size(), 1u);
        EXPECT_DOUBLE_EQ(r->fixes[0].coordinate().latitude, c.latitude);
        EXPECT_GE(r->fixes[0].horizontalAccuracy(), 0);

        std::optional<std::string> city;
        bool answered = false;
        auto geocoder = location::Geocoder::create();
        geocoder->reverseGeocodeLocation(r->fixes[0], [&](const auto& placemarks, const auto& error) {
            answered = true;
            EXPECT_FALSE(error.has_value());
            // The placemark's City comes from the name in the configured position.
            if (!placemarks.empty()) city = placemarks.back()->addressDictionary().at("City").asString();
        });
        runUntilIdle();
        EXPECT_TRUE(answered);
        EXPECT_EQ(city, c.city);
        ns::UserDefaults::standard().removeObjectForKey(location::kLocationPreferenceKey);
    }
}

TEST_F(LocationTest, AuthorizationChangesReachTheDelegateAndAreRemembered) {
    LocationServices::shared().setPosition(at(52.52, 13.40), "Berlin");
    manager->startUpdatingLocation();
    runUntilIdle();
    EXPECT_TRUE(recorder->fixes.empty()) << "no fix before the listener answered";

    grant();
    EXPECT_EQ(recorder->statuses, std::vector<AuthorizationStatus>{AuthorizationStatus::AuthorizedWhenInUse});
    EXPECT_EQ(recorder->fixes.size(), 1u) << "updates start once allowed";

    LocationServices::shared().setAuthorizationStatus(AuthorizationStatus::Denied);
    runUntilIdle();
    EXPECT_EQ(recorder->statuses.back(), AuthorizationStatus::Denied);
    EXPECT_EQ(recorder->failures, std::vector<long>{location::kErrorDenied});

    // After the reset the Denied answer is still reported and asking again shows no prompt, so the
    // answer outlives the services' state.
    LocationServices::shared().resetForTesting();  // a new launch
    EXPECT_EQ(LocationManager::authorizationStatus(), AuthorizationStatus::Denied);
    LocationManager::create()->requestWhenInUseAuthorization();
    EXPECT_EQ(LocationServices::shared().authorizationPromptCount(), 0);
}

TEST_F(LocationTest, DistanceFilterOneShotRequestsAndSignificantChangesDecideWhichMovesArrive) {
    grant();
    auto& services = LocationServices::shared();
    services.setPosition(at(52.5200, 13.4050));
    // With a 1000 m filter, the 500 m move is dropped and the move about 1.5 km from the last
    // delivered fix is kept, for 2 fixes in all; 0.0045° of latitude is roughly 500 m.
    manager->setDistanceFilter(1000);
    manager->startUpdatingLocation();
    auto once = LocationManager::create();
    auto onceRecorder = std::make_shared<Recorder>();
    once->setDelegate(onceRecorder);
    // A second manager's one-shot request receives the first fix and nothing after it.
    once->requestLocation();
    runUntilIdle();

    services.setPosition(at(52.5245, 13.4050));  // ~500 m
    services.setPosition(at(52.5335, 13.4050));  // ~1.5 km from the first
    runUntilIdle();
    EXPECT_EQ(recorder->fixes.size(), 2u);
    EXPECT_DOUBLE_EQ(recorder->fixes.back().coordinate().latitude, 52.5335);
    EXPECT_EQ(onceRecorder->fixes.size(), 1u) << "a one-shot request delivers one fix";

    // Once stopped, the move to 53.0 is not delivered, so the count stays at 2.
    manager->stopUpdatingLocation();
    services.setPosition(at(53.0, 13.4050));
    runUntilIdle();
    EXPECT_EQ(recorder->fixes.size(), 2u);

    // Significant changes: the current fix at once, then only moves of 500 m or more.
    manager->startMonitoringSignificantLocationChanges();
    // Monitoring delivers 53.0 at once as fix 3, drops the move of about 450 m, and delivers the
    // move of about 560 m from 53.0 as fix 4.
    services.setPosition(at(53.0040, 13.4050));  // ~450 m
    services.setPosition(at(53.0050, 13.4050));  // ~560 m from where monitoring began
    runUntilIdle();
    ASSERT_EQ(recorder->fixes.size(), 4u);
    EXPECT_DOUBLE_EQ(recorder->fixes[2].coordinate().latitude, 53.0);
    EXPECT_DOUBLE_EQ(recorder->fixes[3].coordinate().latitude, 53.0050);
}

TEST(LocationParseTest, PositionsFromSettings) {
    EXPECT_EQ(location::parsePosition("-33.87,151.21")->coordinate, (location::Coordinate{-33.87, 151.21}));
    // Everything after the second comma is the city, commas included; each bad input lacks a
    // longitude, uses another separator, is out of range, is not a number or has trailing
    // characters.
    EXPECT_EQ(location::parsePosition("1,2,Frankfurt, am Main")->city, "Frankfurt, am Main");
    for (const char* bad : {"", "52.5", "52.5;13.4", "91,0", "0,181", "nan,0", "52.5x,13"})
        EXPECT_FALSE(location::parsePosition(bad)) << bad;
}

}  // namespace
