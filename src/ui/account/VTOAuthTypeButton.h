#pragma once

#include <memory>

#include "ui/controls/UIControl.h"
#include "ui/core/UIImageView.h"
#include "ui/core/UILabel.h"

namespace vantuo {

enum VTOAuthType : unsigned {
    VTOAuthTypeFacebook = 0,
    VTOAuthTypeGooglePlus = 1,
    VTOAuthTypeVantuo = 2,
};

// One way to sign in: a round icon above its caption, 88 points high, as
// wide as the caption (at least the icon). Another type gives an empty
// control that still takes touches.
class VTOAuthTypeButton : public ui::UIControl {
public:
    explicit VTOAuthTypeButton(unsigned authType);
    std::string className() const override { return "VTOAuthTypeButton"; }

    const std::shared_ptr<ui::UIImageView>& authTypeImageView() const { return authTypeImageView_; }
    const std::shared_ptr<ui::UILabel>& authTypeLabel() const { return authTypeLabel_; }

    void setHighlighted(bool highlighted) override;
    ui::CGSize intrinsicContentSize() const override { return {ui::UIViewNoIntrinsicMetric, 88}; }
    std::string accessibilityLabel() const override;
    // Installs the layout once, in the first constraint pass.
    void updateConstraints() override;

private:
    void makeLayoutConstraints();
    bool constraintsInstalled_ = false;
    std::shared_ptr<ui::UIImageView> authTypeImageView_;
    std::shared_ptr<ui::UILabel> authTypeLabel_;
};

}  // namespace vantuo
