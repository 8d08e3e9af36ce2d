#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/RunLoop.h"
#include "ui/core/Geometry.h"
#include "ui/core/UIEvent.h"
#include "ui/core/UITouch.h"

namespace ui {

class UIView;
class UIGestureRecognizer;
class UITouchRouter;

enum class UIGestureRecognizerState { Possible, Began, Changed, Ended, Cancelled, Failed };
inline constexpr UIGestureRecognizerState UIGestureRecognizerStateRecognized = UIGestureRecognizerState::Ended;

const char* toString(UIGestureRecognizerState state);

// Optional answers about one recognizer; every default lets it go ahead.
class UIGestureRecognizerDelegate {
public:
    virtual ~UIGestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer&) { return true; }
    // Asked when a touch begins, before the recognizer sees it.
    virtual bool shouldReceiveTouch(UIGestureRecognizer&, UITouch&) { return true; }
    // Asked of both recognizers' delegates; either saying yes lets both run.
    virtual bool shouldRecognizeSimultaneously(UIGestureRecognizer&, UIGestureRecognizer& /*other*/) { return false; }
};

// Views that have a say over recognizers touching them: a recognizer asks
// the view it is attached to and the views its touches hit before it begins
// (a control keeps a plain tap of an ancestor from stealing its own tap).
class UIGestureParticipant {
public:
    virtual ~UIGestureParticipant() = default;
    virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer&) { return true; }
};

// Watches the touches of its view (and the view's subviews) and turns them
// into a gesture. Discrete gestures (tap, swipe) go from Possible to Ended
// once; continuous ones (pan, long press) go Began, Changed..., Ended.
// Actions run on each of those steps.
class UIGestureRecognizer : public std::enable_shared_from_this<UIGestureRecognizer> {
public:
    using Action = std::function<void(UIGestureRecognizer&)>;

    UIGestureRecognizer();
    explicit UIGestureRecognizer(Action action);
    virtual ~UIGestureRecognizer();
    UIGestureRecognizer(const UIGestureRecognizer&) = delete;
    UIGestureRecognizer& operator=(const UIGestureRecognizer&) = delete;

    virtual std::string className() const { return "UIGestureRecognizer"; }

    // Target-action. The key lets a target remove what it added.
    void addTarget(Action action, const void* target = nullptr);
    void removeTarget(const void* target);

    UIGestureRecognizerState state() const { return state_; }
    UIView* view() const;
    bool isEnabled() const { return enabled_; }
    // Turning a running recognizer off cancels it.
    void setEnabled(bool enabled);
    // When it recognizes, the view gets touchesCancelled and no more of
    // these touches (default true).
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool c) { cancelsTouchesInView_ = c; }
    // This recognizer waits until `other` failed, and fails when it recognizes.
    void requireGestureRecognizerToFail(const std::shared_ptr<UIGestureRecognizer>& other);
    std::shared_ptr<UIGestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UIGestureRecognizerDelegate>& d) { delegate_ = d; }

    // The centroid of its touches in `view`'s space (null = window).
    CGPoint locationInView(const UIView* view) const;
    std::size_t numberOfTouches() const;
    CGPoint locationOfTouch(std::size_t index, const UIView* view) const;

    // Touch input (the window calls these; subclasses override).
    virtual void touchesBegan(const UITouchSet& touches, UIEvent& event);
    virtual void touchesMoved(const UITouchSet& touches, UIEvent& event);
    virtual void touchesEnded(const UITouchSet& touches, UIEvent& event);
    virtual void touchesCancelled(const UITouchSet& touches, UIEvent& event);
    // Back to Possible after a gesture ended or failed; subclasses clear
    // what they tracked.
    virtual void reset();
    // Whether a touch may join this recognizer at all (subclasses refine).
    virtual bool canPreventOthers() const { return true; }
    // A pan that lifts with a velocity, etc.: whether this recognizer is
    // continuous (Began/Changed) or discrete.
    virtual bool isContinuous() const { return false; }

    // Moves the state and runs what follows (actions, cancelling other
    // recognizers, cancelling view touches). Subclasses call it.
    void setState(UIGestureRecognizerState state);

    // Used by UIView and the router.
    void attachToView(UIView* view);
    void detachFromView();
    const std::vector<std::weak_ptr<UIGestureRecognizer>>& failureRequirements() const { return requiresFail_; }
    UITouchRouter* router() const { return router_; }
    void setRouter(UITouchRouter* r) { router_ = r; }
    void setStateDirectly(UIGestureRecognizerState s) { state_ = s; }
    void runActions();
    // Touches this recognizer tracks (those not ended yet and the last ended).
    const UITouchSet& trackedTouches() const { return touches_; }
    void trackTouches(const UITouchSet& touches);
    void untrackTouches(const UITouchSet& touches);
    // The state a recognizer waiting on another's failure will take.
    UIGestureRecognizerState pendingState() const { return pending_; }
    void setPendingState(UIGestureRecognizerState s) { pending_ = s; }

    bool hasTimer() const { return timer_ != 0; }
    void cancelTimer();

protected:
    // A run-loop timer on the process clock that calls `fn` unless cancelled
    // or the recognizer is gone; one per recognizer.
    void startTimer(double seconds, std::function<void(UIGestureRecognizer&)> fn);

private:
    struct Target {
        Action action;
        const void* key;
    };
    std::vector<Target> targets_;
    UIGestureRecognizerState state_ = UIGestureRecognizerState::Possible;
    UIGestureRecognizerState pending_ = UIGestureRecognizerState::Possible;
    UIView* view_ = nullptr;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    std::vector<std::weak_ptr<UIGestureRecognizer>> requiresFail_;
    std::weak_ptr<UIGestureRecognizerDelegate> delegate_;
    UITouchRouter* router_ = nullptr;
    UITouchSet touches_;
    ns::RunLoop::TimerId timer_ = 0;
};

using UIGestureRecognizerPtr = std::shared_ptr<UIGestureRecognizer>;

// How far a finger may drift (points) before a tap or long press fails and
// a pan begins.
inline constexpr double kTouchSlop = 10;
// Most time between the taps of a multi-tap, and between a touch-up and the
// next touch-down for the touch's tapCount to grow.
inline constexpr double kMultiTapInterval = 0.35;

class UITapGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    std::string className() const override { return "UITapGestureRecognizer"; }

    unsigned numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(unsigned n) { tapsRequired_ = n ? n : 1; }
    unsigned numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(unsigned n) { touchesRequired_ = n ? n : 1; }

    void touchesBegan(const UITouchSet& touches, UIEvent& event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent& event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent& event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent& event) override;
    void reset() override;

private:
    unsigned tapsRequired_ = 1;
    unsigned touchesRequired_ = 1;
    unsigned taps_ = 0;
    unsigned down_ = 0;
    unsigned maxDown_ = 0;
    std::map<std::uint64_t, CGPoint> starts_;
    CGPoint firstTap_;
};

class UILongPressGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    std::string className() const override { return "UILongPressGestureRecognizer"; }
    bool isContinuous() const override { return true; }

    double minimumPressDuration() const { return minimumPressDuration_; }
    void setMinimumPressDuration(double s) { minimumPressDuration_ = s; }
    unsigned numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(unsigned n) { touchesRequired_ = n ? n : 1; }
    double allowableMovement() const { return allowableMovement_; }
    void setAllowableMovement(double d) { allowableMovement_ = d; }

    void touchesBegan(const UITouchSet& touches, UIEvent& event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent& event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent& event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent& event) override;
    void reset() override;

private:
    double minimumPressDuration_ = 0.5;
    unsigned touchesRequired_ = 1;
    double allowableMovement_ = kTouchSlop;
    std::map<std::uint64_t, CGPoint> starts_;
};

class UIPanGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    std::string className() const override { return "UIPanGestureRecognizer"; }
    bool isContinuous() const override { return true; }

    unsigned minimumNumberOfTouches() const { return minTouches_; }
    void setMinimumNumberOfTouches(unsigned n) { minTouches_ = n ? n : 1; }
    unsigned maximumNumberOfTouches() const { return maxTouches_; }
    void setMaximumNumberOfTouches(unsigned n) { maxTouches_ = n; }

    // Movement since the pan began (from the touch-down point), in `view`'s
    // space (null = window).
    CGPoint translationInView(const UIView* view) const;
    void setTranslation(CGPoint translation, const UIView* view);
    // Points per second over the last tenth of a second, in `view`'s space.
    CGPoint velocityInView(const UIView* view) const;

    void touchesBegan(const UITouchSet& touches, UIEvent& event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent& event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent& event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent& event) override;
    void reset() override;

protected:
    // Whether the pan may begin with this movement (window space) once past
    // the slop; scroll views refuse movement along an axis they cannot scroll.
    virtual bool shouldBeginWithMovement(CGPoint /*delta*/) const { return true; }

private:
    CGPoint centroid() const;
    void addSample(double t);
    CGPoint windowVectorToView(CGPoint v, const UIView* view) const;

    unsigned minTouches_ = 1;
    unsigned maxTouches_ = 1000;
    CGPoint start_;      // window space
    CGPoint current_;
    struct Sample {
        double t;
        CGPoint p;
    };
    std::vector<Sample> samples_;
    double endTime_ = -1;
};

using UISwipeGestureRecognizerDirection = std::uint32_t;
inline constexpr UISwipeGestureRecognizerDirection UISwipeGestureRecognizerDirectionRight = 1u << 0;
inline constexpr UISwipeGestureRecognizerDirection UISwipeGestureRecognizerDirectionLeft = 1u << 1;
inline constexpr UISwipeGestureRecognizerDirection UISwipeGestureRecognizerDirectionUp = 1u << 2;
inline constexpr UISwipeGestureRecognizerDirection UISwipeGestureRecognizerDirectionDown = 1u << 3;

// A quick straight stroke in one of the allowed directions: at least
// kMinimumDistance points along it within kMaximumDuration seconds, no more
// than half as far across it.
class UISwipeGestureRecognizer : public UIGestureRecognizer {
public:
    static constexpr double kMinimumDistance = 40;
    static constexpr double kMaximumDuration = 0.6;

    using UIGestureRecognizer::UIGestureRecognizer;
    std::string className() const override { return "UISwipeGestureRecognizer"; }

    UISwipeGestureRecognizerDirection direction() const { return direction_; }
    void setDirection(UISwipeGestureRecognizerDirection d) { direction_ = d; }
    unsigned numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(unsigned n) { touchesRequired_ = n ? n : 1; }

    void touchesBegan(const UITouchSet& touches, UIEvent& event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent& event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent& event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent& event) override;
    void reset() override;

private:
    void check(UIEvent& event);
    UISwipeGestureRecognizerDirection direction_ = UISwipeGestureRecognizerDirectionRight;
    unsigned touchesRequired_ = 1;
    CGPoint start_;
    double startTime_ = 0;
};

// Delivers a window's touches: hit-tests at touch-down, offers each touch
// to the recognizers of the hit view and its ancestors first (nearest
// first), settles which recognizers win, then hands the touch to the view
// unless a winner cancelled it there. One per window.
class UITouchRouter {
public:
    explicit UITouchRouter(UIView& window);
    ~UITouchRouter();
    UITouchRouter(const UITouchRouter&) = delete;
    UITouchRouter& operator=(const UITouchRouter&) = delete;

    // `changed` are the touches whose phase is set to what happened now.
    void sendTouches(const UITouchSet& changed, double timestamp);
    // Touches still down.
    const UITouchSet& activeTouches() const { return active_; }
    // Recognizers taking part in the current gesture.
    std::vector<UIGestureRecognizerPtr> activeRecognizers() const;

    // From UIGestureRecognizer::setState.
    void transition(UIGestureRecognizer& gr, UIGestureRecognizerState to);
    // A recognizer left its view or was switched off.
    void forget(UIGestureRecognizer& gr);

private:
    bool simultaneous(UIGestureRecognizer& a, UIGestureRecognizer& b);
    bool shouldBegin(UIGestureRecognizer& gr);
    void failed(UIGestureRecognizer& gr);
    void cancelViewTouches(UIGestureRecognizer& gr, UIEvent* event);
    void settle();

    UIView& window_;
    UITouchSet active_;
    std::vector<UIGestureRecognizerPtr> recognizers_;
    UIEvent* currentEvent_ = nullptr;
    // Where and when the last touch lifted, for tap counts.
    CGPoint lastUp_;
    double lastUpTime_ = -1;
    unsigned lastTapCount_ = 0;
    int depth_ = 0;
};

}  // namespace ui
