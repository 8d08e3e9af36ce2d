/*
 * Tests gesture recognizers on a window fed synthetic touches while the sandbox clock is moved by
 * hand. Each test builds on the Gestures fixture, which puts one TouchLog view into a window. The
 * TouchLog records the touch callbacks the view itself receives, so a test can see whether a
 * recognizer cancelled the view's touch or let it finish. stroke and tapAt send touches, advance
 * the clock and then run until idle, so every action and timer has run before a check looks at the
 * result. counting builds a recognizer whose counter goes up once for each recognition.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/TestEnvironment.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/core/UIScrollView.h"
#include "ui/core/UIWindow.h"

using namespace ui;

namespace {

// Records what the view itself receives.
class TouchLog : public UIView {
public:
    using UIView::UIView;
    std::vector<std::string> calls;
    void touchesBegan(const UITouchSet&, UIEvent*) override { calls.push_back("began"); }
    void touchesMoved(const UITouchSet&, UIEvent*) override {
        // Runs of moves fold into a single "moved" entry, so the log does not depend on the number
        // of steps: a stroke of eight steps still logs began, moved, ended.
        if (calls.empty() || calls.back() != "moved") calls.push_back("moved");
    }
    void touchesEnded(const UITouchSet&, UIEvent*) override { calls.push_back("ended"); }
    void touchesCancelled(const UITouchSet&, UIEvent*) override { calls.push_back("cancelled"); }
};

class Gestures : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        window = UIView::make<UIWindow>(CGRect{0, 0, 320, 480});
        // The view covers window points 20 to 220 on each axis, so (100, 100) falls inside it and
        // (260, 40) falls outside it.
        view = UIView::make<TouchLog>(CGRect{20, 20, 200, 200});
        window->addSubview(view);
    }

    // A finger put down at `from`, moved in `steps` to `to` over `seconds`, lifted.
    void stroke(CGPoint from, CGPoint to, double seconds = 0.2, int steps = 8) {
        window->touchDown(1, from);
        // Each step advances seconds/steps and moves the fraction i/steps of the way. With the
        // defaults of 0.2 s in 8 steps, that is a move every 0.025 s. The last step lands exactly
        // on `to`, so the lift adds no movement of its own.
        for (int i = 1; i <= steps; ++i) {
            advance(seconds / steps);
            const double f = double(i) / steps;
            window->touchMove(1, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
        }
        window->touchUp(1, to);
        runUntilIdle();
    }
    void tapAt(CGPoint p, std::uint64_t id = 1) {
        window->touchDown(id, p);
        // Down and up are 0.05 s apart and at the same point, so a tapAt has no movement.
        advance(0.05);
        window->touchUp(id, p);
        runUntilIdle();
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<TouchLog> view;
};

template <class G>
std::shared_ptr<G> counting(int& count) {
    // count is captured by reference and must outlive every action. A continuous recognizer counts
    // at Began and a discrete one at Ended. A pan that reports Began, Changed and Ended therefore
    // counts once.
    return std::make_shared<G>([&count](UIGestureRecognizer& g) {
        if (g.state() == UIGestureRecognizerState::Began || (g.state() == UIGestureRecognizerState::Ended && !g.isContinuous()))
            ++count;
    });
}

}  // namespace

TEST_F(Gestures, TapFiresOnceAndMovementPastTheSlopCancelsIt) {
    struct Case {
        double moveBy;
        int fires;
    } cases[] = {{0, 1}, {kTouchSlop - 2, 1}, {kTouchSlop + 5, 0}, {80, 0}};
    for (const auto& c : cases) {
        int fired = 0;
        auto tap = counting<UITapGestureRecognizer>(fired);
        view->addGestureRecognizer(tap);
        stroke({100, 100}, {100 + c.moveBy, 100});
        EXPECT_EQ(fired, c.fires) << "moved " << c.moveBy;
        // Whether the tap recognized or failed, the recognizer is back in Possible once the touch
        // is over.
        EXPECT_EQ(tap->state(), UIGestureRecognizerState::Possible) << "reset after the touch";
        view->removeGestureRecognizer(tap.get());
        // A second of clock between cases keeps each stroke apart in time from the one before it.
        advance(1);
    }
}

TEST_F(Gestures, RecognizedTapCancelsTheViewsTouchUnlessToldNotTo) {
    int fired = 0;
    auto tap = counting<UITapGestureRecognizer>(fired);
    view->addGestureRecognizer(tap);
    tapAt({100, 100});
    // The view's touch began, and the recognized tap then cancelled it, so the view never sees an
    // ended.
    EXPECT_EQ(view->calls, (std::vector<std::string>{"began", "cancelled"}));

    view->calls.clear();
    tap->setCancelsTouchesInView(false);
    advance(1);
    tapAt({100, 100});
    EXPECT_EQ(view->calls, (std::vector<std::string>{"began", "ended"}));
    EXPECT_EQ(fired, 2);
}

TEST_F(Gestures, TouchBelongsToTheViewHitAtTouchDown) {
    auto other = UIView::make<TouchLog>(CGRect{240, 20, 60, 60});
    window->addSubview(other);
    // The stroke ends inside `other` (window x 240 to 300, y 20 to 80). The touch still goes only
    // to the view it first hit.
    stroke({100, 100}, {260, 40});
    EXPECT_EQ(view->calls, (std::vector<std::string>{"began", "moved", "ended"}));
    EXPECT_TRUE(other->calls.empty());
}

TEST_F(Gestures, SwipeRecognizesOnlyItsDirections) {
    struct Case {
        UISwipeGestureRecognizerDirection allowed;
        CGPoint delta;
        bool fires;
    } cases[] = {
        {UISwipeGestureRecognizerDirectionLeft, {-100, 0}, true},
        {UISwipeGestureRecognizerDirectionLeft, {100, 0}, false},
        {UISwipeGestureRecognizerDirectionRight, {100, 10}, true},
        {UISwipeGestureRecognizerDirectionUp, {0, -90}, true},
        {UISwipeGestureRecognizerDirectionDown, {0, 90}, true},
        {UISwipeGestureRecognizerDirectionDown, {0, -90}, false},
        {UISwipeGestureRecognizerDirectionLeft | UISwipeGestureRecognizerDirectionRight, {-70, 0}, true},
        // Diagonal strokes are neither.
        {UISwipeGestureRecognizerDirectionRight, {80, 80}, false},
        // Too short.
        {UISwipeGestureRecognizerDirectionRight, {20, 0}, false},
    };
    for (const auto& c : cases) {
        int fired = 0;
        auto swipe = counting<UISwipeGestureRecognizer>(fired);
        swipe->setDirection(c.allowed);
        view->addGestureRecognizer(swipe);
        // Each case takes 0.1 s over 5 steps. For example, a move of -100 points covers 1000
        // points per second.
        stroke({110, 110}, {110 + c.delta.x, 110 + c.delta.y}, 0.1, 5);
        EXPECT_EQ(fired, c.fires ? 1 : 0) << "mask " << c.allowed << " delta " << c.delta.x << "," << c.delta.y;
        view->removeGestureRecognizer(swipe.get());
        advance(1);
    }
}

TEST_F(Gestures, SlowStrokeIsNoSwipe) {
    int fired = 0;
    auto swipe = counting<UISwipeGestureRecognizer>(fired);
    swipe->setDirection(UISwipeGestureRecognizerDirectionRight);
    view->addGestureRecognizer(swipe);
    // This moves 160 points in 4 s, which is 40 points per second over 40 steps of 0.1 s. The
    // distance is long enough, but the stroke is too slow.
    stroke({30, 100}, {190, 100}, 4.0, 40);
    EXPECT_EQ(fired, 0);
}

TEST_F(Gestures, SingleTapWaitsForTheDoubleTapToFail) {
    std::vector<std::string> fired;
    auto single = std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer&) { fired.push_back("single"); });
    auto twice = std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer&) { fired.push_back("double"); });
    twice->setNumberOfTapsRequired(2);
    // single may not recognize until twice has failed, so a lone tap is held back until no second
    // tap can come.
    single->requireGestureRecognizerToFail(twice);
    view->addGestureRecognizer(single);
    view->addGestureRecognizer(twice);

    tapAt({100, 100});
    EXPECT_TRUE(fired.empty()) << "still waiting for a second tap";
    // Once kMultiTapInterval has passed with no second tap, twice fails and the single tap fires.
    advance(kMultiTapInterval + 0.01);
    EXPECT_EQ(fired, (std::vector<std::string>{"single"}));

    fired.clear();
    advance(1);
    tapAt({100, 100});
    advance(0.1);
    // The second tap comes 0.1 s later and a point or two away, and it counts as the second tap of
    // the same double tap.
    tapAt({102, 101});
    advance(1);
    EXPECT_EQ(fired, (std::vector<std::string>{"double"}));
}

TEST_F(Gestures, TwoFingerTapNeedsTwoTouches) {
    int fired = 0;
    auto tap = counting<UITapGestureRecognizer>(fired);
    tap->setNumberOfTouchesRequired(2);
    view->addGestureRecognizer(tap);
    tapAt({100, 100});
    EXPECT_EQ(fired, 0);
    // Both touches go down together and lift together, which meets the two-touch requirement; the
    // single finger at 178 did not.
    window->touchesDown({{1, {80, 100}}, {2, {120, 100}}});
    advance(0.05);
    window->touchesUp({{1, {80, 100}}, {2, {120, 100}}});
    runUntilIdle();
    EXPECT_EQ(fired, 1);
}

TEST_F(Gestures, LongPressBeginsAfterItsDurationOnTheClock) {
    std::vector<UIGestureRecognizerState> states;
    auto press = std::make_shared<UILongPressGestureRecognizer>(
        [&](UIGestureRecognizer& g) { states.push_back(g.state()); });
    press->setMinimumPressDuration(0.5);
    view->addGestureRecognizer(press);

    window->touchDown(1, {100, 100});
    // 0.49 s is just under the 0.5 s minimum; the next 0.02 s takes it to 0.51 s and it begins.
    advance(0.49);
    EXPECT_TRUE(states.empty());
    advance(0.02);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], UIGestureRecognizerState::Began);
    // Once the press has begun, moving reports Changed, even 30 points from the start, and lifting
    // reports Ended.
    window->touchMove(1, {130, 100});
    window->touchUp(1, {130, 100});
    runUntilIdle();
    EXPECT_EQ(states, (std::vector<UIGestureRecognizerState>{UIGestureRecognizerState::Began,
                                                             UIGestureRecognizerState::Changed,
                                                             UIGestureRecognizerState::Ended}));

    // Drifting before the time is up is no long press.
    states.clear();
    window->touchDown(2, {100, 100});
    advance(0.2);
    // The finger drifts past the slop at 0.2 s, before the duration is up, so the press fails and
    // its action never runs.
    window->touchMove(2, {100, 100 + kTouchSlop + 5});
    advance(1);
    window->touchUp(2, {100, 120});
    runUntilIdle();
    EXPECT_TRUE(states.empty());
}

TEST_F(Gestures, PanReportsTranslationVelocityAndStates) {
    std::vector<UIGestureRecognizerState> states;
    CGPoint lastTranslation, endVelocity;
    auto pan = std::make_shared<UIPanGestureRecognizer>();
    pan->addTarget([&](UIGestureRecognizer& g) {
        auto& p = static_cast<UIPanGestureRecognizer&>(g);
        // Consecutive repeats of a state are dropped, so ten Changed callbacks are stored as one.
        if (states.empty() || states.back() != g.state()) states.push_back(g.state());
        lastTranslation = p.translationInView(view.get());
        if (g.state() == UIGestureRecognizerState::Ended) endVelocity = p.velocityInView(view.get());
    });
    view->addGestureRecognizer(pan);
    // 100 points right in 0.25 s: 400 points per second.
    stroke({50, 100}, {150, 100}, 0.25, 10);
    EXPECT_EQ(states, (std::vector<UIGestureRecognizerState>{UIGestureRecognizerState::Began,
                                                             UIGestureRecognizerState::Changed,
                                                             UIGestureRecognizerState::Ended}));
    // Translation is measured from where the finger went down: 150 - 50 = 100.
    EXPECT_DOUBLE_EQ(lastTranslation.x, 100);
    EXPECT_DOUBLE_EQ(lastTranslation.y, 0);
    EXPECT_NEAR(endVelocity.x, 400, 1);

    // In a view scaled by 2 the same movement is half as far.
    view->setTransform(CGAffineTransformMakeScale(2, 2));
    states.clear();
    stroke({100, 100}, {200, 100}, 0.25, 10);
    // The view is scaled by 2, so 100 window points are 50 points in the view's own coordinates.
    EXPECT_NEAR(lastTranslation.x, 50, 1e-9);

    // A finger that rests before lifting does not fling.
    view->setTransform(CGAffineTransformIdentity);
    window->touchDown(1, {50, 100});
    // This moves 100 points in 0.1 s and then rests 0.5 s before lifting, so the velocity at Ended
    // comes out as exactly zero.
    for (int i = 1; i <= 5; ++i) {
        advance(0.02);
        window->touchMove(1, {50.0 + 20 * i, 100});
    }
    advance(0.5);
    window->touchUp(1, {150, 100});
    runUntilIdle();
    EXPECT_EQ(endVelocity.x, 0);
}

TEST_F(Gestures, SetTranslationRestartsTheCount) {
    CGPoint t;
    auto pan = std::make_shared<UIPanGestureRecognizer>();
    pan->addTarget([&](UIGestureRecognizer& g) {
        auto& p = static_cast<UIPanGestureRecognizer&>(g);
        t = p.translationInView(nullptr);
        // The translation is zeroed when the pan begins at (70, 100), so later moves count from
        // that point.
        if (g.state() == UIGestureRecognizerState::Began) p.setTranslation({0, 0}, nullptr);
    });
    view->addGestureRecognizer(pan);
    window->touchDown(1, {50, 100});
    advance(0.02);
    window->touchMove(1, {70, 100});  // begins at +20, then zeroed
    advance(0.02);
    window->touchMove(1, {75, 90});
    // The move from (70, 100) to (75, 90) after the reset gives (5, -10).
    EXPECT_EQ(t, (CGPoint{5, -10}));
    window->touchUp(1, {75, 90});
    runUntilIdle();
}

TEST_F(Gestures, PanRecognizedCancelsTheViewsTouchAndAnyTap) {
    int taps = 0, pans = 0;
    view->addGestureRecognizer(counting<UITapGestureRecognizer>(taps));
    view->addGestureRecognizer(counting<UIPanGestureRecognizer>(pans));
    // The 100-point stroke is far past the slop. The tap fails, the pan recognizes, and the pan
    // cancels the view's touch.
    stroke({50, 100}, {150, 100});
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(pans, 1);
    EXPECT_EQ(view->calls, (std::vector<std::string>{"began", "cancelled"}));
}

TEST_F(Gestures, AncestorRecognizersSeeTouchesOfSubviews) {
    int windowTaps = 0, viewTaps = 0;
    auto outer = counting<UITapGestureRecognizer>(windowTaps);
    outer->setCancelsTouchesInView(false);
    window->addGestureRecognizer(outer);
    // The view's own tap does not set cancelsTouchesInView to false; only the window's does.
    view->addGestureRecognizer(counting<UITapGestureRecognizer>(viewTaps));
    tapAt({100, 100});
    // Two plain taps cannot both win without the delegate's say.
    EXPECT_EQ(viewTaps + windowTaps, 1);
    EXPECT_EQ(viewTaps, 1) << "the nearest recognizer wins";
}

namespace {
// The test changes these answers between taps. receive refuses every touch offered to the
// recognizer, and together lets it recognize alongside any other recognizer.
struct Delegate : UIGestureRecognizerDelegate {
    bool receive = true;
    bool together = false;
    bool shouldReceiveTouch(UIGestureRecognizer&, UITouch&) override { return receive; }
    bool shouldRecognizeSimultaneously(UIGestureRecognizer&, UIGestureRecognizer&) override { return together; }
};
}  // namespace

TEST_F(Gestures, DelegateDecidesWhatARecognizerSeesAndWhoRunsTogether) {
    int windowTaps = 0, viewTaps = 0;
    auto outer = counting<UITapGestureRecognizer>(windowTaps);
    auto inner = counting<UITapGestureRecognizer>(viewTaps);
    auto delegate = std::make_shared<Delegate>();
    // The delegate is attached only to the inner recognizer, and its answers alone let both taps
    // win together.
    inner->setDelegate(delegate);
    window->addGestureRecognizer(outer);
    view->addGestureRecognizer(inner);

    delegate->together = true;
    tapAt({100, 100});
    EXPECT_EQ(viewTaps, 1);
    EXPECT_EQ(windowTaps, 1);

    // Now the inner recognizer refuses the touch, so only the window's tap sees it and fires.
    delegate->receive = false;
    advance(1);
    tapAt({100, 100});
    EXPECT_EQ(viewTaps, 1) << "the refused touch never reached it";
    EXPECT_EQ(windowTaps, 2);
}

TEST_F(Gestures, DisabledRecognizerSeesNothing) {
    int fired = 0;
    auto tap = counting<UITapGestureRecognizer>(fired);
    tap->setEnabled(false);
    view->addGestureRecognizer(tap);
    tapAt({100, 100});
    EXPECT_EQ(fired, 0);
    // A disabled recognizer leaves the view's touch alone, so the view gets ended instead of
    // cancelled.
    EXPECT_EQ(view->calls, (std::vector<std::string>{"began", "ended"}));
}

TEST_F(Gestures, ActionMayRemoveItsOwnRecognizer) {
    int fired = 0;
    std::shared_ptr<UITapGestureRecognizer> tap;
    // The action removes its own recognizer and drops the test's handle to it. This can destroy
    // the recognizer while its own action is running, and the second tap finds nothing to fire.
    tap = std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer& g) {
        ++fired;
        view->removeGestureRecognizer(&g);
        tap.reset();
    });
    view->addGestureRecognizer(tap);
    tapAt({100, 100});
    tapAt({100, 100});
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(view->gestureRecognizers().empty());
}

TEST_F(Gestures, ViewDestroyedDuringAGestureHearsNothingMore) {
    int calls = 0;
    auto pan = std::make_shared<UIPanGestureRecognizer>([&](UIGestureRecognizer&) {
        ++calls;
        view->removeFromSuperview();
        view.reset();
    });
    view->addGestureRecognizer(pan);
    std::weak_ptr<UIPanGestureRecognizer> weak = pan;
    // After this reset, the view is the only owner the test leaves. When the action drops the
    // view, the weak pointer must expire.
    pan.reset();
    stroke({50, 100}, {150, 100});
    // After the first action removes the view, the rest of the stroke reaches no action.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(weak.expired());

    // A scroll view taken away by its own delegate mid-drag, too.
    auto scroll = UIView::make<UIScrollView>(CGRect{0, 0, 320, 480});
    // The content is 2000 points tall in a 480-point frame, so a vertical drag scrolls it.
    scroll->setContentSize({320, 2000});
    struct Closer : UIScrollViewDelegate {
        std::shared_ptr<UIScrollView>* holder;
        void scrollViewDidScroll(UIScrollView& sv) override {
            sv.removeFromSuperview();
            holder->reset();
        }
    };
    auto closer = std::make_shared<Closer>();
    // The delegate holds a pointer to the test's own shared_ptr, so it can drop the scroll view
    // from inside a callback.
    closer->holder = &scroll;
    scroll->setDelegate(closer);
    window->addSubview(scroll);
    // The 300-point upward drag scrolls. The first scroll callback removes the view and resets
    // `scroll`, and the rest of the drag must cope with that.
    stroke({100, 400}, {100, 100});
    EXPECT_EQ(scroll, nullptr);
}
