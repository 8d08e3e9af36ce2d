#include "ui/kit/VTOSwitchCell.h"

#include <gtest/gtest.h>

#include "platform/ui/testing/UIHostFixture.h"

using namespace vantuo;

namespace {

using vantuo::VTOSwitchCell;

class SwitchCellTest : public ui::UIHostFixture {
protected:
    std::shared_ptr<VTOSwitchCell> makeCell(const std::string& caption) {
        auto cell = add(ui::UIView::make<VTOSwitchCell>(), {0, 100, 375, 44});
        cell->infoText()->setText(caption);
        host->renderFrame();
        return cell;
    }
};

// A tap on the switch reaches the screen's handler with the new state; a
// tap on the row elsewhere neither flips it nor highlights the row.
TEST_F(SwitchCellTest, TappingTheSwitchReachesItsHandler) {
    auto cell = makeCell("Newsletter");
    std::vector<bool> changes;
    cell->toggleSwitch()->addTarget(
        [&](ui::UIControl& c, ui::UIEvent*) { changes.push_back(static_cast<ui::UISwitch&>(c).isOn()); },
        ui::UIControlEventValueChanged);
    auto* caption = driver->findByText("Newsletter");
    ASSERT_NE(caption, nullptr);

    driver->tap(*cell->toggleSwitch());
    driver->tap(*cell->toggleSwitch());
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    driver->tap(*caption);
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_EQ(cell->selectionStyle(), ui::UITableViewCellSelectionStyle::None);
}

// Switch and caption follow the cell's margins, also when they change; a
// long caption is cut at 220 points on a phone.
TEST_F(SwitchCellTest, SwitchAndCaptionFollowTheMargins) {
    auto cell = makeCell(std::string(80, 'W'));
    const ui::CGRect toggle = driver->frameInWindow(*cell->toggleSwitch());
    const ui::CGRect caption = driver->frameInWindow(*cell->infoText());
    EXPECT_DOUBLE_EQ(toggle.maxX(), 375 - cell->layoutMargins().right);
    EXPECT_DOUBLE_EQ(toggle.midY(), 122);
    EXPECT_DOUBLE_EQ(caption.minX(), cell->layoutMargins().left);
    EXPECT_DOUBLE_EQ(caption.width(), 220);

    cell->setLayoutMargins({0, 40, 0, 30});
    host->renderFrame();
    EXPECT_DOUBLE_EQ(driver->frameInWindow(*cell->toggleSwitch()).maxX(), 345);
    EXPECT_DOUBLE_EQ(driver->frameInWindow(*cell->infoText()).minX(), 40);
}

}  // namespace
