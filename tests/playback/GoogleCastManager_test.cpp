/*
 * Tests for the cast manager against a scripted receiver. The Casting tests hand play-info
 * dictionaries to the fixture's post() and, connecting or disconnecting the receiver before or
 * after, check four things: what each load carries, how the local volume is muted and later
 * restored, how pauses and refused pauses travel, and which clicks and screen views are recorded.
 * Further tests cover the cast button that setupChromeCast adds to a screen, the choice of
 * receiver application ID from the environment or user defaults, and the look that the set-up
 * gives to the cast dialogs and sliders.
 */
#include <gtest/gtest.h>

#include "CastingFixture.h"
#include "playback/UIViewController+ChromeCast.h"
#include "sdk/views/CastViews.h"
#include "ui/controllers/UIViewController.h"
#include "ui/controls/UIBarButtonItem.h"
#include "ui/controls/UISlider.h"
#include "ui/core/UIAppearance.h"
#include "ui/host/HeadlessHost.h"

using namespace vantuo;

namespace {

using vantuo::test::CastingTest;

// Adds to the shared casting fixture a builder for play-info values and a scripted receiver whose
// connect, disconnect and request answers drive the session.
class Casting : public CastingTest {
protected:
    // A play-info station dictionary.
    static ns::Value info(const std::string& url, int type = 0, bool allowed = true, bool logo = true,
                          const ns::Value& contentType = ns::Value("audio/aac")) {
        // The stream entry repeats the URL under both key spellings. Type 0 is cast as a live
        // station and type 1 as a buffered episode, as the cases below show.
        auto station = ns::Value::dict({{"uid", 5}, {"name", "Five"}, {"type", type}, {"isAllowed", allowed},
                                        {"nowPlaying", ns::Value::dict({{"streamTitle", "Five FM"}})},
                                        {"streams", ns::Value::array({ns::Value::dict(
                                                        {{"streamURL", url}, {"streamUrl", url}, {"contentType", contentType}})})}});
        // Without this logo the load carries GoogleCastManager::kFallbackLogoURL as its image
        // instead.
        if (logo) station.set("logo100URL", "http://img.test/5-100.png");
        // The station dictionary is nested under the "station" key.
        return ns::Value::dict({{"station", station}});
    }
    // Records every load, pause and play the manager sends, so tests can count them and read them
    // back.
    sdk::ScriptedCastReceiver receiver_;
};

TEST_F(Casting, WithoutSessionAPlayOnlyStoresThenConnectingLoadsIt) {
    post(info("http://radio.test/five"));
    EXPECT_EQ(manager_->streamBestUrl(), std::optional<std::string>("http://radio.test/five"));
    EXPECT_TRUE(clicks().empty());
    // The volume is set after the play but before connecting, so the drop from 0.6 to 0 checked
    // below comes from the connection itself.
    media::SystemVolume::setOutputVolume(0.6f);

    // Connecting is what turns the stored URL into the only load.
    receiver_.connect();
    ASSERT_EQ(receiver_.loads().size(), 1u);
    const auto& load = receiver_.loads()[0];
    const auto& media = load.items[0].mediaInformation;
    EXPECT_EQ(media.contentID, "http://radio.test/five");
    EXPECT_EQ(media.contentType, "audio/aac");
    EXPECT_EQ(media.streamType, sdk::CastMediaStreamTypeLive);
    EXPECT_EQ(media.metadata->stringForKey(sdk::kCastMetadataKeyTitle), std::optional<std::string>("Five"));
    EXPECT_EQ(media.metadata->images()[0].url.absoluteString(), "http://img.test/5-100.png");
    EXPECT_EQ(load.repeatMode, sdk::CastMediaRepeatModeOff);
    EXPECT_TRUE(load.items[0].autoplay);
    EXPECT_EQ(load.playPosition, 0);
    // While casting, the local output is muted to 0.
    EXPECT_FLOAT_EQ(media::SystemVolume::outputVolume(), 0.0f);
    EXPECT_EQ(clicks(), (std::vector<std::string>{"Cast Stream", "Connect"}));
}

TEST_F(Casting, AStationGoesLiveAndAnEpisodeBufferedEachWithAContentType) {
    struct Case {
        const char* what;
        std::string url;
        int type;
        ns::Value contentType;
        int streamType;
        std::string sentType;
    };
    // Worked cases: an empty content type on a URL containing ".AAC" is sent as audio/aac; a
    // missing type on a URL with no extension is sent as audio/mpeg; type 1 turns the stream type
    // from live to buffered.
    const Case cases[] = {
        {"a station", "http://radio.test/one", 0, ns::Value("audio/aac"), sdk::CastMediaStreamTypeLive, "audio/aac"},
        {"a station with an empty type", "http://radio.test/two.AAC?sid=1", 0, ns::Value(""), sdk::CastMediaStreamTypeLive,
         "audio/aac"},
        {"a station without a type", "http://radio.test/three", 0, ns::Value(), sdk::CastMediaStreamTypeLive, "audio/mpeg"},
        {"an episode", "http://pod.test/ep.mp3", 1, ns::Value("audio/mpeg"), sdk::CastMediaStreamTypeBuffered, "audio/mpeg"},
    };
    // The receiver is connected first, so each post loads at once and the newest load is always
    // loads().back().
    receiver_.connect();
    for (const auto& c : cases) {
        post(info(c.url, c.type, true, true, c.contentType));
        ASSERT_FALSE(receiver_.loads().empty()) << c.what;
        const auto& media = receiver_.loads().back().items[0].mediaInformation;
        EXPECT_EQ(media.contentID, c.url) << c.what;
        EXPECT_EQ(media.streamType, c.streamType) << c.what;
        EXPECT_EQ(media.contentType, c.sentType) << c.what;
    }
}

TEST_F(Casting, ASecondStationKeepsTheVolumeDownAndTheEndRestoresTheFirstVolume) {
    media::SystemVolume::setOutputVolume(0.8f);
    receiver_.connect();
    post(info("http://radio.test/one"));
    post(info("http://radio.test/two", 0, true, false));
    ASSERT_EQ(receiver_.loads().size(), 2u);
    EXPECT_EQ(receiver_.loads()[1].items[0].mediaInformation.metadata->images()[0].url.absoluteString(),
              GoogleCastManager::kFallbackLogoURL);
    // The second load does not unmute the output.
    EXPECT_FLOAT_EQ(media::SystemVolume::outputVolume(), 0.0f);
    // The muted 0 never replaces the volume to restore.
    EXPECT_FLOAT_EQ(manager_->volumeBeforeGoogleCast(), 0.8f);
    // Ending the session with an error restores the volume saved before the first load, and the
    // clicks end with the disconnect and then the error code.
    receiver_.disconnect(ns::Error("CastErrorDomain", 5, "lost"));
    EXPECT_FLOAT_EQ(media::SystemVolume::outputVolume(), 0.8f);
    const auto c = clicks();
    EXPECT_EQ(std::vector<std::string>(c.end() - 2, c.end()), (std::vector<std::string>{"Disconnect", "Error: 5"}));
}

// While casting, an episode asked for anew starts from its beginning, as
// local playback starts it again: one load, no play before it.
TEST_F(Casting, AnEpisodeAskedForAgainWhileCastingStartsFromItsBeginning) {
    receiver_.connect();
    post(info("http://pod.test/ep.mp3", 1));
    // Moves the fixture's clock by 30 while the first episode plays; the second request still
    // loads from position 0 and sends no play.
    advance(30);
    post(info("http://pod.test/ep.mp3", 1));
    ASSERT_EQ(receiver_.loads().size(), 2u);
    EXPECT_EQ(receiver_.loads().back().playPosition, 0);
    EXPECT_EQ(receiver_.playCount(), 0);
}

TEST_F(Casting, ABlockedStationIsNeverCastAndPauseReachesTheReceiver) {
    receiver_.connect();
    // The station has isAllowed set to false: no load is sent and no best URL is kept.
    post(info("http://radio.test/blocked", 0, false));
    EXPECT_TRUE(receiver_.loads().empty());
    EXPECT_FALSE(manager_->streamBestUrl());
    ns::NotificationCenter::defaultCenter().post(kPauseNotification);
    // With nothing loaded, a pause sends nothing to the receiver.
    EXPECT_EQ(receiver_.pauseCount(), 0) << "nothing loaded: nothing to pause";
    post(info("http://radio.test/five"));
    ns::NotificationCenter::defaultCenter().post(kPauseNotification);
    EXPECT_EQ(receiver_.pauseCount(), 1);
}

TEST_F(Casting, FailuresAndTheCastButtonAreReported) {
    // A failed connection shows the cast instructions and records "Error: 3" as the first click.
    receiver_.failToConnect(ns::Error("CastErrorDomain", 3, "refused"));
    EXPECT_TRUE(sdk::CastContext::sharedInstance()->castInstructionsShown());
    // Before any session, the button report is the connecting dialog; after connecting, it is the
    // casting dialog.
    manager_->reportCastButtonAnalytics();
    ns::DispatchQueue::drainAll();  // screen views are pushed from a background queue
    receiver_.connect();
    // With request answers turned off, the load stays pending, so the next line can fail it with
    // code 8.
    receiver_.setAnswersRequests(false);
    post(info("http://radio.test/five"));
    receiver_.mediaClient()->didFailRequest(receiver_.loads().back().requestID, ns::Error("CastErrorDomain", 8, "x"));
    manager_->reportCastButtonAnalytics();
    ns::DispatchQueue::drainAll();
    std::vector<std::string> screens;
    for (const auto& r : tags_->records())
        if (r.at("event") == ns::Value("screenView")) screens.push_back(r.at("screenName").asString());
    EXPECT_EQ(screens, (std::vector<std::string>{"ConnectingDialog", "CastingDialog"}));
    const auto c = clicks();
    EXPECT_EQ(c.front(), "Error: 3");
    EXPECT_EQ(c.back(), "Error: 8");
}

// A pause the receiver refuses while it plays on brings the application
// back to playing, once; a station asked after that pause is the latest
// word, and its load is not undone by the refusal that arrives meanwhile.
TEST_F(Casting, ARefusedPauseIsFollowedUnlessALaterStationReplacedIt) {
    const struct {
        const char* what;
        bool newStationMeanwhile;
        std::size_t followed;
    } cases[] = {{"the pause alone", false, 1}, {"a new station asked before the refusal", true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& receiver = receiver_;
        // Answers are switched back on because the previous case ended with them off.
        receiver.setAnswersRequests(true);
        receiver.connect();
        post(info("http://radio.test/five"));
        ASSERT_TRUE(receiver.mediaClient()->mediaStatus());
        std::vector<std::string> plays, refusals;
        auto& center = ns::NotificationCenter::defaultCenter();
        auto playObserver = center.addObserver(kPlayNotification, nullptr, nullptr, [&](const ns::Notification& n) {
            plays.push_back(n.userInfo.get("station").get("streams")[0].get("streamURL").asString());
        });
        auto refusalObserver = center.addObserver(kCastPlaybackRefusedNotification, nullptr, nullptr,
                                                  [&](const ns::Notification&) { refusals.push_back(c.what); });
        // The receiver stops answering, so the pause remains pending until the test refuses it
        // explicitly.
        receiver.setAnswersRequests(false);
        const int pauses = receiver.pauseCount();
        center.post(kPauseNotification);
        ASSERT_EQ(receiver.pauseCount(), pauses + 1);
        // The scripted receiver numbers requests in order: the pause is the
        // one after the first load.
        const auto pauseID = receiver.loads().back().requestID + 1;
        // Posting the sixth station is itself observed as one play notification, which is why it
        // is counted in `asked` below.
        if (c.newStationMeanwhile) post(info("http://radio.test/six"));
        const auto client = receiver.mediaClient();
        // The refusal is an invalid-request error for the pause alone; the load sent meanwhile has
        // a later request ID.
        client->didFailRequest(pauseID, ns::Error(sdk::kCastErrorDomain, sdk::CastErrorCodeInvalidRequest, "refused"));
        runUntilIdle();
        auto status = *client->mediaStatus();
        status.playerState = sdk::CastMediaPlayerStatePlaying;
        status.contentID = *manager_->streamBestUrl();
        // The receiver then reports that it is playing the current best URL, meaning it played on
        // despite the pause. Only with the pause alone does this bring one extra play and one
        // refusal notification.
        client->didReceiveMediaStatus(status, receiver.loads().back().requestID);
        runUntilIdle();
        const std::size_t asked = c.newStationMeanwhile ? 1 : 0;
        EXPECT_EQ(plays.size(), asked + c.followed);
        EXPECT_EQ(refusals.size(), c.followed);
        // The observers capture this iteration's vectors by reference, so they are removed, and
        // the session is ended, before the next case.
        playObserver.remove();
        refusalObserver.remove();
        receiver.disconnect();
    }
}

TEST_F(Casting, AScreenGetsTheCastButtonOnlyWhereItHasNoRightButton) {
    auto screen = ui::UIViewController::make();
    // The screen has no right bar item, so the cast button becomes that item: 26 by 50 and tinted
    // white.
    vantuo::setupChromeCast(*screen);
    auto item = screen->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(item);
    auto button = std::dynamic_pointer_cast<sdk::CastButton>(item->customView());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->frame().size, (ui::CGSize{26, 50}));
    EXPECT_TRUE(ui::sameColor(button->tintColor(), ui::UIColor::whiteColor()));
    // Its tap is reported (no window here: no dialog opens).
    button->sendActionsForControlEvents(ui::UIControlEventTouchUpInside);
    // Screen views are pushed from a background queue, so it is drained before the records are
    // read.
    ns::DispatchQueue::drainAll();
    ASSERT_FALSE(tags_->records().empty());
    EXPECT_EQ(tags_->records().back().at("screenName"), ns::Value("CastingDialog"));

    auto edit = std::make_shared<ui::UIBarButtonItem>("Edit", ui::UIBarButtonItemStyle::Plain);
    auto other = ui::UIViewController::make();
    other->navigationItem().setRightBarButtonItem(edit);
    // An existing right button is kept as the only item and no cast button is added.
    vantuo::setupChromeCast(*other);
    EXPECT_EQ(other->navigationItem().rightBarButtonItem(), edit);
    EXPECT_EQ(other->navigationItem().rightBarButtonItems().size(), 1u);
}

}  // namespace

namespace {

class CastApplicationSetting : public vantuo::test::Sandbox {
protected:
    // Clears the variable so later tests fall back to the defaults or the built-in ID.
    void TearDown() override {
        ::unsetenv("VANTUO_CAST_APP_ID");
        Sandbox::TearDown();
    }
};

TEST_F(CastApplicationSetting, TheReceiverApplicationComesFromTheSettingsWhenWellFormed) {
    struct Case {
        const char* env;
        const char* defaults;
        const char* expected;
    };
    // The environment takes precedence over user defaults. Each value must be exactly eight
    // uppercase hexadecimal characters: lowercase, seven or nine characters, or "GGGGGGGG" all
    // fall back to kDefaultReceiverApplicationID.
    const Case cases[] = {
        {nullptr, nullptr, GoogleCastManager::kDefaultReceiverApplicationID},
        {"0F1E2D3C", nullptr, "0F1E2D3C"},
        {nullptr, "12345678", "12345678"},
        {"0F1E2D3C", "12345678", "0F1E2D3C"},
        {"0f1e2d3c", nullptr, GoogleCastManager::kDefaultReceiverApplicationID},
        {"0F1E2D3", nullptr, GoogleCastManager::kDefaultReceiverApplicationID},
        {"0F1E2D3C9", nullptr, GoogleCastManager::kDefaultReceiverApplicationID},
        {nullptr, "GGGGGGGG", GoogleCastManager::kDefaultReceiverApplicationID},
    };
    for (const auto& c : cases) {
        // The third argument of setenv, 1, overwrites a value left by the previous case.
        if (c.env) ::setenv("VANTUO_CAST_APP_ID", c.env, 1);
        else ::unsetenv("VANTUO_CAST_APP_ID");
        if (c.defaults) ns::UserDefaults::standard().set(GoogleCastManager::kReceiverApplicationIDDefaultsKey, ns::Value(c.defaults));
        else ns::UserDefaults::standard().removeObjectForKey(GoogleCastManager::kReceiverApplicationIDDefaultsKey);
        EXPECT_EQ(GoogleCastManager::receiverApplicationID(), c.expected)
            << (c.env ? c.env : "-") << " / " << (c.defaults ? c.defaults : "-");
    }
}

}  // namespace

namespace {

// The set-up gives the cast dialogs the application's look, and every
// slider its highlight, white inside the full-screen player.
TEST_F(CastingTest, TheSetUpGivesTheCastDialogsAndTheSlidersTheApplicationsLook) {
    struct PlayerScreen : ui::UIViewController {};
    const auto background = ui::UIColor::colorWithWhite(0.96, 1);
    const auto highlight = ui::UIColor::colorWithRGBA(0.26, 0.78, 0.12, 1);
    const auto font = ui::UIFont::systemFontOfSize(15);
    // The order matters: reset the shared manager, set the appearance, and only then create the
    // shared instance, which is expected to style the device control.
    GoogleCastManager::resetSharedForTesting();
    // The last member is the container inside which sliders get white instead of the highlight.
    GoogleCastManager::setAppearance({background, highlight, font, ui::appearanceContainer<PlayerScreen>()});
    manager_ = GoogleCastManager::sharedInstance();

    const auto& control = sdk::CastUIStyle::sharedInstance().castViews().deviceControl();
    EXPECT_EQ(control.backgroundColor(), background);
    EXPECT_EQ(control.buttonTextColor(), highlight);
    EXPECT_EQ(control.buttonTextFont(), font);
    EXPECT_EQ(control.iconTintColor(), highlight);

    ui::HeadlessHost host(ui::Screen::defaultProfile());
    auto root = ui::UIViewController::make();
    host.window().setRootViewController(root);
    auto plain = ui::UIView::make<ui::UISlider>(ui::CGRect{0, 100, 200, 31});
    root->view()->addSubview(plain);
    auto player = ui::UIViewController::make<PlayerScreen>();
    root->presentViewController(player, false);
    auto inPlayer = ui::UIView::make<ui::UISlider>(ui::CGRect{0, 100, 200, 31});
    player->view()->addSubview(inPlayer);
    // Sliders receive their appearance once they are in a window and a frame has been rendered.
    host.renderFrame();
    EXPECT_TRUE(ui::sameColor(plain->minimumTrackTintColor(), highlight));
    EXPECT_TRUE(ui::sameColor(inPlayer->minimumTrackTintColor(), ui::UIColor::whiteColor()));
    // Clears the registered appearance so later tests start from plain sliders.
    ui::UIAppearanceStore::resetForTesting();
}

}  // namespace
