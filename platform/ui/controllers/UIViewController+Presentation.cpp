// Presentation, size transitions, traits and the user activity of
// UIViewController.

#include <algorithm>
#include <typeinfo>
#include <utility>

#include "foundation/Log.h"
#include "share/UserActivity.h"
#include "ui/animation/UIViewAnimation.h"
#include "ui/controllers/AlertViewController.h"
#include "ui/controllers/UIViewController.h"
#include "ui/core/UIWindow.h"

namespace ui {

namespace {

// Length in seconds of the default slide, both ways.
constexpr ns::TimeInterval kSlideDuration = 0.35;

// The view a presentation's transition happens in: it fills the window,
// above everything else, and holds the presented view while it is shown.
// From the moment it comes until it is gone the keyboard is the presented
// controller's: a field of the screen below takes nothing typed meanwhile.
class UITransitionView : public UIView, public UIKeyboardCover {
public:
    // The presented controller is held weakly; the Presentation owns both it and this view.
    UITransitionView(const CGRect& frame, std::weak_ptr<UIViewController> presented)
        : UIView(frame), presented_(std::move(presented)) {}
    std::string className() const override { return "UITransitionView"; }
    // Keys go to the presented controller; once it is gone they are reported as not handled.
    bool handleKeyOnTop(UIKey key) override {
        auto presented = presented_.lock();
        return presented && presented->handleKeyOnTop(key);
    }

private:
    std::weak_ptr<UIViewController> presented_;
};

// The default animation: the presented view slides up from below the
// window, and back down when dismissed.
class SlideAnimator : public UIViewControllerAnimatedTransitioning {
public:
    explicit SlideAnimator(bool presenting) : presenting_(presenting) {}
    ns::TimeInterval transitionDuration(const UIViewControllerContextTransitioningPtr&) override {
        return kSlideDuration;
    }
    void animateTransition(const UIViewControllerContextTransitioningPtr& ctx) override {
        // The slide travels the container's full height, so the view starts or ends just below it.
        const double height = ctx->containerView()->bounds().size.height;
        // Reports success unless the context was cancelled.
        auto done = [ctx](bool) { ctx->completeTransition(!ctx->transitionWasCancelled()); };
        if (presenting_) {
            auto to = ctx->viewForKey(UITransitionContextToViewKey);
            const CGRect end = ctx->finalFrameForViewController(
                ctx->viewControllerForKey(UITransitionContextToViewControllerKey).get());
            CGRect start = end;
            // Starts one container height lower: a final y of 0 in a container 800 tall starts at
            // y 800.
            start.origin.y += height;
            to->setFrame(start);
            // The arriving view is added to the container before it animates.
            ctx->containerView()->addSubview(to);
            animateWithDuration(transitionDuration(ctx), 0, 0, [&] { to->setFrame(end); }, done);
        } else {
            // When dismissing, the view only slides down here; ended takes it out of the window.
            auto from = ctx->viewForKey(UITransitionContextFromViewKey);
            CGRect end = from->frame();
            end.origin.y += height;
            animateWithDuration(transitionDuration(ctx), 0, 0, [&] { from->setFrame(end); }, done);
        }
    }

private:
    bool presenting_;
};

// The title, or the implementation-defined type name when there is none; used only in log
// messages.
std::string nameOf(const UIViewController* c) {
    if (!c) return "(null)";
    const std::string t = c->title();
    return t.empty() ? std::string(typeid(*c).name()) : t;
}

}  // namespace

// What a presenter holds while it presents one controller, shared through its presentation_ and
// reached by the presented one through presenting_.
struct UIViewController::Presentation {
    // A presentation moves from Presenting to Shown to Dismissing; a cancelled dismissal returns
    // it to Shown.
    enum class Phase { Presenting, Shown, Dismissing };
    std::shared_ptr<UIViewController> presented;
    // The UITransitionView that holds the presented view.
    UIViewPtr container;
    // Full screen: where the presenter's view was while covered.
    std::weak_ptr<UIView> presenterSuperview;
    // The presenter view's index among its old siblings, used to put it back.
    std::size_t presenterIndex = 0;
    bool presenterRemoved = false;
    Phase phase = Phase::Presenting;
    UIViewControllerContextTransitioningPtr context;
    std::shared_ptr<UIViewControllerAnimatedTransitioning> animator;
    std::shared_ptr<UIViewControllerInteractiveTransitioning> interaction;
    // Dismissals asked for while not Shown, each as its animated flag and completion.
    std::vector<std::pair<bool, std::function<void()>>> pendingDismissals;

    ~Presentation() {
        // Clears the back link so the presented controller no longer names this presenter.
        if (presented) presented->presenting_ = nullptr;
    }
};

struct PresentationAccess {
    using Presentation = UIViewController::Presentation;

    // Presentation always works from the root of the parent chain, so a child presents through its
    // topmost container.
    static UIViewController* top(UIViewController* c) {
        while (c->parent_) c = c->parent_;
        return c;
    }

    // Only full-screen presentations hide the presenter and send it appearance calls.
    static bool coversPresenter(const UIViewController& presented) {
        return presented.modalStyle_ == UIModalPresentationStyle::FullScreen;
    }

    static void present(UIViewController& source, const UIViewControllerPtr& vc, bool animated,
                        std::function<void()> completion) {
        UIViewController* presenter = top(&source);
        auto refuse = [&](const std::string& why) {
            ns::Log::warning("ui", "Attempt to present " + nameOf(vc.get()) + " on " + nameOf(presenter) + why);
        };
        // Every refusal is logged, and the completion is not called.
        if (!vc || vc.get() == presenter) return refuse(" which is itself");
        if (presenter->presentation_)
            return refuse(" which is already presenting " + nameOf(presenter->presentation_->presented.get()));
        // What it would present leaves with it, and sooner than the
        // presentation could end.
        if (presenter->isBeingDismissed()) return refuse(" which is being dismissed");
        // A controller that is already presented, or is a child somewhere, is refused.
        if (vc->presenting_ || vc->parent_) return refuse(": it is already shown elsewhere");
        UIWindow* window = presenter->viewWindow();
        if (!window) return refuse(" whose view is not in the window hierarchy");

        auto p = std::make_shared<Presentation>();
        p->presented = vc;
        // The container fills the window and is added above everything in it.
        p->container = UIView::make<UITransitionView>(window->bounds(), vc);
        p->container->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        window->addSubview(p->container);
        // The links are set before the delegate is asked, so isBeingPresented is already true
        // during those calls.
        presenter->presentation_ = p;
        vc->presenting_ = presenter;

        auto delegate = vc->transitioningDelegate();
        if (delegate) p->animator = delegate->animationControllerForPresentedController(*vc, *presenter, source);
        // The delegate's animator when it gives one, else the slide.
        if (!p->animator) p->animator = std::make_shared<SlideAnimator>(true);
        // Interactive transitions are asked for only when animated.
        if (delegate && animated) p->interaction = delegate->interactionControllerForPresentation(*p->animator);

        // The arriving side starts with an empty frame and ends filling the container.
        UIViewControllerContextTransitioning::Side to{vc, vc->view(), CGRectZero, p->container->bounds()};
        makeContext(*presenter, *p, presenterSide(*presenter), to, animated, true, std::move(completion));

        // The presenter's disappearance begins before the presented one's appearance.
        if (coversPresenter(*vc)) presenter->beginAppearanceTransition(false, animated);
        vc->beginAppearanceTransition(true, animated);
        run(*p, animated, to);
    }

    // The presenter stays where it is on both ways.
    static UIViewControllerContextTransitioning::Side presenterSide(UIViewController& presenter) {
        const CGRect frame = presenter.view()->frame();
        return {presenter.shared_from_this(), presenter.view(), frame, frame};
    }

    static void makeContext(UIViewController& presenter, Presentation& p, UIViewControllerContextTransitioning::Side from,
                            UIViewControllerContextTransitioning::Side to, bool animated, bool presenting,
                            std::function<void()> completion) {
        std::weak_ptr<UIViewController> weak = presenter.shared_from_this();
        p.context = std::make_shared<UIViewControllerContextTransitioning>(
            p.container, std::move(from), std::move(to), animated,
            [weak, presenting, completion = std::move(completion)](bool done) mutable {
                if (auto pr = weak.lock()) ended(*pr, presenting, done, std::move(completion));
            });
        p.context->setAnimator(p.animator);
    }

    // Starts the animator (or the interactive driver); without animation
    // the view is put in place at once.
    static void run(Presentation& p, bool animated, const UIViewControllerContextTransitioning::Side& arriving) {
        // A local copy keeps the context alive while completeTransition, through ended, resets
        // p.context.
        auto ctx = p.context;
        if (!animated) {
            if (p.phase == Presentation::Phase::Presenting) {
                // Without animation the presented view is put in place directly; a dismissal moves
                // nothing here, and ended removes it.
                arriving.view->setFrame(arriving.finalFrame);
                p.container->addSubview(arriving.view);
            }
            ctx->completeTransition(true);
            return;
        }
        if (p.interaction) {
            ctx->setInteractive(true);
            p.interaction->startInteractiveTransition(ctx);
        } else {
            p.animator->animateTransition(ctx);
        }
    }

    // A presentation's (`presenting`) or dismissal's transition ended: done,
    // or cancelled, which undoes its appearance calls.
    static void ended(UIViewController& presenter, bool presenting, bool done, std::function<void()> completion) {
        auto p = presenter.presentation_;
        // Nothing to do if the presentation was already taken down at once.
        if (!p) return;
        auto vc = p->presented;
        const bool covers = coversPresenter(*vc);
        // The animator is moved out so it can be told animationEnded after the state is cleared.
        auto animator = std::move(p->animator);
        p->interaction.reset();
        p->context.reset();
        // A finished presentation or a cancelled dismissal leaves the presented one Shown; a
        // cancelled presentation or a finished dismissal takes everything down.
        if (presenting == done) {
            p->phase = Presentation::Phase::Shown;
            if (covers) hidePresenter(presenter, *p);
        } else {
            // One it began to present while it was still shown (still on
            // its way in when the dismissal came) goes with it: its views
            // would stay in the window without their controller.
            if (vc->presentation_) removeAtOnce(*vc);
            if (vc->isViewLoaded()) vc->viewIfLoaded()->removeFromSuperview();
            p->container->removeFromSuperview();
            // The local p keeps the Presentation alive until the end of this call.
            presenter.presentation_.reset();
            vc->presenting_ = nullptr;
        }
        if (!done) {
            // When cancelled, the reverse transition is begun so the end calls below land each
            // controller back where it was.
            vc->beginAppearanceTransition(!presenting, true);
            if (covers) presenter.beginAppearanceTransition(presenting, true);
        }
        vc->endAppearanceTransition();
        if (covers) presenter.endAppearanceTransition();
        if (animator) animator->animationEnded(done);
        // The completion runs only when the transition finished.
        if (done && completion) completion();
        // Pending dismissals run only after the state above is settled.
        runPending(presenter, *p, presenting == done);
    }

    // Dismissals asked for while a transition ran. They were for the one
    // presented then: while it stays they dismiss it now; once it is gone
    // they are done (asked again, one would reach the presenter's own
    // presenter and dismiss the presenter itself).
    static void runPending(UIViewController& presenter, Presentation& p, bool presentedStays) {
        // The list is emptied first, so a dismissal queued while these run goes into a fresh list.
        auto pending = std::exchange(p.pendingDismissals, {});
        for (auto& [animated, completion] : pending) {
            if (presentedStays)
                dismiss(presenter, animated, std::move(completion));
            else if (completion)
                completion();
        }
    }

    static void hidePresenter(UIViewController& presenter, Presentation& p) {
        const auto& view = presenter.viewIfLoaded();
        UIView* parent = view ? view->superview() : nullptr;
        if (!parent) return;
        const auto& siblings = parent->subviews();
        // Records the view's position among its siblings; if the view is not found, this is the
        // sibling count.
        p.presenterIndex = static_cast<std::size_t>(
            std::find(siblings.begin(), siblings.end(), view) - siblings.begin());
        p.presenterSuperview = parent->weak_from_this();
        p.presenterRemoved = true;
        view->removeFromSuperview();
    }

    static void showPresenter(UIViewController& presenter, Presentation& p) {
        // Only undoes what hidePresenter did, and only once.
        if (!p.presenterRemoved) return;
        p.presenterRemoved = false;
        auto parent = p.presenterSuperview.lock();
        if (!parent) return;
        // If the container is still in the same parent, the presenter goes just below it, under
        // the leaving view; else back at its old index, clamped to the current count.
        if (p.container->superview() == parent.get())
            parent->insertSubviewBelow(presenter.view(), p.container.get());
        else
            parent->insertSubviewAtIndex(presenter.view(), std::min(p.presenterIndex, parent->subviews().size()));
    }

    static void dismiss(UIViewController& caller, bool animated, std::function<void()> completion) {
        // Called on a controller that presents nothing, this dismisses it through its own
        // presenter instead.
        UIViewController* presenter = top(&caller);
        if (!presenter->presentation_) presenter = presenter->presenting_;
        if (!presenter || !presenter->presentation_) {
            // With nothing to dismiss, the completion runs at once.
            if (completion) completion();
            return;
        }
        auto p = presenter->presentation_;
        if (p->phase != Presentation::Phase::Shown) {
            // While a transition runs, the dismissal is queued for runPending.
            p->pendingDismissals.emplace_back(animated, std::move(completion));
            return;
        }
        auto vc = p->presented;
        // Whatever the presented one presents goes with it, at once.
        if (vc->presentation_) dismissAtOnce(*vc);
        p->phase = Presentation::Phase::Dismissing;
        const bool covers = coversPresenter(*vc);
        // The presenter's view is put back before the animation, so it shows beneath the leaving
        // view.
        if (covers) showPresenter(*presenter, *p);

        auto delegate = vc->transitioningDelegate();
        if (delegate) p->animator = delegate->animationControllerForDismissedController(*vc);
        if (!p->animator) p->animator = std::make_shared<SlideAnimator>(false);
        if (delegate && animated) p->interaction = delegate->interactionControllerForDismissal(*p->animator);

        // The leaving side goes from its current frame to an empty one.
        UIViewControllerContextTransitioning::Side from{vc, vc->view(), vc->view()->frame(), CGRectZero};
        const auto to = presenterSide(*presenter);
        makeContext(*presenter, *p, from, to, animated, false, std::move(completion));

        // The presented one's disappearance begins before the presenter's appearance.
        vc->beginAppearanceTransition(false, animated);
        if (covers) presenter->beginAppearanceTransition(true, animated);
        run(*p, animated, to);
    }

    // Takes what the presenter presents (and what that presents) out of the
    // window now, without transition or appearance calls.
    static void removeAtOnce(UIViewController& presenter) {
        // Moving the presentation out ends it at once; freeing it clears vc->presenting_ through
        // its destructor.
        auto p = std::move(presenter.presentation_);
        auto vc = p->presented;
        // Nested presentations are removed innermost first.
        if (vc->presentation_) removeAtOnce(*vc);
        if (vc->isViewLoaded()) vc->viewIfLoaded()->removeFromSuperview();
        p->container->removeFromSuperview();
        vc->presenting_ = nullptr;
    }

    static void dismissAtOnce(UIViewController& presenter) {
        auto p = presenter.presentation_;
        // Only a nested presentation that is Shown is dismissed here.
        if (p->phase == Presentation::Phase::Shown) dismiss(presenter, false, {});
    }
};

void UIViewController::presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                                             std::function<void()> completion) {
    PresentationAccess::present(*this, controller, animated, std::move(completion));
}

void UIViewController::presentViewController(const UIAlertController& alert, bool animated,
                                             std::function<void()> completion) {
    // The alert is wrapped in an AlertViewController and presented like any controller.
    presentViewController(UIViewController::make<AlertViewController>(alert), animated, std::move(completion));
}

void UIViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    PresentationAccess::dismiss(*this, animated, std::move(completion));
}

const std::shared_ptr<UIViewController>& UIViewController::presentedViewController() const {
    // A static empty pointer, so a reference can be returned when nothing is presented.
    static const std::shared_ptr<UIViewController> none;
    const UIViewController* top = this;
    while (top->parent_) top = top->parent_;
    // Asks the root of the parent chain, where present stores the presentation.
    return top->presentation_ ? top->presentation_->presented : none;
}

bool UIViewController::isBeingPresented() const {
    return presenting_ && presenting_->presentation_ &&
           presenting_->presentation_->phase == Presentation::Phase::Presenting;
}

bool UIViewController::isBeingDismissed() const {
    return presenting_ && presenting_->presentation_ &&
           presenting_->presentation_->phase == Presentation::Phase::Dismissing;
}

// --- size, traits, bars ------------------------------------------------------

UITraitCollection UIViewController::traitCollection() const {
    UIWindow* window = viewWindow();
    // Falls back to the key window; with no window at all every trait is Unspecified.
    if (!window) window = UIWindow::keyWindow();
    return window ? UITraitCollection::forWindowSize(window->bounds().size) : UITraitCollection{};
}

void UIViewController::viewWillTransitionToSize(CGSize size, UIViewControllerTransitionCoordinator& coordinator) {
    // Iterates a copy, so children added or removed during the calls do not disturb the loop.
    const auto children = children_;
    for (auto& c : children) c->viewWillTransitionToSize(size, coordinator);
    if (presentation_) {
        // A local copy keeps the presented controller alive during its call.
        auto presented = presentation_->presented;
        presented->viewWillTransitionToSize(size, coordinator);
    }
}

void UIViewController::transitionWindowToSize(UIWindow& window, CGSize size, ns::TimeInterval duration) {
    // Shared with the animation closures, so it outlives this call.
    auto coordinator = std::make_shared<UIViewControllerTransitionCoordinator>(duration);
    if (auto root = std::dynamic_pointer_cast<UIViewController>(window.rootViewController()))
        root->viewWillTransitionToSize(size, *coordinator);
    auto change = [&window, size, coordinator] {
        window.setFrame({window.frame().origin, size});
        window.layoutIfNeeded();
        coordinator->runAlongside();
    };
    // A zero or negative duration applies the change without animation and runs the completions at
    // once.
    if (duration <= 0) {
        performWithoutAnimation(change);
        coordinator->runCompletions();
        return;
    }
    animateWithDuration(duration, 0, 0, change, [coordinator](bool) { coordinator->runCompletions(); });
}

UIInterfaceOrientationMask UIViewController::supportedInterfaceOrientations() const {
    // A pad allows every orientation; anything else allows all but upside down.
    return traitCollection().userInterfaceIdiom == UIUserInterfaceIdiomTrait::Pad
               ? UIInterfaceOrientationMaskAll
               : UIInterfaceOrientationMaskAllButUpsideDown;
}

// 0 while no view exists.
double UIViewController::topLayoutGuideLength() const { return view_ ? view_->safeAreaInsets().top : 0; }

// --- user activity -----------------------------------------------------------

namespace {

// Lets the controller refresh its activity before the system saves it.
class ActivityRelay : public share::UserActivityDelegate {
public:
    explicit ActivityRelay(std::weak_ptr<UIViewController> c) : controller_(std::move(c)) {}
    void userActivityWillSave(share::UserActivity& activity) override {
        if (auto c = controller_.lock()) c->updateUserActivityState(activity);
    }

private:
    std::weak_ptr<UIViewController> controller_;
};

}  // namespace

void UIViewController::setUserActivity(std::shared_ptr<share::UserActivity> activity) {
    userActivity_ = std::move(activity);
    // The old relay is dropped whenever the activity is replaced or cleared.
    activityRelay_.reset();
    if (!userActivity_) return;
    // The relay holds this controller weakly; activityRelay_ keeps the relay alive as long as the
    // activity is set here.
    activityRelay_ = std::make_shared<ActivityRelay>(weak_from_this());
    userActivity_->setDelegate(activityRelay_);
}

}  // namespace ui
