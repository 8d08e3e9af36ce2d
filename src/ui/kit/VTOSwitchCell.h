#pragma once

#include <memory>
#include <string>

#include "ui/controls/UISwitch.h"
#include "ui/core/UILabel.h"
#include "ui/lists/UITableViewCell.h"

namespace vantuo {

// A settings row: a caption at the left and an on/off switch at the
// right, both following the cell's layout margins. The owning screen sets
// the caption and listens to the switch.
class VTOSwitchCell : public ui::UITableViewCell {
public:
    explicit VTOSwitchCell(ui::UITableViewCellStyle style = ui::UITableViewCellStyle::Default,
                           std::string reuseIdentifier = {});
    std::string className() const override { return "VTOSwitchCell"; }

    ui::UISwitch* toggleSwitch() const { return toggleSwitch_.lock().get(); }
    ui::UILabel* infoText() const { return infoText_.lock().get(); }

    // Places the switch and the caption anew for the current margins.
    void makeLayoutConstraints();
    void layoutMarginsDidChange() override;
    void setSelected(bool selected, bool animated) override { ui::UITableViewCell::setSelected(selected, animated); }

private:
    std::weak_ptr<ui::UISwitch> toggleSwitch_;
    std::weak_ptr<ui::UILabel> infoText_;
};

}  // namespace vantuo
