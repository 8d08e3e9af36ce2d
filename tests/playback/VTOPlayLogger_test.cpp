/*
 * Tests the play logger, driven by a scripted engine radio and the sandbox's simulated clock. Each
 * radioStateChanged call reads the radio's state and may post a log with status, station uid,
 * reconnect count, address, station type, stream format, wait time and playback time. The fixture
 * installs recorders for posted logs, stopped subdomains and stream-play hook calls before
 * creating the logger, and clears them after destroying it. Cases cover the start sequence,
 * heartbeats, stalls, connect timeouts, the type and format mapping, and the stopwatch.
 */
#include <gtest/gtest.h>

#include "playback/VTOPlayLogger.h"
#include "support/TestEnvironment.h"

using namespace vantuo;

namespace {

// An engine radio whose state and stream format the test sets.
class ScriptedLoggerRadio : public QZRadio {
public:
    explicit ScriptedLoggerRadio(const char* url) : QZRadio(*ns::URL::parse(url)) {}
    // These setters write the engine's fields directly; the logger only learns of a change when
    // radioStateChanged is called.
    void setRadioState(int state) { radioState_ = state; }
    void setImplementation(int impl) { streamImplementation_ = impl; }
};

class PlayLoggerTest : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        VTOPlayLoggerServices s;
        s.postPlayLog = [this](const VTOPlayLog& log) { logs_.push_back(log); };
        s.userStoppedStation = [this](const std::string& subdomain) { stopped_.push_back(subdomain); };
        s.pushStreamPlayEvent = [this](const ns::Value&) { ++streamPlayHooks_; };
        VTOPlayLogger::setServices(s);
        radio_ = std::make_shared<ScriptedLoggerRadio>("http://stream.example/rock.mp3");
        radio_->setImplementation(kStreamImplementationCBR);
        // The integer uid 1001 is logged as "1001", and type 0 is logged as "stream".
        logger_ = VTOPlayLogger::initWithRadio(radio_, ns::Value::dict({{"uid", 1001}, {"type", 0},
                                                                        {"subdomain", "rock"}}));
    }
    void TearDown() override {
        logger_.reset();
        VTOPlayLogger::setServices({});
        Sandbox::TearDown();
    }
    // State first, then the notification, since the logger reads the state at the call.
    void report(int state) {
        radio_->setRadioState(state);
        logger_->radioStateChanged();
    }
    std::vector<std::string> statuses() const {
        std::vector<std::string> out;
        for (const auto& l : logs_) out.push_back(l.status);
        return out;
    }

    long heartbeats() const {
        return std::count_if(logs_.begin(), logs_.end(), [](const VTOPlayLog& l) { return l.status == "Heartbeat"; });
    }

    std::shared_ptr<ScriptedLoggerRadio> radio_;
    std::shared_ptr<VTOPlayLogger> logger_;
    std::vector<VTOPlayLog> logs_;
    std::vector<std::string> stopped_;
    int streamPlayHooks_ = 0;
};

// The wait runs from connecting to playing: 1.5 s + 2.25 s = 3750 ms. The connecting log itself
// carries 0, and the stream-play hook fires once.
TEST_F(PlayLoggerTest, AStartLogsConnectingThenPlayingWithTheWaitTime) {
    report(kRadioStateConnecting);
    advance(1.5);
    report(kRadioStateBuffering);
    advance(2.25);
    report(kRadioStatePlaying);

    ASSERT_EQ(statuses(), (std::vector<std::string>{"Trying to connect...", "Stream started to play"}));
    const auto& first = logs_[0];
    EXPECT_EQ(first.station, "1001");
    EXPECT_EQ(first.reconnect, 0u);
    EXPECT_EQ(first.streamURL, "http://stream.example/rock.mp3");
    EXPECT_EQ(first.stationType, "stream");
    EXPECT_EQ(first.streamFormat, "CBR");
    EXPECT_EQ(first.waitTime, 0u);
    EXPECT_EQ(logs_[1].waitTime, 3750u);
    EXPECT_EQ(logs_[1].playbackTime, 0u);
    EXPECT_EQ(streamPlayHooks_, 1);
    EXPECT_FALSE(logger_->interrupted());
}

// One heartbeat after 65 s and a second 60 s later; stopping ends the timer, so 300 more seconds
// add none, and the subdomain "rock" is reported as stopped.
TEST_F(PlayLoggerTest, HeartbeatEverySixtySecondsWhilePlayingOnly) {
    report(kRadioStateConnecting);
    report(kRadioStatePlaying);
    report(kRadioStatePlaying);  // a second report re-arms; one heartbeat runs
    advance(65);
    EXPECT_EQ(heartbeats(), 1);
    EXPECT_EQ(logs_.back().playbackTime, 0u);
    advance(60);
    EXPECT_EQ(heartbeats(), 2);

    report(kRadioStateStopped);
    EXPECT_FALSE(logger_->isHeartbeatRunning());
    advance(300);
    EXPECT_EQ(heartbeats(), 2);
    EXPECT_EQ(stopped_, (std::vector<std::string>{"rock"}));
}

// Buffering counts as a stall only after playing. The interrupted log is posted when playing
// resumes, carrying 42.1234 s as 42123 ms, and the played time then restarts at 0.
TEST_F(PlayLoggerTest, AStallThatEndsInPlayingLogsThePlayedTimeOfTheRunBefore) {
    report(kRadioStateConnecting);
    report(kRadioStateBuffering);
    EXPECT_FALSE(logger_->interrupted());  // buffering straight after connecting is no stall
    report(kRadioStatePlaying);
    advance(42.1234);
    report(kRadioStateBuffering);
    EXPECT_TRUE(logger_->interrupted());
    advance(4);
    report(kRadioStatePlaying);

    ASSERT_EQ(statuses(), (std::vector<std::string>{"Trying to connect...", "Stream started to play",
                                                    "Stream interrupted"}));
    EXPECT_EQ(logs_[2].playbackTime, 42123u);
    EXPECT_FALSE(logger_->interrupted());
    EXPECT_EQ(logger_->playbackTime(), 0u);
}

// A timeout after 30 s logs the failure with a 30000 ms wait and zeroes the wait stopwatch. The
// next connect counts as reconnect 1.
TEST_F(PlayLoggerTest, TimeoutWhileConnectingLogsAFailureAndClearsTheWait) {
    report(kRadioStateConnecting);
    advance(30);
    logger_->timeout();
    ASSERT_EQ(statuses().back(), "Connection failed");
    EXPECT_EQ(logs_.back().waitTime, 30000u);
    EXPECT_DOUBLE_EQ(logger_->waitTimer().elapsedTime(), 0.0);

    // The silent replay connects again with counter 1, and a replay that
    // plays does not run the stream-play hook again.
    report(kRadioStateConnecting);
    EXPECT_EQ(logs_.back().reconnect, 1u);
    report(kRadioStatePlaying);
    // The hook stays at 0: the first attempt never played, and the replay's play does not fire it.
    EXPECT_EQ(streamPlayHooks_, 0);
}

TEST_F(PlayLoggerTest, MethodAndFormatFollowTheStationAndTheStream) {
    struct Case {
        ns::Value type;
        int implementation;
        const char* method;
        const char* format;
    };
    // Type 1 means podcast; any other type or none means stream. Formats other than VBR and CBR,
    // including 9, log as Unknown.
    const Case cases[] = {{ns::Value(1), kStreamImplementationVBR, "podcast", "VBR"},
                          {ns::Value(0), kStreamImplementationCBR, "stream", "CBR"},
                          {ns::Value(), kStreamImplementationUnknown, "stream", "Unknown"},
                          {ns::Value(7), 9, "stream", "Unknown"}};
    for (const auto& c : cases) {
        // The fixture's logger shares radio_, but it is never notified here, so exactly one log
        // per case comes from the new logger.
        logs_.clear();
        radio_->setImplementation(c.implementation);
        auto station = ns::Value::dict({{"uid", "42"}});
        if (!c.type.isNull()) station.set("type", c.type);
        auto logger = VTOPlayLogger::initWithRadio(radio_, station);
        radio_->setRadioState(kRadioStateConnecting);
        logger->radioStateChanged();
        ASSERT_EQ(logs_.size(), 1u);
        EXPECT_EQ(logs_[0].stationType, c.method);
        EXPECT_EQ(logs_[0].streamFormat, c.format);
        EXPECT_EQ(logs_[0].station, "42");
    }
}

class StopWatch : public vantuo::test::Sandbox {};

// Starting while running keeps the first start time. Pausing freezes elapsed time at 2 s while 5 s
// pass; a further 1 s run adds to it for 3 s. Reset both stops the watch and zeroes it.
TEST_F(StopWatch, StartPauseResetOnTheMonotonicClock) {
    auto& clock = clock_;
    VTOStopWatch w;
    w.pause();
    EXPECT_FALSE(w.isRunning());
    EXPECT_EQ(w.elapsedTime(), 0);
    w.start();
    const double started = w.lastStartTime();
    clock->advanceBy(2);
    w.start();  // keeps its start
    EXPECT_EQ(w.lastStartTime(), started);
    EXPECT_DOUBLE_EQ(w.timeSinceLastStart(), 2);
    w.pause();
    clock->advanceBy(5);
    EXPECT_DOUBLE_EQ(w.elapsedTime(), 2);
    w.start();
    clock->advanceBy(1);
    EXPECT_DOUBLE_EQ(w.elapsedTime(), 3);
    w.reset();
    EXPECT_FALSE(w.isRunning());
    EXPECT_EQ(w.elapsedTime(), 0);
}

}  // namespace
