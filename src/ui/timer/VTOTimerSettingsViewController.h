#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/Date.h"
#include "foundation/Error.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Observable.h"
#include "foundation/Timer.h"
#include "foundation/Value.h"
#include "timer/VTOTimer.h"
#include "timer/VTOTimerStore.h"
#include "ui/controllers/UIViewController.h"
#include "ui/controls/UIButton.h"
#include "ui/controls/UIPickerView.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/core/UILabel.h"
#include "ui/lists/UITableView.h"

namespace vantuo {

class VTOTimerSettingsCell;

// The screen on which the listener sets the alarm (station, switch, time,
// repeat days, volume) or the sleep timer (switch, countdown). It keeps its
// own copy of each setting and writes every change to the timer store at
// once; opening it writes its current values too. It follows the store
// back: a sleep timer that runs out while shown turns its switch off.
class VTOTimerSettingsViewController : public ui::UIViewController,
                                       public ui::UITableViewDataSource,
                                       public ui::UITableViewDelegate,
                                       public ui::UIPickerViewDataSource,
                                       public ui::UIPickerViewDelegate,
                                       public ui::UIGestureRecognizerDelegate {
public:
    // The rows, by the name of the setting each shows.
    static constexpr const char* kRowStation = "station";
    static constexpr const char* kRowActive = "active";
    static constexpr const char* kRowAlarmTime = "alarmTime";
    static constexpr const char* kRowEndDate = "endDate";
    static constexpr const char* kRowWeekdays = "weekdays";
    static constexpr const char* kRowVolume = "volume";
    // The user default that allows the hint shown when the alarm is switched on.
    static constexpr const char* kShowAlarmEnabledAlertKey = "VTOShowAlarmEnabledAlert";
    // The sleep timer's countdown when none was chosen yet: 30 minutes.
    static constexpr double kDefaultCountdownTime = 1800;

    static std::shared_ptr<VTOTimerSettingsViewController> timerController();
    static std::shared_ptr<VTOTimerSettingsViewController> alarmController();
    static std::shared_ptr<VTOTimerSettingsViewController> alarmControllerWithStation(const ns::Value& station);

    // Reads the stored timer of the type and writes the screen's values back
    // at once. `station` (may be null) presets the alarm's station, unless
    // an active alarm already has one.
    VTOTimerSettingsViewController(VTOTimerType type, std::shared_ptr<VTOTimerStore> store, ns::Value station);
    ~VTOTimerSettingsViewController() override;

    VTOTimerType timerType() const { return timerType_; }
    const std::vector<std::string>& cellsInfo() const { return cellsInfo_; }
    bool isAlarm() const;

    const ns::Value& station() const { return station_; }
    void setStation(const ns::Value& station);
    bool active() const { return active_; }
    void setActive(bool active);
    float volume() const { return volume_; }
    void setVolume(float volume);
    ns::Date alarmTime() const { return alarmTime_; }
    void setAlarmTime(ns::Date time);
    const std::set<int>& weekdays() const { return weekdays_; }
    void setWeekdays(const std::set<int>& weekdays);
    // 0 AM, 1 PM (the 12-hour picker's third column).
    long period() const { return period_; }
    const std::vector<int>& countdownTimes() const { return countdownTimes_; }
    double countdownTime() const { return countdownTime_; }
    // Also restarts the countdown: the end becomes now + the countdown.
    void setCountdownTime(double seconds);
    std::optional<ns::Date> endDate() const { return endDate_; }
    bool isAlarmAlertEnabled() const { return alarmAlertEnabled_; }

    ui::UITableView* entriesTableView() const { return entriesTableView_.lock().get(); }
    ui::UIPickerView* datePicker() const { return datePicker_.lock().get(); }
    ui::UILabel* disabledOverlay() const { return disabledOverlay_.lock().get(); }
    // The overlay's button that asks to allow notifications again.
    ui::UIButton* allowNotificationsButton() const { return allowNotificationsButton_.lock().get(); }

    // The text of the sleep timer's countdown row for this moment, and of
    // the alarm's repeat row.
    std::string remainingTimeText() const;
    std::string weekdaysText() const;
    static std::string weekdaysText(const std::set<int>& weekdays);
    std::string alarmTimeText() const;

    void checkAlarmAlertStatus();
    void showAlarmAlert(bool on);
    void showTimerAlert(bool on);
    void updateDisabledOverlay();
    // The listener allows notifications again from the overlay: the
    // question is put again, and a yes takes the overlay away.
    void allowNotifications();
    // Shows the picker when hidden and hides it when shown.
    void toggleDatePicker();
    void hideDatePicker();

    // Runs once when the listener goes back from the screen (it leaves its
    // navigation stack): the opener returns the listener to where the
    // screen was opened from.
    void setBackHandler(std::function<void()> handler) { backHandler_ = std::move(handler); }

    // UITableViewDataSource / UITableViewDelegate
    int numberOfRowsInSection(ui::UITableView&, int section) override;
    ui::UITableViewCellPtr cellForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;
    ui::CGFloat heightForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;

    // UIPickerViewDataSource / UIPickerViewDelegate
    int numberOfComponentsInPickerView(ui::UIPickerView&) override;
    int numberOfRowsInComponent(ui::UIPickerView&, int component) override;
    ui::UIViewPtr viewForRow(ui::UIPickerView&, int row, int component, ui::UIViewPtr reusing) override;
    void didSelectRow(ui::UIPickerView&, int row, int component) override;

    // The screen's tap that hides the picker runs beside the table's own.
    bool shouldRecognizeSimultaneously(ui::UIGestureRecognizer&, ui::UIGestureRecognizer&) override { return true; }

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    std::shared_ptr<VTOTimerSettingsViewController> self();
    bool uses24HourClock() const { return uses24Hour_; }
    // The row texts of the picker.
    std::string pickerTitle(int row, int component) const;
    void selectInitialPickerRows();
    int timeRowIndex() const;
    // The store's timer changed under the screen.
    void followStore(const VTOTimerPtr& timer);
    void writeAlarmTimeAndWeekdays();
    // The alarm's time, its days and whether it rings once, as the screen shows them.
    ns::Dictionary alarmTimeAndWeekdays() const;
    void setNeedsTableReload();
    void updateRemainingTimeRow();
    void startCountdownTicks();
    void stopCountdownTicks();
    void switchChanged(bool on);
    void hideDatePickerForTap(ui::CGPoint pointInView);
    // What an answer about notifications does: the overlay goes once they
    // are allowed, and stays while they are not.
    std::function<void(bool, std::optional<ns::Error>)> overlayFollowsAnswer() const;

    VTOTimerType timerType_;
    std::shared_ptr<VTOTimerStore> store_;
    std::vector<std::string> cellsInfo_;
    ns::Value station_;
    bool active_ = false;
    float volume_ = 0;
    ns::Date alarmTime_;
    std::optional<ns::Date> lastWrittenAlarmTime_;
    std::set<int> weekdays_;
    long period_ = 0;
    std::vector<int> countdownTimes_;
    double countdownTime_ = 0;
    std::optional<ns::Date> endDate_;
    bool alarmAlertEnabled_ = false;
    bool uses24Hour_ = true;

    std::weak_ptr<ui::UITableView> entriesTableView_;
    std::weak_ptr<ui::UIPickerView> datePicker_;
    std::weak_ptr<ui::UILabel> disabledOverlay_;
    std::weak_ptr<ui::UIButton> allowNotificationsButton_;
    std::weak_ptr<ui::UILabel> remainingTimeLabel_;

    ns::Observable<VTOTimerPtr>::Subscription storeSubscription_;
    std::optional<ns::NotificationCenter::Token> foregroundObservation_;
    std::uint64_t alertDefaultObserver_ = 0;
    std::shared_ptr<ns::Timer> countdownTick_;
    std::optional<ns::Observable<std::set<int>>::Subscription> weekdayPickerSubscription_;
    std::function<void()> backHandler_;
    bool reloadPending_ = false;
    // While the screen writes to the store itself, the store's echo is not
    // taken as a change from outside.
    bool writing_ = false;
};

}  // namespace vantuo
