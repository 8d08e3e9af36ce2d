#pragma once

#include <memory>
#include <string>

#include "ui/controls/UIButton.h"
#include "ui/controls/UISwitch.h"
#include "ui/core/UIImageView.h"
#include "ui/lists/UITableViewCell.h"

namespace vantuo {

// A form's switch row: a caption (a button, so the form may open a page
// from it), a switch at the right and, with a border, a divider below the
// caption. Content at most 414 points wide, centred. The switch starts off.
class VTOFormBooleanFieldCell : public ui::UITableViewCell {
public:
    VTOFormBooleanFieldCell(const std::string& caption, bool border, bool bold);
    std::string className() const override { return "VTOFormBooleanFieldCell"; }

    std::shared_ptr<ui::UIView> container() const { return container_.lock(); }
    std::shared_ptr<ui::UIButton> captionButton() const { return captionButton_.lock(); }
    std::shared_ptr<ui::UISwitch> toggle() const { return toggle_.lock(); }
    // Null without a border.
    std::shared_ptr<ui::UIImageView> divider() const { return divider_.lock(); }

private:
    void makeLayoutConstraints();

    std::weak_ptr<ui::UIView> container_;
    std::weak_ptr<ui::UIButton> captionButton_;
    std::weak_ptr<ui::UISwitch> toggle_;
    std::weak_ptr<ui::UIImageView> divider_;
};

}  // namespace vantuo
