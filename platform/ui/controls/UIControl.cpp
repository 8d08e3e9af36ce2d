/*
 * Implements control state, target-action and touch tracking. state() merges three flags into a
 * bit mask, and each state setter returns early when nothing changes and otherwise calls
 * stateDidChange. One touch at a time is followed from touchesBegan through moved to ended or
 * cancelled: these update the highlight and touchInside_, call the overridable tracking hooks
 * while tracking_ stays true, and send the matching events through sendActionsForControlEvents.
 */
#include "ui/controls/UIControl.h"

#include <algorithm>

namespace ui {

UIControl::UIControl() : UIControl(CGRectZero) {}
UIControl::UIControl(const CGRect& frame) : UIView(frame) {}

// For example, an enabled, selected, pressed control reports Highlighted|Selected, which is 5.
UIControlState UIControl::state() const {
    UIControlState s = UIControlStateNormal;
    if (highlighted_) s |= UIControlStateHighlighted;
    if (!enabled_) s |= UIControlStateDisabled;
    if (selected_) s |= UIControlStateSelected;
    return s;
}

void UIControl::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // Disabling also clears the highlight, with a single stateDidChange for both changes.
    if (!enabled && highlighted_) highlighted_ = false;
    stateDidChange();
}

void UIControl::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    stateDidChange();
}

void UIControl::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    stateDidChange();
}

void UIControl::setContentHorizontalAlignment(UIControlContentHorizontalAlignment a) {
    hAlign_ = a;
    setNeedsLayout();
}

void UIControl::setContentVerticalAlignment(UIControlContentVerticalAlignment a) {
    vAlign_ = a;
    setNeedsLayout();
}

void UIControl::addTarget(const void* target, Action action, UIControlEvents events) {
    // A null action or an empty event mask is dropped.
    if (!action || !events) return;
    targets_.push_back({target, std::move(action), events});
}

// Only the given event bits are cleared, and a target is removed once no events are left. For
// example, removing TouchDown from a target listening to TouchDown|TouchUpInside keeps it for
// TouchUpInside.
void UIControl::removeTarget(const void* target, UIControlEvents events) {
    for (auto& t : targets_)
        if (!target || t.target == target) t.events &= ~events;
    std::erase_if(targets_, [](const Target& t) { return t.events == 0; });
}

UIControlEvents UIControl::allControlEvents() const {
    UIControlEvents all = 0;
    for (const auto& t : targets_) all |= t.events;
    return all;
}

void UIControl::sendActionsForControlEvents(UIControlEvents events, UIEvent* event) {
    // Keep this control alive and the list stable while actions run (an
    // action may remove the control or its targets).
    auto self = weak_from_this().lock();
    auto targets = targets_;
    for (auto& t : targets)
        if (t.events & events) t.action(*this, event);
}

// For example, on a 100×40 control a finger at x = 150 still counts as inside, since the test area
// runs from −70 to 170.
bool UIControl::insideForTracking(const UITouch& touch) const {
    const CGPoint p = touch.locationInView(this);
    return bounds().insetBy(-kTouchBounds, -kTouchBounds).contains(p);
}

bool UIControl::beginTrackingWithTouch(UITouch&, UIEvent*) { return true; }
bool UIControl::continueTrackingWithTouch(UITouch&, UIEvent*) { return true; }
void UIControl::endTrackingWithTouch(UITouch*, UIEvent*) {}
void UIControl::cancelTrackingWithEvent(UIEvent*) {}

void UIControl::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    // A second touch is ignored while one is being followed.
    if (!enabled_ || tracking_ || touches.empty()) return;
    UITouch& touch = *touches.front();
    trackedTouch_ = &touch;
    touchInside_ = true;
    setHighlighted(true);
    // A hook returning false stops later continue and end calls, but the touch is still followed
    // for highlight and events.
    tracking_ = beginTrackingWithTouch(touch, event);
    UIControlEvents events = UIControlEventTouchDown;
    if (touch.tapCount() > 1) events |= UIControlEventTouchDownRepeat;
    sendActionsForControlEvents(events, event);
}

void UIControl::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    if (!enabled_ || !trackedTouch_) return;
    for (const auto& t : touches) {
        if (t.get() != trackedTouch_) continue;
        const bool inside = insideForTracking(*t);
        const bool was = touchInside_;
        touchInside_ = inside;
        setHighlighted(inside);
        if (tracking_) tracking_ = continueTrackingWithTouch(*t, event);
        UIControlEvents events = inside ? UIControlEventTouchDragInside : UIControlEventTouchDragOutside;
        // Enter and exit are sent only on the move that crosses the boundary.
        if (inside != was) events |= inside ? UIControlEventTouchDragEnter : UIControlEventTouchDragExit;
        sendActionsForControlEvents(events, event);
    }
}

void UIControl::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    if (!trackedTouch_) return;
    for (const auto& t : touches) {
        if (t.get() != trackedTouch_) continue;
        // A control disabled during the touch counts the lift as outside and sends no event.
        const bool inside = enabled_ && insideForTracking(*t);
        touchInside_ = inside;
        // Cleared before the end hook and the actions run, so the control is no longer following
        // this touch when they run.
        trackedTouch_ = nullptr;
        if (tracking_) endTrackingWithTouch(t.get(), event);
        tracking_ = false;
        setHighlighted(false);
        if (!enabled_) return;
        sendActionsForControlEvents(inside ? (UIControlEventTouchUpInside | UIControlEventPrimaryActionTriggered)
                                           : UIControlEventTouchUpOutside,
                                    event);
    }
}

void UIControl::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    if (!trackedTouch_) return;
    for (const auto& t : touches) {
        if (t.get() != trackedTouch_) continue;
        trackedTouch_ = nullptr;
        if (tracking_) cancelTrackingWithEvent(event);
        tracking_ = false;
        touchInside_ = false;
        setHighlighted(false);
        sendActionsForControlEvents(UIControlEventTouchCancel, event);
    }
}

// Recognizers on the control itself, ones that do not cancel touches, and any recognizer when the
// control has no targets all begin. A one-tap, one-finger tap recognizer from another view does
// not.
bool UIControl::gestureRecognizerShouldBegin(UIGestureRecognizer& gr) {
    if (gr.view() == this || !gr.cancelsTouchesInView() || allControlEvents() == 0) return true;
    auto* tap = dynamic_cast<UITapGestureRecognizer*>(&gr);
    if (tap && tap->numberOfTapsRequired() == 1 && tap->numberOfTouchesRequired() == 1) return false;
    return true;
}

UIAccessibilityTraits UIControl::accessibilityTraits() const {
    UIAccessibilityTraits t = UIView::accessibilityTraits();
    if (!enabled_) t |= UIAccessibilityTraitNotEnabled;
    if (selected_) t |= UIAccessibilityTraitSelected;
    return t;
}

}  // namespace ui
