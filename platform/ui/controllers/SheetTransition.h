#pragma once

#include <functional>
#include <memory>

#include "ui/controllers/UIViewControllerTransitioning.h"

namespace ui {

class UIView;
class UIViewController;

// The presentation of a sheet: a controller whose view dims the screen
// around a panel. The dim fades in while the panel (the sliding view) comes
// up from below the window, and the other way when it goes; a sheet that
// does not slide (a popover, a dialog in the middle of the pad) only fades.
// The presented controller keeps it as its transitioning delegate.
class SheetTransition : public UIViewControllerTransitioningDelegate,
                        public UIViewControllerAnimatedTransitioning,
                        public std::enable_shared_from_this<SheetTransition> {
public:
    static constexpr double kDuration = 0.3;

    // `owner` is the presented controller (it outlives its transition);
    // `slidingView` gives the panel that slides, `slides` whether it does.
    SheetTransition(UIViewController& owner, std::function<UIView*()> slidingView, std::function<bool()> slides);

    std::shared_ptr<UIViewControllerAnimatedTransitioning> animationControllerForPresentedController(
        UIViewController&, UIViewController&, UIViewController&) override;
    std::shared_ptr<UIViewControllerAnimatedTransitioning> animationControllerForDismissedController(
        UIViewController&) override;
    ns::TimeInterval transitionDuration(const UIViewControllerContextTransitioningPtr&) override { return kDuration; }
    void animateTransition(const UIViewControllerContextTransitioningPtr& ctx) override;

private:
    UIViewController& owner_;
    std::function<UIView*()> slidingView_;
    std::function<bool()> slides_;
    bool presenting_ = true;
};

}  // namespace ui
