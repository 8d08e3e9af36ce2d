/*
 * Declares the slider and its appearance proxy. The range setters never leave the minimum above
 * the maximum, so the value can always be clamped between them. The two rectangle methods are
 * virtual and drive both touch handling and drawing.
 */
#pragma once

#include "ui/controls/UIControl.h"

namespace ui {

class UISlider;

// Records the three tint colors, for applyAppearance to replay on sliders when they join a window.
class UISliderAppearance : public UIAppearanceProxy<UISlider> {
public:
    using UIAppearanceProxy::UIAppearanceProxy;
    void setMinimumTrackTintColor(UIColorPtr color) const;
    void setMaximumTrackTintColor(UIColorPtr color) const;
    void setThumbTintColor(UIColorPtr color) const;
};

// A value between minimumValue and maximumValue picked by dragging the
// thumb. Dragging sends valueChanged as the value moves (continuous) or
// once at the end; setValue from code sends nothing.
class UISlider : public UIControl {
public:
    UI_APPEARANCE_ACCESSORS(UISliderAppearance)
    static constexpr double kThumbSize = 28;
    static constexpr double kTrackHeight = 2;

    UISlider();
    explicit UISlider(const CGRect& frame);
    std::string className() const override { return "UISlider"; }

    float value() const { return value_; }
    void setValue(float v) { setValue(v, false); }
    void setValue(float v, bool animated);
    float minimumValue() const { return min_; }
    void setMinimumValue(float v);
    float maximumValue() const { return max_; }
    void setMaximumValue(float v);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool c) { continuous_ = c; }

    UIColorPtr minimumTrackTintColor() const { return minTint_; }
    void setMinimumTrackTintColor(UIColorPtr c);
    UIColorPtr maximumTrackTintColor() const { return maxTint_; }
    void setMaximumTrackTintColor(UIColorPtr c);
    UIColorPtr thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(UIColorPtr c);
    void setThumbImage(UIImagePtr image, UIControlState state);
    UIImagePtr thumbImageForState(UIControlState state) const;
    void setMinimumTrackImage(UIImagePtr image, UIControlState state);
    void setMaximumTrackImage(UIImagePtr image, UIControlState state);

    // Overriding either rectangle method changes hit testing, dragging and drawing together.
    virtual CGRect trackRectForBounds(const CGRect& bounds) const;
    virtual CGRect thumbRectForBounds(const CGRect& bounds, const CGRect& track, float value) const;

    CGSize sizeThatFits(CGSize size) const override;
    // No intrinsic width, so the width comes from layout; always 31 high.
    CGSize intrinsicContentSize() const override { return {UIViewNoIntrinsicMetric, 31}; }
    bool beginTrackingWithTouch(UITouch& touch, UIEvent* event) override;
    bool continueTrackingWithTouch(UITouch& touch, UIEvent* event) override;
    void endTrackingWithTouch(UITouch* touch, UIEvent* event) override;
    void didMoveToWindow() override;
    void tintColorDidChange() override { setNeedsDisplay(); }
    bool drawsContent() const override { return true; }
    void drawRect(cairo_t* cr, const CGRect& rect) override;
    std::string accessibilityValue() const override;
    UIAccessibilityTraits accessibilityTraits() const override {
        // Adds the adjustable trait on top of the control's own traits.
        return UIControl::accessibilityTraits() | UIAccessibilityTraitAdjustable;
    }

private:
    friend class UISliderAppearance;
    void moveTo(const UITouch& touch);

    // Always inside min_…max_: every setter and drag clamps it.
    float value_ = 0;
    float min_ = 0;
    float max_ = 1;
    bool continuous_ = true;
    // True once a drag has changed the value; reset when the touch ends.
    bool moved_ = false;
    // Horizontal distance from the thumb's center to the finger when the drag began.
    double grabOffset_ = 0;
    UIColorPtr minTint_;
    UIColorPtr maxTint_;
    UIColorPtr thumbTint_;
    UIControlStateValues<UIImagePtr> thumbImages_;
    UIControlStateValues<UIImagePtr> minTrackImages_;
    UIControlStateValues<UIImagePtr> maxTrackImages_;
};

}  // namespace ui
