#include "ui/kit/VTOIntrinsicCollectionView.h"
#include "ui/kit/VTOIntrinsicTableView.h"

#include <gtest/gtest.h>

#include "platform/ui/testing/UIHostFixture.h"
#include "service/VTOStationFilter.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/kit/VTOArrayDataSource.h"
#include "ui/kit/VTOCollectionViewCell.h"
#include "ui/kit/VTOTableViewCell.h"
#include "ui/lists/UICollectionViewFlowLayout.h"

using namespace vantuo;

namespace {

using vantuo::VTOArrayDataSource;
using vantuo::VTOIntrinsicCollectionView;
using vantuo::VTOIntrinsicTableView;

ns::Array names(int count) {
    ns::Array out;
    for (int i = 0; i < count; ++i) out.emplace_back("Row " + std::to_string(i));
    return out;
}

// A page of two stacked parts in the window: an intrinsic list, and a
// footer pinned under it. Nobody sets the list's height.
class IntrinsicViewsTest : public ui::UIHostFixture {
protected:
    template <class List>
    void stack(const std::shared_ptr<List>& list) {
        footer = ui::UIView::make<ui::UIView>();
        host->window().addSubview(list);
        host->window().addSubview(footer);
        ui::makeConstraints(*list, [&](ui::ConstraintMaker& make) {
            make.top().equalTo(host->window()).offset(20);
            make.leading().trailing().equalTo(host->window());
        });
        ui::makeConstraints(*footer, [&](ui::ConstraintMaker& make) {
            make.top().equalTo(list->bottomAnchor());
            make.leading().trailing().equalTo(host->window());
            make.height().equalTo(30);
        });
    }
    std::shared_ptr<ui::UIView> footer;
};

// Rows added later make the list and the page under it grow at the next
// layout pass, without a call by the owner; the list does not scroll.
TEST_F(IntrinsicViewsTest, TableReportsItsContentAndInsetsAsHeight) {
    auto table = ui::UIView::make<VTOIntrinsicTableView>();
    EXPECT_FALSE(table->isScrollEnabled());
    auto source = VTOArrayDataSource::dataSourceWithCellClass<vantuo::VTOTableViewCell>();
    source->cellClass().registerWith(*table);
    table->setDataSource(source);
    table->setRowHeight(50);
    stack(table);
    host->renderFrame();
    EXPECT_DOUBLE_EQ(table->intrinsicContentSize().height, 0);
    EXPECT_EQ(table->intrinsicContentSize().width, ui::UIViewNoIntrinsicMetric);

    table->setContentInset({10, 0, 5, 0});
    source->setDataArray(names(4));
    table->reloadData();
    host->renderFrame();
    host->renderFrame();
    EXPECT_DOUBLE_EQ(table->intrinsicContentSize().height, 215);
    EXPECT_DOUBLE_EQ(table->frame().height(), 215);
    EXPECT_DOUBLE_EQ(driver->frameInWindow(*footer).minY(), 235);

    source->setDataArray(names(6));
    table->reloadData();
    host->renderFrame();
    host->renderFrame();
    EXPECT_DOUBLE_EQ(table->frame().height(), 315);
    EXPECT_DOUBLE_EQ(driver->frameInWindow(*footer).minY(), 335);
    // Settled: nothing is left to lay out, so the window goes idle.
    const auto frames = host->renderer().framesDrawn();
    host->renderFrame();
    EXPECT_EQ(host->renderer().framesDrawn(), frames);
}

TEST_F(IntrinsicViewsTest, CollectionReportsItsContentHeight) {
    auto layout = std::make_shared<ui::UICollectionViewFlowLayout>();
    layout->setItemSize({180, 50});
    layout->setMinimumLineSpacing(0);
    layout->setMinimumInteritemSpacing(0);
    auto grid = ui::UIView::make<VTOIntrinsicCollectionView>(ui::CGRect{}, layout);
    auto source = VTOArrayDataSource::dataSourceWithCellClass<vantuo::VTOCollectionViewCell>();
    source->cellClass().registerWith(*grid);
    grid->setDataSource(source);
    stack(grid);
    source->setDataArray(names(5));
    grid->reloadData();
    host->renderFrame();
    host->renderFrame();
    // Two 180-point items a line across 375 points: three lines.
    EXPECT_DOUBLE_EQ(grid->intrinsicContentSize().height, 150);
    EXPECT_DOUBLE_EQ(grid->frame().height(), 150);
    EXPECT_DOUBLE_EQ(driver->frameInWindow(*footer).minY(), 170);
}

class CollectionViewCellTest : public ui::UIHostFixture {};

// A filter value shows its localized name, a string itself, a number
// nothing new; a long name wraps and keeps 5 points off the right edge.
TEST_F(CollectionViewCellTest, ShowsNamesAndWrapsLongOnes) {
    auto cell = add(ui::UIView::make<vantuo::VTOCollectionViewCell>(), {0, 0, 160, 120});
    cell->configureWithData(VTOStationFilter::filterWithType(VTOStationFilterTypeGenre, "g", "Jazz"), 0);
    EXPECT_EQ(cell->nameLabel()->text(), "Jazz");
    cell->configureWithData("Blues", 1);
    EXPECT_EQ(cell->nameLabel()->text(), "Blues");
    cell->configureWithData(7, 2);
    EXPECT_EQ(cell->nameLabel()->text(), "Blues");

    const ui::CGFloat oneLine = [&] {
        host->renderFrame();
        return driver->frameInWindow(*cell->nameLabel()).height();
    }();
    cell->configureWithData("Progressive Rock and Psychedelic Jam Bands", 3);
    host->renderFrame();
    host->renderFrame();
    const ui::CGRect label = driver->frameInWindow(*cell->nameLabel());
    EXPECT_DOUBLE_EQ(label.minX(), 5);
    EXPECT_DOUBLE_EQ(label.minY(), 5);
    EXPECT_LE(label.maxX(), 155);
    EXPECT_GT(label.height(), 1.5 * oneLine);
    EXPECT_EQ(vantuo::VTOCollectionViewCell::cellHeight(), 50);
    EXPECT_EQ(vantuo::VTOCollectionViewCell::reuseIdentifier(), "VTOCollectionViewCell");
}

}  // namespace
