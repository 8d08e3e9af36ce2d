/*
 * Draws a spinner of fading spokes and advances its brightest spoke through a chain of run-loop
 * timers, where each tick schedules the next one. timer_ holds the pending timer's id, or 0 when
 * none is pending. startAnimating, stopAnimating, showingMayHaveChanged and the destructor start
 * or cancel that chain, and the `!timer_` checks keep a second chain from starting. Ticking pauses
 * while the view is not showing.
 */
#include "ui/controls/UIActivityIndicatorView.h"

#include <cairo.h>

#include <cmath>

#include "foundation/Clock.h"

namespace ui {

UIActivityIndicatorView::UIActivityIndicatorView(UIActivityIndicatorViewStyle style) : style_(style) {
    // The frame comes from the style: 37×37 for WhiteLarge, 20×20 otherwise. The view starts
    // hidden because it is not animating and hidesWhenStopped defaults to on.
    const CGSize s = intrinsicContentSize();
    setFrame({0, 0, s.width, s.height});
    setUserInteractionEnabled(false);
    setHidden(true);
}

UIActivityIndicatorView::~UIActivityIndicatorView() {
    // The callback's weak pointer would no longer lock after destruction, but cancelling here also
    // drops the pending timer from the run loop.
    if (timer_) ns::RunLoop::main().cancelTimer(timer_);
}

void UIActivityIndicatorView::setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle s) {
    style_ = s;
    // Only the intrinsic size is invalidated; the frame set at construction is not resized here.
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

UIColorPtr UIActivityIndicatorView::color() const {
    if (color_) return color_;
    // An explicit colour wins; otherwise Gray uses gray and both white styles use white.
    return style_ == UIActivityIndicatorViewStyle::Gray ? UIColor::grayColor() : UIColor::whiteColor();
}

void UIActivityIndicatorView::setColor(UIColorPtr c) {
    color_ = std::move(c);
    setNeedsDisplay();
}

void UIActivityIndicatorView::setHidesWhenStopped(bool h) {
    hidesWhenStopped_ = h;
    // While animating the view stays visible; the new setting takes effect at the next stop.
    if (!animating_) setHidden(h);
}

CGSize UIActivityIndicatorView::intrinsicContentSize() const {
    return style_ == UIActivityIndicatorViewStyle::WhiteLarge ? CGSize{37, 37} : CGSize{20, 20};
}

void UIActivityIndicatorView::startAnimating() {
    if (animating_) return;
    animating_ = true;
    setHidden(false);  // may have started the steps already
    if (!timer_) step();
}

void UIActivityIndicatorView::stopAnimating() {
    if (!animating_) return;
    animating_ = false;
    if (timer_) ns::RunLoop::main().cancelTimer(timer_);
    // Cleared so that a later startAnimating or showingMayHaveChanged sees no pending tick and
    // starts a new chain.
    timer_ = 0;
    if (hidesWhenStopped_) setHidden(true);
}

void UIActivityIndicatorView::showingMayHaveChanged() {
    if (!animating_) return;
    // Going offscreen cancels the pending tick while animating_ stays true, so the spinner resumes
    // when it shows again.
    if (!isShowing()) {
        if (timer_) ns::RunLoop::main().cancelTimer(timer_);
        timer_ = 0;
    } else if (!timer_) {
        step();
    }
}

void UIActivityIndicatorView::step() {
    // A spinner nobody sees stands still (showingMayHaveChanged restarts it).
    if (!isShowing()) return;
    std::weak_ptr<UIView> weak = weak_from_this();
    // The callback holds only a weak pointer, so a pending tick does not keep the view alive; it
    // fires 1/12 s after the monotonic now.
    timer_ = ns::RunLoop::main().scheduleTimer(ns::Clock::current().monotonic() + kStepInterval, 0, [weak] {
        auto self = std::static_pointer_cast<UIActivityIndicatorView>(weak.lock());
        // After a stop or destruction the tick does nothing and schedules no successor.
        if (!self || !self->animating_) return;
        // Cleared before the showing check, so a tick that finds the view hidden leaves timer_ at
        // 0 and showingMayHaveChanged can restart the chain.
        self->timer_ = 0;
        if (!self->isShowing()) return;
        // The phase wraps from 11 back to 0.
        self->phase_ = (self->phase_ + 1) % kSpokes;
        self->setNeedsDisplay();
        self->step();
    });
}

void UIActivityIndicatorView::drawRect(cairo_t* cr, const CGRect&) {
    const CGRect b = bounds();
    const double r = std::min(b.width(), b.height()) / 2;
    // For a 20×20 view: r = 10, spokes start at 4.5, the width is 1.8 (at least 1.5), and they end
    // at 9.1, so the round cap's extra 0.9 stays inside r.
    const double inner = r * 0.45, width = std::max(1.5, r * 0.18);
    cairo_save(cr);
    cairo_translate(cr, b.midX(), b.midY());
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, width);
    const UIColorPtr c = color();
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at `phase_` is brightest; the ones behind it fade.
        const int age = (phase_ - i + kSpokes) % kSpokes;
        const double alpha = 1.0 - 0.75 * age / (kSpokes - 1);
        // The -π/2 offset points spoke 0 straight up in Cairo's y-down space.
        const double a = 2 * M_PI * i / kSpokes - M_PI / 2;
        cairo_move_to(cr, std::cos(a) * inner, std::sin(a) * inner);
        cairo_line_to(cr, std::cos(a) * (r - width / 2), std::sin(a) * (r - width / 2));
        c->setSource(cr, alpha);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

}  // namespace ui
