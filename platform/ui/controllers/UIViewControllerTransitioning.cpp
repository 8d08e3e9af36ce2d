/*
 * Implements the context an animator reads during a presentation or dismissal, a driver that moves
 * an animator's animations to a gesture's fraction, and the block lists of a size-change
 * coordinator. The context answers key and frame queries from its two Held sides, locking the
 * weakly held controllers on each lookup, and runs its completion callback at most once. The
 * percent-driven driver needs startInteractiveTransition before its updates can move a timeline;
 * updates made earlier only set percent_, which start then applies. The coordinator only stores
 * blocks, and its owner runs them.
 */
#include "ui/controllers/UIViewControllerTransitioning.h"

#include <algorithm>

#include "ui/animation/UIViewAnimation.h"
#include "ui/controllers/UIViewController.h"

namespace ui {

// --- context -----------------------------------------------------------------

UIViewControllerContextTransitioning::UIViewControllerContextTransitioning(UIViewPtr container, Side from, Side to,
                                                                           bool animated,
                                                                           std::function<void(bool)> onComplete)
    : container_(std::move(container)),
      from_(std::move(from)),
      to_(std::move(to)),
      animated_(animated),
      onComplete_(std::move(onComplete)) {}

std::shared_ptr<UIViewController> UIViewControllerContextTransitioning::viewControllerForKey(
    std::string_view key) const {
    // The lock yields null once the controller has been destroyed, so callers must check the
    // result even for a known key.
    if (key == UITransitionContextFromViewControllerKey) return from_.controller.lock();
    if (key == UITransitionContextToViewControllerKey) return to_.controller.lock();
    return nullptr;
}

UIViewPtr UIViewControllerContextTransitioning::viewForKey(std::string_view key) const {
    if (key == UITransitionContextFromViewKey) return from_.view;
    if (key == UITransitionContextToViewKey) return to_.view;
    return nullptr;
}

CGRect UIViewControllerContextTransitioning::initialFrameForViewController(const UIViewController* c) const {
    // Matching uses the raw pointer saved at construction, so a controller still finds its frames
    // after its weak reference expires. The null check matters because a side built without a
    // controller has a null identity: without it, a null argument would return that side's frame.
    if (c && c == from_.identity) return from_.initialFrame;
    if (c && c == to_.identity) return to_.initialFrame;
    return CGRectZero;
}

CGRect UIViewControllerContextTransitioning::finalFrameForViewController(const UIViewController* c) const {
    if (c && c == from_.identity) return from_.finalFrame;
    if (c && c == to_.identity) return to_.finalFrame;
    return CGRectZero;
}

void UIViewControllerContextTransitioning::updateInteractiveTransition(double percentComplete) {
    // Out-of-range input is pinned, not rejected: 1.3 is stored as 1.0 and -0.2 as 0.
    percent_ = std::clamp(percentComplete, 0.0, 1.0);
}

void UIViewControllerContextTransitioning::completeTransition(bool didComplete) {
    if (completed_) return;
    completed_ = true;
    // completed_ is already set, so a completeTransition call made from inside the callback stops
    // at the guard above instead of running it twice.
    if (auto done = std::move(onComplete_)) done(didComplete);
}

// --- percent-driven ----------------------------------------------------------

void UIPercentDrivenInteractiveTransition::startInteractiveTransition(
    const UIViewControllerContextTransitioningPtr& context) {
    // Stored even when there is no animator, so later update, cancel and finish calls still reach
    // the context.
    context_ = context;
    auto animator = context ? context->animator() : nullptr;
    if (!animator) return;
    duration_ = animator->transitionDuration(context);
    timeline_ = AnimationTimeline::make();
    timeline_->capture([&] { animator->animateTransition(context); });
    // Applies any fraction set before start: with percent_ 0.4 and a timeline duration of 0.5 s,
    // the time is set to 0.2 s.
    timeline_->setTime(percent_ * timeline_->duration());
    context->updateInteractiveTransition(percent_);
}

void UIPercentDrivenInteractiveTransition::updateInteractiveTransition(double percentComplete) {
    percent_ = std::clamp(percentComplete, 0.0, 1.0);
    // The fraction is kept even with no context, so the next start picks it up; after completion
    // only the stored value changes.
    if (!context_ || context_->isComplete()) return;
    if (timeline_) timeline_->setTime(percent_ * timeline_->duration());
    context_->updateInteractiveTransition(percent_);
}

void UIPercentDrivenInteractiveTransition::cancelInteractiveTransition() {
    if (!context_ || context_->isComplete()) return;
    context_->cancelInteractiveTransition();
    // A negative speed plays back towards the start: a completionSpeed of 2 plays at -2.
    if (timeline_) timeline_->play(-completionSpeed_);
    // Reset so a later transition driven by this object starts from 0.
    percent_ = 0;
}

void UIPercentDrivenInteractiveTransition::finishInteractiveTransition() {
    if (!context_ || context_->isComplete()) return;
    context_->finishInteractiveTransition();
    if (timeline_) timeline_->play(completionSpeed_);
    percent_ = 0;
}

// --- coordinator -------------------------------------------------------------

bool UIViewControllerTransitionCoordinator::animateAlongsideTransition(Block animation, Block completion) {
    // Empty blocks are skipped, so the run loops below never call an empty function; the result is
    // always true.
    if (animation) alongside_.push_back(std::move(animation));
    if (completion) completions_.push_back(std::move(completion));
    return true;
}

void UIViewControllerTransitionCoordinator::runAlongside() const {
    // Blocks run in the order they were added, each given this coordinator.
    for (const auto& b : alongside_) b(*this);
}

void UIViewControllerTransitionCoordinator::runCompletions() const {
    for (const auto& b : completions_) b(*this);
}

}  // namespace ui
