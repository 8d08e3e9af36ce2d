#pragma once

#include <memory>
#include <string>

#include "ui/controllers/UIViewController.h"
#include "ui/kit/VTOSwitchCell.h"
#include "ui/lists/UITableView.h"
#include "ui/settings/VTODockingModeSettings.h"

namespace vantuo {

// The docking-mode settings: the master switch, the audio outputs that
// allow docking mode (headphones, line output, car audio) and the delay
// before the full-screen player comes up (5, 10, 20 or 30 seconds). Opening
// it writes the default of each setting that has none yet. The output and
// delay sections show only while the master switch is on.
class VTODockingModesController : public ui::UIViewController,
                                  public ui::UITableViewDataSource,
                                  public ui::UITableViewDelegate {
public:
    static constexpr int kDefaultDelay = 20;

    VTODockingModesController();

    ui::UITableView* tableView() const { return tableView_.lock().get(); }
    VTOSwitchCell* dockingMode() const { return dockingMode_.get(); }
    VTOSwitchCell* headSet() const { return headSet_.get(); }
    VTOSwitchCell* lineIn() const { return lineIn_.get(); }
    VTOSwitchCell* carAudio() const { return carAudio_.get(); }
    // The delay rows, 5, 10, 20 and 30 seconds.
    ui::UITableViewCell* delayCell(int index) const;
    int currentDelay() const { return currentDelay_; }

    // Writes the defaults of the keys that have no value.
    static void registerMissingDefaults();

    int numberOfSectionsInTableView(ui::UITableView&) override;
    int numberOfRowsInSection(ui::UITableView&, int section) override;
    ui::UITableViewCellPtr cellForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;
    double heightForHeaderInSection(ui::UITableView&, int section) override;
    ui::UIViewPtr viewForHeaderInSection(ui::UITableView&, int section) override;
    void willDisplayCell(ui::UITableView&, ui::UITableViewCell& cell, ui::NSIndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;

    ui::UIViewPtr viewForHeadersDockingModes() const;
    ui::UIViewPtr viewForHeadersDockingDelay() const;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    std::shared_ptr<VTOSwitchCell> switchCell(const std::string& key, const std::string& textKey);

    std::weak_ptr<ui::UITableView> tableView_;
    std::shared_ptr<VTOSwitchCell> dockingMode_, headSet_, lineIn_, carAudio_;
    std::shared_ptr<ui::UITableViewCell> delays_[4];
    int currentDelay_ = kDefaultDelay;
};

}  // namespace vantuo
