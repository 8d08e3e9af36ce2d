#include "ui/player/VTOPlayButton.h"

#include <gtest/gtest.h>

#include "PlayerFixture.h"
#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"
#include "foundation/DispatchQueue.h"
#include "sdk/TagManager.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/AlertPresenter.h"

namespace {

using vantuo::VTOPlayButton;
using vantuo::test::PlayerTest;

class PlayButtonTest : public PlayerTest {
protected:
    std::shared_ptr<VTOPlayButton> makeButton(double y = 100) {
        auto button = VTOPlayButton::initWithIconsPlay("sticky_play", "x_button", "sticky_play_pressed",
                                                       "sticky_loading", "sticky_pause", "sticky_pause_pressed",
                                                       "sticky_error");
        button->setAccessibilityLabel("play");
        button->setTranslatesAutoresizingMaskIntoConstraints(true);
        return add(button, {100, y, 51, 55});
    }
    static bool dimmed(const VTOPlayButton& b) {
        const double alpha = b.button().alpha();
        EXPECT_TRUE(std::abs(alpha - 0.3) < 1e-6 || alpha == 1.0) << alpha;
        return alpha < 0.5;
    }
    static ns::Value dictStation(const char* uid, bool allowed = true) {
        return ns::Value::dict({{"uid", uid}, {"name", "Dict"}, {"isAllowed", allowed}});
    }
    ui::UIImagePtr normal(const VTOPlayButton& b) const { return b.button().imageForState(ui::UIControlStateNormal); }
    ui::UIImagePtr pressed(const VTOPlayButton& b) const {
        return b.button().imageForState(ui::UIControlStateHighlighted);
    }
};

// Each play state shows its own image; loading, buffering and error change
// only the normal image, so the pressed image stays that of the last
// stopped or playing state.
TEST_F(PlayButtonTest, StateImagesFollowThePlayState) {
    struct Case {
        int state;
        const char* normal;
        const char* pressed;
        bool spinning;
    };
    const Case cases[] = {
        {0, "sticky_play", "sticky_play_pressed", false},   {3, "sticky_pause", "sticky_pause_pressed", false},
        {1, "sticky_loading", "sticky_pause_pressed", true}, {2, "sticky_loading", "sticky_pause_pressed", true},
        {4, "sticky_error", "sticky_pause_pressed", false},  {0, "sticky_play", "sticky_play_pressed", false},
        {4, "sticky_error", "sticky_play_pressed", false},   {7, "sticky_error", "sticky_play_pressed", false},
    };
    auto button = makeButton();
    button->setLinkedStation(dictStation("5"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        button->playStateObservable().set(c.state);
        EXPECT_EQ(normal(*button), image(c.normal));
        EXPECT_EQ(pressed(*button), image(c.pressed));
        EXPECT_EQ(button->spinner().isAnimating(), c.spinning);
    }
}

// Without a station, or with one that may not be played, the stopped image
// is the not-allowed one; an allowed station brings the play image back.
TEST_F(PlayButtonTest, NotAllowedImageWhileStopped) {
    auto button = makeButton();
    EXPECT_FALSE(button->isStationAllowed());
    EXPECT_EQ(normal(*button), image("x_button"));
    button->setLinkedStation(dictStation("5"));
    EXPECT_EQ(normal(*button), image("sticky_play"));
    button->setLinkedStation(dictStation("6", false));
    EXPECT_EQ(normal(*button), image("x_button"));
    EXPECT_EQ(button->intrinsicContentSize().width, image("x_button")->size().width);
}

TEST_F(PlayButtonTest, StationUidSameness) {
    struct Case {
        ns::Value a, b;
        bool same;
    };
    const Case cases[] = {
        {"0123", "123", true}, {"123", 123, true},     {"abc", "abc", true}, {"abc", "def", false},
        {"abc", "0", false},   {"abc", 0, false},      {"", "", false},      {ns::Value(), ns::Value(), false},
        {"12a", "12", false},  {"000", "0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.description() + " / " + c.b.description());
        EXPECT_EQ(VTOPlayButton::isSameStationUid(c.a, c.b), c.same);
        EXPECT_EQ(VTOPlayButton::isSameStationUid(c.b, c.a), c.same);
    }
}

// The control follows the session's radio when that radio plays its
// station, whatever form the station has ("0123" and the radio's 123).
TEST_F(PlayButtonTest, FollowsTheRadioOfItsStation) {
    auto button = makeButton();
    button->setLinkedStation(dictStation("0123"));
    auto other = makeButton();
    other->setLinkedStation(dictStation("77"));

    auto engine = play(radioStation("123"), kRadioStatePlaying);
    ASSERT_TRUE(engine);
    EXPECT_EQ(button->playState(), 3);
    EXPECT_EQ(other->playState(), 0);
    engine->report(kRadioStateBuffering);
    runUntilIdle();
    EXPECT_EQ(button->playState(), 2);
    EXPECT_EQ(other->playState(), 0);

    // A podcast episode control follows only its own episode.
    auto episode = makeButton();
    episode->setPodcastEpisode(2);
    episode->setLinkedStation(dictStation("123"));
    EXPECT_EQ(episode->playState(), 0);
}

// Re-linking the control ends its old subscription: the radio it left no
// longer moves its state.
TEST_F(PlayButtonTest, RelinkingEndsTheOldBinding) {
    auto button = makeButton();
    button->setLinkedStation(dictStation("1"));
    auto engine = play(radioStation("1"), kRadioStatePlaying);
    ASSERT_EQ(button->playState(), 3);

    button->setLinkedStation(dictStation("2"));
    EXPECT_EQ(button->playState(), 0);
    engine->report(kRadioStateConnecting);
    engine->report(kRadioStatePlaying);
    runUntilIdle();
    EXPECT_EQ(button->playState(), 0);
    EXPECT_EQ(normal(*button), image("sticky_play"));

    // prepareForReuse ends it too.
    button->setLinkedStation(dictStation("1"));
    EXPECT_EQ(button->playState(), 3);
    button->prepareForReuse();
    engine->report(kRadioStateError);
    runUntilIdle();
    EXPECT_EQ(button->playState(), 3);
}

// Taps by state: stopped and error post one play request, playing posts one
// pause request, each with the control and its station.
TEST_F(PlayButtonTest, TapsPostRequestsByState) {
    auto button = makeButton();
    const auto station = dictStation("9");
    button->setLinkedStation(station);
    int playTaps = 0, pauseTaps = 0, reloadTaps = 0;
    button->playTapSignal().subscribe([&](const auto&) { ++playTaps; });
    button->pauseTapSignal().subscribe([&](const auto&) { ++pauseTaps; });
    button->reloadTapSignal().subscribe([&](const auto&) { ++reloadTaps; });

    driver->tap(*button);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, "VTOPlayNotification");
    EXPECT_EQ(posted[0].sender, button.get());
    EXPECT_EQ(posted[0].userInfo.get("station"), station);
    EXPECT_FALSE(posted[0].userInfo.contains("podcastEpisode"));

    button->playStateObservable().set(3);
    driver->tap(*button);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1].name, "VTOPauseNotification");
    EXPECT_EQ(posted[1].userInfo.get("station"), station);

    button->setPodcastEpisode(4);
    button->playStateObservable().set(4);
    driver->tap(*button);
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[2].name, "VTOPlayNotification");
    EXPECT_EQ(posted[2].userInfo.get("podcastEpisode").asInt(), 4);
    EXPECT_EQ((std::tuple{playTaps, pauseTaps, reloadTaps}), (std::tuple{1, 1, 1}));

    // Without a station the request goes out with empty user information.
    button->setLinkedStation(ns::Value());
    driver->tap(*button);
    ASSERT_EQ(posted.size(), 4u);
    EXPECT_EQ(posted[3].userInfo.size(), 0u);
}

// Wi-Fi only and off Wi-Fi: play and reload taps alert and post nothing;
// pause taps still go out.
TEST_F(PlayButtonTest, WiFiOnlyGateAlertsAndPostsNothing) {
    ns::UserDefaults::standard().set(kWiFiOnlySwitchKey, ns::Value(true));
    onWiFi = false;
    auto button = makeButton();
    button->setLinkedStation(dictStation("9"));

    driver->tap(*button);
    button->playStateObservable().set(4);
    driver->tap(*button);
    EXPECT_TRUE(posted.empty());
    ASSERT_EQ(ui::AlertPresenter::shared().count(), 2u);
    const auto alert = ui::AlertPresenter::shared().lastAlert();
    EXPECT_FALSE(alert->title);
    EXPECT_EQ(alert->message, ns::localized("vto_alert_wifiOnly"));
    ASSERT_EQ(alert->actions.size(), 1u);
    EXPECT_EQ(alert->actions[0].title, ns::localized("vto_btn_ok"));

    button->playStateObservable().set(3);
    driver->tap(*button);
    EXPECT_EQ(count("VTOPauseNotification"), 1u);

    onWiFi = true;
    button->playStateObservable().set(0);
    driver->tap(*button);
    EXPECT_EQ(count("VTOPlayNotification"), 1u);
}

// A play request dims every play button until a radio leaves the stopped
// state; one the router refuses (a station that may not be played) dims
// nothing, and one no radio answers ends after the time-out.
TEST_F(PlayButtonTest, PendingPlayRequestDimsUntilARadioAnswers) {
    startRouter();
    auto button = makeButton();
    auto bystander = makeButton(300);
    button->setLinkedStation(radioStation("1"));

    // No radio yet: nothing to watch.
    ns::NotificationCenter::defaultCenter().post(kPlayNotification, nullptr,
                                                 ns::Value::dict({{"station", dictStation("3", false)}}));
    runUntilIdle();
    EXPECT_FALSE(dimmed(*button));
    EXPECT_EQ(ui::AlertPresenter::shared().count(), 1u);

    driver->tap(*button);
    ASSERT_EQ(radios.size(), 1u);
    EXPECT_TRUE(dimmed(*button));
    EXPECT_TRUE(dimmed(*bystander));
    radios[0]->report(kRadioStateConnecting);
    runUntilIdle();
    EXPECT_FALSE(dimmed(*button));
    EXPECT_FALSE(dimmed(*bystander));

    // The radio stops; a refused request leaves the buttons as they are.
    radios[0]->report(kRadioStateStopped);
    runUntilIdle();
    ns::NotificationCenter::defaultCenter().post(kPlayNotification, nullptr,
                                                 ns::Value::dict({{"station", dictStation("3", false)}}));
    runUntilIdle();
    EXPECT_FALSE(dimmed(*bystander));

    // A request that no radio answers (nobody routes it) ends after the
    // time-out.
    router.reset();
    ns::NotificationCenter::defaultCenter().post(kPlayNotification, nullptr,
                                                 ns::Value::dict({{"station", dictStation("3")}}));
    runUntilIdle();
    EXPECT_TRUE(dimmed(*bystander));
    advance(VTOPlayButton::kPendingPlayTimeout - 1);
    EXPECT_TRUE(dimmed(*bystander));
    advance(2);
    EXPECT_FALSE(dimmed(*bystander));
}

TEST_F(PlayButtonTest, CenterColorIsTheMiddlePixel) {
    // 3 x 2: the middle pixel counted from the bottom-left is column 1 of
    // the top row.
    std::vector<std::uint8_t> px = {0, 0, 0, 255, 200, 100, 50, 255, 0, 0, 0, 255,
                                    9, 9, 9, 255, 9,   9,   9,  255, 9, 9, 9, 255};
    const ui::UIImage img(3, 2, 1.0, px);
    const auto c = VTOPlayButton::centerColorFromImage(img);
    EXPECT_NEAR(c->red(), 200 / 255.0, 1e-9);
    EXPECT_NEAR(c->green(), 100 / 255.0, 1e-9);
    EXPECT_NEAR(c->blue(), 50 / 255.0, 1e-9);
    EXPECT_NEAR(c->alpha(), 1.0, 1e-9);
}

}  // namespace

namespace {

// Each tap reports one click by host and state; a reload tap reports only
// on the sticky bar, and a play tap stopped by the Wi-Fi-only gate still
// reports.
TEST_F(PlayButtonTest, ClickReportsByHostAndState) {
    auto tags = std::make_shared<sdk::TagManagerRecorder>();
    sdk::TagManager::setShared(tags);
    ns::UserDefaults::standard().set(kTrackingSwitchKey, ns::Value(true));
    VTOAnalyticsHelper::resetSharedForTesting();
    // The helper reports the switch it found when it starts; that is not a
    // tap.
    VTOAnalyticsHelper::sharedInstance();
    ns::DispatchQueue::drainAll();
    struct Case {
        vantuo::VTOPlayButtonContainerType host;
        int state;
        bool offWiFi;
        const char* element;  // null: nothing reported
        const char* scheme;
    };
    const Case cases[] = {
        {vantuo::VTOPlayButtonContainerTypeDefault, 0, false, "Button", "play"},
        {vantuo::VTOPlayButtonContainerTypeStickyPlayer, 0, false, "Sticky-Player-Button", "resume"},
        {vantuo::VTOPlayButtonContainerTypeDefault, 3, false, "Button", "pause"},
        {vantuo::VTOPlayButtonContainerTypeStickyPlayer, 2, false, "Sticky-Player-Button", "pause"},
        {vantuo::VTOPlayButtonContainerTypeDefault, 4, false, nullptr, nullptr},
        {vantuo::VTOPlayButtonContainerTypeStickyPlayer, 4, false, "Sticky-Player-Button", "reload"},
        {vantuo::VTOPlayButtonContainerTypeDefault, 0, true, "Button", "play"},
    };
    auto button = makeButton();
    button->setLinkedStation(dictStation("9"));
    ns::UserDefaults::standard().set(kWiFiOnlySwitchKey, ns::Value(true));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.host) + "/" + std::to_string(c.state));
        onWiFi = !c.offWiFi;
        tags->clear();
        button->setContainerType(c.host);
        button->playStateObservable().set(c.state);
        driver->tap(*button);
        ns::DispatchQueue::drainAll();
        std::vector<std::pair<std::string, std::string>> clicks;
        for (const auto& r : tags->records())
            if (r.count("event") && r.at("event").asString() == "click")
                clicks.push_back({r.at("element").asString(), r.at("scheme").asString()});
        if (c.element) {
            ASSERT_EQ(clicks.size(), 1u);
            EXPECT_EQ(clicks[0], (std::pair<std::string, std::string>{c.element, c.scheme}));
        } else {
            EXPECT_TRUE(clicks.empty());
        }
    }
    sdk::TagManager::setShared(nullptr);
    VTOAnalyticsHelper::resetSharedForTesting();
}

}  // namespace
