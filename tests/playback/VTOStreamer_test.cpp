/*
 * Tests drive a VTOStreamer through the scripted radio of the playback fixture. Each case feeds
 * the radio state reports and drains the run loop. It then checks the statuses and URLs the
 * fixture records, the radio's play, pause and shutdown counters, and the stream counters kept in
 * user defaults. Cases that show when a streamer releases itself watch a weak_ptr expire after the
 * owner's reference is dropped. Cases left playing are ended with letGo, and timing cases move the
 * clock with advance.
 */
#include "playback/VTOStreamer.h"

#include <gtest/gtest.h>

#include "audio/AudioSession.h"
#include "foundation/Bundle.h"
#include "playback/VTOAdScheduler.h"
#include "PlaybackFixture.h"

using namespace vantuo;

namespace {

using vantuo::test::PlaybackTest;
using vantuo::test::ScriptedRadio;

// Default address for every streamer here; status tests check that each posted status carries
// exactly this text.
constexpr const char* kURL = "http://radio.test/stream";

class StreamerTest : public PlaybackTest {
protected:
    // The EXPECT makes a refused address fail at creation, so the cases below do not go on with a
    // streamer that has no radio.
    std::shared_ptr<VTOStreamer> makeStreamer(const char* url = kURL) {
        auto streamer = VTOStreamer::initWithURL(ns::URL::parse(url));
        EXPECT_TRUE(streamer->qzRadio());
        return streamer;
    }
    // The radio's report, delivered, and the notification queue drained.
    void report(VTOStreamer& streamer, int state, int error = kRadioErrorNone) {
        // Tests that call radio->report directly, without this drain, leave the report queued on
        // purpose, as if the engine's thread had not been heard yet.
        radioOf(streamer)->report(state, error);
        runUntilIdle();
    }
    // Reads the counters that play() and playing time take off, as integers from the standard
    // defaults.
    static std::int64_t setting(const char* key) { return ns::UserDefaults::standard().integerForKey(key); }
};

// The setting is read when the streamer is made, so each row sets or removes it before a new
// streamer. Missing, empty, "0" and "-5" all give 3. A positive value is taken whether it is
// stored as text ("10") or as a number (5).
TEST_F(StreamerTest, BufferLengthComesFromTheSettingWithThreeAsDefault) {
    struct Case {
        std::optional<ns::Value> stored;
        unsigned seconds;
    };
    const Case cases[] = {{std::nullopt, 3}, {ns::Value(""), 3}, {ns::Value("0"), 3}, {ns::Value("10"), 10},
                          {ns::Value(5), 5}, {ns::Value("-5"), 3}};
    for (const auto& c : cases) {
        if (c.stored) {
            ns::UserDefaults::standard().set(kStreamerBufferSizeKey, *c.stored);
        } else {
            ns::UserDefaults::standard().removeObjectForKey(kStreamerBufferSizeKey);
        }
        auto streamer = makeStreamer();
        // Names the stored value, or "absent", so a failing row can be told apart.
        EXPECT_EQ(streamer->bufferInSeconds(), c.seconds) << (c.stored ? c.stored->description() : "absent");
    }
}

// An mms address gets no radio, yet the address text is kept as given. Every control call is then
// a no-op that posts no status.
TEST_F(StreamerTest, RefusedAddressLeavesNoRadioAndIgnoresEverything) {
    auto streamer = VTOStreamer::initWithURL(ns::URL::parse("mms://radio.test/stream"));
    EXPECT_FALSE(streamer->qzRadio());
    EXPECT_EQ(streamer->originalStreamURL(), "mms://radio.test/stream");
    streamer->play();
    streamer->pause();
    streamer->stop();
    streamer->setVolume(0.5f);
    runUntilIdle();
    EXPECT_TRUE(statuses.empty());
}

// play() reaches the radio only from stopped or error. Connecting, buffering and playing are
// treated as busy, and the call is dropped.
TEST_F(StreamerTest, PlayIsIgnoredWhileTheRadioIsBusy) {
    struct Case {
        int state;
        bool plays;
    };
    const Case cases[] = {{kRadioStateStopped, true},
                          {kRadioStateConnecting, false},
                          {kRadioStateBuffering, false},
                          {kRadioStatePlaying, false},
                          {kRadioStateError, true}};
    for (const auto& c : cases) {
        auto streamer = makeStreamer();
        report(*streamer, c.state);
        streamer->play();
        EXPECT_EQ(radioOf(*streamer)->plays, c.plays ? 1 : 0) << "state " << c.state;
        // Stopping and reporting stopped ends any self-hold, so each row's streamer goes before
        // the next row starts.
        streamer->stop();
        report(*streamer, kRadioStateStopped);
    }
}

// One play takes one start off the push-free count (2 to 1). The ad-free count already at 0 stays
// at 0 rather than going below it.
TEST_F(StreamerTest, PlayCountsOneStreamStart) {
    ns::UserDefaults::standard().set(VTOAdScheduler::kRemainingPushFreeStreamStartsKey, ns::Value(2));
    ns::UserDefaults::standard().set(VTOAdScheduler::kRemainingAdFreeStreamStartsKey, ns::Value(0));
    auto streamer = makeStreamer();
    streamer->play();
    EXPECT_EQ(radioOf(*streamer)->plays, 1);
    EXPECT_EQ(setting(VTOAdScheduler::kRemainingPushFreeStreamStartsKey), 1);
    EXPECT_EQ(setting(VTOAdScheduler::kRemainingAdFreeStreamStartsKey), 0);
}

// With the Wi-Fi-only switch on and no Wi-Fi, play() stops before the radio and the counter. It
// posts no status and shows one untitled alert with a single OK action.
TEST_F(StreamerTest, WiFiOnlyWithoutWiFiShowsTheAlertAndPlaysNothing) {
    ns::UserDefaults::standard().set(kWiFiOnlySwitchKey, ns::Value(true));
    ns::UserDefaults::standard().set(VTOAdScheduler::kRemainingPushFreeStreamStartsKey, ns::Value(2));
    onWiFi = false;
    auto streamer = makeStreamer();
    streamer->play();
    runUntilIdle();

    EXPECT_EQ(radioOf(*streamer)->plays, 0);
    EXPECT_EQ(setting(VTOAdScheduler::kRemainingPushFreeStreamStartsKey), 2);
    EXPECT_TRUE(statuses.empty());
    auto alert = ui::AlertPresenter::shared().lastAlert();
    ASSERT_TRUE(alert);
    EXPECT_FALSE(alert->title);
    EXPECT_EQ(alert->message, ns::localized("vto_alert_wifiOnly"));
    ASSERT_EQ(alert->actions.size(), 1u);
    EXPECT_EQ(alert->actions[0].title, ns::localized("vto_btn_ok"));
    EXPECT_TRUE(alert->tapActionAtIndex(0));

    // On Wi-Fi the same streamer plays.
    onWiFi = true;
    streamer->play();
    EXPECT_EQ(radioOf(*streamer)->plays, 1);
    EXPECT_EQ(ui::AlertPresenter::shared().count(), 1u);
}

// Radio states map to statuses: 1 (connecting) and 2 (buffering) both post 1, 3 (playing) posts 2,
// 0 (stopped) posts 0 and 4 (error) posts 3. Repeated states post again, so eleven reports give
// eleven statuses. The signal, by contrast, passes the raw states through.
TEST_F(StreamerTest, EveryReportPostsOneStatusInOrder) {
    auto streamer = makeStreamer();
    std::vector<int> signalled;
    auto sub = streamer->playStateSignal().subscribe([&](const int& s) { signalled.push_back(s); });
    const std::vector<int> states = {1, 2, 2, 3, 3, 2, 3, 0, 1, 4, 4};
    for (int s : states) report(*streamer, s);
    EXPECT_EQ(statuses, (std::vector<std::int64_t>{1, 1, 1, 2, 2, 1, 2, 0, 1, 3, 3}));
    EXPECT_EQ(signalled, states);
    for (const auto& url : statusURLs) EXPECT_EQ(url, kURL);
    EXPECT_EQ(streamer->playState(), kRadioStateError);
    sub.dispose();
    letGo(*streamer);
}

// Both reports are queued before one drain, and each still posts a status. Connecting and
// buffering share status 1, so the two statuses read {1, 1} whichever state each report finds.
TEST_F(StreamerTest, QuickChangesArriveAsReportsOfTheLatestState) {
    // Reports carry only the radio; its state is read on arrival.
    auto streamer = makeStreamer();
    auto radio = radioOf(*streamer);
    radio->report(kRadioStateConnecting);
    radio->report(kRadioStateBuffering);
    runUntilIdle();
    EXPECT_EQ(statuses, (std::vector<std::int64_t>{1, 1}));
    EXPECT_EQ(streamer->playState(), kRadioStateBuffering);
}

// The subscriber sees zero recorded statuses while the report is handled. This shows the signal
// fires before the notification is posted.
TEST_F(StreamerTest, StatusIsPostedAtTheEndOfTheRunLoopPass) {
    auto streamer = makeStreamer();
    // The report is handled on the loop's turn; the notification follows
    // once that turn's work is done.
    std::vector<int> seenDuringHandling;
    auto sub = streamer->playStateSignal().subscribe([&](const int&) { seenDuringHandling.push_back(static_cast<int>(statuses.size())); });
    report(*streamer, kRadioStateConnecting);
    EXPECT_EQ(seenDuringHandling, std::vector<int>{0});
    EXPECT_EQ(statuses, std::vector<std::int64_t>{1});
    sub.dispose();
}

// Once playing, the streamer holds itself. Stop only pauses the radio and marks it to go when
// stopped. With pauseReportsStopped off, the radio stays silent, so dropping the owner's reference
// and draining still leaves the streamer alive. Only the later stopped report lets it go. It shuts
// the radio down once, clears the delegate and posts stopped last.
TEST_F(StreamerTest, APlayingStreamerOutlivesItsOwnerUntilItHasStopped) {
    auto streamer = makeStreamer();
    std::weak_ptr<VTOStreamer> weak = streamer;
    auto radio = radioOf(*streamer);
    radio->pauseReportsStopped = false;
    streamer->play();
    report(*streamer, kRadioStateConnecting);
    report(*streamer, kRadioStatePlaying);
    EXPECT_TRUE(streamer->holdsItself());

    streamer->stop();
    EXPECT_EQ(radio->pauses, 1);
    EXPECT_TRUE(streamer->deallocWhenStopped());
    streamer.reset();
    runUntilIdle();
    ASSERT_FALSE(weak.expired()) << "stopping ends only once the engine reports stopped";

    radio->report(kRadioStateStopped);
    runUntilIdle();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(radio->shutdowns, 1) << "the streamer shuts its radio down when it goes";
    EXPECT_FALSE(radio->delegate());
    EXPECT_EQ(statuses.back(), VTOStreamStatusStopped);
}

// A streamer that goes before its stream played, stopped or not, holds
// nothing that would report the stop later: the stream's last told state
// is stopped, so nothing shows it connecting for good.
TEST_F(StreamerTest, AStreamerLetGoWhileConnectingTellsItsStreamStopped) {
    // Each row says whether play() and the connecting report happen, whether that report is
    // drained, and whether stop() is called before the owner lets go.
    const struct {
        const char* what;
        bool told;        // the engine's report reached the streamer before it went
        bool stopped;     // its owner stopped it first
        bool tellsStop;
    } cases[] = {
        {"connecting, told", true, false, true},
        {"connecting, told, stopped", true, true, true},
        {"connecting, not told yet", false, false, true},
        {"never played", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        statuses.clear();
        statusURLs.clear();
        auto streamer = makeStreamer();
        auto radio = radioOf(*streamer);
        radio->pauseReportsStopped = false;  // an engine reports from its own thread, after the streamer went
        if (c.tellsStop) {
            streamer->play();
            if (c.told)
                report(*streamer, kRadioStateConnecting);
            else
                radio->report(kRadioStateConnecting);  // on its way
        }
        // After the reset, nothing in the test still refers to the streamer. Any stopped status
        // that follows must come from the streamer's own teardown, since the radio never reports
        // stopped here.
        if (c.stopped) streamer->stop();
        streamer.reset();
        runUntilIdle();
        if (!c.tellsStop) {
            // A streamer that was never played posts nothing at all, not even stopped.
            EXPECT_TRUE(statuses.empty());
            continue;
        }
        ASSERT_FALSE(statuses.empty());
        EXPECT_EQ(statuses.back(), VTOStreamStatusStopped);
        EXPECT_EQ(statusURLs.back(), kURL);
    }
}

// Stopped by a report rather than by stop(), the streamer is still held. stop() then drops the
// hold at once without pausing the radio, so the reset frees it with no run-loop pass.
TEST_F(StreamerTest, StopOnAStoppedStreamerLetsGoAtOnce) {
    auto streamer = makeStreamer();
    std::weak_ptr<VTOStreamer> weak = streamer;
    report(*streamer, kRadioStatePlaying);
    report(*streamer, kRadioStateStopped);  // paused by someone else: still held
    EXPECT_TRUE(streamer->holdsItself());
    streamer->stop();
    EXPECT_FALSE(streamer->holdsItself());
    EXPECT_EQ(radioOf(*streamer)->pauses, 0);
    streamer.reset();
    EXPECT_TRUE(weak.expired());
}

// While a stop is pending, an error report ends the hold as a stopped report would, except for an
// MMS-detected error. After that error, the streamer waits for stopped.
TEST_F(StreamerTest, AnErrorEndsAPendingStopExceptForAnMMSStream) {
    struct Case {
        int error;
        bool released;
    };
    for (const Case c : {Case{kRadioErrorNetworkError, true}, Case{kRadioErrorPlaylistMMSStreamDetected, false}}) {
        auto streamer = makeStreamer();
        std::weak_ptr<VTOStreamer> weak = streamer;
        auto radio = radioOf(*streamer);
        radio->pauseReportsStopped = false;
        report(*streamer, kRadioStatePlaying);
        streamer->stop();
        streamer.reset();
        radio->report(kRadioStateError, c.error);
        runUntilIdle();
        EXPECT_EQ(weak.expired(), c.released) << "error " << c.error;
        // For the row that stays alive, a stopped report plus dropping this reference must free
        // it, so no streamer lingers into the next row.
        if (auto left = weak.lock()) {
            radio->report(kRadioStateStopped);
            left.reset();
            runUntilIdle();
            EXPECT_TRUE(weak.expired());
        }
    }
}

// An interruption that begins while nothing plays does not mark the streamer interrupted or pause
// the radio. Its end, even with option 1, starts nothing.
TEST_F(StreamerTest, AnInterruptionWhileStoppedDoesNotStartPlaybackAtItsEnd) {
    auto streamer = makeStreamer();
    au::AudioSession::sharedInstance().beginInterruption();
    runUntilIdle();
    EXPECT_FALSE(streamer->interrupted());
    EXPECT_EQ(radioOf(*streamer)->pauses, 0);
    au::AudioSession::sharedInstance().endInterruption(1);
    runUntilIdle();
    EXPECT_EQ(radioOf(*streamer)->plays, 0);
}

// Mid-play, the interruption pauses the radio (state stopped) and marks the streamer. Its end
// resumes even with option 0, for two plays in all. The resume skips the Wi-Fi gate (no alert with
// Wi-Fi off) and the start count: 5 goes to 4 from the first play only. In the foreground, no
// background task is taken.
TEST_F(StreamerTest, AnInterruptionPausesAndItsEndResumesWithoutGateOrCount) {
    ns::UserDefaults::standard().set(kWiFiOnlySwitchKey, ns::Value(true));
    ns::UserDefaults::standard().set(VTOAdScheduler::kRemainingPushFreeStreamStartsKey, ns::Value(5));
    auto streamer = makeStreamer();
    auto radio = radioOf(*streamer);
    streamer->play();
    report(*streamer, kRadioStatePlaying);

    au::AudioSession::sharedInstance().beginInterruption();
    runUntilIdle();
    EXPECT_TRUE(streamer->interrupted());
    EXPECT_EQ(radio->pauses, 1);
    EXPECT_EQ(streamer->playState(), kRadioStateStopped);

    onWiFi = false;  // the resumption does not ask again
    au::AudioSession::sharedInstance().endInterruption(0);  // without the should-resume option
    runUntilIdle();
    EXPECT_FALSE(streamer->interrupted());
    EXPECT_EQ(radio->plays, 2);
    EXPECT_EQ(setting(VTOAdScheduler::kRemainingPushFreeStreamStartsKey), 4);
    EXPECT_EQ(ui::AlertPresenter::shared().count(), 0u);
    EXPECT_EQ(streamer->bgTask(), ui::UIBackgroundTaskInvalid) << "in front no background task is needed";
    letGo(*streamer);
}

// A resume in the background takes one background task. It lasts past the reconnection and ends
// five seconds after the following playing report: still held at 4.9 s and gone at 5.1 s, leaving
// bgTask invalid.
TEST_F(StreamerTest, ResumingInTheBackgroundHoldsATaskUntilFiveSecondsAfterPlaying) {
    auto& app = ui::UIApplication::sharedApplication();
    auto streamer = makeStreamer();
    report(*streamer, kRadioStatePlaying);
    app.setApplicationState(ui::UIApplicationState::Background);
    au::AudioSession::sharedInstance().beginInterruption();
    runUntilIdle();
    au::AudioSession::sharedInstance().endInterruption(1);
    runUntilIdle();
    EXPECT_NE(streamer->bgTask(), ui::UIBackgroundTaskInvalid);
    EXPECT_EQ(app.backgroundTaskCount(), 1u);

    report(*streamer, kRadioStateConnecting);
    report(*streamer, kRadioStatePlaying);
    advance(4.9);
    EXPECT_EQ(app.backgroundTaskCount(), 1u);
    advance(0.2);
    EXPECT_EQ(app.backgroundTaskCount(), 0u);
    EXPECT_EQ(streamer->bgTask(), ui::UIBackgroundTaskInvalid);
    letGo(*streamer);
}

// A held task also ends when the next interruption begins, or when the application expires its
// tasks; either way bgTask goes back to invalid.
TEST_F(StreamerTest, ABackgroundTaskEndsAtTheNextInterruptionOrWhenItExpires) {
    auto& app = ui::UIApplication::sharedApplication();
    app.setApplicationState(ui::UIApplicationState::Background);
    auto streamer = makeStreamer();
    auto& session = au::AudioSession::sharedInstance();
    report(*streamer, kRadioStatePlaying);
    session.beginInterruption();
    runUntilIdle();
    session.endInterruption(1);
    runUntilIdle();
    ASSERT_EQ(app.backgroundTaskCount(), 1u);

    report(*streamer, kRadioStatePlaying);
    session.beginInterruption();
    runUntilIdle();
    EXPECT_EQ(app.backgroundTaskCount(), 0u);
    EXPECT_EQ(streamer->bgTask(), ui::UIBackgroundTaskInvalid);

    session.endInterruption(1);
    runUntilIdle();
    ASSERT_EQ(app.backgroundTaskCount(), 1u);
    app.expireBackgroundTasks();
    EXPECT_EQ(streamer->bgTask(), ui::UIBackgroundTaskInvalid);
    EXPECT_EQ(app.backgroundTaskCount(), 0u);
    letGo(*streamer);
}

// Playing stores a start time. The stopped report takes the elapsed time off the push-free seconds
// (300 − 120.5 = 179.5) and removes the start time. The ad-free seconds at 0 stay at 0.
TEST_F(StreamerTest, PlayingTimeIsTakenOffTheFreeStreamingSeconds) {
    auto& defaults = ns::UserDefaults::standard();
    defaults.set(VTOAdScheduler::kRemainingPushFreeStreamingSecondsKey, ns::Value(300));
    defaults.set(VTOAdScheduler::kRemainingAdFreeStreamingSecondsKey, ns::Value(0));
    auto streamer = makeStreamer();
    report(*streamer, kRadioStatePlaying);
    ASSERT_TRUE(defaults.objectForKey(VTOAdScheduler::kStreamStartTimeKey));
    advance(120.5);
    report(*streamer, kRadioStateStopped);
    EXPECT_DOUBLE_EQ(defaults.doubleForKey(VTOAdScheduler::kRemainingPushFreeStreamingSecondsKey), 179.5);
    EXPECT_EQ(defaults.integerForKey(VTOAdScheduler::kRemainingAdFreeStreamingSecondsKey), 0);
    EXPECT_FALSE(defaults.objectForKey(VTOAdScheduler::kStreamStartTimeKey));
    letGo(*streamer);
}

// Where a stream stands: only the time it played counts, a pause keeps it,
// and every play fetches the stream from its beginning again.
TEST_F(StreamerTest, ThePlayedTimeCountsPlayingOnlyAndStartsAgainWithEachPlay) {
    // Trace: 4 s connecting and 3 s buffering are not counted, so 10 + 7 = 17 s played. Pausing
    // freezes 17 through 16 more seconds, and play() resets it to 0.
    auto streamer = makeStreamer();
    streamer->play();
    report(*streamer, kRadioStateConnecting);
    advance(4);
    report(*streamer, kRadioStatePlaying);
    advance(10);
    report(*streamer, kRadioStateBuffering);
    advance(3);
    report(*streamer, kRadioStatePlaying);
    advance(7);
    EXPECT_DOUBLE_EQ(streamer->playedSeconds(), 17);
    streamer->pause();
    runUntilIdle();
    advance(16);
    EXPECT_DOUBLE_EQ(streamer->playedSeconds(), 17) << "paused";

    streamer->play();
    EXPECT_DOUBLE_EQ(streamer->playedSeconds(), 0) << "played again from the beginning";
    report(*streamer, kRadioStatePlaying);
    advance(5);
    // The engine's own reconnection fetches the stream anew as well.
    report(*streamer, kRadioStateBuffering);
    report(*streamer, kRadioStateConnecting);
    report(*streamer, kRadioStatePlaying);
    advance(2);
    EXPECT_DOUBLE_EQ(streamer->playedSeconds(), 2);
    letGo(*streamer);
}

}  // namespace
