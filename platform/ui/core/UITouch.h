#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/core/Geometry.h"

namespace ui {

class UIView;
class UIWindow;
class UIGestureRecognizer;

enum class UITouchPhase { Began, Moved, Stationary, Ended, Cancelled };

// One finger on the screen, from touch-down to lift-off. The window hit-tests
// where it begins; from then on the touch belongs to that view, wherever it
// moves. Locations are kept in the window's space and converted on request.
class UITouch {
public:
    UITouch(std::uint64_t identifier, CGPoint windowLocation, double timestamp);

    std::uint64_t identifier() const { return identifier_; }
    UITouchPhase phase() const { return phase_; }
    // 1 for a first tap, 2 when it began right after and near a previous one, ...
    unsigned tapCount() const { return tapCount_; }
    double timestamp() const { return timestamp_; }
    // The view hit at touch-down (null when it left the window since).
    UIView* view() const;
    UIView* windowView() const;
    // The location in `view`'s bounds space; null = the window's space.
    CGPoint locationInView(const UIView* view) const;
    CGPoint previousLocationInView(const UIView* view) const;
    CGPoint windowLocation() const { return location_; }
    // The recognizers this touch is delivered to, nearest view first.
    std::vector<UIGestureRecognizer*> gestureRecognizers() const;

    // For the window's touch routing and the hosts that feed it.
    void setPhase(UITouchPhase phase) { phase_ = phase; }
    void moveTo(CGPoint windowLocation, double timestamp);
    void setTapCount(unsigned n) { tapCount_ = n; }
    void setView(const std::shared_ptr<UIView>& view);
    void setWindowView(const std::shared_ptr<UIView>& window);
    void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& gr);
    void removeGestureRecognizer(const UIGestureRecognizer* gr);
    // Set once a recognizer took the touch from its view (touchesCancelled
    // was sent); the view sees nothing more of it.
    bool isCancelledForView() const { return cancelledForView_; }
    void setCancelledForView() { cancelledForView_ = true; }

private:
    std::uint64_t identifier_;
    CGPoint location_;
    CGPoint previous_;
    double timestamp_;
    UITouchPhase phase_ = UITouchPhase::Began;
    unsigned tapCount_ = 1;
    std::weak_ptr<UIView> view_;
    std::weak_ptr<UIView> window_;
    std::vector<std::weak_ptr<UIGestureRecognizer>> recognizers_;
    bool cancelledForView_ = false;
};

using UITouchPtr = std::shared_ptr<UITouch>;

}  // namespace ui
