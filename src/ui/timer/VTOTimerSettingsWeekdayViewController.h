#pragma once

#include <memory>
#include <set>
#include <vector>

#include "foundation/Observable.h"
#include "ui/controllers/UIViewController.h"
#include "ui/controls/UISwitch.h"
#include "ui/lists/UITableView.h"

namespace vantuo {

// The seven days, Monday to Sunday, each with a switch, on which the alarm
// repeats. The switches are read when the screen disappears (also when it
// only goes behind another one): `weekdays` then takes the days switched on
// and tells its observers, even when nothing changed.
class VTOTimerSettingsWeekdayViewController : public ui::UIViewController,
                                              public ui::UITableViewDataSource,
                                              public ui::UITableViewDelegate {
public:
    explicit VTOTimerSettingsWeekdayViewController(std::set<int> weekdays);

    const std::set<int>& weekdays() const { return weekdays_.get(); }
    ns::Observable<std::set<int>>& weekdaysObservable() { return weekdays_; }
    const std::set<int>& mutableWeekdays() const { return mutableWeekdays_; }
    ui::UITableView* tableView() const { return tableView_.lock().get(); }
    // The switch of the day's row (0 Monday ... 6 Sunday), once shown.
    ui::UISwitch* switchForDay(int day) const;

    int numberOfRowsInSection(ui::UITableView&, int) override { return 7; }
    ui::UITableViewCellPtr cellForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;
    ui::CGFloat heightForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath) override { return 44; }

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    ns::Observable<std::set<int>> weekdays_;
    std::set<int> mutableWeekdays_;
    std::weak_ptr<ui::UITableView> tableView_;
    std::vector<std::weak_ptr<ui::UISwitch>> switches_ = std::vector<std::weak_ptr<ui::UISwitch>>(7);
};

}  // namespace vantuo
