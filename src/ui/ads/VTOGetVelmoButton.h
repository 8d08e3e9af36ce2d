#pragma once

#include <memory>

#include "ui/controls/UIControl.h"
#include "ui/core/UIImageView.h"
#include "ui/core/UILabel.h"

namespace vantuo {

// The row that promotes the paid edition: its icon, a title and a hint,
// a disclosure arrow and a divider under it. It sets no action of its own;
// its holder adds the target.
class VTOGetVelmoButton : public ui::UIControl {
public:
    VTOGetVelmoButton();
    std::string className() const override { return "VTOGetVelmoButton"; }

    ui::UIImageView& icon() const { return *icon_; }
    ui::UIImageView& disclosureIcon() const { return *disclosureIcon_; }
    ui::UIImageView& divider() const { return *divider_; }
    ui::UILabel& titleLabel() const { return *titleLabel_; }
    ui::UILabel& subTitleLabel() const { return *subTitleLabel_; }

    void makeLayoutConstraints();

private:
    std::shared_ptr<ui::UIImageView> icon_;
    std::shared_ptr<ui::UIImageView> disclosureIcon_;
    std::shared_ptr<ui::UIImageView> divider_;
    std::shared_ptr<ui::UILabel> titleLabel_;
    std::shared_ptr<ui::UILabel> subTitleLabel_;
};

}  // namespace vantuo
