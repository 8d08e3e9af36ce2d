#pragma once

#include <memory>

#include "ui/controllers/UIViewController.h"
#include "ui/controllers/UIViewControllerTransitioning.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/core/UIImageView.h"

namespace vantuo {

inline constexpr const char* kNoScrollNotification = "noScroll";
inline constexpr const char* kGoScrollNotification = "goScroll";

// The controller that presents the full-screen player (the tab interface).
// Both operations act at once: the transition object calls them from its
// pan and expects the presentation or dismissal to start inside the call.
class VTOTransitionAnimationDelegate {
public:
    virtual ~VTOTransitionAnimationDelegate() = default;
    // Present a new full-screen player with the transition object
    // (VTOFSPTransitionAnimation::instance()) as its transitioning delegate.
    virtual void performPresentationTransition() = 0;
    // Dismiss the presented full-screen player (animated).
    virtual void performDismissTransition() = 0;
};

// Presents and dismisses the full-screen player over the tab interface:
// the player unrolls from the top edge of the sticky mini player (the
// origin view) while the mini player slides off the bottom and the area
// above it slides off the top; the dismissal plays it backwards. All moving
// parts are snapshots. A vertical pan on the window drives either direction
// (down from the mini player presents, up on the player dismisses); on
// lifting the finger the rest runs in 0.025 steps of the duration, one
// every 0.015 s, as main-queue timers on the clock.
//
// How a host uses it (the tab interface):
//   auto t = VTOFSPTransitionAnimation::initForPresentation(stickyPlayer->view());
//   t->setMainController(self);      // self adopts VTOTransitionAnimationDelegate;
//                                     // adds the pan to self's window
//   // performPresentationTransition():
//   auto fsp = VTOFullscreenPlayerController::init();
//   fsp->setModalPresentationStyle(ui::UIModalPresentationStyle::Custom);
//   fsp->setTransitioningDelegate(t);
//   presentViewController(fsp, true);
//   // performDismissTransition():
//   presentedViewController()->dismissViewControllerAnimated(true);
//   t->enableGestureHandler(false);  // while the host is hidden
// A tap on the mini player presents the same way (a plain animated
// transition, as no pan drives it).
class VTOFSPTransitionAnimation : public ui::UIPercentDrivenInteractiveTransition,
                                  public ui::UIViewControllerAnimatedTransitioning,
                                  public ui::UIViewControllerTransitioningDelegate,
                                  public ui::UIGestureRecognizerDelegate,
                                  public std::enable_shared_from_this<VTOFSPTransitionAnimation> {
public:
    static constexpr double kDuration = 1.0;
    static constexpr double kStep = 0.025;
    static constexpr double kStepInterval = 0.015;
    static constexpr double kTopBarHeight = 64;

    // The made object becomes the class-wide instance.
    static std::shared_ptr<VTOFSPTransitionAnimation> initForPresentation(const ui::UIViewPtr& originView);
    static std::shared_ptr<VTOFSPTransitionAnimation> initForDismiss(const ui::UIViewPtr& originView);
    // The last object made for presentation (null before one).
    static std::shared_ptr<VTOFSPTransitionAnimation> instance();

    VTOFSPTransitionAnimation(const ui::UIViewPtr& originView, bool presenting);
    ~VTOFSPTransitionAnimation() override;

    void enableGestureHandler(bool enabled);
    // `controller` must adopt VTOTransitionAnimationDelegate; kept weakly.
    // The pan goes on the window of its view (loaded now).
    void setMainController(const std::shared_ptr<ui::UIViewController>& controller);
    std::shared_ptr<ui::UIViewController> mainController() const { return mainController_.lock(); }

    double duration() const { return duration_; }
    double lastProgress() const { return lastProgress_; }
    double startPos() const { return startPos_; }
    bool presenting() const { return presenting_; }
    bool interactive() const { return interactive_; }
    bool manualTransitioning() const { return manualTransitioning_; }
    bool transitionStartet() const { return transitionStartet_; }
    bool didCancel() const { return didCancel_; }
    bool normalNavigationLayout() const { return normalNavigationLayout_; }
    ui::UIPanGestureRecognizer* pangesture() const { return pangesture_.get(); }
    ui::UIView* originView() const { return originView_.lock().get(); }
    const std::shared_ptr<ui::UIImageView>& topBarImageView() const { return topBarImageView_; }

    // Animator.
    ns::TimeInterval transitionDuration(const ui::UIViewControllerContextTransitioningPtr&) override { return duration_; }
    void animateTransition(const ui::UIViewControllerContextTransitioningPtr& context) override;
    void animationEnded(bool transitionCompleted) override;

    // Transitioning delegate.
    std::shared_ptr<ui::UIViewControllerAnimatedTransitioning> animationControllerForPresentedController(
        ui::UIViewController& presented, ui::UIViewController& presenting, ui::UIViewController& source) override;
    std::shared_ptr<ui::UIViewControllerAnimatedTransitioning> animationControllerForDismissedController(
        ui::UIViewController& dismissed) override;
    std::shared_ptr<ui::UIViewControllerInteractiveTransitioning> interactionControllerForPresentation(
        ui::UIViewControllerAnimatedTransitioning& animator) override;
    std::shared_ptr<ui::UIViewControllerInteractiveTransitioning> interactionControllerForDismissal(
        ui::UIViewControllerAnimatedTransitioning& animator) override;

    // The pan's action.
    void gestureHandler(ui::UIPanGestureRecognizer& pan);
    // YES when the lifting velocity points back to where the transition began.
    bool willCancelTransition(double velocityY) const;
    void endTransition(double velocityY);

    // A snapshot of `view` cut to `rect` (view coordinates) in an image
    // view of frame `rect`, content mode centre, clipping.
    static std::shared_ptr<ui::UIImageView> imageViewForView(ui::UIView& view, const ui::CGRect& rect);
    // The whole picture of the player `controller` shows in `view`, pinned
    // to its top edge and clipped, in a view of the view's bounds.
    static std::shared_ptr<ui::UIView> pictureOfPlayer(ui::UIViewController* controller, ui::UIView& view);

    // Gesture delegate.
    bool shouldReceiveTouch(ui::UIGestureRecognizer& recognizer, ui::UITouch& touch) override;
    bool shouldRecognizeSimultaneously(ui::UIGestureRecognizer& recognizer, ui::UIGestureRecognizer& other) override;

    // Forgets the class-wide instance (tests).
    static void resetInstanceForTesting();

private:
    void animatePresentation(const ui::UIViewControllerContextTransitioningPtr& context);
    void animateDismissal(const ui::UIViewControllerContextTransitioningPtr& context);
    ui::CGRect originFrame() const;
    void updateProgress(double progress);
    // Runs the remaining steps of a lifted pan as timers, then ends.
    void runSteps(double from, bool finishing, double velocityY);
    void finishAfterSteps(double finalProgress, double velocityY);
    bool padInLandscape() const;

    double duration_ = kDuration;
    double lastProgress_ = 0;
    double startPos_ = 0;
    ui::UIViewControllerContextTransitioningPtr context_;
    bool presenting_ = true;
    bool interactive_ = false;
    bool manualTransitioning_ = false;
    bool transitionStartet_ = false;
    bool didCancel_ = false;
    bool normalNavigationLayout_ = false;
    std::weak_ptr<ui::UIViewController> mainController_;
    std::shared_ptr<ui::UIPanGestureRecognizer> pangesture_;
    std::weak_ptr<ui::UIView> originView_;
    std::shared_ptr<ui::UIImageView> topBarImageView_;
    ui::UIView* gestureWindow_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantuo
