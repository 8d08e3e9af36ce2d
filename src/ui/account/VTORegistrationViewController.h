#pragma once

#include <memory>

#include "rx/Command.h"
#include "rx/Disposable.h"
#include "rx/Subject.h"
#include "service/VTOUserStore.h"
#include "ui/account/VTOFormBooleanFieldCell.h"
#include "ui/account/VTOFormButtonCell.h"
#include "ui/account/VTOFormTextFieldCell.h"
#include "ui/controllers/UIViewController.h"
#include "ui/controls/UITextFieldChain.h"
#include "ui/lists/UITableView.h"

namespace vantuo {

// Seconds between the return to the landing screen and the success banner
// of a registration.
inline constexpr double kVTORegistrationBannerDelay = 1;

// The sign-up form of the product's own account: e-mail, user name,
// password and its confirmation, the newsletter, and the two agreements
// whose captions open the documents. A successful sign-up returns to the
// root of the navigation stack (the landing screen), which the screen
// tells through the registered-user handler, and shows a banner a second
// later. Pushed by the login form (init()).
class VTORegistrationViewController : public ui::UIViewController,
                                      public ui::UITableViewDataSource,
                                      public ui::UITableViewDelegate,
                                      public ui::UITextFieldDelegate {
public:
    // Told of the new account once the stack is back at its root; the
    // landing screen opens the tabs for it.
    using RegisteredHandler = std::function<void(const VTOUserPtr& user, ui::UIViewController& root)>;
    static void setRegisteredHandler(RegisteredHandler handler);

    static std::shared_ptr<VTORegistrationViewController> init();
    VTORegistrationViewController();
    ~VTORegistrationViewController() override;

    const std::shared_ptr<VTOFormTextFieldCell>& emailFieldCell() const { return emailFieldCell_; }
    const std::shared_ptr<VTOFormTextFieldCell>& usernameFieldCell() const { return usernameFieldCell_; }
    const std::shared_ptr<VTOFormTextFieldCell>& passwordFieldCell() const { return passwordFieldCell_; }
    const std::shared_ptr<VTOFormTextFieldCell>& passwordConfirmationFieldCell() const {
        return passwordConfirmationFieldCell_;
    }
    const std::shared_ptr<VTOFormBooleanFieldCell>& receiveNewsletterFieldCell() const { return newsletterCell_; }
    const std::shared_ptr<VTOFormBooleanFieldCell>& termsFieldCell() const { return termsCell_; }
    const std::shared_ptr<VTOFormBooleanFieldCell>& privacyFieldCell() const { return privacyCell_; }
    const std::shared_ptr<VTOFormButtonCell>& submitButtonCell() const { return submitButtonCell_; }
    const rx::Command<VTOUserPtr>& signUpCommand() const { return signUpCommand_; }

    // Red background and outline for an agreement that is off.
    static void styleSwitch(ui::UISwitch& toggle, bool state);
    void backTapped();

    // ui::UITextFieldDelegate
    bool textFieldShouldReturn(ui::UITextField& field) override;
    bool textFieldShouldEndEditing(ui::UITextField& field) override;

    // ui::UITableViewDataSource / ui::UITableViewDelegate
    int numberOfSectionsInTableView(ui::UITableView&) override { return 5; }
    int numberOfRowsInSection(ui::UITableView&, int section) override { return section == 0 ? 4 : 1; }
    ui::UITableViewCellPtr cellForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;
    ui::CGFloat heightForRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath indexPath) override;
    ui::CGFloat heightForHeaderInSection(ui::UITableView&, int section) override;
    ui::CGFloat heightForFooterInSection(ui::UITableView&, int) override { return 0.01; }

protected:
    void loadView() override;
    void viewDidAppear(bool animated) override;

private:
    void build();
    void inputsChanged();
    void openDocument(int documentType, const char* scheme);
    void registered(const VTOUserPtr& user);

    std::shared_ptr<VTOFormTextFieldCell> emailFieldCell_;
    std::shared_ptr<VTOFormTextFieldCell> usernameFieldCell_;
    std::shared_ptr<VTOFormTextFieldCell> passwordFieldCell_;
    std::shared_ptr<VTOFormTextFieldCell> passwordConfirmationFieldCell_;
    std::shared_ptr<VTOFormBooleanFieldCell> newsletterCell_;
    std::shared_ptr<VTOFormBooleanFieldCell> termsCell_;
    std::shared_ptr<VTOFormBooleanFieldCell> privacyCell_;
    std::shared_ptr<VTOFormButtonCell> submitButtonCell_;
    rx::ReplaySubject<bool> complete_{1};
    rx::Command<VTOUserPtr> signUpCommand_;
    ui::UITextFieldChain returnChain_;
    rx::CompositeDisposable subscriptions_;
};

}  // namespace vantuo
