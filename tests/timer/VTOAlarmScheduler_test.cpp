/*
 * Drives the alarm and sleep timers against a scripted clock, notification centre and radio.
 * NextAlarmDate checks only the date calculation. The AlarmScheduler fixture installs a radio
 * factory that records every radio it makes, plus a ringtone counter and an alert collector. Each
 * test then starts the scheduler, edits the shared timer store and advances the clock. It checks
 * which notification requests are pending, which radio plays at what volume, and when the sleep
 * timer pauses. The ringtone tests decode the bundled WAV file and render it to a file output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "audio/AudioOutput.h"
#include "foundation/Calendar.h"
#include "foundation/DispatchQueue.h"
#include "foundation/UserDefaults.h"
#include "notify/UserNotificationCenter.h"
#include "playback/PlaybackFixture.h"
#include "playback/VTOAdScheduler.h"
#include "timer/VTOAlarmRingtone.h"
#include "timer/VTOAlarmScheduler.h"
#include "timer/VTOTimerStore.h"

namespace {

using namespace vantuo;
using namespace VTOTimerSettingKey;
using vantuo::test::ScriptedRadio;

// Local wall time in the tests' zone (Europe/Berlin).
ns::Date local(int y, int mo, int d, int h, int mi, int s = 0) {
    // Fields left unset stay at their DateComponents defaults. The conversion uses the zone noted
    // above, so the daylight-saving cases below depend on it.
    ns::DateComponents c;
    c.year = y, c.month = mo, c.day = d, c.hour = h, c.minute = mi, c.second = s;
    return ns::Calendar::dateFromComponents(c);
}

TEST(NextAlarmDate, FollowsTheWeekdaysAndKeepsWallTime) {
    // 16 December 2026 is a Wednesday; the alarm is at 07:00.
    const ns::Date alarm = local(2000, 1, 1, 7, 0);
    struct Case {
        std::set<int> weekdays;
        ns::Date now;
        ns::Date expected;
    };
    // Weekdays count from 0 for Monday. {2} from Wednesday at 08:00 gives the Wednesday a week
    // later, {0} gives the following Monday, and {5, 6} gives Saturday. An empty set means the
    // next occurrence: today before 07:00, tomorrow from 07:00 on. Each expected date is ten
    // seconds past the minute.
    const Case cases[] = {
        {{0, 1, 2, 3, 4}, local(2026, 12, 16, 6, 59), local(2026, 12, 16, 7, 0, 10)},
        {{0, 1, 2, 3, 4}, local(2026, 12, 16, 7, 0, 30), local(2026, 12, 17, 7, 0, 10)},
        {{2}, local(2026, 12, 16, 8, 0), local(2026, 12, 23, 7, 0, 10)},
        {{0}, local(2026, 12, 16, 6, 0), local(2026, 12, 21, 7, 0, 10)},
        {{5, 6}, local(2026, 12, 16, 6, 0), local(2026, 12, 19, 7, 0, 10)},
        {{}, local(2026, 12, 16, 6, 0), local(2026, 12, 16, 7, 0, 10)},
        {{}, local(2026, 12, 16, 7, 0), local(2026, 12, 17, 7, 0, 10)},
        // Across the spring change (28 March 2027): still 07:00 local.
        {{4}, local(2027, 3, 26, 8, 0), local(2027, 4, 2, 7, 0, 10)},
        {{6}, local(2027, 3, 27, 8, 0), local(2027, 3, 28, 7, 0, 10)},
    };
    // The local hour and minute are also checked, so a daylight-saving slip shows as the wrong
    // hour and not only as a wrong instant.
    for (const auto& c : cases) {
        const auto got = VTOAlarmScheduler::getScheduleDateForAlarmTime(alarm, c.weekdays, c.now);
        const auto parts = ns::Calendar::components(got);
        SCOPED_TRACE(std::to_string(parts.day) + "." + std::to_string(parts.month) + " " + std::to_string(parts.hour));
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(parts.hour, 7);
        EXPECT_EQ(parts.minute, 0);
    }
    // The week across the change is an hour short.
    EXPECT_EQ(local(2027, 4, 2, 7, 0, 10).timeIntervalSince(local(2027, 3, 26, 7, 0, 10)), 7 * 86400.0 - 3600.0);
}

// A radio that remembers the engine volume at the moment it was asked to play.
class VolumeRadio : public ScriptedRadio {
public:
    using ScriptedRadio::ScriptedRadio;
    // The volume is read before delegating, so it is the one set before playback was requested,
    // not one applied later.
    void play() override {
        volumeAtPlay = volume();
        ScriptedRadio::play();
    }
    // Stays -1 until play is called, which tells a radio that never played apart from one played
    // at volume 0.
    float volumeAtPlay = -1;
};

class AlarmScheduler : public vantuo::test::PlaybackTest {
protected:
    // Every test starts with a fresh timer store and notification centre, an authorised centre,
    // stubbed ringtone and alert hooks, and the clock at 06:30 on the test Wednesday.
    void SetUp() override {
        PlaybackTest::SetUp();
        // Every radio the streamer creates is a VolumeRadio kept in radios, so tests can count
        // them and inspect the latest one.
        VTOStreamer::setRadioFactory([this](const ns::URL& url) -> std::shared_ptr<QZHTTPRadio> {
            auto radio = std::make_shared<VolumeRadio>(url);
            radios.push_back(radio);
            return radio;
        });
        VTOTimerStore::resetSharedForTesting();
        notify::UserNotificationCenter::resetForTesting();
        center()->setAuthorizationStatus(notify::AuthorizationStatus::Authorized);
        // The ringtone player only increments ringtones, so no audio output is used.
        VTOAlarmRingtone::setPlayerForTesting([this] { ++ringtones; });
        VTOAlarmScheduler::setAlertHandler([this](ui::UIAlertController alert) { alerts.push_back(alert); });
        // Wednesday 16 December 2026, 06:30.
        clock_->setWallTime(local(2026, 12, 16, 6, 30));
        // The application's play and pause requests reach the radio through it.
        router = VTOAdScheduler::initWithRootViewController({});
    }
    void TearDown() override {
        // The scheduler and router are released before the hooks and shared stores they were
        // created with are cleared.
        scheduler.reset();
        router.reset();
        VTOAlarmRingtone::setPlayerForTesting({});
        VTOAlarmScheduler::setAlertHandler({});
        notify::UserNotificationCenter::resetForTesting();
        VTOTimerStore::resetSharedForTesting();
        PlaybackTest::TearDown();
    }

    // Both accessors fetch the shared instance on every call, because tests reset those instances
    // in the middle of a run.
    static std::shared_ptr<notify::UserNotificationCenter> center() { return notify::UserNotificationCenter::current(); }
    static std::shared_ptr<VTOTimerStore> store() { return VTOTimerStore::sharedStore(); }
    std::vector<notify::NotificationRequest> pending() const { return center()->pendingNotificationRequests(); }

    // runUntilIdle lets the new scheduler finish its queued start-up work before the test inspects
    // anything. ALaunchArmsTheStoredAlarm relies on this.
    void start() {
        scheduler = VTOAlarmScheduler::create();
        runUntilIdle();
    }
    // Writes one setting per store edit and sets kActive last. kScheduleOnce is true exactly when
    // no weekdays are given. The alarm time carries only the hour, on a fixed old day.
    void setAlarm(const ns::Value& station, std::vector<int> days, float volume = 0, int hour = 7) {
        ns::Array weekdays;
        for (int d : days) weekdays.emplace_back(d);
        store()->updateTimerOfType(0, station, kStation);
        store()->updateTimerOfType(0, ns::Value(static_cast<double>(volume)), kVolume);
        store()->updateTimerOfType(0, ns::Value(days.empty()), kScheduleOnce);
        store()->updateTimerOfType(0, ns::Value(local(2000, 1, 1, hour, 0)), kAlarmTime);
        store()->updateTimerOfType(0, ns::Value(std::move(weekdays)), kWeekdays);
        store()->updateTimerOfType(0, ns::Value(true), kActive);
    }
    // Valid only once a radio exists. The cast holds because the factory makes nothing but
    // VolumeRadio.
    VolumeRadio& lastRadio() { return static_cast<VolumeRadio&>(*radios.back()); }

    std::shared_ptr<VTOAlarmScheduler> scheduler;
    std::unique_ptr<VTOAdScheduler> router;
    int ringtones = 0;
    std::vector<ui::UIAlertController> alerts;
};

// The request does not repeat and names the exact day, hour and minute, with its last two fields
// unset. A repeating alarm therefore has to be armed again after each ring.
TEST_F(AlarmScheduler, AnActiveAlarmKeepsExactlyOnePendingRequest) {
    start();
    setAlarm(radioStation("1"), {0, 1, 2, 3, 4});
    auto requests = pending();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].identifier, "VTOAlarmTimeReachedNotification");
    // The station name sits between Unicode first-strong-isolate and pop-directional-isolate
    // marks, so a right-to-left name cannot reorder the surrounding text.
    EXPECT_EQ(requests[0].content.body, "Alarm: \u2068Radio 1\u2069");
    EXPECT_EQ(requests[0].content.sound, "fallback-ringtone.caf");
    ASSERT_TRUE(requests[0].trigger);
    EXPECT_FALSE(requests[0].trigger->repeats());
    EXPECT_EQ(requests[0].trigger->dateComponents(),
              (notify::DateMatchComponents{2026, 12, 16, 7, 0, std::nullopt, std::nullopt}));
    // The notification itself comes at second 0 of the minute.
    EXPECT_EQ(center()->nextTriggerDate("VTOAlarmTimeReachedNotification"), local(2026, 12, 16, 7, 0));

    // Changing the time replaces the request rather than adding a second one.
    store()->updateTimerOfType(0, ns::Value(local(2000, 1, 1, 8, 15)), kAlarmTime);
    requests = pending();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].trigger->dateComponents().hour, 8);
    EXPECT_EQ(requests[0].trigger->dateComponents().minute, 15);

    store()->updateTimerOfType(0, ns::Value(false), kActive);
    EXPECT_TRUE(pending().empty());
}

// Clearing the requests and resetting the store stands for a fresh launch with only the timer file
// left. start alone must arm the alarm again.
TEST_F(AlarmScheduler, ALaunchArmsTheStoredAlarm) {
    setAlarm(radioStation("1"), {2});
    center()->removeAllPendingNotificationRequests();
    VTOTimerStore::resetSharedForTesting();
    start();
    EXPECT_EQ(pending().size(), 1u);
}

// The alarm reaches the application through the notification centre: shown
// in front, or tapped while the application is in the background.
TEST_F(AlarmScheduler, TheAlarmRingsThroughTheRadioWithItsVolume) {
    struct Case {
        float alarmVolume;
        float expectedAtPlay;
        bool inFront;
    };
    // An alarm volume of 0 keeps the session volume of 0.7, while 0.4 is applied before play. In
    // front, delivery alone starts the radio. In the background nothing plays until the banner is
    // tapped.
    for (const Case c : {Case{0.4f, 0.4f, true}, Case{0.f, 0.7f, false}}) {
        SCOPED_TRACE(c.alarmVolume);
        VTOStreamerSession::sharedInstance()->setVolume(0.7f);
        clock_->setWallTime(local(2026, 12, 16, 6, 59, 30));
        start();
        auto delegate = std::make_shared<VTOAlarmNotificationDelegate>(scheduler);
        center()->setDelegate(delegate);
        center()->setApplicationActive(c.inFront);
        setAlarm(radioStation("1"), {0, 1, 2, 3, 4}, c.alarmVolume);
        // Starting from 06:59:30, 29 seconds reach 06:59:59 with nothing delivered. The next
        // second reaches 07:00:00 and delivers.
        advance(29);
        EXPECT_TRUE(center()->deliveredNotifications().empty());
        advance(1);
        ASSERT_EQ(center()->deliveredNotifications().size(), 1u);
        if (!c.inFront) {
            EXPECT_TRUE(radios.empty());
            ASSERT_TRUE(center()->tapBanner("VTOAlarmTimeReachedNotification"));
        }
        runUntilIdle();
        ASSERT_EQ(radios.size(), 1u);
        EXPECT_EQ(lastRadio().plays, 1);
        EXPECT_FLOAT_EQ(lastRadio().volumeAtPlay, c.expectedAtPlay);
        // A repeating alarm is armed for tomorrow at once.
        ASSERT_EQ(pending().size(), 1u);
        // Thursday, the next day, is in the weekday set, so the alarm is re-armed for it.
        EXPECT_EQ(pending()[0].trigger->dateComponents().day, 17);
        EXPECT_EQ(ringtones, 0);
        // Cleanup happens inside the loop, so the second case starts with no radios, no scheduler,
        // no delivered notifications and a fresh store.
        letGo(*VTOStreamerSession::sharedInstance()->radio());
        radios.clear();
        scheduler.reset();
        center()->removeAllDeliveredNotifications();
        VTOTimerStore::resetSharedForTesting();
    }
}

// Calling the handler directly stands for the ring. A one-time alarm plays once, then switches
// itself off and leaves nothing pending.
TEST_F(AlarmScheduler, AOneTimeAlarmIsSwitchedOffAfterItRang) {
    start();
    setAlarm(radioStation("1"), {});
    scheduler->handleAlarmClockNotification();
    runUntilIdle();
    EXPECT_EQ(lastRadio().plays, 1);
    EXPECT_FALSE(store()->alarmTimer()->active());
    EXPECT_TRUE(pending().empty());
}

TEST_F(AlarmScheduler, AStationThatMustNotPlayAlertsAndDoesNotReArm) {
    // Three stations that must not play: a record marked NOT_PLAYABLE, a play-info dictionary with
    // isAllowed false, and a null value. Requests are cleared before each ring, so an empty
    // pending list shows the handler did not re-arm.
    const ns::Value blocked[] = {
        station(R"({"id": 9, "name": "Blocked", "playable": "NOT_PLAYABLE",
                    "streamUrls": [{"streamUrl": "http://radio.test/b"}]})"),
        ns::Value::dict({{"name", "Playing"}, {"isAllowed", false}}),
        ns::Value(),
    };
    start();
    for (const auto& s : blocked) {
        setAlarm(s, {0, 1, 2, 3, 4});
        center()->removeAllPendingNotificationRequests();
        alerts.clear();
        scheduler->handleAlarmClockNotification();
        runUntilIdle();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].message, "This station cannot be played in this app.");
        EXPECT_TRUE(radios.empty());
        EXPECT_TRUE(pending().empty());
        EXPECT_EQ(ringtones, 0);
    }
}

TEST_F(AlarmScheduler, TheRingtoneSoundsWhenTheStationCannotPlay) {
    start();
    // A play-info dictionary rings like a station; this one has no stream.
    setAlarm(ns::Value::dict({{"name", "No stream"}, {"isAllowed", true}}), {2});
    scheduler->handleAlarmClockNotification();
    runUntilIdle();
    EXPECT_EQ(ringtones, 1);

    // After the radio reports host-not-reachable twice, the ringtone has sounded once more, which
    // brings the total to 2.
    setAlarm(radioStation("2"), {2});
    scheduler->handleAlarmClockNotification();
    runUntilIdle();
    lastRadio().report(kRadioStateError, kRadioErrorHostNotReachable);
    runUntilIdle();
    lastRadio().report(kRadioStateError, kRadioErrorHostNotReachable);
    runUntilIdle();
    EXPECT_EQ(ringtones, 2);
}

// Clearing the requests stands for a dismissal outside the application. Activation must restore
// exactly one request.
TEST_F(AlarmScheduler, ARepeatingAlarmIsArmedAgainOnActivation) {
    start();
    setAlarm(radioStation("1"), {2, 3});
    center()->removeAllPendingNotificationRequests();  // dismissed outside the application
    scheduler->applicationDidBecomeActive();
    EXPECT_EQ(pending().size(), 1u);
}

// A one-time alarm whose notification came while the application was not
// in front and was dismissed there never ran executeAlarm: the next
// activation or launch switches it off instead of arming it for tomorrow.
TEST_F(AlarmScheduler, AOneTimeAlarmDismissedOutsideIsSwitchedOffAtActivationAndLaunch) {
    // Both paths start at 06:30 with the application in the background and a one-time alarm set.
    for (const bool relaunch : {false, true}) {
        SCOPED_TRACE(relaunch ? "relaunch" : "activation");
        clock_->setWallTime(local(2026, 12, 16, 6, 30));
        start();
        center()->setApplicationActive(false);
        setAlarm(radioStation("1"), {});
        // Before its moment an activation leaves it as it is.
        scheduler->applicationDidBecomeActive();
        ASSERT_TRUE(store()->alarmTimer()->active());
        ASSERT_EQ(pending().size(), 1u);

        // 31 minutes take 06:30 to 07:01, past the alarm's minute, so the notification is
        // delivered and then dismissed without the alarm running.
        advance(31 * 60);
        ASSERT_EQ(center()->deliveredNotifications().size(), 1u);
        ASSERT_TRUE(center()->dismissBanner("VTOAlarmTimeReachedNotification"));
        center()->setApplicationActive(true);
        if (relaunch) {
            // The next process knows only what reached the files.
            scheduler.reset();
            VTOTimerStore::resetSharedForTesting();
            ns::UserDefaults::discardStandard();
            center()->removeAllPendingNotificationRequests();
            advance(3600);
            start();
        } else {
            scheduler->applicationDidBecomeActive();
            runUntilIdle();
        }
        // Either way the alarm ends switched off, nothing is pending and no radio was ever made.
        EXPECT_FALSE(store()->alarmTimer()->active());
        EXPECT_TRUE(pending().empty());
        EXPECT_TRUE(radios.empty());
        scheduler.reset();
        center()->removeAllDeliveredNotifications();
        VTOTimerStore::resetSharedForTesting();
    }
}

// The program ended (abruptly, a moment after the alarm was set) before a
// one-time alarm's minute and starts again after it: the alarm had its turn
// while nothing ran, so it is off and nothing is armed for tomorrow.
TEST_F(AlarmScheduler, AOneTimeAlarmWhoseMinutePassedWhileTheProgramWasClosedIsOff) {
    start();
    setAlarm(radioStation("1"), {});
    // The request fires at 07:00 on the same day, so the restart at 07:15 comes after the alarm's
    // minute.
    ASSERT_EQ(center()->nextTriggerDate("VTOAlarmTimeReachedNotification"), local(2026, 12, 16, 7, 0));
    advance(1);
    scheduler.reset();
    VTOTimerStore::resetSharedForTesting();
    ns::UserDefaults::discardStandard();
    center()->removeAllPendingNotificationRequests();

    clock_->setWallTime(local(2026, 12, 16, 7, 15));
    start();
    // On start the scheduler must count the one-time alarm as rung. It switches the alarm off,
    // arms nothing and removes kOneTimeAlarmDateKey from the defaults.
    EXPECT_FALSE(store()->alarmTimer()->active());
    EXPECT_TRUE(pending().empty());
    EXPECT_FALSE(ns::UserDefaults::standard().objectForKey(kOneTimeAlarmDateKey));
}

// The radio already plays before the scheduler starts, so any pause comes from the timer.
TEST_F(AlarmScheduler, TheSleepTimerPausesOnceAtTheFirstTickPastTheEnd) {
    auto radio = VTOStreamerSession::sharedInstance()->radioWithStation(radioStation("1"));
    radio->play();
    runUntilIdle();
    auto& engine = lastRadio();
    start();
    // The end lies 2.5 s ahead. After 2 s it has not passed. The tick at 3 s is the first past it
    // and pauses once. Ten more seconds bring no further pause, because the timer is now inactive.
    store()->updateTimerOfType(1, ns::Value(ns::Date::now().addingTimeInterval(2.5)), kEndDate);
    store()->updateTimerOfType(1, ns::Value(true), kActive);
    runUntilIdle();
    advance(2);
    EXPECT_EQ(engine.pauses, 0);
    advance(1);
    EXPECT_EQ(engine.pauses, 1);
    EXPECT_FALSE(store()->sleepTimer()->active());
    EXPECT_FALSE(scheduler->sleepTimerRunning());
    advance(10);
    EXPECT_EQ(engine.pauses, 1);
}

// The first activation comes before the end and leaves playback alone. After the clock jumps an
// hour, the next activation pauses at once without any tick, and switches the timer off.
TEST_F(AlarmScheduler, ASleepTimerThatRanOutWhileSuspendedRunsOnActivation) {
    auto radio = VTOStreamerSession::sharedInstance()->radioWithStation(radioStation("1"));
    radio->play();
    auto& engine = lastRadio();
    start();
    store()->updateTimerOfType(1, ns::Value(ns::Date::now().addingTimeInterval(600)), kEndDate);
    store()->updateTimerOfType(1, ns::Value(true), kActive);
    runUntilIdle();
    scheduler->applicationDidBecomeActive();
    EXPECT_EQ(engine.pauses, 0);
    clock_->setWallTime(ns::Date::now().addingTimeInterval(3600));  // the process slept
    scheduler->applicationDidBecomeActive();
    EXPECT_EQ(engine.pauses, 1);
    EXPECT_FALSE(store()->sleepTimer()->active());
}

// The bundled file must decode as mono 22050 Hz audio about 1.6 s long, and not silent. Three
// damaged inputs must each fail: a file cut at 100 bytes, a bare header, and one with its sample
// width changed.
TEST(AlarmRingtone, TheBundledRingtoneDecodesAndADamagedOneDoesNot) {
    const auto path = VTOAlarmRingtone::bundlePath();
    ASSERT_TRUE(path);
    const auto pcm = VTOAlarmRingtone::load(*path);
    ASSERT_TRUE(pcm);
    EXPECT_EQ(pcm->sampleRate, 22050);
    EXPECT_EQ(pcm->channels, 1);
    EXPECT_NEAR(pcm->samples.size() / 22050.0, 1.6, 0.01);
    EXPECT_NE(*std::max_element(pcm->samples.begin(), pcm->samples.end()), 0);

    std::ifstream in(*path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_FALSE(VTOAlarmRingtone::decode(bytes.substr(0, 100)));  // cut inside the data chunk
    EXPECT_FALSE(VTOAlarmRingtone::decode("RIFF....WAVE"));
    bytes[0x33] = 24;  // 24-bit samples: not ours
    EXPECT_FALSE(VTOAlarmRingtone::decode(bytes));
}

// The output writes a WAV file in fast mode, and the earlier configuration is restored before any
// assertion. drainAll lets the queued playback finish.
TEST(AlarmRingtone, PlaysThreeTimesOnTheAudioOutput) {
    vantuo::test::TempDir dir;
    const auto wav = dir.path() / "out.wav";
    const auto saved = au::AudioOutput::configuration();
    au::OutputConfiguration config;
    config.kind = au::OutputConfiguration::Kind::WavFile;
    config.wavPath = wav.string();
    config.fast = true;
    au::AudioOutput::setConfiguration(config);
    VTOAlarmRingtone::play();
    ns::DispatchQueue::drainAll();
    au::AudioOutput::setConfiguration(saved);
    ASSERT_TRUE(std::filesystem::exists(wav));
    const auto pcm = VTOAlarmRingtone::load(*VTOAlarmRingtone::bundlePath());
    ASSERT_TRUE(pcm);
    // The size must be a 44-byte header plus three copies of the 16-bit samples, one per play.
    EXPECT_EQ(std::filesystem::file_size(wav), 44 + 3 * pcm->samples.size() * sizeof(std::int16_t));
}

}  // namespace
