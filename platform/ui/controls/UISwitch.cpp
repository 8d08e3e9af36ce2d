#include "ui/controls/UISwitch.h"

#include "ui/controls/ControlDrawing.h"

namespace ui {

UISwitch::UISwitch() : UISwitch(CGRectZero) {}

UISwitch::UISwitch(const CGRect& frame) : UIControl({frame.origin, kSize}) {
    onTint_ = UIColor::colorWithRGBA(0.298, 0.851, 0.392, 1);
}

void UISwitch::setOn(bool on, bool) {
    if (on_ == on) return;
    on_ = on;
    setNeedsDisplay();
}

void UISwitch::setOnTintColor(UIColorPtr c) {
    onTint_ = std::move(c);
    setNeedsDisplay();
}

void UISwitch::setThumbTintColor(UIColorPtr c) {
    thumbTint_ = std::move(c);
    setNeedsDisplay();
}

void UISwitch::endTrackingWithTouch(UITouch* touch, UIEvent*) {
    if (!touch || !insideForTracking(*touch)) return;
    on_ = !on_;
    setNeedsDisplay();
    sendActionsForControlEvents(UIControlEventValueChanged);
}

UIColorPtr UISwitch::offOutlineColor() const {
    // Only a tint of the switch's own outlines it; the tint it would inherit
    // (a window's accent) leaves the platform's light grey.
    if (const UIColorPtr& own = ownTintColor()) return own;
    return UIColor::colorWithWhite(0.9, 1);
}

void UISwitch::drawRect(cairo_t* cr, const CGRect&) {
    const CGRect track{0, 0, kSize.width, kSize.height};
    const double alpha = isEnabled() ? 1 : 0.5;
    if (on_) {
        controls::fillRoundedRect(cr, track, track.height() / 2, onTint_, alpha);
    } else {
        // The off track is hollow: a background colour given to the switch
        // (with a matching corner radius) fills it.
        controls::strokeRoundedRect(cr, track, track.height() / 2, 1.5, offOutlineColor(), alpha);
    }
    const double r = track.height() / 2 - 2;
    const double x = on_ ? track.maxX() - 2 - r : 2 + r;
    controls::drawKnob(cr, {x, track.midY()}, r, thumbTint_);
}

}  // namespace ui
