#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "PlayerFixture.h"
#include "device/Device.h"
#include "ui/core/UITouch.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/player/VTOStickyPlayerStationBannerView.h"
#include "ui/player/VTOStickyPlayerViewController.h"

using namespace vantuo;

namespace {

using vantuo::VTOStationBannerView;
using vantuo::VTOStickyPlayerStationBannerView;
using vantuo::VTOStickyPlayerViewController;
using vantuo::test::PlayerTest;

class StickyPlayerTest : public PlayerTest {
protected:
    std::shared_ptr<VTOStickyPlayerStationBannerView> makeBanner() {
        auto banner = ui::UIView::make<VTOStickyPlayerStationBannerView>();
        banner->setTranslatesAutoresizingMaskIntoConstraints(true);
        return add(banner, {0, 500, 375, VTOStickyPlayerStationBannerView::barHeight()});
    }
    void snapshot(const char* name) {
        if (const char* folder = std::getenv("VANTUO_UI_SNAPSHOTS")) {
            host->renderFrame();
            driver->snapshot(std::filesystem::path(folder) / name);
        }
    }
};

// A bar made while a radio is current shows that radio's station and title
// at once; switching stations clears the title, and the old radio's titles
// never reach the new station.
TEST_F(StickyPlayerTest, FollowsTheRadioAndItsTitle) {
    auto first = play(radioStation("1"), kRadioStatePlaying);
    first->reportTitle("Artist - First Song");
    runUntilIdle();

    auto banner = makeBanner();
    EXPECT_EQ(banner->stationLabel()->text(), "Radio 1");
    EXPECT_EQ(banner->titleLabel()->text(), "Artist - First Song");
    EXPECT_EQ(banner->playButton().playState(), 3);
    snapshot("sticky-playing.png");

    auto second = play(radioStation("2", "http://radio.test/two"), kRadioStateConnecting);
    EXPECT_EQ(banner->stationLabel()->text(), "Radio 2");
    EXPECT_EQ(banner->titleLabel()->text(), "");
    first->reportTitle("Artist - Late Title");
    runUntilIdle();
    EXPECT_EQ(banner->titleLabel()->text(), "");
    second->reportTitle("Other - Second Song");
    runUntilIdle();
    EXPECT_EQ(banner->titleLabel()->text(), "Other - Second Song");
}

// Playing: bright background, equaliser and title shown, full-strength
// name; connecting, buffering and error keep the last look; stopped:
// paused background, dimmed name, no equaliser or title.
TEST_F(StickyPlayerTest, LookFollowsThePlayState) {
    auto banner = makeBanner();
    EXPECT_EQ(banner->background().image(), image("sticky_background_paused"));
    // Nothing plays yet: the equaliser stands still (an idle window draws nothing).
    EXPECT_FALSE(banner->eqView().isAnimating());
    auto engine = play(radioStation("1"), kRadioStatePlaying);
    const auto lookIs = [&](bool playing) {
        EXPECT_EQ(banner->background().image(), image(playing ? "sticky_background" : "sticky_background_paused"));
        EXPECT_EQ(banner->eqView().isHidden(), !playing);
        EXPECT_EQ(banner->titleLabel()->isHidden(), !playing);
        EXPECT_NEAR(banner->stationLabel()->textColor()->alpha(), playing ? 1.0 : 0.6, 1e-6);
    };
    lookIs(true);
    EXPECT_TRUE(banner->eqView().isAnimating());
    EXPECT_EQ(banner->eqView().animationImages().size(), 21u);
    for (int state : {kRadioStateBuffering, kRadioStateConnecting, kRadioStateError}) {
        engine->report(state);
        runUntilIdle();
        lookIs(true);
    }
    engine->report(kRadioStateStopped);
    runUntilIdle();
    lookIs(false);
    EXPECT_FALSE(banner->eqView().isAnimating());
    snapshot("sticky-stopped.png");
}

// While a station plays only the equaliser moves: the frames drawn over two
// seconds of the clock are the equaliser's steps at a rate the eye needs
// (about ten a second, a pass still a second long), and each frame redraws
// the equaliser's square alone.
TEST_F(StickyPlayerTest, PlayingRedrawsOnlyTheEqualiserAFewTimesASecond) {
    auto banner = makeBanner();
    play(radioStation("1"), kRadioStatePlaying);
    driver->advance(0.5);
    host->renderFrame();
    const ui::CGRect eq = driver->frameInWindow(banner->eqView());
    const double scale = host->screen().scale();
    int frames = 0;
    for (int step = 0; step < 200; ++step) {
        driver->advance(0.01);
        if (!host->renderFrame()) continue;
        ++frames;
        // The equaliser's images reach a little past its view (they stand
        // at its lower left): a square of about 25 points, never the bar.
        for (const ui::PixelRect& r : host->renderer().damage()) {
            const ui::CGRect points{{r.x / scale, r.y / scale}, {r.width / scale, r.height / scale}};
            EXPECT_TRUE(points.intersects(eq));
            EXPECT_LE(points.width(), 32);
            EXPECT_LE(points.height(), 32);
        }
    }
    EXPECT_GE(frames, 16);
    EXPECT_LE(frames, 26);
}

// Only touches on the bar itself count as banner taps: the name does, the
// arrow area and the play button do not, and the mask of a station that
// may not be played takes every touch.
TEST_F(StickyPlayerTest, TapAreas) {
    auto banner = makeBanner();
    int presented = 0;
    VTOStationBannerView::setFullscreenPlayerPresenter([&](VTOStationBannerView&) { ++presented; });
    std::vector<ns::Value> taps;
    banner->tapSignal().subscribe([&](const ns::Value& v) { taps.push_back(v); });
    play(radioStation("1"), kRadioStatePlaying);
    host->renderFrame();

    driver->tap(*banner->stationLabel());
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(taps[0].valueForKey("uid")->asString(), "1");
    EXPECT_EQ(presented, 1);

    driver->tap(banner->fspButtonView());
    driver->tap(banner->playButton());
    EXPECT_EQ(taps.size(), 1u);
    EXPECT_EQ(count("VTOPauseNotification"), 1u);

    play(station(R"({"id": 5, "name": "Blocked", "playable": "NOT_PLAYABLE",
                     "streamUrls": [{"streamUrl": "http://radio.test/5"}]})"),
         kRadioStateStopped);
    host->renderFrame();
    ASSERT_TRUE(banner->disabledStationViewMask());
    snapshot("sticky-blocked.png");
    posted.clear();
    driver->tap(*banner->stationLabel());
    driver->tap(banner->playButton());
    EXPECT_EQ(taps.size(), 1u);
    EXPECT_TRUE(posted.empty());
}

// The bar's geometry: 55 points high on a phone and 66 on a pad, the
// arrow area H/2 - 5 wide, the logo H - 14 square, the play button
// (H - 4) x H inset 5, the name between them.
TEST_F(StickyPlayerTest, GeometryByIdiom) {
    struct Case {
        device::UserInterfaceIdiom idiom;
        double h, arrow, eqBottomInset;
    };
    for (const Case& c : {Case{device::UserInterfaceIdiom::Phone, 55, 22.5, 11},
                          Case{device::UserInterfaceIdiom::Pad, 66, 28, 12}}) {
        SCOPED_TRACE(c.h);
        device::Device::setProfileProvider([idiom = c.idiom] { return device::DeviceProfile{idiom}; });
        auto banner = makeBanner();
        EXPECT_EQ(banner->intrinsicContentSize().height, c.h);
        EXPECT_EQ(banner->frame().size.height, c.h);
        host->renderFrame();
        const double logo = c.h - 14, play = c.h - 4;
        EXPECT_EQ(driver->frameInWindow(banner->fspButtonView()), (ui::CGRect{0, 500, c.arrow, c.h}));
        EXPECT_EQ(driver->frameInWindow(banner->stationLogo()),
                  (ui::CGRect{c.arrow + 5, 500 + (c.h - logo) / 2, logo, logo}));
        EXPECT_EQ(driver->frameInWindow(banner->playButton()), (ui::CGRect{375 - 5 - play, 500, play, c.h}));
        const auto name = driver->frameInWindow(*banner->stationLabel());
        EXPECT_EQ(name.origin.x, c.arrow + 5 + logo + 7);
        EXPECT_EQ(name.origin.y, 506);
        EXPECT_EQ(name.origin.x + name.size.width, 375 - 5 - play - 7);
        const auto eq = driver->frameInWindow(banner->eqView());
        EXPECT_EQ(eq.origin.y + eq.size.height, 500 + c.h - c.eqBottomInset);
        banner->removeFromSuperview();
    }
    device::Device::setProfileProvider(nullptr);
}

// The controller: no tap signal before the view loads; loading delivers it
// to an early observer; it carries stations only.
TEST_F(StickyPlayerTest, ControllerTapSignal) {
    auto controller = ui::UIViewController::make<VTOStickyPlayerViewController>();
    std::vector<rx::Signal<ns::Value>> signals;
    auto observation = controller->tapSignalObservable().observe([&](const auto& s) { signals.push_back(s); });
    ASSERT_EQ(signals.size(), 1u);
    EXPECT_FALSE(signals[0]);
    EXPECT_FALSE(controller->tapSignal());

    controller->loadViewIfNeeded();
    ASSERT_EQ(signals.size(), 2u);
    ASSERT_TRUE(signals[1]);
    EXPECT_EQ(controller->view().get(), &controller->banner());

    std::vector<ns::Value> stations;
    controller->tapSignal().subscribe([&](const ns::Value& v) { stations.push_back(v); });
    controller->view()->setFrame({0, 500, 375, 55});
    host->window().addSubview(controller->view());
    host->renderFrame();
    driver->tap(*controller->banner().stationLabel());
    EXPECT_TRUE(stations.empty());
}

// A plain host controller can show the sticky player standing alone: the
// bar is laid out at its height and a tap on it reaches the host.
TEST_F(StickyPlayerTest, StandsAloneInAPlainHost) {
    auto host_ = ui::UIViewController::make<ui::UIViewController>();
    host->window().setRootViewController(host_);
    auto sticky = ui::UIViewController::make<VTOStickyPlayerViewController>();
    host_->addChildViewController(sticky);
    host_->view()->addSubview(sticky->view());
    sticky->didMoveToParentViewController(host_.get());
    const double h = VTOStickyPlayerStationBannerView::barHeight();
    sticky->view()->setTranslatesAutoresizingMaskIntoConstraints(true);
    sticky->view()->setFrame({0, host_->view()->bounds().size.height - h, host_->view()->bounds().size.width, h});

    play(radioStation("1"), kRadioStatePlaying);
    std::vector<ns::Value> stations;
    sticky->tapSignal().subscribe([&](const ns::Value& v) { stations.push_back(v); });
    host->renderFrame();
    EXPECT_TRUE(driver->isVisible(*sticky->banner().stationLabel()));
    EXPECT_EQ(driver->textOf(*sticky->banner().stationLabel()), "Radio 1");
    driver->tap(*sticky->banner().stationLabel());
    ASSERT_EQ(stations.size(), 1u);
    EXPECT_EQ(stations[0].valueForKey("name")->asString(), "Radio 1");

    // Pause and play from the bar reach the router.
    startRouter();
    driver->tap(sticky->banner().playButton());
    runUntilIdle();
    EXPECT_EQ(radios.back()->pauses, 1);
    EXPECT_EQ(sticky->banner().playButton().playState(), 0);
    snapshot("sticky-standalone.png");
}

}  // namespace
