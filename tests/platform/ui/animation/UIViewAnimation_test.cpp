#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/RunLoop.h"
#include "support/TestEnvironment.h"
#include "ui/animation/UIViewAnimation.h"
#include "ui/core/NSLayoutConstraint.h"
#include "ui/core/UIWindow.h"

using namespace ui;

namespace {

class Animation : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        resetAnimationsForTesting();
        window = UIView::make<UIWindow>(CGRect{0, 0, 320, 480});
        window->makeKeyWindow();
        box = UIView::make<UIView>(CGRect{0, 0, 100, 50});
        window->addSubview(box);
    }
    void TearDown() override {
        resetAnimationsForTesting();
        Sandbox::TearDown();
    }
    // Counts calls of a completion and keeps what each call said.
    UIViewAnimationCompletion recordInto(std::vector<bool>& calls) {
        return [&calls](bool finished) { calls.push_back(finished); };
    }
    bool tickArmed() const { return ns::RunLoop::main().nextTimerDue() >= 0; }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIView> box;
};

TEST_F(Animation, PropertiesMoveAlongTheCurveOnTheClock) {
    struct Case {
        UIViewAnimationOptions curve;
        double atHalf;  // progress at half the duration
    };
    const Case cases[] = {
        {UIViewAnimationOptionCurveLinear, 0.5},
        {UIViewAnimationOptionCurveEaseInOut, 0.5},
        {UIViewAnimationOptionCurveEaseIn, 0.3154},
        {UIViewAnimationOptionCurveEaseOut, 0.6846},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.curve >> 16);
        box->setTransform(CGAffineTransformIdentity);
        box->setFrame({0, 0, 100, 50});
        box->setAlpha(1);
        box->setBackgroundColor(UIColor::redColor());
        std::vector<bool> done;
        animateWithDuration(1.0, 0, c.curve, [&] {
            box->setFrame({100, 200, 200, 50});  // centre (200, 225), 100 wider
            box->setAlpha(0);
            box->setBackgroundColor(UIColor::blueColor());
            box->setTransform(CGAffineTransformMakeScale(2, 2));
        }, recordInto(done));

        // At 0 %: everything still where it was.
        EXPECT_EQ(box->frame(), (CGRect{0, 0, 100, 50}));
        EXPECT_DOUBLE_EQ(box->alpha(), 1);
        EXPECT_TRUE(tickArmed());

        advance(0.5);
        const double p = c.atHalf;
        EXPECT_NEAR(box->center().x, 50 + 150 * p, 0.05);
        EXPECT_NEAR(box->center().y, 25 + 200 * p, 0.05);
        EXPECT_NEAR(box->bounds().width(), 100 + 100 * p, 0.05);
        EXPECT_NEAR(box->alpha(), 1 - p, 0.001);
        EXPECT_NEAR(box->backgroundColor()->red(), 1 - p, 0.001);
        EXPECT_NEAR(box->backgroundColor()->blue(), p, 0.001);
        EXPECT_NEAR(box->transform().a, 1 + p, 0.001);
        EXPECT_TRUE(done.empty());

        advance(0.5);
        EXPECT_EQ(box->center(), (CGPoint{200, 225}));
        EXPECT_EQ(box->bounds(), (CGRect{0, 0, 200, 50}));
        EXPECT_DOUBLE_EQ(box->alpha(), 0);
        EXPECT_TRUE(sameColor(box->backgroundColor(), UIColor::blueColor()));
        EXPECT_EQ(box->transform(), CGAffineTransformMakeScale(2, 2));
        EXPECT_EQ(done, std::vector<bool>{true});
        // Nothing moves: the frame tick is gone.
        EXPECT_FALSE(isAnimating());
        EXPECT_FALSE(tickArmed());
        advance(1);
        EXPECT_EQ(done.size(), 1u);
    }
}

TEST_F(Animation, ALaterAnimationOfTheSamePropertyInterruptsTheFirst) {
    struct Case {
        UIViewAnimationOptions options;
        double startsAt;  // alpha right after the second animation begins
    };
    // Begin-from-current-state picks up where the first was on screen;
    // otherwise the second starts from the first one's end.
    const Case cases[] = {{UIViewAnimationOptionBeginFromCurrentState, 0.75}, {0, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        box->setAlpha(1);
        std::vector<bool> first, second;
        animateWithDuration(1.0, 0, UIViewAnimationOptionCurveLinear, [&] { box->setAlpha(0); }, recordInto(first));
        advance(0.25);
        animateWithDuration(1.0, 0, UIViewAnimationOptionCurveLinear | c.options, [&] { box->setAlpha(1); },
                            recordInto(second));
        EXPECT_NEAR(box->alpha(), c.startsAt, 1e-6);
        runUntilIdle();
        EXPECT_EQ(first, std::vector<bool>{false});

        advance(0.5);
        EXPECT_NEAR(box->alpha(), c.startsAt + (1 - c.startsAt) * 0.5, 1e-3);
        advance(0.5);
        EXPECT_DOUBLE_EQ(box->alpha(), 1);
        EXPECT_EQ(first, std::vector<bool>{false});
        EXPECT_EQ(second, std::vector<bool>{true});
    }
}

TEST_F(Animation, InterruptingOnePropertyOfAGroupEndsTheGroupUnfinishedWhenTheRestArrives) {
    std::vector<bool> first;
    animateWithDuration(1.0, 0, UIViewAnimationOptionCurveLinear, [&] {
        box->setAlpha(0);
        box->setCenter({200, 200});
    }, recordInto(first));
    advance(0.5);
    animateWithDuration(0, [&] { box->setAlpha(0.3); });  // a zero duration sets at once
    EXPECT_DOUBLE_EQ(box->alpha(), 0.3f);
    runUntilIdle();
    EXPECT_TRUE(first.empty());  // the centre still moves
    advance(0.5);
    EXPECT_EQ(box->center(), (CGPoint{200, 200}));
    EXPECT_DOUBLE_EQ(box->alpha(), 0.3f);
    EXPECT_EQ(first, std::vector<bool>{false});
}

TEST_F(Animation, ACompletionCanStartTheNextAnimation) {
    std::vector<bool> second;
    animateWithDuration(0.5, 0, UIViewAnimationOptionCurveLinear, [&] { box->setAlpha(0); }, [&](bool) {
        animateWithDuration(0.5, 0, UIViewAnimationOptionCurveLinear, [&] { box->setAlpha(1); }, recordInto(second));
    });
    advance(0.5);
    EXPECT_NEAR(box->alpha(), 0, 1e-6);
    EXPECT_TRUE(isAnimating(*box));
    advance(0.25);
    EXPECT_NEAR(box->alpha(), 0.5, 1e-3);
    advance(0.25);
    EXPECT_DOUBLE_EQ(box->alpha(), 1);
    EXPECT_EQ(second, std::vector<bool>{true});
    EXPECT_FALSE(tickArmed());
}

TEST_F(Animation, DelayKeepsTheStartValueUntilItPasses) {
    std::vector<bool> done;
    animateWithDuration(1.0, 0.5, UIViewAnimationOptionCurveLinear, [&] { box->setCenter({150, 25}); },
                        recordInto(done));
    advance(0.4);
    EXPECT_EQ(box->center(), (CGPoint{50, 25}));
    advance(0.6);  // half-way through the movement
    EXPECT_NEAR(box->center().x, 100, 0.05);
    advance(0.4);
    EXPECT_TRUE(done.empty());
    advance(0.1);
    EXPECT_EQ(box->center(), (CGPoint{150, 25}));
    EXPECT_EQ(done, std::vector<bool>{true});
}

TEST_F(Animation, ABlockThatChangesNothingCompletesOnceAtOnce) {
    std::vector<bool> done;
    animateWithDuration(1.0, [] {}, recordInto(done));
    EXPECT_FALSE(tickArmed());
    runUntilIdle();
    EXPECT_EQ(done, std::vector<bool>{true});
}

TEST_F(Animation, LayoutInsideTheBlockAnimatesTheNewFrames) {
    box->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto width = box->widthAnchor().constraintEqualToConstant(100);
    NSLayoutConstraint::activateConstraints({width, box->heightAnchor().constraintEqualToConstant(40),
                                             box->leadingAnchor().constraintEqualToAnchor(window->leadingAnchor(), 10),
                                             box->topAnchor().constraintEqualToAnchor(window->topAnchor(), 20)});
    window->layoutIfNeeded();
    ASSERT_EQ(box->frame(), (CGRect{10, 20, 100, 40}));

    std::vector<bool> done;
    animateWithDuration(1.0, 0, UIViewAnimationOptionCurveLinear, [&] {
        width->setConstant(200);
        window->layoutIfNeeded();
    }, recordInto(done));
    EXPECT_EQ(box->frame(), (CGRect{10, 20, 100, 40}));
    advance(0.5);
    EXPECT_NEAR(box->frame().minX(), 10, 1e-6);
    EXPECT_NEAR(box->frame().width(), 150, 0.05);
    advance(0.5);
    EXPECT_EQ(box->frame(), (CGRect{10, 20, 200, 40}));
    EXPECT_EQ(done, std::vector<bool>{true});
}

TEST_F(Animation, PerformWithoutAnimationInsideABlockSetsAtOnce) {
    animateWithDuration(1.0, 0, UIViewAnimationOptionCurveLinear, [&] {
        box->setAlpha(0);
        performWithoutAnimation([&] { box->setCenter({10, 10}); });
    });
    EXPECT_EQ(box->center(), (CGPoint{10, 10}));
    EXPECT_DOUBLE_EQ(box->alpha(), 1);
    advance(0.5);
    EXPECT_EQ(box->center(), (CGPoint{10, 10}));
    EXPECT_NEAR(box->alpha(), 0.5, 1e-3);
}

TEST_F(Animation, MovingViewsTakeTouchesOnlyWhenAllowed) {
    struct Case {
        UIViewAnimationOptions options;
        bool hitWhileMoving;
    };
    const Case cases[] = {{0, false}, {UIViewAnimationOptionAllowUserInteraction, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        box->setCenter({50, 25});
        animateWithDuration(1.0, 0, c.options, [&] { box->setAlpha(0.5); });
        advance(0.5);
        EXPECT_EQ(window->hitTest({50, 25}, nullptr) == box.get(), c.hitWhileMoving);
        advance(0.5);
        EXPECT_EQ(window->hitTest({50, 25}, nullptr), box.get());
        EXPECT_TRUE(box->isUserInteractionEnabled());
        box->setAlpha(1);
    }
}

TEST_F(Animation, ADeadViewEndsItsAnimationUnfinished) {
    auto doomed = UIView::make<UIView>(CGRect{0, 0, 10, 10});
    window->addSubview(doomed);
    std::vector<bool> done;
    animateWithDuration(1.0, [&] { doomed->setAlpha(0); }, recordInto(done));
    doomed->removeFromSuperview();
    doomed.reset();
    advance(0.1);
    EXPECT_EQ(done, std::vector<bool>{false});
    EXPECT_FALSE(tickArmed());
}

TEST(Spring, SettlesExactlyAtTheEndAndOvershootsOnlyWhenUnderdamped) {
    struct Case {
        double damping;
        double velocity;
        bool overshoots;
    };
    const Case cases[] = {{1.0, 0, false}, {0.3, 0, true}, {0.7, 5, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damping);
        double peak = 0;
        for (int i = 0; i <= 100; ++i) peak = std::max(peak, springValue(c.damping, c.velocity, i / 100.0, 1.0));
        EXPECT_EQ(peak > 1.0001, c.overshoots);
        EXPECT_DOUBLE_EQ(springValue(c.damping, c.velocity, 0, 1.0), 0);
        EXPECT_DOUBLE_EQ(springValue(c.damping, c.velocity, 1.0, 1.0), 1);
        // The initial velocity is the slope at the start.
        const double h = 1e-6;
        EXPECT_NEAR(springValue(c.damping, c.velocity, h, 1.0) / h, c.velocity, 0.01);
    }
}

TEST_F(Animation, SpringFormMovesAndCompletes) {
    std::vector<bool> done;
    animateWithDuration(1.0, 0, 0.5, 0, 0, [&] { box->setCenter({250, 25}); }, recordInto(done));
    advance(0.5);
    EXPECT_NEAR(box->center().x, 50 + 200 * springValue(0.5, 0, 0.5, 1.0), 0.5);
    advance(0.5);
    EXPECT_EQ(box->center(), (CGPoint{250, 25}));
    EXPECT_EQ(done, std::vector<bool>{true});
}

}  // namespace
