#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/controllers/UIViewController.h"
#include "ui/lists/UITableView.h"

namespace vantuo {

// The info menu: about, terms of use, privacy policy, feedback and help;
// on a test device a fifth row names the web-service environment and the
// stored user and lets a tester choose another environment.
class VTOInfoScreenViewController : public ui::UIViewController,
                                    public ui::UITableViewDataSource,
                                    public ui::UITableViewDelegate {
public:
    // Whether this is a test device; the application installs the same
    // check that its REST client uses. Without one: not a test device.
    static void setTestDeviceCheck(std::function<bool()> check);

    VTOInfoScreenViewController();

    ui::UITableView* tableView() const { return tableView_.lock().get(); }
    // The row texts, fixed when the view loads.
    const std::vector<std::string>& items() const { return items_; }
    // "API (<environment>), user <id>"; a missing user reads "(null)".
    static std::string environmentRowText();

    int numberOfRowsInSection(ui::UITableView&, int) override { return static_cast<int>(items_.size()); }
    ui::UITableViewCellPtr cellForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;
    double heightForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath) override { return 44; }
    void didSelectRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void showEnvironmentChooser(ui::UITableViewCell* cell);

    std::weak_ptr<ui::UITableView> tableView_;
    std::vector<std::string> items_;
};

}  // namespace vantuo
