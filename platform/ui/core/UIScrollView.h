#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/Timer.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/core/UIView.h"

namespace ui {

class UIScrollView;

// What a scroll view tells its delegate as it moves. Velocities are in
// points per millisecond, as the platform gives them.
class UIScrollViewDelegate {
public:
    virtual ~UIScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(UIScrollView&) {}
    virtual void scrollViewWillBeginDragging(UIScrollView&) {}
    // The delegate may move *targetContentOffset (where deceleration ends).
    virtual void scrollViewWillEndDragging(UIScrollView&, CGPoint /*velocity*/, CGPoint* /*targetContentOffset*/) {}
    virtual void scrollViewDidEndDragging(UIScrollView&, bool /*willDecelerate*/) {}
    virtual void scrollViewWillBeginDecelerating(UIScrollView&) {}
    virtual void scrollViewDidEndDecelerating(UIScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(UIScrollView&) {}
};

// A view whose bounds origin (the content offset) moves under a pan, the
// wheel or code; subviews are the content. Flings decelerate and pages snap
// on the run loop's clock.
class UIScrollView : public UIView {
public:
    // Rates of the exponential slow-down, per second: a free fling, and a
    // snap to a page or back from beyond an edge.
    static constexpr double kDecelerationRate = 2.0;
    static constexpr double kSnapRate = 10.0;
    static constexpr double kAnimationDuration = 0.3;
    static constexpr double kFrameInterval = 1.0 / 60;

    UIScrollView();
    explicit UIScrollView(const CGRect& frame);
    ~UIScrollView() override;
    std::string className() const override { return "UIScrollView"; }

    CGPoint contentOffset() const { return bounds().origin; }
    void setContentOffset(CGPoint offset);
    // Animated: eases to the offset over kAnimationDuration, then tells the
    // delegate scrollViewDidEndScrollingAnimation.
    void setContentOffset(CGPoint offset, bool animated);
    CGSize contentSize() const { return contentSize_; }
    void setContentSize(CGSize size);
    UIEdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(const UIEdgeInsets& inset);
    // The smallest and largest offsets the content rests at.
    CGPoint minimumContentOffset() const;
    CGPoint maximumContentOffset() const;

    bool bounces() const { return bounces_; }
    void setBounces(bool b) { bounces_ = b; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool b) { alwaysBounceVertical_ = b; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool b) { alwaysBounceHorizontal_ = b; }
    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool p) { pagingEnabled_ = p; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e);
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool s);
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool s);
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool s) { scrollsToTop_ = s; }

    bool isTracking() const { return tracking_; }
    // Whether a finger ever came down on the content (a tap on a row
    // counts): from then on, what is under a finger is the listener's.
    bool hasBeenTouched() const { return touched_; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }

    std::shared_ptr<UIScrollViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UIScrollViewDelegate>& d) { delegate_ = d; }
    UIPanGestureRecognizer& panGestureRecognizer() const { return *pan_; }

    // Shows the indicators for a moment.
    void flashScrollIndicators();
    // The indicator views (subviews kept in front while shown).
    UIView& verticalScrollIndicator() const { return *vIndicator_; }
    UIView& horizontalScrollIndicator() const { return *hIndicator_; }

    // Moves the content the least distance that shows `rect` (in the
    // content's space, as the bounds) inside the part of the scroll view
    // that is on screen: its bounds cut by the window's edges. A rect taller
    // or wider than that part shows its top or leading edge. Stays within
    // the resting offsets.
    void scrollRectToVisible(const CGRect& rect, bool animated);

    // One wheel step (points; positive y shows what is below). False when
    // the content cannot move that way.
    bool scrollByWheel(CGPoint delta);
    // Moves the offset by `delta` together with what is shown, as when
    // content came or went above it: a drag in progress, or the glide after
    // one, carries on from the new place, so what is under the finger stays
    // under it. Never before the start; past the end it may go (short
    // content that grew above what shows), leaving room below the content
    // until the next drag or glide brings the offset back.
    void shiftContentOffset(CGPoint delta);
    // Whether the content can move along the axis at all.
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;

    void layoutSubviews() override;

    // Called for every change of the offset (the delegate's didScroll).
    virtual void didScroll();

    // Where a released drag should come to rest (velocity in points per
    // millisecond), asked before the delegate; subclasses whose content
    // knows better (a collection's layout) move it. Not asked when paging.
    virtual CGPoint targetContentOffsetForDrag(CGPoint proposed, CGPoint /*velocity*/) const { return proposed; }

    // Observers inside the toolkit (the refresh control) that follow the
    // offset besides the delegate: told of every scroll and of the end of
    // each drag (`endedDragging`).
    using ScrollObserver = std::function<void(UIScrollView&, bool endedDragging)>;
    void addScrollObserver(const void* key, ScrollObserver observer);
    void removeScrollObserver(const void* key);

private:
    friend class ScrollPanRecognizer;
    void handlePan(UIPanGestureRecognizer& pan);
    void touchedDown();
    CGPoint clamp(CGPoint p) const;
    CGPoint pageTarget(CGPoint offset, CGPoint velocity) const;
    enum class Motion { None, Decelerate, Snap, Animate };
    void startMotion(Motion kind, CGPoint target);
    void stopMotion();
    void tick();
    void finishMotion();
    void updateIndicators();
    void hideIndicatorsLater();

    void notifyObservers(bool endedDragging);

    std::vector<std::pair<const void*, ScrollObserver>> observers_;
    CGSize contentSize_;
    UIEdgeInsets contentInset_;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    bool alwaysBounceHorizontal_ = false;
    bool pagingEnabled_ = false;
    bool scrollEnabled_ = true;
    bool showsVertical_ = true;
    bool showsHorizontal_ = true;
    bool scrollsToTop_ = true;
    bool tracking_ = false;
    bool touched_ = false;
    bool dragging_ = false;
    bool decelerating_ = false;
    std::weak_ptr<UIScrollViewDelegate> delegate_;
    std::shared_ptr<UIPanGestureRecognizer> pan_;
    CGPoint dragStart_;
    Motion motion_ = Motion::None;
    CGPoint motionFrom_;
    CGPoint motionTo_;
    double motionStart_ = 0;
    double motionRate_ = 0;
    std::shared_ptr<ns::Timer> ticker_;
    std::shared_ptr<UIView> vIndicator_;
    std::shared_ptr<UIView> hIndicator_;
    bool indicatorsShown_ = false;
    std::shared_ptr<ns::Timer> hideTimer_;
};

// Brings a view into sight in every scroll view around it, innermost
// first, so that a focused field sits above the window's bottom edge and
// below its top one. A view outside any scroll view stays where it is.
void scrollViewIntoVisibleArea(UIView& view);

}  // namespace ui
