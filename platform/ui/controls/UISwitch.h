#pragma once

#include "ui/controls/UIControl.h"

namespace ui {

// An on/off switch, 51 × 31 points. A tap flips it and sends
// valueChanged; setOn from code sends nothing. On, the track is filled with
// the on tint; off, it is hollow (the switch's background shows through)
// and outlined in the switch's own tint, light grey without one.
class UISwitch : public UIControl {
public:
    static constexpr CGSize kSize{51, 31};

    UISwitch();
    explicit UISwitch(const CGRect& frame);
    std::string className() const override { return "UISwitch"; }

    bool isOn() const { return on_; }
    void setOn(bool on) { setOn(on, false); }
    void setOn(bool on, bool animated);
    const UIColorPtr& onTintColor() const { return onTint_; }
    void setOnTintColor(UIColorPtr c);
    const UIColorPtr& thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(UIColorPtr c);

    CGSize sizeThatFits(CGSize) const override { return kSize; }
    CGSize intrinsicContentSize() const override { return kSize; }
    void endTrackingWithTouch(UITouch* touch, UIEvent* event) override;
    bool drawsContent() const override { return true; }
    void drawRect(cairo_t* cr, const CGRect& rect) override;
    std::string accessibilityValue() const override { return on_ ? "1" : "0"; }
    // The outline of the off track.
    UIColorPtr offOutlineColor() const;

private:
    bool on_ = false;
    UIColorPtr onTint_;
    UIColorPtr thumbTint_;
};

}  // namespace ui
