// The timer screens' rows: the switch made once, the volume of the device
// for a stored 0, the heights per device and a station's name.

#include <gtest/gtest.h>

#include "mapping/JSONAdapter.h"
#include "media/MPVolumeView.h"
#include "model/VTOStation.h"
#include "platform/ui/testing/UIHostFixture.h"
#include "ui/host/Screen.h"
#include "ui/lists/UITableView.h"
#include "ui/timer/VTOTimerSettingsCell.h"

namespace {

using namespace vantuo;

// Resets the system volume after each test, so the 0.6 output volume set below does not carry into
// other tests.
class TimerCellTest : public ui::UIHostFixture {
protected:
    void TearDown() override {
        media::SystemVolume::resetForTesting();
        ui::UIHostFixture::TearDown();
    }
};

TEST_F(TimerCellTest, TheSwitchIsMadeOnceAndOnlyTheListenerMovesItAfterwards) {
    auto cell = add(ui::UIView::make<VTOTimerSettingsSwitchCell>(), {0, 100, 320, 50});
    std::vector<bool> changes;
    cell->setOnChange([&](bool on) { changes.push_back(on); });
    // Set before setup, so the switch is made already on.
    cell->setOn(true);
    cell->setup();
    auto toggle = cell->toggle();
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(cell->accessoryView(), toggle);
    // Later setups and code keep the switch where it is.
    cell->setOn(false);
    cell->setup();
    EXPECT_EQ(cell->toggle(), toggle);
    EXPECT_TRUE(toggle->isOn());
    // The listener's flip sets `on` and reports it.
    cell->layoutIfNeeded();
    driver->tap(*toggle);
    EXPECT_FALSE(toggle->isOn());
    EXPECT_FALSE(cell->on());
    EXPECT_EQ(changes, std::vector<bool>{false});
}

TEST_F(TimerCellTest, AVolumeOfZeroShowsTheDevicesOutputVolume) {
    media::SystemVolume::setOutputVolume(0.6f);
    struct Case {
        float given;
        float shown;
    };
    // A given 0 shows the device's output volume (0.6), while a given 0.3 is shown as it is; the
    // cell's volume() and its slider must agree in both cases.
    for (const Case c : {Case{0, 0.6f}, Case{0.3f, 0.3f}}) {
        auto cell = ui::UIView::make<VTOTimerSettingsVolumeCell>();
        cell->setVolume(c.given);
        cell->setup();
        ASSERT_TRUE(cell->volumeSlider());
        EXPECT_FLOAT_EQ(cell->volume(), c.shown);
        EXPECT_FLOAT_EQ(cell->volumeSlider()->value(), c.shown);
    }
}

TEST_F(TimerCellTest, RowsAreFiftyPointsOnAPhoneAndSixtyOnAPadAndShowAStationsName) {
    EXPECT_EQ(VTOTimerSettingsCell::cellHeight(), 50);
    ui::Screen::setMain(*ui::Screen::named("pad"));
    EXPECT_EQ(VTOTimerSettingsCell::cellHeight(), 60);
    // Puts back the fixture's screen, so the heights of later cells and tests are not measured as
    // on the pad.
    ui::Screen::setMain(screen());
    auto cell = ui::UIView::make<VTOTimerSettingsCell>();
    auto station = mapping::JSONAdapter::modelOfClass<VTOStation>(
        ns::Value::dict({{"id", 7}, {"name", "Radio Eins"}, {"stationType", "radio_station"}}));
    ASSERT_TRUE(station);
    // Both a station model wrapped in a Value and a plain dictionary with a "name" fill the title.
    cell->configureWithData(ns::Value(station), 0);
    EXPECT_EQ(cell->titleLabel()->text(), "Radio Eins");
    cell->configureWithData(ns::Value::dict({{"name", "Played Radio"}}), 1);
    EXPECT_EQ(cell->titleLabel()->text(), "Played Radio");
    EXPECT_EQ(ui::UIView::make<VTOTimerSettingsPresentCell>()->accessoryType(),
              ui::UITableViewCellAccessoryType::DisclosureIndicator);
}

}  // namespace
