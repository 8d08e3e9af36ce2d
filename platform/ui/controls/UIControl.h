#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/core/UIAppearance.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/core/UIView.h"

namespace ui {

using UIControlEvents = std::uint32_t;
inline constexpr UIControlEvents UIControlEventTouchDown = 1u << 0;
inline constexpr UIControlEvents UIControlEventTouchDownRepeat = 1u << 1;
inline constexpr UIControlEvents UIControlEventTouchDragInside = 1u << 2;
inline constexpr UIControlEvents UIControlEventTouchDragOutside = 1u << 3;
inline constexpr UIControlEvents UIControlEventTouchDragEnter = 1u << 4;
inline constexpr UIControlEvents UIControlEventTouchDragExit = 1u << 5;
inline constexpr UIControlEvents UIControlEventTouchUpInside = 1u << 6;
inline constexpr UIControlEvents UIControlEventTouchUpOutside = 1u << 7;
inline constexpr UIControlEvents UIControlEventTouchCancel = 1u << 8;
inline constexpr UIControlEvents UIControlEventValueChanged = 1u << 12;
inline constexpr UIControlEvents UIControlEventPrimaryActionTriggered = 1u << 13;
inline constexpr UIControlEvents UIControlEventEditingDidBegin = 1u << 16;
inline constexpr UIControlEvents UIControlEventEditingChanged = 1u << 17;
inline constexpr UIControlEvents UIControlEventEditingDidEnd = 1u << 18;
inline constexpr UIControlEvents UIControlEventEditingDidEndOnExit = 1u << 19;
inline constexpr UIControlEvents UIControlEventAllTouchEvents = 0x00000FFFu;
inline constexpr UIControlEvents UIControlEventAllEditingEvents = 0x000F0000u;
inline constexpr UIControlEvents UIControlEventAllEvents = 0xFFFFFFFFu;

using UIControlState = std::uint32_t;
inline constexpr UIControlState UIControlStateNormal = 0;
inline constexpr UIControlState UIControlStateHighlighted = 1u << 0;
inline constexpr UIControlState UIControlStateDisabled = 1u << 1;
inline constexpr UIControlState UIControlStateSelected = 1u << 2;
inline constexpr UIControlState UIControlStateFocused = 1u << 3;

enum class UIControlContentHorizontalAlignment { Center, Left, Right, Fill };
enum class UIControlContentVerticalAlignment { Center, Top, Bottom, Fill };

// A view that turns touches into actions. State (enabled, selected,
// highlighted) has overridable setters; targets get actions for the events
// they asked for. Touch tracking follows the platform: touch-down
// highlights, dragging more than kTouchBounds points outside unhighlights,
// lifting inside sends touch-up-inside.
class UIControl : public UIView, public UIGestureParticipant, public UIAppearanceTracking {
public:
    // How far outside its bounds a dragging finger still counts as inside.
    static constexpr double kTouchBounds = 70;

    using Action = std::function<void(UIControl& sender, UIEvent* event)>;

    UIControl();
    explicit UIControl(const CGRect& frame);
    std::string className() const override { return "UIControl"; }

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    UIControlState state() const;

    UIControlContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
    void setContentHorizontalAlignment(UIControlContentHorizontalAlignment a);
    UIControlContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
    void setContentVerticalAlignment(UIControlContentVerticalAlignment a);

    // Target-action. `target` identifies the receiver for removal (may be
    // null); the same target may add several actions.
    void addTarget(const void* target, Action action, UIControlEvents events);
    void addTarget(Action action, UIControlEvents events) { addTarget(nullptr, std::move(action), events); }
    // Removes the target's actions for those events (null target: all targets).
    void removeTarget(const void* target, UIControlEvents events = UIControlEventAllEvents);
    std::size_t targetCount() const { return targets_.size(); }
    // The events some target listens to.
    UIControlEvents allControlEvents() const;
    void sendActionsForControlEvents(UIControlEvents events, UIEvent* event = nullptr);

    // Tracking; subclasses override to follow the finger.
    virtual bool beginTrackingWithTouch(UITouch& touch, UIEvent* event);
    virtual bool continueTrackingWithTouch(UITouch& touch, UIEvent* event);
    virtual void endTrackingWithTouch(UITouch* touch, UIEvent* event);
    virtual void cancelTrackingWithEvent(UIEvent* event);
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

    // A plain tap recognizer of an ancestor that would take the touch
    // away does not begin on a control: the control's own action wins.
    bool gestureRecognizerShouldBegin(UIGestureRecognizer& gr) override;

    UIAccessibilityTraits accessibilityTraits() const override;

protected:
    // Called after enabled/selected/highlighted changed.
    virtual void stateDidChange() { setNeedsDisplay(); }
    bool insideForTracking(const UITouch& touch) const;

private:
    struct Target {
        const void* target;
        Action action;
        UIControlEvents events;
    };
    std::vector<Target> targets_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool touchInside_ = false;
    UITouch* trackedTouch_ = nullptr;
    UIControlContentHorizontalAlignment hAlign_ = UIControlContentHorizontalAlignment::Center;
    UIControlContentVerticalAlignment vAlign_ = UIControlContentVerticalAlignment::Center;
};

// Looks a per-state value up as the platform does: the exact state, else
// the normal state's value.
template <class V>
struct UIControlStateValues {
    std::vector<std::pair<UIControlState, V>> values;
    const V* exact(UIControlState s) const {
        for (const auto& [k, v] : values)
            if (k == s) return &v;
        return nullptr;
    }
    const V* lookup(UIControlState s) const {
        if (const V* v = exact(s)) return v;
        return exact(UIControlStateNormal);
    }
    void set(UIControlState s, V v, bool clear) {
        std::erase_if(values, [&](const auto& p) { return p.first == s; });
        if (!clear) values.push_back({s, std::move(v)});
    }
};

}  // namespace ui
