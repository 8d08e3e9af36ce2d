/*
 * Tests how the ad scheduler routes play, pause, station-tap, timer and alarm notifications posted
 * on the default notification center. Play requests pass a playability check and then reach the
 * shared streamer session; a refused station raises an alert instead. Taps go either to a root
 * interface or, when there is none, are kept as the router's last unshown navigation. The Router
 * fixture installs no-op play-log services, recording analytics and push services and the tracking
 * switch, then creates a router with no root. The other tests cover the episode index, waiting on
 * an ad display, the ad-free push bonus and a destroyed router.
 */
#include <gtest/gtest.h>

#include "PlaybackFixture.h"
#include "foundation/Bundle.h"
#include "playback/VTOAdScheduler.h"
#include "playback/VTOPlayLogger.h"
#include "sdk/EventAnalytics.h"
#include "sdk/PushMessaging.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "foundation/UserDefaults.h"

using namespace vantuo;

namespace {

using vantuo::test::PlaybackTest;

class Router : public PlaybackTest {
protected:
    // Services and the tracking switch are set before the router exists, and TearDown destroys the
    // router before clearing them, so no notification the router handles runs with the services
    // unset.
    void SetUp() override {
        PlaybackTest::SetUp();
        VTOPlayLoggerServices logs;
        // Play logs are thrown away; this suite checks routing and reporting, not logging.
        logs.postPlayLog = [](const VTOPlayLog&) {};
        logs.userStoppedStation = [](const std::string&) {};
        logs.pushStreamPlayEvent = [](const ns::Value&) {};
        VTOPlayLogger::setServices(logs);
        sdk::EventAnalytics::setShared(analytics_);
        sdk::PushMessaging::setShared(push_);
        // The push-messaging service hears from the application only while
        // the listener allows tracking.
        ns::UserDefaults::standard().set(kTrackingSwitchKey, ns::Value(true));
        // An empty root means no tab interface, so station pages are kept by the router itself
        // (see lastUnshownNavigation).
        router_ = VTOAdScheduler::initWithRootViewController({});
    }
    void TearDown() override {
        // The router goes first so it stops observing before the shared services it may call are
        // set to null.
        router_.reset();
        VTOPlayLogger::setServices({});
        sdk::EventAnalytics::setShared(nullptr);
        sdk::PushMessaging::setShared(nullptr);
        PlaybackTest::TearDown();
    }
    // The dictionary travels as the notification's user info; runUntilIdle lets any work the
    // handlers queued finish before the caller asserts.
    void post(const char* name, ns::Dictionary info) {
        ns::NotificationCenter::defaultCenter().post(name, nullptr, ns::Value(std::move(info)));
        runUntilIdle();
    }
    // Null until some play request has produced a radio in the shared session.
    std::shared_ptr<VTORadioStreamer> current() const { return VTOStreamerSession::sharedInstance()->radio(); }

    std::unique_ptr<VTOAdScheduler> router_;
    std::shared_ptr<sdk::EventAnalyticsRecorder> analytics_ = std::make_shared<sdk::EventAnalyticsRecorder>();
    std::shared_ptr<sdk::PushMessagingRecorder> push_ = std::make_shared<sdk::PushMessagingRecorder>();
};

// Only the exact string "playable" gives isAllowed true, so playable("blocked") builds the same
// station refused. Both spellings of the stream URL key are filled.
ns::Value playable(std::string playability) {
    return ns::Value::dict({{"uid", 7}, {"name", "Seven"}, {"subdomain", "seven"}, {"isAllowed", playability == "playable"},
                            {"streams", ns::Value::array({ns::Value::dict({{"streamUrl", "http://radio.test/seven"}, {"streamURL", "http://radio.test/seven"}, {"contentType", "audio/mpeg"}})})}});
}

// One allowed station yields one radio played once, one content view and one push event, and no
// alert. The later pause reaches that same radio.
TEST_F(Router, AnAllowedStationIsReportedThenPlayed) {
    post(kPlayNotification, {{"station", radioStation("12", "http://radio.test/twelve")}});
    ASSERT_TRUE(current());
    EXPECT_EQ(current()->streamURL(), std::optional<std::string>("http://radio.test/twelve"));
    ASSERT_EQ(radios.size(), 1u);
    EXPECT_EQ(radios[0]->plays, 1);
    ASSERT_EQ(analytics_->contentViews().size(), 1u);
    const auto view = analytics_->contentViews()[0];
    EXPECT_EQ(view.name, "Played Station");
    EXPECT_EQ(view.contentType, "Music");
    // The content id is "radio" followed by the station's uid: uid "12" gives "radio12".
    EXPECT_EQ(view.contentId, "radio12");
    EXPECT_EQ(view.customAttributes.at("uid"), ns::Value("12"));
    ASSERT_EQ(push_->events().size(), 1u);
    EXPECT_EQ(push_->deviceInformation().at("name_of_last_listened_station"), ns::Value("Radio 12"));
    EXPECT_FALSE(ui::AlertPresenter::shared().lastAlert());

    post(kPauseNotification, {});
    EXPECT_EQ(radios[0]->pauses, 1);
}

TEST_F(Router, AllowedRulesPerKindOfStation) {
    struct Case {
        const char* name;
        ns::Value station;
        bool plays;
    };
    // A station object whose playability is MAY_BE_PLAYABLE is refused like a dictionary with no
    // isAllowed at all; only the dictionary built as playable plays.
    const Case cases[] = {
        {"object, may be playable",
         station(R"({"id": 3, "name": "M", "playable": "MAY_BE_PLAYABLE", "streamUrls": [{"streamUrl": "http://radio.test/m"}]})"),
         false},
        {"dictionary built from a playable station", playable("playable"), true},
        {"dictionary without playability", ns::Value::dict({{"uid", 8}, {"name", "Eight"}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so lastAlert reflects only this case's request.
        ui::AlertPresenter::resetForTesting();
        // Radios accumulate across cases, so a play is detected by growth rather than by a count.
        const auto before = radios.size();
        post(kPlayNotification, {{"station", c.station}});
        EXPECT_EQ(radios.size() > before, c.plays);
        auto alert = ui::AlertPresenter::shared().lastAlert();
        EXPECT_EQ(alert.has_value(), !c.plays);
        if (alert) {
            EXPECT_FALSE(alert->title);
            EXPECT_EQ(alert->message, std::optional<std::string>(ns::localized("vto_msg_error_blacklist_station")));
            ASSERT_EQ(alert->actions.size(), 1u);
        }
    }
}

// Each post lacks a usable station (none, a string, an array, an empty tap), and every effect the
// suite can observe stays empty.
TEST_F(Router, ARequestWithoutStationDoesNothing) {
    post(kPlayNotification, {{"podcastEpisode", 2}});
    // A station of the wrong type is refused as a missing one: no alert.
    post(kPlayNotification, {{"station", "12"}});
    post(kPlayNotification, {{"station", ns::Value::array({radioStation()})}});
    post(kStationTapNotification, {});
    EXPECT_TRUE(radios.empty());
    EXPECT_TRUE(analytics_->contentViews().empty());
    EXPECT_FALSE(router_->lastUnshownNavigation());
    EXPECT_FALSE(ui::AlertPresenter::shared().lastAlert());
}

// A tab interface whose top page is the last station page it showed; it
// records the kinds it was asked for.
struct TabInterface : VTOAdSchedulerRoot {
    std::vector<VTONavigationRequest::Kind> shown;
    ns::Value top;
    void showNavigationRequest(const VTONavigationRequest& r) override {
        shown.push_back(r.kind);
        // Any non-station request clears the top page, so tapping the same station after a timer
        // or alarm would show it again.
        top = r.kind == VTONavigationRequest::Kind::StationPage ? r.station : ns::Value();
    }
    bool isStationPageOnTop(const ns::Value& station) const override { return top == station; }
};

// Two taps on the same station show one page; the timer and the alarm are shown, and the alarm
// clears the top. The blocked tap is not shown but raises an alert.
TEST_F(Router, NavigationReachesTheTabInterfaceAndTheTopPageIsNotPushedTwice) {
    auto root = std::make_shared<TabInterface>();
    router_ = VTOAdScheduler::initWithRootViewController(root);
    post(kStationTapNotification, {{"station", playable("playable")}});
    post(kStationTapNotification, {{"station", playable("playable")}});
    post(kShowTimerNotification, {});
    post(kShowAlarmNotification, {{"station", playable("playable")}});
    post(kStationTapNotification, {{"station", playable("blocked")}});

    using Kind = VTONavigationRequest::Kind;
    EXPECT_EQ(root->shown, (std::vector<Kind>{Kind::StationPage, Kind::SleepTimer, Kind::Alarm}));
    EXPECT_TRUE(ui::AlertPresenter::shared().lastAlert());
    EXPECT_FALSE(router_->lastUnshownNavigation());

    // Without a tab interface the last request stands for the top page.
    router_ = VTOAdScheduler::initWithRootViewController({});
    post(kStationTapNotification, {{"station", playable("playable")}});
    post(kStationTapNotification, {{"station", playable("playable")}});
    ASSERT_TRUE(router_->lastUnshownNavigation());
    EXPECT_EQ(router_->lastUnshownNavigation()->station.get("uid"), ns::Value(7));
}

// A station's value is large (its description, its episodes): after many
// station pages the router keeps none of them while a tab interface shows
// them, and only the last one without.
TEST_F(Router, TheRouterKeepsNoStationPageItWasAskedFor) {
    const struct {
        const char* what;
        bool withTabInterface;
        std::size_t kept;
    } cases[] = {{"shown by the tab interface", true, 0}, {"without a tab interface", false, 1}};
    // An 8000-character description makes each page large enough that keeping it would matter.
    const std::string description(8000, 'd');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto root = std::make_shared<TabInterface>();
        router_ = VTOAdScheduler::initWithRootViewController(c.withTabInterface ? std::weak_ptr<TabInterface>(root)
                                                                                : std::weak_ptr<TabInterface>());
        // Weak pointers expire once nothing, including the router, holds a page object.
        std::vector<std::weak_ptr<const ns::Object>> pages;
        for (int k = 1; k <= 41; ++k) {
            auto page = station(R"({"id": )" + std::to_string(k) + R"(, "name": "Page", "description": ")" +
                                description + R"(", "playable": "PLAYABLE"})");
            // The weak pointer is taken before the move, so it refers to the object the router
            // receives.
            pages.push_back(page.getObject());
            post(kStationTapNotification, {{"station", std::move(page)}});
        }
        // The test's own interface drops its reference to the last page, so any page still alive
        // is held by the router.
        root->top = ns::Value();
        const auto kept = std::count_if(pages.begin(), pages.end(), [](const auto& p) { return !p.expired(); });
        EXPECT_EQ(std::size_t(kept), c.kept);
        // With no tab interface the root object still exists, but the router holds no pointer to
        // it and shows nothing.
        EXPECT_EQ(root->shown.size(), c.withTabInterface ? 41u : 0u);
    }
}

// The episode index from the request reaches the radio; a request without one gives -1.
TEST_F(Router, ThePlayRequestForwardsTheEpisodeIndex) {
    post(kPlayNotification, {{"station", radioStation("12", "http://radio.test/twelve")}, {"podcastEpisode", 3}});
    ASSERT_TRUE(current());
    EXPECT_EQ(current()->podcastEpisode(), 3);
    post(kPlayNotification, {{"station", radioStation("13", "http://radio.test/thirteen")}});
    ASSERT_TRUE(current());
    EXPECT_EQ(current()->podcastEpisode(), -1) << "no episode: the station itself";
}

// While the check returns true, a play request produces no radio. After it turns false, the next
// post yields exactly one radio.
TEST_F(Router, PlayRequestsWaitWhileAnAdDisplayRuns) {
    bool running = true;
    VTOAdScheduler::setAudioVideoDisplayCheck([&] { return running; });
    post(kPlayNotification, {{"station", radioStation()}});
    EXPECT_TRUE(radios.empty());
    running = false;
    post(kPlayNotification, {{"station", radioStation()}});
    EXPECT_EQ(radios.size(), 1u);
    // The check is static; resetting it keeps it from blocking later tests.
    VTOAdScheduler::setAudioVideoDisplayCheck(nullptr);
}

// The bonus raises both counters to at least one start and 120 seconds;
// higher values stay.
TEST_F(Router, ThePushBonusGivesAtLeastOneStartAndTwoMinutes) {
    const struct {
        long long starts, seconds, expectedStarts, expectedSeconds;
    } cases[] = {{0, 0, 1, 120}, {0, 60, 1, 120}, {5, 300, 5, 300}, {-2, 119, 1, 120}};
    auto& defaults = ns::UserDefaults::standard();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.starts) + "/" + std::to_string(c.seconds));
        // Both keys are overwritten before each call, so no case sees the previous case's result.
        defaults.set(VTOAdScheduler::kRemainingAdFreeStreamStartsKey, ns::Value(c.starts));
        defaults.set(VTOAdScheduler::kRemainingAdFreeStreamingSecondsKey, ns::Value(c.seconds));
        VTOAdScheduler::grantAdFreeBonusForPushUser();
        EXPECT_EQ(defaults.integerForKey(VTOAdScheduler::kRemainingAdFreeStreamStartsKey), c.expectedStarts);
        EXPECT_EQ(defaults.integerForKey(VTOAdScheduler::kRemainingAdFreeStreamingSecondsKey), c.expectedSeconds);
    }
}

// Once the router is destroyed, a play request creates no radio, so its observation ended with it.
TEST_F(Router, ARouterThatIsGoneObservesNothing) {
    router_.reset();
    post(kPlayNotification, {{"station", radioStation()}});
    EXPECT_TRUE(radios.empty());
}

}  // namespace
