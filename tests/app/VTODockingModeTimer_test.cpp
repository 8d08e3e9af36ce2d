// The docking-mode timer on the manual clock: bursts of resets arm it once,
// and it opens the player only while the phone plays to an output enabled
// for docking, is not unplugged and shows nothing over the tabs.

#include <gtest/gtest.h>

#include "app/VTODockingModeTimer.h"
#include "audio/AudioSession.h"
#include "device/Device.h"
#include "playback/PlaybackFixture.h"

using namespace vantuo;

namespace {

using vantuo::test::PlaybackTest;

// Both fields of the port get the same port-type string.
au::AudioSessionPortDescription port(const char* type) { return {type, type}; }

class DockingModeTimerTest : public PlaybackTest {
protected:
    // Builds a baseline where every firing condition holds: line-out route, line-in switch on,
    // battery charging and nothing presented. The shared last-reset time is cleared first, so a
    // reset from an earlier test cannot swallow this test's first reset.
    void SetUp() override {
        PlaybackTest::SetUp();
        VTODockingModeTimer::resetLastResetForTesting();
        routeTo({port(au::AVAudioSessionPortLineOut)});
        ns::UserDefaults::standard().set(kVTOLineInSwitchKey, ns::Value(true));
        device::Device::setBatteryStateForTesting(device::BatteryState::Charging);
        // The first callback tells the timer whether it may present, which is false while
        // presenting is set. The second counts presentations.
        timer = std::make_unique<VTODockingModeTimer>([this] { return !presenting; }, [this] { ++presented; });
    }
    // The timer is destroyed first so it cannot fire during teardown. The battery override and the
    // audio session are process-wide, so they are reset for the next test.
    void TearDown() override {
        timer.reset();
        if (radio) letGo(*radio);
        device::Device::setBatteryStateForTesting(std::nullopt);
        au::AudioSession::sharedInstance().resetForTesting();
        PlaybackTest::TearDown();
    }
    // Replaces the shared session's route with no inputs and the given outputs, announced as a
    // newly available device.
    static void routeTo(std::vector<au::AudioSessionPortDescription> outputs) {
        au::AudioSession::sharedInstance().changeRoute(
            std::make_shared<au::AudioSessionRouteDescription>(std::vector<au::AudioSessionPortDescription>{},
                                                               std::move(outputs)),
            au::kRouteChangeReasonNewDeviceAvailable);
    }
    // Starts station "1" and then reports a state for it. Running until idle between the steps
    // lets each one land before the next.
    void play(int state = kRadioStatePlaying) {
        radio = VTOStreamerSession::sharedInstance()->radioWithStation(radioStation("1"));
        radio->play();
        runUntilIdle();
        radios.back()->report(state);
        runUntilIdle();
    }

    std::unique_ptr<VTODockingModeTimer> timer;
    std::shared_ptr<VTORadioStreamer> radio;
    bool presenting = false;
    int presented = 0;
};

// With a 5 s delay: a reset at 0 s arms the timer, and a reset at 1.5 s falls inside 2 s, so it
// leaves that same timer in place. Nothing fires at 4.9 s, one firing comes at 5.5 s, and none
// follows in the next 30 s.
TEST_F(DockingModeTimerTest, ASecondResetWithinTwoSecondsNeitherRestartsNorMovesTheTimer) {
    ns::UserDefaults::standard().set(kVTODockingModeDelayKey, ns::Value(5.0));
    play();
    timer->reset();
    const auto first = timer->timer();
    advance(1.5);
    timer->reset();
    EXPECT_EQ(timer->timer(), first) << "the second reset made a new timer";
    advance(3.4);  // 4.9 s after the first reset
    EXPECT_EQ(presented, 0);
    advance(0.6);  // due 5 s after the first reset (tolerance 0.5 s)
    EXPECT_EQ(presented, 1);
    advance(30);
    EXPECT_EQ(presented, 1) << "one reset, one firing";

    // The last-reset time stayed at the first reset: 2 s after it a reset
    // arms again, from then.
    timer->reset();
    // This reset comes about 35.5 s after the first, well past the 2 s window, so it arms a new
    // timer, which fires 5.5 s later.
    EXPECT_NE(timer->timer(), first);
    advance(5.5);
    EXPECT_EQ(presented, 2);
}

// The last-reset time is shared across instances: another instance's reset 1 s after this one's
// falls inside the 2 s window and arms nothing.
TEST_F(DockingModeTimerTest, TheLastResetIsSharedByEveryTabInterface) {
    timer->reset();
    int otherPresented = 0;
    VTODockingModeTimer other([] { return true; }, [&] { ++otherPresented; });
    advance(1);
    other.reset();
    EXPECT_FALSE(other.timer()) << "another instance's reset 1 s later armed a timer";
}

// In these rows an unset delay, 0, 0.5 or a negative value gives 20 s, while 1, 5 and 60 are kept
// as they are.
TEST_F(DockingModeTimerTest, DelayIsTheStoredSecondsOrTwenty) {
    const struct {
        std::optional<double> stored;
        double delay;
    } cases[] = {{std::nullopt, 20}, {0, 20}, {0.5, 20}, {-3, 20}, {1, 1}, {5, 5}, {60, 60}};
    for (const auto& c : cases) {
        // An unset delay shows as -1 in the trace.
        SCOPED_TRACE(c.stored.value_or(-1));
        if (c.stored)
            ns::UserDefaults::standard().set(kVTODockingModeDelayKey, ns::Value(*c.stored));
        else
            ns::UserDefaults::standard().removeObjectForKey(kVTODockingModeDelayKey);
        EXPECT_EQ(VTODockingModeTimer::delay(), c.delay);
    }
}

// Each case restores the baseline, changes one thing, then resets with a 3 s delay and waits 4 s.
// It expects one presentation if firing is still allowed, otherwise none. Only Unplugged blocks
// firing: Unknown and Full still fire.
TEST_F(DockingModeTimerTest, FiresOnlyWhenEveryConditionHolds) {
    auto& defaults = ns::UserDefaults::standard();
    const struct Case {
        const char* name;
        std::function<void()> arrange;
        int presented;
    } cases[] = {
        {"all conditions hold", [] {}, 1},
        {"a controller is presented", [this] { presenting = true; }, 0},
        {"the radio only buffers", [this] { radios.back()->report(kRadioStateBuffering); }, 0},
        {"the phone is unplugged",
         [] { device::Device::setBatteryStateForTesting(device::BatteryState::Unplugged); }, 0},
        {"the battery state is unknown",
         [] { device::Device::setBatteryStateForTesting(device::BatteryState::Unknown); }, 1},
        {"the battery is full",
         [] { device::Device::setBatteryStateForTesting(device::BatteryState::Full); }, 1},
        {"the line-out switch is off",
         [&] { defaults.set(kVTOLineInSwitchKey, ns::Value(false)); }, 0},
        {"the docking-mode master switch is off",
         [&] { defaults.set(kVTODockingModeSwitchKey, ns::Value(false)); }, 0},
        {"sound goes to the speaker",
         [] { routeTo({port(au::AVAudioSessionPortBuiltInSpeaker)}); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the shared last reset so each case's reset arms whatever the previous case did.
        VTODockingModeTimer::resetLastResetForTesting();
        defaults.set(kVTODockingModeDelayKey, ns::Value(3.0));
        defaults.set(kVTOLineInSwitchKey, ns::Value(true));
        // The master switch is removed, not set: the first case fires with it absent, so an absent
        // key counts as on.
        defaults.removeObjectForKey(kVTODockingModeSwitchKey);
        routeTo({port(au::AVAudioSessionPortLineOut)});
        device::Device::setBatteryStateForTesting(device::BatteryState::Charging);
        presenting = false;
        presented = 0;
        play();
        // Runs after play(), so a buffering report replaces the playing state.
        c.arrange();
        runUntilIdle();
        timer->reset();
        advance(4);
        EXPECT_EQ(presented, c.presented);
        // The radio is let go each round, so the next play() starts from a new one.
        letGo(*radio);
        radio.reset();
    }
}

// Headphones off, car audio and line out on. Headphones first means "not plugged" even though car
// audio follows. The speaker is passed over, so car audio after it decides "plugged". AirPlay
// alone or no output gives false.
TEST_F(DockingModeTimerTest, TheFirstDockingOutputOfTheRouteDecides) {
    auto& defaults = ns::UserDefaults::standard();
    defaults.set(kVTOHeadSetSwitchKey, ns::Value(false));
    defaults.set(kVTOCarAudioSwitchKey, ns::Value(true));
    defaults.set(kVTOLineInSwitchKey, ns::Value(true));
    const struct {
        const char* name;
        std::vector<au::AudioSessionPortDescription> outputs;
        bool plugged;
    } cases[] = {
        {"headphones off, then car audio", {port(au::AVAudioSessionPortHeadphones), port(au::AVAudioSessionPortCarAudio)}, false},
        {"speaker passed over, then car audio", {port(au::AVAudioSessionPortBuiltInSpeaker), port(au::AVAudioSessionPortCarAudio)}, true},
        {"line out", {port(au::AVAudioSessionPortLineOut)}, true},
        {"AirPlay only", {port(au::AVAudioSessionPortAirPlay)}, false},
        {"no output", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        routeTo(c.outputs);
        EXPECT_EQ(VTODockingModeTimer::isHeadphonesPluggedIn(), c.plugged);
    }
}

}  // namespace
