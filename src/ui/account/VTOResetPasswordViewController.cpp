/*
 * Runs the password-reset form as a table of one e-mail field and one send button, with a hint in
 * the footer below the button. The button and the field's Send return key both call
 * resetButtonTapped. That method sends the address to the user store and subscribes to that single
 * request. Success shows a banner and empties the field; failure shows the error's description.
 */
#include "ui/account/VTOResetPasswordViewController.h"

#include "foundation/Bundle.h"
#include "service/VTOUserStore.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/account/VTOFormFooterView.h"
#include "ui/account/VTOFormSupport.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/kit/MessageBanner.h"

namespace vantuo {

// build() calls shared_from_this, so it runs only once make has given the object an owner.
std::shared_ptr<VTOResetPasswordViewController> VTOResetPasswordViewController::init() {
    auto controller = make<VTOResetPasswordViewController>();
    controller->build();
    return controller;
}

VTOResetPasswordViewController::VTOResetPasswordViewController()
    : emailFieldCell_(ui::UIView::make<VTOFormTextFieldCell>(VTOFormTextFieldTypeEmail)),
      buttonCell_(ui::UIView::make<VTOFormButtonCell>(ns::localized("vto_btn_send"), VTOFormButtonStyleFilled)) {
    setTitle(ns::localized("vto_navtitle_passwordreset"));
}

VTOResetPasswordViewController::~VTOResetPasswordViewController() { subscriptions_.dispose(); }

void VTOResetPasswordViewController::build() {
    // Handlers capture this weak pointer, so the controls the screen owns hold no strong reference
    // back to it.
    std::weak_ptr<VTOResetPasswordViewController> weak =
        std::static_pointer_cast<VTOResetPasswordViewController>(shared_from_this());
    form::installBackButton(*this, [weak] {
        if (auto self = weak.lock()) self->backTapped();
    });
    buttonCell_->button()->addTarget(
        [weak](ui::UIControl&, ui::UIEvent*) {
            if (auto self = weak.lock()) self->resetButtonTapped();
        },
        ui::UIControlEventTouchUpInside);
    // Return in the field sends, as the button does.
    auto field = emailFieldCell_->textField();
    field->setReturnKeyType(ui::UIReturnKeyType::Send);
    // A one-field chain: its only return runs this handler, so Send acts as the button does.
    returnChain_ = ui::UITextFieldChain({field}, [weak](ui::UITextField&) {
        if (auto self = weak.lock()) self->resetButtonTapped();
    });
    returnChain_.attachToReturnKeys();
}

void VTOResetPasswordViewController::loadView() {
    auto table = form::makeFormTable();
    auto self = std::static_pointer_cast<VTOResetPasswordViewController>(shared_from_this());
    table->setDataSource(self);
    table->setDelegate(self);
    setView(table);
}

void VTOResetPasswordViewController::viewDidAppear(bool animated) {
    ui::UIViewController::viewDidAppear(animated);
    VTOAnalyticsHelper::sharedInstance().pushViewScreenEventWithScreenName("Profile Password Recovery");
}

ui::UITableViewCellPtr VTOResetPasswordViewController::cellForRowAtIndexPath(ui::UITableView&,
                                                                             ui::NSIndexPath indexPath) {
    if (indexPath.section == 0) return emailFieldCell_;
    return buttonCell_;
}

ui::CGFloat VTOResetPasswordViewController::heightForFooterInSection(ui::UITableView&, int section) {
    // Only the button's section has a footer; the field's section gets height 0.
    return section == 1 ? VTOFormFooterView::formFooterHeight() : 0;
}

ui::UIViewPtr VTOResetPasswordViewController::viewForFooterInSection(ui::UITableView&, int section) {
    if (section != 1) return nullptr;
    return VTOFormFooterView::footerViewWithText(ns::localized("vto_label_resetPasswordHint"));
}

void VTOResetPasswordViewController::resetButtonTapped() {
    VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(VTOAnalyticsClickElementButton, "reset password");
    // The address goes as typed, also empty: the service decides.
    const std::string email = emailFieldCell_->textField()->text();
    std::weak_ptr<VTOResetPasswordViewController> weak =
        std::static_pointer_cast<VTOResetPasswordViewController>(shared_from_this());
    // The address was copied above, so typing during the request does not change what is sent.
    // Each request's subscription stays in subscriptions_ until the screen is destroyed.
    subscriptions_.add(VTOUserStore::sharedStore()->resetUserPasswordWithEmailAddress(email).subscribe(
        [weak](const ns::Value&) {
            // The banner shows even if the screen is gone; only clearing the field needs it.
            MessageBanner::showNotificationWithTitle(ns::localized("vto_msg_success_passwordSent"),
                                                     MessageBannerTypeSuccess, MessageBannerPositionTopFlat);
            if (auto self = weak.lock()) self->emailFieldCell_->textField()->setText("");
        },
        [](const ns::Error& error) {
            // The form asks for an e-mail address, so its refusal speaks of
            // one too, whatever was typed (unlike the login's, which asks for
            // a user name).
            MessageBanner::showNotificationWithTitle(error.localizedDescription(), MessageBannerTypeError,
                                                     MessageBannerPositionTopFlat);
        }));
}

void VTOResetPasswordViewController::backTapped() {
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace vantuo
