/*
 * Tests modal presentation and dismissal of view controllers in a hosted window, with time moved
 * forward by the fixture's driver. PresentationRecorder writes each appearance callback and size
 * change into a log that all controllers share. The Presenting fixture gives each test a root a
 * with an embedded child c and a free controller b, and clears that log after setup.
 * CustomTransitions makes SideAnimator b's transitioning delegate and animator, so tests can
 * inspect the transition context and an interactive cancel and finish. Each test drains the log
 * and compares it, along with completion counts and window membership, against the expected
 * values.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Log.h"
#include "platform/ui/testing/UIHostFixture.h"
#include "ui/animation/UIViewAnimation.h"
#include "ui/controllers/UIViewController.h"

using namespace ui;

namespace {

using Log = std::vector<std::string>;

// Appends "<name> <event>" to a log the fixture owns, so one vector shows the exact order of
// callbacks across several controllers; the log is held by reference and must outlive the
// recorder.
class PresentationRecorder : public UIViewController {
public:
    PresentationRecorder(std::string name, Log& log) : name_(std::move(name)), log_(log) { setTitle(name_); }
    // Notes the width cut to an int, so 667.0 logs as 667, then calls the base so whatever the
    // base does with the size and coordinator still happens.
    void viewWillTransitionToSize(CGSize size, UIViewControllerTransitionCoordinator& coordinator) override {
        note("willTransition " + std::to_string(int(size.width)));
        UIViewController::viewWillTransitionToSize(size, coordinator);
    }

protected:
    // The animated flag is ignored and the base is not called; only the event name is logged.
    void viewWillAppear(bool) override { note("willAppear"); }
    void viewDidAppear(bool) override { note("didAppear"); }
    void viewWillDisappear(bool) override { note("willDisappear"); }
    void viewDidDisappear(bool) override { note("didDisappear"); }

private:
    void note(const std::string& what) { log_.push_back(name_ + " " + what); }
    std::string name_;
    Log& log_;
};

// The window's root "a" holds an embedded child "c"; "b" is presented.
class Presenting : public UIHostFixture {
protected:
    // Embeds c in a with the usual containment order (addChild, addSubview, didMove), then makes a
    // the window root; the log is cleared last so no test sees the appearance events from setup.
    void SetUp() override {
        UIHostFixture::SetUp();
        a = UIViewController::make<PresentationRecorder>("a", log);
        c = UIViewController::make<PresentationRecorder>("c", log);
        b = UIViewController::make<PresentationRecorder>("b", log);
        a->addChildViewController(c);
        a->view()->addSubview(c->view());
        c->didMoveToParentViewController(a.get());
        host->window().setRootViewController(a);
        log.clear();
    }
    // Returns everything recorded so far and leaves the log empty, so two takes in a row see
    // separate slices.
    Log take() { return std::exchange(log, {}); }
    // A controller whose view was never loaded counts as outside the window; otherwise its view's
    // window must be this host's window.
    bool inWindow(const UIViewController& vc) const {
        return vc.isViewLoaded() && vc.viewIfLoaded()->window() == &host->window();
    }

    // Declared before the controllers, so it is destroyed after them and recorders never write
    // into a dead log during teardown.
    Log log;
    std::shared_ptr<PresentationRecorder> a, b, c;
};

TEST_F(Presenting, AppearanceRunsOnceInOrderForPresentAndDismiss) {
    struct Case {
        const char* name;
        UIModalPresentationStyle style;
        bool animated;
        Log willPresent, didPresent, willDismiss, didDismiss;
        bool presenterStaysInWindow;
    };
    // Full screen covers the presenter, so a and its child c leave and return along with b; the
    // will events come when the transition starts and the did events when it ends, with b first
    // when covering and b first again when uncovering.
    const Log coverWill{"a willDisappear", "c willDisappear", "b willAppear"};
    const Log coverDid{"b didAppear", "a didDisappear", "c didDisappear"};
    const Log uncoverWill{"b willDisappear", "a willAppear", "c willAppear"};
    const Log uncoverDid{"b didDisappear", "a didAppear", "c didAppear"};
    // Over-full-screen and custom keep a on screen, so only b's callbacks are logged and a stays
    // in the window throughout.
    const std::vector<Case> cases{
        {"full screen, animated", UIModalPresentationStyle::FullScreen, true, coverWill, coverDid, uncoverWill,
         uncoverDid, false},
        {"over full screen", UIModalPresentationStyle::OverFullScreen, true, {"b willAppear"}, {"b didAppear"},
         {"b willDisappear"}, {"b didDisappear"}, true},
        {"custom", UIModalPresentationStyle::Custom, true, {"b willAppear"}, {"b didAppear"}, {"b willDisappear"},
         {"b didDisappear"}, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The same b is reused from case to case; each case ends with b dismissed, so it can be
        // presented again.
        b->setModalPresentationStyle(k.style);
        int presented = 0, dismissed = 0;
        // Presented from the embedded child; the assertions that follow expect the root a, not c,
        // to become the presenter.
        c->presentViewController(b, k.animated, [&] { ++presented; });
        EXPECT_EQ(a->presentedViewController(), b) << "a child presents through its root";
        EXPECT_EQ(b->presentingViewController(), a.get());
        EXPECT_TRUE(b->isBeingPresented());
        EXPECT_EQ(take(), k.willPresent);
        // The slide takes more than 0.2 s and at most 0.4 s: after 0.2 s nothing new is logged,
        // and after 0.4 s the did events and the completion have run.
        driver->advance(0.2);
        EXPECT_TRUE(take().empty()) << "nothing more while sliding";
        driver->advance(0.2);
        EXPECT_EQ(take(), k.didPresent);
        EXPECT_EQ(presented, 1);
        // Every style here lays b out over the whole window.
        EXPECT_EQ(b->viewIfLoaded()->frame(), host->window().bounds());
        EXPECT_EQ(inWindow(*a), k.presenterStaysInWindow);
        EXPECT_TRUE(inWindow(*b));

        b->dismissViewControllerAnimated(true, [&] { ++dismissed; });
        EXPECT_TRUE(b->isBeingDismissed());
        // Holds for full screen too: a goes back into the window as soon as the dismissal begins,
        // beneath the view that is leaving.
        EXPECT_TRUE(inWindow(*a)) << "the presenter is back under the leaving view";
        EXPECT_EQ(take(), k.willDismiss);
        driver->advance(0.4);
        EXPECT_EQ(take(), k.didDismiss);
        EXPECT_EQ(dismissed, 1);
        EXPECT_FALSE(a->presentedViewController());
        EXPECT_EQ(b->presentingViewController(), nullptr);
        EXPECT_FALSE(inWindow(*b));
        // Only the root's view remains under the window, so the container view used during the
        // transition has been removed.
        EXPECT_EQ(host->window().subviews().size(), 1u) << "the transition view left with it";
        // Checked again to show that the presentation's completion does not run a second time on
        // dismissal.
        EXPECT_EQ(presented, 1);
    }
}

// Without animation, both halves of the callbacks and the completion run inside the call itself,
// with no clock advance.
TEST_F(Presenting, WithoutAnimationEverythingHappensAtOnce) {
    int done = 0;
    a->presentViewController(b, false, [&] { ++done; });
    Log expected{"a willDisappear", "c willDisappear", "b willAppear", "b didAppear", "a didDisappear",
                 "c didDisappear"};
    EXPECT_EQ(take(), expected);
    EXPECT_EQ(done, 1);
    a->dismissViewControllerAnimated(false, [&] { ++done; });
    expected = {"b willDisappear", "a willAppear", "c willAppear", "b didDisappear", "a didAppear", "c didAppear"};
    EXPECT_EQ(take(), expected);
    EXPECT_EQ(done, 2);
    EXPECT_TRUE(inWindow(*a));
}

TEST_F(Presenting, ASecondPresentIsRefusedWithALogLineAndItsCompletionNeverRuns) {
    std::vector<std::string> warnings;
    // Collects warning-level messages; setSink returns the previous sink, which is put back before
    // any assertion runs.
    auto previous = ns::Log::setSink([&](ns::Log::Level level, std::string_view, std::string_view message) {
        if (level == ns::Log::Level::Warning) warnings.emplace_back(message);
    });
    auto d = UIViewController::make<PresentationRecorder>("d", log);
    int completions = 0;
    a->presentViewController(b, true);
    // Four refused requests follow: d while b is still sliding in, b on itself, d while b is
    // shown, and d from a controller with no window. The test expects four warnings and no
    // completions.
    a->presentViewController(d, true, [&] { ++completions; });  // while b slides in
    driver->advance(1);
    b->presentViewController(b, true, [&] { ++completions; });  // itself
    a->presentViewController(d, true, [&] { ++completions; });  // while b is shown
    auto lone = UIViewController::make<PresentationRecorder>("lone", log);
    // lone is never made a root or added to a view, so it has no window.
    lone->presentViewController(d, true, [&] { ++completions; });  // no window
    driver->advance(1);
    ns::Log::setSink(previous);

    EXPECT_EQ(completions, 0);
    EXPECT_EQ(a->presentedViewController(), b);
    EXPECT_EQ(d->presentingViewController(), nullptr);
    // Refusal happens before the presented controller's view is loaded.
    EXPECT_FALSE(d->isViewLoaded()) << "a refused controller is not even loaded";
    ASSERT_EQ(warnings.size(), 4u);
    EXPECT_NE(warnings[3].find("not in the window hierarchy"), std::string::npos) << warnings[3];
    EXPECT_NE(warnings[0].find("which is already presenting b"), std::string::npos) << warnings[0];
    // The presented one may present in turn.
    b->presentViewController(d, false);
    EXPECT_EQ(b->presentedViewController(), d);
    EXPECT_EQ(d->presentingViewController(), b.get());
}

TEST_F(Presenting, DismissingTheFirstOfAChainTakesTheWholeChain) {
    auto d = UIViewController::make<PresentationRecorder>("d", log);
    a->presentViewController(b, false);
    b->presentViewController(d, false);
    take();
    int done = 0;
    // Asked of a, the bottom presenter, so everything above a goes. From the expected log: d
    // leaves at once with its will and did in one step, b is briefly shown again, and then b
    // leaves with animation while a and c come back.
    a->dismissViewControllerAnimated(true, [&] { ++done; });
    EXPECT_EQ(take(), (Log{"d willDisappear", "b willAppear", "d didDisappear", "b didAppear", "b willDisappear",
                           "a willAppear", "c willAppear"}));
    // b no longer presents anything as soon as the dismissal starts, before the clock moves.
    EXPECT_FALSE(b->presentedViewController());
    driver->advance(0.4);
    EXPECT_EQ(take(), (Log{"b didDisappear", "a didAppear", "c didAppear"}));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(host->window().subviews().size(), 1u);
    EXPECT_TRUE(inWindow(*a));
    EXPECT_FALSE(inWindow(*b) || inWindow(*d));
}

TEST_F(Presenting, DismissCompletesAfterTheSlideAndADismissDuringThePresentationWaits) {
    const double height = host->window().bounds().size.height;
    int dismissed = 0;
    a->presentViewController(b, true);
    // Asked while b is still arriving; the request waits, and a still presents b right afterwards.
    a->dismissViewControllerAnimated(true, [&] { ++dismissed; });  // asked while b still comes
    EXPECT_EQ(a->presentedViewController(), b);
    // After 0.37 s b is fully in and the queued dismissal has begun. 0.175 s later, b's top edge
    // lies between 30% and 70% of the window height, so the dismissal moves b down. Another 0.2 s
    // completes it.
    driver->advance(0.37);
    EXPECT_TRUE(b->isBeingDismissed()) << "the waiting dismissal starts when b is in";
    driver->advance(0.175);
    const double y = b->viewIfLoaded()->frame().origin.y;
    EXPECT_GT(y, 0.3 * height);
    EXPECT_LT(y, 0.7 * height);
    EXPECT_EQ(dismissed, 0);
    driver->advance(0.2);
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(a->presentedViewController());

    int nothing = 0;
    // Nothing is presented now, yet the completion runs straight away.
    a->dismissViewControllerAnimated(true, [&] { ++nothing; });
    EXPECT_EQ(nothing, 1) << "with nothing to dismiss the completion still runs";
}

// A sheet closed twice at once (its own close and an answer that closes it
// too) goes once; the screen under it stays. The second request used to
// travel up and dismiss the screen that had presented the sheet.
TEST_F(Presenting, ADismissAskedWhileTheSameDismissalRunsTakesNothingElse) {
    auto sheet = UIViewController::make<PresentationRecorder>("sheet", log);
    a->presentViewController(b, false);
    b->presentViewController(sheet, false);
    int first = 0, second = 0;
    sheet->dismissViewControllerAnimated(true, [&] { ++first; });
    driver->advance(0.1);
    // Sent from the sheet while its own dismissal is under way. The test expects this request to
    // join the running dismissal, so b stays presented by a and both completions run once.
    sheet->dismissViewControllerAnimated(true, [&] { ++second; });
    driver->advance(1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1) << "the late request's completion still runs";
    EXPECT_FALSE(b->presentedViewController());
    EXPECT_EQ(a->presentedViewController(), b) << "the screen under the sheet was dismissed too";
    EXPECT_TRUE(inWindow(*b));
}

// A controller on its way out takes nothing along that would stay behind:
// presenting on it is refused, and one it began to present before its
// dismissal (still sliding in) leaves the window with it. The views of such
// a one used to stay in the window after their controller had gone, and a
// tap on them reached the freed controller.
TEST_F(Presenting, NothingPresentedOnALeavingControllerOutlivesIt) {
    struct Case {
        const char* what;
        bool presentFirst;  // d is presented before b's dismissal starts
    };
    // Two orders of the same calls: d presented before b's dismissal starts, or after it.
    for (const Case c : {Case{"presented while b leaves", false}, Case{"sliding in when b leaves", true}}) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> warnings;
        auto previous = ns::Log::setSink([&](ns::Log::Level level, std::string_view, std::string_view message) {
            if (level == ns::Log::Level::Warning) warnings.emplace_back(message);
        });
        auto d = UIViewController::make<PresentationRecorder>("d", log);
        // Checks at the end that nothing else still owns d after the test's own pointer is
        // dropped.
        std::weak_ptr<UIViewController> weakD = d;
        a->presentViewController(b, false);
        if (c.presentFirst) b->presentViewController(d, true);
        a->dismissViewControllerAnimated(true);
        if (!c.presentFirst) b->presentViewController(d, true);
        // Drops the test's strong reference, so weakD can expire only if the presentation
        // machinery has also released d.
        d.reset();
        driver->advance(1);
        ns::Log::setSink(previous);
        EXPECT_FALSE(a->presentedViewController());
        EXPECT_EQ(host->window().subviews().size(), 1u) << "a presentation's views stayed in the window";
        EXPECT_TRUE(weakD.expired());
        // Only the late presentation is refused with a warning; one that started earlier is taken
        // away together with b.
        if (!c.presentFirst) {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_NE(warnings[0].find("being dismissed"), std::string::npos) << warnings[0];
        }
        take();
    }
}

// An animator that records what its context tells it, moving the presented
// view in from the right and out to the right.
class SideAnimator : public UIViewControllerAnimatedTransitioning, public UIViewControllerTransitioningDelegate {
public:
    // Reports 1 s, which matches the 1 s linear animations below; the interactive test depends on
    // that for its times.
    ns::TimeInterval transitionDuration(const UIViewControllerContextTransitioningPtr&) override { return 1; }
    // Records the context, then either slides the arriving view in from the container's right edge
    // to its final frame, or slides the leaving view right by one container width while fading it
    // to 0. Both animations are linear over 1 s.
    void animateTransition(const UIViewControllerContextTransitioningPtr& ctx) override {
        contexts.push_back(ctx);
        auto fromVC = ctx->viewControllerForKey(UITransitionContextFromViewControllerKey);
        auto toVC = ctx->viewControllerForKey(UITransitionContextToViewControllerKey);
        seen.push_back({fromVC.get(), toVC.get(), ctx->initialFrameForViewController(fromVC.get()),
                        ctx->finalFrameForViewController(fromVC.get()), ctx->finalFrameForViewController(toVC.get()),
                        ctx->viewForKey(UITransitionContextToViewKey)->superview() == ctx->containerView().get()});
        const double width = ctx->containerView()->bounds().size.width;
        // Holds ctx by value so the context lives until the animation ends; a cancelled run passes
        // false, so animationEnded records false.
        auto done = [ctx](bool) { ctx->completeTransition(!ctx->transitionWasCancelled()); };
        if (presenting) {
            auto to = ctx->viewForKey(UITransitionContextToViewKey);
            CGRect start = ctx->finalFrameForViewController(toVC.get());
            start.origin.x = width;
            to->setFrame(start);
            ctx->containerView()->addSubview(to);
            animateWithDuration(1, 0, UIViewAnimationOptionCurveLinear,
                                [&] { to->setFrame(ctx->finalFrameForViewController(toVC.get())); }, done);
        } else {
            auto from = ctx->viewForKey(UITransitionContextFromViewKey);
            animateWithDuration(1, 0, UIViewAnimationOptionCurveLinear, [&] {
                from->setFrame({width, 0, from->frame().size.width, from->frame().size.height});
                from->setAlpha(0);
            }, done);
        }
    }
    void animationEnded(bool completed) override { ended.push_back(completed); }

    // Both delegate methods set the direction that the next animateTransition will take and hand
    // back this object through self. self must be assigned after make_shared, as CustomTransitions
    // does, or lock yields an empty pointer.
    std::shared_ptr<UIViewControllerAnimatedTransitioning> animationControllerForPresentedController(
        UIViewController&, UIViewController&, UIViewController&) override {
        presenting = true;
        return self.lock();
    }
    std::shared_ptr<UIViewControllerAnimatedTransitioning> animationControllerForDismissedController(
        UIViewController&) override {
        presenting = false;
        return self.lock();
    }
    // Empty until a test assigns interactive; after that, dismissals are driven through it.
    std::shared_ptr<UIViewControllerInteractiveTransitioning> interactionControllerForDismissal(
        UIViewControllerAnimatedTransitioning&) override {
        return interactive;
    }

    struct Seen {
        UIViewController* from;
        UIViewController* to;
        CGRect fromInitial, fromFinal, toFinal;
        // Whether the to-view was already in the container when the animator was called.
        bool toViewInContainer;
    };
    std::vector<Seen> seen;
    std::vector<UIViewControllerContextTransitioningPtr> contexts;
    std::vector<bool> ended;
    bool presenting = true;
    std::weak_ptr<SideAnimator> self;
    std::shared_ptr<UIPercentDrivenInteractiveTransition> interactive;
};

class CustomTransitions : public Presenting {
protected:
    void SetUp() override {
        Presenting::SetUp();
        animator = std::make_shared<SideAnimator>();
        // The weak self-reference lets the delegate return itself without a reference cycle.
        animator->self = animator;
        b->setModalPresentationStyle(UIModalPresentationStyle::Custom);
        b->setTransitioningDelegate(animator);
    }
    std::shared_ptr<SideAnimator> animator;
};

TEST_F(CustomTransitions, TheContextGivesContainerControllersViewsAndFrames) {
    const CGRect screen = host->window().bounds();
    a->presentViewController(b, true);
    ASSERT_EQ(animator->seen.size(), 1u);
    const auto& in = animator->seen[0];
    EXPECT_EQ(in.from, a.get());
    EXPECT_EQ(in.to, b.get());
    // The presenter's frames are unchanged, since a custom presentation leaves a in place.
    EXPECT_EQ(in.fromInitial, a->viewIfLoaded()->frame());
    EXPECT_EQ(in.fromFinal, a->viewIfLoaded()->frame());
    EXPECT_EQ(in.toFinal, screen);
    // The animator, not the context, puts the arriving view in.
    EXPECT_FALSE(in.toViewInContainer) << "the animator puts the arriving view in";
    auto ctx = animator->contexts[0];
    EXPECT_EQ(ctx->containerView()->window(), &host->window());
    EXPECT_EQ(ctx->containerView()->frame(), screen);
    EXPECT_TRUE(ctx->isAnimated());
    EXPECT_FALSE(ctx->isInteractive());
    driver->advance(0.5);
    // Ticks come 60 times a second: within a frame of the middle.
    EXPECT_NEAR(b->viewIfLoaded()->frame().origin.x, screen.size.width / 2, screen.size.width / 60);
    EXPECT_TRUE(animator->ended.empty());
    // 1.05 s in total passes the 1 s duration, so animationEnded has been called exactly once,
    // with true.
    driver->advance(0.55);
    EXPECT_EQ(animator->ended, (std::vector<bool>{true}));
    EXPECT_TRUE(a->isVisible()) << "a custom presentation leaves the presenter shown";

    b->dismissViewControllerAnimated(true);
    ASSERT_EQ(animator->seen.size(), 2u);
    const auto& out = animator->seen[1];
    EXPECT_EQ(out.from, b.get());
    EXPECT_EQ(out.to, a.get());
    EXPECT_EQ(out.fromInitial, screen);
    // The context gives no final frame for the leaving view; the animator chooses it.
    EXPECT_EQ(out.fromFinal, CGRectZero) << "the animator decides where a leaving view goes";
    driver->advance(1.1);
    EXPECT_EQ(animator->ended, (std::vector<bool>{true, true}));
    EXPECT_FALSE(a->presentedViewController());
}

TEST_F(CustomTransitions, AnInteractiveDismissalCancelledAt30PercentRestoresFramesAndAlpha) {
    a->presentViewController(b, false);
    take();
    const CGRect shown = b->viewIfLoaded()->frame();
    const double width = shown.size.width;
    animator->interactive = std::make_shared<UIPercentDrivenInteractiveTransition>();
    auto& finger = *animator->interactive;
    int dismissed = 0;

    b->dismissViewControllerAnimated(true, [&] { ++dismissed; });
    EXPECT_TRUE(animator->contexts.back()->isInteractive());
    EXPECT_EQ(take(), (Log{"b willDisappear"}));
    // Two seconds pass without any update; an interactive transition stays at progress 0.
    driver->advance(2);
    EXPECT_DOUBLE_EQ(b->viewIfLoaded()->frame().origin.x, 0) << "paused until the finger moves";
    // At progress 0.3 the linear slide puts x at 0.3 × width and the linear fade puts alpha at 1 −
    // 0.3 = 0.7.
    finger.updateInteractiveTransition(0.3);
    EXPECT_NEAR(b->viewIfLoaded()->frame().origin.x, 0.3 * width, 1e-9);
    EXPECT_NEAR(b->viewIfLoaded()->alpha(), 0.7, 1e-6);

    // Cancelling plays back from 0.3 toward 0 at the animation's own rate of one width per second:
    // 0.15 s later x is about 0.15 × width, and after 0.35 s in total b is back at its shown
    // frame.
    finger.cancelInteractiveTransition();
    driver->advance(0.15);
    EXPECT_NEAR(b->viewIfLoaded()->frame().origin.x, 0.15 * width, width / 60) << "plays back at its own speed";
    driver->advance(0.2);
    EXPECT_EQ(b->viewIfLoaded()->frame(), shown);
    EXPECT_DOUBLE_EQ(b->viewIfLoaded()->alpha(), 1);
    EXPECT_TRUE(animator->contexts.back()->transitionWasCancelled());
    EXPECT_EQ(animator->ended.back(), false);
    EXPECT_EQ(a->presentedViewController(), b) << "still presented";
    EXPECT_EQ(dismissed, 0) << "a cancelled dismissal's completion does not run";
    // A cancelled dismissal brings b back with its own appear callbacks; a and c were never told
    // they would appear.
    EXPECT_EQ(take(), (Log{"b willAppear", "b didAppear"}));
    EXPECT_FALSE(isAnimating());

    // Finished at half way at double speed: a quarter second to go.
    finger.setCompletionSpeed(2);
    // At progress 0.5, 0.5 s of the 1 s animation remains; at speed 2 that takes 0.25 s, so the
    // completion has not run at 0.2 s but has at 0.3 s.
    b->dismissViewControllerAnimated(true, [&] { ++dismissed; });
    finger.updateInteractiveTransition(0.5);
    finger.finishInteractiveTransition();
    driver->advance(0.2);
    EXPECT_EQ(dismissed, 0);
    driver->advance(0.1);
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(a->presentedViewController());
    EXPECT_EQ(take(), (Log{"b willDisappear", "b didDisappear"}));
}

TEST_F(Presenting, TheWindowsNewSizeReachesChildrenAndPresentedWithAlongsideAndCompletion) {
    a->presentViewController(b, false);
    take();
    std::vector<std::string> order;
    // Not a recorder, so it logs into order rather than into the shared log; it calls the base
    // first, then registers an alongside block and a completion block.
    class Turning : public UIViewController {
    public:
        std::vector<std::string>* order = nullptr;
        void viewWillTransitionToSize(CGSize size, UIViewControllerTransitionCoordinator& co) override {
            UIViewController::viewWillTransitionToSize(size, co);
            order->push_back("will");
            co.animateAlongsideTransition([this](const auto&) { order->push_back("alongside"); },
                                          [this](const auto&) { order->push_back("completion"); });
        }
    };
    auto d = UIViewController::make<Turning>();
    d->order = &order;
    b->presentViewController(d, false);
    take();
    // The expected log shows the new size reaching the root first, then its child, then the
    // presented b; the alongside block runs at once and the completion runs only after the 0.3 s
    // duration.
    UIViewController::transitionWindowToSize(host->window(), {667, 375}, 0.3);
    EXPECT_EQ(take(), (Log{"a willTransition 667", "c willTransition 667", "b willTransition 667"}));
    EXPECT_EQ(order, (std::vector<std::string>{"will", "alongside"}));
    driver->advance(0.35);
    EXPECT_EQ(order, (std::vector<std::string>{"will", "alongside", "completion"}));
    EXPECT_EQ(host->window().bounds().size, (CGSize{667, 375}));
}

TEST_F(Presenting, TraitsFollowTheDeviceProfile) {
    struct Case {
        const char* profile;
        UIUserInterfaceSizeClass horizontal, vertical;
        UIUserInterfaceIdiomTrait idiom;
        UIInterfaceOrientationMask orientations;
    };
    using S = UIUserInterfaceSizeClass;
    const std::vector<Case> cases{
        {"phone-4.7", S::Compact, S::Regular, UIUserInterfaceIdiomTrait::Phone, UIInterfaceOrientationMaskAllButUpsideDown},
        {"phone-4.7-landscape", S::Compact, S::Compact, UIUserInterfaceIdiomTrait::Phone, UIInterfaceOrientationMaskAllButUpsideDown},
        {"phone-5.5-landscape", S::Regular, S::Compact, UIUserInterfaceIdiomTrait::Phone, UIInterfaceOrientationMaskAllButUpsideDown},
        {"phone-4-landscape", S::Compact, S::Compact, UIUserInterfaceIdiomTrait::Phone, UIInterfaceOrientationMaskAllButUpsideDown},
        {"pad", S::Regular, S::Regular, UIUserInterfaceIdiomTrait::Pad, UIInterfaceOrientationMaskAll},
        {"pad-landscape", S::Regular, S::Regular, UIUserInterfaceIdiomTrait::Pad, UIInterfaceOrientationMaskAll},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.profile);
        // Every profile name in the table must be known to Screen::named, since the result is
        // dereferenced.
        host->setScreen(*Screen::named(k.profile));
        // Traits are read from the embedded child and orientations from the root, so both must
        // follow each screen change.
        const auto t = c->traitCollection();
        EXPECT_EQ(t.horizontalSizeClass, k.horizontal);
        EXPECT_EQ(t.verticalSizeClass, k.vertical);
        EXPECT_EQ(t.userInterfaceIdiom, k.idiom);
        EXPECT_EQ(a->supportedInterfaceOrientations(), k.orientations);
    }
    // Checked after the loop, so it uses the last screen set, pad-landscape.
    EXPECT_EQ(a->topLayoutGuideLength(), 20) << "the root view reaches under the status bar";
}

}  // namespace
