/*
 * Places an image inside the view's bounds according to the content mode and draws it, and can
 * step through a sequence of images on the main run loop. contentModeRect computes the target
 * rectangle, and both drawRect and drawingExtent use it. For animation, startAnimating resets the
 * position and schedules one timer; each firing advances frameIndex_ by the stride and schedules
 * the next. stopAnimating cancels that timer, and showingMayHaveChanged pauses or resumes it.
 * displayedImage chooses the animation frame first, then the highlighted image, then the plain
 * image.
 */
#include "ui/core/UIImageView.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>

#include "foundation/Clock.h"

namespace ui {

// For example, in 100x100 bounds at the origin, a 200x100 image gets fx = 0.5 and fy = 1. Aspect
// fit takes 0.5 and gives 100x50 at y = 25; aspect fill takes 1 and gives 200x100 at x = -50.
CGRect contentModeRect(UIViewContentMode mode, CGSize s, const CGRect& b) {
    const double bw = b.size.width, bh = b.size.height;
    switch (mode) {
        case UIViewContentMode::ScaleToFill:
        case UIViewContentMode::Redraw: return b;
        case UIViewContentMode::ScaleAspectFit:
        case UIViewContentMode::ScaleAspectFill: {
            // An image with a zero or negative side would cause a division by zero, so it fills
            // the bounds instead.
            if (s.width <= 0 || s.height <= 0) return b;
            const double fx = bw / s.width, fy = bh / s.height;
            const double f = mode == UIViewContentMode::ScaleAspectFit ? std::min(fx, fy) : std::max(fx, fy);
            const double w = s.width * f, h = s.height * f;
            return {b.origin.x + (bw - w) / 2, b.origin.y + (bh - h) / 2, w, h};
        }
        default: break;
    }
    // The remaining modes keep the image's own size. The image starts centred, and the two
    // switches below pin the vertical and horizontal edges separately, so a corner mode gets both.
    double x = b.origin.x + (bw - s.width) / 2, y = b.origin.y + (bh - s.height) / 2;
    switch (mode) {
        case UIViewContentMode::Top:
        case UIViewContentMode::TopLeft:
        case UIViewContentMode::TopRight: y = b.origin.y; break;
        case UIViewContentMode::Bottom:
        case UIViewContentMode::BottomLeft:
        case UIViewContentMode::BottomRight: y = b.maxY() - s.height; break;
        default: break;
    }
    switch (mode) {
        case UIViewContentMode::Left:
        case UIViewContentMode::TopLeft:
        case UIViewContentMode::BottomLeft: x = b.origin.x; break;
        case UIViewContentMode::Right:
        case UIViewContentMode::TopRight:
        case UIViewContentMode::BottomRight: x = b.maxX() - s.width; break;
        default: break;
    }
    return {x, y, s.width, s.height};
}

UIImageView::UIImageView() {
    setUserInteractionEnabled(false);
}

// The frame takes the image's size in points, so a 64x64-pixel image at scale 2 gives a 32x32
// frame.
UIImageView::UIImageView(UIImagePtr image) : UIImageView() {
    setImage(std::move(image));
    if (image_) setFrame({0, 0, image_->pointWidth(), image_->pointHeight()});
}

UIImageView::UIImageView(const CGRect& frame) : UIImageView() { setFrame(frame); }

// Drops the pending wake-up; the timer's callback also checks a weak pointer before it touches the
// view.
UIImageView::~UIImageView() {
    if (timer_) ns::RunLoop::main().cancelTimer(timer_);
}

void UIImageView::setImage(UIImagePtr image) {
    if (image == image_) return;
    // Intrinsic size is invalidated only when an image appears, disappears or changes size in
    // points; swapping images of equal size only redraws.
    const bool sizeChanged = !image || !image_ || image->size() != image_->size();
    image_ = std::move(image);
    if (sizeChanged) invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void UIImageView::setHighlightedImage(UIImagePtr image) {
    highlightedImage_ = std::move(image);
    setNeedsDisplay();
}

void UIImageView::setHighlighted(bool h) {
    highlighted_ = h;
    setNeedsDisplay();
}

// A running animation restarts from the first image of the new list, because startAnimating resets
// frameIndex_.
void UIImageView::setAnimationImages(std::vector<UIImagePtr> images) {
    const bool was = animating_;
    stopAnimating();
    animationImages_ = std::move(images);
    if (was) startAnimating();
}

void UIImageView::startAnimating() {
    if (animating_ || animationImages_.empty()) return;
    animating_ = true;
    frameIndex_ = 0;
    passes_ = 0;
    setNeedsDisplay();
    scheduleNextFrame();
}

void UIImageView::stopAnimating() {
    if (!animating_) return;
    animating_ = false;
    if (timer_) ns::RunLoop::main().cancelTimer(timer_);
    timer_ = 0;
    setNeedsDisplay();
}

void UIImageView::showingMayHaveChanged() {
    if (!animating_) return;
    if (!isShowing()) {
        if (timer_) ns::RunLoop::main().cancelTimer(timer_);
        timer_ = 0;
    } else if (!timer_) {
        scheduleNextFrame();
    }
}

std::size_t UIImageView::animationStride() const {
    const double duration = animationDuration_ > 0 ? animationDuration_ : animationImages_.size() / 30.0;
    const double rate = static_cast<double>(animationImages_.size()) / duration;
    // Faster sequences skip images evenly and keep the pass's duration.
    return std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(rate / kMaxAnimationImageRate - 1e-9)));
}

void UIImageView::scheduleNextFrame() {
    if (!isShowing()) return;  // showingMayHaveChanged picks it up again
    const double duration = animationDuration_ > 0 ? animationDuration_ : animationImages_.size() / 30.0;
    const std::size_t stride = animationStride();
    // With 60 images over 2 s and a stride of 3, each step is 0.1 s, so a pass still lasts 2 s.
    const double step = duration / static_cast<double>(animationImages_.size()) * static_cast<double>(stride);
    std::weak_ptr<UIView> weak = weak_from_this();
    // A tenth of a step late is unseen and lets the loop fire it with
    // another wake-up.
    timer_ = ns::RunLoop::main().scheduleTimer(ns::Clock::current().monotonic() + step, step / 10, [this, weak, stride] {
        auto self = weak.lock();
        if (!self || !animating_) return;
        // timer_ is cleared before the showing check so that showingMayHaveChanged schedules a
        // fresh timer when the view shows again.
        timer_ = 0;
        if (!isShowing()) return;
        frameIndex_ += stride;
        if (frameIndex_ >= animationImages_.size()) {
            // Wrapping with the modulo keeps the stride's offset into the next pass. When the last
            // repeat ends, animating_ turns false and displayedImage falls back to the still
            // image.
            frameIndex_ %= animationImages_.size();
            if (animationRepeatCount_ > 0 && ++passes_ >= animationRepeatCount_) {
                animating_ = false;
                setNeedsDisplay();
                return;
            }
        }
        setNeedsDisplay();
        scheduleNextFrame();
    });
}

UIImagePtr UIImageView::displayedImage() const {
    if (animating_ && frameIndex_ < animationImages_.size()) return animationImages_[frameIndex_];
    if (highlighted_ && highlightedImage_) return highlightedImage_;
    return image_;
}

CGSize UIImageView::intrinsicContentSize() const {
    if (!image_) return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric};
    return image_->size();
}

CGSize UIImageView::sizeThatFits(CGSize) const { return image_ ? image_->size() : CGSize{0, 0}; }

CGRect UIImageView::drawingExtent() const {
    // An image larger than the view (centred, aspect fill) reaches past it
    // unless the view clips.
    CGRect extent = UIView::drawingExtent();
    // A resizable image always fills the bounds exactly, so only a non-resizable image can reach
    // past them.
    if (const UIImagePtr image = displayedImage(); image && !image->isResizable())
        extent = extent.unionWith(contentModeRect(contentMode(), image->size(), bounds()));
    return extent;
}

void UIImageView::drawRect(cairo_t* cr, const CGRect&) {
    const UIImagePtr image = displayedImage();
    if (!image) return;
    // A resizable image stretches over the whole bounds with its caps and ignores the content
    // mode; only a template image takes the tint colour.
    const CGRect target = image->isResizable() ? bounds() : contentModeRect(contentMode(), image->size(), bounds());
    const UIColorPtr tint = image->isTemplate() ? tintColor() : nullptr;
    image->drawInRect(cr, target, 1.0, tint.get());
}

}  // namespace ui
