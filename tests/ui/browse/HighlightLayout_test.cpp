// Where a home carousel comes to rest: on an item's leading edge one
// spacing from the left, or at the end of the content.

#include <gtest/gtest.h>

#include "support/TestEnvironment.h"
#include "ui/browse/HighlightLayout.h"
#include "ui/lists/UICollectionView.h"
#include "ui/lists/UICollectionViewCell.h"

using namespace vantuo;

namespace {

using vantuo::HighlightLayout;

// Data source for one section of count items, each dequeued under "item", the identifier SetUp
// registers; lowering count and reloading empties the carousel.
struct Items : ui::UICollectionViewDataSource {
    int count = 10;
    int numberOfItemsInSection(ui::UICollectionView&, int) override { return count; }
    std::shared_ptr<ui::UICollectionViewCell> cellForItemAtIndexPath(ui::UICollectionView& cv,
                                                                    ui::NSIndexPath ip) override {
        return cv.dequeueReusableCellWithReuseIdentifier("item", ip);
    }
};

// Items 200 wide with 10 spacing in a 375-wide view: ten items give a content width of 10 × 200 +
// 9 × 10 = 2090.
class HighlightLayoutTest : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        layout_ = std::make_shared<HighlightLayout>();
        layout_->setItemSize({200, 100});
        layout_->setMinimumInteritemSpacing(10);
        layout_->setMinimumLineSpacing(10);
        cv_ = ui::UIView::make<ui::UICollectionView>(ui::CGRect(0, 0, 375, 140), layout_);
        cv_->registerClassForCell<ui::UICollectionViewCell>("item");
        cv_->setDataSource(items_);
        // Lays out now so the layout knows its content size and item frames before any target
        // offset is asked for.
        cv_->layoutIfNeeded();
    }
    std::shared_ptr<Items> items_ = std::make_shared<Items>();
    std::shared_ptr<HighlightLayout> layout_;
    std::shared_ptr<ui::UICollectionView> cv_;
};

TEST_F(HighlightLayoutTest, StopsOnTheNearestItemWhateverTheSpeed) {
    // Items at 0, 210, 420, 630 ...; content 2090 wide.
    ASSERT_EQ(layout_->collectionViewContentSize().width, 2090);
    struct Case {
        double proposed, velocity, expected;
    };
    // Worked case: 520 plus the spacing is 530, which is 110 from the item at 420 and 100 from the
    // one at 630, so it rests at 630 − 10 = 620; velocity never changes the pick.
    for (const Case& c : {Case{430, 0, 410}, Case{430, 8, 410}, Case{430, -8, 410}, Case{300, 0, 200},
                          Case{5, 0, -10}, Case{520, 3, 620}, Case{530, 0, 620}}) {
        SCOPED_TRACE(c.proposed);
        auto target = layout_->targetContentOffsetForProposedContentOffset({c.proposed, 7}, {c.velocity, 0});
        EXPECT_EQ(target.x, c.expected);
        // Only x is snapped; the proposed y of 7 passes through.
        EXPECT_EQ(target.y, 7);
    }
}

TEST_F(HighlightLayoutTest, NearTheEndTheProposedOffsetStands) {
    // 2090 - x - 10 <= 375 from x = 1705 on.
    for (double x : {1705.0, 1715.0, 1800.0})
        EXPECT_EQ(layout_->targetContentOffsetForProposedContentOffset({x, 0}, {5, 0}).x, x) << x;
    // At 1690, 2090 − 1690 − 10 = 390 exceeds the 375 width, so it still snaps.
    EXPECT_NE(layout_->targetContentOffsetForProposedContentOffset({1690, 0}, {0, 0}).x, 1690);
}

TEST_F(HighlightLayoutTest, AnEmptyCarouselKeepsTheProposedOffset) {
    // With no items there is no edge to snap to.
    items_->count = 0;
    cv_->reloadData();
    cv_->layoutIfNeeded();
    EXPECT_EQ(layout_->targetContentOffsetForProposedContentOffset({-30, 0}, {0, 0}).x, -30);
}

}  // namespace
