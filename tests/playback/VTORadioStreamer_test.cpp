/*
 * Exercises VTORadioStreamer, which binds one station or podcast episode to a radio engine. It
 * picks the stream address, arms a start time-out, retries or shows failures, and turns engine
 * titles into throttled title signals, now-playing updates and song pushes to a service. Most
 * tests drive the engine that radioOf returns by hand: they report states and titles and move the
 * fixture's clock with advance. Song pushes, logo requests and their replies pass through fixture
 * members (pushes, pushReply, logoRequests, logoReply), which a test sets before it makes a
 * streamer. One test instead feeds the real HTTP engine from a loopback ICY server.
 */
#include "playback/VTORadioStreamer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "audio/AudioOutput.h"
#include "audio/AudioSession.h"
#include "foundation/Bundle.h"
#include "model/EntityManager.h"
#include "net/Reachability.h"
#include "playback/VTOPlayLogger.h"
#include "support/RealTime.h"
#include "support/icy/ScriptedServer.h"
#include "system/NSBundle+Radio.h"
#include "PlaybackFixture.h"

using namespace vantuo;

namespace {

using vantuo::test::PlaybackTest;

// Three episodes, so indices 0 to 2 are valid and 3 is one past the end. The tests use it for
// address choice, equality and episode titles.
const char* kPodcast = R"({"id": 7, "name": "Talk", "subdomain": "talk", "stationType": "podcast",
    "logo175x175": "http://img.test/talk.png",
    "podcastUrls": [{"title": "One", "streamUrl": "http://pod.test/1.mp3"},
                    {"title": "Two", "streamUrl": "http://pod.test/2.mp3"},
                    {"title": "Three", "streamUrl": "http://pod.test/3.mp3"}]})";

class RadioStreamerTest : public PlaybackTest {
protected:
    // An episode of -1 means no index, and a podcast then plays its first episode.
    std::shared_ptr<VTORadioStreamer> make(const ns::Value& st, std::int64_t episode = -1) {
        return VTORadioStreamer::initWithStation(st, episode);
    }
    // Runs the idle loop after the state so that work the streamer queued in reaction has landed
    // before the caller checks anything.
    void report(VTORadioStreamer& streamer, int state, int error = kRadioErrorNone) {
        radioOf(streamer)->report(state, error);
        runUntilIdle();
    }
    // Records the overlay messages.
    void observeOverlays() {
        // Keeping the token in overlays_ keeps the observer alive as long as the fixture.
        overlays_ = ns::NotificationCenter::defaultCenter().addObserver(
            kErrorNotification, nullptr, nullptr,
            [this](const ns::Notification& n) { overlays.push_back(n.userInfo.get(kNotificationOverlayMessageKey).asString()); });
    }
    std::vector<std::string> overlays;

private:
    ns::NotificationCenter::Token overlays_;
};

// Station JSON uses streamUrls and skips entries whose contentType is video, whatever its case; an
// entry without a type counts. A dictionary with streams takes the last streamURL. Podcasts index
// podcastUrls.
TEST_F(RadioStreamerTest, ChoosesTheStreamAddress) {
    struct Case {
        const char* what;
        ns::Value station;
        std::int64_t episode;
        std::optional<std::string> address;
    };
    const Case cases[] = {
        {"video first", station(R"({"id": 1, "streamUrls": [{"streamUrl": "http://v.test/", "contentType": "Video/MP4"},
                                                          {"streamUrl": "http://a.test/", "contentType": "audio/aac"}]})"),
         -1, "http://a.test/"},
        {"stream without type", station(R"({"id": 1, "streamUrls": [{"streamUrl": "http://a.test/"}]})"), -1,
         "http://a.test/"},
        {"only video", station(R"({"id": 1, "streamUrls": [{"streamUrl": "http://v.test/", "contentType": "video/mp4"}]})"),
         -1, std::nullopt},
        {"no streams", station(R"({"id": 1})"), -1, std::nullopt},
        {"podcast, no index", station(kPodcast), -1, "http://pod.test/1.mp3"},
        {"podcast, index 2", station(kPodcast), 2, "http://pod.test/3.mp3"},
        {"podcast, index beyond", station(kPodcast), 3, std::nullopt},
        {"podcast without episodes", station(R"({"id": 1, "stationType": "podcast"})"), -1, std::nullopt},
        {"station dictionary", ns::Value::dict({{"streams", ns::Value::array({ns::Value::dict({{"streamURL", "http://first.test/"}}),
                                                                           ns::Value::dict({{"streamURL", "http://last.test/"}})})}}),
         -1, "http://last.test/"},
        {"empty dictionary", ns::Value::dict({}), -1, std::nullopt},
    };
    for (const auto& c : cases) {
        auto streamer = make(c.station, c.episode);
        // An engine exists exactly when an address was found, so stations without one have nothing
        // to play.
        EXPECT_EQ(streamer->streamURL(), c.address) << c.what;
        EXPECT_EQ(streamer->qzRadio() != nullptr, c.address.has_value()) << c.what;
    }
}

// Only a video stream means no engine: play() can only signal Error, and no status change reaches
// the fixture's statuses.
TEST_F(RadioStreamerTest, WithoutAnAddressPlayReportsTheErrorStateOnly) {
    auto streamer = make(station(R"({"id": 1, "streamUrls": [{"streamUrl": "http://v.test/", "contentType": "video/mp4"}]})"));
    std::vector<int> states;
    auto sub = streamer->playStateSignal().subscribe([&](const int& s) { states.push_back(s); });
    streamer->play();
    runUntilIdle();
    EXPECT_EQ(states, std::vector<int>{kRadioStateError});
    EXPECT_TRUE(statuses.empty()) << "no StreamChanged";
    sub.dispose();
}

// The play-state signal replays: a subscriber that joins after Connecting and Buffering sees only
// Buffering.
TEST_F(RadioStreamerTest, PlayStateReplaysItsLastValue) {
    auto streamer = make(radioStation());
    report(*streamer, kRadioStateConnecting);
    report(*streamer, kRadioStateBuffering);
    std::vector<int> states;
    auto sub = streamer->playStateSignal().subscribe([&](const int& s) { states.push_back(s); });
    EXPECT_EQ(states, std::vector<int>{kRadioStateBuffering});
    sub.dispose();
}

TEST_F(RadioStreamerTest, StreamErrorsThatTheListenerIsTold) {
    // Among codes 0 to 13, exactly 1, 4, 9 and 10 count as stream errors.
    for (int error = 0; error <= 13; ++error) {
        const bool expected = error == 1 || error == 4 || error == 9 || error == 10;
        EXPECT_EQ(VTORadioStreamer::isRadioStreamError(error), expected) << error;
    }
}

// A first attempt gets 30 s and later attempts get 20 s. The buffer-size default is read as a
// string: with "10" the time-out becomes 30 + (10/30 − 0.1) × 80 ≈ 30 + 18.67 = 48.67 s.
TEST_F(RadioStreamerTest, TimeoutLengthFollowsAttemptAndBuffer) {
    auto streamer = make(radioStation());
    EXPECT_DOUBLE_EQ(streamer->timeout(), 30.0);
    report(*streamer, kRadioStateConnecting);  // the logger counts the first attempt
    EXPECT_DOUBLE_EQ(streamer->timeout(), 20.0);

    ns::UserDefaults::standard().set(kStreamerBufferSizeKey, ns::Value("10"));
    auto longer = make(radioStation());
    EXPECT_NEAR(longer->timeout(), 30.0 + (10.0 / 30.0 - 0.1) * 80.0, 1e-4);
}

TEST_F(RadioStreamerTest, StartTimeoutPausesAndReportsAnError) {
    struct Case {
        int stuckIn;
    };
    // The start time-out covers both Connecting and Buffering, so a stall in either one ends the
    // same way.
    for (const Case c : {Case{kRadioStateConnecting}, Case{kRadioStateBuffering}}) {
        auto streamer = make(radioStation());
        std::vector<int> states;
        auto sub = streamer->playStateSignal().subscribe([&](const int& s) { states.push_back(s); });
        streamer->play();
        report(*streamer, kRadioStateConnecting);
        if (c.stuckIn == kRadioStateBuffering) report(*streamer, kRadioStateBuffering);
        // At 29.9 s the 30 s time-out has not fired; 0.2 s later it has. It pauses the engine
        // once, signals Stopped and then Error, and the logger counts one time-out.
        advance(29.9);
        EXPECT_EQ(radioOf(*streamer)->pauses, 0);
        advance(0.2);
        runUntilIdle();
        EXPECT_EQ(radioOf(*streamer)->pauses, 1);
        ASSERT_GE(states.size(), 2u);
        EXPECT_EQ(states[states.size() - 2], kRadioStateStopped);
        EXPECT_EQ(states.back(), kRadioStateError) << "stuck in " << c.stuckIn;
        EXPECT_EQ(streamer->playLogger()->timeoutCount(), 1u);
        sub.dispose();
    }
}

// Reaching Playing disarms the time-out, and a later Buffering does not arm it again, so 60 s of
// stall pauses nothing.
TEST_F(RadioStreamerTest, PlayingInTimeDisarmsTheTimeout) {
    auto streamer = make(radioStation());
    report(*streamer, kRadioStateConnecting);
    EXPECT_TRUE(streamer->hasArmedTimeout());
    report(*streamer, kRadioStatePlaying);
    EXPECT_FALSE(streamer->hasArmedTimeout());
    report(*streamer, kRadioStateBuffering);  // a stall later is not a start
    advance(60);
    EXPECT_EQ(radioOf(*streamer)->pauses, 0);
    EXPECT_EQ(streamer->playLogger()->timeoutCount(), 0u);
    letGo(*streamer);
}

// The first error is not shown. The engine plays again at once, and the logger keeps Connecting as
// its previous state, so the retry counts as a reconnect.
TEST_F(RadioStreamerTest, FirstFailureIsRetriedSilentlyLaterOnesAreShown) {
    observeOverlays();
    auto streamer = make(radioStation());
    auto radio = radioOf(*streamer);
    streamer->play();
    report(*streamer, kRadioStateConnecting);
    report(*streamer, kRadioStateError, kRadioErrorHostNotReachable);
    EXPECT_TRUE(overlays.empty());
    EXPECT_EQ(radio->plays, 2) << "played again at once";
    EXPECT_EQ(streamer->playLogger()->previousState(), kRadioStateConnecting) << "the logger did not see the error";

    report(*streamer, kRadioStateConnecting);
    EXPECT_EQ(streamer->playLogger()->reconnectCounter(), 1);
    // Because the logger counted an attempt, the retry is timed at 20 s rather than 30 s.
    advance(19.9);
    EXPECT_EQ(radio->pauses, 0);
    advance(0.2);
    EXPECT_EQ(radio->pauses, 1) << "the retry's time-out is 20 s";

    struct Case {
        int error;
        bool shown;
    };
    // After the silent retry is used up, four error kinds show the invalid-stream overlay, while
    // network and unknown errors stay silent. The logger records Error either way.
    for (const Case c : {Case{kRadioErrorPlaylistParsing, true}, Case{kRadioErrorFileStreamOpen, true},
                         Case{kRadioErrorDecoding, true}, Case{kRadioErrorHostNotReachable, true},
                         Case{kRadioErrorNetworkError, false}, Case{kRadioErrorUnknown, false}}) {
        overlays.clear();
        streamer->play();
        report(*streamer, kRadioStateConnecting);
        report(*streamer, kRadioStateError, c.error);
        EXPECT_EQ(overlays.size(), c.shown ? 1u : 0u) << "error " << c.error;
        if (c.shown && !overlays.empty()) {
            EXPECT_EQ(overlays[0], ns::localized("vto_msg_error_stream_status_is_invalid"));
        }
        EXPECT_EQ(streamer->playLogger()->previousState(), kRadioStateError);
    }
}

// The station list name plays no part in equality, but the episode does. A dictionary station
// never equals a station object with the same id. A dictionary equals a streamer made from the
// same dictionary.
TEST_F(RadioStreamerTest, EqualityIsStationAndEpisode) {
    auto a = radioStation("5");
    auto b = radioStation("5");
    a.getObjectAs<VTOStation>()->setStationListName("Favourites");
    b.getObjectAs<VTOStation>()->setStationListName("Top 100");
    EXPECT_TRUE(make(a)->isEqual(*make(b))) << "the same station from two lists";
    EXPECT_FALSE(make(a)->isEqual(*make(radioStation("6"))));
    EXPECT_FALSE(make(station(kPodcast), 0)->isEqual(*make(station(kPodcast), 1)));
    auto dictionary = ns::Value::dict({{"uid", "5"}, {"streams", ns::Value::array({ns::Value::dict({{"streamURL", "http://radio.test/live"}})})}});
    EXPECT_FALSE(make(dictionary)->isEqual(*make(a)));
    EXPECT_TRUE(make(dictionary)->isEqual(*make(dictionary)));
}

TEST_F(RadioStreamerTest, TitlesAreSignalledOnceEachAndTheNewestOfAPauseIsPushedAtItsEnd) {
    auto streamer = make(radioStation("3"));
    std::vector<std::optional<std::string>> titles;
    // Each report waits one shown-title interval, so every title gets its own frame.
    auto sub = streamer->titleSignal().subscribe([&](const std::optional<std::string>& t) { titles.push_back(t); });
    auto radio = radioOf(*streamer);
    const auto report = [&](const char* title) {
        radio->reportTitle(std::string(title));
        advance(VTORadioStreamer::kShownTitleInterval);
    };
    using Pushes = std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>;
    // The repeated "A - One" is signalled once. Only the first title is pushed at once; "B - Two"
    // waits for the push pause to end.
    for (const char* t : {"A - One", "A - One", "B - Two"}) report(t);
    EXPECT_EQ(titles, (std::vector<std::optional<std::string>>{"A - One", "B - Two"}));
    EXPECT_EQ(pushes, (Pushes{{"radio3", "A - One"}})) << "the first title goes at once";
    advance(VTORadioStreamer::kSongPushInterval - 0.1);
    EXPECT_EQ(pushes.size(), 1u);
    advance(0.2);
    // Only the newest title of a pause is pushed when the pause ends; titles in between are never
    // sent.
    EXPECT_EQ(pushes, (Pushes{{"radio3", "A - One"}, {"radio3", "B - Two"}})) << "the newest when the pause ends";

    // That push began a pause of its own: a title within it waits for its end.
    advance(1);
    report("C - Three");
    EXPECT_EQ(pushes.size(), 2u);
    advance(VTORadioStreamer::kSongPushInterval - 1.2);  // 0.1 s before the pause ends
    EXPECT_EQ(pushes.size(), 2u);
    advance(0.2);
    ASSERT_EQ(pushes.size(), 3u);
    EXPECT_EQ(pushes[2].second, "C - Three");
    // After a pause without titles the next one goes at once again.
    advance(VTORadioStreamer::kSongPushInterval + 1);
    EXPECT_EQ(pushes.size(), 3u);
    report("D - Four");
    ASSERT_EQ(pushes.size(), 4u);
    EXPECT_EQ(pushes[3].second, "D - Four");

    std::vector<std::optional<std::string>> late;
    // The title signal replays: a late subscriber gets only the newest title.
    auto lateSub = streamer->titleSignal().subscribe([&](const std::optional<std::string>& t) { late.push_back(t); });
    EXPECT_EQ(late, (std::vector<std::optional<std::string>>{"D - Four"}));
    sub.dispose();
    lateSub.dispose();
}

// A stream whose metadata interval is 16 bytes can carry a new title in each
// block: a thousand a second. The service hears of them every few seconds,
// the newest each time, and the logo is fetched once; the screens and the
// lock screen follow at most once a frame, and end on the newest.
TEST_F(RadioStreamerTest, ATitleFloodReachesTheServiceEveryFewSecondsAndFetchesTheLogoOnce) {
    auto streamer = make(station(R"({"id": 8, "name": "Flood FM", "subdomain": "flood",
        "logo175x175": "http://img.test/flood.png", "streamUrls": [{"streamUrl": "http://radio.test/8"}]})"));
    auto radio = radioOf(*streamer);
    std::vector<std::optional<std::string>> shown;
    auto sub = streamer->titleSignal().subscribe([&](const std::optional<std::string>& t) { shown.push_back(t); });
    int infoUpdates = 0;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        kNowPlayingInfoUpdatedNotification, nullptr, nullptr, [&](const ns::Notification&) { ++infoUpdates; });
    // 20 000 titles 1 ms apart make a 20 s flood.
    constexpr int kTitles = 20 * 1000;
    constexpr double kApart = 0.001;
    // The index of the newest title when each push went out.
    std::vector<int> pushedAt;
    for (int i = 0; i < kTitles; ++i) {
        radio->reportTitle("Flood " + std::to_string(i));
        advance(kApart);
        while (pushedAt.size() < pushes.size()) pushedAt.push_back(i);
    }
    advance(VTORadioStreamer::kSongPushInterval);
    // One immediate push, plus one for each whole push interval in the 20 s.
    const std::size_t expected = 1 + static_cast<std::size_t>(kTitles * kApart / VTORadioStreamer::kSongPushInterval);
    ASSERT_EQ(pushes.size(), expected);
    EXPECT_EQ(pushes.front().second, "Flood 0");
    EXPECT_EQ(pushes.back().second, "Flood " + std::to_string(kTitles - 1)) << "the newest, after the flood";
    // The number of titles that arrive in one push interval. Pushes must lie at least this far
    // apart, less one, to allow for the step granularity of advance.
    const int pause = static_cast<int>(VTORadioStreamer::kSongPushInterval / kApart);
    for (std::size_t k = 1; k < pushedAt.size(); ++k) {
        EXPECT_GE(pushedAt[k] - pushedAt[k - 1], pause - 1) << "push " << k;
        // Each push carries the title that was newest when it went out, as recorded in pushedAt.
        EXPECT_EQ(pushes[k].second, "Flood " + std::to_string(pushedAt[k])) << "the newest of its pause";
    }
    advance(3 * VTORadioStreamer::kSongPushInterval);
    EXPECT_EQ(pushes.size(), expected) << "nothing is left to send";

    // The logo is requested once per streamer, however many titles arrive.
    EXPECT_EQ(logoRequests.size(), 1u);
    auto info = media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->at(media::MPMediaItemPropertyTitle).asString(), "Flood " + std::to_string(kTitles - 1));
    // Title and now-playing updates are limited to about one per shown-title interval. The bounds
    // allow one extra frame, and require at least half the frames so that the flood is visible
    // while it runs.
    const std::size_t frames = 1 + static_cast<std::size_t>(kTitles * kApart / VTORadioStreamer::kShownTitleInterval);
    EXPECT_LE(shown.size(), frames + 1);
    EXPECT_GE(shown.size(), frames / 2) << "the flood shows as it goes";
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "Flood " + std::to_string(kTitles - 1));
    EXPECT_LE(infoUpdates, static_cast<int>(frames + 1));
    sub.dispose();
    token.remove();
    letGo(*streamer);
}

// The same flood as a loopback ICY server sends it to the real engine: a
// 16-byte metadata interval with a new title in every block.
TEST_F(RadioStreamerTest, AnICYTitleFloodFromTheNetworkIsPushedOnceAPauseWithOneLogo) {
    // A real MP3 fixture supplies the audio bytes. With a 16-byte metadata interval, the script
    // needs 16 bytes for each title plus one more block.
    std::ifstream in(std::string(VANTUO_TEST_FIXTURES) + "/audio/tone440-128k.mp3", std::ios::binary);
    const std::string audio{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    constexpr std::size_t kTitles = 2000;
    ASSERT_GE(audio.size(), 16 * (kTitles + 1));
    vantuo::test::icy::ScriptedServer server;
    auto script = vantuo::test::icy::Script::icy({"content-type: audio/mpeg", "icy-metaint: 16"});
    // After the titles the script stalls, so the connection stays open without new data.
    script.send(vantuo::test::icy::Script::titleFlood(audio, kTitles, "Flood ")).stall();
    server.setDefault(script);

    // The output configuration is saved so that it can be restored at the end. The null output
    // lets the real engine decode without a sound device.
    const auto savedOutput = au::AudioOutput::configuration();
    au::OutputConfiguration output;
    output.kind = au::OutputConfiguration::Kind::Null;
    au::AudioOutput::setConfiguration(output);
    net::Reachability::setBackend(
        std::make_shared<net::FakeReachabilityBackend>(net::FakeReachabilityBackend::Network::WiFi));
    // The factory makes the streamer build the real HTTP engine instead of the fixture's scripted
    // one.
    VTOStreamer::setRadioFactory([](const ns::URL& url) { return QZHTTPRadio::initWithURL(url); });

    auto streamer = make(station(R"({"id": 8, "name": "Flood FM", "subdomain": "flood",
        "logo175x175": "http://img.test/flood.png", "streamUrls": [{"streamUrl": ")" + server.url("/flood") + R"("}]})"));
    streamer->play();
    const std::string last = "Flood " + std::to_string(kTitles - 1);
    // The engine runs on real time, so the test waits for the last title, bounded by
    // kRealTimeBound, before it switches back to the fake clock.
    ASSERT_TRUE(ns::RunLoop::main().runUntil(
        [&] { return streamer->qzRadio()->radioTitle() == std::optional<std::string>(last); },
        vantuo::test::kRealTimeBound));
    runUntilIdle();
    // The whole flood arrived within one push pause. Only "Flood 0" went out at once, and
    // advancing one interval sends only the last title.
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].second, "Flood 0");
    advance(VTORadioStreamer::kSongPushInterval);
    ASSERT_EQ(pushes.size(), 2u);
    EXPECT_EQ(pushes[1].second, last);
    EXPECT_EQ(logoRequests.size(), 1u);

    // Stopping and shutting down the engine, and idling before and after the reset, let the
    // network work finish before the global backend and output are restored.
    streamer->stop();
    streamer->qzRadio()->shutdown();
    runUntilIdle();
    streamer.reset();
    runUntilIdle();
    net::Reachability::setBackend(nullptr);
    au::AudioOutput::setConfiguration(savedOutput);
}

TEST_F(RadioStreamerTest, SongPushesStopAfterARefusalOrAFailure) {
    struct Case {
        const char* what;
        rx::Signal<ns::Value> reply;
        bool keepsPushing;
    };
    // Pushing continues when the reply's errorCode is 0 or missing. It stops for any other code,
    // even one given as the string "200", and for a failed request.
    const Case cases[] = {
        {"code 0", rx::Signal<ns::Value>::just(ns::Value::dict({{"errorCode", 0}})), true},
        {"no code", rx::Signal<ns::Value>::just(ns::Value::dict({{"success", 1}})), true},
        {"code 300", rx::Signal<ns::Value>::just(ns::Value::dict({{"errorCode", 300}})), false},
        {"code \"200\"", rx::Signal<ns::Value>::just(ns::Value::dict({{"errorCode", "200"}})), false},
        {"failure", rx::Signal<ns::Value>::error(ns::Error("net", -1004, "down")), false},
    };
    for (const auto& c : cases) {
        pushes.clear();
        // Only the first push gets the case's reply. Every later push is answered with success, so
        // the first reply alone decides the outcome.
        pushReply = c.reply;
        auto streamer = make(radioStation());
        auto radio = radioOf(*streamer);
        radio->reportTitle(std::string("first"));
        runUntilIdle();
        pushReply = rx::Signal<ns::Value>::just(ns::Value::dict({{"errorCode", 0}}));
        radio->reportTitle(std::string("second"));
        runUntilIdle();
        advance(VTORadioStreamer::kSongPushInterval);
        // When pushing stops, the held "second" title is never sent after the pause, and
        // pushSongInfo turns false.
        EXPECT_EQ(pushes.size(), c.keepsPushing ? 2u : 1u) << c.what;
        EXPECT_EQ(streamer->pushSongInfo(), c.keepsPushing) << c.what;
    }

    // A refusal that comes while a title is held drops that title.
    pushes.clear();
    // A Subject keeps the first push's reply pending, so "held" is waiting when the refusal
    // finally arrives.
    rx::Subject<ns::Value> lateReply;
    pushReply = lateReply;
    auto streamer = make(radioStation());
    radioOf(*streamer)->reportTitle(std::string("first"));
    runUntilIdle();
    radioOf(*streamer)->reportTitle(std::string("held"));
    runUntilIdle();
    lateReply.sendNext(ns::Value::dict({{"errorCode", 200}}));
    advance(VTORadioStreamer::kSongPushInterval);
    EXPECT_EQ(pushes.size(), 1u);
    EXPECT_FALSE(streamer->pushSongInfo());
}

TEST_F(RadioStreamerTest, NowPlayingInformationWithAndWithoutLogo) {
    const auto logoStation = station(R"({"id": 4, "name": "Radio Four", "subdomain": "four",
        "logo175x175": "http://img.test/four.png", "streamUrls": [{"streamUrl": "http://radio.test/4"}]})");
    // A 2 × 3 image at scale 1 with four bytes per pixel, all set to 255.
    auto image = std::make_shared<const ui::UIImage>(2, 3, 1.0, std::vector<std::uint8_t>(2 * 3 * 4, 255));
    int updates = 0;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(kNowPlayingInfoUpdatedNotification, nullptr, nullptr,
                                                                     [&](const ns::Notification&) { ++updates; });
    const auto title = [] {
        auto info = media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
        return info ? info->at(media::MPMediaItemPropertyTitle).asString() : std::string("<none>");
    };
    const auto artwork = []() -> std::shared_ptr<const media::MPMediaItemArtwork> {
        auto info = media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
        if (!info || !info->count(media::MPMediaItemPropertyArtwork)) return nullptr;
        return info->at(media::MPMediaItemPropertyArtwork).getObjectAs<media::MPMediaItemArtwork>();
    };

    // Titles that come while the logo is on its way wait for it; the newest
    // is shown once it has come.
    rx::Subject<ui::UIImagePtr> logo;
    logoReply = logo;
    auto streamer = make(logoStation);
    // Each title stands for a frame, as a person could read it.
    const auto standsAFrame = [&] { advance(VTORadioStreamer::kShownTitleInterval); };
    for (const char* t : {"Song", "Later song"}) {
        radioOf(*streamer)->reportTitle(std::string(t));
        standsAFrame();
    }
    // Two titles have come, but still only one logo request has gone out, and no update is made
    // while the logo is pending.
    ASSERT_EQ(logoRequests.size(), 1u);
    EXPECT_EQ(logoRequests[0]->absoluteString(), "http://img.test/four.png");
    EXPECT_EQ(updates, 0);
    logo.sendNext(image);
    logo.sendCompleted();
    runUntilIdle();
    // When the logo completes, exactly one update goes out. It carries the newest title, the
    // station name as album title, the bundle name as artist, and the logo as artwork.
    EXPECT_EQ(updates, 1);
    auto info = media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->at(media::MPMediaItemPropertyAlbumTitle).asString(), "Radio Four");
    EXPECT_EQ(title(), "Later song");
    EXPECT_EQ(info->at(media::MPMediaItemPropertyArtist).asString(), vantuo::vto_bundleName());
    ASSERT_TRUE(artwork());
    EXPECT_EQ(artwork()->bounds(), (media::MediaSize{2, 3}));
    EXPECT_EQ(artwork()->imageWithSize({2, 3}), image);

    // Later titles keep the logo, without asking for it again.
    radioOf(*streamer)->reportTitle(std::string("Next"));
    standsAFrame();
    EXPECT_EQ(title(), "Next");
    ASSERT_TRUE(artwork());
    EXPECT_EQ(artwork()->imageWithSize({2, 3}), image);
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(logoRequests.size(), 1u);

    // A station whose logo fails shows its titles without one, and does not
    // ask again for each.
    logoReply = rx::Signal<ui::UIImagePtr>::error(ns::Error("net", 404, "gone"));
    auto logoless = make(logoStation);
    for (const char* t : {"First", "Second"}) {
        radioOf(*logoless)->reportTitle(std::string(t));
        standsAFrame();
        EXPECT_EQ(title(), t);
        EXPECT_FALSE(artwork());
    }
    // The failed logo is requested once for the second streamer, for two requests in total. Each
    // of its titles still updates: 2 + 2 = 4.
    EXPECT_EQ(logoRequests.size(), 2u);
    EXPECT_EQ(updates, 4);

    // Without a title (or a name) nothing is shown.
    radioOf(*logoless)->reportTitle(std::nullopt);
    runUntilIdle();
    auto nameless = make(station(R"({"id": 9, "streamUrls": [{"streamUrl": "http://radio.test/9"}]})"));
    radioOf(*nameless)->reportTitle(std::string("Song"));
    runUntilIdle();
    // Neither a nullopt title nor a station without a name changes the count. The center's own
    // updateCount confirms that nothing was written.
    EXPECT_EQ(updates, 4);
    EXPECT_EQ(media::NowPlayingInfoCenter::defaultCenter().updateCount(), 4u);
}

TEST_F(RadioStreamerTest, APodcastShowsItsEpisodeTitleWhenConnecting) {
    // Episode index 1 is "Two".
    auto streamer = make(station(kPodcast), 1);
    std::vector<std::optional<std::string>> titles;
    auto sub = streamer->titleSignal().subscribe([&](const std::optional<std::string>& t) { titles.push_back(t); });
    radioOf(*streamer)->reportTitle(std::string("in-band text"));  // not the podcast's title
    runUntilIdle();
    report(*streamer, kRadioStateConnecting);
    // In-band text is not signalled for a podcast. Connecting signals the episode title, and the
    // station name becomes the album title.
    EXPECT_EQ(titles, (std::vector<std::optional<std::string>>{"Two"}));
    auto info = media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->at(media::MPMediaItemPropertyTitle).asString(), "Two");
    EXPECT_EQ(info->at(media::MPMediaItemPropertyAlbumTitle).asString(), "Talk");
    sub.dispose();

    // Without an index the first episode's title.
    auto first = make(station(kPodcast));
    std::vector<std::optional<std::string>> firstTitles;
    auto firstSub = first->titleSignal().subscribe([&](const std::optional<std::string>& t) { firstTitles.push_back(t); });
    report(*first, kRadioStateConnecting);
    EXPECT_EQ(firstTitles, (std::vector<std::optional<std::string>>{"One"}));
    firstSub.dispose();
}

// Every live streamer reacts to the unplug, not only one of them.
TEST_F(RadioStreamerTest, UnpluggedHeadphonesPauseEveryLiveStreamer) {
    auto a = make(radioStation("1"));
    auto b = make(radioStation("2"));
    au::AudioSession::sharedInstance().plugHeadphones();
    runUntilIdle();
    au::AudioSession::sharedInstance().unplugHeadphones();
    runUntilIdle();
    EXPECT_GE(radioOf(*a)->pauses, 1);
    EXPECT_GE(radioOf(*b)->pauses, 1);
}

}  // namespace
