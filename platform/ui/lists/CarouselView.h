#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "ui/core/UIGestureRecognizer.h"
#include "ui/core/UIView.h"

namespace ui {

class CarouselView;
class DisplayLink;

// How the items stand: in a straight row, or on a wheel seen from the front
// (the neighbours turn away, shrink and fall behind the current item).
enum class CarouselType { Linear = 0, Rotary = 1 };

// The tunable values a delegate may override (carousel:valueForOption:...).
// The numbers are stable: hosts pass them around as integers.
enum class CarouselOption {
    Wrap = 0,
    ShowBackfaces = 1,
    OffsetMultiplier = 2,
    VisibleItems = 3,
    Count = 4,
    Arc = 5,
    Angle = 6,
    Radius = 7,
    Tilt = 8,
    Spacing = 9,
    FadeMin = 10,
    FadeMax = 11,
    FadeRange = 12,
    FadeMinAlpha = 13,
};

class CarouselViewDataSource {
public:
    virtual ~CarouselViewDataSource() = default;
    virtual std::size_t numberOfItemsInCarousel(CarouselView& carousel) = 0;
    // The view for an item; `reusing` is a view that left the carousel
    // earlier (or null): return it reconfigured, or a new one. Its frame's
    // size is the item's size.
    virtual UIViewPtr viewForItemAtIndex(CarouselView& carousel, std::size_t index, UIViewPtr reusing) = 0;
};

// Every call is optional.
class CarouselViewDelegate {
public:
    virtual ~CarouselViewDelegate() = default;
    virtual double valueForOption(CarouselView& /*carousel*/, CarouselOption /*option*/, double value) { return value; }
    // A tap on an item; a tap on another item than the current one then
    // scrolls the carousel to it.
    virtual void didSelectItemAtIndex(CarouselView& /*carousel*/, std::size_t /*index*/) {}
    virtual void carouselCurrentItemIndexDidChange(CarouselView& /*carousel*/) {}
    virtual void carouselWillBeginDragging(CarouselView& /*carousel*/) {}
    virtual void carouselDidEndDragging(CarouselView& /*carousel*/, bool /*willDecelerate*/) {}
    virtual void carouselWillBeginScrollingAnimation(CarouselView& /*carousel*/) {}
    // After an animated scroll (a settle after a drag, a tap on a side item,
    // scrollToItemAtIndex with animation) comes to rest.
    virtual void carouselDidEndScrollingAnimation(CarouselView& /*carousel*/) {}
    virtual void carouselDidScroll(CarouselView& /*carousel*/) {}
};

// A horizontally scrolling row of item views, one of them current (in
// front, at the centre). A drag moves the row by item widths; on lifting
// it settles on the nearest item (further by `scrollSpeed` times the
// fling's speed), animating on the run loop's clock. Only the items within
// `VisibleItems` of the current position are in the view tree; the others
// go to a reuse pool handed back through the data source.
class CarouselView : public UIView {
public:
    static constexpr double kScrollDuration = 0.4;
    // How far (in item widths) a one-point-per-second fling carries at
    // scroll speed 1.
    static constexpr double kFlingFactor = 0.25;

    CarouselView();
    explicit CarouselView(const CGRect& frame);
    ~CarouselView() override;
    std::string className() const override { return "CarouselView"; }

    CarouselType type() const { return type_; }
    void setType(CarouselType type);
    double scrollSpeed() const { return scrollSpeed_; }
    void setScrollSpeed(double speed) { scrollSpeed_ = speed; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);

    std::shared_ptr<CarouselViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<CarouselViewDataSource>& d);
    std::shared_ptr<CarouselViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<CarouselViewDelegate>& d);

    // Asks the data source again for the count and the visible items; the
    // current index is kept when it is still in range, else clamped.
    void reloadData();
    std::size_t numberOfItems() const { return count_; }
    // -1 while there are no items.
    long currentItemIndex() const;
    void setCurrentItemIndex(long index) { scrollToItemAtIndex(index, false); }
    // The item view shown at the centre (null when none).
    UIView* currentItemView() const;
    // The view of an item while it is in the tree (null otherwise).
    UIView* itemViewAtIndex(std::size_t index) const;
    // The index of a view that is (or lies inside) an item, or -1.
    long indexOfItemViewOrSubview(const UIView* view) const;
    std::vector<std::size_t> indexesForVisibleItems() const;
    // The width of one step between items (item width × spacing).
    double itemStep() const;
    double scrollOffset() const { return offset_; }
    bool isDragging() const { return dragging_; }
    bool isScrolling() const { return animating_; }
    // The drag that scrolls the row (others may refuse to run beside it).
    UIPanGestureRecognizer& panGestureRecognizer() const { return *pan_; }

    // Jumps (no end-of-scroll call) or animates (ends with
    // carouselDidEndScrollingAnimation) to an item; out-of-range indexes
    // are clamped. Either way the index change is reported.
    void scrollToItemAtIndex(long index, bool animated);

    // The value of an option after the delegate had its say.
    double valueForOption(CarouselOption option) const;

    void layoutSubviews() override;

private:
    struct Slot {
        std::size_t index;
        UIViewPtr container;
        UIViewPtr item;
    };
    void setUp();
    void handlePan(UIPanGestureRecognizer& pan);
    void handleTap(UIGestureRecognizer& tap);
    void setOffset(double offset);
    void animateTo(double target);
    void tick(double timestamp);
    void stopAnimation();
    void loadVisibleItems();
    void placeItems();
    void reportIndexIfChanged();
    double defaultRadius() const;
    void recycle(Slot& slot);
    Slot* slotFor(std::size_t index);
    double clampOffset(double o) const;

    CarouselType type_ = CarouselType::Linear;
    double scrollSpeed_ = 1.0;
    bool scrollEnabled_ = true;
    std::weak_ptr<CarouselViewDataSource> dataSource_;
    std::weak_ptr<CarouselViewDelegate> delegate_;
    std::size_t count_ = 0;
    double offset_ = 0;
    long lastReportedIndex_ = -1;
    CGSize itemSize_{0, 0};
    std::vector<Slot> slots_;
    std::vector<UIViewPtr> pool_;
    std::shared_ptr<UIPanGestureRecognizer> pan_;
    std::shared_ptr<UITapGestureRecognizer> tap_;
    bool dragging_ = false;
    double dragStartOffset_ = 0;
    // Scroll animation.
    bool animating_ = false;
    double animFrom_ = 0;
    double animTo_ = 0;
    double animStart_ = -1;
    std::unique_ptr<DisplayLink> link_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

using CarouselViewPtr = std::shared_ptr<CarouselView>;

}  // namespace ui
