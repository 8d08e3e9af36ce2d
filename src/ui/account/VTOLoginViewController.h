#pragma once

#include <functional>
#include <memory>

#include "rx/Command.h"
#include "rx/Disposable.h"
#include "rx/Subject.h"
#include "service/VTOUserStore.h"
#include "ui/account/VTOFormButtonCell.h"
#include "ui/account/VTOFormTextFieldCell.h"
#include "ui/controllers/UIViewController.h"
#include "ui/controls/UITextFieldChain.h"
#include "ui/lists/UITableView.h"

namespace vantuo {

// The sign-in form of the product's own account: user name, password, the
// log-in button, and the ways to the password reset and the registration.
// A successful login presents the application's root controller for the
// user over this screen. Every entry point makes a new one (init()).
class VTOLoginViewController : public ui::UIViewController,
                               public ui::UITableViewDataSource,
                               public ui::UITableViewDelegate {
public:
    // Makes the root controller for a signed-in user; the application
    // installs it (screens do not know the application's controllers).
    using RootControllerFactory = std::function<ui::UIViewControllerPtr(const VTOUserPtr& user)>;
    static void setRootControllerFactory(RootControllerFactory factory);

    static std::shared_ptr<VTOLoginViewController> init();
    VTOLoginViewController();
    ~VTOLoginViewController() override;

    const std::shared_ptr<VTOFormTextFieldCell>& usernameFieldCell() const { return usernameFieldCell_; }
    const std::shared_ptr<VTOFormTextFieldCell>& passwordFieldCell() const { return passwordFieldCell_; }
    const std::shared_ptr<VTOFormButtonCell>& submitButtonCell() const { return submitButtonCell_; }
    const std::shared_ptr<VTOFormButtonCell>& forgotPasswordButtonCell() const { return forgotPasswordButtonCell_; }
    const std::shared_ptr<VTOFormButtonCell>& createAccountButtonCell() const { return createAccountButtonCell_; }
    const rx::Command<VTOUserPtr>& loginCommand() const { return loginCommand_; }
    const std::shared_ptr<ui::UITableView>& tableView() const { return tableView_; }

    void forgotPasswordButtonTapped();
    void createAccountButtonTapped();
    void backTapped();
    ui::UIViewControllerPtr rootViewControllerForUser(const VTOUserPtr& user);

    // ui::UITableViewDataSource
    int numberOfSectionsInTableView(ui::UITableView&) override { return 2; }
    int numberOfRowsInSection(ui::UITableView&, int section) override { return section == 0 ? 2 : 3; }
    ui::UITableViewCellPtr cellForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

private:
    void build();
    void fieldsChanged();

    std::shared_ptr<VTOFormTextFieldCell> usernameFieldCell_;
    std::shared_ptr<VTOFormTextFieldCell> passwordFieldCell_;
    std::shared_ptr<VTOFormButtonCell> submitButtonCell_;
    std::shared_ptr<VTOFormButtonCell> forgotPasswordButtonCell_;
    std::shared_ptr<VTOFormButtonCell> createAccountButtonCell_;
    std::shared_ptr<ui::UITableView> tableView_;
    rx::ReplaySubject<bool> bothFilled_{1};
    rx::Command<VTOUserPtr> loginCommand_;
    // The user name of the login under way (or last sent).
    std::string sentName_;
    ui::UITextFieldChain returnChain_;
    rx::CompositeDisposable subscriptions_;
};

}  // namespace vantuo
