// The station page's description block (the website row) and its control
// row, in the headless window with scripted engine radios.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Bundle.h"
#include "ui/UIApplication.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/kit/MessageBanner.h"
#include "ui/player/PlayerFixture.h"
#include "ui/station/VTOStationControlsView.h"
#include "ui/station/VTOStationDescriptionView.h"

namespace {

using namespace vantuo;
using vantuo::test::PlayerTest;

class StationViewsTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        ui::UIApplication::sharedApplication().setURLOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override {
        ui::UIApplication::sharedApplication().setURLOpener(nullptr);
        PlayerTest::TearDown();
    }

    std::shared_ptr<VTOStationDescriptionView> description(const std::optional<std::string>& website) {
        auto view = VTOStationDescriptionView::view();
        view->setStationName("Radio One");
        view->setStationDescription("The first station of the dial.\nMusic all day.");
        view->setStationUrl(website);
        auto box = add(ui::UIView::make<ui::UIView>(), {0, 100, 320, 400});
        box->addSubview(view);
        ui::makeConstraints(*view, [&](ui::ConstraintMaker& make) {
            make.top().left().right().equalTo(*box);
        });
        settle();
        return view;
    }
    std::size_t linkRows() const {
        return driver->findAll([](const ui::UIView& v) { return v.accessibilityLabel() == ns::localized("vto_label_stationLink"); })
            .size();
    }

    void settle() {
        runUntilIdle();
        host->window().layoutIfNeeded();
        host->renderFrame();
    }

    std::vector<std::string> opened;
};

// What a website of the service opens: web addresses only; one without a
// scheme as http; no row at all for anything else.
TEST_F(StationViewsTest, WebsiteRowOpensOnlyWebAddresses) {
    struct Case {
        const char* website;
        const char* opens;  // "" when no row shows
    };
    const Case cases[] = {
        {"https://radio.example.org/live", "https://radio.example.org/live"},
        {"http://radio.example.org", "http://radio.example.org"},
        {"www.example.org", "http://www.example.org"},
        {"  www.example.org/path?q=1 ", "http://www.example.org/path?q=1"},
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        {"ftp://example.org", ""},
        {"", ""},
        {"   ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.website);
        opened.clear();
        auto view = description(std::string(c.website));
        auto* row = view->stationLinkView();
        EXPECT_EQ(row != nullptr, *c.opens != 0);
        if (row) {
            // The label and the icon both open it.
            driver->tap(*row->subviews().front());
            driver->tap(*row->subviews().back());
            runUntilIdle();
            EXPECT_EQ(opened, (std::vector<std::string>{c.opens, c.opens}));
        }
        view->superview()->removeFromSuperview();
    }
}

// Without anything that opens web pages, a tap on the row is answered
// with a banner on the screen, not only a line in the log.
TEST_F(StationViewsTest, WebsiteRowSaysSoWhenNothingOpensWebPages) {
    ui::UIApplication::sharedApplication().setURLOpener(nullptr);
    // The window's screen, where banners without a host of their own go.
    auto screen = ui::UIViewController::make<ui::UIViewController>();
    host->window().setRootViewController(screen);
    host->window().makeKeyAndVisible();
    auto view = description(std::string("https://radio.example.org"));
    ASSERT_TRUE(view->stationLinkView());
    driver->tap(*view->stationLinkView());
    std::shared_ptr<MessageBannerView> banner;
    for (int i = 0; i < 20 && !banner; ++i) {
        driver->advance(0.1);
        const auto& queue = MessageBanner::sharedMessage().messages();
        if (!queue.empty() && queue.front()->messageIsFullyDisplayed()) banner = queue.front();
    }
    ASSERT_TRUE(banner) << "no banner";
    EXPECT_EQ(banner->title(), ns::localized("vto_msg_error_websiteNotOpened"));
    settle();
    EXPECT_TRUE(driver->isVisible(*banner));
}

// The row sits at the right edge, 10 points in, 15 points under the last
// line's baseline; a later address replaces it (one row), none removes it.
TEST_F(StationViewsTest, WebsiteRowPlacementAndReplacement) {
    auto view = description(std::nullopt);
    EXPECT_EQ(view->stationLinkView(), nullptr);
    EXPECT_EQ(linkRows(), 0u);
    auto* text = view->stationDescriptionLabel();
    EXPECT_DOUBLE_EQ(text->frame().maxY(), view->bounds().height());

    view->setStationUrl(std::string("www.one.example"));
    view->setStationUrl(std::string("https://two.example"));
    settle();
    ASSERT_NE(view->stationLinkView(), nullptr);
    EXPECT_EQ(linkRows(), 1u);
    const ui::CGRect row = view->stationLinkView()->frame();
    EXPECT_NEAR(row.maxX(), view->bounds().width() - 10, 0.5);
    EXPECT_NEAR(row.minY(), text->frame().maxY() - text->lastBaselineOffsetFromBottom() + 15, 0.5);
    EXPECT_NEAR(row.maxY(), view->bounds().height(), 0.5);
    driver->tap(*view->stationLinkView());
    runUntilIdle();
    EXPECT_EQ(opened, std::vector<std::string>{"https://two.example"});

    view->setStationUrl(std::nullopt);
    EXPECT_EQ(view->stationLinkView(), nullptr);
    EXPECT_EQ(linkRows(), 0u);
}

class ControlRowTest : public StationViewsTest {
protected:
    std::shared_ptr<VTOStationControlsView> row(double width = 320) {
        auto r = VTOStationControlsView::controlsView();
        r->setTranslatesAutoresizingMaskIntoConstraints(true);
        add(r, {0, 200, width, VTOStationControlsView::kHeight});
        r->layoutIfNeeded();
        return r;
    }
    static ns::Value podcast(const std::string& id) {
        return station(R"({"id": )" + id + R"(, "name": "Pod", "stationType": "podcast", "playable": "PLAYABLE",
            "podcastUrls": [{"streamUrl": "http://pod.test/0.mp3"}, {"streamUrl": "http://pod.test/1.mp3"},
                                {"streamUrl": "http://pod.test/2.mp3"}, {"streamUrl": "http://pod.test/3.mp3"}]})");
    }
};

// Without a station the favourite is off and play shows stopped; a station
// that may not be played shows the not-allowed image.
TEST_F(ControlRowTest, StationDecidesFavouriteAndPlayImage) {
    auto r = row();
    EXPECT_FALSE(r->addRemoveButton().isEnabled());
    EXPECT_EQ(r->playButton().playState(), kPlayStateStopped);

    r->setStation(station(R"({"id": 9, "name": "Gone", "playable": "NOT_PLAYABLE"})"));
    EXPECT_EQ(r->playButton().button().imageForState(ui::UIControlStateNormal), image("x_button"));
    r->setStation(radioStation("10"));
    EXPECT_EQ(r->playButton().button().imageForState(ui::UIControlStateNormal), image("details_play"));
}

// The row follows the episode of its podcast that plays, and ignores other
// stations; a tap in playing pauses, a tap in error plays again.
TEST_F(ControlRowTest, FollowsThePlayingEpisodeAndTapsByState) {
    auto r = row();
    const ns::Value pod = podcast("40");
    r->setStation(pod);
    auto engine = play(pod, kRadioStatePlaying, 3);
    ASSERT_TRUE(engine);
    EXPECT_EQ(r->playButton().podcastEpisode(), 3);
    EXPECT_EQ(r->playButton().playState(), kPlayStatePlaying);

    posted.clear();
    driver->tap(r->playButton());
    runUntilIdle();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, kPauseNotification);

    engine->report(kRadioStateError, 1);
    runUntilIdle();
    EXPECT_EQ(r->playButton().playState(), kPlayStateError);
    posted.clear();
    driver->tap(r->playButton());
    runUntilIdle();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted[0].name, kPlayNotification);
    EXPECT_EQ(posted[0].userInfo.get("podcastEpisode").asInt(), 3);

    // Another station playing leaves the row stopped.
    play(radioStation("41"), kRadioStatePlaying);
    EXPECT_EQ(r->playButton().playState(), kPlayStateStopped);
}

// Timer, alarm and share report each tap; on a 320-point row the five
// controls keep 15-point margins and four equal gaps, play in the middle.
TEST_F(ControlRowTest, EvenSpacingAndTapSignals) {
    auto r = row(320);
    r->setStation(radioStation("12"));
    host->renderFrame();
    std::vector<std::string> taps;
    auto a = r->timerSignal().subscribe([&](const auto&) { taps.push_back("timer"); });
    auto b = r->alarmSignal().subscribe([&](const auto&) { taps.push_back("alarm"); });
    auto c = r->shareSignal().subscribe([&](const auto&) { taps.push_back("share"); });
    driver->tap(r->timerButton());
    driver->tap(r->alarmButton());
    driver->tap(r->shareButton());
    EXPECT_EQ(taps, (std::vector<std::string>{"timer", "alarm", "share"}));

    const ui::CGRect f[] = {r->addRemoveButton().frame(), r->timerButton().frame(), r->playButton().frame(),
                            r->alarmButton().frame(), r->shareButton().frame()};
    EXPECT_NEAR(f[0].minX(), 15, 0.5);
    EXPECT_NEAR(f[4].maxX(), 320 - 15, 0.5);
    const double gap = f[1].minX() - f[0].maxX();
    EXPECT_GT(gap, 0);
    for (int i = 1; i < 4; ++i) EXPECT_NEAR(f[i + 1].minX() - f[i].maxX(), gap, 0.5) << i;
    EXPECT_NEAR(f[2].midX(), 160, 0.5);
}

}  // namespace
