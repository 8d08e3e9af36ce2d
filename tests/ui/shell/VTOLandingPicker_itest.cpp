// The landing screen's sign-in picker after a logout, against the fake web
// service: when its buttons are enabled, the privacy alert before a social
// sign-in, the own-account form and the way back, skipping.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "foundation/Bundle.h"
#include "net/Reachability.h"
#include "sdk/FacebookLogin.h"
#include "net/NetworkReachabilityManager.h"
#include "service/NetworkMonitor.h"
#include "service/RadioRestAPI.h"
#include "service/StoreFixture.h"
#include "ui/account/VTOLegalDocuments.h"
#include "ui/account/VTOLoginViewController.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/host/HeadlessHost.h"
#include "ui/kit/MessageBanner.h"
#include "ui/shell/VTOLandingViewController.h"
#include "ui/testing/TestDriver.h"

using namespace vantuo;

namespace {

using vantuo::VTOLandingViewController;

// Drives the landing screen in a headless window through a launch and a logout, then checks its
// sign-in picker through taps found on screen and a manual clock. SetUp installs a fake
// reachability backend that the tests switch between WiFi and none, and wires the shared network
// monitor into the REST API. It also swaps the legal-document factory for one that records each
// opened page's type and style and keeps its dismiss callback. Each test calls launchAndLogOut
// first: it records every hand-over through the root controller handler and leaves the picker
// showing. TearDown detaches the window's root and then releases the shared state, roughly in the
// reverse of the order SetUp built it.
class LandingPickerTest : public vantuo::test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Starts online, so the picker's buttons begin enabled; the tests later flip the network
        // with setNetwork.
        network_ = std::make_shared<net::FakeReachabilityBackend>(net::FakeReachabilityBackend::Network::WiFi);
        net::Reachability::setBackend(network_);
        // Resetting here means the sharedInstance on the next line is built after the fake backend
        // is installed, not carried over from another test.
        NetworkMonitor::resetSharedInstanceForTesting();
        RadioRestAPI::sharedInstance()->setNetworkMonitor(NetworkMonitor::sharedInstance());
        // As the launch starts it: the network banners follow it.
        net::NetworkReachabilityManager::sharedManager()->startMonitoring();
        // Clears banners left by an earlier test so that findByText cannot match a stale one.
        vantuo::MessageBanner::resetForTesting();
        // Every opened page is appended to opened_, but only the latest dismiss callback is kept,
        // since a second opening overwrites it; a bare titled controller stands in for the page.
        vantuo::setLegalDocumentFactory([this](int type, int style, std::function<void()> dismissed) {
            opened_.push_back({type, style});
            dismissDocument_ = std::move(dismissed);
            auto page = ui::UIViewController::make<ui::UIViewController>();
            page->setTitle("legal page");
            return page;
        });
        host_ = std::make_unique<ui::HeadlessHost>(ui::Screen::defaultProfile());
        // The driver is built over the host, so it is reset before the host wherever either is
        // replaced.
        driver_ = std::make_unique<ui::TestDriver>(*host_);
    }
    void TearDown() override {
        // Detaching the root first lets the navigation stack and the landing screen unwind while
        // the host still exists; runUntilIdle flushes the work this queues.
        host_->window().setRootViewController(nullptr);
        runUntilIdle();
        nav_.reset();
        landing_.reset();
        driver_.reset();
        host_.reset();
        // The factory lambda captures this, so it is cleared before the fixture goes.
        vantuo::setLegalDocumentFactory(nullptr);
        vantuo::MessageBanner::resetForTesting();
        RadioRestAPI::resetSharedInstanceForTesting();
        NetworkMonitor::resetSharedInstanceForTesting();
        net::NetworkReachabilityManager::resetSharedForTesting();
        net::Reachability::setBackend(nullptr);
        StoreTest::TearDown();
    }

    // Launches, lets the landing screen hand over, then logs out: the
    // screens close and the landing screen takes over with its picker.
    void launchAndLogOut(const char* profile = nullptr) {
        // With no profile, the host from SetUp is kept. Otherwise the driver is dropped before the
        // host it refers to is replaced, and the name must be one that Screen::named knows.
        if (profile) {
            driver_.reset();
            host_ = std::make_unique<ui::HeadlessHost>(*ui::Screen::named(profile));
            driver_ = std::make_unique<ui::TestDriver>(*host_);
        }
        landing_ = VTOLandingViewController::make<VTOLandingViewController>();
        // Every hand-over is recorded and answered with an empty controller as the new root.
        landing_->setRootControllerHandler([this](const VTOUserPtr& user) {
            handedOver_.push_back(user);
            return ui::UIViewController::make<ui::UIViewController>();
        });
        nav_ = ui::UIViewController::make<ui::UINavigationController>(landing_);
        // Banners attach to the navigation controller, which wraps the landing screen.
        vantuo::MessageBanner::setDefaultViewController(nav_);
        host_->window().setRootViewController(nav_);
        host_->window().makeKeyAndVisible();
        settle();
        // The launch must hand over once before the logout can be played; clearing afterwards
        // means the tests count only later hand-overs.
        ASSERT_TRUE(waitFor([&] { return !handedOver_.empty(); }));
        handedOver_.clear();
        // Plays the logout; the wait lasts until the landing screen holds a user again, and only
        // then is the picker settled.
        landing_->rootViewControllerDismissed();
        ASSERT_TRUE(waitFor([&] { return landing_->currentUser() != nullptr; }));
        settle();
    }
    // Two rounds of running and rendering, so that work queued by the first frame's layout still
    // runs and is drawn.
    void settle() {
        runUntilIdle();
        host_->renderFrame();
        runUntilIdle();
        host_->renderFrame();
    }
    // Moves the manual clock two seconds, then settles; enough for the alerts and delayed steps
    // these tests wait on.
    void letTimePass() {
        advance(2);
        settle();
    }
    // Settling before the tap brings frames up to date, and settling after it draws the tap's
    // effects.
    void tap(const ui::UIView& view) {
        settle();
        driver_->tap(view);
        settle();
    }
    // Returns false when nothing shows the text, so callers can ASSERT on the result.
    bool tapText(const std::string& text) {
        settle();
        auto* view = driver_->findByText(text);
        if (!view) return false;
        driver_->tap(*view);
        settle();
        return true;
    }
    // Asked of the landing screen on every call rather than cached.
    std::shared_ptr<vantuo::VTOAuthMethodPicker> picker() { return landing_->methodPickerLogin(); }
    // A finger on a picker button (a disabled one lets nothing happen).
    void press(const std::shared_ptr<ui::UIControl>& button) { tap(*button); }

    // The type and style that the legal-document factory received for one page.
    struct Opened {
        int type, style;
    };
    std::shared_ptr<net::FakeReachabilityBackend> network_;
    std::unique_ptr<ui::HeadlessHost> host_;
    std::unique_ptr<ui::TestDriver> driver_;
    std::shared_ptr<VTOLandingViewController> landing_;
    std::shared_ptr<ui::UINavigationController> nav_;
    // Every user passed to the root controller handler, in order.
    std::vector<VTOUserPtr> handedOver_;
    std::vector<Opened> opened_;
    // Calling it plays the closing of the last opened legal page.
    std::function<void()> dismissDocument_;
};

TEST_F(LandingPickerTest, AfterALogoutThePickerShowsWithButtonsEnabledByUserAndNetwork) {
    launchAndLogOut();
    EXPECT_TRUE(landing_->isShowingPicker());
    EXPECT_TRUE(landing_->coveringView()->isHidden());
    EXPECT_TRUE(driver_->isVisible(*picker()));
    EXPECT_TRUE(picker()->buttonVantuo()->isEnabled());
    EXPECT_TRUE(picker()->buttonSkip()->isEnabled());
    // Losing the network must disable all four buttons, the social ones included.
    network_->setNetwork(net::FakeReachabilityBackend::Network::None);
    settle();
    for (const auto& b : std::vector<std::shared_ptr<ui::UIControl>>{picker()->buttonFacebook(), picker()->buttonGooglePlus(),
                                                                     picker()->buttonVantuo(), picker()->buttonSkip()})
        EXPECT_FALSE(b->isEnabled());
    network_->setNetwork(net::FakeReachabilityBackend::Network::WiFi);
    settle();
    // Only the Facebook button is checked for re-enabling once WiFi returns.
    EXPECT_TRUE(picker()->buttonFacebook()->isEnabled());
}

TEST_F(LandingPickerTest, ThePickersRowIsCentredWithTheGapsOfTheDevice) {
    // Each profile relaunches on its own host: phone gaps are 40 points and pad gaps 60.
    for (const auto& [profile, gap] : {std::pair{"phone-4.7", 40.0}, {"pad", 60.0}}) {
        SCOPED_TRACE(profile);
        launchAndLogOut(profile);
        // A snapshot is written only when the variable is set, for example to
        // <dir>/landing-picker-pad.png.
        if (const char* dir = std::getenv("VANTUO_SNAPSHOT_DIR"))
            driver_->snapshot(std::filesystem::path(dir) / (std::string("landing-picker-") + profile + ".png"));
        const auto at = [&](const ui::UIView& v) { return driver_->frameInWindow(v); };
        const ui::CGRect window = host_->window().bounds();
        const ui::CGRect whole = at(*picker());
        // The picker spans the window's full width and takes its intrinsic height.
        EXPECT_DOUBLE_EQ(whole.width(), window.width());
        EXPECT_DOUBLE_EQ(whole.height(), picker()->intrinsicContentSize().height);
        const ui::CGRect facebook = at(*picker()->buttonFacebook());
        const ui::CGRect google = at(*picker()->buttonGooglePlus());
        const ui::CGRect own = at(*picker()->buttonVantuo());
        // Google sits at the centre within half a point. With Facebook to its left and the
        // own-account button to its right, on a phone google.minX equals facebook.maxX + 40.
        EXPECT_NEAR(google.midX(), window.midX(), 0.5);
        EXPECT_NEAR(google.minX() - facebook.maxX(), gap, 0.5);
        EXPECT_NEAR(own.minX() - google.maxX(), gap, 0.5);
        for (const auto& button : {facebook, google, own}) EXPECT_TRUE(whole.contains(button));
        EXPECT_TRUE(driver_->isVisible(*picker()->buttonSkip()));
        // Detaching lets this profile's screens unwind before the next iteration replaces the
        // host.
        host_->window().setRootViewController(nullptr);
        runUntilIdle();
    }
}

TEST_F(LandingPickerTest, BackFromTheLoginFormKeepsThePickerAndSkipOpensTheTabsForTheCurrentUser) {
    launchAndLogOut();
    // The 0.5-second advance covers the push of the login form.
    press(picker()->buttonVantuo());
    advance(0.5);
    settle();
    ASSERT_TRUE(dynamic_cast<vantuo::VTOLoginViewController*>(nav_->topViewController()));
    // A non-animated pop plays the back button.
    nav_->popViewControllerAnimated(false);
    settle();
    letTimePass();
    EXPECT_TRUE(handedOver_.empty()) << "no launch ran on the way back";
    EXPECT_TRUE(landing_->coveringView()->isHidden());
    EXPECT_TRUE(landing_->isShowingPicker());

    // The user is kept so the test can check that skip hands over this same user rather than a new
    // one.
    const auto user = landing_->currentUser();
    press(picker()->buttonSkip());
    ASSERT_EQ(handedOver_.size(), 1u);
    EXPECT_EQ(handedOver_[0], user);
    EXPECT_FALSE(landing_->isShowingPicker());
}

TEST_F(LandingPickerTest, ASocialSignInAsksForTheAgreementsAndOKOnTheAlertBroughtBackByADocumentSignsIn) {
    // The scripted Facebook login grants a token, so the sign-in succeeds once it is allowed to
    // run.
    facebook_->setDefaultLoginOutcome(sdk::ScriptedFacebookLogin::LoginOutcome::granted("fb-token"));
    launchAndLogOut();
    press(picker()->buttonFacebook());
    letTimePass();
    const std::string message = ns::localized("vto_alert_profile_privacy_message");
    ASSERT_TRUE(driver_->findByText(message)) << "the privacy alert shows";
    // The alert holds the social login back: nothing has been attempted yet.
    EXPECT_EQ(facebook_->loginCount(), 0);
    // The terms: presented (style 0) over the landing screen; closing them
    // shows the alert again.
    ASSERT_TRUE(tapText(ns::localized("vto_text_signup_terms")));
    advance(0.5);
    settle();
    // Exactly one page is opened, and it is the terms page, shown modally.
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0].type, vantuo::VTOLegalPageTerms);
    EXPECT_EQ(opened_[0].style, vantuo::VTOLegalPagePresentationModal);
    ASSERT_TRUE(dismissDocument_);
    dismissDocument_();
    advance(0.5);
    settle();
    ASSERT_TRUE(driver_->findByText(message)) << "the alert is back";
    EXPECT_TRUE(handedOver_.empty()) << "closing the page ran no launch";
    // Closing the page leaves the agreement flag unset.
    EXPECT_FALSE(ns::UserDefaults::standard().boolForKey(vantuo::kVTOAccountCreatedWithSNSKey));

    // OK on the alert shown again answers the first one: the agreement is
    // stored and the social sign-in goes on, once.
    letTimePass();  // the alert fades in
    ASSERT_TRUE(tapText(ns::localized("vto_btn_ok")));
    letTimePass();
    EXPECT_FALSE(driver_->findByText(message));
    EXPECT_TRUE(ns::UserDefaults::standard().boolForKey(vantuo::kVTOAccountCreatedWithSNSKey));
    // The hand-over is awaited, since the sign-in completes asynchronously after OK.
    ASSERT_TRUE(waitFor([&] { return !handedOver_.empty(); }));
    letTimePass();
    // One login, even though the alert was shown twice.
    EXPECT_EQ(facebook_->loginCount(), 1);
    ASSERT_EQ(handedOver_.size(), 1u);
    ASSERT_TRUE(handedOver_[0]);
    EXPECT_EQ(handedOver_[0]->type(), VTOUserTypeFacebook);
}

TEST_F(LandingPickerTest, ConfirmingThePrivacyAlertSignsInAndIsNotAskedAgain) {
    facebook_->setDefaultLoginOutcome(sdk::ScriptedFacebookLogin::LoginOutcome::granted("fb-token"));
    launchAndLogOut();
    press(picker()->buttonFacebook());
    letTimePass();
    const std::string message = ns::localized("vto_alert_profile_privacy_message");
    ASSERT_TRUE(driver_->findByText(message));
    ASSERT_TRUE(tapText(ns::localized("vto_btn_ok")));
    letTimePass();
    EXPECT_TRUE(ns::UserDefaults::standard().boolForKey(vantuo::kVTOAccountCreatedWithSNSKey));
    ASSERT_TRUE(waitFor([&] { return !handedOver_.empty(); }));
    EXPECT_EQ(facebook_->loginCount(), 1);
    ASSERT_TRUE(handedOver_[0]);
    EXPECT_EQ(handedOver_[0]->type(), VTOUserTypeFacebook);

    // Confirmed once: the next social sign-in goes straight on.
    handedOver_.clear();
    // A second logout brings the picker back, with the agreement already stored.
    landing_->rootViewControllerDismissed();
    ASSERT_TRUE(waitFor([&] { return landing_->currentUser() != nullptr; }));
    settle();
    press(picker()->buttonFacebook());
    // The alert does not appear this time; the second login follows directly.
    EXPECT_FALSE(driver_->findByText(message));
    ASSERT_TRUE(waitFor([&] { return !handedOver_.empty(); }));
    EXPECT_EQ(facebook_->loginCount(), 2);
}

// Uses the Google button: cancel leaves no flag and no hand-over, and the picker still shows.
TEST_F(LandingPickerTest, CancellingThePrivacyAlertLeavesEverythingAsItWas) {
    launchAndLogOut();
    press(picker()->buttonGooglePlus());
    letTimePass();
    ASSERT_TRUE(tapText(ns::localized("vto_btn_cancel")));
    letTimePass();
    EXPECT_FALSE(driver_->findByText(ns::localized("vto_alert_profile_privacy_message")));
    EXPECT_TRUE(handedOver_.empty());
    EXPECT_TRUE(landing_->isShowingPicker());
    EXPECT_FALSE(ns::UserDefaults::standard().boolForKey(vantuo::kVTOAccountCreatedWithSNSKey));
}

}  // namespace
