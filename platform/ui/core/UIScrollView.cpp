/*
 * Moves the content offset (the bounds origin) in response to a custom pan recognizer, the wheel,
 * code, and a timer-driven motion engine, and keeps two indicator subviews in step. handlePan
 * follows a drag, with rubber-banding past the edges. On release it picks a resting target from
 * paging, the subclass hook and the delegate, then starts a Decelerate or Snap motion. tick
 * advances that motion each frame until finishMotion reports to the delegate. Each real offset
 * change passes through didScroll to the indicators, the observers and the delegate. Timers hold
 * only weak references to the view.
 */
#include "ui/core/UIScrollView.h"

#include <algorithm>
#include <cmath>

#include "foundation/Clock.h"
#include "ui/core/UIWindow.h"

namespace ui {

// The scroll view's own pan: it stops a running fling at touch-down (as a
// finger on glass does) and does not begin along an axis the content cannot
// move on, so an outer scroller or swipe can take that stroke.
class ScrollPanRecognizer : public UIPanGestureRecognizer {
public:
    explicit ScrollPanRecognizer(UIScrollView* owner) : owner_(owner) {}
    void touchesBegan(const UITouchSet& touches, UIEvent& event) override {
        // Only touch-down on a still-possible gesture counts, so fingers added during a recognized
        // pan do not stop motion again.
        if (state() == UIGestureRecognizerState::Possible) owner_->touchedDown();
        UIPanGestureRecognizer::touchesBegan(touches, event);
    }
    void touchesEnded(const UITouchSet& touches, UIEvent& event) override {
        UIPanGestureRecognizer::touchesEnded(touches, event);
        // A lift that never became a pan never reaches handlePan's Ended case, so the tracking
        // flag set at touch-down is cleared here.
        if (state() == UIGestureRecognizerState::Failed || state() == UIGestureRecognizerState::Possible)
            owner_->tracking_ = false;
    }

protected:
    bool shouldBeginWithMovement(CGPoint d) const override {
        // The dominant axis of the first movement decides. For example, d = (10, 3) asks only
        // about horizontal scrolling, so a vertical-only scroller fails and leaves the stroke to
        // others.
        if (std::abs(d.x) > std::abs(d.y)) return owner_->canScrollHorizontally();
        return owner_->canScrollVertically();
    }

private:
    UIScrollView* owner_;
};

namespace {

double now() { return ns::Clock::current().monotonic(); }

// Starts invisible and ignores touches, so it never takes hits from the content; updateIndicators
// sets its frame and alpha.
std::shared_ptr<UIView> makeIndicator() {
    auto v = UIView::make();
    v->setBackgroundColor(UIColor::colorWithWhite(0, 0.35));
    v->layer().setCornerRadius(1.5);
    v->setUserInteractionEnabled(false);
    v->setAlpha(0);
    return v;
}

constexpr double kIndicatorThickness = 3;
constexpr double kIndicatorMargin = 2;
constexpr double kIndicatorMinLength = 20;

}  // namespace

UIScrollView::UIScrollView() : UIScrollView(CGRectZero) {}

UIScrollView::UIScrollView(const CGRect& frame) : UIView(frame) {
    setClipsToBounds(true);
    pan_ = std::make_shared<ScrollPanRecognizer>(this);
    // The target is registered under this, so the destructor can remove exactly this target.
    pan_->addTarget([this](UIGestureRecognizer& g) { handlePan(static_cast<UIPanGestureRecognizer&>(g)); }, this);
    addGestureRecognizer(pan_);
    vIndicator_ = makeIndicator();
    hIndicator_ = makeIndicator();
    addSubview(vIndicator_);
    addSubview(hIndicator_);
}

UIScrollView::~UIScrollView() {
    // The pan may outlive this view inside a running gesture; it must not call back.
    pan_->removeTarget(this);
    removeGestureRecognizer(pan_.get());
    if (ticker_) ticker_->invalidate();
    if (hideTimer_) hideTimer_->invalidate();
}

void UIScrollView::setContentOffset(CGPoint offset) {
    CGRect b = bounds();
    // An unchanged offset returns before didScroll, so observers and the delegate hear only real
    // moves.
    if (b.origin == offset) return;
    b.origin = offset;
    setBounds(b);
    didScroll();
}

void UIScrollView::didScroll() {
    updateIndicators();
    notifyObservers(false);
    if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

void UIScrollView::addScrollObserver(const void* key, ScrollObserver observer) {
    observers_.push_back({key, std::move(observer)});
}

void UIScrollView::removeScrollObserver(const void* key) {
    std::erase_if(observers_, [&](const auto& o) { return o.first == key; });
}

void UIScrollView::notifyObservers(bool endedDragging) {
    // Iterates over a copy, so an observer may add or remove observers, itself included, during
    // the call.
    auto list = observers_;
    for (auto& [key, fn] : list) fn(*this, endedDragging);
}

void UIScrollView::setContentOffset(CGPoint offset, bool animated) {
    if (!animated) {
        // Any running motion is stopped first; otherwise the next tick would pull the offset back
        // toward its old target.
        stopMotion();
        setContentOffset(offset);
        return;
    }
    startMotion(Motion::Animate, offset);
}

void UIScrollView::shiftContentOffset(CGPoint delta) {
    const CGPoint lo = minimumContentOffset();
    // Clamped only at the minimum. With lo.y = 0, an offset of 10 and a delta of -30, to.y becomes
    // 0 and the applied delta becomes -10.
    const CGPoint to{std::max(lo.x, contentOffset().x + delta.x), std::max(lo.y, contentOffset().y + delta.y)};
    delta = to - contentOffset();
    if (delta == CGPoint{}) return;
    // The drag start and a running glide shift by the same amount, so the finger and the glide
    // continue from the moved content.
    dragStart_ = dragStart_ + delta;
    if (motion_ == Motion::Decelerate) {
        motionFrom_ = motionFrom_ + delta;
        motionTo_ = clamp(motionTo_ + delta);
    }
    setContentOffset(to);
}

void UIScrollView::setContentSize(CGSize size) {
    if (contentSize_ == size) return;
    contentSize_ = size;
    updateIndicators();
}

void UIScrollView::setContentInset(const UIEdgeInsets& inset) {
    contentInset_ = inset;
    updateIndicators();
}

// Insets let the offset go negative: a top inset of 64 gives a minimum y of -64.
CGPoint UIScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

// Never below the minimum. With content height 300, no bottom inset and bounds height 500, the sum
// is -200, so the maximum equals the minimum.
CGPoint UIScrollView::maximumContentOffset() const {
    const CGPoint lo = minimumContentOffset();
    return {std::max(lo.x, contentSize_.width + contentInset_.right - bounds().width()),
            std::max(lo.y, contentSize_.height + contentInset_.bottom - bounds().height())};
}

bool UIScrollView::canScrollHorizontally() const {
    // alwaysBounce allows a drag on an axis with no room, so short content can still rubber-band.
    return scrollEnabled_ && (alwaysBounceHorizontal_ || maximumContentOffset().x > minimumContentOffset().x);
}

bool UIScrollView::canScrollVertically() const {
    return scrollEnabled_ && (alwaysBounceVertical_ || maximumContentOffset().y > minimumContentOffset().y);
}

void UIScrollView::setScrollEnabled(bool e) {
    scrollEnabled_ = e;
    pan_->setEnabled(e);
}

void UIScrollView::setShowsVerticalScrollIndicator(bool s) {
    showsVertical_ = s;
    updateIndicators();
}

void UIScrollView::setShowsHorizontalScrollIndicator(bool s) {
    showsHorizontal_ = s;
    updateIndicators();
}

CGPoint UIScrollView::clamp(CGPoint p) const {
    const CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
    return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

namespace {

// The offset along one axis that shows [lo, hi) inside [visLo, visHi):
// the least move; a span longer than the visible one shows its start.
CGFloat revealOffset(CGFloat offset, CGFloat lo, CGFloat hi, CGFloat visLo, CGFloat visHi) {
    // With a visible range of [0,100), a rect at [120,150) moves the offset by +50, and a rect at
    // [-20,10) moves it by -20. A rect 150 tall always aligns its start.
    if (hi - lo > visHi - visLo || lo < visLo) return offset + (lo - visLo);
    if (hi > visHi) return offset + (hi - visHi);
    return offset;
}

}  // namespace

void UIScrollView::scrollRectToVisible(const CGRect& rect, bool animated) {
    CGRect visible = bounds();
    if (UIWindow* w = window()) {
        // The window's bounds, brought into this view's space, cut the visible part; an empty cut
        // keeps the full bounds.
        const CGRect onScreen = visible.intersection(convertRectFromView(w->bounds(), nullptr));
        if (!onScreen.isNull() && !onScreen.isEmpty()) visible = onScreen;
    }
    const CGPoint from = contentOffset();
    CGPoint to{revealOffset(from.x, rect.minX(), rect.maxX(), visible.minX(), visible.maxX()),
               revealOffset(from.y, rect.minY(), rect.maxY(), visible.minY(), visible.maxY())};
    // Clamped before the comparison, so a request the offset cannot follow makes no move and stops
    // no motion.
    to = clamp(to);
    if (to == from) return;
    stopMotion();
    setContentOffset(to, animated);
}

void scrollViewIntoVisibleArea(UIView& view) {
    // Walks outward from the innermost superview. Each scroll view converts the view's bounds into
    // its own space after the inner scroll views have already moved.
    for (UIView* up = view.superview(); up; up = up->superview()) {
        auto* scroller = dynamic_cast<UIScrollView*>(up);
        if (!scroller) continue;
        scroller->scrollRectToVisible(view.convertRectToView(view.bounds(), scroller), false);
    }
}

bool UIScrollView::scrollByWheel(CGPoint delta) {
    if (!scrollEnabled_) return false;
    const CGPoint from = contentOffset();
    CGPoint to = clamp({from.x + delta.x, from.y + delta.y});
    // Clamps first, then drops movement on any axis that cannot scroll, so a diagonal delta moves
    // only the allowed axis.
    if (!canScrollHorizontally()) to.x = from.x;
    if (!canScrollVertically()) to.y = from.y;
    if (to == from) return false;
    stopMotion();
    setContentOffset(to);
    // This only hides indicators that are already shown; a wheel step alone never sets them as
    // shown.
    hideIndicatorsLater();
    return true;
}

void UIScrollView::touchedDown() {
    tracking_ = touched_ = true;
    // An animated setContentOffset is not interrupted here; only a pan reaching Began stops it.
    if (motion_ == Motion::Decelerate || motion_ == Motion::Snap) {
        // A finger catches the moving content where it is.
        stopMotion();
        decelerating_ = false;
    }
}

void UIScrollView::handlePan(UIPanGestureRecognizer& pan) {
    switch (pan.state()) {
    // Began records the offset at recognition and falls through, so the first translation applies
    // at once.
    case UIGestureRecognizerState::Began: {
        stopMotion();
        decelerating_ = false;
        tracking_ = dragging_ = true;
        if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
        dragStart_ = contentOffset();
        [[fallthrough]];
    }
    case UIGestureRecognizerState::Changed: {
        const CGPoint t = pan.translationInView(this);
        const CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
        CGPoint p = contentOffset();
        // Beyond an edge the content moves at half the finger's speed. With min 0, start 0 and
        // translation +40, v is -40, which gives -20 with bounces and 0 without. An axis that
        // cannot scroll keeps its start.
        auto axis = [&](double start, double move, double min, double max, bool can) {
            if (!can) return start;
            double v = start - move;
            if (v < min) return bounces_ ? min - (min - v) / 2 : min;
            if (v > max) return bounces_ ? max + (v - max) / 2 : max;
            return v;
        };
        p.x = axis(dragStart_.x, t.x, lo.x, hi.x, canScrollHorizontally());
        p.y = axis(dragStart_.y, t.y, lo.y, hi.y, canScrollVertically());
        setContentOffset(p);
        break;
    }
    case UIGestureRecognizerState::Ended:
    case UIGestureRecognizerState::Cancelled: {
        tracking_ = dragging_ = false;
        // Observers hear that the drag ended before the target is chosen or the delegate is asked.
        notifyObservers(true);
        CGPoint v = pan.velocityInView(this);
        // A cancelled pan gets no fling: it only snaps back into range or onto a page.
        if (pan.state() == UIGestureRecognizerState::Cancelled) v = {};
        // Content moves against the finger.
        CGPoint velocity{canScrollHorizontally() ? -v.x : 0, canScrollVertically() ? -v.y : 0};
        const CGPoint offset = contentOffset();
        // Where a free fling would stop; anything else (pages, the
        // content's own stop, the delegate) snaps there instead.
        const CGPoint natural =
            clamp({offset.x + velocity.x / kDecelerationRate, offset.y + velocity.y / kDecelerationRate});
        // The hook and the delegate take points per millisecond, hence the division by 1000. The
        // natural stop lies velocity / kDecelerationRate away: 1000 pt/s travels 500 points.
        CGPoint target = pagingEnabled_
                             ? pageTarget(offset, velocity)
                             : clamp(targetContentOffsetForDrag(natural, {velocity.x / 1000, velocity.y / 1000}));
        CGPoint asked = target;
        if (auto d = delegate()) d->scrollViewWillEndDragging(*this, {velocity.x / 1000, velocity.y / 1000}, &asked);
        // Compared with natural rather than target, so a subclass hook that moved the target also
        // counts as a change and leads to a snap.
        const bool changed = !(asked == natural);
        target = clamp(asked);
        // A distance under half a point counts as at rest: the offset jumps straight to the target
        // and no deceleration starts.
        const bool moves = std::hypot(target.x - offset.x, target.y - offset.y) >= 0.5;
        if (auto d = delegate()) d->scrollViewDidEndDragging(*this, moves);
        if (!moves) {
            if (!(target == offset)) setContentOffset(target);
            hideIndicatorsLater();
            break;
        }
        decelerating_ = true;
        if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
        // A release beyond an edge snaps back at kSnapRate instead of gliding at the free rate.
        const bool outside = !(clamp(offset) == offset);
        const bool free = !pagingEnabled_ && !changed && !outside;
        startMotion(free ? Motion::Decelerate : Motion::Snap, target);
        break;
    }
    default: break;
    }
}

CGPoint UIScrollView::pageTarget(CGPoint offset, CGPoint velocity) const {
    // A quick flick turns one page from where the drag began; a slow
    // release settles on the nearest page.
    constexpr double kFlick = 300;  // points per second
    // With page 320 and min 0, a drag that started at 640 and was released at 700 with velocity
    // 500 rounds to page 2. The flick raises it to 3, the clamp allows pages 1 to 3, and the
    // result is 960 unless max is lower.
    auto axis = [](double pos, double start, double v, double page, double min, double max) {
        // Zero-size bounds would divide by zero, so the position is kept.
        if (page <= 0) return pos;
        const double startPage = std::round((start - min) / page);
        double p = std::round((pos - min) / page);
        if (v > kFlick)
            p = std::max(p, startPage + 1);
        else if (v < -kFlick)
            p = std::min(p, startPage - 1);
        p = std::clamp(p, startPage - 1, startPage + 1);
        return std::clamp(min + p * page, min, max);
    };
    const CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
    return {axis(offset.x, dragStart_.x, velocity.x, bounds().width(), lo.x, hi.x),
            axis(offset.y, dragStart_.y, velocity.y, bounds().height(), lo.y, hi.y)};
}

// Replaces any running motion; the start point and time restart, so tick's curves begin at the
// current offset.
void UIScrollView::startMotion(Motion kind, CGPoint target) {
    if (ticker_) ticker_->invalidate();
    motion_ = kind;
    motionFrom_ = contentOffset();
    motionTo_ = target;
    motionStart_ = now();
    motionRate_ = kind == Motion::Decelerate ? kDecelerationRate : kSnapRate;
    // The repeating timer keeps only a weak reference, so it does nothing once the view is gone.
    std::weak_ptr<UIView> weak = weak_from_this();
    ticker_ = ns::Timer::scheduled(kFrameInterval, true, [weak](ns::Timer&) {
        if (auto self = weak.lock()) static_cast<UIScrollView*>(self.get())->tick();
    });
    updateIndicators();
}

void UIScrollView::stopMotion() {
    if (ticker_) ticker_->invalidate();
    ticker_.reset();
    motion_ = Motion::None;
}

void UIScrollView::tick() {
    const double t = now() - motionStart_;
    CGPoint p;
    bool done;
    if (motion_ == Motion::Animate) {
        const double u = std::min(1.0, t / kAnimationDuration);
        // Cubic ease-in-out: both halves give e = 0.5 at u = 0.5 and meet there.
        const double e = u < 0.5 ? 4 * u * u * u : 1 - std::pow(-2 * u + 2, 3) / 2;
        p = {motionFrom_.x + (motionTo_.x - motionFrom_.x) * e, motionFrom_.y + (motionTo_.y - motionFrom_.y) * e};
        done = u >= 1;
    } else {
        // After t seconds the remaining distance is scaled by exp(-rate*t); at rate 2, half a
        // second leaves about 37%.
        const double f = std::exp(-motionRate_ * t);
        p = {motionTo_.x + (motionFrom_.x - motionTo_.x) * f, motionTo_.y + (motionFrom_.y - motionTo_.y) * f};
        // Done within half a point, since the exponential never reaches the target exactly.
        done = std::hypot(p.x - motionTo_.x, p.y - motionTo_.y) < 0.5;
    }
    // The last frame lands exactly on the target.
    if (done) p = motionTo_;
    setContentOffset(p);
    if (done) finishMotion();
}

void UIScrollView::finishMotion() {
    // The kind is saved because stopMotion resets motion_ to None before it is read.
    const Motion kind = motion_;
    stopMotion();
    hideIndicatorsLater();
    if (kind == Motion::Animate) {
        if (auto d = delegate()) d->scrollViewDidEndScrollingAnimation(*this);
    } else {
        decelerating_ = false;
        if (auto d = delegate()) d->scrollViewDidEndDecelerating(*this);
    }
}

void UIScrollView::flashScrollIndicators() {
    indicatorsShown_ = true;
    updateIndicators();
    hideIndicatorsLater();
}

void UIScrollView::hideIndicatorsLater() {
    // Each call restarts the half-second delay. If a drag or motion is running when it fires, the
    // indicators stay until a later call.
    if (hideTimer_) hideTimer_->invalidate();
    std::weak_ptr<UIView> weak = weak_from_this();
    hideTimer_ = ns::Timer::scheduled(0.5, false, [weak](ns::Timer&) {
        auto self = weak.lock();
        if (!self) return;
        auto* sv = static_cast<UIScrollView*>(self.get());
        if (sv->dragging_ || sv->motion_ != Motion::None) return;
        sv->indicatorsShown_ = false;
        sv->vIndicator_->setAlpha(0);
        sv->hIndicator_->setAlpha(0);
    });
}

void UIScrollView::layoutSubviews() {
    UIView::layoutSubviews();
    updateIndicators();
}

void UIScrollView::updateIndicators() {
    // Returns when the indicators do not exist yet, before the constructor has made them.
    if (!vIndicator_) return;
    const bool moving = dragging_ || motion_ != Motion::None || indicatorsShown_;
    // Any movement latches indicatorsShown_, so the indicators stay up after motion ends until the
    // hide timer clears the flag.
    if (dragging_ || motion_ != Motion::None) indicatorsShown_ = true;
    const CGRect b = bounds();
    const CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
    const double contentH = contentSize_.height + contentInset_.top + contentInset_.bottom;
    const double contentW = contentSize_.width + contentInset_.left + contentInset_.right;
    auto place = [&](UIView& ind, bool shows, bool vertical) {
        const double span = vertical ? b.height() : b.width();
        const double content = vertical ? contentH : contentW;
        const double lo_ = vertical ? lo.y : lo.x, hi_ = vertical ? hi.y : hi.x;
        const double pos = vertical ? b.origin.y : b.origin.x;
        if (!shows || !moving || content <= span || hi_ <= lo_) {
            ind.setAlpha(0);
            return;
        }
        const double track = span - 2 * kIndicatorMargin - kIndicatorThickness;
        // The track is the span minus both margins and one thickness, and the length is
        // proportional to visible over total. A span of 500 with content of 2000 gives a track of
        // 493 and a length of 123.25, never under 20.
        double len = std::max(kIndicatorMinLength, track * span / content);
        // Beyond an edge the indicator shrinks, as it does on the device.
        const double over = pos < lo_ ? lo_ - pos : (pos > hi_ ? pos - hi_ : 0);
        // However far past the edge, the length never drops below twice the thickness, 6 points.
        len = std::max(kIndicatorThickness * 2, len - over);
        // Maps the offset from the range min..max onto 0..1 along the track.
        const double frac = std::clamp((pos - lo_) / (hi_ - lo_), 0.0, 1.0);
        const double at = kIndicatorMargin + (track - len) * frac;
        if (vertical)
            ind.setFrame({b.origin.x + b.width() - kIndicatorThickness - kIndicatorMargin, b.origin.y + at,
                          kIndicatorThickness, len});
        else
            ind.setFrame({b.origin.x + at, b.origin.y + b.height() - kIndicatorThickness - kIndicatorMargin, len,
                          kIndicatorThickness});
        ind.setAlpha(1);
        const auto& sv = subviews();
        const std::size_t n = sv.size();
        auto isIndicator = [&](const UIViewPtr& v) { return v == vIndicator_ || v == hIndicator_; };
        // The two indicators may sit in either order at the top. This one is moved only when it is
        // neither last nor directly under the other, which avoids a reorder on every scroll.
        const bool inFront = (n >= 1 && sv[n - 1].get() == &ind) ||
                             (n >= 2 && sv[n - 2].get() == &ind && isIndicator(sv[n - 1]));
        if (!inFront) bringSubviewToFront(&ind);
    };
    place(*vIndicator_, showsVertical_, true);
    place(*hIndicator_, showsHorizontal_, false);
}

}  // namespace ui
