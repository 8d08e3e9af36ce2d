#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/Date.h"
#include "ui/core/Geometry.h"
#include "ui/core/UIView.h"

namespace ui {

class UIViewController;
class AnimationTimeline;
class UIViewControllerAnimatedTransitioning;

inline constexpr std::string_view UITransitionContextFromViewControllerKey = "from";
inline constexpr std::string_view UITransitionContextToViewControllerKey = "to";
inline constexpr std::string_view UITransitionContextFromViewKey = "from";
inline constexpr std::string_view UITransitionContextToViewKey = "to";

// What an animator gets for one presentation or dismissal: the container
// view the transition happens in (filling the window, above everything
// else), the controllers and views on both sides with their frames, and
// completeTransition, which the animator calls exactly once when its
// animations end (with false when an interactive transition was cancelled).
// A presentation's "to" view is not in the container yet: the animator puts
// it there.
class UIViewControllerContextTransitioning {
public:
    struct Side {
        std::shared_ptr<UIViewController> controller;
        UIViewPtr view;
        CGRect initialFrame = CGRectZero;
        CGRect finalFrame = CGRectZero;
    };
    UIViewControllerContextTransitioning(UIViewPtr container, Side from, Side to, bool animated,
                                         std::function<void(bool)> onComplete);

    const UIViewPtr& containerView() const { return container_; }
    std::shared_ptr<UIViewController> viewControllerForKey(std::string_view key) const;
    UIViewPtr viewForKey(std::string_view key) const;
    // Null or unknown controllers give CGRectZero.
    CGRect initialFrameForViewController(const UIViewController* controller) const;
    CGRect finalFrameForViewController(const UIViewController* controller) const;

    bool isAnimated() const { return animated_; }
    bool isInteractive() const { return interactive_; }
    bool transitionWasCancelled() const { return cancelled_; }
    bool isComplete() const { return completed_; }
    double percentComplete() const { return percent_; }

    // The interactive driver reports through these.
    void updateInteractiveTransition(double percentComplete);
    void finishInteractiveTransition() { cancelled_ = false; }
    void cancelInteractiveTransition() { cancelled_ = true; }

    // Ends the transition; later calls are ignored.
    void completeTransition(bool didComplete);

    // The animator in use (the interactive driver runs its animations).
    std::shared_ptr<UIViewControllerAnimatedTransitioning> animator() const { return animator_.lock(); }
    void setAnimator(std::weak_ptr<UIViewControllerAnimatedTransitioning> a) { animator_ = std::move(a); }
    void setInteractive(bool on) { interactive_ = on; }

private:
    // The presenter owns the transition that runs in its name, so the context
    // keeps both controllers weakly: a transition still running when the
    // screen goes away must not keep its presenter alive.
    struct Held {
        std::weak_ptr<UIViewController> controller;
        const UIViewController* identity = nullptr;
        UIViewPtr view;
        CGRect initialFrame = CGRectZero;
        CGRect finalFrame = CGRectZero;
        explicit Held(Side s)
            : controller(s.controller), identity(s.controller.get()), view(std::move(s.view)),
              initialFrame(s.initialFrame), finalFrame(s.finalFrame) {}
    };
    UIViewPtr container_;
    Held from_, to_;
    bool animated_;
    bool interactive_ = false;
    bool cancelled_ = false;
    bool completed_ = false;
    double percent_ = 0;
    std::function<void(bool)> onComplete_;
    std::weak_ptr<UIViewControllerAnimatedTransitioning> animator_;
};
using UIViewControllerContextTransitioningPtr = std::shared_ptr<UIViewControllerContextTransitioning>;

// Animates one presentation or dismissal.
class UIViewControllerAnimatedTransitioning {
public:
    virtual ~UIViewControllerAnimatedTransitioning() = default;
    virtual ns::TimeInterval transitionDuration(const UIViewControllerContextTransitioningPtr& context) = 0;
    // Puts the views in place, animates, and calls completeTransition.
    virtual void animateTransition(const UIViewControllerContextTransitioningPtr& context) = 0;
    // After completeTransition, with whether the transition took place.
    virtual void animationEnded(bool /*transitionCompleted*/) {}
};

// Drives a transition by hand (a finger).
class UIViewControllerInteractiveTransitioning {
public:
    virtual ~UIViewControllerInteractiveTransitioning() = default;
    virtual void startInteractiveTransition(const UIViewControllerContextTransitioningPtr& context) = 0;
    virtual double completionSpeed() const { return 1; }
};

// Runs the animator's animations paused and puts them at the fraction a
// gesture gives; finish plays them on to the end, cancel back to the start
// (the views end where they began), both at completionSpeed times the
// animations' own speed. Updates before the transition starts are kept.
class UIPercentDrivenInteractiveTransition : public UIViewControllerInteractiveTransitioning {
public:
    void startInteractiveTransition(const UIViewControllerContextTransitioningPtr& context) override;
    void updateInteractiveTransition(double percentComplete);
    void cancelInteractiveTransition();
    void finishInteractiveTransition();

    double percentComplete() const { return percent_; }
    double completionSpeed() const override { return completionSpeed_; }
    void setCompletionSpeed(double speed) { completionSpeed_ = speed > 0 ? speed : 1; }
    // The animator's duration for the running transition (0 before one).
    ns::TimeInterval duration() const { return duration_; }

private:
    UIViewControllerContextTransitioningPtr context_;
    std::shared_ptr<AnimationTimeline> timeline_;
    double percent_ = 0;
    double completionSpeed_ = 1;
    ns::TimeInterval duration_ = 0;
};

// Chooses the animators of a controller's presentation and dismissal; an
// empty answer means the default one.
class UIViewControllerTransitioningDelegate {
public:
    virtual ~UIViewControllerTransitioningDelegate() = default;
    virtual std::shared_ptr<UIViewControllerAnimatedTransitioning> animationControllerForPresentedController(
        UIViewController& /*presented*/, UIViewController& /*presenting*/, UIViewController& /*source*/) {
        return nullptr;
    }
    virtual std::shared_ptr<UIViewControllerAnimatedTransitioning> animationControllerForDismissedController(
        UIViewController& /*dismissed*/) {
        return nullptr;
    }
    virtual std::shared_ptr<UIViewControllerInteractiveTransitioning> interactionControllerForPresentation(
        UIViewControllerAnimatedTransitioning& /*animator*/) {
        return nullptr;
    }
    virtual std::shared_ptr<UIViewControllerInteractiveTransitioning> interactionControllerForDismissal(
        UIViewControllerAnimatedTransitioning& /*animator*/) {
        return nullptr;
    }
};

// Handed to viewWillTransitionToSize: blocks given to animateAlongside run
// inside the size change's animation, completions after it.
class UIViewControllerTransitionCoordinator {
public:
    using Block = std::function<void(const UIViewControllerTransitionCoordinator&)>;
    explicit UIViewControllerTransitionCoordinator(ns::TimeInterval duration) : duration_(duration) {}

    bool animateAlongsideTransition(Block animation, Block completion);
    ns::TimeInterval transitionDuration() const { return duration_; }
    bool isAnimated() const { return duration_ > 0; }
    bool isCancelled() const { return false; }

    // The size change's owner runs these.
    void runAlongside() const;
    void runCompletions() const;

private:
    ns::TimeInterval duration_;
    std::vector<Block> alongside_;
    std::vector<Block> completions_;
};

}  // namespace ui
