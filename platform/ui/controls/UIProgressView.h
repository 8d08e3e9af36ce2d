/*
 * Declares a thin progress bar with progress in 0..1 and optional track and fill colours, where
 * null means a grey track and the tint colour for the fill. Its height is 2 points at any width,
 * and it repaints when the tint changes.
 */
#pragma once

#include "ui/core/UIView.h"

namespace ui {

// A thin bar filled to `progress` (0..1).
class UIProgressView : public UIView {
public:
    UIProgressView();
    std::string className() const override { return "UIProgressView"; }

    float progress() const { return progress_; }
    void setProgress(float p) { setProgress(p, false); }
    void setProgress(float p, bool animated);
    UIColorPtr progressTintColor() const { return progressTint_; }
    void setProgressTintColor(UIColorPtr c);
    UIColorPtr trackTintColor() const { return trackTint_; }
    void setTrackTintColor(UIColorPtr c);

    CGSize intrinsicContentSize() const override { return {UIViewNoIntrinsicMetric, 2}; }
    CGSize sizeThatFits(CGSize size) const override { return {size.width, 2}; }
    bool drawsContent() const override { return true; }
    void drawRect(cairo_t* cr, const CGRect& rect) override;
    void tintColorDidChange() override { setNeedsDisplay(); }
    std::string accessibilityValue() const override;

private:
    // Always kept within 0..1 by setProgress.
    float progress_ = 0;
    UIColorPtr progressTint_;
    UIColorPtr trackTint_;
};

}  // namespace ui
