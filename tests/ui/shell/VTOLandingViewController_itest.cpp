// The launch flow of the landing screen against the fake web service, with
// the network switched by a fake reachability backend and the banners'
// and fallback's delays on the manual clock.
#include "ui/shell/VTOLandingViewController.h"

#include <gtest/gtest.h>

#include "foundation/Archive.h"
#include "net/Reachability.h"
#include "sdk/Keychain.h"
#include "net/NetworkReachabilityManager.h"
#include "service/NetworkMonitor.h"
#include "service/RadioRestAPI.h"
#include "service/StoreFixture.h"
#include "ui/host/HeadlessHost.h"
#include "support/RealTime.h"
#include "support/fakeservice/HeldRoute.h"
#include "ui/kit/MessageBanner.h"
#include "ui/testing/TestDriver.h"

using namespace vantuo;

namespace {

using vantuo::VTOLandingViewController;
using vantuo::test::FakeResponse;

class LandingTest : public vantuo::test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        std::tie(login_, password_) = service_->fixtureCredentials();
        network_ = std::make_shared<net::FakeReachabilityBackend>(net::FakeReachabilityBackend::Network::WiFi);
        net::Reachability::setBackend(network_);
        NetworkMonitor::resetSharedInstanceForTesting();
        RadioRestAPI::sharedInstance()->setNetworkMonitor(NetworkMonitor::sharedInstance());
        // As the launch starts it: the network banners follow it.
        net::NetworkReachabilityManager::sharedManager()->startMonitoring();
        vantuo::MessageBanner::resetForTesting();
        host_ = std::make_unique<ui::HeadlessHost>(ui::Screen::defaultProfile());
        driver_ = std::make_unique<ui::TestDriver>(*host_);
    }
    void TearDown() override {
        landing_.reset();
        driver_.reset();
        host_.reset();
        vantuo::MessageBanner::resetForTesting();
        RadioRestAPI::resetSharedInstanceForTesting();
        NetworkMonitor::resetSharedInstanceForTesting();
        net::NetworkReachabilityManager::resetSharedForTesting();
        net::Reachability::setBackend(nullptr);
        StoreTest::TearDown();
    }

    // Shows the landing screen as the launch does; every hand-over is kept.
    void open() {
        landing_ = VTOLandingViewController::make<VTOLandingViewController>();
        vantuo::MessageBanner::setDefaultViewController(landing_);
        landing_->setRootControllerHandler([this](const VTOUserPtr& user) {
            handedOver_.push_back(user);
            auto screens = ui::UIViewController::make<ui::UIViewController>();
            // As the application does: over the landing, with the banners.
            if (presentHandedOver_ && !landing_->presentedViewController()) {
                landing_->presentViewController(screens, false);
                vantuo::MessageBanner::setDefaultViewController(screens);
            }
            return screens;
        });
        host_->window().setRootViewController(landing_);
        host_->window().makeKeyAndVisible();
        host_->renderFrame();
    }
    bool waitForHandOver() {
        return waitFor([&] { return !handedOver_.empty(); });
    }
    // Lets answers in flight land without moving the clock.
    void letAnswersLand() {
        ns::RunLoop::main().runUntil([] { return false; }, 0.3);
        settle();
    }
    bool showsText(const std::string& text) {
        host_->renderFrame();
        return driver_->findByText(text, true) != nullptr;
    }
    static void storeBackup(const ns::Value& stored) { ns::UserDefaults::standard().set(kVTOUserBackupKey, stored); }
    static ns::Value archived(const ns::Value& value) {
        const std::string archive = ns::Archive::encode(value);
        return ns::Value(ns::Data(archive.begin(), archive.end()));
    }

    std::shared_ptr<net::FakeReachabilityBackend> network_;
    std::unique_ptr<ui::HeadlessHost> host_;
    std::unique_ptr<ui::TestDriver> driver_;
    std::shared_ptr<VTOLandingViewController> landing_;
    std::vector<VTOUserPtr> handedOver_;
    bool presentHandedOver_ = false;
    std::string login_, password_;
};

TEST_F(LandingTest, AnAnonymousFirstTimeUserWithoutSavedCredentialsIsHandedOverAsSuch) {
    open();
    // The launch logo covers the screen while the user is fetched.
    ASSERT_TRUE(landing_->coveringView());
    EXPECT_FALSE(landing_->coveringView()->isHidden());
    ASSERT_TRUE(waitForHandOver());
    ASSERT_TRUE(handedOver_[0]);
    EXPECT_EQ(handedOver_[0]->type(), VTOUserTypeAnonymousFTU);
    EXPECT_EQ(landing_->currentUser(), handedOver_[0]);
    EXPECT_TRUE(landing_->rootViewController());
    EXPECT_EQ(service_->requestCount("user/login"), 0u);
    letAnswersLand();
    EXPECT_EQ(handedOver_.size(), 1u);
    // The account reply is backed up in the protected store only.
    EXPECT_FALSE(ns::UserDefaults::standard().objectForKey(kVTOUserBackupKey));
    EXPECT_TRUE(sdk::Keychain::shared().dataForKey(kVTOUserBackupKey));
    EXPECT_TRUE(VTOUserStore::userFromBackup());
}

TEST_F(LandingTest, SavedCredentialsSignInAgainAndAFailedSignInKeepsTheAnonymousUser) {
    struct Case {
        const char* name;
        bool rightPassword;
        VTOUserType expected;
    };
    for (const Case& c : {Case{"right password", true, VTOUserTypeRegular},
                          Case{"wrong password", false, VTOUserTypeAnonymousFTU}}) {
        SCOPED_TRACE(c.name);
        handedOver_.clear();
        service_->reset();
        VTOUserStore::resetSharedStoreForTesting();
        net::HTTPCookieStorage::shared()->removeAllCookies();
        VTOUserStore::sharedStore()->storeKeychainCredentials(login_, c.rightPassword ? password_ : std::string("not-it"));
        open();
        ASSERT_TRUE(waitForHandOver());
        ASSERT_TRUE(handedOver_[0]);
        EXPECT_EQ(handedOver_[0]->type(), c.expected);
        EXPECT_EQ(service_->requestCount("user/login"), 1u);
        // No banner for a failed re-login.
        letAnswersLand();
        EXPECT_TRUE(vantuo::MessageBanner::sharedMessage().messages().empty());
    }
}

TEST_F(LandingTest, WithoutTheServiceHostTheBackedUpUserIsHandedOverAtOnce) {
    storeBackup(archived(ns::Value::dict({{"id", ns::Value(42)}, {"userType", ns::Value("REGULAR")},
                                          {"userName", ns::Value("backed up")}})));
    network_->setNetwork(net::FakeReachabilityBackend::Network::None);
    open();
    ASSERT_EQ(handedOver_.size(), 1u);
    ASSERT_TRUE(handedOver_[0]);
    EXPECT_EQ(handedOver_[0]->userName(), std::optional<std::string>("backed up"));
    letAnswersLand();
    EXPECT_EQ(service_->requestCount("user/account"), 0u);
}

// A failed fetch shows its error and hands over after three seconds to the
// backed-up user; a backup that does not decode as an account counts as
// none.
TEST_F(LandingTest, AFailedFetchFallsBackToTheBackupAfterThreeSeconds) {
    struct Case {
        const char* name;
        std::optional<ns::Value> stored;
        std::optional<std::string> expectedName;
    };
    const ns::Value account = ns::Value::dict({{"id", ns::Value(42)}, {"userType", ns::Value("REGULAR")},
                                               {"userName", ns::Value("backed up")}});
    const std::vector<Case> cases = {
        {"a good backup", archived(account), "backed up"},
        {"no backup", std::nullopt, std::nullopt},
        {"bytes that are no archive", ns::Value(ns::Data{1, 2, 3}), std::nullopt},
        {"an archived list", archived(ns::Value(ns::Array{account})), std::nullopt},
        {"a plain text", ns::Value("backed up"), std::nullopt},
        {"an account with a wrong type", archived(ns::Value::dict({{"id", ns::Value(42)}, {"userType", ns::Value(7)}})),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handedOver_.clear();
        service_->reset();
        vantuo::MessageBanner::resetForTesting();
        ns::UserDefaults::standard().removeObjectForKey(kVTOUserBackupKey);
        sdk::Keychain::shared().removeItemForKey(kVTOUserBackupKey);
        // Written where an earlier version kept it: read, it moves into the
        // protected store.
        if (c.stored) storeBackup(*c.stored);
        service_->script("user/account", FakeResponse::error(500, -1, "Try again"));
        open();
        ASSERT_TRUE(waitFor([&] { return !vantuo::MessageBanner::sharedMessage().messages().empty(); },
                            vantuo::test::kRealTimeBound))
            << handedOver_.size() << " hand-overs, " << service_->requestCount("user/account") << " requests";
        letAnswersLand();
        EXPECT_TRUE(handedOver_.empty());
        advance(2.9);
        EXPECT_TRUE(handedOver_.empty());
        advance(0.2);
        ASSERT_EQ(handedOver_.size(), 1u);
        if (c.expectedName) {
            ASSERT_TRUE(handedOver_[0]);
            EXPECT_EQ(handedOver_[0]->userName(), c.expectedName);
        } else {
            EXPECT_FALSE(handedOver_[0]);
        }
    }
}

// A service that answers slower than the bound does not hold the launch:
// the screens open for the backed-up user with a banner that the service
// is slow. The answer that comes later reaches the open screens; a failure
// that comes later opens nothing again and tells nothing more.
TEST_F(LandingTest, ASlowServiceOpensTheScreensForTheBackupAtTheBound) {
    struct Case {
        const char* name;
        bool lateUser;
    };
    for (const Case& c : {Case{"a late account", true}, Case{"a late failure", false}}) {
        SCOPED_TRACE(c.name);
        handedOver_.clear();
        presentHandedOver_ = true;
        service_->reset();
        vantuo::MessageBanner::resetForTesting();
        storeBackup(archived(ns::Value::dict(
            {{"id", ns::Value(42)}, {"userType", ns::Value("REGULAR")}, {"userName", ns::Value("backed up")}})));
        auto held = std::make_unique<vantuo::test::HeldRoute>(
            *service_, "user/account",
            c.lateUser ? std::nullopt : std::optional(FakeResponse::error(500, -1, "Try again")));
        open();
        ASSERT_TRUE(waitFor([&] { return service_->requestCount("user/account") == 1; }));
        advance(kVTOLandingServiceWait - 0.1);
        EXPECT_TRUE(handedOver_.empty());
        EXPECT_FALSE(showsText(ns::localized("vto_msg_error_serviceSlow")));
        advance(0.2);
        ASSERT_EQ(handedOver_.size(), 1u);
        ASSERT_TRUE(handedOver_[0]);
        EXPECT_EQ(handedOver_[0]->userName(), std::optional<std::string>("backed up"));
        // Over the screens opened, across them.
        advance(0.6);
        host_->renderFrame();
        auto* told = driver_->findByText(ns::localized("vto_msg_error_serviceSlow"));
        ASSERT_TRUE(told);
        EXPECT_TRUE(driver_->isWhollyInView(*told));
        EXPECT_TRUE(told->isDescendantOfView(landing_->presentedViewController()->view().get()));
        advance(10);  // the banner leaves

        held->release();
        if (c.lateUser) {
            ASSERT_TRUE(waitFor([&] { return handedOver_.size() == 2; }));
            ASSERT_TRUE(handedOver_[1]);
            EXPECT_EQ(handedOver_[1]->type(), VTOUserTypeAnonymousFTU);
            EXPECT_EQ(landing_->currentUser(), handedOver_[1]);
        }
        EXPECT_TRUE(vantuo::test::requestsStillInFlight({service_}).empty());
        letAnswersLand();
        advance(kVTOLandingFallbackDelay + 1);
        EXPECT_EQ(handedOver_.size(), c.lateUser ? 2u : 1u);
        EXPECT_TRUE(vantuo::MessageBanner::sharedMessage().messages().empty());
        held.reset();
        landing_.reset();
    }
}

TEST_F(LandingTest, TheNetworksLossAndReturnShowBannersAfterTheFirstSilentValueUntilTheHandOver) {
    vantuo::test::HeldRoute held(*service_, "user/account");
    open();
    ASSERT_TRUE(handedOver_.empty());
    EXPECT_TRUE(landing_->isFirstTime());
    network_->setNetwork(net::FakeReachabilityBackend::Network::None);
    advance(1);
    EXPECT_TRUE(showsText("No internet connection."));
    EXPECT_FALSE(landing_->isFirstTime());
    // Tapped away, well within the launch's wait for the service.
    ASSERT_FALSE(vantuo::MessageBanner::sharedMessage().messages().empty());
    advance(0.6);  // slid in
    host_->renderFrame();
    driver_->tap(*vantuo::MessageBanner::sharedMessage().messages().front());
    advance(0.6);
    EXPECT_TRUE(vantuo::MessageBanner::sharedMessage().messages().empty());

    network_->setNetwork(net::FakeReachabilityBackend::Network::WiFi);
    runUntilIdle();
    EXPECT_TRUE(showsText("You are back online."));
    EXPECT_TRUE(handedOver_.empty());
    advance(kVTOLandingServiceWait);  // the wait ends: the screens open
    ASSERT_EQ(handedOver_.size(), 1u);
    // The tabs over the landing show their own network banners.
    network_->setNetwork(net::FakeReachabilityBackend::Network::None);
    runUntilIdle();
    advance(1);
    EXPECT_FALSE(showsText("No internet connection."));
}

// Handed over before its watch started (within the first second): the
// landing never shows a network banner over the tabs.
TEST_F(LandingTest, AHandOverWithinTheFirstSecondEndsTheNetworkBanners) {
    network_->setNetwork(net::FakeReachabilityBackend::Network::None);
    open();
    ASSERT_EQ(handedOver_.size(), 1u);
    advance(1.5);
    EXPECT_FALSE(showsText("No internet connection."));
    network_->setNetwork(net::FakeReachabilityBackend::Network::WiFi);
    runUntilIdle();
    advance(1);
    EXPECT_FALSE(showsText("You are back online."));
    EXPECT_TRUE(landing_->isFirstTime());
}

TEST_F(LandingTest, AReachableNetworkAtStartShowsNoBanner) {
    open();
    ASSERT_TRUE(waitForHandOver());
    advance(1.5);
    EXPECT_FALSE(showsText("You are back online."));
    EXPECT_FALSE(showsText("No internet connection."));
    EXPECT_TRUE(landing_->isFirstTime());
}

}  // namespace
