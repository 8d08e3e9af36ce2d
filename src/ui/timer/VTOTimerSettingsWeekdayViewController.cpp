/*
 * Builds the alarm's repeat-day list: a table whose seven rows each carry a switch for one day, 0
 * Monday to 6 Sunday. The controller is the table's data source and delegate, and it holds each
 * day's switch weakly, so a row built again reuses the same switch and keeps its state. Nothing is
 * written while the listener toggles. When the screen disappears, the live switches are folded
 * into the working set, which is then published through the observable.
 */
#include "ui/timer/VTOTimerSettingsWeekdayViewController.h"

#include "foundation/Bundle.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/timer/VTOTimerSettingsCell.h"

namespace vantuo {

// Both copies start equal; mutableWeekdays_ is the working set that new switches read and that
// disappearance updates.
VTOTimerSettingsWeekdayViewController::VTOTimerSettingsWeekdayViewController(std::set<int> weekdays)
    : weekdays_(weekdays), mutableWeekdays_(std::move(weekdays)) {
    setTitle(ns::localized("vto_label_alarmRepeat_s"));
}

void VTOTimerSettingsWeekdayViewController::loadView() {
    auto table = ui::UIView::make<ui::UITableView>();
    table->setBackgroundColor(vto_viewBackgroundColor());
    auto me = std::static_pointer_cast<VTOTimerSettingsWeekdayViewController>(shared_from_this());
    table->setDataSource(me);
    table->setDelegate(me);
    tableView_ = table;
    setView(table);
}

void VTOTimerSettingsWeekdayViewController::viewDidLoad() {
    if (auto table = tableView()) table->setSeparatorStyle(ui::UITableViewCellSeparatorStyle::None);
}

ui::UISwitch* VTOTimerSettingsWeekdayViewController::switchForDay(int day) const {
    if (day < 0 || day > 6) return nullptr;
    return switches_[static_cast<std::size_t>(day)].lock().get();
}

ui::UITableViewCellPtr VTOTimerSettingsWeekdayViewController::cellForRowAtIndexPath(ui::UITableView&,
                                                                                    ui::NSIndexPath indexPath) {
    static const char* const kDayNames[] = {"vto_label_monday", "vto_label_tuesday",  "vto_label_wednesday",
                                            "vto_label_thursday", "vto_label_friday", "vto_label_saturday",
                                            "vto_label_sunday"};
    // Rows out of range are clamped, e.g. row 9 shows Sunday (6), so the name table and the switch
    // slots are never indexed past 6.
    const int day = std::clamp(indexPath.row, 0, 6);
    // Each row is made for its day: its switch is the day's state until the
    // screen is left.
    auto cell = ui::UIView::make<VTOTimerSettingsSwitchCell>();
    cell->titleLabel()->setText(ns::localized(kDayNames[day]));
    std::shared_ptr<ui::UISwitch> toggle;
    // A switch still alive from an earlier cell moves to the new one and keeps an unsaved toggle;
    // only a fresh switch reads the working set.
    if (auto old = switches_[static_cast<std::size_t>(day)].lock()) toggle = std::static_pointer_cast<ui::UISwitch>(
        old->shared_from_this());
    if (!toggle) {
        toggle = ui::UIView::make<ui::UISwitch>();
        toggle->setOn(mutableWeekdays_.count(day) > 0);
    }
    toggle->setAccessibilityLabel(ns::localized(kDayNames[day]));
    cell->setAccessoryView(toggle);
    switches_[static_cast<std::size_t>(day)] = toggle;
    return cell;
}

void VTOTimerSettingsWeekdayViewController::viewDidAppear(bool animated) {
    ui::UIViewController::viewDidAppear(animated);
    VTOAnalyticsHelper::sharedInstance().pushViewScreenEventWithScreenName("Timers Alarm Set day");
}

void VTOTimerSettingsWeekdayViewController::viewWillDisappear(bool animated) {
    ui::UIViewController::viewWillDisappear(animated);
    for (int day = 0; day < 7; ++day) {
        auto toggle = switches_[static_cast<std::size_t>(day)].lock();
        // A day whose switch was never shown, or has gone, keeps its working-set value.
        if (!toggle) continue;
        if (toggle->isOn()) mutableWeekdays_.insert(day);
        else mutableWeekdays_.erase(day);
    }
    weekdays_.set(mutableWeekdays_);
}

}  // namespace vantuo
