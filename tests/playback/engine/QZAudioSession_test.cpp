/*
 * Checks that starting the shared audio session sets the platform session to playback and
 * activates it once, that a failed start can be tried again, and that platform interruptions and
 * route changes reach registered delegates. Delegates get these messages through the main queue,
 * so each test drains it with runUntilIdle before it checks anything. Both singletons are reset in
 * SetUp and again in TearDown, so activation counts, failure flags and observers never carry over
 * from one test to the next. Listener turns every delegate call into one string, so a whole
 * sequence of messages can be compared at once.
 */
#include "playback/engine/QZAudioSession.h"

#include <gtest/gtest.h>

#include "audio/AudioSession.h"
#include "support/TestEnvironment.h"

using namespace vantuo;

namespace {

// Keeps one string per delegate call in arrival order; the end flags are printed as a number, so
// the interruption test sees ShouldResume as "end 1".
struct Listener : QZAudioSessionDelegate {
    std::vector<std::string> messages;
    void beginInterruption() override { messages.push_back("begin"); }
    void endInterruptionWithFlags(unsigned long flags) override { messages.push_back("end " + std::to_string(flags)); }
    void inputIsAvailableChanged(bool available) override {
        messages.push_back(std::string("input ") + (available ? "yes" : "no"));
    }
    void headphoneUnplugged() override { messages.push_back("unplugged"); }
};

class QZAudioSessionTest : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        // The singletons are reset before the delegate is added, so the fresh listener is the only
        // one registered and no observer is left over from an earlier test.
        QZAudioSession::resetForTesting();
        au::AudioSession::sharedInstance().resetForTesting();
        listener = std::make_shared<Listener>();
        // The last test shows that a delegate whose last shared_ptr is released before delivery
        // gets no message.
        QZAudioSession::sharedInstance().addDelegate(listener);
    }
    void TearDown() override {
        QZAudioSession::resetForTesting();
        au::AudioSession::sharedInstance().resetForTesting();
        Sandbox::TearDown();
    }
    au::AudioSession& platform() { return au::AudioSession::sharedInstance(); }
    QZAudioSession& session() { return QZAudioSession::sharedInstance(); }
    std::shared_ptr<Listener> listener;
};

TEST_F(QZAudioSessionTest, startSetsPlaybackAndActivatesOnce) {
    session().startAudioSession();
    EXPECT_TRUE(session().audioSessionInitialized());
    EXPECT_EQ(platform().category(), au::AVAudioSessionCategoryPlayback);
    EXPECT_TRUE(platform().isActive());
    // A second start on an initialized session must not activate again. The single "begin" below
    // also shows that only one interruption observer exists; a second one would double the
    // message.
    session().startAudioSession();
    EXPECT_EQ(platform().activationCount(), 1);
    // One observer: one message per interruption.
    platform().beginInterruption();
    runUntilIdle();
    EXPECT_EQ(listener->messages, (std::vector<std::string>{"begin"}));
}

TEST_F(QZAudioSessionTest, aFailedActivationIsTriedAgainWithoutASecondObserver) {
    // While activation fails, the session stays uninitialized, so a later start tries again.
    // Exactly one interruption message afterwards shows that the failed attempt left no observer
    // of its own.
    platform().setActivationFails(true);
    session().startAudioSession();
    EXPECT_FALSE(session().audioSessionInitialized());
    EXPECT_FALSE(platform().isActive());
    platform().setActivationFails(false);
    session().startAudioSession();
    EXPECT_TRUE(session().audioSessionInitialized());
    platform().beginInterruption();
    runUntilIdle();
    EXPECT_EQ(listener->messages.size(), 1u);

    // A separate scenario after a reset: a category change that fails is enough, on its own, to
    // keep the session uninitialized.
    QZAudioSession::resetForTesting();
    platform().setCategoryFails(true);
    QZAudioSession::sharedInstance().startAudioSession();
    EXPECT_FALSE(QZAudioSession::sharedInstance().audioSessionInitialized());
}

TEST_F(QZAudioSessionTest, interruptionsReachListenersOnTheMainQueue) {
    session().startAudioSession();
    platform().beginInterruption();
    // Messages are posted to the main queue, so none can arrive before runUntilIdle.
    EXPECT_TRUE(listener->messages.empty());  // not synchronously
    runUntilIdle();
    // Counting from here leaves out the start's own activation. Each of the two ends reactivates
    // once, whatever its flags, which gives activations + 2.
    const int activations = platform().activationCount();
    platform().endInterruption(au::kInterruptionOptionShouldResume);
    platform().endInterruption(0);
    runUntilIdle();
    EXPECT_EQ(listener->messages, (std::vector<std::string>{"begin", "end 1", "end 0"}));
    EXPECT_EQ(platform().activationCount(), activations + 2);  // made active again at each end
    EXPECT_TRUE(platform().isActive());
}

TEST_F(QZAudioSessionTest, routeChanges) {
    session().startAudioSession();
    using Ports = std::vector<au::AudioSessionPortDescription>;
    // Wraps the outputs and inputs (none by default) in the shared route description that
    // changeRoute takes.
    auto route = [](Ports outputs, Ports inputs = {}) {
        return std::make_shared<au::AudioSessionRouteDescription>(std::move(inputs), std::move(outputs));
    };
    struct Case {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> expected;
    };
    // The cases run in order on one session, so each starts from the route the previous one left.
    // Messages are cleared before each case, so every expected list holds only that case's
    // messages.
    const std::vector<Case> cases = {
        {"plug in headphones", [&] { platform().plugHeadphones(); }, {"input yes"}},
        {"pull them out", [&] { platform().unplugHeadphones(); }, {"input yes", "unplugged"}},
        {"lose the speaker", [&] { platform().changeRoute(route({}), au::kRouteChangeReasonOldDeviceUnavailable); },
         {"input no"}},
        {"AirPlay goes away",
         [&] {
             // An output list that is only AirPlay, with no inputs, gives "input no". Going back
             // to the speaker route gives "input yes" and, for the old-device-unavailable reason,
             // "unplugged".
             platform().changeRoute(route({{au::AVAudioSessionPortAirPlay, "TV"}}), au::kRouteChangeReasonNewDeviceAvailable);
             platform().changeRoute(au::AudioSession::speakerRoute(), au::kRouteChangeReasonOldDeviceUnavailable);
         },
         {"input no", "input yes", "unplugged"}},
        {"Bluetooth behind the speaker goes away, once",
         [&] {
             // The route changes twice in this case, by override and then back to the speaker, yet
             // the expected list has just one "unplugged".
             platform().changeRoute(route({{au::AVAudioSessionPortBuiltInSpeaker, "Speaker"},
                                           {au::AVAudioSessionPortBluetoothA2DP, "Car"},
                                           {au::AVAudioSessionPortHeadphones, "Headphones"}}),
                                    au::kRouteChangeReasonOverride);
             platform().changeRoute(au::AudioSession::speakerRoute(), au::kRouteChangeReasonOldDeviceUnavailable);
         },
         {"input yes", "unplugged"}},
        {"a category change says nothing",
         [&] { platform().changeRoute(au::AudioSession::speakerRoute(), au::kRouteChangeReasonCategoryChange); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        listener->messages.clear();
        c.act();
        runUntilIdle();
        EXPECT_EQ(listener->messages, c.expected);
    }
}

// A second delegate is registered next to the fixture's listener.
TEST_F(QZAudioSessionTest, aListenerThatWentAwayIsSkipped) {
    session().startAudioSession();
    auto other = std::make_shared<Listener>();
    session().addDelegate(other);
    platform().beginInterruption();
    // other is released after the interruption is posted but before the queue runs, so delivery
    // has to skip it while the original listener still gets its one message.
    other.reset();
    runUntilIdle();
    EXPECT_EQ(listener->messages.size(), 1u);
}

}  // namespace
