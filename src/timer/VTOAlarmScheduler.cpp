/*
 * Turns the timer store's sleep and alarm timers into actions. The sleep timer becomes a repeating
 * one-second timer on the main queue that posts the pause notification once the end date is
 * reached. The alarm becomes a single pending calendar notification; when a notification delegate
 * reports it, executeAlarm plays the alarm's station, falls back to the bundled ringtone, and then
 * re-arms or switches off the alarm. A one-time alarm's armed date is kept in user defaults, so a
 * passed alarm can be switched off at launch or on activation. Instances must come from create(),
 * because every callback reaches the scheduler through weak_from_this.
 */
#include "timer/VTOAlarmScheduler.h"

#include <algorithm>
#include <mutex>
#include <tuple>

#include "foundation/Bundle.h"
#include "foundation/Calendar.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/TerminalText.h"
#include "foundation/UserDefaults.h"
#include "model/PlayRequest.h"
#include "notify/UserNotificationCenter.h"
#include "playback/GoogleCastManager.h"
#include "playback/VTOStreamer.h"
#include "playback/VTOStreamerSession.h"
#include "timer/VTOAlarmRingtone.h"
#include "timer/VTOTimerAlert.h"
#include "timer/VTOTimerStore.h"

namespace vantuo {

namespace {

// One handler serves every scheduler and is read by stationNotAllowedAlert; the mutex lets
// setAlertHandler run from any thread.
std::mutex gAlertMutex;
VTOAlarmScheduler::AlertHandler gAlertHandler;

std::optional<std::string> stringForKey(const ns::Value& station, std::string_view key) {
    const auto value = station.valueForKey(key);
    if (!value || !value->isString()) return std::nullopt;
    return *value->getString();
}

// A VTOStation answers through isAllowed; a play-info dictionary carries the
// key. No station, or no answer, is not allowed.
bool stationIsAllowed(const ns::Value& station) {
    if (station.isNull()) return false;
    const auto value = station.valueForKey("isAllowed");
    // Only a number counts, so a string or a missing key makes the station not allowed, and the
    // alarm shows the alert instead of playing.
    return value && value->isNumber() && value->asBool();
}

}  // namespace

std::shared_ptr<VTOAlarmScheduler> VTOAlarmScheduler::create() {
    // subscribe runs only after make_shared, because weak_from_this is empty during construction
    // and the observers would then never reach the scheduler.
    auto scheduler = std::make_shared<VTOAlarmScheduler>();
    scheduler->subscribe();
    return scheduler;
}

VTOAlarmScheduler::~VTOAlarmScheduler() {
    if (sleepTimer_) sleepTimer_->invalidate();
}

void VTOAlarmScheduler::setAlertHandler(AlertHandler handler) {
    std::lock_guard lock(gAlertMutex);
    gAlertHandler = std::move(handler);
}

void VTOAlarmScheduler::subscribe() {
    // Before the alarm is armed again from the store.
    switchOffPassedOneTimeAlarm();
    auto store = VTOTimerStore::sharedStore();
    std::weak_ptr<VTOAlarmScheduler> weak = weak_from_this();
    // The observers hold only a weak pointer, so the store does not keep the scheduler alive; once
    // the scheduler is gone, their calls do nothing.
    sleepSubscription_ = store->sleepTimerObservable().observe([weak](const VTOTimerPtr& timer) {
        if (auto self = weak.lock()) self->onSleepTimer(timer);
    });
    alarmSubscription_ = store->alarmTimerObservable().observe([weak](const VTOTimerPtr& timer) {
        if (auto self = weak.lock()) self->onAlarmTimer(timer);
    });
}

void VTOAlarmScheduler::onSleepTimer(const VTOTimerPtr& timer) {
    auto current = std::make_pair(timer->active(), timer->endDate());
    // A repeat of the same active flag and end date is ignored, so a second report of the same
    // state does not restart the countdown.
    if (lastSleep_ == current) return;
    lastSleep_ = current;
    if (timer->active() && timer->endDate()) {
        scheduleSleepTimer(*timer->endDate());
    } else {
        cancelSleepTimer();
    }
}

void VTOAlarmScheduler::onAlarmTimer(const VTOTimerPtr& timer) {
    auto current = std::make_tuple(timer->active(), timer->alarmTime(), timer->weekdays());
    if (lastAlarm_ == current) return;
    lastAlarm_ = current;
    // An empty weekday set still arms a one-time alarm; the alarm is cancelled only when the timer
    // is inactive or its time or weekday set is missing.
    if (timer->active() && timer->alarmTime() && timer->weekdays()) {
        scheduleAlarmTimer(*timer->alarmTime(), *timer->weekdays());
    } else {
        cancelAlarmNotification();
        ns::UserDefaults::standard().removeObjectForKey(kOneTimeAlarmDateKey);
    }
}

// A one-time alarm whose moment has passed has had its turn, whether its
// notification reached the application or was dismissed outside it; left
// active it would be armed for the next day.
void VTOAlarmScheduler::switchOffPassedOneTimeAlarm() {
    auto& defaults = ns::UserDefaults::standard();
    const auto armed = defaults.objectForKey(kOneTimeAlarmDateKey);
    const auto date = armed ? armed->getDate() : std::nullopt;
    // A missing date, or one still ahead, leaves the alarm alone. The date is removed before the
    // store is changed, so each passed date is acted on once.
    if (!date || *date > ns::Date::now()) return;
    defaults.removeObjectForKey(kOneTimeAlarmDateKey);
    const auto alarm = VTOTimerStore::sharedStore()->alarmTimer();
    if (alarm->active() && alarm->scheduleOnce())
        VTOTimerStore::sharedStore()->updateTimerOfType(VTOTimerTypeAlarm, ns::Value(false), VTOTimerSettingKey::kActive);
}

// --- sleep timer ---

void VTOAlarmScheduler::scheduleSleepTimer(ns::Date endDate) {
    std::weak_ptr<VTOAlarmScheduler> weak = weak_from_this();
    // The timer is created on the main queue. Cancelling first keeps at most one repeating timer,
    // and its pause comes up to about a second after the end date.
    ns::DispatchQueue::main()->async([weak, endDate] {
        auto self = weak.lock();
        if (!self) return;
        self->cancelSleepTimer();
        self->sleepTimerEndDate_ = endDate;
        self->sleepTimer_ = ns::Timer::scheduled(1.0, true, [weak](ns::Timer&) {
            if (auto s = weak.lock()) s->doSleepTimerTick();
        });
    });
}

void VTOAlarmScheduler::cancelSleepTimer() {
    if (sleepTimer_) sleepTimer_->invalidate();
    sleepTimer_.reset();
}

void VTOAlarmScheduler::doSleepTimerTick() {
    if (sleepTimerEndDate_ && ns::Date::now() >= *sleepTimerEndDate_) executeSleepTimer();
}

void VTOAlarmScheduler::executeSleepTimer() {
    // The application's pause, as the play buttons ask it: the router
    // pauses the local radio, and while casting the receiver pauses too
    // (a listener asleep by the speaker is not to be woken by it), with
    // every control following. Marked as the end of listening: a receiver
    // that plays on after it is stopped.
    ns::NotificationCenter::defaultCenter().post(kPauseNotification, this,
                                                 ns::Value::dict({{kPauseEndsListeningKey, true}}));
    cancelSleepTimer();
    VTOTimerStore::sharedStore()->updateTimerOfType(VTOTimerTypeSleep, ns::Value(false), VTOTimerSettingKey::kActive);
}

void VTOAlarmScheduler::applicationDidBecomeActive() {
    switchOffPassedOneTimeAlarm();
    // An end date that has already passed on activation pauses at once instead of waiting for the
    // next tick.
    if (sleepTimer_ && sleepTimerEndDate_ && *sleepTimerEndDate_ <= ns::Date::now()) {
        executeSleepTimer();
        cancelSleepTimer();
    }
    // A repeating alarm whose notification was dismissed outside the
    // application would otherwise never ring again.
    const auto alarm = VTOTimerStore::sharedStore()->alarmTimer();
    // Re-arming replaces the pending request, because scheduleAlarmTimer cancels it first;
    // one-time alarms, which have empty weekdays, are left to switchOffPassedOneTimeAlarm.
    if (alarm->active() && !alarm->scheduleOnce() && alarm->alarmTime() && alarm->weekdays() &&
        !alarm->weekdays()->empty())
        scheduleAlarmTimer(*alarm->alarmTime(), *alarm->weekdays());
}

// --- alarm ---

void VTOAlarmScheduler::handleAlarmClockNotification() { executeAlarm(); }

bool VTOAlarmScheduler::handleNotificationRequest(const std::string& requestIdentifier) {
    // Any other identifier returns false and does nothing.
    if (requestIdentifier != kAlarmNotificationIdentifier) return false;
    handleAlarmClockNotification();
    return true;
}

void VTOAlarmScheduler::scheduleAlarmTimer(ns::Date alarmTime, const std::set<int>& weekdays) {
    cancelAlarmNotification();
    const auto date = getScheduleDateForAlarmTime(alarmTime, weekdays);
    // Only a one-time alarm, with no weekdays, records its date for switchOffPassedOneTimeAlarm; a
    // repeating alarm clears the date.
    if (weekdays.empty())
        ns::UserDefaults::standard().set(kOneTimeAlarmDateKey, ns::Value(date));
    else
        ns::UserDefaults::standard().removeObjectForKey(kOneTimeAlarmDateKey);
    const auto c = ns::Calendar::components(date);

    notify::NotificationContent content;
    const auto name = stringForKey(VTOTimerStore::sharedStore()->alarmTimer()->station(), "name");
    content.body = ns::localized("vto_btn_alarm");
    // With a station name, the body reads as the localized alarm word, a colon and the name;
    // without one, it is the word alone.
    if (name) content.body += ": " + ns::shownInSentence(*name);
    content.sound = VTOAlarmRingtone::kSoundName;

    // Year, month, day, hour and minute are all matched and the trigger does not repeat, so each
    // request fires once; executeAlarm arms the next one.
    notify::DateMatchComponents match;
    match.year = c.year;
    match.month = c.month;
    match.day = c.day;
    match.hour = c.hour;
    match.minute = c.minute;
    notify::UserNotificationCenter::current()->addNotificationRequest(
        {kAlarmNotificationIdentifier, std::move(content), notify::CalendarTrigger(match, false)},
        [](std::optional<ns::Error>) {});
}

void VTOAlarmScheduler::cancelAlarmNotification() {
    notify::UserNotificationCenter::current()->removePendingNotificationRequests({kAlarmNotificationIdentifier});
}

ns::Date VTOAlarmScheduler::getScheduleDateForAlarmTime(ns::Date alarmTime, const std::set<int>& weekdays,
                                                        ns::Date now) {
    const auto today = ns::Calendar::components(now);
    const auto alarm = ns::Calendar::components(alarmTime);
    // Shifts the calendar weekday so that a value of 2 gives index 0 and a value of 1 gives 6; the
    // weekday set uses these indices.
    const int todayIndex = (today.weekday + 5) % 7;

    ns::DateComponents at = today;
    at.hour = alarm.hour;
    at.minute = alarm.minute;
    at.second = 10;
    at.nanosecond = 0;
    const ns::Date todayAtAlarm = ns::Calendar::dateFromComponents(at);

    const bool todayQualifies = weekdays.empty() || weekdays.count(todayIndex);
    // Today counts only when the alarm minute is strictly later than the current one, so an alarm
    // at 7:30 checked at 7:30 moves to a later day.
    if (todayQualifies && alarm.hour * 60 + alarm.minute > today.hour * 60 + today.minute) return todayAtAlarm;
    if (weekdays.empty()) return ns::Calendar::addingDays(todayAtAlarm, 1);
    auto later = weekdays.upper_bound(todayIndex);
    // Example: with weekdays {0, 2}, today at index 2 and the time passed, there is no later
    // index, so the target is 0 + 7 and the alarm moves 5 days on; from index 1 it moves 1 day, to
    // index 2.
    const int target = later != weekdays.end() ? *later : *weekdays.begin() + 7;
    return ns::Calendar::addingDays(todayAtAlarm, target - todayIndex);
}

void VTOAlarmScheduler::executeAlarm() {
    const auto alarm = VTOTimerStore::sharedStore()->alarmTimer();
    const auto& station = alarm->station();
    // A station that is not allowed shows the alert on the main queue and returns before the
    // re-arming below, so nothing plays and the alarm is neither re-armed nor switched off here.
    if (!stationIsAllowed(station)) {
        std::weak_ptr<VTOAlarmScheduler> weak = weak_from_this();
        ns::DispatchQueue::main()->async([weak] {
            if (auto self = weak.lock()) self->stationNotAllowedAlert();
        });
        return;
    }

    auto radio = VTOStreamerSession::sharedInstance()->radioWithStation(station);
    if (radio && radio->qzRadio()) {
        // A volume of 0 or less keeps the radio's current volume.
        if (alarm->volume() > 0) radio->qzRadio()->setVolume(alarm->volume());
        // The Wi-Fi-only rule refuses the stream (with its own alert); an
        // alarm must still wake the listener.
        const bool refused = ns::UserDefaults::standard().boolForKey(kWiFiOnlySwitchKey) &&
                             !VTOStreamer::isReachableViaWiFi();
        // The watcher is installed before play so that the stream's first status report cannot be
        // missed.
        watchAlarmPlayback();
        radio->play();
        if (refused) VTOAlarmRingtone::play();
    } else {
        // No stream to play.
        VTOAlarmRingtone::play();
    }

    // Otherwise a repeating alarm is armed for its next day from the current settings.
    if (alarm->scheduleOnce()) {
        // A one-time alarm has done its work; left active it would ring again
        // at the next launch.
        VTOTimerStore::sharedStore()->updateTimerOfType(VTOTimerTypeAlarm, ns::Value(false),
                                                        VTOTimerSettingKey::kActive);
    } else if (alarm->alarmTime() && alarm->weekdays()) {
        scheduleAlarmTimer(*alarm->alarmTime(), *alarm->weekdays());
    }
}

// The station's first report decides: playing, or the ringtone when it
// fails (an unreachable stream, or the Wi-Fi-only rule).
void VTOAlarmScheduler::watchAlarmPlayback() {
    std::weak_ptr<VTOAlarmScheduler> weak = weak_from_this();
    // Shared by every call of the observer, so only the first playing or error report acts; other
    // statuses, and a missing status read as -1, are ignored.
    auto decided = std::make_shared<bool>(false);
    alarmPlayback_ = ns::NotificationCenter::defaultCenter().addObserver(
        kStreamChangedNotification, nullptr, nullptr, [weak, decided](const ns::Notification& n) {
            const auto status = n.userInfo.get(kStreamChangedStreamStatusKey).asInt(-1);
            if (*decided || (status != VTOStreamStatusPlaying && status != VTOStreamStatusError)) return;
            *decided = true;
            if (status == VTOStreamStatusError) VTOAlarmRingtone::play();
            // The observer is removed through the main queue rather than inside its own callback.
            ns::DispatchQueue::main()->async([weak] {
                if (auto s = weak.lock()) s->alarmPlayback_.remove();
            });
        });
}

void VTOAlarmScheduler::stationNotAllowedAlert() {
    AlertHandler handler;
    {
        std::lock_guard lock(gAlertMutex);
        handler = gAlertHandler;
    }
    VTOTimerAlert::show(ns::localized("vto_msg_error_blacklist_station"), handler);
}

void VTOAlarmNotificationDelegate::willPresentNotification(notify::UserNotificationCenter&,
                                                           const notify::Notification& notification,
                                                           std::function<void(unsigned)> completion) {
    // Every presented notification is passed on, and the scheduler ignores all but the alarm's.
    // The system is told to present nothing, and the completion runs even when the scheduler is
    // gone.
    if (auto scheduler = scheduler_.lock()) scheduler->handleNotificationRequest(notification.request.identifier);
    if (completion) completion(notify::kPresentationNone);
}

void VTOAlarmNotificationDelegate::didReceiveNotificationResponse(notify::UserNotificationCenter&,
                                                                  const notify::NotificationResponse& response,
                                                                  std::function<void()> completion) {
    if (auto scheduler = scheduler_.lock())
        scheduler->handleNotificationRequest(response.notification.request.identifier);
    if (completion) completion();
}

}  // namespace vantuo
