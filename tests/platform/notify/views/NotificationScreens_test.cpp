/*
 * Runs the installed notification screens in a UI host to check how a delivered notification
 * appears as a banner, how taps, swipes and timeouts end it, how the permission dialog asks once
 * and how its answer survives a restart of the centre. The fixture rebuilds the singleton centre
 * and reinstalls the screens through `startCentre`, and that rebuild is what stands for a program
 * restart. Authorization comes from a scripted answer, a directly set status, the tapped dialog,
 * or the notifications environment variable. Time only moves through the driver, so every check
 * waits a stated number of slide or fade seconds first. Pixels read from the rendered window show
 * which layer is on top.
 */
#include "notify/views/NotificationScreens.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/testing/UIHostFixture.h"
#include "ui/AlertPresenter.h"
#include "ui/UIApplication.h"
#include "ui/controllers/AlertViewController.h"
#include "ui/controllers/UIViewController.h"

namespace {

using notify::BannerOverlay;
using notify::NotificationBannerView;
using notify::UserNotificationCenter;

class Recorder : public notify::UserNotificationCenterDelegate {
public:
    std::vector<notify::NotificationResponse> responses;
    void willPresentNotification(UserNotificationCenter&, const notify::Notification&,
                                 std::function<void(unsigned)> completion) override {
        completion(notify::kPresentationAlert | notify::kPresentationSound);
    }
    void didReceiveNotificationResponse(UserNotificationCenter&, const notify::NotificationResponse& r,
                                        std::function<void()> completion) override {
        responses.push_back(r);
        completion();
    }
};

// The root's blue background is what the pixel checks tell apart from the banner's light panel and
// from a presented controller's red.
class NotificationScreens : public ui::UIHostFixture {
protected:
    void SetUp() override {
        UIHostFixture::SetUp();
        ::unsetenv("VANTUO_NOTIFICATIONS");
        root = ui::UIViewController::make();
        root->view()->setBackgroundColor(ui::UIColor::colorWithRGBA(0.2, 0.4, 0.7, 1));
        host->window().setRootViewController(root);
        startCentre();
    }
    void TearDown() override {
        centre.reset();
        UserNotificationCenter::resetForTesting();
        UIHostFixture::TearDown();
    }
    // A fresh centre (as after a restart of the program) with the screens.
    void startCentre() {
        // The old reference is dropped and the singleton reset, so the new centre reads only what
        // was persisted, such as an earlier answer; the delegate is set and the screens installed
        // on this new centre.
        centre.reset();
        UserNotificationCenter::resetForTesting();
        centre = UserNotificationCenter::current();
        centre->setDelegate(delegate);
        notify::installNotificationScreens();
    }
    std::optional<bool> request() {
        // The answer sits behind a shared pointer captured by value, so a callback that comes only
        // after the dialog is tapped still writes to live storage; while the dialog is up this
        // returns no value.
        auto answer = std::make_shared<std::optional<bool>>();
        centre->requestAuthorization(notify::kAuthorizationAlert, [answer](bool g, std::optional<ns::Error>) { *answer = g; });
        driver->runUntilIdle();
        // The extra 0.3 seconds let a shown dialog finish fading in before anyone looks for it.
        driver->advance(0.3);  // the alert fades in
        return *answer;
    }
    // No trigger is set on the request, and the run loop is drained before returning.
    void deliver(const std::string& id, const std::string& title, const std::string& body) {
        notify::NotificationRequest r;
        r.identifier = id;
        r.content.title = title;
        r.content.body = body;
        centre->addNotificationRequest(r);
        driver->runUntilIdle();
    }
    void snapshot(const std::string& name) {
        // Images are only written when the snapshot directory variable is set; otherwise this does
        // nothing.
        if (const char* dir = std::getenv("VANTUO_SNAPSHOTS")) driver->snapshot(std::string(dir) + "/" + name + ".png");
    }
    NotificationBannerView* banner() { return driver->find<NotificationBannerView>(); }

    std::shared_ptr<ui::UIViewController> root;
    std::shared_ptr<Recorder> delegate = std::make_shared<Recorder>();
    std::shared_ptr<UserNotificationCenter> centre;
};

TEST_F(NotificationScreens, ADeliveredNotificationSlidesInAsABannerAndATapOpensItWithTheDefaultAction) {
    centre->setAuthorizationAnswer(true);
    ASSERT_EQ(request(), true);
    deliver("alarm", "Alarm", "Rock Antenne is playing. Good morning!");
    // Waiting the slide time plus 0.05 seconds leaves the banner at rest rather than part way in.
    driver->advance(BannerOverlay::kSlideSeconds + 0.05);

    auto* shown = banner();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(driver->isVisible(*shown));
    const ui::CGRect frame = driver->frameInWindow(*shown);
    EXPECT_DOUBLE_EQ(frame.origin.y, NotificationBannerView::kMargin);
    EXPECT_DOUBLE_EQ(frame.origin.x, NotificationBannerView::kMargin);
    // The width check takes the fixture's window as 375 points wide, with the margin on both
    // sides.
    EXPECT_DOUBLE_EQ(frame.size.width, 375 - 2 * NotificationBannerView::kMargin);
    auto texts = driver->visibleTexts();
    // Besides the title and body, the banner shows a relative time label reading "now".
    for (const char* text : {"Alarm", "Rock Antenne is playing. Good morning!", "now"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
    // The banner is drawn over the screen: its panel, not the blue root.
    const auto pixel = driver->pixelAt({frame.midX(), frame.maxY() - 4});
    // The root's red is about 51 of 255, so red and blue both above 200 near the banner's bottom
    // edge means its light panel covers the root there.
    EXPECT_GT(pixel.r, 200);
    EXPECT_GT(pixel.b, 200);
    snapshot("notification-banner");

    // Tapping the title text counts as tapping the banner with no action, so the delegate gets the
    // default action identifier.
    driver->tap(*driver->findByText("Alarm"));
    driver->runUntilIdle();
    ASSERT_EQ(delegate->responses.size(), 1u);
    EXPECT_EQ(delegate->responses[0].actionIdentifier, notify::kDefaultActionIdentifier);
    EXPECT_EQ(delegate->responses[0].notification.request.identifier, "alarm");
    EXPECT_TRUE(centre->banners().empty());
    // The centre drops the banner at once, but the view stays until it has slid out.
    driver->advance(BannerOverlay::kSlideSeconds + 0.05);
    EXPECT_EQ(banner(), nullptr);
}

TEST_F(NotificationScreens, ABannerSwipedUpOrLeftAloneGoesWithoutOpeningAndTheNextOneFollows) {
    for (bool swipe : {true, false}) {
        SCOPED_TRACE(swipe ? "swiped" : "timed out");
        // Each pass starts with a new centre and cleared responses so that the swipe pass leaves
        // nothing for the timeout pass.
        startCentre();
        delegate->responses.clear();
        centre->setAuthorizationStatus(notify::AuthorizationStatus::Authorized);
        deliver("first", "First", "one");
        // The second banner queues behind the first; only one is on screen at a time.
        deliver("second", "Second", "two");
        driver->advance(BannerOverlay::kSlideSeconds + 0.05);
        ASSERT_NE(banner(), nullptr);
        EXPECT_EQ(banner()->notification().request.identifier, "first");

        if (swipe)
            driver->swipe(*banner(), ui::SwipeDirection::Up, 80);
        else
            driver->advance(BannerOverlay::kVisibleSeconds);
        // After the swipe or the visible time runs out, two slide periods and a margin cover the
        // first banner leaving and the second coming in.
        driver->advance(2 * BannerOverlay::kSlideSeconds + 0.1);
        ASSERT_NE(banner(), nullptr);
        EXPECT_EQ(banner()->notification().request.identifier, "second");
        // Neither a swipe nor a timeout opens the notification, so the delegate gets no response.
        EXPECT_TRUE(delegate->responses.empty());
        EXPECT_EQ(centre->banners().size(), 1u);
        // Both stay delivered; only one banner is left, the second.
        EXPECT_EQ(centre->deliveredNotifications().size(), 2u);
        // Removing all delivered notifications also takes down the banner that is showing.
        centre->removeAllDeliveredNotifications();
        driver->advance(BannerOverlay::kSlideSeconds + 0.05);
        EXPECT_EQ(banner(), nullptr);
    }
}

TEST_F(NotificationScreens, ThePermissionDialogAsksOnceAndItsAnswerIsRemembered) {
    struct Case {
        const char* button;
        bool granted;
        notify::AuthorizationStatus status;
    };
    for (const Case& c : {Case{notify::AuthorizationDialog::kDontAllow, false, notify::AuthorizationStatus::Denied},
                          Case{notify::AuthorizationDialog::kAllow, true, notify::AuthorizationStatus::Authorized}}) {
        SCOPED_TRACE(c.button);
        // Removing the stored preferences keeps the answer from the previous pass from skipping
        // the dialog.
        std::filesystem::remove(home() / "Library/Preferences/UserNotifications.json");
        startCentre();

        // Two requests while the dialog is up: one dialog, one answer for both.
        auto first = std::make_shared<std::optional<bool>>();
        centre->requestAuthorization(notify::kAuthorizationAlert,
                                     [first](bool g, std::optional<ns::Error>) { *first = g; });
        // The second request, made while the dialog is up, gets no answer yet, and neither does
        // the first; the prompt count stays at 1.
        EXPECT_EQ(request(), std::nullopt);
        EXPECT_EQ(*first, std::nullopt);
        auto alert = ui::AlertPresenter::visibleAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title.value_or(""), "\u201CVantuo\u201D Would Like to Send You Notifications");
        ASSERT_EQ(alert->actions.size(), 2u);
        EXPECT_EQ(alert->actions[0].title, "Don't Allow");
        EXPECT_EQ(alert->actions[1].title, "Allow");
        EXPECT_EQ(centre->authorizationPromptCount(), 1);
        if (c.granted) snapshot("notification-permission");

        driver->tap(*driver->findByText(c.button));
        // The dialog fades out for 0.3 seconds before the run loop delivers the answer to both
        // callbacks.
        driver->advance(0.3);
        driver->runUntilIdle();
        EXPECT_EQ(*first, c.granted);
        EXPECT_EQ(centre->authorizationStatus(), c.status);
        EXPECT_FALSE(ui::AlertPresenter::visibleAlert());

        // Asked again, and after a restart: the answer given, no dialog.
        EXPECT_EQ(request(), c.granted);
        startCentre();
        EXPECT_EQ(request(), c.granted);
        EXPECT_FALSE(ui::AlertPresenter::visibleAlert());
        EXPECT_EQ(centre->authorizationPromptCount(), 0);
    }
}

TEST_F(NotificationScreens, AScriptedOrConfiguredAnswerShowsNoDialog) {
    // A scripted answer is returned without showing a dialog.
    centre->setAuthorizationAnswer(false);
    EXPECT_EQ(request(), false);
    EXPECT_FALSE(ui::AlertPresenter::visibleAlert());

    std::filesystem::remove(home() / "Library/Preferences/UserNotifications.json");
    ::setenv("VANTUO_NOTIFICATIONS", "allow", 1);
    startCentre();
    EXPECT_EQ(request(), true);
    EXPECT_FALSE(ui::AlertPresenter::visibleAlert());
    ::unsetenv("VANTUO_NOTIFICATIONS");
}

// A "Don't Allow" is asked again when the listener asks for it from within
// the program: the dialog comes back (the setting answers it when given),
// and its yes lasts into the next start. A start with the setting alone
// answers no question, and the listener's no stays.
TEST_F(NotificationScreens, TheListenerCanBeAskedAgainAfterARefusal) {
    // The scripted refusal is stored, so the restart below reads it.
    centre->setAuthorizationAnswer(false);
    EXPECT_EQ(request(), false);
    ::setenv("VANTUO_NOTIFICATIONS", "allow", 1);
    startCentre();
    // The variable is set before the restart, but the stored refusal still answers a plain
    // request.
    EXPECT_EQ(request(), false) << "the setting overturned the listener's answer";
    // Asks through the asking-again call and returns no value while a dialog waits for a tap.
    const auto again = [&] {
        auto answer = std::make_shared<std::optional<bool>>();
        centre->requestAuthorizationAgain(notify::kAuthorizationAlert | notify::kAuthorizationSound,
                                          [answer](bool g, std::optional<ns::Error>) { *answer = g; });
        driver->runUntilIdle();
        driver->advance(0.3);
        return *answer;
    };
    EXPECT_EQ(again(), true) << "the setting answers a question asked again";
    EXPECT_FALSE(ui::AlertPresenter::visibleAlert());
    ::unsetenv("VANTUO_NOTIFICATIONS");

    // With the variable cleared and the status set to denied, asking again shows the dialog;
    // tapping Allow sets the status to authorized, and that answer is read back after a restart.
    centre->setAuthorizationStatus(notify::AuthorizationStatus::Denied);
    EXPECT_EQ(again(), std::nullopt) << "answered before the listener";
    ASSERT_TRUE(ui::AlertPresenter::visibleAlert()) << "no dialog";
    driver->tap(*driver->findByText(notify::AuthorizationDialog::kAllow));
    driver->advance(0.3);
    driver->runUntilIdle();
    EXPECT_EQ(centre->authorizationStatus(), notify::AuthorizationStatus::Authorized);
    startCentre();
    EXPECT_EQ(request(), true);
    // Asking again once authorized grants without showing a dialog.
    EXPECT_EQ(again(), true) << "allowed: granted without a question";
    EXPECT_FALSE(ui::AlertPresenter::visibleAlert());
}

// The banner is the system's: whatever the application puts on screen after
// it (a presented controller slides in above everything of its own) stays
// under it, and the banner keeps its taps.
TEST_F(NotificationScreens, ABannerStaysAboveAControllerPresentedAfterIt) {
    centre->setAuthorizationStatus(notify::AuthorizationStatus::Authorized);
    deliver("alarm", "Alarm", "Good morning!");
    driver->advance(BannerOverlay::kSlideSeconds + 0.05);
    ASSERT_NE(banner(), nullptr);

    // The same checks run for a controller presented without and with animation; waiting 0.5
    // seconds lets either finish.
    for (bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "animated" : "at once");
        auto presented = ui::UIViewController::make();
        presented->view()->setBackgroundColor(ui::UIColor::colorWithRGBA(0.9, 0.1, 0.1, 1));
        root->presentViewController(presented, animated);
        driver->advance(0.5);
        ASSERT_EQ(root->presentedViewController(), presented);

        const ui::CGRect frame = driver->frameInWindow(*banner());
        const auto pixel = driver->pixelAt({frame.midX(), frame.maxY() - 4});
        // The presented red has green of about 26 of 255, so green above 200 at the banner's
        // bottom edge means the banner's panel is still drawn over it.
        EXPECT_GT(pixel.g, 200) << "the presented red covers the banner";
        // Next to the banner the presented controller shows.
        const auto beside = driver->pixelAt({frame.midX(), frame.maxY() + 40});
        EXPECT_GT(beside.r, 200);
        EXPECT_LT(beside.g, 60);
        // and takes the taps there: the banner's layer lets them through.
        int taps = 0;
        presented->view()->addGestureRecognizer(
            std::make_shared<ui::UITapGestureRecognizer>([&](ui::UIGestureRecognizer&) { ++taps; }));
        // A tap there reaches the presented view's recognizer, so the banner's layer does not take
        // touches outside the banner.
        driver->tap({frame.midX(), frame.maxY() + 40});
        EXPECT_EQ(taps, 1);
        snapshot(animated ? "notification-banner-over-presented" : "notification-banner-over-presented-at-once");
        // Dismissed without animation and drained so the next pass presents onto a bare root.
        root->dismissViewControllerAnimated(false);
        driver->runUntilIdle();
    }
    // After both presentations the banner still takes a tap, which reaches the delegate with the
    // alarm request.
    driver->tap(*banner());
    driver->runUntilIdle();
    ASSERT_EQ(delegate->responses.size(), 1u);
    EXPECT_EQ(delegate->responses[0].notification.request.identifier, "alarm");
}

// In the background every delivered notification gets a banner; in front
// the delegate decides (this one shows none).
TEST_F(NotificationScreens, TheApplicationsStateDecidesWhetherTheDelegateIsAsked) {
    // Counts each time it is asked and always answers with no presentation options, so in front no
    // banner should follow.
    class Silent : public notify::UserNotificationCenterDelegate {
    public:
        int asked = 0;
        void willPresentNotification(UserNotificationCenter&, const notify::Notification&,
                                     std::function<void(unsigned)> completion) override {
            ++asked;
            completion(0);
        }
    };
    auto silent = std::make_shared<Silent>();
    centre->setDelegate(silent);
    centre->setAuthorizationStatus(notify::AuthorizationStatus::Authorized);
    auto& app = ui::UIApplication::sharedApplication();
    struct Case {
        ui::UIApplicationState state;
        bool banner;
    };
    // In the background a banner appears without the delegate being asked; when active or inactive
    // the delegate is asked once and its empty answer leaves no banner.
    for (const Case& c : {Case{ui::UIApplicationState::Background, true}, Case{ui::UIApplicationState::Active, false},
                          Case{ui::UIApplicationState::Inactive, false}}) {
        SCOPED_TRACE(static_cast<int>(c.state));
        app.setApplicationState(c.state);
        silent->asked = 0;
        // Clearing delivered notifications and waiting two slide periods removes the previous
        // pass's banner before the next delivery.
        centre->removeAllDeliveredNotifications();
        driver->advance(2 * BannerOverlay::kSlideSeconds);
        deliver("news", "News", "Something happened");
        driver->advance(BannerOverlay::kSlideSeconds + 0.05);
        EXPECT_EQ(banner() != nullptr, c.banner);
        EXPECT_EQ(silent->asked, c.banner ? 0 : 1);
    }
    // The shared application's state is global, so it is set back to active for later tests.
    app.setApplicationState(ui::UIApplicationState::Active);
}

}  // namespace
