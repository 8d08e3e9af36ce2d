#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "CastingFixture.h"
#include "app/VTOAppDelegate.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "foundation/TerminalText.h"
#include "foundation/UserDefaults.h"
#include "playback/VTOStreamerSession.h"
#include "playback/VTOAdScheduler.h"
#include "sdk/views/CastViews.h"
#include "support/RealTime.h"
#include "support/castreceiver/FakeCastReceiver.h"
#include "timer/VTOAlarmScheduler.h"
#include "timer/VTOTimerStore.h"
#include "ui/controllers/UIViewController.h"
#include "ui/core/UIAppearance.h"
#include "ui/core/UIImage.h"
#include "ui/player/VTOStickyPlayerStationBannerView.h"
#include "ui/testing/TestDriver.h"

using namespace vantuo;

namespace {

using vantuo::test::FakeCastReceiver;
using vantuo::test::CastingTest;
using vantuo::test::ScriptedRadio;

// The manager with a real session to a receiver on loopback.
class CastingToAReceiver : public CastingTest {
protected:
    void SetUp() override {
        CastingTest::SetUp();
        std::string error;
        ASSERT_TRUE(receiver_.start(error)) << error;
        media::SystemVolume::setOutputVolume(0.7f);
    }
    void TearDown() override {
        sdk::CastContext::resetForTesting();
        receiver_.stop();
        CastingTest::TearDown();
    }
    static ns::Value station(const std::string& name, const std::string& url, bool logo = true, int uid = 5) {
        auto s = ns::Value::dict({{"uid", uid}, {"name", name}, {"type", 0}, {"isAllowed", true},
                                  {"streams", ns::Value::array({ns::Value::dict(
                                                  {{"streamURL", url}, {"streamUrl", url}, {"contentType", "audio/mpeg"}})})}});
        if (logo) s.set("logo175URL", "http://img.test/" + std::to_string(name.size()) + "-175.png");
        return ns::Value::dict({{"station", s}});
    }
    // A podcast's episode: the receiver buffers it, and it has a position.
    static ns::Value episode(const std::string& name, const std::string& url) {
        auto info = station(name, url, true, 9);
        ns::Value podcast = info.get("station");
        podcast.set("type", 1);
        info.set("station", podcast);
        return info;
    }
    sdk::CastSessionManager& sessions() { return sdk::CastContext::sharedInstance()->sessionManager(); }
    bool waitFor(const std::function<bool()>& pred) {
        return ns::RunLoop::main().runUntil(pred, vantuo::test::kRealTimeBound);
    }
    void connect() {
        ASSERT_TRUE(sessions().startSessionWithDevice(receiver_.device()));
        ASSERT_TRUE(waitFor([&] { return sessions().hasConnectedCastSession() || !sessions().currentSession(); }));
        ASSERT_TRUE(sessions().hasConnectedCastSession());
    }
    float volume() const { return media::SystemVolume::outputVolume(); }
    // A ping of the receiver answered: what the application sent before
    // has reached the receiver.
    void roundTrip() {
        const auto pongs = receiver_.countOfType("PONG");
        receiver_.ping();
        ASSERT_TRUE(waitFor([&] { return receiver_.countOfType("PONG") > pongs; }));
    }
    // The clock moves on by `seconds`, a heartbeat at a time, each after a
    // round trip: the session lives on.
    void passSeconds(double seconds) {
        for (double passed = 0; passed < seconds; passed += sdk::CastSessionManager::kHeartbeatInterval) {
            roundTrip();
            advance(sdk::CastSessionManager::kHeartbeatInterval);
        }
    }

    FakeCastReceiver receiver_;
};

TEST_F(CastingToAReceiver, TheStationMovesToTheReceiverFollowsPlayAndPauseAndTheVolumeComesBack) {
    post(station("Radio One", "http://radio.test/one.mp3"));
    connect();
    // The default receiver application is launched and gets the station.
    EXPECT_EQ(receiver_.receivedOfType("LAUNCH").at(0).payload.get("appId"),
              ns::Value(GoogleCastManager::kDefaultReceiverApplicationID));
    ASSERT_TRUE(waitFor([&] { return receiver_.currentMedia().has_value(); }));
    const ns::Value media = *receiver_.currentMedia();
    EXPECT_EQ(media.get("contentId"), ns::Value("http://radio.test/one.mp3"));
    EXPECT_EQ(media.get("contentType"), ns::Value("audio/mpeg"));
    EXPECT_EQ(media.get("metadata").get("title"), ns::Value("Radio One"));
    EXPECT_EQ(media.get("metadata").get("images")[0].get("url"), ns::Value("http://img.test/9-175.png"));
    EXPECT_FLOAT_EQ(volume(), 0.0f) << "the phone is silenced while the receiver plays";

    // Another station while connected replaces what the receiver plays.
    post(station("Radio Two", "http://radio.test/two.mp3", false));
    ASSERT_TRUE(waitFor([&] { return receiver_.countOfType("QUEUE_LOAD") == 2 && receiver_.currentMedia() &&
                                     receiver_.currentMedia()->get("contentId") == ns::Value("http://radio.test/two.mp3"); }));
    EXPECT_EQ(receiver_.currentMedia()->get("metadata").get("images")[0].get("url"),
              ns::Value(GoogleCastManager::kFallbackLogoURL));
    EXPECT_FLOAT_EQ(volume(), 0.0f);

    // Pause reaches the receiver once its media session is known.
    ASSERT_TRUE(waitFor([&] {
        auto client = sessions().currentSession()->remoteMediaClient();
        return client->mediaStatus() && client->mediaStatus()->contentID == "http://radio.test/two.mp3";
    }));
    ns::NotificationCenter::defaultCenter().post(kPauseNotification);
    ASSERT_TRUE(waitFor([&] { return receiver_.playerState() == "PAUSED"; }));

    sessions().endSessionAndStopCasting(true);
    EXPECT_FLOAT_EQ(volume(), 0.7f) << "ending the session gives the sound back";
    const auto c = clicks();
    EXPECT_EQ(c.back(), "Disconnect");
    EXPECT_NE(std::find(c.begin(), c.end(), "Connect"), c.end());
    ASSERT_TRUE(waitFor([&] { return !receiver_.applicationRunning(); }));
}

TEST_F(CastingToAReceiver, AReceiverThatFailsEndsTheSessionThroughTheFailurePathAndRestoresTheVolume) {
    struct Case {
        const char* what;
        std::function<void()> act;
        long code;
    };
    const Case cases[] = {
        {"closes the socket", [this] { receiver_.closeConnections(); }, sdk::CastErrorCodeNetworkError},
        {"sends a malformed message", [this] { receiver_.sendGarbage(); }, sdk::CastErrorCodeProtocolError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        media::SystemVolume::setOutputVolume(0.7f);
        tags_->clear();
        post(station("Radio One", "http://radio.test/one.mp3"));
        connect();
        ASSERT_TRUE(waitFor([&] { return receiver_.currentMedia().has_value(); }));
        EXPECT_FLOAT_EQ(volume(), 0.0f);
        c.act();
        ASSERT_TRUE(waitFor([&] { return !sessions().currentSession(); }));
        EXPECT_FLOAT_EQ(volume(), 0.7f);
        const auto clicked = clicks();
        ASSERT_GE(clicked.size(), 2u);
        EXPECT_EQ(clicked[clicked.size() - 2], "Disconnect");
        EXPECT_EQ(clicked.back(), "Error: " + std::to_string(c.code));
        receiver_.stopApplication();
    }
}

TEST_F(CastingToAReceiver, AReceiverThatNeverAnswersTheLaunchFailsAtItsTimeOut) {
    post(station("Radio One", "http://radio.test/one.mp3"));
    receiver_.setBehaviour(FakeCastReceiver::Behaviour::IgnoreLaunch);
    ASSERT_TRUE(sessions().startSessionWithDevice(receiver_.device()));
    ASSERT_TRUE(waitFor([&] { return receiver_.countOfType("LAUNCH") == 1; }));
    advance(sdk::CastSessionManager::kLaunchTimeout);
    EXPECT_FALSE(sessions().currentSession());
    EXPECT_FLOAT_EQ(volume(), 0.7f) << "never silenced";
    EXPECT_EQ(clicks(), (std::vector<std::string>{"Error: " + std::to_string(sdk::CastErrorCodeTimeout)}));
    EXPECT_EQ(receiver_.countOfType("QUEUE_LOAD"), 0u);
    // The receiver's refusal to launch takes the same path.
    receiver_.setBehaviour(FakeCastReceiver::Behaviour::RefuseLaunch);
    tags_->clear();
    ASSERT_TRUE(sessions().startSessionWithDevice(receiver_.device()));
    ASSERT_TRUE(waitFor([&] { return !sessions().currentSession(); }));
    EXPECT_EQ(clicks(), (std::vector<std::string>{"Error: " + std::to_string(sdk::CastErrorCodeLaunchFailed)}));
}

// The listener's side of casting: the sticky bar over a screen with a cast
// button, the play-request router and a local radio playing, and a session
// with the receiver on loopback.
class CastControlsInTheApp : public CastingToAReceiver {
protected:
    void SetUp() override {
        CastingToAReceiver::SetUp();
        host_ = std::make_unique<ui::HeadlessHost>(ui::Screen::defaultProfile());
        driver_ = std::make_unique<ui::TestDriver>(*host_);
        root_ = ui::UIViewController::make();
        host_->window().setRootViewController(root_);
        castButton_ = ui::UIView::make<sdk::CastButton>(ui::CGRect{330, 30, sdk::CastButton::kSide, sdk::CastButton::kSide});
        root_->view()->addSubview(castButton_);
        sticky_ = ui::UIView::make<VTOStickyPlayerStationBannerView>();
        sticky_->setTranslatesAutoresizingMaskIntoConstraints(true);
        sticky_->setFrame({0, 560, 375, VTOStickyPlayerStationBannerView::barHeight()});
        root_->view()->addSubview(sticky_);
        router_ = VTOAdScheduler::initWithRootViewController({});
        refusalObserver_ = ns::NotificationCenter::defaultCenter().addObserver(
            kCastPlaybackRefusedNotification, nullptr, nullptr,
            [this](const ns::Notification& n) { refusals_.push_back(n.userInfo.get("message").asString()); });

        post(station("Radio One", "http://radio.test/one.mp3"));
        localRadioPlays();
        connect();
        ASSERT_TRUE(waitFor([&] { return receiverHas("PLAYING"); }));
        host_->renderFrame();
    }
    void TearDown() override {
        if (auto radio = VTOStreamerSession::sharedInstance()->radio()) letGo(*radio);
        refusalObserver_.remove();
        router_.reset();
        sticky_.reset();
        castButton_.reset();
        root_.reset();
        driver_.reset();
        host_.reset();
        ui::UIAppearanceStore::resetForTesting();
        CastingToAReceiver::TearDown();
    }
    std::shared_ptr<ScriptedRadio> localRadio() {
        runUntilIdle();
        auto radio = VTOStreamerSession::sharedInstance()->radio();
        return radio ? radioOf(*radio) : nullptr;
    }
    // The engine of the radio a play request made reports that it plays.
    void localRadioPlays() {
        localRadio()->report(kRadioStatePlaying);
        runUntilIdle();
    }
    // The receiver in that state, and the session's media client told so.
    bool receiverHas(const std::string& state) {
        auto client = sessions().currentSession()->remoteMediaClient();
        const int expected = state == "PLAYING" ? sdk::CastMediaPlayerStatePlaying : sdk::CastMediaPlayerStatePaused;
        return receiver_.playerState() == state && client->mediaStatus() && client->mediaStatus()->playerState == expected;
    }
    std::shared_ptr<sdk::CastExpandedControls> openControls() {
        driver_->tap(*castButton_);
        driver_->advance(0.4);
        return std::dynamic_pointer_cast<sdk::CastExpandedControls>(root_->presentedViewController());
    }
    void closeControls() {
        driver_->tap(*driver_->findByText("Close"));
        driver_->advance(0.4);
        host_->renderFrame();
    }
    // The sticky bar as drawn: its button's image and the equaliser.
    void expectStickyShowsPlaying(bool playing) {
        runUntilIdle();
        host_->renderFrame();
        const auto icons = VTOStickyPlayerStationBannerView::stickyIcons();
        EXPECT_EQ(sticky_->playButton().button().imageForState(ui::UIControlStateNormal),
                  ui::UIImage::imageNamed(playing ? icons.pause : icons.play));
        EXPECT_EQ(sticky_->eqView().isHidden(), !playing);
    }

    // The local radio was asked to play since `before` (a play request
    // may make a new radio for the same station).
    bool localRadioAskedToPlay(const std::shared_ptr<ScriptedRadio>& before, int playsBefore) {
        const auto now = localRadio();
        return now != before || now->plays > playsBefore;
    }
    // What the manager told the listener.
    std::vector<std::string> refusals() {
        runUntilIdle();
        return refusals_;
    }
    std::string refusal(const char* key) const {
        return ns::localizedFormatv(key, ns::shownInSentence(receiver_.device().friendlyName));
    }
    // What the listener is told about a station.
    std::string told(const char* key, const std::string& station) const {
        return ns::localizedFormatv(key, ns::shownInSentence(receiver_.device().friendlyName),
                                    ns::shownInSentence(station));
    }
    // The session's media client knows what the receiver does now.
    bool clientAgreesWithReceiver() {
        auto session = sessions().currentSession();
        const auto client = session ? session->remoteMediaClient() : nullptr;
        const auto media = receiver_.currentMedia();
        if (!client || !client->mediaStatus() || !media) return false;
        const std::string state = receiver_.playerState();
        const int expected = state == "PLAYING"  ? sdk::CastMediaPlayerStatePlaying
                             : state == "PAUSED" ? sdk::CastMediaPlayerStatePaused
                                                 : sdk::CastMediaPlayerStateIdle;
        return client->mediaStatus()->contentID == media->get("contentId").asString() &&
               client->mediaStatus()->playerState == expected;
    }
    // The stream engine starts a radio that was asked to play, as it does.
    void engineFollows() {
        auto radio = localRadio();
        if (radio && radio->plays > radio->pauses && radio->radioState() != kRadioStatePlaying) {
            radio->report(kRadioStatePlaying);
            runUntilIdle();
        }
    }
    // The sticky bar as drawn, the cast controls' words and the receiver
    // all show the station, playing or paused.
    void expectAllShow(const std::string& name, bool playing) {
        SCOPED_TRACE(name + (playing ? " playing" : " paused"));
        engineFollows();
        expectStickyShowsPlaying(playing);
        EXPECT_EQ(sticky_->stationLabel()->text(), name);
        const auto media = receiver_.currentMedia();
        ASSERT_TRUE(media);
        EXPECT_EQ(media->get("metadata").get("title").asString(), name);
        EXPECT_EQ(receiver_.playerState(), playing ? "PLAYING" : "PAUSED");
        auto controls = openControls();
        ASSERT_TRUE(controls);
        EXPECT_EQ(controls->titleText(), name);
        EXPECT_EQ(controls->stateText(), playing ? "Playing" : "Paused");
        closeControls();
    }

    // The title the session's media client last heard the receiver name.
    std::string clientTitle() {
        auto session = sessions().currentSession();
        const auto client = session ? session->remoteMediaClient() : nullptr;
        const auto& status = client ? client->mediaStatus() : std::nullopt;
        if (!status || !status->mediaInformation || !status->mediaInformation->metadata) return {};
        return status->mediaInformation->metadata->stringForKey(sdk::kCastMetadataKeyTitle).value_or("");
    }
    // The program ends while casting (its connection goes without a word,
    // the receiver plays on) and starts again with the home's settings, the
    // last station stopped and the device at its volume.
    void endTheProgramAndStartAgain() {
        roundTrip();
        runUntilIdle();
        manager_.reset();
        GoogleCastManager::resetSharedForTesting();
        sdk::CastContext::resetForTesting();
        ASSERT_TRUE(waitFor([&] { return receiver_.openConnections() == 0; }));
        ASSERT_TRUE(receiver_.applicationRunning());
        if (auto radio = VTOStreamerSession::sharedInstance()->radio()) letGo(*radio);
        ns::UserDefaults::resetStandard();
        media::SystemVolume::setOutputVolume(0.7f);
        manager_ = GoogleCastManager::sharedInstance();
        runUntilIdle();
    }

    std::unique_ptr<ui::HeadlessHost> host_;
    std::unique_ptr<ui::TestDriver> driver_;
    std::vector<std::string> refusals_;
    ns::NotificationCenter::Token refusalObserver_;
    std::shared_ptr<ui::UIViewController> root_;
    std::shared_ptr<sdk::CastButton> castButton_;
    std::shared_ptr<VTOStickyPlayerStationBannerView> sticky_;
    std::unique_ptr<VTOAdScheduler> router_;
};

// Play and pause in the cast controls are the application's own: the local
// radio, the sticky bar and the receiver keep one state, so the sticky
// bar's next tap asks for the other one.
TEST_F(CastControlsInTheApp, PauseAndPlayInTheControlsReachTheStickyBar) {
    auto controls = openControls();
    ASSERT_TRUE(controls);
    expectStickyShowsPlaying(true);

    driver_->tap(*controls->playPauseButton());
    ASSERT_TRUE(waitFor([&] { return receiverHas("PAUSED"); }));
    closeControls();
    {
        SCOPED_TRACE("paused in the controls");
        EXPECT_EQ(localRadio()->radioState(), kRadioStateStopped);
        expectStickyShowsPlaying(false);
        EXPECT_EQ(receiver_.countOfType("PAUSE"), 1u);
    }

    // The sticky bar's tap now plays, on both sides.
    driver_->tap(sticky_->playButton());
    localRadioPlays();
    ASSERT_TRUE(waitFor([&] { return receiverHas("PLAYING"); }));
    {
        SCOPED_TRACE("played from the sticky bar");
        expectStickyShowsPlaying(true);
        EXPECT_EQ(receiver_.countOfType("PAUSE"), 1u);
    }

    // Pause and play again from the controls: the local radio follows, and
    // the receiver goes on with what it holds (no second load).
    controls = openControls();
    ASSERT_TRUE(controls);
    driver_->tap(*controls->playPauseButton());
    ASSERT_TRUE(waitFor([&] { return receiverHas("PAUSED"); }));
    EXPECT_EQ(localRadio()->radioState(), kRadioStateStopped);
    const auto loads = receiver_.countOfType("QUEUE_LOAD");
    const auto paused = localRadio();
    const int plays = paused->plays;
    driver_->tap(*controls->playPauseButton());
    ASSERT_TRUE(waitFor([&] { return receiverHas("PLAYING"); }));
    const auto playing = localRadio();
    ASSERT_TRUE(playing != paused || playing->plays > plays) << "the local radio was asked to play";
    localRadioPlays();
    closeControls();
    {
        SCOPED_TRACE("played in the controls");
        expectStickyShowsPlaying(true);
        EXPECT_EQ(receiver_.countOfType("QUEUE_LOAD"), loads);
        EXPECT_FLOAT_EQ(volume(), 0.0f) << "the phone stays silent while the receiver plays";
    }
}

// The receiver refuses the pause: the application shows what it does,
// playing, in the sticky bar and the controls alike, and says it refused.
TEST_F(CastControlsInTheApp, APauseTheReceiverRefusesLeavesTheAppPlayingAndSaysSo) {
    receiver_.setBehaviour(FakeCastReceiver::Behaviour::RefusePause);
    auto controls = openControls();
    ASSERT_TRUE(controls);
    const auto before = localRadio();
    const int plays = before->plays;
    driver_->tap(*controls->playPauseButton());
    ASSERT_TRUE(waitFor([&] { return receiver_.countOfType("PAUSE") == 1 && !refusals().empty(); }));
    EXPECT_EQ(refusals(), (std::vector<std::string>{refusal("vto_msg_error_castPauseRefused")}));
    ASSERT_TRUE(localRadioAskedToPlay(before, plays)) << "the application follows the receiver";
    localRadioPlays();
    EXPECT_TRUE(receiverHas("PLAYING"));
    EXPECT_EQ(controls->stateText(), "Playing");
    closeControls();
    expectStickyShowsPlaying(true);
    EXPECT_EQ(receiver_.countOfType("PLAY"), 0u) << "the receiver is not asked again";

    // The sticky bar's pause is refused the same way.
    const auto again = localRadio();
    const int playsAgain = again->plays;
    driver_->tap(sticky_->playButton());
    ASSERT_TRUE(waitFor([&] { return receiver_.countOfType("PAUSE") == 2 && refusals().size() == 2; }));
    ASSERT_TRUE(localRadioAskedToPlay(again, playsAgain));
    localRadioPlays();
    expectStickyShowsPlaying(true);
}

// A receiver that answers the first load and ignores later ones: the
// pause asked while the last load goes unanswered is not lost with it, but
// reaches the media the receiver plays once that load fails at its bound.
TEST_F(CastControlsInTheApp, APauseWaitingForAnUnansweredLoadReachesTheReceiverAtTheLoadsBound) {
    receiver_.setBehaviour(FakeCastReceiver::Behaviour::IgnoreLaterLoads);
    // The station asked for again (its card tapped) is loaded anew.
    post(station("Radio One", "http://radio.test/one.mp3"));
    engineFollows();
    ASSERT_TRUE(waitFor([&] { return receiverHas("PLAYING") && receiver_.countOfType("QUEUE_LOAD") == 2; }));

    auto controls = openControls();
    ASSERT_TRUE(controls);
    driver_->tap(*controls->playPauseButton());
    runUntilIdle();
    EXPECT_EQ(receiver_.countOfType("PAUSE"), 0u) << "held while the load is on its way";
    passSeconds(sdk::RemoteMediaClient::kRequestTimeout);
    ASSERT_TRUE(waitFor([&] { return receiverHas("PAUSED"); }));
    EXPECT_EQ(controls->stateText(), "Paused");
    closeControls();
    expectStickyShowsPlaying(false);
    EXPECT_TRUE(sessions().hasConnectedCastSession());
    EXPECT_TRUE(refusals().empty());
}

// Two loads on their way (a receiver that takes every load after the first
// late), then a pause: the pause waits for the newest load's media, however
// the loads are answered.
TEST_F(CastControlsInTheApp, APauseAfterTwoLoadsReachesTheNewestStation) {
    receiver_.setBehaviour(FakeCastReceiver::Behaviour::LateLaterLoads);
    auto lateLoads = std::make_shared<std::atomic<int>>(0);
    receiver_.setEventHandler([lateLoads](const std::string& event) {
        if (event.rfind("takes the load in", 0) == 0) ++*lateLoads;
    });
    post(station("Radio Two", "http://radio.test/two.mp3"));
    post(station("Radio Three", "http://radio.test/three.mp3"));
    engineFollows();
    driver_->tap(sticky_->playButton());
    runUntilIdle();
    EXPECT_EQ(receiver_.countOfType("PAUSE"), 0u) << "held for the loads";
    // The receiver times its late answer from the load's arrival: the clock
    // moves past it once it is set.
    ASSERT_TRUE(waitFor([&] { return *lateLoads > 0; }));
    advance(FakeCastReceiver::kLateAnswerDelay);
    ASSERT_TRUE(waitFor([&] { return receiver_.countOfType("PAUSE") == 1 && clientAgreesWithReceiver(); }));
    expectAllShow("Radio Three", false);
    EXPECT_TRUE(refusals().empty());
}

// A load the receiver does not take: how, how long until the application
// gives up on it, and what the listener is told.
struct LoadNotTaken {
    const char* what;
    FakeCastReceiver::Behaviour behaviour;
    double wait;
    const char* message;
};

// A load the receiver refuses or never answers leaves the receiver on the
// station before; the application goes back to it and says so.
TEST_F(CastControlsInTheApp, AStationTheReceiverDoesNotTakeIsToldAndTheAppShowsWhatItPlays) {
    const LoadNotTaken cases[] = {
        {"never answered", FakeCastReceiver::Behaviour::IgnoreLaterLoads, sdk::RemoteMediaClient::kRequestTimeout,
         "vto_msg_error_castLoadUnanswered"},
        {"refused", FakeCastReceiver::Behaviour::FailLoad, 0, "vto_msg_error_castLoadRefused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        refusals_.clear();
        receiver_.setBehaviour(c.behaviour);
        post(station("Radio Two", "http://radio.test/two.mp3"));
        if (c.wait > 0) {
            engineFollows();
            expectStickyShowsPlaying(true);
            EXPECT_EQ(sticky_->stationLabel()->text(), "Radio Two") << "what was asked shows while it is on its way";
            passSeconds(c.wait);
        }
        ASSERT_TRUE(waitFor([&] { return !refusals().empty(); }));
        expectAllShow("Radio One", true);
        EXPECT_EQ(refusals(), (std::vector<std::string>{told(c.message, "Radio Two")}));
        receiver_.setBehaviour(FakeCastReceiver::Behaviour::Normal);
    }
}

// A pause the receiver answers with a status that still plays (a live
// stream it cannot pause) leaves the application playing, and says so.
TEST_F(CastControlsInTheApp, APauseAnsweredWithPlayingLeavesTheAppPlaying) {
    receiver_.setBehaviour(FakeCastReceiver::Behaviour::PausePlaysOn);
    driver_->tap(sticky_->playButton());
    ASSERT_TRUE(waitFor([&] { return receiver_.countOfType("PAUSE") == 1 && !refusals().empty(); }));
    expectAllShow("Radio One", true);
    EXPECT_EQ(refusals(), (std::vector<std::string>{refusal("vto_msg_error_castPauseRefused")}));
}

// A pause answered after the application gave up on it: the application
// went back to playing at its bound, and pauses when the receiver does.
TEST_F(CastControlsInTheApp, APauseAnsweredAfterTheBoundIsFollowedWhenItComes) {
    receiver_.setBehaviour(FakeCastReceiver::Behaviour::LatePause);
    driver_->tap(sticky_->playButton());
    ASSERT_TRUE(waitFor([&] { return receiver_.countOfType("PAUSE") == 1; }));
    passSeconds(sdk::RemoteMediaClient::kRequestTimeout);
    ASSERT_TRUE(waitFor([&] { return !refusals().empty(); }));
    expectAllShow("Radio One", true);
    passSeconds(FakeCastReceiver::kPastBoundDelay - sdk::RemoteMediaClient::kRequestTimeout);
    ASSERT_TRUE(waitFor([&] { return receiverHas("PAUSED"); }));
    expectAllShow("Radio One", false);
    EXPECT_EQ(refusals(), (std::vector<std::string>{refusal("vto_msg_error_castPauseUnanswered")}))
        << "the late pause goes the listener's way: nothing more to tell";
}

// Another sender (a second window) pauses what this one cast: the sticky
// bar follows, and the listener hears why.
TEST_F(CastControlsInTheApp, AnotherSendersPauseAndPlayAreFollowed) {
    sdk::CastContext other{sdk::CastOptions{sdk::CastDiscoveryCriteria{GoogleCastManager::kDefaultReceiverApplicationID}}};
    ASSERT_TRUE(other.sessionManager().startSessionWithDevice(receiver_.device()));
    const auto otherClient = [&] {
        auto session = other.sessionManager().currentSession();
        return session ? session->remoteMediaClient() : nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return otherClient() && otherClient()->mediaStatus(); }));
    otherClient()->pause();
    ASSERT_TRUE(waitFor([&] { return receiverHas("PAUSED") && !refusals().empty(); }));
    expectAllShow("Radio One", false);
    EXPECT_EQ(refusals(), (std::vector<std::string>{told("vto_msg_error_castPausedOnReceiver", "Radio One")}));

    otherClient()->play();
    ASSERT_TRUE(waitFor([&] { return receiverHas("PLAYING"); }));
    expectAllShow("Radio One", true);
    EXPECT_EQ(refusals().size(), 1u) << "playing again is what the listener asked last";
}

// A receiver that numbers its answers one on: the answer to the load names
// the pause held for it, which must still go out.
TEST_F(CastControlsInTheApp, APauseHeldForALoadIsSentWhateverTheAnswersAreNumbered) {
    receiver_.setBehaviour(FakeCastReceiver::Behaviour::MisnumberAnswers);
    receiver_.holdMediaReplies();
    post(station("Radio Two", "http://radio.test/two.mp3"));
    engineFollows();
    driver_->tap(sticky_->playButton());
    ASSERT_TRUE(waitFor([&] { return receiver_.countOfType("QUEUE_LOAD") == 2; }));
    receiver_.releaseMediaReplies(false, false);
    ASSERT_TRUE(waitFor([&] { return receiver_.countOfType("PAUSE") == 1 && clientAgreesWithReceiver(); }));
    expectAllShow("Radio Two", false);
    // Neither request is taken as answered; both end at their bound, with
    // the receiver doing what was asked.
    passSeconds(sdk::RemoteMediaClient::kRequestTimeout);
    expectAllShow("Radio Two", false);
    EXPECT_TRUE(refusals().empty());
}

// A key asks what the sticky bar's button asks: while casting, Space and
// the media keys pause and resume the receiver, and the sticky bar and the
// controls agree with it.
TEST_F(CastControlsInTheApp, KeysPauseAndResumeTheReceiver) {
    const struct {
        const char* key;
        int subtype;
        bool plays;
    } steps[] = {
        {"space", VTORemoteControlTogglePlayPause, false},
        {"space again", VTORemoteControlTogglePlayPause, true},
        {"the media pause key", VTORemoteControlPause, false},
        {"the media play key", VTORemoteControlPlay, true},
        {"the media stop key", VTORemoteControlStop, false},
    };
    auto delegate = VTOAppDelegate::shared();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.key);
        delegate->remoteControlReceivedWithEvent(step.subtype);
        ASSERT_TRUE(waitFor([&] { return receiverHas(step.plays ? "PLAYING" : "PAUSED") && clientAgreesWithReceiver(); }));
        expectAllShow("Radio One", step.plays);
    }
    EXPECT_EQ(receiver_.countOfType("PAUSE"), 3u);
    EXPECT_TRUE(refusals().empty());
}

// Two stations on one address, the second's load not taken: the receiver
// plays on the first, and the application shows that one (by the load it
// came from, not by its address) and says so once. A receiver that drops
// the media's custom data is followed by the media session its answer to
// the first load named.
TEST_F(CastControlsInTheApp, AStationNotTakenOnASharedAddressLeavesTheAppOnTheStationTheReceiverPlays) {
    const struct : LoadNotTaken {
        bool customData;
    } cases[] = {
        {{"refused", FakeCastReceiver::Behaviour::RefuseLaterLoads, 0, "vto_msg_error_castLoadRefused"}, true},
        {{"never answered", FakeCastReceiver::Behaviour::IgnoreLaterLoads, sdk::RemoteMediaClient::kRequestTimeout,
          "vto_msg_error_castLoadUnanswered"},
         true},
        {{"refused, without custom data", FakeCastReceiver::Behaviour::RefuseLaterLoads, 0,
          "vto_msg_error_castLoadRefused"},
         false},
        {{"never answered, without custom data", FakeCastReceiver::Behaviour::IgnoreLaterLoads,
          sdk::RemoteMediaClient::kRequestTimeout, "vto_msg_error_castLoadUnanswered"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        refusals_.clear();
        receiver_.setBehaviour(FakeCastReceiver::Behaviour::Normal);
        receiver_.setKeepsCustomData(c.customData);
        post(station("Harbour FM", "http://radio.test/pop.mp3", true, 7));
        engineFollows();
        ASSERT_TRUE(waitFor([&] {
            return clientAgreesWithReceiver() && receiver_.currentMedia()->get("metadata").get("title") == ns::Value("Harbour FM");
        }));
        receiver_.setBehaviour(c.behaviour);
        const auto loads = receiver_.countOfType("QUEUE_LOAD");
        post(station("Spree Pop", "http://radio.test/pop.mp3", true, 8));
        engineFollows();
        ASSERT_TRUE(waitFor([&] { return receiver_.countOfType("QUEUE_LOAD") == loads + 1; }));
        if (c.wait > 0) passSeconds(c.wait);
        ASSERT_TRUE(waitFor([&] { return !refusals().empty() && clientAgreesWithReceiver(); }));
        EXPECT_EQ(receiver_.currentMedia()->contains("customData"), c.customData);
        expectAllShow("Harbour FM", true);
        EXPECT_EQ(refusals(), (std::vector<std::string>{told(c.message, "Spree Pop")}));
    }
}

// The receiver holds a paused station and does not take the next: the
// application goes back to that station, paused, as the receiver holds it,
// and nothing else: the station is not played here first, and the sticky
// bar's button waits for no play.
TEST_F(CastControlsInTheApp, FollowingBackToAPausedStationShowsItPausedOnly) {
    const struct {
        const char* what;
        const char* address;
        int engineState;  // what the engine of the station asked for reached before the refusal
    } cases[] = {
        {"on the same address", "http://radio.test/pop.mp3", kRadioStatePlaying},
        {"on another address", "http://radio.test/spree.mp3", kRadioStatePlaying},
        {"on the same address, still connecting", "http://radio.test/pop.mp3", kRadioStateConnecting},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        refusals_.clear();
        receiver_.setBehaviour(FakeCastReceiver::Behaviour::Normal);
        post(station("Harbour FM", "http://radio.test/pop.mp3", true, 7));
        engineFollows();
        ASSERT_TRUE(waitFor([&] {
            return receiverHas("PLAYING") && receiver_.currentMedia()->get("metadata").get("title") == ns::Value("Harbour FM");
        }));
        driver_->tap(sticky_->playButton());
        ASSERT_TRUE(waitFor([&] { return receiverHas("PAUSED"); }));

        receiver_.setBehaviour(FakeCastReceiver::Behaviour::RefuseLaterLoads);
        // The refusal waits until the engine started the station asked
        // for, as a real one does at once.
        const auto loads = receiver_.countOfType("QUEUE_LOAD");
        receiver_.holdMediaReplies();
        post(station("Spree Pop", c.address, true, 8));
        localRadio()->report(c.engineState);
        runUntilIdle();
        ASSERT_TRUE(waitFor([&] { return receiver_.countOfType("QUEUE_LOAD") == loads + 1; }));
        receiver_.releaseMediaReplies(false, false);
        ASSERT_TRUE(waitFor([&] { return !refusals().empty() && clientAgreesWithReceiver(); }));
        runUntilIdle();
        // The stream of the station not taken says it stopped, last: the
        // cards, which show the stream states, spin for nothing.
        ASSERT_FALSE(statuses.empty());
        EXPECT_EQ(statusURLs.back(), c.address);
        EXPECT_EQ(statuses.back(), VTOStreamStatusStopped);
        expectAllShow("Harbour FM", false);
        EXPECT_EQ(localRadio()->plays, 0) << "the station the receiver holds is not played here";
        EXPECT_DOUBLE_EQ(sticky_->playButton().button().alpha(), 1.0) << "the sticky bar's button waits for no play";
        EXPECT_EQ(refusals(), (std::vector<std::string>{told("vto_msg_error_castLoadRefused", "Spree Pop")}));
    }
}

// A resume of what the receiver holds paused, by a key or the sticky bar,
// is a play alone: the receiver goes on where it paused, and an episode
// does not start again.
TEST_F(CastControlsInTheApp, AResumeByAKeyOrTheStickyBarGoesOnWhereTheReceiverPaused) {
    post(episode("Signal and Noise", "http://pod.test/signal.mp3"));
    engineFollows();
    ASSERT_TRUE(waitFor([&] {
        return receiverHas("PLAYING") && clientAgreesWithReceiver() &&
               receiver_.currentMedia()->get("metadata").get("title") == ns::Value("Signal and Noise");
    }));
    passSeconds(10);
    auto delegate = VTOAppDelegate::shared();
    const auto key = [&](int subtype) { return [&delegate, subtype] { delegate->remoteControlReceivedWithEvent(subtype); }; };
    const auto stickyTap = [&] { driver_->tap(sticky_->playButton()); };
    const struct {
        const char* what;
        std::function<void()> pause, resume;
    } ways[] = {
        {"space", key(VTORemoteControlTogglePlayPause), key(VTORemoteControlTogglePlayPause)},
        {"the media keys", key(VTORemoteControlPause), key(VTORemoteControlPlay)},
        {"the sticky bar", stickyTap, stickyTap},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        way.pause();
        ASSERT_TRUE(waitFor([&] { return receiverHas("PAUSED") && clientAgreesWithReceiver(); }));
        const auto pauses = receiver_.countOfType("PAUSE");
        // The pause key while paused asks nothing.
        delegate->remoteControlReceivedWithEvent(VTORemoteControlPause);
        const double position = receiver_.position();
        const auto loads = receiver_.countOfType("QUEUE_LOAD");
        const auto plays = receiver_.countOfType("PLAY");
        way.resume();
        ASSERT_TRUE(waitFor([&] { return receiverHas("PLAYING") && clientAgreesWithReceiver(); }));
        roundTrip();
        EXPECT_EQ(receiver_.countOfType("PLAY"), plays + 1);
        EXPECT_EQ(receiver_.countOfType("QUEUE_LOAD"), loads) << "not loaded again";
        EXPECT_EQ(receiver_.countOfType("PAUSE"), pauses);
        EXPECT_DOUBLE_EQ(receiver_.position(), position);
        expectAllShow("Signal and Noise", true);
    }
    EXPECT_TRUE(refusals().empty());
}

// Casting an episode moves it to the receiver where the listener is in it:
// the time heard here, not the time since it was asked for.
TEST_F(CastControlsInTheApp, AnEpisodeIsCastWhereItWasHeard) {
    const struct {
        const char* what;
        bool pausedHere;
    } cases[] = {{"paused here", true}, {"playing here", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sessions().endSessionAndStopCasting(true);
        ASSERT_TRUE(waitFor([&] { return !sessions().currentSession() && !receiver_.applicationRunning(); }));
        post(episode("Signal and Noise", "http://pod.test/signal.mp3"));
        // Connecting and buffering are not heard.
        localRadio()->report(kRadioStateConnecting);
        runUntilIdle();
        advance(3);
        localRadioPlays();
        advance(17);
        if (c.pausedHere) {
            driver_->tap(sticky_->playButton());
            runUntilIdle();
            ASSERT_EQ(localRadio()->radioState(), kRadioStateStopped);
            advance(16);
        }
        const auto loads = receiver_.countOfType("QUEUE_LOAD");
        connect();
        ASSERT_TRUE(waitFor([&] {
            return receiver_.countOfType("QUEUE_LOAD") == loads + 1 && receiverHas("PLAYING") && clientAgreesWithReceiver();
        }));
        // The tap's own moment passes before the engine stops.
        EXPECT_NEAR(receiver_.receivedOfType("QUEUE_LOAD").back().payload.get("currentTime").asDouble(), 17, 0.1);
        expectAllShow("Signal and Noise", true);
    }
    EXPECT_TRUE(refusals().empty());
}

// An episode that plays to its end on the receiver ends here too: the
// sticky bar and the controls show it ended, nobody is blamed, and a play
// starts it again from its beginning.
TEST_F(CastControlsInTheApp, AnEpisodeThatEndsOnTheReceiverEndsHereWithoutABanner) {
    post(episode("Signal and Noise", "http://pod.test/signal.mp3"));
    engineFollows();
    ASSERT_TRUE(waitFor([&] {
        return receiverHas("PLAYING") && clientAgreesWithReceiver() &&
               receiver_.currentMedia()->get("metadata").get("title") == ns::Value("Signal and Noise");
    }));
    passSeconds(10);
    receiver_.finishMedia();
    ASSERT_TRUE(waitFor([&] {
        const auto& status = sessions().currentSession()->remoteMediaClient()->mediaStatus();
        return status && status->playerState == sdk::CastMediaPlayerStateIdle;
    }));
    runUntilIdle();
    expectStickyShowsPlaying(false);
    EXPECT_EQ(localRadio()->radioState(), kRadioStateStopped);
    auto controls = openControls();
    ASSERT_TRUE(controls);
    EXPECT_EQ(controls->titleText(), "Signal and Noise");
    EXPECT_EQ(controls->stateText(), "Ended");
    closeControls();
    EXPECT_TRUE(refusals().empty());

    const auto loads = receiver_.countOfType("QUEUE_LOAD");
    driver_->tap(sticky_->playButton());
    ASSERT_TRUE(waitFor([&] {
        return receiver_.countOfType("QUEUE_LOAD") == loads + 1 && receiverHas("PLAYING") && clientAgreesWithReceiver();
    }));
    EXPECT_DOUBLE_EQ(receiver_.receivedOfType("QUEUE_LOAD").back().payload.get("currentTime").asDouble(), 0);
    expectAllShow("Signal and Noise", true);
    EXPECT_TRUE(refusals().empty());
}

// A load the receiver takes after the application gave up on it: the
// application went back to what the receiver played and said so, and
// follows the receiver to what the listener asked for without a word.
TEST_F(CastControlsInTheApp, ALoadTakenAfterItsBoundIsFollowedWithoutASecondBanner) {
    receiver_.setBehaviour(FakeCastReceiver::Behaviour::LaterLoadsPastBound);
    post(station("Harbour FM", "http://radio.test/harbour.mp3", true, 7));
    engineFollows();
    passSeconds(sdk::RemoteMediaClient::kRequestTimeout);
    ASSERT_TRUE(waitFor([&] { return !refusals().empty(); }));
    expectAllShow("Radio One", true);
    EXPECT_EQ(refusals(), (std::vector<std::string>{told("vto_msg_error_castLoadUnanswered", "Harbour FM")}));

    passSeconds(FakeCastReceiver::kPastBoundDelay - sdk::RemoteMediaClient::kRequestTimeout);
    ASSERT_TRUE(waitFor([&] {
        return clientAgreesWithReceiver() && receiver_.currentMedia()->get("metadata").get("title") == ns::Value("Harbour FM");
    }));
    expectAllShow("Harbour FM", true);
    EXPECT_EQ(refusals().size(), 1u) << "the receiver plays what the listener asked for";
}

// The sleep timer's end while casting is the listener's pause: the
// receiver pauses with the local radio, and the sticky bar and the
// controls say so. A receiver that goes on playing (it refuses the pause,
// answers it still playing, or leaves it unanswered past its bound) has
// its media stopped instead, without a word to the listener asleep, and
// everything shows it stopped; a play then loads the station again.
TEST_F(CastControlsInTheApp, TheSleepTimersEndPausesTheReceiverOrStopsWhatItPlaysOn) {
    using Behaviour = FakeCastReceiver::Behaviour;
    const struct {
        const char* what;
        Behaviour behaviour;
        bool answersInTime;
    } cases[] = {
        {"pauses", Behaviour::Normal, true},
        {"refuses the pause", Behaviour::RefusePause, true},
        {"answers the pause still playing", Behaviour::PausePlaysOn, true},
        {"answers the pause after its bound", Behaviour::LatePause, false},
    };
    auto scheduler = VTOAlarmScheduler::create();
    auto store = VTOTimerStore::sharedStore();
    const auto receiverStopped = [&] {
        auto client = sessions().currentSession()->remoteMediaClient();
        return receiver_.playerState() == "IDLE" && !receiver_.currentMedia() && client->mediaStatus() &&
               client->mediaStatus()->playerState == sdk::CastMediaPlayerStateIdle;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        receiver_.setBehaviour(Behaviour::Normal);
        if (!receiverHas("PLAYING")) {
            driver_->tap(sticky_->playButton());
            ASSERT_TRUE(waitFor([&] { return receiverHas("PLAYING") && clientAgreesWithReceiver(); }));
            expectAllShow("Radio One", true);
        }
        receiver_.setBehaviour(c.behaviour);
        const auto pauses = receiver_.countOfType("PAUSE");
        const auto stops = receiver_.countOfType("STOP");
        store->updateTimerOfType(VTOTimerTypeSleep,
                                 {{VTOTimerSettingKey::kEndDate, ns::Value(ns::Date::now().addingTimeInterval(60))},
                                  {VTOTimerSettingKey::kActive, ns::Value(true)}});
        runUntilIdle();
        passSeconds(55);
        expectAllShow("Radio One", true);
        passSeconds(5);
        ASSERT_TRUE(waitFor([&] { return receiver_.countOfType("PAUSE") == pauses + 1; }));
        EXPECT_FALSE(store->sleepTimer()->active());
        if (c.behaviour == Behaviour::Normal) {
            ASSERT_TRUE(waitFor([&] { return receiverHas("PAUSED") && clientAgreesWithReceiver(); }));
            expectAllShow("Radio One", false);
            EXPECT_EQ(receiver_.countOfType("STOP"), stops);
            EXPECT_TRUE(refusals().empty());
            continue;
        }
        const auto radio = localRadio();
        const int plays = radio->plays;
        if (!c.answersInTime) passSeconds(sdk::RemoteMediaClient::kRequestTimeout);
        ASSERT_TRUE(waitFor(receiverStopped)) << "the receiver plays on after the timer's end";
        EXPECT_EQ(receiver_.countOfType("STOP"), stops + 1);
        // The pause answered late finds nothing to pause.
        if (!c.answersInTime) passSeconds(FakeCastReceiver::kPastBoundDelay - sdk::RemoteMediaClient::kRequestTimeout);
        roundTrip();
        EXPECT_TRUE(receiverStopped());
        EXPECT_FALSE(localRadioAskedToPlay(radio, plays)) << "the application does not follow the receiver back";
        expectStickyShowsPlaying(false);
        EXPECT_EQ(sticky_->stationLabel()->text(), "Radio One");
        auto controls = openControls();
        ASSERT_TRUE(controls);
        EXPECT_EQ(controls->titleText(), "Radio One");
        EXPECT_EQ(controls->stateText(), "Stopped");
        closeControls();
        EXPECT_TRUE(refusals().empty()) << "nothing went against the listener";
    }
}

// A window closed while casting leaves the receiver with this home's
// station; opened again and cast to the same receiver, it takes that back
// as the receiver holds it, without loading it again, and the sticky bar's
// pause and play act on the receiver. What another sender loaded there
// since, the same station with the same custom data too, is not taken.
TEST_F(CastControlsInTheApp, AWindowOpenedAgainTakesBackWhatThisHomeCast) {
    sdk::CastContext other{sdk::CastOptions{sdk::CastDiscoveryCriteria{GoogleCastManager::kDefaultReceiverApplicationID}}};
    const auto otherLoadsTheSameStation = [&] {
        ASSERT_TRUE(other.sessionManager().startSessionWithDevice(receiver_.device()));
        ASSERT_TRUE(waitFor([&] { return other.sessionManager().hasConnectedCastSession(); }));
        const auto loads = receiver_.countOfType("QUEUE_LOAD");
        sdk::CastMediaInformation media;
        media.contentID = "http://radio.test/one.mp3";
        media.streamType = sdk::CastMediaStreamTypeLive;
        media.contentType = "audio/mpeg";
        media.customData = ns::Value::dict({{"stationId", "5"}, {"podcastEpisode", -1}});
        sdk::CastMediaQueueItemBuilder item;
        item.setMediaInformation(media);
        item.setAutoplay(true);
        other.sessionManager().currentSession()->remoteMediaClient()->queueLoadItems({item.build()}, 0, 0,
                                                                                     sdk::CastMediaRepeatModeOff, {});
        ASSERT_TRUE(waitFor([&] { return receiver_.countOfType("QUEUE_LOAD") == loads + 1; }));
        other.sessionManager().endSessionAndStopCasting(false);
    };
    const struct {
        const char* what;
        bool pausedAtTheEnd;
        bool anotherSenderLoads;
    } cases[] = {
        {"playing", false, false},
        {"paused", true, false},
        {"another sender loaded the same station since", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.pausedAtTheEnd) {
            driver_->tap(sticky_->playButton());
            ASSERT_TRUE(waitFor([&] { return receiverHas("PAUSED") && clientAgreesWithReceiver(); }));
        }
        endTheProgramAndStartAgain();
        if (c.anotherSenderLoads) otherLoadsTheSameStation();
        expectStickyShowsPlaying(false);
        const auto loads = receiver_.countOfType("QUEUE_LOAD");
        const auto before = localRadio();
        const int playsBefore = before->plays;
        connect();
        ASSERT_TRUE(waitFor([&] { return clientAgreesWithReceiver(); }));
        roundTrip();
        runUntilIdle();
        EXPECT_EQ(receiver_.countOfType("QUEUE_LOAD"), loads) << "nothing is loaded at the session's start";
        if (c.anotherSenderLoads) {
            expectStickyShowsPlaying(false);
            EXPECT_FALSE(localRadioAskedToPlay(before, playsBefore)) << "another sender's media is not this home's";
            // A play is the listener's own: the station is loaded.
            driver_->tap(sticky_->playButton());
            ASSERT_TRUE(waitFor([&] { return receiver_.countOfType("QUEUE_LOAD") == loads + 1 && clientAgreesWithReceiver(); }));
            expectAllShow("Radio One", true);
            continue;
        }
        expectAllShow("Radio One", !c.pausedAtTheEnd);
        EXPECT_FLOAT_EQ(volume(), 0.0f) << "the receiver holds what this window shows";
        const auto pauses = receiver_.countOfType("PAUSE");
        const auto plays = receiver_.countOfType("PLAY");
        for (const bool playing : {c.pausedAtTheEnd, !c.pausedAtTheEnd}) {
            driver_->tap(sticky_->playButton());
            ASSERT_TRUE(waitFor([&] { return receiverHas(playing ? "PLAYING" : "PAUSED") && clientAgreesWithReceiver(); }));
            expectAllShow("Radio One", playing);
        }
        EXPECT_EQ(receiver_.countOfType("PAUSE"), pauses + 1);
        EXPECT_EQ(receiver_.countOfType("PLAY"), plays + 1);
        EXPECT_EQ(receiver_.countOfType("QUEUE_LOAD"), loads) << "play and pause act on the receiver's media";
    }
    EXPECT_TRUE(refusals().empty());
}

// An episode whose local radio began again while casting (a pause and a
// resume, or a pause the receiver refused and the application followed
// back), then "Stop casting" and cast again: it is loaded where the
// receiver stood, not at the local radio's time.
TEST_F(CastControlsInTheApp, AnEpisodeCastAgainAfterStopCastingGoesOnWhereTheReceiverStood) {
    const struct {
        const char* what;
        FakeCastReceiver::Behaviour behaviour;
    } cases[] = {
        {"paused and resumed", FakeCastReceiver::Behaviour::Normal},
        {"a refused pause followed back", FakeCastReceiver::Behaviour::RefusePause},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        receiver_.setBehaviour(FakeCastReceiver::Behaviour::Normal);
        post(episode("Signal and Noise", "http://pod.test/signal.mp3"));
        engineFollows();
        ASSERT_TRUE(waitFor([&] { return receiverHas("PLAYING") && clientTitle() == "Signal and Noise"; }));
        passSeconds(10);
        receiver_.setBehaviour(c.behaviour);
        const auto refused = refusals().size();
        driver_->tap(sticky_->playButton());
        if (c.behaviour == FakeCastReceiver::Behaviour::Normal) {
            ASSERT_TRUE(waitFor([&] { return receiverHas("PAUSED") && clientAgreesWithReceiver(); }));
            advance(5);
            driver_->tap(sticky_->playButton());
            ASSERT_TRUE(waitFor([&] { return receiverHas("PLAYING") && clientAgreesWithReceiver(); }));
        } else {
            ASSERT_TRUE(waitFor([&] { return refusals().size() == refused + 1; }));
        }
        engineFollows();
        passSeconds(10);
        auto controls = openControls();
        ASSERT_TRUE(controls);
        const double held = receiver_.position();
        const double heldAt = ns::Clock::current().monotonic();
        EXPECT_GT(held - VTOStreamerSession::sharedInstance()->radio()->playedSeconds(), 5) << "the local radio began again";
        driver_->tap(*driver_->findByText("Stop casting"));
        ASSERT_TRUE(waitFor([&] { return !sessions().currentSession() && !receiver_.applicationRunning(); }));
        // The local radio plays on, heard now.
        driver_->advance(3);
        const auto loads = receiver_.countOfType("QUEUE_LOAD");
        connect();
        ASSERT_TRUE(waitFor([&] { return receiver_.countOfType("QUEUE_LOAD") == loads + 1 && clientAgreesWithReceiver(); }));
        EXPECT_NEAR(receiver_.receivedOfType("QUEUE_LOAD").back().payload.get("currentTime").asDouble(),
                    held + (ns::Clock::current().monotonic() - heldAt), 0.1);
        expectAllShow("Signal and Noise", true);
    }
}

// A receiver without custom data takes a load after its bound while the
// next station on the same address is on its way: when that one goes
// unanswered, the application shows what the receiver plays (known by the
// late answer, not by the address) and says so; it follows the later load
// when the receiver takes it.
TEST_F(CastControlsInTheApp, ALateLoadOnASharedAddressIsKnownByItsAnswer) {
    receiver_.setKeepsCustomData(false);
    receiver_.setBehaviour(FakeCastReceiver::Behaviour::LaterLoadsPastBound);
    post(station("Spree Pop", "http://radio.test/pop.mp3", true, 8));
    engineFollows();
    passSeconds(sdk::RemoteMediaClient::kRequestTimeout);
    ASSERT_TRUE(waitFor([&] { return !refusals().empty(); }));
    expectAllShow("Radio One", true);

    const auto loads = receiver_.countOfType("QUEUE_LOAD");
    post(station("Harbour FM", "http://radio.test/pop.mp3", true, 7));
    engineFollows();
    ASSERT_TRUE(waitFor([&] { return receiver_.countOfType("QUEUE_LOAD") == loads + 1; }));
    // The receiver takes Spree Pop now, with Harbour FM on its way.
    passSeconds(5);
    ASSERT_TRUE(waitFor([&] { return clientTitle() == "Spree Pop"; }));
    passSeconds(sdk::RemoteMediaClient::kRequestTimeout - 5);
    ASSERT_TRUE(waitFor([&] { return refusals().size() == 2; }));
    expectAllShow("Spree Pop", true);
    EXPECT_EQ(refusals(), (std::vector<std::string>{told("vto_msg_error_castLoadUnanswered", "Spree Pop"),
                                                    told("vto_msg_error_castLoadUnanswered", "Harbour FM")}));

    passSeconds(5);
    ASSERT_TRUE(waitFor([&] { return clientTitle() == "Harbour FM" && clientAgreesWithReceiver(); }));
    expectAllShow("Harbour FM", true);
    EXPECT_EQ(refusals().size(), 2u) << "the receiver plays what the listener asked for";
}

}  // namespace
