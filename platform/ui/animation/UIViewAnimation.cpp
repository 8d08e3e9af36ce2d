/*
 * Animates views by comparing state before and after a block. animate snapshots every view in the
 * key window's tree and in the trees of views still animating, runs the block, snapshots again,
 * and turns each changed property of a view present both times into a Track from the old value to
 * the new. One static Animator holds the tracks, the views whose touches were turned off, the
 * snapshots of open blocks and a DisplayLink that calls updateAnimations each frame, only while
 * some track moves. Tracks from one call share a Group whose completion runs when the last of them
 * ends. AnimationTimeline makes tracks follow a scrubbed or played time instead of the clock.
 */
#include "ui/animation/UIViewAnimation.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "foundation/SingletonResets.h"
#include "ui/animation/DisplayLink.h"
#include "ui/core/UIView.h"
#include "ui/core/UIWindow.h"

namespace ui {

// --- timing ------------------------------------------------------------------

namespace {

// Evaluates an easing curve running from (0,0) to (1,1): bisection over the parameter s finds
// where x(s) equals t, then y is returned at that s. Sixty halvings shrink the interval below
// 2^-60. With the symmetric ease-in-out points, t = 0.5 gives 0.5.
double cubicBezier(double x1, double y1, double x2, double y2, double t) {
    auto coord = [](double p1, double p2, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    // x(s) rises monotonically for the curves used here; bisection is exact
    // enough and cannot diverge.
    double lo = 0, hi = 1;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (coord(x1, x2, mid) < t ? lo : hi) = mid;
    }
    return coord(y1, y2, (lo + hi) / 2);
}

}  // namespace

double animationCurveValue(UIViewAnimationCurve curve, double t) {
    // Progress outside (0,1) is clamped, so the first and last frames land exactly on the start
    // and end values whatever the curve.
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    switch (curve) {
    case UIViewAnimationCurve::Linear: return t;
    case UIViewAnimationCurve::EaseIn: return cubicBezier(0.42, 0, 1, 1, t);
    case UIViewAnimationCurve::EaseOut: return cubicBezier(0, 0, 0.58, 1, t);
    case UIViewAnimationCurve::EaseInOut: break;
    }
    return cubicBezier(0.42, 0, 0.58, 1, t);
}

// Normalised progress of a damped spring towards 1. A damping of 1 or more uses the critically
// damped form; below that, the underdamped form swings past 1. Example with duration 1, damping 1
// and velocity 0: omega = ln 1000 ≈ 6.91, and at 0.5 s the value is 1 − e^-3.45 · 4.45 ≈ 0.86. A
// positive velocity shrinks the factor multiplying t, so the start is quicker.
double springValue(double dampingRatio, double velocity, double elapsed, double duration) {
    if (elapsed <= 0) return 0;
    if (duration <= 0 || elapsed >= duration) return 1;
    const double zeta = std::clamp(dampingRatio, 0.01, 1.0);
    // Stiffness chosen so the swing has died down to a thousandth by the end.
    const double omega = std::log(1000.0) / (zeta * duration);
    const double t = elapsed;
    if (zeta >= 1.0) return 1 - std::exp(-omega * t) * (1 + (omega - velocity) * t);
    const double a = zeta * omega;
    const double wd = omega * std::sqrt(1 - zeta * zeta);
    return 1 - std::exp(-a * t) * (std::cos(wd * t) + (a - velocity) / wd * std::sin(wd * t));
}

// --- the animator ------------------------------------------------------------

struct AnimationTimelineAccess {
    static double now() { return ns::Clock::current().monotonic(); }
    // The duration only grows, to the latest end of any track placed on the timeline, so a
    // timeline captured over several blocks spans all of them.
    static void extend(AnimationTimeline& t, double end) { t.duration_ = std::max(t.duration_, end); }
};

namespace {

// kPropCount is the number of animatable properties; loops run over 0 to kPropCount − 1, and the
// default branches below stand for kColor.
enum Prop { kCenter, kBounds, kTransform, kAlpha, kColor, kPropCount };

struct State {
    CGPoint center;
    CGRect bounds;
    CGAffineTransform transform;
    double alpha = 1;
    UIColorPtr color;

    // Colours are shared pointers, so they are compared with sameColor, not by address.
    static State of(const UIView& v) { return {v.center(), v.bounds(), v.transform(), v.alpha(), v.backgroundColor()}; }
    bool same(const State& o, Prop p) const {
        switch (p) {
        case kCenter: return center == o.center;
        case kBounds: return bounds == o.bounds;
        case kTransform: return transform == o.transform;
        case kAlpha: return alpha == o.alpha;
        default: return sameColor(color, o.color);
        }
    }
    void take(const State& o, Prop p) {
        switch (p) {
        case kCenter: center = o.center; break;
        case kBounds: bounds = o.bounds; break;
        case kTransform: transform = o.transform; break;
        case kAlpha: alpha = o.alpha; break;
        default: color = o.color; break;
        }
    }
};

double lerp(double a, double b, double p) { return a + (b - a) * p; }

UIColorPtr lerpColor(const UIColorPtr& from, const UIColorPtr& to, double p) {
    // At the end the target pointer itself is returned, so the view ends with exactly the colour
    // set in the block, even a null one. Pattern colours cannot be blended, so they hold the old
    // colour until the end and then jump.
    if (p >= 1) return to;
    if ((from && from->patternImage()) || (to && to->patternImage())) return from;
    // No colour fades as the other colour at no alpha, so it does not pass
    // through black.
    const UIColor& base = to ? *to : (from ? *from : *UIColor::clearColor());
    // Example: from no colour to opaque red, a is red at alpha 0, so halfway gives red at alpha
    // 0.5.
    const UIColor a = from ? *from : UIColor(base.red(), base.green(), base.blue(), 0);
    const UIColor b = to ? *to : UIColor(a.red(), a.green(), a.blue(), 0);
    return UIColor::colorWithRGBA(lerp(a.red(), b.red(), p), lerp(a.green(), b.green(), p), lerp(a.blue(), b.blue(), p),
                                  lerp(a.alpha(), b.alpha(), p));
}

void apply(UIView& v, Prop prop, const State& from, const State& to, double p) {
    switch (prop) {
    case kCenter: v.setCenter({lerp(from.center.x, to.center.x, p), lerp(from.center.y, to.center.y, p)}); break;
    case kBounds:
        v.setBounds({lerp(from.bounds.origin.x, to.bounds.origin.x, p), lerp(from.bounds.origin.y, to.bounds.origin.y, p),
                     lerp(from.bounds.size.width, to.bounds.size.width, p),
                     lerp(from.bounds.size.height, to.bounds.size.height, p)});
        break;
    case kTransform: {
        const auto& f = from.transform;
        const auto& t = to.transform;
        v.setTransform({lerp(f.a, t.a, p), lerp(f.b, t.b, p), lerp(f.c, t.c, p), lerp(f.d, t.d, p), lerp(f.tx, t.tx, p),
                        lerp(f.ty, t.ty, p)});
        break;
    }
    // Alpha is clamped because spring progress can pass 1; centre, bounds and transform are not
    // clamped and overshoot visibly.
    case kAlpha: v.setAlpha(std::clamp(lerp(from.alpha, to.alpha, p), 0.0, 1.0)); break;
    default: v.setBackgroundColor(lerpColor(from.color, to.color, p)); break;
    }
}

// live counts the group's unfinished tracks. finished starts true and becomes false once any track
// is interrupted or loses its view; the completion receives it.
struct Group {
    UIViewAnimationCompletion completion;
    int live = 0;
    bool finished = true;
};

struct Timing {
    UIViewAnimationCurve curve = UIViewAnimationCurve::EaseInOut;
    bool spring = false;
    double damping = 1;
    double velocity = 0;

    double at(double elapsed, double duration) const {
        if (spring) return springValue(damping, velocity, elapsed, duration);
        // A zero or negative duration under a curve gives progress 1 at once.
        return animationCurveValue(curve, duration > 0 ? elapsed / duration : 1);
    }
};

struct Track {
    // The weak pointer lets a removed view die; raw is the identity used to match tracks with
    // snapshot entries and the interaction map. start is clock time, or seconds from the start of
    // the timeline.
    std::weak_ptr<UIView> view;
    UIView* raw = nullptr;
    Prop prop = kCenter;
    State from, to;
    double start = 0;
    double duration = 0;
    Timing timing;
    bool blocksInteraction = true;
    std::shared_ptr<Group> group;
    std::shared_ptr<AnimationTimeline> timeline;  // null: the clock
    bool done = false;
};

struct Captured {
    std::weak_ptr<UIView> view;  // the key alone could be a new view at a freed address
    State state;
};
using Snapshot = std::map<UIView*, Captured>;

struct Animator {
    std::vector<Track> tracks;
    // Views whose touches an animation turned off, with what they had.
    std::map<UIView*, std::pair<std::weak_ptr<UIView>, bool>> interaction;
    std::vector<Snapshot*> captures;  // open animation blocks, innermost last
    std::shared_ptr<AnimationTimeline> capturing;  // inside AnimationTimeline::capture
    // The link starts paused; relink turns it on and off.
    DisplayLink link{[](ns::TimeInterval) { updateAnimations(); }};
};

Animator& animator() {
    static Animator a;
    return a;
}

void rootOf(UIView* v, std::vector<UIView*>& roots) {
    while (v->superview()) v = v->superview();
    if (std::find(roots.begin(), roots.end(), v) == roots.end()) roots.push_back(v);
}

std::vector<UIView*> roots() {
    std::vector<UIView*> out;
    // Includes the trees of views with live tracks, so views animating outside the key window are
    // still captured and diffed.
    if (auto* key = UIWindow::keyWindow()) rootOf(key, out);
    for (auto& t : animator().tracks)
        if (!t.view.expired()) rootOf(t.raw, out);
    return out;
}

void walk(UIView& v, std::vector<UIViewPtr>& order, Snapshot& states) {
    // A view that has already been visited stops the walk, so a view reachable from two roots is
    // captured only once.
    if (states.count(&v)) return;
    states[&v] = {v.weak_from_this(), State::of(v)};
    for (auto& s : v.subviews()) {
        order.push_back(s);
        walk(*s, order, states);
    }
}

// Preorder, so a superview's bounds are set before its subviews' frames.
std::vector<UIViewPtr> capture(const std::vector<UIView*>& rootViews, Snapshot& states) {
    std::vector<UIViewPtr> order;
    for (auto* r : rootViews) {
        // Each root comes first, ahead of its subviews, which keeps the preorder across roots.
        if (auto p = r->weak_from_this().lock()) order.push_back(p);
        walk(*r, order, states);
    }
    return order;
}

// Seconds since the track started, on its timeline or on the clock.
double elapsedOf(const Track& t, double now) { return (t.timeline ? t.timeline->time() : now) - t.start; }

// The tick runs only while something moves: a paused timeline waits.
void relink() {
    auto& a = animator();
    const bool moving = std::any_of(a.tracks.begin(), a.tracks.end(), [](const Track& t) {
        return !t.done && (!t.timeline || !t.timeline->isPaused());
    });
    // Resuming a link that already runs does nothing, so calling this after every change keeps a
    // single timer.
    a.link.setPaused(!moving);
}

void finishTrack(Track& t, bool finished, std::vector<std::shared_ptr<Group>>& ended) {
    t.done = true;
    if (!finished) t.group->finished = false;
    // A group is queued exactly once, when its live count reaches zero.
    if (--t.group->live == 0) ended.push_back(t.group);
}

// A view blocked by several tracks gets its touches back only when the last of them is done. The
// restored value is the one saved when the first blocking track started; an entry for a freed view
// is simply dropped.
void restoreInteraction() {
    auto& a = animator();
    for (auto it = a.interaction.begin(); it != a.interaction.end();) {
        const bool stillBlocked = std::any_of(a.tracks.begin(), a.tracks.end(), [&](const Track& t) {
            return !t.done && t.raw == it->first && t.blocksInteraction;
        });
        if (stillBlocked) {
            ++it;
            continue;
        }
        if (auto v = it->second.first.lock()) v->setUserInteractionEnabled(it->second.second);
        it = a.interaction.erase(it);
    }
}

void runCompletions(const std::vector<std::shared_ptr<Group>>& ended) {
    for (auto& g : ended)
        if (g->completion) {
            // The completion is moved out before the call, so a group queued twice cannot run it
            // twice, and a completion that starts a new animation does not find itself still
            // stored.
            auto c = std::move(g->completion);
            c(g->finished);
        }
}

void postCompletions(std::vector<std::shared_ptr<Group>> ended) {
    if (ended.empty()) return;
    // Deferred to the main run loop, so completions of interrupted animations never run inside the
    // caller's animate call.
    ns::RunLoop::main().post([ended = std::move(ended)] { runCompletions(ended); });
}

void animate(double duration, double delay, UIViewAnimationOptions options, const Timing& timing,
             const UIViewAnimations& animations, UIViewAnimationCompletion completion) {
    auto& a = animator();
    // Running tracks are brought up to date first, so ones that have already ended finish before
    // the new block is compared.
    updateAnimations();
    const double now = ns::Clock::current().monotonic();

    // Running animations show their ends while the block runs, so it reads
    // and lays out final values; the on-screen values are kept for
    // BeginFromCurrentState and for animations the block leaves alone.
    std::map<std::pair<UIView*, int>, State> onScreen;
    for (auto& t : a.tracks) {
        auto v = t.view.lock();
        if (!v || t.done) continue;
        onScreen[{t.raw, t.prop}] = State::of(*v);
        apply(*v, t.prop, t.from, t.to, 1);
    }

    Snapshot before;
    const auto rootViews = roots();
    capture(rootViews, before);
    // Made the innermost open block so that performWithoutAnimation inside the block can edit this
    // snapshot; it is removed right after the block.
    a.captures.push_back(&before);
    if (animations) animations();
    a.captures.pop_back();

    Snapshot after;
    // Roots are taken again, so views the block moved into other trees are captured where they now
    // are.
    auto order = capture(roots(), after);

    auto group = std::make_shared<Group>();
    group->completion = std::move(completion);
    std::vector<std::shared_ptr<Group>> interrupted;
    std::vector<Track> added;
    for (auto& view : order) {
        auto was = before.find(view.get());
        // New in the block: shown as set.
        if (was == before.end() || was->second.view.lock() != view) continue;
        const State now_ = after[view.get()].state;
        for (int p = 0; p < kPropCount; ++p) {
            const Prop prop = static_cast<Prop>(p);
            // Only properties whose value differs are animated; setting a property to its current
            // value starts no track and leaves a running one alone.
            if (was->second.state.same(now_, prop)) continue;
            State from = was->second.state;
            for (auto& t : a.tracks) {
                if (t.done || t.raw != view.get() || t.prop != prop) continue;
                // A running track on the same view and property is interrupted and its group
                // marked unfinished. Since the before-snapshot was taken with ends shown, the
                // default start is the old track's target; BeginFromCurrentState uses the
                // on-screen value instead. Erasing the entry marks that track as replaced.
                finishTrack(t, false, interrupted);
                auto shown = onScreen.find({t.raw, p});
                if (shown == onScreen.end()) continue;
                if (options & UIViewAnimationOptionBeginFromCurrentState) from = shown->second;
                onScreen.erase(shown);
            }
            // With no duration, old tracks are still interrupted and the view keeps its new value.
            // No track is made, so the group ends below with true.
            if (duration <= 0) continue;
            Track t;
            t.view = view;
            t.raw = view.get();
            t.prop = prop;
            t.from = from;
            t.to = now_;
            t.timeline = a.capturing;
            // A negative delay counts as none. On a timeline the start is the delay measured from
            // the timeline's zero.
            t.start = (t.timeline ? 0 : now) + std::max(0.0, delay);
            t.duration = duration;
            t.timing = timing;
            t.blocksInteraction = !(options & UIViewAnimationOptionAllowUserInteraction);
            t.group = group;
            added.push_back(std::move(t));
        }
    }
    // Removes the tracks just interrupted.
    a.tracks.erase(std::remove_if(a.tracks.begin(), a.tracks.end(), [](const Track& t) { return t.done; }),
                   a.tracks.end());
    // Animations the block left alone go on from where they were.
    for (auto& t : a.tracks)
        if (auto v = t.view.lock(); v && onScreen.count({t.raw, t.prop}))
            apply(*v, t.prop, t.from, t.to, t.timing.at(elapsedOf(t, now), t.duration));

    for (auto& t : added) {
        if (auto v = t.view.lock()) {
            // Each view is put back at its starting value, so the block's changes appear only from
            // the first tick on, and a delayed track waits there.
            apply(*v, t.prop, t.from, t.to, 0);
            // Only the first blocking track saves the view's setting, so nested animations restore
            // the view's own setting, not an off set by another animation.
            if (t.blocksInteraction && !a.interaction.count(t.raw)) {
                a.interaction[t.raw] = {t.view, v->isUserInteractionEnabled()};
                v->setUserInteractionEnabled(false);
            }
        }
        ++group->live;
        if (t.timeline) AnimationTimelineAccess::extend(*t.timeline, t.start + t.duration);
        a.tracks.push_back(std::move(t));
    }
    // Frees views whose blocking tracks were all interrupted.
    restoreInteraction();
    // A call that animated nothing still reports, with true, on the next turn of the run loop.
    if (group->live == 0) interrupted.push_back(group);
    postCompletions(std::move(interrupted));
    relink();
}

}  // namespace

void animateWithDuration(ns::TimeInterval duration, ns::TimeInterval delay, UIViewAnimationOptions options,
                         const UIViewAnimations& animations, UIViewAnimationCompletion completion) {
    Timing timing;
    // Bits 16 and 17 of options are read directly as the curve's enum value.
    timing.curve = static_cast<UIViewAnimationCurve>((options >> 16) & 3u);
    animate(duration, delay, options, timing, animations, std::move(completion));
}

void animateWithDuration(ns::TimeInterval duration, const UIViewAnimations& animations,
                         UIViewAnimationCompletion completion) {
    animateWithDuration(duration, 0, 0, animations, std::move(completion));
}

void animateWithDuration(ns::TimeInterval duration, ns::TimeInterval delay, double dampingRatio,
                         double initialVelocity, UIViewAnimationOptions options, const UIViewAnimations& animations,
                         UIViewAnimationCompletion completion) {
    Timing timing;
    timing.spring = true;
    timing.damping = dampingRatio;
    timing.velocity = initialVelocity;
    animate(duration, delay, options, timing, animations, std::move(completion));
}

void performWithoutAnimation(const std::function<void()>& changes) {
    auto& a = animator();
    // Outside any animation block the changes simply run.
    if (a.captures.empty()) {
        if (changes) changes();
        return;
    }
    // What changes here counts as the state before the enclosing block, so
    // the block sees no change to animate.
    Snapshot& outer = *a.captures.back();
    // Each view of the innermost snapshot is read before the changes, and any property they alter
    // is copied into the snapshot, so the block sees no change to animate. Example: alpha set from
    // 1 to 0 here makes the snapshot read 0, and no alpha track is made.
    std::map<UIView*, State> pre;
    for (auto& [raw, entry] : outer)
        if (auto view = entry.view.lock()) pre[raw] = State::of(*view);
    if (changes) changes();
    for (auto& [raw, entry] : outer) {
        auto view = entry.view.lock();
        if (!view || !pre.count(raw)) continue;
        const State now = State::of(*view);
        for (int p = 0; p < kPropCount; ++p)
            if (!pre[raw].same(now, static_cast<Prop>(p))) entry.state.take(now, static_cast<Prop>(p));
    }
}

// True whenever tracks remain, which between updates means live ones, since finished tracks are
// removed at the end of each pass.
bool isAnimating() { return !animator().tracks.empty(); }

bool isAnimating(const UIView& view) {
    const auto& t = animator().tracks;
    return std::any_of(t.begin(), t.end(), [&](const Track& tr) { return tr.raw == &view && !tr.done; });
}

// Each pass: a track whose view is gone ends unfinished; a track past its duration is set exactly
// to its end value and ends finished; others get their current progress. Done tracks are then
// removed, touches restored and the link paused if nothing moves. Completions run directly, at the
// end, after this state is settled.
void updateAnimations() {
    auto& a = animator();
    const double now = ns::Clock::current().monotonic();
    std::vector<std::shared_ptr<Group>> ended;
    for (auto& t : a.tracks) {
        if (t.done) continue;
        auto v = t.view.lock();
        if (!v) {
            finishTrack(t, false, ended);
            continue;
        }
        const double elapsed = elapsedOf(t, now);
        if (t.timeline) {
            // A timeline track ends only by playing backwards to 0 (counted as finished, at its
            // start value) or by playing forward past its end. While paused or short of the end it
            // shows its clamped position and stays live, so scrubbing back and forth keeps
            // working.
            const bool paused = t.timeline->isPaused();
            if (!paused && t.timeline->speed() < 0 && t.timeline->time() <= 0) {
                // Played back to the start: the views end where they began.
                apply(*v, t.prop, t.from, t.to, 0);
                finishTrack(t, true, ended);
                continue;
            }
            if (paused || elapsed < t.duration) {
                apply(*v, t.prop, t.from, t.to, t.timing.at(std::clamp(elapsed, 0.0, t.duration), t.duration));
                continue;
            }
        }
        // Elapsed time is negative while a delay runs; the start value applied when the track was
        // made stays on screen.
        if (elapsed < 0) continue;  // delayed: still shows where it starts
        if (elapsed >= t.duration) {
            apply(*v, t.prop, t.from, t.to, 1);
            finishTrack(t, true, ended);
        } else {
            apply(*v, t.prop, t.from, t.to, t.timing.at(elapsed, t.duration));
        }
    }
    a.tracks.erase(std::remove_if(a.tracks.begin(), a.tracks.end(), [](const Track& t) { return t.done; }),
                   a.tracks.end());
    restoreInteraction();
    relink();
    runCompletions(ended);
}

// --- timelines ---------------------------------------------------------------

void AnimationTimeline::capture(const std::function<void()>& body) {
    auto& a = animator();
    // The previous capturing timeline is saved and restored afterwards, so captures nest and
    // animate calls inside the body attach to this timeline.
    auto outer = std::exchange(a.capturing, shared_from_this());
    if (body) body();
    a.capturing = std::move(outer);
}

ns::TimeInterval AnimationTimeline::time() const {
    // A speed of 0 means paused at base_. Otherwise time moves from base_ by elapsed seconds times
    // speed, clamped to [0, duration_]. Example: base 0.2 and speed 2, checked 0.1 s later, gives
    // 0.4.
    if (speed_ == 0) return base_;
    return std::clamp(base_ + (AnimationTimelineAccess::now() - playedAt_) * speed_, 0.0, duration_);
}

void AnimationTimeline::setTime(ns::TimeInterval seconds) {
    base_ = std::clamp(seconds, 0.0, duration_);
    speed_ = 0;
    // Scrubbing pauses the timeline and shows the new position at once instead of waiting for a
    // tick.
    updateAnimations();
}

void AnimationTimeline::play(double speed) {
    // The position is taken before the speed changes, so playing continues from where the timeline
    // stands without a jump.
    base_ = time();
    playedAt_ = AnimationTimelineAccess::now();
    speed_ = speed;
    relink();
    // Already at the end it plays towards: the tick would never come.
    if ((speed > 0 && base_ >= duration_) || (speed < 0 && base_ <= 0))
        ns::RunLoop::main().post([] { updateAnimations(); });
}

void resetAnimationsForTesting() {
    auto& a = animator();
    a.tracks.clear();
    a.interaction.clear();
    a.captures.clear();
    // The capturing timeline is left as it is; the link's timer is forgotten, not cancelled,
    // because the run loop it belonged to was reset.
    a.link.forgetTimerForTesting();
}

namespace {
// The animator outlives a test's run loop and clock; the test fixture drops
// what it holds so no completion of one test runs in the next.
[[maybe_unused]] const bool kResetRegistered =
    ns::SingletonResets::add("ui::animator", [] { resetAnimationsForTesting(); });
}  // namespace

}  // namespace ui
