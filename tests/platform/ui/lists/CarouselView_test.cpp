// The carousel as a listener meets it: swipes move one item at a time and
// settle with one end-of-scroll call, taps select or bring an item to the
// front, only the visible items live in the tree and leave it for reuse.
#include "ui/lists/CarouselView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/testing/UIHostFixture.h"
#include "ui/core/UILabel.h"

namespace ui {
namespace {

class Recorder : public CarouselViewDataSource, public CarouselViewDelegate {
public:
    // Number of items the data source reports. Tests raise it before show().
    std::size_t count = 8;
    // Per-option answers. Any option not listed falls back to the default the carousel passes in.
    std::map<CarouselOption, double> options;
    // Delegate callbacks as strings such as "index 3" or "end 3", in arrival order.
    std::vector<std::string> calls;
    int created = 0;
    int reused = 0;

    std::size_t numberOfItemsInCarousel(CarouselView&) override { return count; }
    // Reuses the offered view when it is a UILabel and counts that; otherwise builds a new 180 x
    // 180 label. Both paths set the text and the accessibility label, so driver->findByLabel can
    // find "item N".
    UIViewPtr viewForItemAtIndex(CarouselView&, std::size_t index, UIViewPtr reusing) override {
        auto label = std::dynamic_pointer_cast<UILabel>(reusing);
        if (label) {
            ++reused;
        } else {
            ++created;
            label = UIView::make<UILabel>(CGRect{0, 0, 180, 180});
            label->setBackgroundColor(UIColor::colorWithRGBA(0.2, 0.4, 0.8, 1));
            label->setTextAlignment(NSTextAlignment::Center);
        }
        label->setText("item " + std::to_string(index));
        label->setAccessibilityLabel("item " + std::to_string(index));
        return label;
    }
    double valueForOption(CarouselView&, CarouselOption option, double value) override {
        auto it = options.find(option);
        return it == options.end() ? value : it->second;
    }
    void didSelectItemAtIndex(CarouselView&, std::size_t index) override {
        calls.push_back("select " + std::to_string(index));
    }
    void carouselCurrentItemIndexDidChange(CarouselView& c) override {
        calls.push_back("index " + std::to_string(c.currentItemIndex()));
    }
    void carouselDidEndScrollingAnimation(CarouselView& c) override {
        calls.push_back("end " + std::to_string(c.currentItemIndex()));
    }
};

class CarouselViewTest : public UIHostFixture {
protected:
    void SetUp() override {
        UIHostFixture::SetUp();
        recorder = std::make_shared<Recorder>();
    }
    // Frames the carousel 375 wide at y 200, wires the recorder as both source and delegate, loads
    // the data, and renders one frame so item views exist before the test acts.
    void show(CarouselType type = CarouselType::Linear) {
        carousel = add(UIView::make<CarouselView>(), {0, 200, 375, 200});
        carousel->setType(type);
        carousel->setScrollSpeed(0.4);
        carousel->setDataSource(recorder);
        carousel->setDelegate(recorder);
        carousel->reloadData();
        host->renderFrame();
    }
    // One second of driven time, which is enough here for swipes and animated scrolls to finish.
    void settle() { driver->advance(1.0); }
    std::shared_ptr<Recorder> recorder;
    CarouselViewPtr carousel;
};

TEST_F(CarouselViewTest, SwipesMoveOneItemAndSettleWithOneEndCall) {
    struct Case {
        long start;
        SwipeDirection direction;
        long expected;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {0, SwipeDirection::Left, 1, {"index 1", "end 1"}},
        {4, SwipeDirection::Right, 3, {"index 3", "end 3"}},
        // At either end the row springs back onto its first or last item.
        {0, SwipeDirection::Right, 0, {"end 0"}},
        {7, SwipeDirection::Left, 7, {"end 7"}},
    };
    show();
    for (const auto& c : cases) {
        // Jumps to the start without animation, then clears the log so only the swipe's callbacks
        // are compared.
        carousel->scrollToItemAtIndex(c.start, false);
        recorder->calls.clear();
        driver->swipe(*carousel, c.direction);
        settle();
        EXPECT_EQ(carousel->currentItemIndex(), c.expected) << "from " << c.start;
        EXPECT_EQ(recorder->calls, c.calls) << "from " << c.start;
        // scrollOffset is counted in items, so a settled carousel sits on the whole number equal
        // to its index.
        EXPECT_DOUBLE_EQ(carousel->scrollOffset(), static_cast<double>(c.expected));
    }
}

TEST_F(CarouselViewTest, TapsSelectTheCurrentItemOrBringAnotherToTheFront) {
    show();
    carousel->scrollToItemAtIndex(3, false);
    recorder->calls.clear();

    // Item 3 is already current, so tapping it only selects it. Tapping the neighbouring item 4
    // selects it and then scrolls to it, which adds one index change and one end call.
    driver->tap(*driver->findByLabel("item 3"));
    settle();
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"select 3"}));

    recorder->calls.clear();
    driver->tap(*driver->findByLabel("item 4"));
    settle();
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"select 4", "index 4", "end 4"}));
    EXPECT_EQ(driver->textOf(*carousel->currentItemView()), "item 4");
    // The new current item sits at the centre.
    EXPECT_NEAR(driver->centerOf(*carousel->currentItemView()).x, 187.5, 0.5);
}

TEST_F(CarouselViewTest, JumpsReportTheIndexOnlyAndAnimatedScrollsEndOnce) {
    show();
    recorder->calls.clear();
    carousel->scrollToItemAtIndex(5, false);
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"index 5"}));

    recorder->calls.clear();
    carousel->scrollToItemAtIndex(99, true);  // clamped to the last item
    // Halfway through kScrollDuration the animation must still be running.
    driver->advance(CarouselView::kScrollDuration / 2);
    EXPECT_TRUE(carousel->isScrolling());
    settle();
    // Only the last entry and the count of end calls are checked, so index changes during the
    // scroll may appear in any number.
    EXPECT_EQ(recorder->calls.back(), "end 7");
    EXPECT_EQ(std::count(recorder->calls.begin(), recorder->calls.end(), "end 7"), 1);
    EXPECT_FALSE(carousel->isScrolling());
}

TEST_F(CarouselViewTest, OnlyVisibleItemsLiveInTheTreeAndLeaveItForReuse) {
    recorder->count = 30;
    recorder->options[CarouselOption::VisibleItems] = 3;
    show();
    // With three visible items and the current one at index 0, the slot before it has no item,
    // leaving only 0 and 1.
    EXPECT_EQ(carousel->indexesForVisibleItems(), (std::vector<std::size_t>{0, 1}));
    // Steps through 0, 3, ..., 27. At 27 the three visible items are 26, 27 and 28.
    for (int i = 0; i < 10; ++i) carousel->scrollToItemAtIndex(i * 3, false);
    EXPECT_EQ(carousel->indexesForVisibleItems(), (std::vector<std::size_t>{26, 27, 28}));
    EXPECT_EQ(driver->findByLabel("item 0"), nullptr);
    // Thirty items pass through, yet at most six views are ever built, so the rest must come from
    // views handed back for reuse.
    EXPECT_LE(recorder->created, 6);
    EXPECT_GT(recorder->reused, 0);
}

TEST_F(CarouselViewTest, StaysStillWhenScrollingIsOffOrTheStrokeIsVertical) {
    show();
    carousel->setScrollEnabled(false);
    driver->swipe(*carousel, SwipeDirection::Left);
    settle();
    EXPECT_EQ(carousel->currentItemIndex(), 0);

    carousel->setScrollEnabled(true);
    const CGPoint c = driver->centerOf(*carousel);
    // A stroke 150 down and 30 across is not taken as a horizontal drag, so the index stays at 0.
    driver->pan(c, {c.x - 30, c.y + 150});
    settle();
    EXPECT_EQ(carousel->currentItemIndex(), 0);
    EXPECT_FALSE(carousel->isDragging());
}

TEST_F(CarouselViewTest, TheDelegatesOptionsShapeTheRotaryWheel) {
    recorder->options[CarouselOption::FadeMin] = 0;
    recorder->options[CarouselOption::FadeMax] = 0;
    recorder->options[CarouselOption::FadeMinAlpha] = 0.4;
    // Spacing 1.3 times the 180-wide item views gives the step of 234 checked at the end.
    recorder->options[CarouselOption::Spacing] = 1.3;
    show(CarouselType::Rotary);
    carousel->scrollToItemAtIndex(2, false);
    host->renderFrame();
    UIView* front = carousel->itemViewAtIndex(2);
    UIView* side = carousel->itemViewAtIndex(3);
    ASSERT_TRUE(front && side);
    // Alpha is read on each item view's superview, not on the item view itself. The order checks
    // below compare those same containers.
    EXPECT_DOUBLE_EQ(front->superview()->alpha(), 1.0);
    EXPECT_NEAR(side->superview()->alpha(), 0.4, 1e-6);
    // Turned away: smaller, behind the current item, to its right.
    const CGRect f = driver->frameInWindow(*front), s = driver->frameInWindow(*side);
    // In window coordinates the side item comes out narrower than the front one and to its right.
    EXPECT_LT(s.width(), f.width());
    EXPECT_GT(s.midX(), f.midX());
    const auto& subs = carousel->subviews();
    const auto pos = [&](UIView* v) {
        return std::find_if(subs.begin(), subs.end(), [&](const UIViewPtr& p) { return p.get() == v; });
    };
    // Earlier in the carousel's subviews means drawn first, so the side item is behind the front
    // one.
    EXPECT_LT(pos(side->superview()), pos(front->superview()));
    // The delegate's spacing sets the step between items.
    EXPECT_DOUBLE_EQ(carousel->itemStep(), 234);
}

}  // namespace
}  // namespace ui
