/*
 * Holds a float value kept inside the minimum and maximum and maps it to and from a thumb position
 * on a horizontal track. thumbRectForBounds gives the forward mapping used by hit testing,
 * dragging and drawing; moveTo inverts it for a touch. A drag starts only on or near the thumb,
 * remembers where the thumb was grabbed, and sends valueChanged either on every change or once at
 * the end, using moved_. Track colors fall back to the view's tint and a fixed grey.
 */
#include "ui/controls/UISlider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/controls/ControlDrawing.h"

namespace ui {

void UISliderAppearance::setMinimumTrackTintColor(UIColorPtr color) const {
    record("minimumTrackTintColor", [color](UISlider& s) { s.setMinimumTrackTintColor(color); });
}
void UISliderAppearance::setMaximumTrackTintColor(UIColorPtr color) const {
    record("maximumTrackTintColor", [color](UISlider& s) { s.setMaximumTrackTintColor(color); });
}
void UISliderAppearance::setThumbTintColor(UIColorPtr color) const {
    record("thumbTintColor", [color](UISlider& s) { s.setThumbTintColor(color); });
}

UISlider::UISlider() : UISlider(CGRectZero) {}
UISlider::UISlider(const CGRect& frame) : UIControl(frame) {}

// Clamped into range, and the animated flag is unused. An unchanged value neither redraws nor
// sends anything.
void UISlider::setValue(float v, bool) {
    v = std::clamp(v, min_, max_);
    if (v == value_) return;
    value_ = v;
    setNeedsDisplay();
}

void UISlider::setMinimumValue(float v) {
    min_ = v;
    // Pushes the maximum up rather than leaving a reversed range. From 0…1 with value 0.5,
    // setMinimumValue(2) gives 2…2 with value 2.
    if (max_ < min_) max_ = min_;
    value_ = std::clamp(value_, min_, max_);
    setNeedsDisplay();
}

void UISlider::setMaximumValue(float v) {
    max_ = v;
    // Pulls the minimum down to match, the mirror image of setMinimumValue.
    if (min_ > max_) min_ = max_;
    value_ = std::clamp(value_, min_, max_);
    setNeedsDisplay();
}

void UISlider::setMinimumTrackTintColor(UIColorPtr c) {
    // Same key that the appearance proxy records under.
    markExplicit("minimumTrackTintColor");
    minTint_ = std::move(c);
    setNeedsDisplay();
}

void UISlider::setMaximumTrackTintColor(UIColorPtr c) {
    markExplicit("maximumTrackTintColor");
    maxTint_ = std::move(c);
    setNeedsDisplay();
}

void UISlider::setThumbTintColor(UIColorPtr c) {
    markExplicit("thumbTintColor");
    thumbTint_ = std::move(c);
    setNeedsDisplay();
}

void UISlider::setThumbImage(UIImagePtr image, UIControlState state) {
    thumbImages_.set(state, image, !image);
    setNeedsDisplay();
}

UIImagePtr UISlider::thumbImageForState(UIControlState state) const {
    const auto* i = thumbImages_.lookup(state);
    return i ? *i : nullptr;
}

void UISlider::setMinimumTrackImage(UIImagePtr image, UIControlState state) {
    minTrackImages_.set(state, image, !image);
    setNeedsDisplay();
}

void UISlider::setMaximumTrackImage(UIImagePtr image, UIControlState state) {
    maxTrackImages_.set(state, image, !image);
    setNeedsDisplay();
}

void UISlider::didMoveToWindow() {
    UIControl::didMoveToWindow();
    if (window()) applyAppearance(*this, superview());
}

CGRect UISlider::trackRectForBounds(const CGRect& b) const {
    // The track spans the full width, kTrackHeight high, centered vertically.
    return {b.minX(), b.midY() - kTrackHeight / 2, b.width(), kTrackHeight};
}

CGRect UISlider::thumbRectForBounds(const CGRect& b, const CGRect& track, float value) const {
    CGSize thumb{kThumbSize, kThumbSize};
    if (auto img = thumbImageForState(state())) thumb = {img->pointWidth(), img->pointHeight()};
    // With equal minimum and maximum the fraction is 0, so the thumb sits at the left.
    const double span = max_ > min_ ? (value - min_) / (max_ - min_) : 0;
    // The thumb's left edge travels over the track width less the thumb width. With width 200,
    // thumb 28 and value 0.25 of a 0…1 range: 172 × 0.25 = 43.
    const double x = track.minX() + (track.width() - thumb.width) * span;
    return {x, b.midY() - thumb.height / 2, thumb.width, thumb.height};
}

// Keeps a given width, or 118 when none is given; always 31 high.
CGSize UISlider::sizeThatFits(CGSize size) const { return {size.width > 0 ? size.width : 118, 31}; }

bool UISlider::beginTrackingWithTouch(UITouch& touch, UIEvent*) {
    const CGRect b = bounds();
    const CGRect thumb = thumbRectForBounds(b, trackRectForBounds(b), value_);
    const CGPoint p = touch.locationInView(this);
    // Only a touch on the thumb (with some room around it) drags it.
    if (!thumb.insetBy(-10, -10).contains(p)) return false;
    // Where on the thumb it was grabbed, so the thumb keeps that spot under the finger instead of
    // jumping to center on it.
    grabOffset_ = p.x - thumb.midX();
    moved_ = false;
    return true;
}

void UISlider::moveTo(const UITouch& touch) {
    const CGRect b = bounds();
    const CGRect track = trackRectForBounds(b);
    const CGRect thumb = thumbRectForBounds(b, track, value_);
    // Distance the thumb's left edge can travel; a track no wider than the thumb cannot be
    // dragged.
    const double usable = track.width() - thumb.width();
    if (usable <= 0) return;
    const double x = touch.locationInView(this).x - grabOffset_ - track.minX() - thumb.width() / 2;
    // Inverts thumbRectForBounds. With usable 172, a finger at x 129 grabbed at the thumb's center
    // gives (129 − 14) / 172 ≈ 0.669 of the range.
    const float v = static_cast<float>(min_ + std::clamp(x / usable, 0.0, 1.0) * (max_ - min_));
    if (v == value_) return;
    value_ = v;
    moved_ = true;
    setNeedsDisplay();
    // Continuous sliders report every change as it happens; otherwise moved_ saves it for the end
    // of the drag.
    if (continuous_) sendActionsForControlEvents(UIControlEventValueChanged);
}

bool UISlider::continueTrackingWithTouch(UITouch& touch, UIEvent*) {
    moveTo(touch);
    return true;
}

void UISlider::endTrackingWithTouch(UITouch* touch, UIEvent*) {
    if (touch) moveTo(*touch);
    // Non-continuous sliders report once, and only if the drag changed the value.
    if (!continuous_ && moved_) sendActionsForControlEvents(UIControlEventValueChanged);
    moved_ = false;
}

void UISlider::drawRect(cairo_t* cr, const CGRect&) {
    const CGRect b = bounds();
    const CGRect track = trackRectForBounds(b);
    const CGRect thumb = thumbRectForBounds(b, track, value_);
    const double alpha = isEnabled() ? 1 : 0.5;
    // The thumb's center splits the track into the filled part and the remaining part.
    const double split = thumb.midX();
    const CGRect minPart{track.minX(), track.minY(), split - track.minX(), track.height()};
    const CGRect maxPart{split, track.minY(), track.maxX() - split, track.height()};
    if (const auto* img = minTrackImages_.lookup(state()))
        (*img)->drawInRect(cr, minPart, alpha);
    else
        controls::fillRoundedRect(cr, minPart, track.height() / 2, minTint_ ? minTint_ : tintColor(), alpha);
    if (const auto* img = maxTrackImages_.lookup(state()))
        (*img)->drawInRect(cr, maxPart, alpha);
    else
        controls::fillRoundedRect(cr, maxPart, track.height() / 2,
                                  maxTint_ ? maxTint_ : UIColor::colorWithRGBA(0.72, 0.72, 0.74, 1), alpha);
    if (auto img = thumbImageForState(state()))
        img->drawInRect(cr, thumb, alpha);
    else
        controls::drawKnob(cr, {thumb.midX(), thumb.midY()}, thumb.width() / 2, thumbTint_);
}

std::string UISlider::accessibilityValue() const {
    const double span = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
    char buf[16];
    // Position in the range as a whole percentage: 2.5 in 0…10 reads "25%".
    std::snprintf(buf, sizeof buf, "%d%%", static_cast<int>(std::lround(span * 100)));
    return buf;
}

}  // namespace ui
