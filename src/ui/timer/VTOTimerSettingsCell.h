#pragma once

#include <memory>
#include <string>

#include "foundation/Value.h"
#include "ui/controls/UISlider.h"
#include "ui/controls/UISwitch.h"
#include "ui/core/UILabel.h"
#include "ui/kit/VTOListCell.h"
#include "ui/lists/UITableViewCell.h"

namespace vantuo {

// The rows of the timer screens: a title on a clear background above a
// thin divider. Also a list cell, so the station chooser's data source
// shows a station's name in it.
class VTOTimerSettingsCell : public ui::UITableViewCell, public VTOListCell {
public:
    // 60 points off the phone, else 50.
    static double cellHeight();
    static std::string reuseIdentifier() { return "VTOTimerSettingsCell"; }

    explicit VTOTimerSettingsCell(ui::UITableViewCellStyle style = ui::UITableViewCellStyle::Default,
                                  std::string reuseIdentifier = {});
    std::string className() const override { return "VTOTimerSettingsCell"; }

    ui::UILabel* titleLabel() const { return titleLabel_.lock().get(); }
    // The item's "name" (a station, or a dictionary with a name).
    void configureWithData(const ns::Value& data, long row) override;

private:
    std::weak_ptr<ui::UILabel> titleLabel_;
};

// A row with an on/off switch. The owner sets `on` before the first
// setup(); the switch is made once, and from then on `on` follows the
// listener's flips only.
class VTOTimerSettingsSwitchCell : public VTOTimerSettingsCell {
public:
    static std::string reuseIdentifier() { return "VTOTimerSettingsSwitchCell"; }
    explicit VTOTimerSettingsSwitchCell(ui::UITableViewCellStyle style = ui::UITableViewCellStyle::Default,
                                        std::string reuseIdentifier = {});
    std::string className() const override { return "VTOTimerSettingsSwitchCell"; }

    bool on() const { return on_; }
    void setOn(bool on) { on_ = on; }
    const std::shared_ptr<ui::UISwitch>& toggle() const { return toggle_; }
    // Called with the new value whenever the listener flips the switch.
    void setOnChange(std::function<void(bool)> onChange) { onChange_ = std::move(onChange); }
    void setup();

private:
    bool on_ = false;
    std::shared_ptr<ui::UISwitch> toggle_;
    std::function<void(bool)> onChange_;
};

// A row that opens another screen: a disclosure arrow, no highlight.
class VTOTimerSettingsPresentCell : public VTOTimerSettingsCell {
public:
    static std::string reuseIdentifier() { return "VTOTimerSettingsPresentCell"; }
    explicit VTOTimerSettingsPresentCell(ui::UITableViewCellStyle style = ui::UITableViewCellStyle::Default,
                                         std::string reuseIdentifier = {});
    std::string className() const override { return "VTOTimerSettingsPresentCell"; }
};

// A row with a volume slider. setup() shows the device's output volume
// when the cell is given 0 (and reports it as its volume).
class VTOTimerSettingsVolumeCell : public VTOTimerSettingsCell {
public:
    static std::string reuseIdentifier() { return "VTOTimerSettingsVolumeCell"; }
    explicit VTOTimerSettingsVolumeCell(ui::UITableViewCellStyle style = ui::UITableViewCellStyle::Default,
                                        std::string reuseIdentifier = {});
    std::string className() const override { return "VTOTimerSettingsVolumeCell"; }

    float volume() const { return volume_; }
    void setVolume(float volume) { volume_ = volume; }
    ui::UISlider* volumeSlider() const { return volumeSlider_.lock().get(); }
    // Called with the new volume whenever the listener moves the slider.
    void setOnChange(std::function<void(float)> onChange) { onChange_ = std::move(onChange); }
    void setup();

private:
    void setupConstraints();
    float volume_ = 0;
    std::weak_ptr<ui::UISlider> volumeSlider_;
    std::function<void(float)> onChange_;
};

// A row that only shows a text (the alarm time).
class VTOTimerSettingsDisplayCell : public VTOTimerSettingsCell {
public:
    static std::string reuseIdentifier() { return "VTOTimerSettingsDisplayCell"; }
    using VTOTimerSettingsCell::VTOTimerSettingsCell;
    std::string className() const override { return "VTOTimerSettingsDisplayCell"; }
};

}  // namespace vantuo
