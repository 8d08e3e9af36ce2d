/*
 * Runs the settings screen of one timer, either the sleep countdown or the alarm, on top of a
 * VTOTimerStore. The constructor picks the row keys for the kind, settles the starting values from
 * the stored timer, writes them back in a single update and subscribes to the store. From then on
 * each setter writes its keys under the writing_ flag, so followStore, which copies only the
 * active flag, skips the screen's own writes. The table builds its rows from the row keys, and one
 * picker view serves both kinds: minutes for the countdown, hours, minutes and a period for the
 * alarm. Over the alarm lies a notice shown while notifications are refused, and a one-second
 * clock refreshes the countdown row while the screen is visible.
 */
#include "ui/timer/VTOTimerSettingsViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/Bundle.h"
#include "foundation/Calendar.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Format.h"
#include "foundation/UserDefaults.h"
#include "notify/UserNotificationCenter.h"
#include "playback/VTOStreamerSession.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/AlertHandler.h"
#include "ui/UIApplication.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/kit/MessageBanner.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"
#include "system/NSBundle+Radio.h"
#include "system/NSLocale+Radio.h"
#include "ui/timer/VTOAlarmStationChooserViewController.h"
#include "ui/timer/VTOTimerSettingsCell.h"
#include "ui/timer/VTOTimerSettingsWeekdayViewController.h"

namespace vantuo {

namespace {

using namespace VTOTimerSettingKey;

// The notice over the alarm screen: its text centred, and under it the
// button that asks for notifications again.
class TimerNoticeLabel : public ui::UILabel {
public:
    // The text is drawn centred in the label, so its block ends at midY + text/2; each button goes
    // 20 points under that, centred and no wider than the label less 20. For a 300 by 400 label
    // with 60 points of text, the button's top is at 200 + 30 + 20 = 250.
    void layoutSubviews() override {
        ui::UILabel::layoutSubviews();
        const ui::CGRect area = bounds();
        const double text = sizeThatFits({area.width(), 100000}).height;
        for (const auto& view : subviews()) {
            auto* button = dynamic_cast<ui::UIButton*>(view.get());
            if (!button) continue;
            const ui::CGSize size = button->sizeThatFits({std::max(0.0, area.width() - 20), 100});
            const double width = std::min(std::max(0.0, area.width() - 20), size.width);
            button->setFrame(ui::CGRect(area.midX() - width / 2, area.midY() + text / 2 + 20, width, size.height));
        }
    }
};

// Every "%s" in the localized text becomes the app's name. The search resumes after the inserted
// name, so a name that itself holds "%s" is not replaced again and the loop ends.
std::string withAppName(const std::string& key) {
    std::string text = ns::localized(key);
    const std::string name = vto_bundleName();
    for (std::size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at + name.size()))
        text.replace(at, 2, name);
    return text;
}

// The set is ordered, so the days go out as numbers in ascending order.
ns::Value weekdaysValue(const std::set<int>& days) {
    ns::Array out;
    for (int d : days) out.push_back(ns::Value(static_cast<long long>(d)));
    return ns::Value(std::move(out));
}

bool sameStation(const ns::Value& a, const ns::Value& b) {
    // Two null stations count as the same, a null and a set one as different; otherwise the values
    // are compared as they are.
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    return a == b;
}

}  // namespace

// The factories pass no station, so the constructor falls back to the stored one or the one loaded
// in the player.
std::shared_ptr<VTOTimerSettingsViewController> VTOTimerSettingsViewController::timerController() {
    return ui::UIViewController::make<VTOTimerSettingsViewController>(VTOTimerTypeSleep, VTOTimerStore::sharedStore(),
                                                                       ns::Value());
}

std::shared_ptr<VTOTimerSettingsViewController> VTOTimerSettingsViewController::alarmController() {
    return ui::UIViewController::make<VTOTimerSettingsViewController>(VTOTimerTypeAlarm, VTOTimerStore::sharedStore(),
                                                                       ns::Value());
}

std::shared_ptr<VTOTimerSettingsViewController> VTOTimerSettingsViewController::alarmControllerWithStation(
    const ns::Value& station) {
    return ui::UIViewController::make<VTOTimerSettingsViewController>(VTOTimerTypeAlarm, VTOTimerStore::sharedStore(),
                                                                       station);
}

VTOTimerSettingsViewController::VTOTimerSettingsViewController(VTOTimerType type, std::shared_ptr<VTOTimerStore> store,
                                                               ns::Value station)
    : timerType_(type), store_(std::move(store)) {
    // A null store is replaced by the shared one, so store_ is never null afterwards.
    if (!store_) store_ = VTOTimerStore::sharedStore();
    // The clock format is read once, here.
    uses24Hour_ = vto_uses24HourClock();
    // isAlarm() tests this list for kRowAlarmTime, so the list decides the screen's kind for the
    // picker, the texts and the clock.
    if (type == VTOTimerTypeAlarm)
        cellsInfo_ = {kRowStation, kRowActive, kRowAlarmTime, kRowWeekdays, kRowVolume};
    else
        cellsInfo_ = {kRowActive, kRowEndDate};

    VTOTimerPtr stored = store_->timerOfType(type);
    // With nothing stored, a new timer of the type supplies the defaults.
    if (!stored) stored = VTOTimer::timerOfType(type);

    // What the screen shows is written back as it opens (an alarm's time
    // and days as the pickers show them), in one write, like every change:
    // the copy that write keeps is the timer as it was.
    ns::Dictionary opening;
    // An alarm that is set keeps its station: a station page's alarm button
    // must not silently retarget it.
    if (type == VTOTimerTypeAlarm && stored->active() && !stored->station().isNull()) station = ns::Value();
    // Otherwise the stored station, then the one the player has loaded, fill a missing station.
    if (station.isNull()) station = stored->station();
    if (station.isNull()) {
        auto session = VTOStreamerSession::sharedInstance();
        if (session && session->radio()) station = session->radio()->station();
    }
    // Without any station nothing is written for it, and station_ stays null, which later keeps an
    // alarm from being switched on.
    if (!station.isNull()) {
        station_ = station;
        opening[kStation] = station;
    }

    active_ = stored->active();
    opening[kActive] = ns::Value(active_);
    volume_ = stored->volume();
    opening[kVolume] = ns::Value(static_cast<double>(volume_));

    if (type == VTOTimerTypeAlarm) {
        setTitle(ns::localized("vto_btn_alarm"));
        // An alarm never set starts at the current time, on days 0 to 4, which weekdaysText names
        // Monday to Friday.
        alarmTime_ = stored->alarmTime().value_or(ns::Date::now());
        weekdays_ = stored->weekdays().value_or(std::set<int>{0, 1, 2, 3, 4});
        // The hour decides, whatever the locale calls its morning.
        period_ = ns::Calendar::components(alarmTime_).hour < 12 ? 0 : 1;
        // The opening write carries this time, so setAlarmTime skips a picker selection that lands
        // on it.
        lastWrittenAlarmTime_ = alarmTime_;
        // The merge adds the alarm time, the days and the schedule-once flag, which is set when no
        // day is chosen.
        opening.merge(alarmTimeAndWeekdays());
    } else {
        setTitle(ns::localized("vto_btn_timer"));
        // The choices are minutes; the countdown time itself is held in seconds.
        countdownTimes_ = {5, 10, 15, 30, 45, 60, 90, 120};
        const double storedCountdown = stored->countdownTime();
        // A stored countdown of zero or less takes the default.
        countdownTime_ = storedCountdown > 0 ? storedCountdown : kDefaultCountdownTime;
        // A running countdown keeps its end.
        const ns::Date now = ns::Date::now();
        // An inactive timer, or one whose end has passed, gets a fresh end: with a 900-second
        // countdown, 15 minutes from now.
        endDate_ = active_ && stored->endDate() && *stored->endDate() >= now ? *stored->endDate()
                                                                             : now.addingTimeInterval(countdownTime_);
        opening[kCountdownTime] = ns::Value(countdownTime_);
        opening[kEndDate] = ns::Value(*endDate_);
    }
    // While writing_ is set, followStore ignores what the store reports during the write, so the
    // screen does not act on its own change.
    writing_ = true;
    store_->updateTimerOfType(type, opening);
    writing_ = false;

    auto& observable = type == VTOTimerTypeAlarm ? store_->alarmTimerObservable() : store_->sleepTimerObservable();
    // The screen outlives no store callback: the subscription ends with it.
    storeSubscription_ = observable.observe([this](const VTOTimerPtr& timer) { followStore(timer); }, false);
}

VTOTimerSettingsViewController::~VTOTimerSettingsViewController() {
    // Both the repeating clock and the defaults observer are released here.
    stopCountdownTicks();
    if (alertDefaultObserver_) ns::UserDefaults::standard().removeObserver(alertDefaultObserver_);
}

std::shared_ptr<VTOTimerSettingsViewController> VTOTimerSettingsViewController::self() {
    // Works only once the screen is owned by a shared pointer, as the factories' make gives; the
    // table, picker and handlers all rely on it.
    return std::static_pointer_cast<VTOTimerSettingsViewController>(shared_from_this());
}

bool VTOTimerSettingsViewController::isAlarm() const {
    // The screen's kind is read from its row list, not from timerType_.
    return std::find(cellsInfo_.begin(), cellsInfo_.end(), kRowAlarmTime) != cellsInfo_.end();
}

// --- the settings and their writes ---

void VTOTimerSettingsViewController::setStation(const ns::Value& station) {
    // station_ takes even a null value, but only a new, non-null station is written and redrawn.
    const bool changed = !sameStation(station, station_);
    station_ = station;
    if (station.isNull() || !changed) return;
    // std::exchange keeps the flag's previous state, so a write made inside another write leaves
    // writing_ set when it returns.
    const bool wasWriting = std::exchange(writing_, true);
    store_->updateTimerOfType(timerType_, station, kStation);
    writing_ = wasWriting;
    setNeedsTableReload();
}

void VTOTimerSettingsViewController::setActive(bool active) {
    active_ = active;
    const bool wasWriting = std::exchange(writing_, true);
    // Always written and redrawn, even when the value is unchanged.
    store_->updateTimerOfType(timerType_, ns::Value(active), kActive);
    writing_ = wasWriting;
    setNeedsTableReload();
}

void VTOTimerSettingsViewController::setVolume(float volume) {
    volume_ = volume;
    const bool wasWriting = std::exchange(writing_, true);
    // No redraw: the slider that reported the volume already shows it.
    store_->updateTimerOfType(timerType_, ns::Value(static_cast<double>(volume)), kVolume);
    writing_ = wasWriting;
}

void VTOTimerSettingsViewController::setAlarmTime(ns::Date time) {
    alarmTime_ = time;
    // A picker move that lands on the time already written writes nothing; alarmTime_ is still
    // updated.
    if (lastWrittenAlarmTime_ && *lastWrittenAlarmTime_ == time) return;
    writeAlarmTimeAndWeekdays();
    setNeedsTableReload();
}

void VTOTimerSettingsViewController::setWeekdays(const std::set<int>& weekdays) {
    weekdays_ = weekdays;
    // The days are always written, together with the time, in one update.
    writeAlarmTimeAndWeekdays();
    setNeedsTableReload();
}

ns::Dictionary VTOTimerSettingsViewController::alarmTimeAndWeekdays() const {
    // An empty day set marks the alarm as one that rings once.
    return ns::Dictionary{{kAlarmTime, ns::Value(alarmTime_)},
                          {kWeekdays, weekdaysValue(weekdays_)},
                          {kScheduleOnce, ns::Value(weekdays_.empty())}};
}

void VTOTimerSettingsViewController::writeAlarmTimeAndWeekdays() {
    const bool wasWriting = std::exchange(writing_, true);
    // The time written is remembered for setAlarmTime's comparison.
    lastWrittenAlarmTime_ = alarmTime_;
    store_->updateTimerOfType(timerType_, alarmTimeAndWeekdays());
    writing_ = wasWriting;
}

void VTOTimerSettingsViewController::setCountdownTime(double seconds) {
    countdownTime_ = seconds;
    // The end is counted from the moment of the choice: choosing 1800 seconds at 10:00 ends at
    // 10:30.
    endDate_ = ns::Date::now().addingTimeInterval(seconds);
    const bool wasWriting = std::exchange(writing_, true);
    // Both keys go in one update, so the store never holds a countdown paired with an end from
    // another one.
    store_->updateTimerOfType(timerType_,
                              ns::Dictionary{{kCountdownTime, ns::Value(seconds)}, {kEndDate, ns::Value(*endDate_)}});
    writing_ = wasWriting;
    setNeedsTableReload();
    // The end-date row is refreshed at once rather than on the next tick.
    updateRemainingTimeRow();
}

void VTOTimerSettingsViewController::followStore(const VTOTimerPtr& timer) {
    // Only the active flag is taken from the store; other changes made elsewhere don't reach the
    // screen.
    if (writing_ || !timer) return;
    // Someone else switched the timer (the scheduler, when the countdown ran
    // out): the switch follows.
    if (timer->active() != active_) {
        active_ = timer->active();
        setNeedsTableReload();
    }
}

// --- texts ---

std::string VTOTimerSettingsViewController::remainingTimeText() const {
    // Shown as whole minutes rounded up: 125 seconds left gives 2 full minutes, shown as 3; 59
    // seconds gives 0, shown as 1 with the singular text. An inactive 900-second countdown uses
    // 899 seconds, so it shows 15 rather than 16. Division truncates toward zero, so an end less
    // than a minute past still shows 1, and one further past gives 0, also with the singular text.
    const double seconds = active_ && endDate_ ? endDate_->timeIntervalSinceNow() : countdownTime_ - 1;
    const long minutes = static_cast<long>(std::trunc(seconds)) / 60;
    const long n = minutes >= 0 ? minutes + 1 : 0;
    return ns::formatv(ns::localized(minutes <= 0 ? "vto_label_timerCountdownOne" : "vto_label_timerCountdown"),
                       static_cast<std::int64_t>(n));
}

std::string VTOTimerSettingsViewController::weekdaysText(const std::set<int>& weekdays) {
    // Day numbers run from 0 for Monday to 6 for Sunday; numbers outside that range are skipped.
    static const char* const kShortNames[] = {"vto_label_monday_s",   "vto_label_tuesday_s", "vto_label_wednesday_s",
                                              "vto_label_thursday_s", "vto_label_friday_s",  "vto_label_saturday_s",
                                              "vto_label_sunday_s"};
    std::string days;
    for (int d : weekdays) {
        if (d < 0 || d > 6) continue;
        if (!days.empty()) days += ", ";
        days += ns::localized(kShortNames[d]);
    }
    // With no day, or only numbers outside the range, the text says the alarm never repeats;
    // otherwise, for {0, 2}, it is the repeat label followed by the short names of Monday and
    // Wednesday.
    if (days.empty()) return ns::localized("vto_label_alarmRepeat_s") + ": " + ns::localized("vto_label_alarmRepeatNever");
    return ns::localized("vto_btn_alarmRepeat") + " " + days;
}

std::string VTOTimerSettingsViewController::weekdaysText() const { return weekdaysText(weekdays_); }

std::string VTOTimerSettingsViewController::alarmTimeText() const { return vto_shortTimeString(alarmTime_); }

// --- the view ---

void VTOTimerSettingsViewController::loadView() {
    auto root = ui::UIView::make<ui::UIView>();
    root->setBackgroundColor(vto_viewBackgroundColor());
    setView(root);

    auto table = ui::UIView::make<ui::UITableView>();
    table->setBackgroundColor(ui::UIColor::clearColor());
    // The table and the picker take the screen through self(), so it must already be held by a
    // shared pointer when the view loads.
    table->setDataSource(self());
    table->setDelegate(self());
    // The table doesn't scroll and draws no separators; each cell draws its own divider.
    table->setScrollEnabled(false);
    table->setSeparatorStyle(ui::UITableViewCellSeparatorStyle::None);
    table->setTableFooterView(ui::UIView::make<ui::UIView>());
    table->registerClass<VTOTimerSettingsSwitchCell>(VTOTimerSettingsSwitchCell::reuseIdentifier());
    table->registerClass<VTOTimerSettingsPresentCell>(VTOTimerSettingsPresentCell::reuseIdentifier());
    table->registerClass<VTOTimerSettingsVolumeCell>(VTOTimerSettingsVolumeCell::reuseIdentifier());
    table->registerClass<VTOTimerSettingsDisplayCell>(VTOTimerSettingsDisplayCell::reuseIdentifier());
    root->addSubview(table);
    entriesTableView_ = table;

    auto picker = ui::UIView::make<ui::UIPickerView>();
    picker->setBackgroundColor(ui::UIColor::whiteColor());
    // The picker stays hidden until a time row is tapped.
    picker->setHidden(true);
    picker->setDataSource(self());
    picker->setDelegate(self());
    root->addSubview(picker);
    datePicker_ = picker;
    // Runs after datePicker_ is set, since it reads the picker from there.
    selectInitialPickerRows();

    // The notice covers the screen and starts hidden; updateDisabledOverlay shows it once
    // notifications turn out to be refused.
    std::shared_ptr<ui::UILabel> overlay = ui::UIView::make<TimerNoticeLabel>();
    overlay->setText(withAppName("vto_label_alarmNotificationsOff"));
    if (auto font = vto_bodyTextFont()) overlay->setFont(font);
    overlay->setTextColor(vto_bodyTextColor());
    overlay->setBackgroundColor(vto_viewBackgroundColor());
    overlay->setTextAlignment(ui::NSTextAlignment::Center);
    overlay->setNumberOfLines(0);
    overlay->setAlpha(0.9);
    // Touches must reach the label for the button inside it to get them.
    overlay->setUserInteractionEnabled(true);
    overlay->setHidden(true);
    root->addSubview(overlay);
    disabledOverlay_ = overlay;
    // The answer can be changed here: the program has no way to the
    // system's settings.
    auto allow = ui::UIButton::buttonWithType(ui::UIButtonType::System);
    allow->setBackgroundColor(vto_highlightTextColor());
    allow->setTitleColor(ui::UIColor::whiteColor(), ui::UIControlStateNormal);
    if (auto font = vto_bodyTextFont()) allow->titleLabel().setFont(font);
    allow->setTitle(ns::localized("vto_btn_allowNotifications"), ui::UIControlStateNormal);
    allow->setContentEdgeInsets({10, 20, 10, 20});
    allow->layer().setCornerRadius(4);
    overlay->addSubview(allow);
    allowNotificationsButton_ = allow;

    // Each handler holds the screen weakly and does nothing once it is gone.
    std::weak_ptr<VTOTimerSettingsViewController> weak = self();
    allow->addTarget(
        this,
        [weak](ui::UIControl&, ui::UIEvent*) {
            if (auto me = weak.lock()) me->allowNotifications();
        },
        ui::UIControlEventTouchUpInside);
    auto tap = std::make_shared<ui::UITapGestureRecognizer>([weak](ui::UIGestureRecognizer& gr) {
        auto me = weak.lock();
        // Only a finished tap counts.
        if (!me || gr.state() != ui::UIGestureRecognizerState::Ended) return;
        me->hideDatePickerForTap(gr.locationInView(me->view().get()));
    });
    // The tap still reaches the table, so a tap on the time row both passes here and selects the
    // row.
    tap->setCancelsTouchesInView(false);
    tap->setDelegate(self());
    root->addGestureRecognizer(tap);
}

void VTOTimerSettingsViewController::viewDidLoad() {
    // Read when the view loads, so the first time the alarm is switched on, the screen already
    // knows whether to show its hint.
    checkAlarmAlertStatus();
    std::weak_ptr<VTOTimerSettingsViewController> weak = self();
    // Returning from the background asks again, since the permission may have changed meanwhile.
    foregroundObservation_ = ns::NotificationCenter::defaultCenter().addObserver(
        ui::UIApplicationWillEnterForegroundNotification, nullptr, ns::DispatchQueue::main(),
        [weak](const ns::Notification&) {
            if (auto me = weak.lock()) me->updateDisabledOverlay();
        });

    ui::UIView& root = *view();
    ui::makeConstraints(*entriesTableView(), [&](ui::ConstraintMaker& make) {
        make.top().equalTo(root).offset(10);
        make.bottom().equalTo(root).offset(-10);
        make.left().right().equalTo(root);
    });
    ui::makeConstraints(*datePicker(), [&](ui::ConstraintMaker& make) {
        make.left().right().equalTo(root);
        // The picker sits 180 points high on the bottom layout guide; the guide's length is read
        // once, here.
        make.bottom().equalTo(root).offset(-bottomLayoutGuideLength());
        make.height().equalTo(180);
    });
    ui::makeConstraints(*disabledOverlay(),
                        [&](ui::ConstraintMaker& make) { make.edges().equalTo(root).insets({10, 10, 10, 10}); });
}

void VTOTimerSettingsViewController::viewWillAppear(bool animated) {
    ui::UIViewController::viewWillAppear(animated);
    // Each appearance checks the notice again and starts the clock, which the disappearance stops.
    updateDisabledOverlay();
    startCountdownTicks();
}

void VTOTimerSettingsViewController::viewDidAppear(bool animated) {
    ui::UIViewController::viewDidAppear(animated);
    VTOAnalyticsHelper::sharedInstance().pushViewScreenEventWithScreenName(isAlarm() ? "Timers Alarm Overview"
                                                                                     : "Timers Sleeptimer Overview");
}

void VTOTimerSettingsViewController::viewDidDisappear(bool animated) {
    ui::UIViewController::viewDidDisappear(animated);
    // A screen out of sight runs no clock.
    stopCountdownTicks();
    // Runs only when the screen is being removed from its parent, not when another screen covers
    // it.
    if (isMovingFromParentViewController() && backHandler_) {
        // The handler is taken out and cleared before it runs, so it runs once; clearing is
        // explicit because a moved-from std::function is not guaranteed empty.
        const auto back = std::move(backHandler_);
        backHandler_ = nullptr;
        back();
    }
}

void VTOTimerSettingsViewController::startCountdownTicks() {
    // The alarm has no clock, and a running clock is not started twice.
    if (isAlarm() || countdownTick_) return;
    // The row is set at once instead of a second later.
    updateRemainingTimeRow();
    std::weak_ptr<VTOTimerSettingsViewController> weak = self();
    countdownTick_ = ns::Timer::scheduled(1.0, true, [weak](ns::Timer&) {
        if (auto me = weak.lock()) me->updateRemainingTimeRow();
    });
}

void VTOTimerSettingsViewController::stopCountdownTicks() {
    // With no clock running, this only resets an empty pointer.
    if (countdownTick_) countdownTick_->invalidate();
    countdownTick_.reset();
}

void VTOTimerSettingsViewController::updateRemainingTimeRow() {
    // The label belongs to the end-date row and is recorded by cellForRowAtIndexPath; until that
    // row is shown, nothing happens.
    if (auto label = remainingTimeLabel_.lock()) label->setText(remainingTimeText());
}

void VTOTimerSettingsViewController::setNeedsTableReload() {
    // Many changes in one turn give one reload: switching a countdown on calls this from
    // setCountdownTime and setActive, and the second call finds reloadPending_ set. Before the
    // view loads there is nothing to reload.
    if (reloadPending_ || !isViewLoaded()) return;
    reloadPending_ = true;
    std::weak_ptr<VTOTimerSettingsViewController> weak = self();
    // The reload waits for a later turn of the main queue, after the current change has finished.
    ns::DispatchQueue::main()->async([weak] {
        auto me = weak.lock();
        if (!me) return;
        me->reloadPending_ = false;
        if (auto table = me->entriesTableView()) table->reloadData();
    });
}

// --- alerts and the overlay ---

void VTOTimerSettingsViewController::checkAlarmAlertStatus() {
    // The flag is read on every call, but the observer is registered only once.
    alarmAlertEnabled_ = ns::UserDefaults::standard().boolForKey(kShowAlarmEnabledAlertKey);
    if (alertDefaultObserver_) return;
    std::weak_ptr<VTOTimerSettingsViewController> weak = self();
    alertDefaultObserver_ =
        ns::UserDefaults::standard().addObserver(kShowAlarmEnabledAlertKey, [weak](const ns::Value& value) {
            // The value is copied here, then set on the main queue, where the screen reads it.
            ns::DispatchQueue::main()->async([weak, on = value.asBool()] {
                if (auto me = weak.lock()) me->alarmAlertEnabled_ = on;
            });
        });
}

void VTOTimerSettingsViewController::showAlarmAlert(bool on) {
    // Only switching on shows the hint, and only while the defaults allow it.
    if (!on || !alarmAlertEnabled_) return;
    auto alert = ui::UIAlertController::alertControllerWithTitle(std::nullopt, withAppName("vto_msg_info_alarmhints"),
                                                                 ui::UIAlertControllerStyle::Alert);
    alert.addAction(ui::UIAlertAction::actionWithTitle(ns::localized("vto_btn_ok"), ui::UIAlertActionStyle::Default));
    // This choice stores false under the key; the observer registered above then turns the hint
    // off for this screen too.
    alert.addAction(ui::UIAlertAction::actionWithTitle(ns::localized("vto_label_dontShowAgain"),
                                                       ui::UIAlertActionStyle::Destructive, [](const ui::UIAlertAction&) {
                                                           auto& defaults = ns::UserDefaults::standard();
                                                           defaults.set(kShowAlarmEnabledAlertKey, ns::Value(false));
                                                           defaults.synchronize();
                                                       }));
    ui::presentAlert(std::move(alert));
}

void VTOTimerSettingsViewController::showTimerAlert(bool on) {
    // The countdown confirms both switching on and switching off with a banner.
    MessageBanner::showNotificationInViewController(
        self(), ns::localized(on ? "vto_msg_success_timerSet" : "vto_msg_success_timerOff"), std::nullopt,
        MessageBannerTypeSuccess, MessageBannerDurationAutomatic);
}

void VTOTimerSettingsViewController::updateDisabledOverlay() {
    auto overlay = disabledOverlay_.lock();
    if (!overlay) return;
    // The sleep timer needs no notifications, so its notice stays hidden.
    if (!isAlarm()) {
        overlay->setHidden(true);
        return;
    }
    // The answer to the request decides the notice: granted hides it, refused shows it.
    notify::UserNotificationCenter::current()->requestAuthorization(
        notify::kAuthorizationAlert | notify::kAuthorizationSound, overlayFollowsAnswer());
}

std::function<void(bool, std::optional<ns::Error>)> VTOTimerSettingsViewController::overlayFollowsAnswer() const {
    // Only the notice is held, weakly; the error is ignored, and the change is made on the main
    // queue.
    std::weak_ptr<ui::UILabel> weakOverlay = disabledOverlay_;
    return [weakOverlay](bool granted, std::optional<ns::Error>) {
        ns::DispatchQueue::main()->async([weakOverlay, granted] {
            if (auto o = weakOverlay.lock()) o->setHidden(granted);
        });
    };
}

void VTOTimerSettingsViewController::allowNotifications() {
    // The same handler as for the first request decides the notice afterwards.
    notify::UserNotificationCenter::current()->requestAuthorizationAgain(
        notify::kAuthorizationAlert | notify::kAuthorizationSound, overlayFollowsAnswer());
}

// --- the table ---

int VTOTimerSettingsViewController::numberOfRowsInSection(ui::UITableView&, int) {
    // One section whose rows are the row keys, in order.
    return static_cast<int>(cellsInfo_.size());
}

ui::CGFloat VTOTimerSettingsViewController::heightForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath) {
    return VTOTimerSettingsCell::cellHeight();
}

// The row that opens the picker: 2 for the alarm, 1 for the sleep timer, -1 if neither key is
// listed.
int VTOTimerSettingsViewController::timeRowIndex() const {
    for (std::size_t i = 0; i < cellsInfo_.size(); ++i)
        if (cellsInfo_[i] == kRowAlarmTime || cellsInfo_[i] == kRowEndDate) return static_cast<int>(i);
    return -1;
}

ui::UITableViewCellPtr VTOTimerSettingsViewController::cellForRowAtIndexPath(ui::UITableView& table,
                                                                             ui::NSIndexPath indexPath) {
    // at() throws for a row outside the list.
    const std::string& key = cellsInfo_.at(static_cast<std::size_t>(indexPath.row));
    std::weak_ptr<VTOTimerSettingsViewController> weak = self();
    if (key == kRowActive) {
        auto cell = std::static_pointer_cast<VTOTimerSettingsSwitchCell>(
            table.dequeueReusableCellWithIdentifier(VTOTimerSettingsSwitchCell::reuseIdentifier(), indexPath));
        cell->titleLabel()->setText(ns::localized("vto_label_activateTimer"));
        // The value is set before setup() so a new cell's switch starts in the right state.
        cell->setOn(active_);
        cell->setup();
        // The store may have switched the timer meanwhile.
        if (cell->toggle()->isOn() != active_) {
            cell->toggle()->setOn(active_);
            cell->setOn(active_);
        }
        // Each showing replaces the handler, so a reused cell reports to this screen.
        cell->setOnChange([weak](bool on) {
            if (auto me = weak.lock()) me->switchChanged(on);
        });
        return cell;
    }
    if (key == kRowVolume) {
        auto cell = std::static_pointer_cast<VTOTimerSettingsVolumeCell>(
            table.dequeueReusableCellWithIdentifier(VTOTimerSettingsVolumeCell::reuseIdentifier(), indexPath));
        cell->titleLabel()->setText({});
        cell->setVolume(volume_);
        cell->setup();
        // setup() may replace a volume of 0 with the device's; if it does, that volume is written
        // so the store agrees with the slider. For a stored 0 and an output at 0.6, the store gets
        // 0.6.
        if (cell->volume() != volume_) setVolume(cell->volume());
        cell->setOnChange([weak](float volume) {
            if (auto me = weak.lock()) me->setVolume(volume);
        });
        return cell;
    }
    // The alarm time is only shown; tapping it toggles the picker through didSelectRowAtIndexPath.
    if (key == kRowAlarmTime) {
        auto cell = std::static_pointer_cast<VTOTimerSettingsCell>(
            table.dequeueReusableCellWithIdentifier(VTOTimerSettingsDisplayCell::reuseIdentifier(), indexPath));
        cell->titleLabel()->setText(alarmTimeText());
        return cell;
    }
    // The station, end-date and weekday rows share the disclosure cell.
    auto cell = std::static_pointer_cast<VTOTimerSettingsCell>(
        table.dequeueReusableCellWithIdentifier(VTOTimerSettingsPresentCell::reuseIdentifier(), indexPath));
    if (key == kRowStation) {
        auto name = station_.valueForKey("name");
        cell->titleLabel()->setText(name && name->getString() ? *name->getString() : std::string());
    } else if (key == kRowEndDate) {
        cell->titleLabel()->setText(remainingTimeText());
        // The end-date row's label is kept weakly so the one-second clock can rewrite it without a
        // reload.
        remainingTimeLabel_ = std::static_pointer_cast<ui::UILabel>(cell->titleLabel()->shared_from_this());
    } else if (key == kRowWeekdays) {
        cell->titleLabel()->setText(weekdaysText());
    }
    return cell;
}

void VTOTimerSettingsViewController::switchChanged(bool on) {
    // A value equal to the current one changes nothing.
    if (on == active_) return;
    hideDatePicker();
    if (on && isAlarm() && station_.isNull()) {
        // An alarm without a station would ring with an alert only.
        MessageBanner::showNotificationInViewController(self(), ns::localized("vto_msg_error_alarmNoStation"),
                                                        std::nullopt, MessageBannerTypeError,
                                                        MessageBannerDurationAutomatic);
        setNeedsTableReload();
        if (auto table = entriesTableView()) {
            // Row 1 of the alarm list is the switch; it is put back off directly, since the reload
            // is only queued.
            auto cell = std::dynamic_pointer_cast<VTOTimerSettingsSwitchCell>(
                table->cellForRowAtIndexPath(ui::NSIndexPath(1, 0)));
            if (cell && cell->toggle()) {
                cell->toggle()->setOn(false);
                cell->setOn(false);
            }
        }
        return;
    }
    // A countdown switched on runs from now, not from when it was chosen.
    if (on && !isAlarm()) setCountdownTime(countdownTime_);
    setActive(on);
    // The hint or banner follows the change just written.
    if (isAlarm()) showAlarmAlert(on);
    else showTimerAlert(on);
}

void VTOTimerSettingsViewController::didSelectRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath indexPath) {
    // Rows don't stay highlighted.
    table.deselectRowAtIndexPath(indexPath, false);
    const std::string& key = cellsInfo_.at(static_cast<std::size_t>(indexPath.row));
    auto* nav = navigationController();
    std::weak_ptr<VTOTimerSettingsViewController> weak = self();
    if (key == kRowStation) {
        if (!nav) return;
        auto chooser = ui::UIViewController::make<VTOAlarmStationChooserViewController>();
        // The chooser's tap block sets the station, returns to this screen and redraws at once.
        chooser->setDidTapCellBlock([weak](const ns::Value& station) {
            auto me = weak.lock();
            if (!me) return;
            me->setStation(station);
            if (auto* n = me->navigationController()) n->popToViewController(me.get(), true);
            if (auto t = me->entriesTableView()) t->reloadData();
        });
        nav->pushViewController(chooser, true);
    } else if (key == kRowAlarmTime || key == kRowEndDate) {
        // Both time rows open the same picker, filled for the screen's kind.
        toggleDatePicker();
        VTOAnalyticsHelper::sharedInstance().pushViewScreenEventWithScreenName(
            isAlarm() ? "Timers Alarm Set time" : "Timers Sleeptimer Set time");
    } else if (key == kRowWeekdays) {
        if (!nav) return;
        auto picker = ui::UIViewController::make<VTOTimerSettingsWeekdayViewController>(weekdays_);
        // Storing the subscription replaces one from an earlier visit; every set of days the
        // picker reports is written.
        weekdayPickerSubscription_ = picker->weekdaysObservable().observe(
            [weak](const std::set<int>& days) {
                if (auto me = weak.lock()) me->setWeekdays(days);
            },
            true);
        nav->pushViewController(picker, true);
    }
}

// --- the picker ---

void VTOTimerSettingsViewController::toggleDatePicker() {
    if (auto picker = datePicker()) picker->setHidden(!picker->isHidden());
}

void VTOTimerSettingsViewController::hideDatePicker() {
    if (auto picker = datePicker()) picker->setHidden(true);
}

void VTOTimerSettingsViewController::hideDatePickerForTap(ui::CGPoint point) {
    auto picker = datePicker();
    if (!picker || picker->isHidden()) return;
    // Taps on the picker itself keep it open.
    if (picker->frame().contains(point)) return;
    if (auto table = entriesTableView()) {
        const int row = timeRowIndex();
        // Taps on the time row are left to that row's own toggle.
        if (auto cell = table->cellForRowAtIndexPath(ui::NSIndexPath(row, 0))) {
            const ui::CGRect frame = cell->convertRectToView(cell->bounds(), view().get());
            if (frame.contains(point)) return;
        }
    }
    picker->setHidden(true);
}

int VTOTimerSettingsViewController::numberOfComponentsInPickerView(ui::UIPickerView&) {
    // The countdown uses one wheel. The 24-hour clock uses four, with hours and minutes in wheels
    // 1 and 2 and the outer two left as one-row blank wheels; the 12-hour clock uses hour, minute
    // and period.
    if (!isAlarm()) return 1;
    return uses24HourClock() ? 4 : 3;
}

int VTOTimerSettingsViewController::numberOfRowsInComponent(ui::UIPickerView&, int component) {
    if (!isAlarm()) return component == 0 ? static_cast<int>(countdownTimes_.size()) : 1;
    if (uses24HourClock()) {
        if (component == 1) return 24;
        if (component == 2) return 60;
        return 1;
    }
    // 12 hours, 60 minutes, 2 periods.
    if (component == 0) return 12;
    if (component == 1) return 60;
    if (component == 2) return 2;
    return 1;
}

std::string VTOTimerSettingsViewController::pickerTitle(int row, int component) const {
    char text[8];
    if (!isAlarm()) {
        // Countdown titles give the minutes of each choice.
        if (row < 0 || row >= static_cast<int>(countdownTimes_.size())) return {};
        return ns::formatv(ns::localized("vto_timer_spinner_row"),
                           static_cast<std::int64_t>(countdownTimes_[static_cast<std::size_t>(row)]));
    }
    if (uses24HourClock()) {
        if (component != 1 && component != 2) return {};
        // Two digits: row 7 reads "07", well within the buffer.
        std::snprintf(text, sizeof text, "%02d", row);
        return text;
    }
    if (component == 2) return ns::localized(row == 0 ? "AM" : "PM");
    // Row 0 of the hour wheel stands for 12, so the rows read 12, 01, ... 11.
    std::snprintf(text, sizeof text, "%02d", component == 0 && row == 0 ? 12 : row);
    return text;
}

ui::UIViewPtr VTOTimerSettingsViewController::viewForRow(ui::UIPickerView&, int row, int component,
                                                         ui::UIViewPtr reusing) {
    // A label from an earlier row is reused, and only its text changes.
    auto label = std::dynamic_pointer_cast<ui::UILabel>(reusing);
    if (!label) {
        label = ui::UIView::make<ui::UILabel>();
        if (auto font = vto_largeTextFont()) label->setFont(font);
        label->setTextColor(vto_bodyTextColor());
        label->setTextAlignment(ui::NSTextAlignment::Center);
    }
    label->setText(pickerTitle(row, component));
    return label;
}

void VTOTimerSettingsViewController::selectInitialPickerRows() {
    auto picker = datePicker();
    if (!picker) return;
    if (!isAlarm()) {
        // The first choice long enough for the countdown is selected, else the longest: 1200
        // seconds passes 5, 10 and 15 minutes and stops at 30, row 3.
        int row = static_cast<int>(countdownTimes_.size()) - 1;
        for (std::size_t i = 0; i < countdownTimes_.size(); ++i)
            if (countdownTimes_[i] * 60.0 >= countdownTime_) {
                row = static_cast<int>(i);
                break;
            }
        picker->selectRow(row, 0, false);
        return;
    }
    const ns::DateComponents c = ns::Calendar::components(alarmTime_);
    if (uses24HourClock()) {
        picker->selectRow(c.hour, 1, false);
        picker->selectRow(c.minute, 2, false);
    } else {
        // hour % 12 matches the hour wheel, where row 0 shows 12: 14:05 selects 02, 05 and the
        // second period.
        picker->selectRow(c.hour % 12, 0, false);
        picker->selectRow(c.minute, 1, false);
        picker->selectRow(static_cast<int>(period_), 2, false);
    }
}

void VTOTimerSettingsViewController::didSelectRow(ui::UIPickerView&, int row, int component) {
    if (!isAlarm()) {
        if (row >= 0 && row < static_cast<int>(countdownTimes_.size()))
            setCountdownTime(countdownTimes_[static_cast<std::size_t>(row)] * 60.0);
        return;
    }
    // Only the chosen hour and minute change; the date is today's, taken from now.
    const ns::DateComponents now = ns::Calendar::components(ns::Date::now());
    const ns::DateComponents old = ns::Calendar::components(alarmTime_);
    int hour = old.hour;
    int minute = old.minute;
    if (uses24HourClock()) {
        if (component == 1) hour = row;
        else if (component == 2) minute = row;
        else return;
    } else if (component == 2) {
        period_ = row;
        // Changing the period moves the hour by 12: 14:30 set to the first period becomes 2:30,
        // and 9:00 set to the second becomes 21:00.
        if (period_ == 0 && hour > 11) hour -= 12;
        else if (period_ == 1 && hour <= 11) hour += 12;
    } else if (component == 1) {
        minute = row;
    } else if (component == 0) {
        // The hour wheel's row gains 12 in the second period: row 0, shown as 12, is hour 0 in the
        // first period and 12 in the second.
        hour = period_ == 0 ? row : row + 12;
    }
    ns::DateComponents next;
    next.year = now.year;
    next.month = now.month;
    next.day = now.day;
    next.hour = hour;
    next.minute = minute;
    // setAlarmTime writes only if the time differs from the last one written.
    setAlarmTime(ns::Calendar::dateFromComponents(next));
}

}  // namespace vantuo
