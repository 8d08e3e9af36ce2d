/*
 * Runs the sign-in form as a two-section table: the user name and password cells first, then the
 * log-in, forgot-password and create-account buttons. Each edit of either field republishes
 * whether both are non-empty, and that flag gates the login command. The submit button and the
 * password field's return key both run that command. A successful login passes the user to the
 * installed root factory and presents the controller it returns; a failure shows an error banner
 * built from the user name that was sent. Screens come from init() rather than the bare
 * constructor, because build() needs shared_from_this and wires every handler.
 */
#include "ui/account/VTOLoginViewController.h"

#include "foundation/Bundle.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/account/VTOFormSupport.h"
#include "ui/account/VTORegistrationViewController.h"
#include "ui/account/VTOResetPasswordViewController.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/kit/MessageBanner.h"
#include "ui/kit/UIColor+Radio.h"

namespace vantuo {

namespace {

// A function-local static, so the factory exists before any screen asks for it, whatever order
// globals start in. It stays empty until setRootControllerFactory installs one.
VTOLoginViewController::RootControllerFactory& rootFactory() {
    static VTOLoginViewController::RootControllerFactory factory;
    return factory;
}

}  // namespace

void VTOLoginViewController::setRootControllerFactory(RootControllerFactory factory) {
    rootFactory() = std::move(factory);
}

// build() runs here and not in the constructor because it calls shared_from_this, which works only
// once a shared_ptr owns the object.
std::shared_ptr<VTOLoginViewController> VTOLoginViewController::init() {
    auto controller = make<VTOLoginViewController>();
    controller->build();
    return controller;
}

VTOLoginViewController::VTOLoginViewController()
    : usernameFieldCell_(ui::UIView::make<VTOFormTextFieldCell>(VTOFormTextFieldTypeUsername)),
      passwordFieldCell_(ui::UIView::make<VTOFormTextFieldCell>(VTOFormTextFieldTypePassword)),
      submitButtonCell_(ui::UIView::make<VTOFormButtonCell>(ns::localized("vto_btn_logIn_s"), VTOFormButtonStyleFilled)),
      forgotPasswordButtonCell_(
          ui::UIView::make<VTOFormButtonCell>(ns::localized("vto_btn_forgotPassword"), VTOFormButtonStyleLink)),
      createAccountButtonCell_(
          ui::UIView::make<VTOFormButtonCell>(ns::localized("vto_btn_createAccount"), VTOFormButtonStyleFilled)) {
    setTitle(ns::localized("vto_btn_logIn_s"));
}

// Disposing ends the command's value and error subscriptions together with the screen.
VTOLoginViewController::~VTOLoginViewController() { subscriptions_.dispose(); }

void VTOLoginViewController::build() {
    // Every handler captures this weak pointer, so the cells and controls the screen owns hold no
    // strong reference back to it.
    std::weak_ptr<VTOLoginViewController> weak =
        std::static_pointer_cast<VTOLoginViewController>(shared_from_this());
    form::installBackButton(*this, [weak] {
        if (auto self = weak.lock()) self->backTapped();
    });

    auto username = usernameFieldCell_->textField();
    auto password = passwordFieldCell_->textField();
    for (const auto& field : {username, password}) {
        field->addTarget(
            [weak](ui::UIControl&, ui::UIEvent*) {
                if (auto self = weak.lock()) self->fieldsChanged();
            },
            ui::UIControlEventEditingChanged);
    }
    // Publishes the first flag (false for two empty fields) before the command is made, so the
    // replay subject already holds a value when the command reads it.
    fieldsChanged();

    // Sent exactly as typed: a blank is a character like any other, and
    // everything beyond non-empty is the service's verdict.
    loginCommand_ = rx::Command<VTOUserPtr>(bothFilled_, [weak](const rx::Unit&) -> rx::Signal<VTOUserPtr> {
        auto self = weak.lock();
        if (!self) return rx::Signal<VTOUserPtr>::empty();
        VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(VTOAnalyticsClickElementButton, "Log in");
        // The refusal speaks of the name sent, whatever is typed meanwhile.
        self->sentName_ = self->usernameFieldCell_->textField()->text();
        return VTOUserStore::sharedStore()->loginWithUsername(self->sentName_,
                                                              self->passwordFieldCell_->textField()->text());
    });
    subscriptions_.add(loginCommand_.values().subscribe([weak](const VTOUserPtr& user) {
        auto self = weak.lock();
        if (!self) return;
        // Nothing is presented while no factory is installed, because rootViewControllerForUser
        // then returns null.
        if (auto root = self->rootViewControllerForUser(user)) self->presentViewController(root, true);
    }));
    subscriptions_.add(loginCommand_.errors().subscribe([weak](const ns::Error& error) {
        auto self = weak.lock();
        // If the screen is already gone, the message is built with an empty name.
        MessageBanner::showNotificationWithTitle(form::accountErrorText(error, self ? self->sentName_ : std::string()),
                                                 MessageBannerTypeError, MessageBannerPositionTopFlat);
    }));
    // Given subscriptions_ so that whatever the binding subscribes ends with this screen.
    form::bindCommand(loginCommand_, submitButtonCell_->button(), subscriptions_);

    // Return in the user name goes to the password; in the password it logs
    // in (a disabled command refuses, so nothing is sent).
    returnChain_ = ui::UITextFieldChain({username, password}, [weak](ui::UITextField&) {
        if (auto self = weak.lock()) self->loginCommand_.execute();
    });
    returnChain_.attachToReturnKeys();

    forgotPasswordButtonCell_->button()->addTarget(
        [weak](ui::UIControl&, ui::UIEvent*) {
            if (auto self = weak.lock()) self->forgotPasswordButtonTapped();
        },
        ui::UIControlEventTouchUpInside);
    createAccountButtonCell_->button()->addTarget(
        [weak](ui::UIControl&, ui::UIEvent*) {
            if (auto self = weak.lock()) self->createAccountButtonTapped();
        },
        ui::UIControlEventTouchUpInside);
}

// Recomputed on each edit and on each appearance. For example, "anna" with an empty password sends
// false, which leaves the login command unable to run from the button or the return key.
void VTOLoginViewController::fieldsChanged() {
    bothFilled_.sendNext(!usernameFieldCell_->textField()->text().empty() &&
                         !passwordFieldCell_->textField()->text().empty());
}

void VTOLoginViewController::loadView() {
    tableView_ = form::makeFormTable();
    auto self = std::static_pointer_cast<VTOLoginViewController>(shared_from_this());
    // The table is given this screen, through its shared pointer, as both data source and
    // delegate.
    tableView_->setDataSource(self);
    tableView_->setDelegate(self);
    setView(tableView_);
}

void VTOLoginViewController::viewDidLoad() {
    ui::UIViewController::viewDidLoad();
    view()->setBackgroundColor(vto_viewBackgroundColor());
}

void VTOLoginViewController::viewWillAppear(bool animated) {
    ui::UIViewController::viewWillAppear(animated);
    // Each appearance starts empty, also on the way back from the reset or
    // registration form.
    usernameFieldCell_->textField()->setText("");
    passwordFieldCell_->textField()->setText("");
    fieldsChanged();
    // The navigation bar is shown each time the form appears, without animation.
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, false);
}

void VTOLoginViewController::viewDidAppear(bool animated) {
    ui::UIViewController::viewDidAppear(animated);
    VTOAnalyticsHelper::sharedInstance().pushViewScreenEventWithScreenName("Profile Login", std::nullopt);
}

// Section 0 has rows 0 and 1, and section 1 has rows 0 to 2, matching numberOfRowsInSection. A row
// past the last falls to that section's last cell.
ui::UITableViewCellPtr VTOLoginViewController::cellForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) {
    if (indexPath.section == 0) {
        if (indexPath.row == 0) return usernameFieldCell_;
        return passwordFieldCell_;
    }
    switch (indexPath.row) {
    case 0: return submitButtonCell_;
    case 1: return forgotPasswordButtonCell_;
    default: return createAccountButtonCell_;
    }
}

void VTOLoginViewController::forgotPasswordButtonTapped() {
    VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(VTOAnalyticsClickElementLink, "Log in");
    // A fresh reset form is made for each tap. Without a navigation controller the tap only
    // records the click.
    if (auto* nav = navigationController()) nav->pushViewController(VTOResetPasswordViewController::init(), true);
}

void VTOLoginViewController::createAccountButtonTapped() {
    VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(VTOAnalyticsClickElementButton,
                                                                   "create new Account");
    if (auto* nav = navigationController()) nav->pushViewController(VTORegistrationViewController::init(), true);
}

void VTOLoginViewController::backTapped() {
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

ui::UIViewControllerPtr VTOLoginViewController::rootViewControllerForUser(const VTOUserPtr& user) {
    const auto& factory = rootFactory();
    // Returns null while no factory is installed.
    return factory ? factory(user) : nullptr;
}

}  // namespace vantuo
