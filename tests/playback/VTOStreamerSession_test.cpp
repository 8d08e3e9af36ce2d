/*
 * Exercises VTOStreamerSession, the shared object that hands out a streamer for each station,
 * keeps the current one, and relays audio-session events as signals. SetUp pins the device
 * information, takes the shared instance, and records every change of the current radio in
 * changed. Radios are reused only for the same station object, list and episode; otherwise the old
 * radio is paused and freed once it stops. Stations that hide the referrer get a generated
 * User-Agent, or a configured one when it is usable.
 */
#include "playback/VTOStreamerSession.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "audio/AudioSession.h"
#include "media/RemoteCommandCenter.h"
#include "sdk/Device.h"
#include "PlaybackFixture.h"

using namespace vantuo;

namespace {

using vantuo::test::PlaybackTest;

class SessionTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        // The fixed system version "6.1.0" reappears in the User-Agent tail checked below.
        sdk::Device::setCurrentForTesting(sdk::DeviceInfo{"host", "x86_64", "Linux", "6.1.0"});
        session = VTOStreamerSession::sharedInstance();
        changes = session->radioChangedSignal().subscribe(
            [this](const VTOStreamerSession::RadioPtr& r) { changed.push_back(r); });
    }
    void TearDown() override {
        // The subscription is dropped before the session, and the device override is cleared last.
        changes.dispose();
        session.reset();
        sdk::Device::setCurrentForTesting(std::nullopt);
        PlaybackTest::TearDown();
    }
    // Takes the station by value, so the list name is set on the copy that is returned.
    static ns::Value fromList(ns::Value station, std::optional<std::string> list) {
        station.getObjectAs<VTOStation>()->setStationListName(std::move(list));
        return station;
    }

    std::shared_ptr<VTOStreamerSession> session;
    std::vector<VTOStreamerSession::RadioPtr> changed;
    rx::Disposable changes;
};

TEST_F(SessionTest, CreationStartsTheAudioSessionAndRemoteControl) {
    // Creating the session starts the audio session and remote-control events. It begins with no
    // radio, volume 1, and no change signalled.
    EXPECT_TRUE(QZAudioSession::sharedInstance().audioSessionInitialized());
    EXPECT_TRUE(au::AudioSession::sharedInstance().isActive());
    EXPECT_TRUE(media::RemoteCommandCenter::sharedCommandCenter().isReceivingRemoteControlEvents());
    EXPECT_FALSE(session->radio());
    EXPECT_FLOAT_EQ(session->volume(), 1.0f);
    EXPECT_TRUE(changed.empty());
}

TEST_F(SessionTest, TheSameStationFromTheSameListKeepsItsRadio) {
    auto first = session->radioWithStation(fromList(radioStation("1"), "Top"));
    auto again = session->radioWithStation(fromList(radioStation("1"), "Top"));
    // A second streamer is built for the repeat request, found equal, and shut down. The first is
    // kept, and only one change is signalled.
    EXPECT_EQ(first, again);
    EXPECT_EQ(session->radio(), first);
    EXPECT_EQ(changed.size(), 1u);
    EXPECT_EQ(radios.size(), 2u) << "a radio was made and dropped";
    EXPECT_EQ(radios[1]->shutdowns, 1);
}

TEST_F(SessionTest, AnotherListOrNoListGivesANewRadioAndStopsTheOld) {
    struct Case {
        const char* what;
        std::optional<std::string> firstList, secondList;
    };
    const Case cases[] = {{"two lists", "Top", "Favourites"},
                          {"second without list", "Top", std::nullopt},
                          {"neither with list", std::nullopt, std::nullopt}};
    for (const auto& c : cases) {
        auto first = session->radioWithStation(fromList(radioStation("1"), c.firstList));
        auto radio = radioOf(*first);
        // With pauseReportsStopped off, the old engine stays Playing after its pause. So it must
        // be marked to be freed once stopped, and the explicit Stopped report at the end of each
        // case lets it go before the next case.
        radio->pauseReportsStopped = false;
        radio->report(kRadioStatePlaying);
        runUntilIdle();
        auto second = session->radioWithStation(fromList(radioStation("1"), c.secondList));
        EXPECT_NE(first, second) << c.what;
        EXPECT_EQ(session->radio(), second);
        EXPECT_EQ(radio->pauses, 1) << c.what;
        EXPECT_TRUE(first->deallocWhenStopped()) << c.what;
        radio->report(kRadioStateStopped);
        runUntilIdle();
    }
}

// A dictionary station is never reused: each call makes a new radio and signals a change.
TEST_F(SessionTest, APlayInfoStationAlwaysGivesANewRadio) {
    auto dictionary = ns::Value::dict({{"uid", "1"}, {"streams", ns::Value::array({ns::Value::dict({{"streamURL", "http://radio.test/1"}})})}});
    auto first = session->radioWithStation(dictionary);
    auto second = session->radioWithStation(dictionary);
    EXPECT_NE(first, second);
    EXPECT_EQ(changed.size(), 2u);
}

// Episodes of one podcast from the same list are separate radios. Asking again for episode 1
// returns the same radio.
TEST_F(SessionTest, EpisodesOfAPodcastAreDifferentRadios) {
    auto podcast = fromList(station(R"({"id": 7, "stationType": "podcast", "podcastUrls": [
        {"title": "One", "streamUrl": "http://pod.test/1.mp3"}, {"title": "Two", "streamUrl": "http://pod.test/2.mp3"}]})"),
                            "Podcasts");
    auto zero = session->radioWithStation(podcast, 0);
    auto one = session->radioWithStation(podcast, 1);
    EXPECT_NE(zero, one);
    EXPECT_EQ(one->streamURL(), "http://pod.test/2.mp3");
    EXPECT_EQ(session->radioWithStation(podcast, 1), one);
}

TEST_F(SessionTest, UserAgentRuleForStationsThatHideTheReferrer) {
    // Nine letters, the first upper-case, then the system version.
    const auto form = [](const std::string& ua) {
        const std::string tail = "/6.1.0 CFNetwork/672.0.8 Darwin/14.0.0";
        if (ua.size() != 9 + tail.size() || ua.compare(9, std::string::npos, tail) != 0) return false;
        if (!(ua[0] >= 'A' && ua[0] <= 'Z')) return false;
        for (std::size_t i = 1; i < 9; ++i)
            if (!(ua[i] >= 'a' && ua[i] <= 'z')) return false;
        return true;
    };
    auto hiding = station(R"({"id": 2, "hideReferer": true, "streamUrls": [{"streamUrl": "http://radio.test/2"}]})");

    // Three radios for a hiding station must give three distinct User-Agents. A repeat would mean
    // the letters were not drawn anew.
    std::set<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        auto radio = session->radioWithStation(hiding);
        const auto ua = radio->qzRadio()->httpUserAgent();
        ASSERT_TRUE(ua);
        EXPECT_TRUE(form(*ua)) << *ua;
        seen.insert(*ua);
    }
    EXPECT_EQ(seen.size(), 3u) << "every radio draws new letters";

    struct Case {
        const char* what;
        std::optional<ns::Value> configured;
        bool usesConfigured;
    };
    // A configured User-Agent is used only when it is non-empty and has no tab or line break.
    // Otherwise the generated form is used.
    const Case cases[] = {
        {"plain", ns::Value("Mozilla/5.0 (Radio)"), true},
        {"line break", ns::Value("Mozilla/5.0\r\nX-Injected: 1"), false},
        {"tab", ns::Value("Mozilla/5.0\t"), false},
        {"empty", ns::Value(""), false},
    };
    for (const auto& c : cases) {
        ns::UserDefaults::standard().set(kAlternativeUserAgentKey, *c.configured);
        const auto ua = session->radioWithStation(hiding)->qzRadio()->httpUserAgent();
        ASSERT_TRUE(ua) << c.what;
        if (c.usesConfigured) {
            EXPECT_EQ(*ua, c.configured->asString()) << c.what;
        } else {
            EXPECT_TRUE(form(*ua)) << c.what << ": " << *ua;
        }
    }

    auto plain = session->radioWithStation(radioStation("3"));
    // A station without hideReferer sets no User-Agent of its own.
    EXPECT_FALSE(plain->qzRadio()->httpUserAgent()) << "other stations use the default User-Agent";
}

TEST_F(SessionTest, RandomUserAgentLetters) {
    // 200 draws check the shape: exactly 9 letters, the first upper-case and the rest lower-case.
    for (int i = 0; i < 200; ++i) {
        const auto ua = VTOStreamerSession::randomUA();
        ASSERT_EQ(ua.size(), 9u);
        EXPECT_TRUE(ua[0] >= 'A' && ua[0] <= 'Z') << ua;
        for (std::size_t k = 1; k < ua.size(); ++k) EXPECT_TRUE(ua[k] >= 'a' && ua[k] <= 'z') << ua;
    }
}

TEST_F(SessionTest, VolumeIsKeptAndAppliedToEachNewRadio) {
    // The session keeps its volume. New radios start at it, and a change also reaches the radio
    // that already exists.
    session->setVolume(0.25f);
    auto first = session->radioWithStation(radioStation("1"));
    EXPECT_FLOAT_EQ(first->qzRadio()->volume(), 0.25f);
    session->setVolume(0.5f);
    EXPECT_FLOAT_EQ(first->qzRadio()->volume(), 0.5f);
    auto second = session->radioWithStation(radioStation("2"));
    EXPECT_FLOAT_EQ(second->qzRadio()->volume(), 0.5f);
}

TEST_F(SessionTest, LateSubscribersAndObserversGetTheCurrentRadio) {
    auto radio = session->radioWithStation(radioStation("1"));
    std::vector<VTOStreamerSession::RadioPtr> late;
    // The change signal replays the current radio to late subscribers, and the observable reports
    // the current one before later ones.
    auto sub = session->radioChangedSignal().subscribe([&](const VTOStreamerSession::RadioPtr& r) { late.push_back(r); });
    EXPECT_EQ(late, std::vector<VTOStreamerSession::RadioPtr>{radio});

    std::vector<VTOStreamerSession::RadioPtr> observed;
    auto observation = session->radioObservable().observe([&](const VTOStreamerSession::RadioPtr& r) { observed.push_back(r); });
    auto next = session->radioWithStation(radioStation("2"));
    EXPECT_EQ(observed, (std::vector<VTOStreamerSession::RadioPtr>{radio, next}));
    EXPECT_EQ(late.back(), next);
    sub.dispose();
}

TEST_F(SessionTest, RadioChangesResetTheFullScreenTimerOnceWhenIdle) {
    int resets = 0;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(kResetFullScreenTimerNotification, nullptr, nullptr,
                                                                     [&](const ns::Notification&) { ++resets; });
    // Two changes before the idle loop runs give one reset. Asking again for the same radio is no
    // change, so it gives none.
    session->radioWithStation(radioStation("1"));
    session->radioWithStation(radioStation("2"));
    EXPECT_EQ(resets, 0);
    runUntilIdle();
    EXPECT_EQ(resets, 1) << "coalesced while waiting for the idle loop";
    session->radioWithStation(fromList(radioStation("3"), "A"));
    session->radioWithStation(fromList(radioStation("3"), "A"));  // the same radio: no change
    runUntilIdle();
    EXPECT_EQ(resets, 2);
}

TEST_F(SessionTest, UnpluggingHeadphonesStopsTheCurrentRadioThenSignals) {
    auto radio = session->radioWithStation(radioStation("1"));
    auto engine = radioOf(*radio);
    engine->pauseReportsStopped = false;
    engine->report(kRadioStatePlaying);
    runUntilIdle();
    bool stoppedFirst = false;
    // The handler checks whether the radio was already marked to be freed, which proves the stop
    // came before the signal.
    auto sub = session->headphonesUnpluggedSignal().subscribe([&](const rx::Unit&) { stoppedFirst = radio->deallocWhenStopped(); });
    au::AudioSession::sharedInstance().plugHeadphones();
    au::AudioSession::sharedInstance().unplugHeadphones();
    runUntilIdle();
    EXPECT_TRUE(stoppedFirst);
    EXPECT_GE(engine->pauses, 1);
    sub.dispose();
    engine->report(kRadioStateStopped);
    runUntilIdle();
}

TEST_F(SessionTest, InterruptionsBecomeSignals) {
    std::vector<unsigned long> ends;
    int begins = 0;
    auto a = session->interruptBeginSignal().subscribe([&](const rx::Unit&) { ++begins; });
    auto b = session->interruptEndSignal().subscribe([&](const unsigned long& f) { ends.push_back(f); });
    // A begin and an end with option 1 pass through as one begin signal and one end signal
    // carrying 1.
    au::AudioSession::sharedInstance().beginInterruption();
    au::AudioSession::sharedInstance().endInterruption(1);
    runUntilIdle();
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, std::vector<unsigned long>{1});
    a.dispose();
    b.dispose();
}

TEST_F(SessionTest, ConcurrentFirstUseMakesOneSession) {
    // The session and subscription are dropped and the shared instance is cleared, so the six
    // threads race to create it. Each must get the same object.
    session.reset();
    changes.dispose();
    VTOStreamerSession::resetSharedInstanceForTesting();
    std::vector<std::shared_ptr<VTOStreamerSession>> got(6);
    std::vector<std::thread> threads;
    for (auto& slot : got) threads.emplace_back([&slot] { slot = VTOStreamerSession::sharedInstance(); });
    for (auto& t : threads) t.join();
    for (const auto& s : got) EXPECT_EQ(s, got.front());
    runUntilIdle();
}

}  // namespace
