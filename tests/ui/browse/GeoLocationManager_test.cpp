#include "ui/browse/GeoLocationManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "support/TestEnvironment.h"

namespace {

class GeoLocationManagerTest : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        GeoLocationManager::resetSharedInstanceForTesting();
        token = ns::NotificationCenter::defaultCenter().addObserver(
            kLocationUpdateNotification, nullptr, nullptr,
            [this](const ns::Notification& n) { received.push_back(n); });
    }
    void TearDown() override {
        token.remove();
        GeoLocationManager::resetSharedInstanceForTesting();
        Sandbox::TearDown();
    }

    ns::NotificationCenter::Token token;
    std::vector<ns::Notification> received;
};

TEST_F(GeoLocationManagerTest, FixesAreStoredAndAnnouncedOncePerBurst) {
    auto manager = GeoLocationManager::sharedInstance();
    EXPECT_EQ(manager, GeoLocationManager::sharedInstance());
    auto& defaults = ns::UserDefaults::standard();

    manager->locationManagerDidUpdateLocations({});
    runUntilIdle();
    EXPECT_TRUE(received.empty());
    EXPECT_FALSE(defaults.objectForKey(kLatitudeDefaultsKey));

    manager->locationManagerDidUpdateLocations({{48.1, 11.5}, {52.52, 13.405}});
    manager->locationManagerDidUpdateLocations({{53.55, 9.99}});
    EXPECT_TRUE(received.empty()) << "posted when the run loop is idle";
    EXPECT_DOUBLE_EQ(defaults.doubleForKey(kLatitudeDefaultsKey), 53.55);
    EXPECT_DOUBLE_EQ(defaults.doubleForKey(kLongitudeDefaultsKey), 9.99);
    runUntilIdle();
    ASSERT_EQ(received.size(), 1u) << "coalesced by name";
    EXPECT_EQ(received[0].sender, manager.get());
    // The first fix of the burst travels with the notification; the
    // defaults hold the newest, which is what readers use.
    EXPECT_EQ(received[0].userInfo.get(kLocationUpdateLocationKey),
              ns::Value::dict({{"latitude", 52.52}, {"longitude", 13.405}}));

    // A reading off the globe is no place.
    manager->locationManagerDidUpdateLocations({{NAN, 1}});
    manager->locationManagerDidUpdateLocations({{91, 1}});
    runUntilIdle();
    EXPECT_EQ(received.size(), 1u);
    EXPECT_DOUBLE_EQ(defaults.doubleForKey(kLatitudeDefaultsKey), 53.55);
}

}  // namespace
