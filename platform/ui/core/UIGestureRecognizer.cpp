/*
 * Recognizes taps, long presses, pans and swipes from window touches, and routes each touch
 * sequence between recognizers and views. UITouchRouter::sendTouches hit-tests each new touch,
 * registers the enabled recognizers of the hit view and its ancestors, then delivers every phase
 * to those recognizers before the views. A recognizer that has a router hands each setState call
 * to UITouchRouter::transition, which checks delegates, conflicts and failure requirements, may
 * hold the target in a pending state, and runs the actions. Timers run on the main run loop. Once
 * no touch is down, settle resets finished or idle recognizers and lets them go.
 */
#include "ui/core/UIGestureRecognizer.h"

#include <algorithm>
#include <cmath>

#include "foundation/Clock.h"
#include "ui/core/UIView.h"

namespace ui {

namespace {

// Ended, Cancelled and Failed close a gesture; the router stops delivering to such a recognizer
// and settle resets it.
bool isTerminal(UIGestureRecognizerState s) {
    return s == UIGestureRecognizerState::Ended || s == UIGestureRecognizerState::Cancelled ||
           s == UIGestureRecognizerState::Failed;
}

// A recognizer in one of these states blocks another from beginning in transition unless the two
// may run simultaneously.
bool isRecognized(UIGestureRecognizerState s) {
    return s == UIGestureRecognizerState::Began || s == UIGestureRecognizerState::Changed ||
           s == UIGestureRecognizerState::Ended;
}

// Straight-line distance in window points, used against the slop and movement limits.
double distance(CGPoint a, CGPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

const char* toString(UIGestureRecognizerState state) {
    switch (state) {
    case UIGestureRecognizerState::Possible: return "possible";
    case UIGestureRecognizerState::Began: return "began";
    case UIGestureRecognizerState::Changed: return "changed";
    case UIGestureRecognizerState::Ended: return "ended";
    case UIGestureRecognizerState::Cancelled: return "cancelled";
    case UIGestureRecognizerState::Failed: return "failed";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

// ---------------------------------------------------------------------------
// UIGestureRecognizer

UIGestureRecognizer::UIGestureRecognizer() = default;

// addTarget drops an empty action, so this can leave the target list empty.
UIGestureRecognizer::UIGestureRecognizer(Action action) { addTarget(std::move(action)); }

UIGestureRecognizer::~UIGestureRecognizer() {
    cancelTimer();
    // Clears the router's bookkeeping for this recognizer.
    if (router_) router_->forget(*this);
}

void UIGestureRecognizer::addTarget(Action action, const void* target) {
    // Duplicates are kept; the key only matters to removeTarget.
    if (action) targets_.push_back({std::move(action), target});
}

void UIGestureRecognizer::removeTarget(const void* target) {
    // A null key removes every target, not only targets that were added with a null key.
    std::erase_if(targets_, [&](const Target& t) { return target == nullptr || t.key == target; });
}

UIView* UIGestureRecognizer::view() const { return view_; }

// Enabling only sets the flag. Disabling cancels a gesture in progress, which runs the actions,
// and then the router forgets the recognizer, which resets it to Possible.
void UIGestureRecognizer::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    if (enabled) return;
    if (state_ == UIGestureRecognizerState::Began || state_ == UIGestureRecognizerState::Changed)
        setState(UIGestureRecognizerState::Cancelled);
    if (router_) router_->forget(*this);
}

void UIGestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<UIGestureRecognizer>& other) {
    // Null and self are ignored, and repeats are not filtered. The router reads these through
    // failureRequirements as weak references that it locks.
    if (other && other.get() != this) requiresFail_.push_back(other);
}

void UIGestureRecognizer::trackTouches(const UITouchSet& touches) {
    // Keeps arrival order and skips touches already tracked, so an index passed to locationOfTouch
    // stays stable while fingers are added.
    for (const auto& t : touches)
        if (std::find(touches_.begin(), touches_.end(), t) == touches_.end()) touches_.push_back(t);
}

void UIGestureRecognizer::untrackTouches(const UITouchSet& touches) {
    // Removes every tracked touch that appears in the given set. Callers pass a copy when they
    // untrack the whole tracked list.
    std::erase_if(touches_, [&](const UITouchPtr& t) { return std::find(touches.begin(), touches.end(), t) != touches.end(); });
}

std::size_t UIGestureRecognizer::numberOfTouches() const { return touches_.size(); }

CGPoint UIGestureRecognizer::locationOfTouch(std::size_t index, const UIView* view) const {
    // An index past the end gives a default CGPoint rather than failing.
    if (index >= touches_.size()) return {};
    return touches_[index]->locationInView(view);
}

// Centroid of the tracked touches in window coordinates, converted into the view, or left in
// window coordinates when view is null. Touches at (0,0) and (10,20) give (5,10).
CGPoint UIGestureRecognizer::locationInView(const UIView* view) const {
    if (touches_.empty()) return {};
    CGPoint sum;
    for (const auto& t : touches_) sum = sum + t->windowLocation();
    CGPoint c{sum.x / touches_.size(), sum.y / touches_.size()};
    return view ? view->convertPointFromView(c, nullptr) : c;
}

void UIGestureRecognizer::touchesBegan(const UITouchSet&, UIEvent&) {}
void UIGestureRecognizer::touchesMoved(const UITouchSet&, UIEvent&) {}
void UIGestureRecognizer::touchesEnded(const UITouchSet&, UIEvent&) {}
// Base handling: a gesture in progress becomes Cancelled, a Possible one becomes Failed, and a
// terminal state is left alone.
void UIGestureRecognizer::touchesCancelled(const UITouchSet&, UIEvent&) {
    if (state_ == UIGestureRecognizerState::Began || state_ == UIGestureRecognizerState::Changed)
        setState(UIGestureRecognizerState::Cancelled);
    else if (state_ == UIGestureRecognizerState::Possible)
        setState(UIGestureRecognizerState::Failed);
}

// Hook that the router calls from forget and settle just before it puts the state back to
// Possible.
void UIGestureRecognizer::reset() {}

void UIGestureRecognizer::setState(UIGestureRecognizerState state) {
    // With a router, the router decides. It may defer the state, turn it into Failed, or ignore a
    // repeat.
    if (router_) {
        router_->transition(*this, state);
        return;
    }
    // Without a router the state is stored directly, and actions run for every state except Failed
    // and Possible, Cancelled included.
    const bool act = state != UIGestureRecognizerState::Failed && state != UIGestureRecognizerState::Possible;
    state_ = state;
    if (act) runActions();
}

void UIGestureRecognizer::runActions() {
    // Keep this recognizer alive while an action removes it from its view.
    auto self = weak_from_this().lock();
    // Iterates over a copy so that an action may add or remove targets without invalidating the
    // loop.
    auto targets = targets_;
    for (auto& t : targets) t.action(*this);
}

void UIGestureRecognizer::attachToView(UIView* view) {
    // Moving to another view detaches first, which makes the router forget this recognizer.
    if (view_ && view_ != view) detachFromView();
    view_ = view;
}

void UIGestureRecognizer::detachFromView() {
    if (router_) router_->forget(*this);
    view_ = nullptr;
}

// Allows one timer per recognizer: starting one cancels the previous timer. The callback holds
// only a weak reference, so it does nothing once the recognizer is gone.
void UIGestureRecognizer::startTimer(double seconds, std::function<void(UIGestureRecognizer&)> fn) {
    cancelTimer();
    std::weak_ptr<UIGestureRecognizer> weak = weak_from_this();
    auto& loop = ns::RunLoop::main();
    // The id is known only after scheduleTimer returns, so the callback reads it through this
    // shared holder. A callback that no longer matches timer_ belongs to a replaced or cancelled
    // timer and returns early.
    auto holder = std::make_shared<ns::RunLoop::TimerId>(0);
    timer_ = loop.scheduleTimer(ns::Clock::current().monotonic() + seconds, 0, [weak, fn, holder] {
        auto gr = weak.lock();
        if (!gr || gr->timer_ != *holder) return;
        // Cleared before fn runs, so hasTimer is false inside fn and fn may start a new timer.
        gr->timer_ = 0;
        fn(*gr);
    });
    *holder = timer_;
}

void UIGestureRecognizer::cancelTimer() {
    if (timer_) {
        ns::RunLoop::main().cancelTimer(timer_);
        timer_ = 0;
    }
}

// ---------------------------------------------------------------------------
// Tap

void UITapGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent&) {
    // A finger landing during the wait for the next tap stops the failure timer.
    cancelTimer();
    for (const auto& t : touches) {
        starts_[t->identifier()] = t->windowLocation();
        // Every tap after the first must land within 4 kTouchSlop of where the first tap ended.
        if (taps_ > 0 && distance(t->windowLocation(), firstTap_) > 4 * kTouchSlop) {
            setState(UIGestureRecognizerState::Failed);
            return;
        }
    }
    // maxDown_ is the peak finger count within this tap. With touchesRequired_ 1, a second finger
    // pushes it to 2, and the tap fails.
    down_ += touches.size();
    maxDown_ = std::max(maxDown_, down_);
    if (maxDown_ > touchesRequired_) setState(UIGestureRecognizerState::Failed);
}

void UITapGestureRecognizer::touchesMoved(const UITouchSet& touches, UIEvent&) {
    for (const auto& t : touches) {
        auto it = starts_.find(t->identifier());
        // Each finger is measured from its own start, so a drift beyond kTouchSlop by any one
        // finger fails the tap.
        if (it != starts_.end() && distance(t->windowLocation(), it->second) > kTouchSlop) {
            setState(UIGestureRecognizerState::Failed);
            return;
        }
    }
}

void UITapGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent&) {
    // Clamped so that more lifted touches than counted cannot wrap the unsigned count.
    down_ -= std::min<unsigned>(down_, touches.size());
    // A tap completes only when the last finger lifts.
    if (down_ > 0) return;
    // The peak must equal the required count exactly, so a two-finger tap fails when only one
    // finger ever went down.
    if (maxDown_ != touchesRequired_) {
        setState(UIGestureRecognizerState::Failed);
        return;
    }
    // The first tap's position anchors the distance test in touchesBegan for later taps.
    if (taps_ == 0) firstTap_ = touches.front()->windowLocation();
    ++taps_;
    maxDown_ = 0;
    starts_.clear();
    // With tapsRequired_ 2, the first lift makes taps_ 1 and starts the timer, and the second lift
    // makes it 2 and ends the gesture.
    if (taps_ >= tapsRequired_) {
        setState(UIGestureRecognizerState::Ended);
        return;
    }
    // The next tap must come soon, or this was not the gesture.
    startTimer(kMultiTapInterval, [](UIGestureRecognizer& gr) { gr.setState(UIGestureRecognizerState::Failed); });
}

void UITapGestureRecognizer::touchesCancelled(const UITouchSet&, UIEvent&) {
    setState(UIGestureRecognizerState::Failed);
}

void UITapGestureRecognizer::reset() {
    cancelTimer();
    taps_ = down_ = maxDown_ = 0;
    starts_.clear();
}

// ---------------------------------------------------------------------------
// Long press

void UILongPressGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent&) {
    // Starts are recorded even after the press began, so the movement check can find every finger.
    for (const auto& t : touches) starts_[t->identifier()] = t->windowLocation();
    if (state() != UIGestureRecognizerState::Possible) return;
    if (starts_.size() > touchesRequired_) {
        setState(UIGestureRecognizerState::Failed);
        return;
    }
    // The timer starts only when exactly the required number of fingers is down.
    if (starts_.size() == touchesRequired_)
        startTimer(minimumPressDuration_, [](UIGestureRecognizer& gr) {
            // Rechecked because the router may have failed or deferred the recognizer before the
            // timer fired.
            if (gr.state() == UIGestureRecognizerState::Possible) gr.setState(UIGestureRecognizerState::Began);
        });
}

void UILongPressGestureRecognizer::touchesMoved(const UITouchSet& touches, UIEvent&) {
    // Before the press begins, moving beyond allowableMovement_ fails it; after it begins, every
    // move reports Changed.
    if (state() == UIGestureRecognizerState::Possible) {
        for (const auto& t : touches) {
            auto it = starts_.find(t->identifier());
            if (it != starts_.end() && distance(t->windowLocation(), it->second) > allowableMovement_) {
                cancelTimer();
                setState(UIGestureRecognizerState::Failed);
                return;
            }
        }
    } else if (state() == UIGestureRecognizerState::Began || state() == UIGestureRecognizerState::Changed) {
        setState(UIGestureRecognizerState::Changed);
    }
}

void UILongPressGestureRecognizer::touchesEnded(const UITouchSet&, UIEvent&) {
    // Lifting any finger ends the gesture: Ended once it has begun, Failed when the timer has not
    // fired yet.
    cancelTimer();
    if (state() == UIGestureRecognizerState::Began || state() == UIGestureRecognizerState::Changed)
        setState(UIGestureRecognizerState::Ended);
    else if (state() == UIGestureRecognizerState::Possible)
        setState(UIGestureRecognizerState::Failed);
}

void UILongPressGestureRecognizer::touchesCancelled(const UITouchSet& touches, UIEvent& event) {
    // Stops the press timer before the shared cancel handling.
    cancelTimer();
    UIGestureRecognizer::touchesCancelled(touches, event);
}

void UILongPressGestureRecognizer::reset() {
    cancelTimer();
    starts_.clear();
}

// ---------------------------------------------------------------------------
// Pan

CGPoint UIPanGestureRecognizer::centroid() const {
    // With no tracked touches, the last centroid is kept, so the translation does not jump.
    const auto& ts = trackedTouches();
    if (ts.empty()) return current_;
    CGPoint sum;
    for (const auto& t : ts) sum = sum + t->windowLocation();
    return {sum.x / ts.size(), sum.y / ts.size()};
}

// Converts both ends of the vector and subtracts them, so the view's position cancels out and only
// its scale and rotation apply.
CGPoint UIPanGestureRecognizer::windowVectorToView(CGPoint v, const UIView* view) const {
    if (!view) return v;
    CGPoint a = view->convertPointFromView(CGPoint{0, 0}, nullptr);
    CGPoint b = view->convertPointFromView(v, nullptr);
    return b - a;
}

CGPoint UIPanGestureRecognizer::translationInView(const UIView* view) const {
    return windowVectorToView(current_ - start_, view);
}

// Solves the 2×2 system whose columns are the converted unit vectors. With unitX (2,0) and unitY
// (0,2), det is 4, and a translation of (10,6) gives w = (5,3).
void UIPanGestureRecognizer::setTranslation(CGPoint translation, const UIView* view) {
    // Inverse of windowVectorToView for the view's linear part.
    CGPoint unitX = windowVectorToView({1, 0}, view), unitY = windowVectorToView({0, 1}, view);
    const double det = unitX.x * unitY.y - unitY.x * unitX.y;
    CGPoint w = translation;
    // A null view or a near-singular mapping takes the translation as a window vector.
    if (view && std::abs(det) > 1e-12) {
        w = {(translation.x * unitY.y - translation.y * unitY.x) / det,
             (unitX.x * translation.y - unitX.y * translation.x) / det};
    }
    // Sets start_ so that translationInView returns the new value. The history is cleared so that
    // velocity restarts from this moment.
    start_ = current_ - w;
    samples_.clear();
    samples_.push_back({ns::Clock::current().monotonic(), current_});
}

void UIPanGestureRecognizer::addSample(double t) {
    // Drops the oldest sample while the second one is already older than 0.1 s. This keeps at
    // least two samples and one sample at or before the start of the window.
    samples_.push_back({t, current_});
    // A tenth of a second of history is all the velocity needs.
    while (samples_.size() > 2 && samples_[1].t < t - 0.1) samples_.erase(samples_.begin());
}

CGPoint UIPanGestureRecognizer::velocityInView(const UIView* view) const {
    // Velocity needs two samples; fewer give zero.
    if (samples_.size() < 2) return {};
    const Sample& last = samples_.back();
    // endTime_ is −1 while fingers are down; after the lift it is the lift time, which measures
    // how long the finger rested.
    double now = endTime_ >= 0 ? endTime_ : last.t;
    // The finger rested before lifting: no fling.
    if (now - last.t > 0.1) return {};
    // Picks the earliest sample within 0.1 s of the last one.
    const Sample* first = &samples_.front();
    for (const auto& s : samples_)
        if (s.t >= last.t - 0.1) {
            first = &s;
            break;
        }
    // When only the last sample is that recent, the one before it is used. Samples at (t 0, x 0)
    // and (t 0.05, x 10) give a velocity of 200 points per second.
    if (first == &last) first = &samples_[samples_.size() - 2];
    const double dt = last.t - first->t;
    if (dt <= 0) return {};
    CGPoint v{(last.p.x - first->p.x) / dt, (last.p.y - first->p.y) / dt};
    return windowVectorToView(v, view);
}

void UIPanGestureRecognizer::touchesBegan(const UITouchSet&, UIEvent& event) {
    // The router tracks new touches before this call, so the count includes them. Too many fingers
    // fail a pan that has not begun; once it has begun, the extra finger is ignored.
    if (trackedTouches().size() > maxTouches_) {
        if (state() == UIGestureRecognizerState::Possible) setState(UIGestureRecognizerState::Failed);
        return;
    }
    // A finger joining keeps the translation continuous.
    CGPoint translation = current_ - start_;
    current_ = centroid();
    // With a translation of (30,0), a second finger that moves the centroid to (150,120) sets
    // start_ to (120,120), so the translation stays (30,0).
    start_ = state() == UIGestureRecognizerState::Possible ? current_ : current_ - translation;
    endTime_ = -1;
    addSample(event.timestamp());
}

void UIPanGestureRecognizer::touchesMoved(const UITouchSet&, UIEvent& event) {
    current_ = centroid();
    addSample(event.timestamp());
    if (state() == UIGestureRecognizerState::Possible) {
        CGPoint delta = current_ - start_;
        // Begins only with enough fingers and a centroid movement beyond kTouchSlop.
        // shouldBeginWithMovement then chooses between Began and Failed.
        if (trackedTouches().size() >= minTouches_ && std::hypot(delta.x, delta.y) > kTouchSlop) {
            if (shouldBeginWithMovement(delta))
                setState(UIGestureRecognizerState::Began);
            else
                setState(UIGestureRecognizerState::Failed);
        }
    } else if (state() == UIGestureRecognizerState::Began || state() == UIGestureRecognizerState::Changed) {
        setState(UIGestureRecognizerState::Changed);
    }
}

void UIPanGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent& event) {
    // Counts tracked fingers still down, because the router leaves ended touches tracked.
    std::size_t remaining = 0;
    for (const auto& t : trackedTouches())
        if (t->phase() != UITouchPhase::Ended && t->phase() != UITouchPhase::Cancelled) ++remaining;
    if (remaining > 0) {
        // Lifting one finger of several moves the centroid; keep the translation.
        CGPoint translation = current_ - start_;
        untrackTouches(touches);
        current_ = centroid();
        // Re-bases start_ so that the lifted finger does not jump the translation.
        start_ = current_ - translation;
        return;
    }
    // Recorded for velocityInView's rest check.
    endTime_ = event.timestamp();
    if (state() == UIGestureRecognizerState::Began || state() == UIGestureRecognizerState::Changed)
        setState(UIGestureRecognizerState::Ended);
    else if (state() == UIGestureRecognizerState::Possible)
        setState(UIGestureRecognizerState::Failed);
}

void UIPanGestureRecognizer::touchesCancelled(const UITouchSet& touches, UIEvent& event) {
    UIGestureRecognizer::touchesCancelled(touches, event);
}

void UIPanGestureRecognizer::reset() {
    samples_.clear();
    start_ = current_ = {};
    // −1 marks the pan as live again for velocityInView.
    endTime_ = -1;
}

// ---------------------------------------------------------------------------
// Swipe

void UISwipeGestureRecognizer::touchesBegan(const UITouchSet&, UIEvent& event) {
    // Too many fingers fail the swipe.
    if (trackedTouches().size() > touchesRequired_) {
        setState(UIGestureRecognizerState::Failed);
        return;
    }
    // The start centroid and start time are re-measured each time a finger lands. The router
    // tracks the touch first, so the count is never zero here.
    CGPoint sum;
    for (const auto& t : trackedTouches()) sum = sum + t->windowLocation();
    start_ = {sum.x / trackedTouches().size(), sum.y / trackedTouches().size()};
    startTime_ = event.timestamp();
}

// The swipe must finish within kMaximumDuration of the last finger landing, and is judged only
// while exactly touchesRequired_ fingers are tracked.
void UISwipeGestureRecognizer::check(UIEvent& event) {
    if (state() != UIGestureRecognizerState::Possible) return;
    if (event.timestamp() - startTime_ > kMaximumDuration) {
        setState(UIGestureRecognizerState::Failed);
        return;
    }
    if (trackedTouches().size() != touchesRequired_) return;
    CGPoint sum;
    for (const auto& t : trackedTouches()) sum = sum + t->windowLocation();
    CGPoint d{sum.x / trackedTouches().size() - start_.x, sum.y / trackedTouches().size() - start_.y};
    struct Dir {
        UISwipeGestureRecognizerDirection mask;
        double along, across;
    };
    // Along is the movement in each direction, with y growing downward, so Up uses −d.y; across is
    // the sideways movement.
    const Dir dirs[] = {{UISwipeGestureRecognizerDirectionRight, d.x, d.y},
                        {UISwipeGestureRecognizerDirectionLeft, -d.x, d.y},
                        {UISwipeGestureRecognizerDirectionUp, -d.y, d.x},
                        {UISwipeGestureRecognizerDirectionDown, d.y, d.x}};
    for (const auto& dir : dirs) {
        // The movement must reach kMinimumDistance and stay within a half-width cone. d = (60,20)
        // matches Right when 60 reaches kMinimumDistance, because 20 is at most 30. Motion in a
        // direction missing from direction_ fails the swipe, and diagonal motion keeps waiting.
        if (dir.along >= kMinimumDistance && std::abs(dir.across) <= dir.along / 2) {
            setState((direction_ & dir.mask) ? UIGestureRecognizerState::Ended : UIGestureRecognizerState::Failed);
            return;
        }
    }
}

void UISwipeGestureRecognizer::touchesMoved(const UITouchSet&, UIEvent& event) { check(event); }

void UISwipeGestureRecognizer::touchesEnded(const UITouchSet&, UIEvent& event) {
    // Lifting is the last chance to match a direction; after that the swipe fails.
    check(event);
    if (state() == UIGestureRecognizerState::Possible) setState(UIGestureRecognizerState::Failed);
}

void UISwipeGestureRecognizer::touchesCancelled(const UITouchSet&, UIEvent&) {
    if (state() == UIGestureRecognizerState::Possible) setState(UIGestureRecognizerState::Failed);
}

void UISwipeGestureRecognizer::reset() {
    start_ = {};
    startTime_ = 0;
}

// ---------------------------------------------------------------------------
// Router

UITouchRouter::UITouchRouter(UIView& window) : window_(window) {}

UITouchRouter::~UITouchRouter() {
    // Leaves no recognizer pointing at a destroyed router.
    for (auto& gr : recognizers_) gr->setRouter(nullptr);
}

std::vector<UIGestureRecognizerPtr> UITouchRouter::activeRecognizers() const { return recognizers_; }

// Either delegate may allow the pair, and each is asked with its own recognizer first.
bool UITouchRouter::simultaneous(UIGestureRecognizer& a, UIGestureRecognizer& b) {
    if (auto d = a.delegate(); d && d->shouldRecognizeSimultaneously(a, b)) return true;
    if (auto d = b.delegate(); d && d->shouldRecognizeSimultaneously(b, a)) return true;
    return false;
}

// The recognizer's delegate must agree, then its view and the view of each tracked touch. Each
// view is asked at most once, and a view that is not a UIGestureParticipant agrees.
bool UITouchRouter::shouldBegin(UIGestureRecognizer& gr) {
    if (auto d = gr.delegate(); d && !d->gestureRecognizerShouldBegin(gr)) return false;
    std::vector<UIView*> asked;
    auto ask = [&](UIView* v) {
        if (!v || std::find(asked.begin(), asked.end(), v) != asked.end()) return true;
        asked.push_back(v);
        auto* p = dynamic_cast<UIGestureParticipant*>(v);
        return !p || p->gestureRecognizerShouldBegin(gr);
    };
    if (!ask(gr.view())) return false;
    for (const auto& t : gr.trackedTouches())
        if (!ask(t->view())) return false;
    return true;
}

void UITouchRouter::forget(UIGestureRecognizer& gr) {
    auto it = std::find_if(recognizers_.begin(), recognizers_.end(), [&](const auto& p) { return p.get() == &gr; });
    // Detaches the recognizer from every touch still down, so later phases skip it.
    for (const auto& t : active_) t->removeGestureRecognizer(&gr);
    gr.setRouter(nullptr);
    gr.cancelTimer();
    gr.reset();
    gr.setStateDirectly(UIGestureRecognizerState::Possible);
    gr.setPendingState(UIGestureRecognizerState::Possible);
    // Untracks a copy, because untracking edits the list being passed.
    gr.untrackTouches(UITouchSet(gr.trackedTouches()));
    // Only a recognizer that was registered can have waiters, so only that case calls failed.
    if (it != recognizers_.end()) {
        auto keep = *it;  // the erase may drop the last reference
        recognizers_.erase(it);
        // Recognizers waiting for this one no longer have to.
        failed(*keep);
    }
}

void UITouchRouter::transition(UIGestureRecognizer& gr, UIGestureRecognizerState to) {
    using S = UIGestureRecognizerState;
    const S from = gr.state();
    // Repeats are ignored except Changed, which reports every move.
    if (from == to && to != S::Changed) return;
    // Nested transitions from failed() raise depth_, so settle cannot drop recognizers
    // mid-arbitration.
    ++depth_;
    // Beginning (or ending straight from Possible) fails if shouldBegin refuses, if another
    // recognizer has already been recognized and cannot run simultaneously, or if a registered
    // failure requirement has been recognized. It waits while a registered requirement is still
    // Possible. A requirement that is unregistered or destroyed is ignored.
    if (from == S::Possible && (to == S::Began || to == S::Ended)) {
        bool fail = !shouldBegin(gr);
        for (const auto& other : recognizers_) {
            if (fail) break;
            if (other.get() != &gr && isRecognized(other->state()) && !simultaneous(gr, *other)) fail = true;
        }
        bool wait = false;
        for (const auto& w : gr.failureRequirements()) {
            if (fail) break;
            auto r = w.lock();
            if (!r) continue;
            const bool active = std::find(recognizers_.begin(), recognizers_.end(), r) != recognizers_.end();
            if (!active) continue;
            if (isRecognized(r->state()))
                fail = true;
            else if (r->state() == S::Possible)
                wait = true;
        }
        if (fail) {
            gr.setPendingState(S::Possible);
            gr.setStateDirectly(S::Failed);
            failed(gr);
        } else if (wait) {
            // The state stays Possible. The pending state stores the target so that failed() can
            // replay it once the requirements fail.
            gr.setPendingState(to);
        } else {
            gr.setPendingState(S::Possible);
            gr.setStateDirectly(to);
            // Keeps the winner alive while the others fail and its actions run.
            auto self = gr.shared_from_this();
            // It won: the others that cannot run alongside it fail.
            auto others = recognizers_;
            // Iterates over a copy because the nested failed() calls can start further
            // transitions.
            for (auto& other : others) {
                if (other.get() == &gr || other->state() != S::Possible) continue;
                if (simultaneous(gr, *other)) continue;
                other->cancelTimer();
                other->setPendingState(S::Possible);
                other->setStateDirectly(S::Failed);
                failed(*other);
            }
            // currentEvent_ is null outside sendTouches; cancelViewTouches then builds its own
            // event.
            if (gr.cancelsTouchesInView()) cancelViewTouches(gr, currentEvent_);
            gr.runActions();
        }
    } else if (to == S::Failed || (from == S::Possible && to == S::Cancelled)) {
        if (!isTerminal(from)) {
            gr.cancelTimer();
            gr.setPendingState(S::Possible);
            gr.setStateDirectly(S::Failed);
            failed(gr);
        }
    } else if ((from == S::Began || from == S::Changed) && (to == S::Changed || to == S::Ended || to == S::Cancelled)) {
        gr.setStateDirectly(to);
        gr.runActions();
    } else {
        // Any other move, such as Possible straight to Changed, is stored without running actions.
        gr.setStateDirectly(to);
    }
    --depth_;
    settle();
}

// Releases recognizers that are waiting (Possible with a pending target), that name the recognizer
// that just failed as a requirement, and that have no other registered requirement still Possible.
// Each one replays its pending transition, which may cascade.
void UITouchRouter::failed(UIGestureRecognizer& gone) {
    auto waiting = recognizers_;
    for (auto& gr : waiting) {
        if (gr->pendingState() == UIGestureRecognizerState::Possible || gr->state() != UIGestureRecognizerState::Possible)
            continue;
        bool depends = false, stillWaiting = false;
        for (const auto& w : gr->failureRequirements()) {
            auto r = w.lock();
            if (!r) continue;
            if (r.get() == &gone) depends = true;
            const bool active = std::find(recognizers_.begin(), recognizers_.end(), r) != recognizers_.end();
            if (active && r->state() == UIGestureRecognizerState::Possible) stillWaiting = true;
        }
        if (!depends || stillWaiting) continue;
        const auto to = gr->pendingState();
        gr->setPendingState(UIGestureRecognizerState::Possible);
        transition(*gr, to);
    }
}

void UITouchRouter::cancelViewTouches(UIGestureRecognizer& gr, UIEvent* event) {
    // Used only when no event is being dispatched: it carries every active touch and the current
    // time.
    UIEvent local(UIEventType::Touches, UIEventSubtype::None, ns::Clock::current().monotonic());
    local.setAllTouches(active_);
    UIEvent* e = event ? event : &local;
    std::vector<std::pair<UIView*, UITouchSet>> groups;
    for (const auto& t : gr.trackedTouches()) {
        if (t->isCancelledForView()) continue;
        // The mark lets each view receive touchesCancelled once, and makes sendTouches skip this
        // touch in later view deliveries.
        t->setCancelledForView();
        UIView* v = t->view();
        if (!v) continue;
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == v; });
        if (it == groups.end())
            groups.push_back({v, {t}});
        else
            it->second.push_back(t);
    }
    for (auto& [v, ts] : groups) {
        // Keeps the view alive while it handles the cancellation.
        auto keep = v->shared_from_this();
        v->touchesCancelled(ts, e);
    }
}

void UITouchRouter::settle() {
    // Runs only at the outermost call and when no touch is down.
    if (depth_ > 0 || !active_.empty()) return;
    auto list = recognizers_;
    for (auto& gr : list) {
        const auto s = gr->state();
        // Idle means no pending target and no timer. A tap that is waiting for its next tap keeps
        // its timer, so it stays registered into the next touch sequence.
        const bool idle = s == UIGestureRecognizerState::Possible &&
                          gr->pendingState() == UIGestureRecognizerState::Possible && !gr->hasTimer();
        if (isTerminal(s) || idle) {
            gr->cancelTimer();
            gr->reset();
            gr->setStateDirectly(UIGestureRecognizerState::Possible);
            gr->untrackTouches(UITouchSet(gr->trackedTouches()));
            gr->setRouter(nullptr);
            std::erase(recognizers_, gr);
        }
    }
}

// Delivers one batch of changed touches, with all their phases at once. The previous currentEvent_
// is saved, so a nested call from an action restores it.
void UITouchRouter::sendTouches(const UITouchSet& changed, double timestamp) {
    if (changed.empty()) return;
    ++depth_;
    auto keepWindow = window_.shared_from_this();
    UIEvent event(UIEventType::Touches, UIEventSubtype::None, timestamp);
    UIEvent* outer = currentEvent_;
    currentEvent_ = &event;

    for (const auto& t : changed) {
        // Only new touches are hit-tested, assigned a view and given recognizers.
        if (t->phase() != UITouchPhase::Began) continue;
        t->setWindowView(keepWindow);
        UIView* hit = window_.hitTest(t->windowLocation(), &event);
        if (hit) t->setView(hit->shared_from_this());
        // A touch within kMultiTapInterval of the last lift and within 4 kTouchSlop of it
        // continues the tap count; any other touch restarts the count at 1.
        const bool again = lastUpTime_ >= 0 && timestamp - lastUpTime_ <= kMultiTapInterval &&
                           distance(lastUp_, t->windowLocation()) <= 4 * kTouchSlop;
        lastTapCount_ = again ? lastTapCount_ + 1 : 1;
        t->setTapCount(lastTapCount_);
        active_.push_back(t);
        // Walks from the hit view to the root, so recognizers of nearer views register first and
        // are delivered first.
        for (UIView* v = hit; v; v = v->superview()) {
            for (const auto& gr : v->gestureRecognizers()) {
                if (!gr->isEnabled()) continue;
                const bool known = std::find(recognizers_.begin(), recognizers_.end(), gr) != recognizers_.end();
                // A registered recognizer that has finished, or is waiting on a requirement, does
                // not take the new touch.
                if (known && (isTerminal(gr->state()) || gr->pendingState() != UIGestureRecognizerState::Possible))
                    continue;
                if (auto d = gr->delegate(); d && !d->shouldReceiveTouch(*gr, *t)) continue;
                t->addGestureRecognizer(gr);
                if (!known) {
                    recognizers_.push_back(gr);
                    gr->setRouter(this);
                }
            }
        }
    }
    event.setAllTouches(active_);

    auto phaseOf = [](const UITouchPtr& t) { return t->phase(); };
    // Recognizers first, nearest view first.
    auto list = recognizers_;
    for (auto& gr : list) {
        // Skips recognizers that were forgotten earlier in this pass.
        if (gr->router() != this) continue;
        // Each recognizer sees the phases in order (began, moved, ended, cancelled), each limited
        // to the touches it is attached to.
        for (auto phase : {UITouchPhase::Began, UITouchPhase::Moved, UITouchPhase::Ended, UITouchPhase::Cancelled}) {
            UITouchSet subset;
            for (const auto& t : changed) {
                if (phaseOf(t) != phase) continue;
                auto grs = t->gestureRecognizers();
                if (std::find(grs.begin(), grs.end(), gr.get()) != grs.end()) subset.push_back(t);
            }
            if (subset.empty()) continue;
            // Rechecked for each phase, because an earlier phase in this batch may have ended the
            // recognizer.
            if (isTerminal(gr->state()) || gr->pendingState() != UIGestureRecognizerState::Possible) continue;
            switch (phase) {
            case UITouchPhase::Began:
                // Tracking comes first so that touchesBegan overrides see the new touches in
                // trackedTouches.
                gr->trackTouches(subset);
                gr->touchesBegan(subset, event);
                break;
            case UITouchPhase::Moved: gr->touchesMoved(subset, event); break;
            case UITouchPhase::Ended: gr->touchesEnded(subset, event); break;
            case UITouchPhase::Cancelled: gr->touchesCancelled(subset, event); break;
            default: break;
            }
        }
    }

    // Then the views, unless a recognizer took the touch.
    for (auto phase : {UITouchPhase::Began, UITouchPhase::Moved, UITouchPhase::Ended, UITouchPhase::Cancelled}) {
        // Touches are grouped by view, and each view gets one call per phase; shared_ptr keeps the
        // view alive through the call.
        std::vector<std::pair<std::shared_ptr<UIView>, UITouchSet>> groups;
        for (const auto& t : changed) {
            if (phaseOf(t) != phase || t->isCancelledForView()) continue;
            UIView* v = t->view();
            if (!v) continue;
            auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first.get() == v; });
            if (it == groups.end())
                groups.push_back({v->shared_from_this(), {t}});
            else
                it->second.push_back(t);
        }
        for (auto& [v, ts] : groups) {
            switch (phase) {
            case UITouchPhase::Began: v->touchesBegan(ts, &event); break;
            case UITouchPhase::Moved: v->touchesMoved(ts, &event); break;
            case UITouchPhase::Ended: v->touchesEnded(ts, &event); break;
            case UITouchPhase::Cancelled: v->touchesCancelled(ts, &event); break;
            default: break;
            }
        }
    }

    // Records the last lift for tap counting. Touches that ended or were cancelled leave active_,
    // so settle can run once none is left.
    for (const auto& t : changed) {
        if (t->phase() == UITouchPhase::Ended) {
            lastUp_ = t->windowLocation();
            lastUpTime_ = timestamp;
        }
        if (t->phase() == UITouchPhase::Ended || t->phase() == UITouchPhase::Cancelled) std::erase(active_, t);
    }
    currentEvent_ = outer;
    --depth_;
    settle();
}

// ---------------------------------------------------------------------------
// UIView's recognizer list

void UIView::addGestureRecognizer(std::shared_ptr<UIGestureRecognizer> recognizer) {
    // Null and repeat additions are ignored. A recognizer that belongs to another view is removed
    // from that view before it attaches here.
    if (!recognizer) return;
    auto& list = gestureRecognizerStorage();
    if (std::find(list.begin(), list.end(), recognizer) != list.end()) return;
    if (UIView* old = recognizer->view(); old && old != this) old->removeGestureRecognizer(recognizer.get());
    recognizer->attachToView(this);
    list.push_back(std::move(recognizer));
}

void UIView::removeGestureRecognizer(const UIGestureRecognizer* recognizer) {
    auto& list = gestureRecognizerStorage();
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == recognizer; });
    if (it == list.end()) return;
    // The copy keeps the recognizer alive after the erase, so detachFromView runs on a live
    // object.
    auto keep = *it;
    list.erase(it);
    keep->detachFromView();
}

}  // namespace ui
