/*
 * Keeps a horizontally scrolling carousel of item views in step with a fractional scroll offset,
 * counted in items, where offset 0 centres item 0. Every offset change, whether from a pan, a
 * display-link animation tick or a jump, goes through setOffset. It loads and recycles item views
 * around the offset and places them in a flat row or on a perspective wheel. It then tells the
 * delegate that the carousel scrolled and, if the rounded index moved, that the current item
 * changed. Each loaded item sits in its own container view, and a Slot ties both to the item's
 * index.
 */
#include "ui/lists/CarouselView.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/Clock.h"
#include "ui/animation/DisplayLink.h"
#include "ui/animation/UIViewAnimation.h"

namespace ui {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The eye's distance from the wheel's front, for the rotary perspective.
constexpr double kPerspective = 500;
// Beyond the first and last item a drag moves the row this much slower.
constexpr double kRubberBand = 3;

// A pan that begins only when the finger moves more sideways than up or
// down, so a vertical stroke over the carousel stays free for others.
class HorizontalPan : public UIPanGestureRecognizer {
public:
    using UIPanGestureRecognizer::UIPanGestureRecognizer;

protected:
    // A purely diagonal move, where both components are equal, does not begin the pan.
    bool shouldBeginWithMovement(CGPoint delta) const override { return std::fabs(delta.x) > std::fabs(delta.y); }
};

}  // namespace

CarouselView::CarouselView() { setUp(); }

CarouselView::CarouselView(const CGRect& frame) : UIView(frame) { setUp(); }

CarouselView::~CarouselView() { *alive_ = false; }

// The lambdas capture this, so the recognizers and the display link must not outlive the view.
void CarouselView::setUp() {
    // The recognizers belong to this view and die with it.
    pan_ = std::make_shared<HorizontalPan>([this](UIGestureRecognizer& g) {
        handlePan(static_cast<UIPanGestureRecognizer&>(g));
    });
    tap_ = std::make_shared<UITapGestureRecognizer>([this](UIGestureRecognizer& g) { handleTap(g); });
    addGestureRecognizer(pan_);
    addGestureRecognizer(tap_);
    link_ = std::make_unique<DisplayLink>([this](ns::TimeInterval t) { tick(t); });
}

// A type change takes effect through layoutSubviews, which re-places the items.
void CarouselView::setType(CarouselType type) {
    type_ = type;
    setNeedsLayout();
}

void CarouselView::setScrollEnabled(bool enabled) {
    scrollEnabled_ = enabled;
    // Turning the pan recognizer off is what stops drags; taps still select items.
    pan_->setEnabled(enabled);
}

void CarouselView::setDataSource(const std::shared_ptr<CarouselViewDataSource>& d) { dataSource_ = d; }

// A new delegate may return other option values, so the items are placed again.
void CarouselView::setDelegate(const std::shared_ptr<CarouselViewDelegate>& d) {
    delegate_ = d;
    setNeedsLayout();
}

long CarouselView::currentItemIndex() const {
    if (count_ == 0) return -1;
    const double o = clampOffset(offset_);
    // Rounds the clamped offset to the nearest item, with halves going away from zero, so offset
    // 2.5 makes item 3 current.
    return std::clamp(static_cast<long>(std::lround(o)), 0L, static_cast<long>(count_) - 1);
}

UIView* CarouselView::currentItemView() const {
    const long i = currentItemIndex();
    return i < 0 ? nullptr : itemViewAtIndex(static_cast<std::size_t>(i));
}

UIView* CarouselView::itemViewAtIndex(std::size_t index) const {
    // Only items loaded into slots are found; any other index gives null.
    for (const auto& s : slots_)
        if (s.index == index) return s.item.get();
    return nullptr;
}

long CarouselView::indexOfItemViewOrSubview(const UIView* view) const {
    for (const auto& s : slots_)
        if (view && (view == s.item.get() || view->isDescendantOfView(s.item.get())))
            return static_cast<long>(s.index);
    return -1;
}

std::vector<std::size_t> CarouselView::indexesForVisibleItems() const {
    std::vector<std::size_t> out;
    // Slots are kept in load order, so the indexes are sorted to come out ascending.
    for (const auto& s : slots_) out.push_back(s.index);
    std::sort(out.begin(), out.end());
    return out;
}

double CarouselView::itemStep() const {
    const double width = itemSize_.width > 0 ? itemSize_.width : bounds().width();
    // Before any item has been measured, the view's own width stands in for the item width. The
    // floor of 1 keeps the divisions by the step in handlePan finite.
    return std::max(1.0, width * valueForOption(CarouselOption::Spacing));
}

double CarouselView::defaultRadius() const {
    // A wheel whose circumference holds every item (at least three) side by
    // side.
    const double n = std::max<double>(3, static_cast<double>(count_));
    // Circumference = step × n, so radius = step·n / 2π; for example, step 100 with 10 items gives
    // a radius of about 159.2.
    return itemStep() * n / (2 * kPi);
}

// Computes the built-in default for the option first, then lets the delegate replace it;
// const_cast is needed because the delegate takes a non-const carousel.
double CarouselView::valueForOption(CarouselOption option) const {
    constexpr double inf = std::numeric_limits<double>::infinity();
    double value = 0;
    switch (option) {
    case CarouselOption::Wrap:
    case CarouselOption::ShowBackfaces:
    case CarouselOption::Tilt:
    case CarouselOption::FadeMinAlpha:
        value = 0;
        break;
    case CarouselOption::OffsetMultiplier:
    case CarouselOption::Spacing:
    case CarouselOption::FadeRange:
        value = 1;
        break;
    case CarouselOption::VisibleItems: {
        const double width = itemSize_.width > 0 ? itemSize_.width : std::max(1.0, bounds().width());
        // Counts how many item widths fit across the bounds, plus one spare on each side; 320 /
        // 100 gives ceil(3.2) + 2 = 6.
        value = std::ceil(bounds().width() / std::max(1.0, width)) + 2;
        break;
    }
    case CarouselOption::Count:
        value = static_cast<double>(count_);
        break;
    case CarouselOption::Arc:
        value = 2 * kPi;
        break;
    case CarouselOption::Angle:
        value = count_ ? 2 * kPi / static_cast<double>(count_) : 0;
        break;
    case CarouselOption::Radius:
        value = defaultRadius();
        break;
    case CarouselOption::FadeMin:
        value = -inf;
        break;
    case CarouselOption::FadeMax:
        value = inf;
        break;
    }
    if (auto d = delegate_.lock()) return d->valueForOption(const_cast<CarouselView&>(*this), option, value);
    return value;
}

double CarouselView::clampOffset(double o) const {
    // The early return also keeps count_ - 1 from wrapping around in size_t when there are no
    // items.
    if (count_ == 0) return 0;
    return std::clamp(o, 0.0, static_cast<double>(count_ - 1));
}

// Only the item goes to the pool; its container is dropped, and a new one is made on the next
// load. The transform reset means a reused view starts unscaled.
void CarouselView::recycle(Slot& slot) {
    slot.container->removeFromSuperview();
    slot.item->removeFromSuperview();
    slot.item->setTransform(CGAffineTransform::identity());
    pool_.push_back(slot.item);
}

CarouselView::Slot* CarouselView::slotFor(std::size_t index) {
    for (auto& s : slots_)
        if (s.index == index) return &s;
    return nullptr;
}

void CarouselView::reloadData() {
    stopAnimation();
    for (auto& s : slots_) recycle(s);
    slots_.clear();
    auto source = dataSource_.lock();
    count_ = source ? source->numberOfItemsInCarousel(*this) : 0;
    // The kept offset is rounded to a whole item, so a reload mid-scroll lands exactly on an item.
    offset_ = count_ ? static_cast<double>(std::clamp(static_cast<long>(std::lround(offset_)), 0L,
                                                      static_cast<long>(count_) - 1))
                     : 0;
    // The size is cleared so that the first item loaded after the reload measures it again.
    itemSize_ = {0, 0};
    // A reload is not a move: the index it lands on is not reported.
    lastReportedIndex_ = currentItemIndex();
    loadVisibleItems();
    placeItems();
}

void CarouselView::loadVisibleItems() {
    auto source = dataSource_.lock();
    if (!source || count_ == 0) {
        for (auto& s : slots_) recycle(s);
        slots_.clear();
        return;
    }
    // The current item first: its size is the size of every item.
    const long current = currentItemIndex();
    // Reuses the most recently pooled view, if any. A null view from the data source leaves that
    // index without a slot. Container and item both take the measured item size, whatever frame
    // the data source gave.
    auto load = [&](std::size_t index) {
        if (slotFor(index)) return;
        UIViewPtr reusing;
        if (!pool_.empty()) {
            reusing = pool_.back();
            pool_.pop_back();
        }
        UIViewPtr item = source->viewForItemAtIndex(*this, index, reusing);
        if (!item) return;
        if (itemSize_.width <= 0) itemSize_ = item->frame().size;
        auto container = UIView::make();
        container->setBounds({0, 0, itemSize_.width, itemSize_.height});
        item->setFrame({0, 0, itemSize_.width, itemSize_.height});
        container->addSubview(item);
        addSubview(container);
        slots_.push_back({index, container, item});
    };
    // Loaded before the pruning and the range loop, so itemSize_ comes from the current item.
    load(static_cast<std::size_t>(current));
    const long half = std::max(0L, static_cast<long>(valueForOption(CarouselOption::VisibleItems)) / 2);
    const long first = std::max(0L, static_cast<long>(std::floor(offset_)) - half);
    // With half = 3 and offset 4.3, items from 1 (floor 4 minus 3) to 8 (ceil 5 plus 3) are kept,
    // with the upper end capped at the last item.
    const long last = std::min(static_cast<long>(count_) - 1, static_cast<long>(std::ceil(offset_)) + half);
    for (auto it = slots_.begin(); it != slots_.end();) {
        if (static_cast<long>(it->index) < first || static_cast<long>(it->index) > last) {
            recycle(*it);
            it = slots_.erase(it);
        } else {
            ++it;
        }
    }
    // Indexes that already have a slot are skipped inside load, so only newly visible items are
    // fetched.
    for (long i = first; i <= last; ++i) load(static_cast<std::size_t>(i));
}

void CarouselView::placeItems() {
    if (slots_.empty()) return;
    const double step = itemStep();
    const double radius = type_ == CarouselType::Rotary ? std::max(1.0, valueForOption(CarouselOption::Radius)) : 0;
    // The angle at which a chord of length step spans a circle of the given radius. The min caps
    // the asin argument at 1, so a step longer than the diameter gives half a turn, π.
    const double angleStep = type_ == CarouselType::Rotary ? 2 * std::asin(std::min(1.0, step / (2 * radius))) : 0;
    const double fadeMin = valueForOption(CarouselOption::FadeMin);
    const double fadeMax = valueForOption(CarouselOption::FadeMax);
    const double fadeRange = std::max(1e-6, valueForOption(CarouselOption::FadeRange));
    const double minAlpha = valueForOption(CarouselOption::FadeMinAlpha);
    const CGPoint mid{bounds().width() / 2, bounds().height() / 2};

    struct Placed {
        Slot* slot;
        double depth;
    };
    std::vector<Placed> order;
    for (auto& s : slots_) {
        // The item's distance from the centre, in items, is signed: negative means it lies to the
        // left.
        const double o = static_cast<double>(s.index) - offset_;
        double x = o * step;
        double scale = 1;
        double depth = -std::fabs(o);
        if (type_ == CarouselType::Rotary) {
            const double theta = std::clamp(o * angleStep, -kPi, kPi);
            x = radius * std::sin(theta);
            // z is 0 at the front and falls to -2r at the back. With r = 200 and θ = π/2, z = -200
            // and scale = 500 / 700 ≈ 0.71.
            const double z = radius * (std::cos(theta) - 1);
            scale = kPerspective / (kPerspective - z);
            depth = z;
        }
        double alpha = 1;
        // The fade grows linearly over fadeRange items beyond the limit. With fadeMax 0.5, range
        // 1, minAlpha 0.2 and o = 1, alpha = 1 - 0.5 × 0.8 = 0.6. The default limits of ±infinity
        // turn the fade off.
        if (o > fadeMax) alpha = 1 - std::min(o - fadeMax, fadeRange) / fadeRange * (1 - minAlpha);
        else if (o < fadeMin) alpha = 1 - std::min(fadeMin - o, fadeRange) / fadeRange * (1 - minAlpha);
        s.container->setCenter({mid.x + x, mid.y});
        s.container->setTransform(CGAffineTransformMakeScale(scale, scale));
        s.container->setAlpha(alpha);
        order.push_back({&s, depth});
    }
    // Nearer items lie above farther ones.
    std::stable_sort(order.begin(), order.end(), [](const Placed& a, const Placed& b) { return a.depth < b.depth; });
    // Depths ascend from farthest to nearest, so bringing each to the front in turn leaves the
    // nearest on top.
    for (const auto& p : order) bringSubviewToFront(p.slot->container.get());
}

void CarouselView::layoutSubviews() {
    UIView::layoutSubviews();
    placeItems();
}

void CarouselView::reportIndexIfChanged() {
    const long index = currentItemIndex();
    if (index == lastReportedIndex_) return;
    lastReportedIndex_ = index;
    if (auto d = delegate_.lock()) d->carouselCurrentItemIndexDidChange(*this);
}

void CarouselView::setOffset(double offset) {
    // The offset is not clamped here, so a drag's rubber-band overshoot is drawn as is.
    offset_ = offset;
    loadVisibleItems();
    placeItems();
    if (auto d = delegate_.lock()) d->carouselDidScroll(*this);
    // Reported last, so delegates see the new layout and the scroll call before the index change.
    reportIndexIfChanged();
}

void CarouselView::scrollToItemAtIndex(long index, bool animated) {
    if (count_ == 0) return;
    // With animation off, the jump still reports the scroll and any index change through
    // setOffset.
    const double target = static_cast<double>(std::clamp(index, 0L, static_cast<long>(count_) - 1));
    if (!animated) {
        stopAnimation();
        setOffset(target);
        return;
    }
    animateTo(target);
}

void CarouselView::animateTo(double target) {
    animFrom_ = offset_;
    animTo_ = target;
    animStart_ = ns::Clock::current().monotonic();
    // Retargeting a running animation restarts its clock from the current offset without a second
    // will-begin call.
    const bool wasAnimating = animating_;
    animating_ = true;
    if (!wasAnimating)
        if (auto d = delegate_.lock()) d->carouselWillBeginScrollingAnimation(*this);
    link_->setPaused(false);
    // Even a scroll that is already there ends on the next tick, so the
    // end-of-scroll call always comes after the move that caused it.
}

void CarouselView::tick(double timestamp) {
    if (!animating_) {
        link_->setPaused(true);
        return;
    }
    // Progress runs from 0 to 1 over kScrollDuration seconds; t = 0.5 moves the offset by the
    // ease-out curve's value at 0.5 of the way.
    const double t = std::clamp((timestamp - animStart_) / kScrollDuration, 0.0, 1.0);
    if (t >= 1 || animFrom_ == animTo_) {
        // The animation is stopped before the final setOffset, so the end call sees isScrolling
        // false.
        stopAnimation();
        setOffset(animTo_);
        if (auto d = delegate_.lock()) d->carouselDidEndScrollingAnimation(*this);
        return;
    }
    setOffset(animFrom_ + (animTo_ - animFrom_) * animationCurveValue(UIViewAnimationCurve::EaseOut, t));
}

void CarouselView::stopAnimation() {
    animating_ = false;
    link_->setPaused(true);
}

void CarouselView::handlePan(UIPanGestureRecognizer& pan) {
    if (count_ == 0) return;
    const double step = itemStep();
    switch (pan.state()) {
    case UIGestureRecognizerState::Began:
        stopAnimation();
        dragging_ = true;
        // Changed events measure the drag from this offset, so any running animation is halted
        // first.
        dragStartOffset_ = offset_;
        if (auto d = delegate_.lock()) d->carouselWillBeginDragging(*this);
        break;
    case UIGestureRecognizerState::Changed: {
        double o = dragStartOffset_ - pan.translationInView(this).x / step;
        const double maxO = static_cast<double>(count_ - 1);
        // Overshoot is divided by kRubberBand; pulling to -0.6 shows -0.2, and pulling to 0.6 past
        // the last item shows 0.2 past it.
        if (o < 0) o /= kRubberBand;
        else if (o > maxO) o = maxO + (o - maxO) / kRubberBand;
        setOffset(o);
        break;
    }
    case UIGestureRecognizerState::Ended:
    case UIGestureRecognizerState::Cancelled: {
        if (!dragging_) break;
        dragging_ = false;
        // A leftward fling of 1000 pt/s with speed 1 and step 100 adds 2.5 items; from 3.2 that
        // gives 5.7, which rounds to 6 before clamping.
        const double fling = -pan.velocityInView(this).x * scrollSpeed_ * kFlingFactor / step;
        const double target = clampOffset(std::round(offset_ + fling));
        if (auto d = delegate_.lock()) d->carouselDidEndDragging(*this, true);
        animateTo(target);
        break;
    }
    default:
        break;
    }
}

void CarouselView::handleTap(UIGestureRecognizer& tap) {
    if (tap.state() != UIGestureRecognizerState::Ended) return;
    const CGPoint p = tap.locationInView(this);
    // Front-most first: the last subviews lie on top.
    const auto& subs = subviews();
    // The first container under the point, taken from the top of the subview order, wins, so an
    // item hidden behind a nearer one is not chosen.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        auto slot = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.container == *it; });
        if (slot == slots_.end()) continue;
        const CGRect f = slot->container->frame();
        if (!f.contains(p)) continue;
        const std::size_t index = slot->index;
        if (auto d = delegate_.lock()) d->didSelectItemAtIndex(*this, index);
        // A tap on the current item only reports the selection, with no scroll.
        if (static_cast<long>(index) != currentItemIndex()) animateTo(static_cast<double>(index));
        return;
    }
}

}  // namespace ui
