/*
 * Runs the sign-up form as a five-section table: four text fields, then the newsletter, terms and
 * privacy switches in one section each, then the create-account button. Each edit or agreement
 * toggle recomputes one completeness flag, and that flag gates the sign-up command. The command
 * sends the four texts and the newsletter choice to the user store. On success the screen pops to
 * the root of its navigation stack and passes the user and that root to the installed handler; a
 * success banner follows after kVTORegistrationBannerDelay. The screen is also the delegate of its
 * text fields, so it decides what return does and checks the confirmation when it loses focus.
 */
#include "ui/account/VTORegistrationViewController.h"

#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/account/VTOFormSupport.h"
#include "ui/account/VTOLegalDocuments.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/kit/MessageBanner.h"
#include "ui/kit/UIColor+Radio.h"

namespace vantuo {

namespace {

// A function-local static, empty until setRegisteredHandler installs one; while it is empty,
// registered() skips the call.
VTORegistrationViewController::RegisteredHandler& registeredHandler() {
    static VTORegistrationViewController::RegisteredHandler handler;
    return handler;
}

}  // namespace

void VTORegistrationViewController::setRegisteredHandler(RegisteredHandler handler) {
    registeredHandler() = std::move(handler);
}

// build() needs shared_from_this, so it runs only after make has given the object an owner.
std::shared_ptr<VTORegistrationViewController> VTORegistrationViewController::init() {
    auto controller = make<VTORegistrationViewController>();
    controller->build();
    return controller;
}

VTORegistrationViewController::VTORegistrationViewController()
    : emailFieldCell_(ui::UIView::make<VTOFormTextFieldCell>(VTOFormTextFieldTypeEmail)),
      usernameFieldCell_(ui::UIView::make<VTOFormTextFieldCell>(VTOFormTextFieldTypeUsername)),
      passwordFieldCell_(ui::UIView::make<VTOFormTextFieldCell>(VTOFormTextFieldTypePassword)),
      passwordConfirmationFieldCell_(ui::UIView::make<VTOFormTextFieldCell>(VTOFormTextFieldTypePasswordConfirmation)),
      newsletterCell_(ui::UIView::make<VTOFormBooleanFieldCell>(ns::localized("vto_text_signup_newsletter"), true, true)),
      termsCell_(ui::UIView::make<VTOFormBooleanFieldCell>(ns::localized("vto_label_agreeTerms"), false, false)),
      privacyCell_(ui::UIView::make<VTOFormBooleanFieldCell>(ns::localized("vto_label_agreePrivacy"), true, false)),
      submitButtonCell_(
          ui::UIView::make<VTOFormButtonCell>(ns::localized("vto_btn_createAccount"), VTOFormButtonStyleFilled)) {
    setTitle(ns::localized("vto_btn_signUp"));
    passwordConfirmationFieldCell_->textField()->setReturnKeyType(ui::UIReturnKeyType::Done);
    // Both agreements start off, so both start in the off style.
    styleSwitch(*privacyCell_->toggle(), false);
    styleSwitch(*termsCell_->toggle(), false);
}

VTORegistrationViewController::~VTORegistrationViewController() { subscriptions_.dispose(); }

void VTORegistrationViewController::build() {
    auto self = std::static_pointer_cast<VTORegistrationViewController>(shared_from_this());
    std::weak_ptr<VTORegistrationViewController> weak = self;
    form::installBackButton(*this, [weak] {
        if (auto s = weak.lock()) s->backTapped();
    });

    std::vector<std::shared_ptr<ui::UITextField>> fields;
    for (const auto& cell : {emailFieldCell_, usernameFieldCell_, passwordFieldCell_, passwordConfirmationFieldCell_}) {
        auto field = cell->textField();
        // Being each field's delegate routes return to textFieldShouldReturn and focus loss to
        // textFieldShouldEndEditing.
        field->setDelegate(self);
        field->addTarget(
            [weak](ui::UIControl&, ui::UIEvent*) {
                if (auto s = weak.lock()) s->inputsChanged();
            },
            ui::UIControlEventEditingChanged);
        fields.push_back(field);
    }
    // The last field's return puts the keyboard away, which runs the
    // password check on its way out.
    returnChain_ = ui::UITextFieldChain(fields);

    newsletterCell_->toggle()->addTarget(
        [](ui::UIControl& sender, ui::UIEvent*) {
            const bool on = static_cast<ui::UISwitch&>(sender).isOn();
            VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(VTOAnalyticsClickElementSwitch,
                                                                           on ? "newsletter_on" : "newsletter_off");
        },
        ui::UIControlEventValueChanged);
    for (const auto& cell : {termsCell_, privacyCell_}) {
        cell->toggle()->addTarget(
            [weak](ui::UIControl& sender, ui::UIEvent*) {
                auto& toggle = static_cast<ui::UISwitch&>(sender);
                // Restyles by the new state; turning a switch on changes only its on tint. The
                // completeness flag is then recomputed.
                styleSwitch(toggle, toggle.isOn());
                if (auto s = weak.lock()) s->inputsChanged();
            },
            ui::UIControlEventValueChanged);
    }
    termsCell_->captionButton()->addTarget(
        [weak](ui::UIControl&, ui::UIEvent*) {
            if (auto s = weak.lock()) s->openDocument(VTOLegalPageTerms, "terms ans conditions");
        },
        ui::UIControlEventTouchUpInside);
    privacyCell_->captionButton()->addTarget(
        [weak](ui::UIControl&, ui::UIEvent*) {
            if (auto s = weak.lock()) s->openDocument(VTOLegalPagePrivacy, "privacy policy");
        },
        ui::UIControlEventTouchUpInside);
    // Publishes the first flag (false, since everything is empty and off) before the command below
    // reads it.
    inputsChanged();

    signUpCommand_ = rx::Command<VTOUserPtr>(complete_, [weak](const rx::Unit&) -> rx::Signal<VTOUserPtr> {
        auto s = weak.lock();
        if (!s) return rx::Signal<VTOUserPtr>::empty();
        VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(VTOAnalyticsClickElementButton,
                                                                       "create account");
        // The values are read when the command runs, not when the button became enabled.
        return VTOUserStore::sharedStore()->registerUserWithEmail(
            s->emailFieldCell_->textField()->text(), s->usernameFieldCell_->textField()->text(),
            s->passwordFieldCell_->textField()->text(), s->newsletterCell_->toggle()->isOn());
    });
    subscriptions_.add(signUpCommand_.values().subscribe([weak](const VTOUserPtr& user) {
        if (auto s = weak.lock()) s->registered(user);
    }));
    // Shows the error's own description, which needs nothing from the screen, so nothing is
    // captured.
    subscriptions_.add(signUpCommand_.errors().subscribe([](const ns::Error& error) {
        MessageBanner::showNotificationWithTitle(error.localizedDescription(), MessageBannerTypeError,
                                                 MessageBannerPositionTopFlat);
    }));
    form::bindCommand(signUpCommand_, submitButtonCell_->button(), subscriptions_);
}

// For example "a@b", "anna", "secret", "secret" with both agreements on gives true. A confirmation
// of "secreT", or privacy off, gives false. The newsletter never counts.
void VTORegistrationViewController::inputsChanged() {
    const std::string& password = passwordFieldCell_->textField()->text();
    // Nothing is trimmed and the address's form is the service's business.
    complete_.sendNext(!emailFieldCell_->textField()->text().empty() &&
                       !usernameFieldCell_->textField()->text().empty() && !password.empty() &&
                       password == passwordConfirmationFieldCell_->textField()->text() &&
                       privacyCell_->toggle()->isOn() && termsCell_->toggle()->isOn());
}

void VTORegistrationViewController::registered(const VTOUserPtr& user) {
    // The screen goes with the pop; what follows needs nothing of it.
    auto* nav = navigationController();
    ui::UIViewControllerPtr root;
    if (nav) {
        // The root is taken before the pop, as the first controller on the stack. An empty stack
        // or no navigation controller leaves it null, and the handler is then not called.
        if (!nav->viewControllers().empty()) root = nav->viewControllers().front();
        nav->popToRootViewControllerAnimated(false);
    }
    if (root && registeredHandler()) registeredHandler()(user, *root);
    // Scheduled even when no handler ran. The lambda holds nothing of this screen, so it fires
    // whether or not the screen is still alive.
    ns::DispatchQueue::main()->after(kVTORegistrationBannerDelay, [] {
        MessageBanner::showNotificationWithTitle(ns::localized("vto_msg_registrationSuccess"),
                                                 MessageBannerTypeSuccess, MessageBannerPositionTop);
    });
}

// The string argument is only the analytics label. Nothing is pushed without a navigation
// controller, or when makeLegalDocument returns null because no factory is installed.
void VTORegistrationViewController::openDocument(int documentType, const char* scheme) {
    VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(VTOAnalyticsClickElementLink, scheme);
    auto* nav = navigationController();
    if (!nav) return;
    if (auto page = makeLegalDocument(documentType, VTOLegalPagePresentationPushed))
        nav->pushViewController(page, true);
}

void VTORegistrationViewController::styleSwitch(ui::UISwitch& toggle, bool state) {
    if (state) {
        toggle.setOnTintColor(vto_highlightTextColor());
        return;
    }
    // The off style paints background and tint with the mandatory color and rounds the corners to
    // 17 points.
    toggle.setBackgroundColor(vto_mandatoryControlBackgroundColor());
    toggle.layer().setCornerRadius(17);
    toggle.setTintColor(vto_mandatoryControlBackgroundColor());
}

bool VTORegistrationViewController::textFieldShouldReturn(ui::UITextField& field) {
    // The chain alone decides whether focus moves to the next field or editing ends; false keeps
    // the field from acting on return itself.
    returnChain_.advanceFrom(field);
    return false;
}

bool VTORegistrationViewController::textFieldShouldEndEditing(ui::UITextField& field) {
    // Only the confirmation field is checked, and every field may still end editing, so the banner
    // only warns. For example, password "abc" with confirmation "abd" shows it; an empty side
    // shows nothing, since inputsChanged already keeps the form incomplete then.
    if (&field != passwordConfirmationFieldCell_->textField().get()) return true;
    const std::string& password = passwordFieldCell_->textField()->text();
    const std::string& confirmation = field.text();
    if (!password.empty() && !confirmation.empty() && password != confirmation) {
        MessageBanner::showNotificationWithTitle(ns::localized("vto_msg_error_signupPasswordUnequal"),
                                                 MessageBannerTypeError, MessageBannerPositionTop);
    }
    return true;
}

void VTORegistrationViewController::loadView() {
    auto table = form::makeFormTable();
    auto self = std::static_pointer_cast<VTORegistrationViewController>(shared_from_this());
    table->setDataSource(self);
    table->setDelegate(self);
    setView(table);
}

void VTORegistrationViewController::viewDidAppear(bool animated) {
    ui::UIViewController::viewDidAppear(animated);
    VTOAnalyticsHelper::sharedInstance().pushViewScreenEventWithScreenName("Profile Sign up");
}

ui::UITableViewCellPtr VTORegistrationViewController::cellForRowAtIndexPath(ui::UITableView&,
                                                                            ui::NSIndexPath indexPath) {
    switch (indexPath.section) {
    case 0: {
        const std::shared_ptr<VTOFormTextFieldCell> rows[] = {emailFieldCell_, usernameFieldCell_, passwordFieldCell_,
                                                              passwordConfirmationFieldCell_};
        // Clamped, so any row past 3 in section 0 returns the confirmation cell.
        return rows[std::min(indexPath.row, 3)];
    }
    case 1: return newsletterCell_;
    case 2: return termsCell_;
    case 3: return privacyCell_;
    default: return submitButtonCell_;
    }
}

ui::CGFloat VTORegistrationViewController::heightForRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath indexPath) {
    // Sections 1 to 3 hold the switch rows, which get 80 points. The fields and the button keep
    // the table's default height.
    if (indexPath.section >= 1 && indexPath.section <= 3) return 80;
    return ui::UITableViewDelegate::heightForRowAtIndexPath(table, indexPath);
}

ui::CGFloat VTORegistrationViewController::heightForHeaderInSection(ui::UITableView&, int section) {
    // Only the button's section gets a 20-point gap above it; the other sections get 0.01, next to
    // no header.
    return section == 4 ? 20 : 0.01;
}

void VTORegistrationViewController::backTapped() {
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace vantuo
