// The picker's columns driven by taps, drags and the wheel.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/testing/UIHostFixture.h"
#include "ui/controls/UIPickerView.h"
#include "ui/core/UILabel.h"

using namespace ui;

namespace {

// Two columns: 24 hours and 60 minutes, titled "%02d"; records every choice.
class Clock : public UIPickerViewDataSource, public UIPickerViewDelegate {
public:
    int numberOfComponentsInPickerView(UIPickerView&) override { return 2; }
    int numberOfRowsInComponent(UIPickerView&, int component) override { return component == 0 ? 24 : 60; }
    std::string titleForRow(UIPickerView&, int row, int) override {
        char text[8];
        std::snprintf(text, sizeof text, "%02d", row);
        return text;
    }
    void didSelectRow(UIPickerView&, int row, int component) override { chosen.emplace_back(component, row); }
    std::vector<std::pair<int, int>> chosen;
};

class PickerTest : public UIHostFixture {
protected:
    void SetUp() override {
        UIHostFixture::SetUp();
        clock = std::make_shared<Clock>();
        picker = add(UIView::make<UIPickerView>(), {0, 200, 320, 180});
        picker->setDataSource(clock);
        picker->setDelegate(clock);
    }
    std::string shownText(int row, int component) {
        auto* label = dynamic_cast<UILabel*>(picker->viewForRow(row, component));
        return label ? label->text() : std::string("<none>");
    }
    std::shared_ptr<Clock> clock;
    std::shared_ptr<UIPickerView> picker;
};

}  // namespace

TEST_F(PickerTest, ShowsTheRowsAroundTheChosenOneAndCodeTellsNobody) {
    picker->selectRow(7, 0);
    picker->selectRow(99, 1);  // clamps to the last minute
    picker->layoutIfNeeded();
    EXPECT_EQ(picker->selectedRowInComponent(1), 59);
    EXPECT_EQ(shownText(7, 0), "07");
    EXPECT_EQ(shownText(6, 0), "06");
    EXPECT_EQ(shownText(8, 0), "08");
    EXPECT_EQ(shownText(20, 0), "<none>");
    // The chosen row sits in the middle of its column.
    const CGRect middle = picker->rectForRow(7, 0);
    EXPECT_DOUBLE_EQ(middle.midY(), 90);
    EXPECT_LT(middle.maxX(), 161);
    EXPECT_TRUE(clock->chosen.empty());
    EXPECT_EQ(picker->selectedRowInComponent(2), -1);
}

TEST_F(PickerTest, TapsDragsAndTheWheelChooseRowsAndTellTheDelegate) {
    picker->selectRow(10, 0);
    driver->runUntilIdle();
    // A tap on the row below the middle one of the hour column.
    const CGRect below = picker->rectForRow(11, 0);
    driver->tap(CGPoint{below.midX(), 200 + below.midY()});
    EXPECT_EQ(picker->selectedRowInComponent(0), 11);
    // A drag up by two rows in the minute column.
    driver->pan({240, 290}, {240, 290 - 2 * UIPickerView::kDefaultRowHeight}, 0.3, 8, 0.1);
    EXPECT_EQ(picker->selectedRowInComponent(1), 2);
    // The wheel over the hours turns them one row a step.
    driver->scrollWheel({80, 290}, {0, 40});
    EXPECT_EQ(picker->selectedRowInComponent(0), 12);
    // A tap on the middle row changes nothing and tells nobody.
    driver->tap(CGPoint{80, 290});
    EXPECT_EQ(clock->chosen, (std::vector<std::pair<int, int>>{{0, 11}, {1, 2}, {0, 12}}));
    // The driver reaches rows far out of sight.
    EXPECT_TRUE(driver->selectPickerRow(*picker, 45, 1));
    EXPECT_EQ(picker->selectedRowInComponent(1), 45);
    EXPECT_EQ(clock->chosen.back(), (std::pair<int, int>{1, 45}));
    EXPECT_FALSE(driver->selectPickerRow(*picker, 60, 1));
}
