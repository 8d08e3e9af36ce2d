#pragma once

#include <memory>

#include "rx/Disposable.h"
#include "ui/account/VTOFormButtonCell.h"
#include "ui/account/VTOFormTextFieldCell.h"
#include "ui/controllers/UIViewController.h"
#include "ui/controls/UITextFieldChain.h"
#include "ui/lists/UITableView.h"

namespace vantuo {

// Asks the service to mail a password-reset link to the typed address.
// The send button is always enabled; each tap (or return in the field)
// sends its own request and shows its own banner. Pushed by the login form
// (init()).
class VTOResetPasswordViewController : public ui::UIViewController,
                                       public ui::UITableViewDataSource,
                                       public ui::UITableViewDelegate {
public:
    static std::shared_ptr<VTOResetPasswordViewController> init();
    VTOResetPasswordViewController();
    ~VTOResetPasswordViewController() override;

    const std::shared_ptr<VTOFormTextFieldCell>& resetPasswordEmailFieldCell() const { return emailFieldCell_; }
    const std::shared_ptr<VTOFormButtonCell>& resetPasswordButtonCell() const { return buttonCell_; }

    void resetButtonTapped();
    void backTapped();

    // ui::UITableViewDataSource / ui::UITableViewDelegate
    int numberOfSectionsInTableView(ui::UITableView&) override { return 2; }
    int numberOfRowsInSection(ui::UITableView&, int) override { return 1; }
    ui::UITableViewCellPtr cellForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;
    ui::CGFloat heightForFooterInSection(ui::UITableView& table, int section) override;
    ui::UIViewPtr viewForFooterInSection(ui::UITableView&, int section) override;

protected:
    void loadView() override;
    void viewDidAppear(bool animated) override;

private:
    void build();

    std::shared_ptr<VTOFormTextFieldCell> emailFieldCell_;
    std::shared_ptr<VTOFormButtonCell> buttonCell_;
    ui::UITextFieldChain returnChain_;
    rx::CompositeDisposable subscriptions_;
};

}  // namespace vantuo
