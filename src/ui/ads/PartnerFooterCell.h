#pragma once

#include <memory>
#include <string>

#include "ui/controls/UIButton.h"
#include "ui/lists/UITableViewCell.h"

namespace vantuo {

// The home footer that shows the partner's image as a button. It has no
// behaviour of its own: the home screen counts an impression when it shows
// one and handles the button.
class PartnerFooterCell : public ui::UITableViewCell {
public:
    explicit PartnerFooterCell(ui::UITableViewCellStyle style = ui::UITableViewCellStyle::Default,
                               std::string reuseIdentifier = {});
    std::string className() const override { return "PartnerFooterCell"; }

    ui::UIButton* partnerButton() const { return partnerButton_.lock().get(); }

private:
    std::weak_ptr<ui::UIButton> partnerButton_;
};

}  // namespace vantuo
