#include "ui/ads/VTOAdTableViewCell.h"

#include <gtest/gtest.h>

#include "platform/ui/testing/UIHostFixture.h"

using namespace vantuo;

namespace {

using vantuo::VTOAdBannerItem;
using vantuo::VTOAdTableViewCell;

class AdCellTest : public ui::UIHostFixture {};

// A banner lands centred in the 52-point row at 320 x 50; a second one
// takes the place of the first, which leaves the row; other data leaves
// the row as it is.
TEST_F(AdCellTest, HostsOneCentredBannerAtATime) {
    EXPECT_EQ(VTOAdTableViewCell::reuseIdentifier(), "VTOAdTableViewCell");
    EXPECT_DOUBLE_EQ(VTOAdTableViewCell::cellHeight(), 52);
    auto cell = add(ui::UIView::make<VTOAdTableViewCell>(), ui::CGRect{0, 100, 375, 52});
    auto first = ui::UIView::make<ui::UIView>();
    auto second = ui::UIView::make<ui::UIView>();

    cell->configureWithData(std::make_shared<VTOAdBannerItem>(first), 0);
    host->renderFrame();
    EXPECT_EQ(cell->bannerView(), first.get());
    const ui::CGRect frame = driver->frameInWindow(*first);
    EXPECT_DOUBLE_EQ(frame.size.width, 320);
    EXPECT_DOUBLE_EQ(frame.size.height, 50);
    EXPECT_DOUBLE_EQ(frame.origin.x, (375 - 320) / 2.0);
    EXPECT_DOUBLE_EQ(frame.origin.y, 100 + 1);

    cell->configureWithData(std::make_shared<VTOAdBannerItem>(second), 1);
    host->renderFrame();
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_EQ(cell->bannerView(), second.get());
    EXPECT_EQ(second->superview(), &cell->contentView());

    cell->configureWithData(ns::Value("not a banner"), 2);
    EXPECT_EQ(cell->bannerView(), second.get());
    EXPECT_EQ(second->superview(), &cell->contentView());
}

}  // namespace
