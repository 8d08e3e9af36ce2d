// Remote control by play state, and what the own scheme's links and handed
// over activities leave with the application delegate (no network).

#include <gtest/gtest.h>

#include "app/VTOAppDelegate.h"
#include "media/RemoteCommandCenter.h"
#include "playback/PlaybackFixture.h"
#include "playback/VTOAdScheduler.h"
#include "share/UserActivity.h"

using namespace vantuo;

namespace {

using vantuo::test::PlaybackTest;

// The keys ask for play and pause as the play buttons do; the router, as
// the tab interface makes it, turns the requests into the radio's.
class RemoteControlTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        // The router is made with an empty root view controller; it turns the posted play and
        // pause requests into calls on the radio.
        router_ = VTOAdScheduler::initWithRootViewController({});
        // Each lambda captures its own name by value, so a request is logged under the
        // notification that carried it.
        for (const char* name : {kPlayNotification, kPauseNotification})
            observations_.push_back(ns::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, nullptr, [this, name](const ns::Notification&) { requests_.push_back(name); }));
    }
    void TearDown() override {
        // Observers go before the router and the base fixture, so no request reaches a destroyed
        // fixture.
        for (auto& observation : observations_) observation.remove();
        router_.reset();
        PlaybackTest::TearDown();
    }
    // The session's radio for a station, driven into the state (-1: never
    // played).
    std::shared_ptr<VTORadioStreamer> radioIn(int state) {
        // The plays and pauses counted below are those of radios.back(), the last fake radio the
        // base fixture recorded.
        auto radio = VTOStreamerSession::sharedInstance()->radioWithStation(radioStation("1"));
        if (state >= 0) {
            radio->play();
            runUntilIdle();
            radios.back()->report(state);
            runUntilIdle();
            // The priming play is zeroed out, so a case counts only what the remote event caused.
            radios.back()->plays = radios.back()->pauses = 0;
        }
        return radio;
    }
    // Reads 0 when no fake radio exists yet, as in the never-played case.
    int plays() const { return radios.empty() ? 0 : radios.back()->plays; }
    int pauses() const { return radios.empty() ? 0 : radios.back()->pauses; }

    std::unique_ptr<VTOAdScheduler> router_;
    std::vector<ns::NotificationCenter::Token> observations_;
    std::vector<std::string> requests_;
};

TEST_F(RemoteControlTest, EachSubtypeActsOnTheRadioByItsState) {
    struct Case {
        const char* name;
        int state;
        int subtype;
        int plays, pauses;
    } cases[] = {
        {"toggle when never played", -1, VTORemoteControlTogglePlayPause, 1, 0},
        {"toggle when stopped", kRadioStateStopped, VTORemoteControlTogglePlayPause, 1, 0},
        {"toggle while playing", kRadioStatePlaying, VTORemoteControlTogglePlayPause, 0, 1},
        {"toggle while buffering", kRadioStateBuffering, VTORemoteControlTogglePlayPause, 0, 1},
        {"toggle after an error", kRadioStateError, VTORemoteControlTogglePlayPause, 0, 0},
        {"play when stopped", kRadioStateStopped, VTORemoteControlPlay, 1, 0},
        {"play after an error", kRadioStateError, VTORemoteControlPlay, 1, 0},
        // A playing station is not asked again (a receiver would load it
        // again), nor a stopped one paused.
        {"play while playing", kRadioStatePlaying, VTORemoteControlPlay, 0, 0},
        {"pause when stopped", kRadioStateStopped, VTORemoteControlPause, 0, 0},
        {"pause while playing", kRadioStatePlaying, VTORemoteControlPause, 0, 1},
        {"stop while playing", kRadioStatePlaying, VTORemoteControlStop, 0, 1},
        {"an unknown subtype", kRadioStatePlaying, 99, 0, 0},
    };
    auto delegate = VTOAppDelegate::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh session and an empty radios list give each case its own radio, unaffected by the
        // previous case's state.
        VTOStreamerSession::resetSharedInstanceForTesting();
        radios.clear();
        auto radio = radioIn(c.state);
        requests_.clear();
        delegate->remoteControlReceivedWithEvent(c.subtype);
        runUntilIdle();
        EXPECT_EQ(plays(), c.plays);
        EXPECT_EQ(pauses(), c.pauses);
        // Through the requests every play button posts, which a cast
        // receiver follows too.
        EXPECT_EQ(requests_.size(), std::size_t(c.plays + c.pauses));
        if (!requests_.empty()) EXPECT_EQ(requests_[0], c.plays ? kPlayNotification : kPauseNotification);
        letGo(*radio);
    }
}

TEST_F(RemoteControlTest, NothingReachesTheRadioWhileAnAdvertIsShown) {
    auto delegate = VTOAppDelegate::shared();
    auto radio = radioIn(kRadioStatePlaying);
    // While the advert display runs, a toggle leaves the playing radio alone. Once it stops, the
    // same toggle pauses it once.
    delegate->setAudioVideoDisplayRunning(true);
    delegate->remoteControlReceivedWithEvent(VTORemoteControlTogglePlayPause);
    runUntilIdle();
    EXPECT_EQ(pauses(), 0);
    delegate->setAudioVideoDisplayRunning(false);
    delegate->remoteControlReceivedWithEvent(VTORemoteControlTogglePlayPause);
    runUntilIdle();
    EXPECT_EQ(pauses(), 1);
    letGo(*radio);
}

class LinkTest : public vantuo::test::Sandbox {
protected:
    void TearDown() override {
        // A link kept by the shared delegate would otherwise still be there in the next test.
        VTOAppDelegate::resetSharedForTesting();
        Sandbox::TearDown();
    }
};

// accepted is what openURL returns, and kept is whether the delegate stores the link. Station and
// list links of the own scheme are kept verbatim; login and settings are accepted but kept
// nowhere; other schemes are refused.
TEST_F(LinkTest, OwnSchemeLinksAreKeptUntilTheScreensExistOthersAreRefused) {
    struct Case {
        const char* link;
        bool accepted;
        bool kept;
    } cases[] = {
        {"vantuo://station/1001", true, true},
        {"vantuo://list.stations.genre/Rock/Rock", true, true},
        {"vantuo://list.stations/my_stations", true, true},
        // Opens the login form at once (see the launch tests), keeps nothing.
        {"vantuo://login", true, false},
        {"vantuo://settings/reset", true, false},
        {"https://www.vantuo.test/station/1001", false, false},
        {"other://station/1001", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // Each case needs a new delegate, since a link kept by the previous case would still
        // answer deepLink().
        VTOAppDelegate::resetSharedForTesting();
        auto delegate = VTOAppDelegate::shared();
        auto url = ns::URL::parse(c.link);
        ASSERT_TRUE(url);
        EXPECT_EQ(delegate->openURL(*url), c.accepted);
        EXPECT_EQ(delegate->deepLink().has_value(), c.kept);
        if (c.kept) {
            // The kept link is the one passed in, character for character.
            EXPECT_EQ(delegate->deepLink()->absoluteString(), c.link);
        }
    }
}

TEST_F(LinkTest, HandedOverActivitiesKeepOnlyStationAddresses) {
    struct Case {
        const char* type;
        const char* url;
        bool result;
        bool kept;
    } cases[] = {
        {share::kUserActivityTypeBrowsingWeb, "https://www.vantuo.test/s/1", true, false},
        {"CSQueryContinuationActionType", "https://rock.vantuo.test/", true, false},
        {"com.vantuo.station", "https://rock.vantuo.test/", false, true},
        {"com.vantuo.station", "https://WWW.vantuo.test/", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.url);
        VTOAppDelegate::resetSharedForTesting();
        auto delegate = VTOAppDelegate::shared();
        auto activity = share::UserActivity::create(c.type);
        activity->setWebpageURL(ns::URL::parse(c.url));
        // result is what continueUserActivity returns; it is checked apart from whether a link was
        // kept.
        EXPECT_EQ(delegate->continueUserActivity(*activity), c.result);
        EXPECT_EQ(delegate->deepLink().has_value(), c.kept);
    }
}

}  // namespace
