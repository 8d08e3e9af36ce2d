/*
 * Tests scroll view behaviour by sending synthetic touches and wheel events through a window, and
 * by moving the sandbox's clock with advance and runUntilIdle. The fixture puts a 320x400 scroll
 * view with 2000-point-high content into a 320x480 window, so the largest vertical offset is 1600.
 * A recording delegate logs the drag, deceleration and animation callbacks in order, keeps the
 * lift velocity and the proposed stop offset, and can replace that stop offset. Each test drives a
 * gesture, lets time pass, and then checks the offset, the deceleration state or the logged
 * callbacks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/TestEnvironment.h"
#include "ui/core/UIScrollView.h"
#include "ui/core/UIWindow.h"

using namespace ui;

namespace {

// Keeps callback names in the order they arrive; didScroll only bumps a counter, so the many
// scroll notifications do not crowd the ordered log.
struct ScrollRecorder : UIScrollViewDelegate {
    std::vector<std::string> events;
    int scrolls = 0;
    CGPoint velocity;
    // When set, scrollViewWillEndDragging overwrites the scroll view's proposed target with this
    // value. proposed still holds what the scroll view offered.
    std::optional<CGPoint> retarget;
    CGPoint proposed;
    void scrollViewDidScroll(UIScrollView&) override { ++scrolls; }
    void scrollViewWillBeginDragging(UIScrollView&) override { events.push_back("willBeginDragging"); }
    void scrollViewWillEndDragging(UIScrollView&, CGPoint v, CGPoint* target) override {
        events.push_back("willEndDragging");
        velocity = v;
        // The proposal is copied before it may be overwritten, so tests can compare the final stop
        // against the scroll view's own estimate.
        proposed = *target;
        if (retarget) *target = *retarget;
    }
    void scrollViewDidEndDragging(UIScrollView&, bool decelerate) override {
        events.push_back(decelerate ? "didEndDragging+decelerate" : "didEndDragging");
    }
    void scrollViewWillBeginDecelerating(UIScrollView&) override { events.push_back("willBeginDecelerating"); }
    void scrollViewDidEndDecelerating(UIScrollView&) override { events.push_back("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(UIScrollView&) override { events.push_back("didEndScrollingAnimation"); }
};

class Scrolling : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        window = UIView::make<UIWindow>(CGRect{0, 0, 320, 480});
        scroll = UIView::make<UIScrollView>(CGRect{0, 0, 320, 400});
        // Content 2000 high in a 400-high view: maximum y offset is 2000 - 400 = 1600, the end
        // value the fling and wheel tests expect.
        scroll->setContentSize({320, 2000});
        delegate = std::make_shared<ScrollRecorder>();
        scroll->setDelegate(delegate);
        window->addSubview(scroll);
    }
    // Drags the finger by `dy` (negative: up, scrolling down) in `seconds`;
    // `hold` rests before lifting.
    void drag(CGPoint from, CGPoint by, double seconds, double hold = 0, int steps = 10) {
        // All events use touch id 7 so that down, moves and up form one touch. Move i lands at the
        // fraction i/steps of the way: by.y = -100 with 10 steps gives 10-point moves, each after
        // seconds/10.
        window->touchDown(7, from);
        for (int i = 1; i <= steps; ++i) {
            advance(seconds / steps);
            window->touchMove(7, {from.x + by.x * i / steps, from.y + by.y * i / steps});
        }
        // Resting before lifting lets the lift carry no speed; the tests that hold expect
        // didEndDragging without deceleration.
        if (hold > 0) advance(hold);
        window->touchUp(7, {from.x + by.x, from.y + by.y});
        // Lets the work queued by the lift run before the test looks at the result.
        runUntilIdle();
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIScrollView> scroll;
    std::shared_ptr<ScrollRecorder> delegate;
};

}  // namespace

TEST_F(Scrolling, DragMovesTheBoundsOriginAndSubviewsFollow) {
    auto row = UIView::make(CGRect{0, 300, 320, 44});
    scroll->addSubview(row);
    // Finger goes up 100 points from y 350, slowly, then rests, so the view stops where the finger
    // left it.
    drag({160, 350}, {0, -100}, 0.3, 0.3);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 100);
    EXPECT_DOUBLE_EQ(scroll->bounds().origin.y, 100);
    // The row now shows 100 points higher on screen and is hit there.
    EXPECT_EQ(row->convertPointToView({0, 0}, nullptr), (CGPoint{0, 200}));
    EXPECT_EQ(window->hitTest({10, 210}, nullptr), row.get());
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"willBeginDragging", "willEndDragging", "didEndDragging"}));
}

TEST_F(Scrolling, FlingDeceleratesOnTheClockToTheTargetItAnnounced) {
    // 150 points in 0.15 s is 1000 points per second, and with no hold the finger lifts while
    // still moving.
    drag({160, 395}, {0, -150}, 0.15);
    ASSERT_TRUE(scroll->isDecelerating());
    // 1000 points per second upwards: the content moves down the page.
    EXPECT_NEAR(delegate->velocity.y, 1.0, 0.05) << "points per millisecond";
    const double target = delegate->proposed.y;
    // Expected stop is the offset at lift (150) plus the speed divided by the deceleration rate,
    // within 30 points.
    EXPECT_NEAR(target, 150 + 1000 / UIScrollView::kDecelerationRate, 30);
    const double early = scroll->contentOffset().y;
    advance(0.2);
    EXPECT_GT(scroll->contentOffset().y, early);
    // After 0.2 s the offset must lie strictly between the lift value and the target, so the
    // motion takes time rather than jumping.
    EXPECT_LT(scroll->contentOffset().y, target);
    advance(10);
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, target);
    EXPECT_EQ(delegate->events.back(), "didEndDecelerating");
    // A single end notification even though the clock runs 10 s past the stop.
    EXPECT_EQ(std::count(delegate->events.begin(), delegate->events.end(), "didEndDecelerating"), 1);
}

TEST_F(Scrolling, DelegateTargetOffsetIsWhereItStops) {
    delegate->retarget = CGPoint{0, 440};
    drag({160, 395}, {0, -150}, 0.15);
    advance(10);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 440);
    // Targets beyond the content are held to it.
    delegate->retarget = CGPoint{0, 99999};
    drag({160, 395}, {0, -150}, 0.15);
    advance(10);
    // The 99999 request is clamped to the largest offset, 1600 here.
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, scroll->maximumContentOffset().y);
}

TEST_F(Scrolling, FlingNeverPassesTheEnds) {
    // Starting at offset 0 and flinging toward negative offsets; after 10 s the view must rest at
    // the top, not beyond it.
    drag({160, 100}, {0, 200}, 0.1);  // at the top, pulling down hard
    advance(10);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
    scroll->setContentOffset({0, 1500});
    // From 1500, a 300-point flick in 0.1 s would overshoot the end by far; it must stop at 1600.
    drag({160, 390}, {0, -300}, 0.1);
    advance(10);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 1600);
}

TEST_F(Scrolling, PullingPastTheTopBouncesBack) {
    window->touchDown(7, {160, 100});
    // Ten 10-point moves over 0.3 s pull the content 100 points down while it is already at the
    // top.
    for (int i = 1; i <= 10; ++i) {
        advance(0.03);
        window->touchMove(7, {160, 100.0 + 10 * i});
    }
    // Rubber band: half the finger's way beyond the edge.
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, -50);
    advance(0.3);
    window->touchUp(7, {160, 200});
    runUntilIdle();
    // The bounce back to 0 runs on the clock after the lift.
    advance(3);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);

    scroll->setBounces(false);
    // With bounces off, the same 100-point pull leaves the offset at 0.
    drag({160, 100}, {0, 100}, 0.3, 0.3);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
}

TEST_F(Scrolling, PagingStopsOnPagesAndTurnsAtMostOne) {
    // Pages are the view's 400-point height, so page n ends at offset n * 400. The cases run in
    // order, each starting from the page the last one reached.
    scroll->setPagingEnabled(true);
    struct Case {
        double dy;      // finger movement
        double seconds; // over how long
        double hold;    // rest before lifting
        double page;    // expected page after
    } cases[] = {
        {-150, 0.5, 0.3, 0},   // less than half a page, slowly: back
        {-250, 0.5, 0.3, 1},   // more than half: next
        {-60, 0.05, 0, 2},     // a short flick turns one page
        {-390, 0.05, 0, 3},    // a hard flick still only one
        {100, 0.05, 0, 2},     // and back
    };
    for (const auto& c : cases) {
        // Upward strokes start at y 395 and downward ones at y 5, so even the 390-point stroke
        // stays inside the 0..400 view.
        drag({160, c.dy < 0 ? 395.0 : 5.0}, {0, c.dy}, c.seconds, c.hold);
        advance(3);
        EXPECT_DOUBLE_EQ(scroll->contentOffset().y, c.page * 400) << "move " << c.dy;
        EXPECT_FALSE(scroll->isDecelerating());
    }
}

TEST_F(Scrolling, AnimatedOffsetTakesItsTimeOnTheClock) {
    scroll->setContentOffset({0, 600}, true);
    // An animated change leaves the offset where it was until time passes.
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
    advance(UIScrollView::kAnimationDuration / 2);
    // Half the duration should give roughly half of the 600-point distance, within 30 points.
    EXPECT_NEAR(scroll->contentOffset().y, 300, 30);
    advance(UIScrollView::kAnimationDuration);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 600);
    // Only the animation's end is logged, no drag or deceleration callbacks; scrolls above 5 shows
    // didScroll fires repeatedly during the animation.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"didEndScrollingAnimation"}));
    EXPECT_GT(delegate->scrolls, 5);
}

TEST_F(Scrolling, WheelScrollsWithinTheContent) {
    // sendScroll returns whether the wheel event was taken.
    EXPECT_TRUE(window->sendScroll({160, 200}, {0, 120}));
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 120);
    EXPECT_TRUE(window->sendScroll({160, 200}, {0, 99999}));
    // A 99999 delta is clamped to the 1600 end.
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 1600);
    EXPECT_FALSE(window->sendScroll({160, 200}, {0, 10})) << "already at the end";
    // y 440 is below the 400-high scroll view, so no scroll view takes the event.
    EXPECT_FALSE(window->sendScroll({160, 440}, {0, -10})) << "outside the scroll view";
}

TEST_F(Scrolling, DisabledOrContentThatFitsDoesNotMove) {
    scroll->setScrollEnabled(false);
    drag({160, 350}, {0, -100}, 0.3, 0.3);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
    scroll->setScrollEnabled(true);
    // Content 300 high in a 400-high view leaves no room to scroll.
    scroll->setContentSize({320, 300});
    drag({160, 350}, {0, -100}, 0.3, 0.3);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
    scroll->setAlwaysBounceVertical(true);
    window->touchDown(7, {160, 350});
    advance(0.1);
    window->touchMove(7, {160, 250});
    // The 100-point pull is halved by the rubber band, since the largest offset is 0.
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 50) << "bounces although the content fits";
    window->touchUp(7, {160, 250});
    advance(3);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
}

TEST_F(Scrolling, HorizontalStrokeInAVerticalListIsLeftToAnOuterScroller) {
    auto outer = UIView::make<UIScrollView>(CGRect{0, 0, 320, 400});
    // The outer view scrolls sideways only (960 wide, three 320-point widths), and the inner view
    // scrolls vertically only.
    outer->setContentSize({960, 400});
    scroll->removeFromSuperview();
    window->addSubview(outer);
    outer->addSubview(scroll);
    // A horizontal stroke inside the inner view moves only the outer view.
    drag({160, 200}, {-120, 0}, 0.3, 0.3);
    EXPECT_DOUBLE_EQ(outer->contentOffset().x, 120);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
    // A vertical stroke moves only the inner view, and the outer view keeps its earlier 120.
    drag({160, 300}, {0, -120}, 0.3, 0.3);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 120);
    EXPECT_DOUBLE_EQ(outer->contentOffset().x, 120);
}

TEST_F(Scrolling, IndicatorsShowWhileMovingAndFadeAfter) {
    // Indicators stay invisible at rest.
    EXPECT_EQ(scroll->verticalScrollIndicator().alpha(), 0);
    window->touchDown(7, {160, 300});
    advance(0.1);
    window->touchMove(7, {160, 200});
    auto& bar = scroll->verticalScrollIndicator();
    EXPECT_EQ(bar.alpha(), 1);
    // In content space, at the right edge of what shows, 400/2000 of the track long.
    const CGRect f = bar.frame();
    EXPECT_NEAR(f.maxX(), 318, 0.01);
    // (400 - 7) * 400 / 2000 = 78.6 points, the visible fraction of the content applied to the
    // track.
    EXPECT_NEAR(f.height(), (400 - 7) * 400.0 / 2000, 0.01);
    EXPECT_GE(f.minY(), scroll->contentOffset().y);
    // The indicator must be one of the last two subviews, so it draws above the content.
    EXPECT_EQ(scroll->subviews().back().get() == &bar || scroll->subviews().end()[-2].get() == &bar, true);
    EXPECT_EQ(scroll->horizontalScrollIndicator().alpha(), 0) << "nothing to scroll sideways";
    advance(0.2);
    window->touchUp(7, {160, 200});
    // After the lift and one second the indicator has faded back to alpha 0.
    advance(1);
    EXPECT_EQ(bar.alpha(), 0);
}
