#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/account/VTOAuthTypeButton.h"
#include "ui/controls/UIButton.h"
#include "ui/core/UILabel.h"
#include "ui/core/UIView.h"

namespace vantuo {

// The panel of the ways to sign in: a caption, the Facebook, Google+ and
// own-account buttons in a row, and a wide skip button below. It decides
// nothing: each tap runs the block its owner set (none set: nothing).
class VTOAuthMethodPicker : public ui::UIView {
public:
    using ActionBlock = std::function<void(ui::UIControl& sender)>;

    static std::shared_ptr<VTOAuthMethodPicker> initWithTitle(const std::string& title);
    explicit VTOAuthMethodPicker(const std::string& title);
    std::string className() const override { return "VTOAuthMethodPicker"; }

    std::shared_ptr<ui::UILabel> pickerTitleLabel() const { return pickerTitleLabel_.lock(); }
    std::shared_ptr<VTOAuthTypeButton> buttonFacebook() const { return buttonFacebook_.lock(); }
    std::shared_ptr<VTOAuthTypeButton> buttonGooglePlus() const { return buttonGooglePlus_.lock(); }
    std::shared_ptr<VTOAuthTypeButton> buttonVantuo() const { return buttonVantuo_.lock(); }
    std::shared_ptr<ui::UIButton> buttonSkip() const { return buttonSkip_.lock(); }

    void setButtonFacebookActionBlock(ActionBlock block) { facebookBlock_ = std::move(block); }
    void setButtonGooglePlusActionBlock(ActionBlock block) { googlePlusBlock_ = std::move(block); }
    void setButtonVantuoActionBlock(ActionBlock block) { vantuoBlock_ = std::move(block); }
    void setButtonSkipActionBlock(ActionBlock block) { skipBlock_ = std::move(block); }
    // All four buttons at once (the landing screen's condition).
    void setButtonsEnabled(bool enabled);

    void buttonFacebookTapped(ui::UIControl& sender);
    void buttonGooglePlusTapped(ui::UIControl& sender);
    void buttonVantuoTapped(ui::UIControl& sender);
    void buttonSkip(ui::UIControl& sender);

    // A phone whose screen is 568 points tall.
    static bool has4InchScreen();
    // 222 on the pad, 193 on a 568-point phone, else 164.
    ui::CGSize intrinsicContentSize() const override;
    // Installs the layout once, in the first constraint pass.
    void updateConstraints() override;

private:
    void makeConstraints();
    bool constraintsInstalled_ = false;

    std::weak_ptr<ui::UILabel> pickerTitleLabel_;
    std::weak_ptr<VTOAuthTypeButton> buttonFacebook_;
    std::weak_ptr<VTOAuthTypeButton> buttonGooglePlus_;
    std::weak_ptr<VTOAuthTypeButton> buttonVantuo_;
    std::weak_ptr<ui::UIButton> buttonSkip_;
    ActionBlock facebookBlock_;
    ActionBlock googlePlusBlock_;
    ActionBlock vantuoBlock_;
    ActionBlock skipBlock_;
};

}  // namespace vantuo
