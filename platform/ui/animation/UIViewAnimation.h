#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/Date.h"

namespace ui {

class UIView;

using UIViewAnimationOptions = std::uint32_t;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionAllowUserInteraction = 1u << 1;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionBeginFromCurrentState = 1u << 2;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionCurveEaseInOut = 0u << 16;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionCurveEaseIn = 1u << 16;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionCurveEaseOut = 2u << 16;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionCurveLinear = 3u << 16;

enum class UIViewAnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

// Progress (0..1 in, 0..1 out) of the standard timing curves.
double animationCurveValue(UIViewAnimationCurve curve, double t);
// Progress of a spring released at 0 towards 1 after `elapsed` of
// `duration` seconds: damping ratio 1 settles without overshoot, smaller
// values overshoot and swing; `velocity` is in whole distances per second.
// Always exactly 1 at the end of the duration.
double springValue(double dampingRatio, double velocity, double elapsed, double duration);

using UIViewAnimations = std::function<void()>;
using UIViewAnimationCompletion = std::function<void(bool finished)>;

// Animates what `animations` changes on views of the key window's tree (and
// of any tree that is animating): center, bounds (so frames), transform,
// alpha and background colour move from their old to their new values on
// the run loop's clock. Frames a layoutIfNeeded inside the block produces
// animate too. A view's properties read the on-screen value while it moves.
//
// `completion` runs exactly once: with true when every property reached
// its end, with false when a later animation took over one of them (the
// later one starts from the on-screen value with BeginFromCurrentState,
// else from the earlier one's end). A block that changes nothing completes
// at once (on the run loop). Without AllowUserInteraction, the moving views
// take no touches until they stop. A zero duration sets the values at once
// and ends running animations of those properties.
void animateWithDuration(ns::TimeInterval duration, ns::TimeInterval delay, UIViewAnimationOptions options,
                         const UIViewAnimations& animations, UIViewAnimationCompletion completion = {});
void animateWithDuration(ns::TimeInterval duration, const UIViewAnimations& animations,
                         UIViewAnimationCompletion completion = {});
// The spring form: the curve in `options` is ignored.
void animateWithDuration(ns::TimeInterval duration, ns::TimeInterval delay, double dampingRatio,
                         double initialVelocity, UIViewAnimationOptions options, const UIViewAnimations& animations,
                         UIViewAnimationCompletion completion = {});
// Runs `changes` with no animation even inside an animation block.
void performWithoutAnimation(const std::function<void()>& changes);

// Whether anything is moving (the frame tick runs only then).
bool isAnimating();
// Whether any property of `view` is animating.
bool isAnimating(const UIView& view);
// Puts every animation at the clock's current time now; a host calls it
// before drawing so the frame shows the exact state of that moment.
void updateAnimations();
// A clock of its own for the animations started inside capture(): it
// stands still (paused) at a time a driver sets, as an interactive
// transition scrubs them, or plays forwards or backwards from there at a
// speed. Played back to time 0 its animations end at their start values,
// played to its end at their end values; either way their completions run
// with true. A paused timeline arms no frame tick.
class AnimationTimeline : public std::enable_shared_from_this<AnimationTimeline> {
public:
    static std::shared_ptr<AnimationTimeline> make() { return std::make_shared<AnimationTimeline>(); }

    // Animations started inside `body` (directly) follow this timeline;
    // their delay counts from its time 0.
    void capture(const std::function<void()>& body);
    // The end of the longest animation captured (delay plus duration).
    ns::TimeInterval duration() const { return duration_; }
    // Pauses at `seconds` (clamped to 0..duration) and shows that moment.
    void setTime(ns::TimeInterval seconds);
    ns::TimeInterval time() const;
    bool isPaused() const { return speed_ == 0; }
    double speed() const { return speed_; }
    // Plays from the current time; a negative speed plays backwards.
    void play(double speed);

private:
    friend struct AnimationTimelineAccess;
    ns::TimeInterval duration_ = 0;
    ns::TimeInterval base_ = 0;       // time when last paused or played
    ns::TimeInterval playedAt_ = 0;   // clock reading when play() ran
    double speed_ = 0;
};

// Drops every animation without completions (a test's fresh start, after
// the run loop was reset).
void resetAnimationsForTesting();

}  // namespace ui
