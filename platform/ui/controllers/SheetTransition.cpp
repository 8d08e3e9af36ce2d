/*
 * Runs the fade-and-slide of a presented controller's view in both directions, with one object
 * serving as both the transitioning delegate and the animator it hands out. The delegate calls
 * record the direction in presenting_, so one of them must run before animateTransition, which
 * reads it. On presentation the owner's view is sized to the container and laid out before the
 * panel's frame is measured. The panel then starts just below the view's bottom edge with the view
 * fully transparent, and both animate to their shown state; dismissal runs the same steps in
 * reverse.
 */
#include "ui/controllers/SheetTransition.h"

#include "ui/animation/UIViewAnimation.h"
#include "ui/controllers/UIViewController.h"

namespace ui {

SheetTransition::SheetTransition(UIViewController& owner, std::function<UIView*()> slidingView,
                                 std::function<bool()> slides)
    : owner_(owner), slidingView_(std::move(slidingView)), slides_(std::move(slides)) {}

std::shared_ptr<UIViewControllerAnimatedTransitioning> SheetTransition::animationControllerForPresentedController(
    UIViewController&, UIViewController&, UIViewController&) {
    // Returning itself lets the same object animate, and the flag set here picks the direction of
    // the next animateTransition.
    presenting_ = true;
    return shared_from_this();
}

std::shared_ptr<UIViewControllerAnimatedTransitioning> SheetTransition::animationControllerForDismissedController(
    UIViewController&) {
    // The dismissal counterpart: the next animateTransition fades out and slides the panel away.
    presenting_ = false;
    return shared_from_this();
}

void SheetTransition::animateTransition(const UIViewControllerContextTransitioningPtr& ctx) {
    auto view = owner_.view();
    // Completes the transition unless the context reports it cancelled; the animation's finished
    // argument is ignored.
    auto done = [ctx](bool) { ctx->completeTransition(!ctx->transitionWasCancelled()); };
    if (presenting_) {
        // Only on presentation, the view joins the container at full size and is laid out now, so
        // the panel frame measured below is final.
        view->setFrame(ctx->containerView()->bounds());
        ctx->containerView()->addSubview(view);
        view->layoutIfNeeded();
    }
    UIView* panel = slidingView_();
    // The distance that puts the panel's top at the view's bottom edge: a view 800 high with the
    // panel at y 500 gives 300. With no panel, or a sheet that does not slide, it is 0 and only
    // the alpha changes.
    const double drop = slides_() && panel ? view->bounds().height() - panel->frame().minY() : 0;
    const auto away = CGAffineTransformMakeTranslation(0, drop);
    if (presenting_) {
        view->setAlpha(0);
        if (panel) panel->setTransform(away);
    }
    // The animation block reads this copy, fixed at the direction this call started with.
    const bool presenting = presenting_;
    animateWithDuration(
        transitionDuration(ctx), 0, presenting ? UIViewAnimationOptionCurveEaseOut : UIViewAnimationOptionCurveEaseIn,
        [&] {
            view->setAlpha(presenting ? 1 : 0);
            if (panel) panel->setTransform(presenting ? CGAffineTransform::identity() : away);
        },
        done);
}

}  // namespace ui
