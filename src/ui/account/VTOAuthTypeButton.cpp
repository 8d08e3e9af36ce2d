/*
 * Builds one sign-in choice as a control: an icon image view and a wrapping, centred caption, both
 * chosen by the auth type, with the icon on top and the caption 10 points below it. The
 * constructor installs the layout itself and sets the installed flag first, so the later
 * updateConstraints pass finds the flag set and only calls the base class. Highlighting recolours
 * the caption. The caption's text is the accessibility label unless one was set.
 */
#include "ui/account/VTOAuthTypeButton.h"

#include "foundation/Bundle.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"
#include "system/NSBundle+Radio.h"

namespace vantuo {

VTOAuthTypeButton::VTOAuthTypeButton(unsigned authType) {
    setOpaque(true);
    setClipsToBounds(true);
    setBackgroundColor(ui::UIColor::clearColor());
    authTypeImageView_ = ui::UIView::make<ui::UIImageView>();
    // With interaction off, touches on the icon and caption fall through to the control itself, so
    // the whole button reacts to a tap.
    authTypeImageView_->setUserInteractionEnabled(false);
    authTypeLabel_ = ui::UIView::make<ui::UILabel>();
    authTypeLabel_->setUserInteractionEnabled(false);
    if (auto font = vto_bodyTextFont()) authTypeLabel_->setFont(font);
    authTypeLabel_->setTextColor(vto_bodyTextColor());
    // Zero lines lets the caption wrap by word onto as many lines as it needs.
    authTypeLabel_->setNumberOfLines(0);
    authTypeLabel_->setTextAlignment(ui::NSTextAlignment::Center);
    authTypeLabel_->setLineBreakMode(ui::NSLineBreakMode::ByWordWrapping);
    switch (authType) {
    case VTOAuthTypeFacebook:
        authTypeImageView_->setImage(ui::UIImage::imageNamed("AuthenticationIconRoundedFacebook"));
        authTypeLabel_->setText(ns::localized("vto_label_Facebook"));
        break;
    case VTOAuthTypeGooglePlus:
        authTypeImageView_->setImage(ui::UIImage::imageNamed("AuthenticationIconRoundedGooglePlus"));
        authTypeLabel_->setText(ns::localized("vto_label_GooglePlus"));
        break;
    case VTOAuthTypeVantuo:
        authTypeImageView_->setImage(ui::UIImage::imageNamed("AuthenticationIconRoundedVantuo"));
        // The application's display name, not a fixed text.
        authTypeLabel_->setText(vto_bundleName());
        break;
    // An unknown type leaves the icon and caption empty, but both views are still added and laid
    // out.
    default: break;
    }
    addSubview(authTypeImageView_);
    addSubview(authTypeLabel_);
    // The flag is set before the call so that updateConstraints never adds the same constraints a
    // second time.
    constraintsInstalled_ = true;
    makeLayoutConstraints();
}

void VTOAuthTypeButton::updateConstraints() {
    if (!constraintsInstalled_) {
        constraintsInstalled_ = true;
        makeLayoutConstraints();
    }
    ui::UIControl::updateConstraints();
}

void VTOAuthTypeButton::makeLayoutConstraints() {
    ui::makeConstraints(*authTypeImageView_, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(*this);
        // The icon may sit inside the control's edges but not past them, so the control is at
        // least as wide as the icon.
        make.leading().greaterThanOrEqualTo(*this);
        make.trailing().lessThanOrEqualTo(*this);
    });
    ui::makeConstraints(*authTypeLabel_, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(authTypeImageView_->bottomAnchor()).offset(10);
        // Pinning the caption to both edges makes its width the control's width, and the shared
        // centerX centres the icon over it.
        make.leading().trailing().equalTo(*this);
        make.centerX().equalTo(*authTypeImageView_);
    });
}

void VTOAuthTypeButton::setHighlighted(bool highlighted) {
    // The base call comes first so the control's state is updated before the caption is
    // recoloured.
    ui::UIControl::setHighlighted(highlighted);
    authTypeLabel_->setTextColor(highlighted ? vto_secondaryBodyTextColor() : vto_bodyTextColor());
}

std::string VTOAuthTypeButton::accessibilityLabel() const {
    std::string own = ui::UIControl::accessibilityLabel();
    // An empty own label falls back to the caption; a Facebook button with no label set reads its
    // localized caption.
    return own.empty() ? authTypeLabel_->text() : own;
}

}  // namespace vantuo
