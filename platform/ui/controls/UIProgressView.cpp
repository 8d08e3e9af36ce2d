/*
 * Draws a bar as a full-width track with a fill rectangle whose width is the bounds width times
 * progress. Each setter repaints the bar, and setProgress skips the repaint when the value is
 * unchanged.
 */
#include "ui/controls/UIProgressView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace ui {

UIProgressView::UIProgressView() : UIView(CGRect{0, 0, 150, 2}) {}

void UIProgressView::setProgress(float p, bool) {
    // NaN becomes 0 and other values clamp to 0..1. The animated flag is ignored.
    p = std::clamp(std::isnan(p) ? 0.0f : p, 0.0f, 1.0f);
    if (p == progress_) return;
    progress_ = p;
    setNeedsDisplay();
}

void UIProgressView::setProgressTintColor(UIColorPtr c) {
    progressTint_ = std::move(c);
    setNeedsDisplay();
}

void UIProgressView::setTrackTintColor(UIColorPtr c) {
    trackTint_ = std::move(c);
    setNeedsDisplay();
}

void UIProgressView::drawRect(cairo_t* cr, const CGRect&) {
    const CGRect b = bounds();
    (trackTint_ ? trackTint_ : UIColor::colorWithRGBA(0.72, 0.72, 0.74, 1))->setSource(cr);
    cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
    cairo_fill(cr);
    (progressTint_ ? progressTint_ : tintColor())->setSource(cr);
    // Progress 0.4 on a 150-point bar fills 60 points over the track.
    cairo_rectangle(cr, b.minX(), b.minY(), b.width() * progress_, b.height());
    cairo_fill(cr);
}

std::string UIProgressView::accessibilityValue() const {
    // For example, 0.456 is reported as "46%".
    return std::to_string(static_cast<int>(std::lround(progress_ * 100))) + "%";
}

}  // namespace ui
