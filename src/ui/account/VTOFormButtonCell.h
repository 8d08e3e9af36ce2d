#pragma once

#include <memory>
#include <string>

#include "ui/controls/UIButton.h"
#include "ui/lists/UITableViewCell.h"

namespace vantuo {

enum VTOFormButtonStyle : int {
    // Accent green while enabled, grey while not, white title.
    VTOFormButtonStyleFilled = 0,
    // A clear button with an accent-green title (grey while disabled).
    VTOFormButtonStyleLink = 1,
};

// A form's full-width button row, at most 414 points wide and centred.
class VTOFormButtonCell : public ui::UITableViewCell {
public:
    // Any other style gives a row without a button.
    VTOFormButtonCell(const std::string& title, int style);
    std::string className() const override { return "VTOFormButtonCell"; }

    // Null when the style is neither filled nor link.
    std::shared_ptr<ui::UIButton> button() const { return button_.lock(); }

private:
    std::weak_ptr<ui::UIButton> button_;
};

}  // namespace vantuo
