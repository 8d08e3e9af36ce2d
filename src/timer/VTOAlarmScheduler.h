#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "foundation/Date.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Observable.h"
#include "foundation/Timer.h"
#include "notify/UserNotificationCenter.h"
#include "timer/VTOTimer.h"
#include "ui/AlertPresenter.h"

inline constexpr const char* kAlarmNotificationIdentifier = "VTOAlarmTimeReachedNotification";
// The moment a one-time alarm was armed for (a date in the user defaults),
// so that a launch or an activation after it knows the alarm has had its
// turn even when its notification never reached the application.
inline constexpr const char* kOneTimeAlarmDateKey = "VTOOneTimeAlarmDate";

// Turns the two stored timers into actions: the sleep timer pauses the
// current radio when its end date has come (a clock ticking every second on
// the main run loop); the alarm keeps exactly one pending local
// notification for its next moment and plays its station when the
// application is handed that notification. Made once at launch; lives for
// the process. Main thread only.
class VTOAlarmScheduler : public std::enable_shared_from_this<VTOAlarmScheduler> {
public:
    // Subscribes to the shared timer store (its current timers at once).
    static std::shared_ptr<VTOAlarmScheduler> create();
    ~VTOAlarmScheduler();

    // How the alert of a station that must not be played is shown; the
    // application installs its own presenter at launch. Without one the
    // alert goes to the shared alert presenter.
    using AlertHandler = std::function<void(ui::UIAlertController)>;
    static void setAlertHandler(AlertHandler handler);

    // The application received the alarm notification (shown in front,
    // tapped, or one of its actions).
    void handleAlarmClockNotification();
    // For the application's notification-centre delegate: runs the alarm
    // when the request is the alarm's; false for any other request.
    bool handleNotificationRequest(const std::string& requestIdentifier);
    // Runs out a sleep timer that ended while the clock did not tick, and
    // arms a repeating alarm again (its pending request may have been
    // dismissed outside the application).
    void applicationDidBecomeActive();

    void scheduleSleepTimer(ns::Date endDate);
    void cancelSleepTimer();
    void doSleepTimerTick();
    void executeSleepTimer();
    bool sleepTimerRunning() const { return sleepTimer_ != nullptr; }

    void scheduleAlarmTimer(ns::Date alarmTime, const std::set<int>& weekdays);
    void cancelAlarmNotification();
    // The next moment of an alarm at the time of day of `alarmTime` on the
    // weekdays (0 Monday ... 6 Sunday; empty: the next occurrence on any
    // day), second 10, strictly after the current minute. Days are calendar
    // days, so the wall time survives a change of daylight-saving time.
    static ns::Date getScheduleDateForAlarmTime(ns::Date alarmTime, const std::set<int>& weekdays,
                                                ns::Date now = ns::Date::now());

    void executeAlarm();
    void stationNotAllowedAlert();

    VTOAlarmScheduler() = default;

private:
    void subscribe();
    void switchOffPassedOneTimeAlarm();
    void onSleepTimer(const VTOTimerPtr& timer);
    void onAlarmTimer(const VTOTimerPtr& timer);
    void watchAlarmPlayback();

    ns::Observable<VTOTimerPtr>::Subscription sleepSubscription_;
    ns::Observable<VTOTimerPtr>::Subscription alarmSubscription_;
    std::optional<std::pair<bool, std::optional<ns::Date>>> lastSleep_;
    std::optional<std::tuple<bool, std::optional<ns::Date>, std::optional<std::set<int>>>> lastAlarm_;

    ns::TimerPtr sleepTimer_;
    std::optional<ns::Date> sleepTimerEndDate_;
    ns::NotificationCenter::Token alarmPlayback_;
};

// A notification-centre delegate for an application that has no other
// notifications: the alarm's notification, shown in front (presented with no
// banner and no sound, since the station itself starts) or answered, rings
// the alarm.
class VTOAlarmNotificationDelegate : public notify::UserNotificationCenterDelegate {
public:
    explicit VTOAlarmNotificationDelegate(std::weak_ptr<VTOAlarmScheduler> scheduler)
        : scheduler_(std::move(scheduler)) {}
    void willPresentNotification(notify::UserNotificationCenter& center, const notify::Notification& notification,
                                 std::function<void(unsigned)> completion) override;
    void didReceiveNotificationResponse(notify::UserNotificationCenter& center,
                                        const notify::NotificationResponse& response,
                                        std::function<void()> completion) override;

private:
    std::weak_ptr<VTOAlarmScheduler> scheduler_;
};
