// The tab interface's network notices: internet banners after the first
// two values, the Wi-Fi-only rule's pause and its one warning, and the
// radio-error banner's text.

#include <gtest/gtest.h>

#include "app/VTOConnectivityNotices.h"
#include "notify/UserNotificationCenter.h"
#include "playback/PlaybackFixture.h"

using namespace vantuo;

namespace {

using vantuo::test::PlaybackTest;

// The Host callbacks record banners and alerts in vectors instead of drawing them. isShowing reads
// the showing flag, so a test can put the tab interface off screen. SetUp turns the Wi-Fi-only
// switch on for every test.
class ConnectivityNoticesTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        notify::UserNotificationCenter::resetForTesting();
        ui::AlertPresenter::resetForTesting();
        VTOConnectivityNotices::Host host;
        host.isShowing = [this] { return showing; };
        host.showBanner = [this](const std::string& title, vantuo::MessageBannerType type) {
            banners.emplace_back(title, type);
        };
        host.presentAlert = [this](ui::UIAlertController alert) { alerts.push_back(std::move(alert)); };
        notices = VTOConnectivityNotices::make(host);
        ns::UserDefaults::standard().set(kVTOWiFiOnlySwitchKey, ns::Value(true));
    }
    void TearDown() override {
        notices.reset();
        if (radio) letGo(*radio);
        notify::UserNotificationCenter::resetForTesting();
        PlaybackTest::TearDown();
    }
    // Starts station "1" and makes the last fake streamer report state. The pause count is then
    // cleared, so only pauses that come after the start are counted.
    void play(int state) {
        radio = VTOStreamerSession::sharedInstance()->radioWithStation(radioStation("1"));
        radio->play();
        runUntilIdle();
        radios.back()->report(state);
        runUntilIdle();
        radios.back()->pauses = 0;
    }
    // Zero when no streamer has been made yet.
    int pauses() const { return radios.empty() ? 0 : radios.back()->pauses; }

    std::shared_ptr<VTOConnectivityNotices> notices;
    std::shared_ptr<VTORadioStreamer> radio;
    bool showing = true;
    std::vector<std::pair<std::string, vantuo::MessageBannerType>> banners;
    std::vector<ui::UIAlertController> alerts;
};

// The first two true values bring no banner, and neither does the first change to false, even
// after two seconds. The next change shows its banner at exactly one second (none at 0.9), and a
// loss shows the error banner.
TEST_F(ConnectivityNoticesTest, InternetBannersSkipTheFirstTwoValuesAndComeASecondLater) {
    notices->reachableChanged(true);   // the state at the start
    notices->reachableChanged(true);   // equal: dropped
    notices->reachableChanged(false);  // the first change
    advance(2);
    EXPECT_TRUE(banners.empty());
    notices->reachableChanged(true);
    advance(0.9);
    EXPECT_TRUE(banners.empty());
    advance(0.1);
    ASSERT_EQ(banners.size(), 1u);
    EXPECT_EQ(banners[0], std::make_pair(ns::localized("vto_msg_success_Internet"), vantuo::MessageBannerTypeSuccess));
    notices->reachableChanged(false);
    advance(1);
    ASSERT_EQ(banners.size(), 2u);
    EXPECT_EQ(banners[1], std::make_pair(ns::localized("vto_msg_error_noInternet"), vantuo::MessageBannerTypeError));
    // Not on screen: no banner.
    showing = false;
    notices->reachableChanged(true);
    advance(1);
    EXPECT_EQ(banners.size(), 2u);
}

// The two identical false values lead to a single pause, which comes only after a full second. The
// one alert has no title, a cancel action and then a destructive action, and five more seconds
// bring no second alert.
TEST_F(ConnectivityNoticesTest, WifiLossWhilePlayingPausesAndAlertsOnce) {
    notices->wifiChanged(true);
    play(kRadioStatePlaying);
    notices->wifiChanged(false);
    notices->wifiChanged(false);  // the same value again
    advance(0.5);
    EXPECT_EQ(pauses(), 0) << "the rule waits a second";
    advance(0.5);
    runUntilIdle();
    EXPECT_EQ(pauses(), 1);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_FALSE(alerts[0].title);
    EXPECT_EQ(alerts[0].message, ns::localized("vto_alert_wifiOnly"));
    ASSERT_EQ(alerts[0].actions.size(), 2u);
    EXPECT_EQ(alerts[0].actions[0].style, ui::UIAlertActionStyle::Cancel);
    EXPECT_EQ(alerts[0].actions[1].style, ui::UIAlertActionStyle::Destructive);
    advance(5);
    EXPECT_EQ(alerts.size(), 1u);

    // "Don't show again": later losses still pause, silently.
    alerts[0].actions[1].handler(alerts[0].actions[1]);
    // Wi-Fi returns, the radio plays again and its pause count is cleared, so the next loss is
    // counted from zero.
    notices->wifiChanged(true);
    advance(1);
    radios.back()->report(kRadioStatePlaying);
    runUntilIdle();
    radios.back()->pauses = 0;
    notices->wifiChanged(false);
    advance(1);
    runUntilIdle();
    EXPECT_EQ(pauses(), 1);
    EXPECT_EQ(alerts.size(), 1u);
}

// Connecting and buffering are treated as active and get paused. Stopped and failed radios are
// left alone, and so is a playing radio with the rule off. Each case lets go of its radio, so the
// next case starts a new one.
TEST_F(ConnectivityNoticesTest, WifiRuleLeavesAnIdleRadioOrASwitchedOffRuleAlone) {
    const struct {
        const char* name;
        int state;
        bool wifiOnly;
        int pauses;
    } cases[] = {
        {"connecting", kRadioStateConnecting, true, 1},
        {"buffering", kRadioStateBuffering, true, 1},
        {"stopped", kRadioStateStopped, true, 0},
        {"failed", kRadioStateError, true, 0},
        {"playing, rule off", kRadioStatePlaying, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ns::UserDefaults::standard().set(kVTOWiFiOnlySwitchKey, ns::Value(c.wifiOnly));
        play(c.state);
        notices->wifiChanged(true);
        advance(1);
        notices->wifiChanged(false);
        advance(1);
        runUntilIdle();
        EXPECT_EQ(pauses(), c.pauses);
        letGo(*radio);
        radio.reset();
    }
}

// In the background with notifications authorized, the warning goes to the notification center and
// not to alerts. Nothing is delivered after the first second; one notification arrives after
// another second once the dispatch queues have been drained.
TEST_F(ConnectivityNoticesTest, InTheBackgroundTheWarningIsALocalNotification) {
    auto center = notify::UserNotificationCenter::current();
    center->setAuthorizationStatus(notify::AuthorizationStatus::Authorized);
    center->setApplicationActive(false);
    play(kRadioStatePlaying);
    ui::UIApplication::sharedApplication().setApplicationState(ui::UIApplicationState::Background);
    notices->wifiChanged(true);
    notices->wifiChanged(false);
    advance(1);
    runUntilIdle();
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(center->deliveredNotifications().empty());
    advance(1);
    ns::DispatchQueue::drainAll();
    runUntilIdle();
    const auto delivered = center->deliveredNotifications();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].request.identifier, kWifiOnlyNotificationIdentifier);
    EXPECT_EQ(delivered[0].request.content.body, ns::localized("vto_alert_wifiOnly"));
}

TEST_F(ConnectivityNoticesTest, RadioErrorBannerNamesStreamErrorsApart) {
    const struct {
        int error;
        const char* text;
    } cases[] = {
        {kRadioErrorPlaylistParsing, "vto_msg_error_stream"}, {kRadioErrorFileStreamOpen, "vto_msg_error_stream"},
        {kRadioErrorDecoding, "vto_msg_error_stream"},        {kRadioErrorHostNotReachable, "vto_msg_error_stream"},
        {kRadioErrorNetworkError, "vto_msg_error_genericRetry"}, {kRadioErrorAudioQueueStart, "vto_msg_error_genericRetry"},
        {kRadioErrorUnknown, "vto_msg_error_genericRetry"},   {99, "vto_msg_error_genericRetry"},
    };
    // The first four errors map to the stream text. The rest, including the unknown code 99, fall
    // back to the generic retry text. Between cases the streamer reports playing again, and
    // banners are cleared so each case sees only its own banner.
    notices->observeRadio();
    play(kRadioStatePlaying);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        banners.clear();
        radios.back()->report(kRadioStateError, c.error);
        runUntilIdle();
        ASSERT_EQ(banners.size(), 1u);
        EXPECT_EQ(banners[0], std::make_pair(ns::localized(c.text), vantuo::MessageBannerTypeError));
        radios.back()->report(kRadioStatePlaying);
        runUntilIdle();
    }
}

}  // namespace
