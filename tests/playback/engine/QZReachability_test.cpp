/*
 * Tests QZReachability against a FakeReachabilityBackend installed for each test. The
 * flags-to-status table is checked both through the static networkStatusForFlags and through a
 * live object that reads the fake's current flags. Other tests check keys, equality and hashing
 * for internet and address objects. They also show that a started notifier posts
 * kQZNetworkReachabilityChangedNotification on the main thread for each real change. Stopping it,
 * or releasing the object, ends the posts and removes its watcher from the backend.
 */
#include "playback/engine/QZReachability.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "support/TestEnvironment.h"

using namespace vantuo;

namespace {

using net::FakeReachabilityBackend;

class QZReachabilityTest : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        // The fake starts on a mobile network, which is why a freshly started notifier reports
        // QZReachableViaWWAN.
        network_ = std::make_shared<FakeReachabilityBackend>(FakeReachabilityBackend::Network::Mobile);
        // The backend must be installed before any QZReachability is made, so that each object in
        // the tests reads this fake.
        net::Reachability::setBackend(network_);
    }
    void TearDown() override {
        // Clearing the backend keeps this fake, and its watchers, from reaching later tests.
        net::Reachability::setBackend(nullptr);
        Sandbox::TearDown();
    }

    std::shared_ptr<FakeReachabilityBackend> network_;
};

TEST_F(QZReachabilityTest, StatusFromFlags) {
    using namespace net;
    struct Case {
        const char* what;
        std::uint32_t flags;
        QZNetworkStatus status;
    };
    // Worked readings: the reachable bit alone gives Wi-Fi, and adding IsWWAN gives mobile. IsWWAN
    // without the reachable bit is not reachable. ConnectionRequired alone still counts as Wi-Fi,
    // but together with TransientConnection, or with InterventionRequired, it is not reachable.
    const Case cases[] = {
        {"flight mode", 0, QZNotReachable},
        {"mobile", kReachabilityFlagsReachable | kReachabilityFlagsIsWWAN, QZReachableViaWWAN},
        {"Wi-Fi", kReachabilityFlagsReachable, QZReachableViaWiFi},
        {"Wi-Fi, local and direct", kReachabilityFlagsReachable | kReachabilityFlagsIsLocalAddress | kReachabilityFlagsIsDirect,
         QZReachableViaWiFi},
        {"VPN on Wi-Fi", kReachabilityFlagsReachable | kReachabilityFlagsTransientConnection, QZReachableViaWiFi},
        {"connection down", kReachabilityFlagsReachable | kReachabilityFlagsConnectionRequired |
                                kReachabilityFlagsTransientConnection,
         QZNotReachable},
        {"connection required", kReachabilityFlagsReachable | kReachabilityFlagsConnectionRequired, QZReachableViaWiFi},
        {"intervention required", kReachabilityFlagsReachable | kReachabilityFlagsInterventionRequired, QZNotReachable},
        {"mobile flag without reachable", kReachabilityFlagsIsWWAN, QZNotReachable},
    };
    auto reachability = QZReachability::reachabilityForInternetConnection();
    ASSERT_TRUE(reachability);
    for (const Case& c : cases) {
        // The static mapping and the live object must agree for each row. The live object sees the
        // new flags as soon as setFlags returns, without running the run loop.
        EXPECT_EQ(QZReachability::networkStatusForFlags(c.flags), c.status) << c.what;
        network_->setFlags(c.flags);
        EXPECT_EQ(reachability->currentReachabilityStatus(), c.status) << c.what;
        EXPECT_EQ(reachability->isReachable(), c.status != QZNotReachable) << c.what;
    }
    // When the fake's flags cannot be read, the status falls back to not reachable.
    network_->setUnreadable();
    EXPECT_EQ(reachability->currentReachabilityStatus(), QZNotReachable);
}

TEST_F(QZReachabilityTest, KeysAndEquality) {
    auto a = QZReachability::reachabilityForInternetConnection();
    auto b = QZReachability::reachabilityForInternetConnection();
    EXPECT_EQ(a->key(), "QZInternetConnection");
    EXPECT_NE(a.get(), b.get());
    // Two separate objects for the internet connection share the key "QZInternetConnection", so
    // they are equal and hash alike.
    EXPECT_TRUE(a->equals(*b));
    EXPECT_EQ(a->hash(), b->hash());

    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "192.0.2.17", &address.sin_addr);
    auto byAddress = QZReachability::reachabilityWithAddress(address);
    // An address object's key is the address in dotted text, which differs from the internet key.
    EXPECT_EQ(byAddress->key(), "192.0.2.17");
    EXPECT_FALSE(byAddress->equals(*a));
}

TEST_F(QZReachabilityTest, StartedNotifierPostsEachChangeOnTheMainThread) {
    auto reachability = QZReachability::reachabilityForInternetConnection();
    std::vector<QZNetworkStatus> seen;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        kQZNetworkReachabilityChangedNotification, nullptr, nullptr, [&](const ns::Notification& n) {
            EXPECT_TRUE(ns::RunLoop::isMainThread());
            EXPECT_EQ(n.sender, reachability.get());
            // The notification carries the QZReachability object itself, and the handler reads the
            // status back from it.
            auto object = n.object.getObjectAs<QZReachability>();
            ASSERT_TRUE(object);
            seen.push_back(object->currentReachabilityStatus());
        });
    ASSERT_TRUE(reachability->startNotifier());
    // The start reports the current mobile status; no change has been posted yet, so seen stays
    // empty.
    EXPECT_EQ(reachability->currentReachabilityStatus(), QZReachableViaWWAN);

    // Mobile to Wi-Fi, then the network is lost, then it comes back.
    network_->setNetwork(FakeReachabilityBackend::Network::WiFi);
    // Running the main run loop delivers each change posted from the backend, so seen grows in
    // order.
    runUntilIdle();
    network_->setNetwork(FakeReachabilityBackend::Network::None);
    runUntilIdle();
    // Setting the same network again changes no flags, so nothing is posted; the expected list
    // below has three entries, not four.
    network_->setNetwork(FakeReachabilityBackend::Network::None);  // no change, no post
    runUntilIdle();
    network_->setNetwork(FakeReachabilityBackend::Network::Mobile);
    runUntilIdle();
    EXPECT_EQ(seen, (std::vector<QZNetworkStatus>{QZReachableViaWiFi, QZNotReachable, QZReachableViaWWAN}));

    reachability->stopNotifier();
    network_->setNetwork(FakeReachabilityBackend::Network::WiFi);
    runUntilIdle();
    EXPECT_EQ(seen.size(), 3u) << "nothing after stopNotifier";

    // Releasing a started object stops it too.
    ASSERT_TRUE(reachability->startNotifier());
    // Dropping the last reference to a started object has to stop its notifier. Otherwise the
    // backend would still hold a watcher, and watcherCount would not be zero.
    reachability.reset();
    network_->setNetwork(FakeReachabilityBackend::Network::None);
    runUntilIdle();
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(network_->watcherCount(), 0u);
}

}  // namespace
