// The full-screen player's transition as a listener drives it: a downward
// stroke from the mini player pulls the player open, an upward stroke on
// the player pushes it away, and lifting the finger lets the rest run in
// steps on the clock (or back, when the finger turned round).
#include "ui/player/VTOFSPTransitionAnimation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "FullscreenFixture.h"
#include "ui/controls/UISlider.h"
#include "ui/player/VTOStickyPlayerStationBannerView.h"

using namespace vantuo;

namespace vantuo::test {
namespace {

// The tab interface's part: presents and dismisses the player for the pan.
class Host : public ui::UIViewController, public VTOTransitionAnimationDelegate {
public:
    void performPresentationTransition() override {
        auto fsp = VTOFullscreenPlayerController::init();
        fsp->setModalPresentationStyle(ui::UIModalPresentationStyle::Custom);
        fsp->setTransitioningDelegate(VTOFSPTransitionAnimation::instance());
        presentViewController(fsp, true);
        ++presentations;
    }
    void performDismissTransition() override {
        if (presentedViewController()) presentedViewController()->dismissViewControllerAnimated(true);
        ++dismissals;
    }
    int presentations = 0;
    int dismissals = 0;
};

class TransitionTest : public FullscreenTest {
protected:
    void SetUp() override {
        FullscreenTest::SetUp();
        host_ = ui::UIViewController::make<Host>();
        host->window().setRootViewController(host_);
        host_->view()->setBackgroundColor(ui::UIColor::whiteColor());
        sticky = ui::UIView::make(ui::CGRect{0, 550, 375, 66});
        sticky->setBackgroundColor(ui::UIColor::colorWithRGBA(0.1, 0.3, 0.6, 1));
        host_->view()->addSubview(sticky);
        transition = VTOFSPTransitionAnimation::initForPresentation(sticky);
        transition->setMainController(host_);
        resets_ = ns::NotificationCenter::defaultCenter().addObserver(
            kResetFullScreenTimerNotification, nullptr, nullptr, [this](const ns::Notification&) { ++resets; });
        makeCurrent(list(5, "Five")[1], 3);
        host->renderFrame();
    }
    void TearDown() override {
        resets_.remove();
        if (auto p = presented()) p->dismissViewControllerAnimated(false);
        transition.reset();
        host_.reset();
        FullscreenTest::TearDown();
    }
    std::shared_ptr<VTOFullscreenPlayerController> presented() const {
        return std::dynamic_pointer_cast<VTOFullscreenPlayerController>(host_->presentedViewController());
    }
    // One finger through the points, 1/60 s apart, then lifted.
    void stroke(const std::vector<ui::CGPoint>& points) {
        const std::uint64_t id = 900 + strokes_++;
        driver->window().touchDown(id, points.front());
        for (std::size_t i = 1; i < points.size(); ++i) {
            driver->advance(1.0 / 60);
            driver->window().touchMove(id, points[i]);
        }
        driver->window().touchUp(id, points.back());
        runUntilIdle();
    }
    static std::vector<ui::CGPoint> line(ui::CGPoint from, ui::CGPoint to, int steps = 12) {
        std::vector<ui::CGPoint> pts;
        for (int i = 0; i <= steps; ++i)
            pts.push_back({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
        return pts;
    }
    // Presents through a tap's path: a plain animated transition.
    std::shared_ptr<VTOFullscreenPlayerController> open() {
        host_->performPresentationTransition();
        driver->advance(1.5);
        host->renderFrame();
        return presented();
    }

    std::shared_ptr<Host> host_;
    std::shared_ptr<ui::UIView> sticky;
    std::shared_ptr<VTOFSPTransitionAnimation> transition;
    int resets = 0;

private:
    ns::NotificationCenter::Token resets_;
    int strokes_ = 0;
};

TEST_F(TransitionTest, ADownwardStrokeFromTheMiniPlayerOpensThePlayerInStepsOnTheClock) {
    stroke(line({187, 570}, {187, 650}));
    EXPECT_EQ(host_->presentations, 1);
    EXPECT_TRUE(transition->manualTransitioning());
    EXPECT_GT(resets, 0);
    // The rest runs in steps of 0.025 every 0.015 s; nothing moves without
    // the clock.
    runUntilIdle();
    EXPECT_TRUE(transition->manualTransitioning());
    driver->advance(0.1);
    if (const char* dir = std::getenv("VANTUO_SNAPSHOTS")) driver->snapshot(std::filesystem::path(dir) / "fsp_opening.png");
    driver->advance(1.0);
    host->renderFrame();
    auto player = presented();
    ASSERT_TRUE(player);
    EXPECT_FALSE(transition->manualTransitioning());
    EXPECT_FALSE(transition->transitionStartet());
    EXPECT_FALSE(transition->interactive());
    EXPECT_DOUBLE_EQ(player->view()->alpha(), 1.0);
    EXPECT_EQ(player->view()->frame(), host->window().bounds());
    EXPECT_TRUE(driver->isVisible(*player->carouselView()));
}

TEST_F(TransitionTest, StrokesThatDoNotQualifyStartNothing) {
    struct Case {
        const char* what;
        std::vector<ui::CGPoint> points;
        int resets;
    };
    const std::vector<Case> cases = {
        {"horizontal", line({100, 580}, {300, 590}), 0},
        {"down outside the mini player", line({187, 200}, {187, 320}), 0},
        {"up with nothing presented", line({187, 600}, {187, 500}), -1},
    };
    for (const auto& c : cases) {
        resets = 0;
        stroke(c.points);
        driver->advance(1.5);
        EXPECT_EQ(host_->presentations, 0) << c.what;
        EXPECT_FALSE(presented()) << c.what;
        if (c.resets == 0) EXPECT_EQ(resets, 0) << c.what;
    }
}

TEST_F(TransitionTest, ACancelledDismissalGivesThePlayerBackItsLookAndPlace) {
    auto player = open();
    ASSERT_TRUE(player);
    const ui::CGRect frame = player->view()->frame();
    // Up on the info area, then back down before lifting.
    auto pts = line({187, 200}, {187, 120}, 8);
    for (const auto& p : line({187, 120}, {187, 170}, 6)) pts.push_back(p);
    stroke(pts);
    EXPECT_EQ(host_->dismissals, 1);
    driver->advance(2.0);
    host->renderFrame();
    ASSERT_EQ(presented(), player);
    EXPECT_DOUBLE_EQ(player->view()->alpha(), 1.0);
    EXPECT_EQ(player->view()->frame(), frame);
    EXPECT_FALSE(transition->didCancel());  // reset when the transition ended
    EXPECT_FALSE(transition->transitionStartet());

    // A real push away dismisses it.
    stroke(line({187, 200}, {187, 60}));
    driver->advance(2.0);
    EXPECT_FALSE(presented());
}

TEST_F(TransitionTest, StrokesOnTheCarouselOrTheSliderNeverStartTheDismissal) {
    auto player = open();
    ASSERT_TRUE(player);
    for (ui::UIView* v : {static_cast<ui::UIView*>(player->carouselView()), player->carouselView()->currentItemView(),
                          static_cast<ui::UIView*>(player->volumeSlider())}) {
        const ui::CGPoint c = driver->centerOf(*v);
        stroke(line(c, {c.x, c.y - 150}));
        driver->advance(1.5);
        EXPECT_EQ(host_->dismissals, 0) << v->className();
        EXPECT_EQ(presented(), player);
    }
    // Neither recognises together with the carousel's or the slider's.
    EXPECT_FALSE(transition->shouldRecognizeSimultaneously(*transition->pangesture(),
                                                           player->carouselView()->panGestureRecognizer()));
}

TEST_F(TransitionTest, LiftingNearTheEndOrNearTheStartJumpsThere) {
    // Turned round just after the start: more than 0.975 of the duration
    // left and a cancelling velocity.
    auto back = line({187, 560}, {187, 580}, 4);
    for (const auto& p : line({187, 580}, {187, 560}, 8)) back.push_back(p);
    stroke(back);
    EXPECT_EQ(host_->presentations, 1);
    EXPECT_FALSE(transition->manualTransitioning());
    driver->advance(1.5);
    EXPECT_FALSE(presented());

    // Past the bottom edge: nothing left, no steps.
    sticky->setFrame({0, 0, 375, 66});  // a mini player under a 64-point bar
    host->renderFrame();
    stroke(line({187, 10}, {187, 760}, 20));
    EXPECT_FALSE(transition->manualTransitioning());
    driver->advance(1.5);
    ASSERT_TRUE(presented());
    EXPECT_TRUE(transition->normalNavigationLayout());
    EXPECT_TRUE(transition->topBarImageView());
}

// A view that counts its drawings.
class CountingView : public ui::UIView {
public:
    using ui::UIView::UIView;
    bool drawsContent() const override { return true; }
    void drawRect(cairo_t*, const ui::CGRect&) override { ++draws; }
    int draws = 0;
};

// Where the mini player has no size (on a tab that shows a mini player of
// its own) the strips cut from the tab interface have no pixel: drawing
// the tab interface for them, a whole window each, is wasted.
TEST_F(TransitionTest, StripsWithoutPixelsDrawNothing) {
    auto counter = ui::UIView::make<CountingView>(ui::CGRect{20, 200, 100, 100});
    host_->view()->addSubview(counter);
    sticky->setFrame(ui::CGRectZero);
    host->renderFrame();

    int before = counter->draws;
    host_->performPresentationTransition();  // the snapshots are made at once
    EXPECT_EQ(counter->draws, before) << "the tab interface was drawn for an empty strip";
    driver->advance(1.5);
    ASSERT_TRUE(presented());
    host->renderFrame();

    before = counter->draws;
    host_->performDismissTransition();
    EXPECT_EQ(counter->draws, before);
    driver->advance(1.5);
    EXPECT_FALSE(presented());
}

// The slide shows the player's picture from its first frame: a player
// made for the opening already stands on the playing station (the second
// of the list) with its labels, not on the list's first with none.
TEST_F(TransitionTest, TheSlideShowsThePlayingStationFromItsFirstFrame) {
    host_->performPresentationTransition();  // the picture is taken at once
    auto player = presented();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->carouselView()->currentItemIndex(), 1);
    EXPECT_EQ(player->name()->text(), "Station 2");
    EXPECT_EQ(player->location()->text(), "City 2");

    // Mid-slide, the part of the player that shows is what the player
    // shows when it has opened: its top rows, pinned to the moving edge.
    driver->advance(0.5);
    host->renderFrame();
    const ui::UIView* picture = nullptr;
    for (const auto& v : host->window().subviews().back()->subviews())  // the player's comes first
        if (!picture && v->bounds().width() == 375 && v->frame().minY() < 550 && v->frame().height() > 100)
            picture = v.get();
    ASSERT_TRUE(picture) << "no picture of the player mid-slide";
    const double top = picture->frame().minY();
    std::vector<ui::Renderer::Pixel> midSlide;
    for (double y : {30.0, 90.0, 150.0}) midSlide.push_back(driver->pixelAt({187, top + y}));
    driver->advance(1.5);
    host->renderFrame();
    ASSERT_TRUE(presented());
    std::size_t i = 0;
    // (Mid-slide the edge may stand between pixels: a shade apart.)
    for (double y : {30.0, 90.0, 150.0}) {
        const auto now = driver->pixelAt({187, y});
        const auto& then = midSlide[i++];
        EXPECT_LE(std::abs(now.r - then.r) + std::abs(now.g - then.g) + std::abs(now.b - then.b), 24) << "row " << y;
    }
}

// On a tab whose mini player is its own the tab interface's has no size:
// the player unrolls from the mini player that shows, not from the
// window's corner, and the area above it slides off the top.
TEST_F(TransitionTest, WithoutASizeTheOriginIsTheMiniPlayerThatShows) {
    sticky->setFrame(ui::CGRectZero);
    auto banner = ui::UIView::make<VTOStickyPlayerStationBannerView>();
    banner->setTranslatesAutoresizingMaskIntoConstraints(true);
    banner->setFrame({0, 120, 375, VTOStickyPlayerStationBannerView::barHeight()});
    host_->view()->addSubview(banner);
    host->renderFrame();

    host_->performPresentationTransition();
    ASSERT_TRUE(transition->topBarImageView());
    EXPECT_EQ(transition->topBarImageView()->frame(), (ui::CGRect{0, 0, 375, 120}));
    EXPECT_FALSE(transition->normalNavigationLayout());
    driver->advance(1.5);
    host->renderFrame();
    ASSERT_TRUE(presented());

    host_->performDismissTransition();
    driver->advance(1.5);
    host->renderFrame();
    EXPECT_FALSE(presented());
}

TEST_F(TransitionTest, DoesNothingOnThePadInLandscape) {
    host->setScreen(*ui::Screen::named("pad-landscape"));
    ui::Screen::setMain(*ui::Screen::named("pad-landscape"));
    runUntilIdle();
    resets = 0;
    stroke(line({187, 570}, {187, 650}));
    driver->advance(1.5);
    EXPECT_EQ(host_->presentations, 0);
    EXPECT_EQ(resets, 0);
}

}  // namespace
}  // namespace vantuo::test
