// The sleep-timer and alarm screens against a real timer store in the
// test's home, driven by taps on the manual clock.

#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/Archive.h"
#include "notify/views/NotificationScreens.h"
#include "timer/VTOAlarmScheduler.h"
#include "ui/controllers/AlertViewController.h"
#include "ui/controls/UIButton.h"
#include "ui/timer/TimerFixture.h"
#include "ui/timer/VTOTimerSettingsWeekdayViewController.h"

namespace {

using namespace vantuo;
using vantuo::test::localTime;
using vantuo::test::TimerScreenTest;

// Whether a banner with the title is shown or waiting to be.
bool shows(ui::TestDriver&, const std::string& title) {
    for (const auto& banner : MessageBanner::sharedMessage().messages())
        if (banner->title() == title) return true;
    return false;
}

class SleepTimerScreen : public TimerScreenTest {};
class AlarmScreen : public TimerScreenTest {};

TEST_F(SleepTimerScreen, FirstOpenStoresThirtyMinutesAndSwitchingOnCountsFromThatMoment) {
    auto screen = VTOTimerSettingsViewController::timerController();
    show(screen);
    auto timer = store()->sleepTimer();
    EXPECT_EQ(timer->countdownTime(), 1800);
    EXPECT_FALSE(timer->active());
    EXPECT_EQ(rowText(*screen, 1), "Stops in 30 minutes");
    EXPECT_EQ(screen->datePicker()->selectedRowInComponent(0), 3);
    EXPECT_TRUE(screen->datePicker()->isHidden());

    // Ten minutes later the listener switches it on: 30 minutes from now.
    advance(600);
    tapSwitch(*screen);
    timer = store()->sleepTimer();
    EXPECT_TRUE(timer->active());
    EXPECT_EQ(timer->endDate(), ns::Date::now().addingTimeInterval(1800));
    EXPECT_TRUE(shows(*driver_, "The sleep timer is on."));
    // The row counts down whole minutes, rounded up, once a second.
    advance(61);
    EXPECT_EQ(rowText(*screen, 1), "Stops in 29 minutes");

    // A length picked while it runs restarts it.
    tapRow(*screen, 1);
    ASSERT_FALSE(screen->datePicker()->isHidden());
    ASSERT_TRUE(driver_->selectPickerRow(*screen->datePicker(), 0, 0));
    EXPECT_EQ(store()->sleepTimer()->countdownTime(), 300);
    EXPECT_EQ(store()->sleepTimer()->endDate(), ns::Date::now().addingTimeInterval(300));
    advance(241);
    EXPECT_EQ(rowText(*screen, 1), "Stops in 1 minute");

    // A tap outside the picker hides it; switching off shows the banner.
    driver_->tap(ui::CGPoint{200, 300});
    settle();
    EXPECT_TRUE(screen->datePicker()->isHidden()) << driver_->window().hitTest({200, 300}, nullptr)->className();
    MessageBanner::resetForTesting();
    tapSwitch(*screen);
    EXPECT_FALSE(store()->sleepTimer()->active());
    EXPECT_TRUE(shows(*driver_, "The sleep timer is off."));
}

// The timer as the copy beside its file holds it: as it was before the
// last write.
VTOTimerPtr timerBeforeTheLastWrite(VTOTimerType type) {
    const auto previous = ns::Archive::readFile(VTOTimerStore::filePathForType(type)->string() + ".previous");
    return previous ? previous->getObjectAs<VTOTimer>() : nullptr;
}

// A change the listener makes is one write, so the copy that write keeps is
// the timer as it was before it, never a mix of the two (a new length with
// the old end, which a damaged file would have brought back).
TEST_F(SleepTimerScreen, AChangeIsOneWriteSoTheCopyIsTheTimerBeforeIt) {
    auto screen = VTOTimerSettingsViewController::timerController();
    show(screen);
    tapRow(*screen, 1);
    ASSERT_TRUE(driver_->selectPickerRow(*screen->datePicker(), 0, 0));
    const ns::Date firstEnd = ns::Date::now().addingTimeInterval(300);
    advance(60);
    ASSERT_TRUE(driver_->selectPickerRow(*screen->datePicker(), 1, 0));
    ASSERT_EQ(store()->sleepTimer()->countdownTime(), 600);
    const auto before = timerBeforeTheLastWrite(VTOTimerTypeSleep);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->countdownTime(), 300);
    EXPECT_EQ(before->endDate(), firstEnd);
}

TEST_F(SleepTimerScreen, ATimerThatRunsOutWhileShownTurnsTheSwitchOff) {
    playStation(radioStation("1"));
    auto scheduler = VTOAlarmScheduler::create();
    store()->updateTimerOfType(VTOTimerTypeSleep, ns::Value(5400.0), VTOTimerSettingKey::kCountdownTime);
    auto screen = VTOTimerSettingsViewController::timerController();
    show(screen);
    // A stored 90-minute countdown opens on its row.
    EXPECT_EQ(screen->datePicker()->selectedRowInComponent(0), 6);
    tapRow(*screen, 1);
    ASSERT_TRUE(driver_->selectPickerRow(*screen->datePicker(), 0, 0));
    tapSwitch(*screen);
    ASSERT_TRUE(store()->sleepTimer()->active());
    ASSERT_FALSE(radios.empty());
    EXPECT_EQ(radios.back()->pauses, 0);
    advance(301);
    settle();
    // The station paused, and the switch follows the store.
    EXPECT_EQ(radios.back()->pauses, 1);
    EXPECT_FALSE(store()->sleepTimer()->active());
    auto toggle = row<VTOTimerSettingsSwitchCell>(*screen, 0)->toggle();
    EXPECT_FALSE(toggle->isOn());
    EXPECT_FALSE(screen->active());
    // Switching on again starts a new countdown rather than an expired one.
    tapSwitch(*screen);
    EXPECT_EQ(store()->sleepTimer()->endDate(), ns::Date::now().addingTimeInterval(300));
}

TEST_F(AlarmScreen, FirstOpenWritesNowMondayToFridayAndThePlayingStation) {
    playStation(radioStation("5"));
    auto screen = VTOTimerSettingsViewController::alarmController();
    show(screen);
    auto alarm = store()->alarmTimer();
    EXPECT_EQ(alarm->alarmTime(), ns::Date::now());
    EXPECT_EQ(alarm->weekdays(), (std::set<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(alarm->scheduleOnce());
    EXPECT_FALSE(alarm->active());
    EXPECT_EQ(alarm->station().valueForKey("name")->asString(), "Radio 5");
    EXPECT_EQ(rowText(*screen, 0), "Radio 5");
    EXPECT_EQ(rowText(*screen, 2), "6:30 AM");
    EXPECT_EQ(rowText(*screen, 3), "Repeat Mon, Tue, Wed, Thu, Fri");
}

TEST_F(AlarmScreen, AStationPageDoesNotRetargetAnActiveAlarm) {
    store()->updateTimerOfType(VTOTimerTypeAlarm, radioStation("1"), VTOTimerSettingKey::kStation);
    store()->updateTimerOfType(VTOTimerTypeAlarm, ns::Value(true), VTOTimerSettingKey::kActive);
    show(VTOTimerSettingsViewController::alarmControllerWithStation(radioStation("2")));
    EXPECT_EQ(store()->alarmTimer()->station().valueForKey("name")->asString(), "Radio 1");
    // An inactive alarm takes the page's station at once.
    store()->updateTimerOfType(VTOTimerTypeAlarm, ns::Value(false), VTOTimerSettingKey::kActive);
    show(VTOTimerSettingsViewController::alarmControllerWithStation(radioStation("2")));
    EXPECT_EQ(store()->alarmTimer()->station().valueForKey("name")->asString(), "Radio 2");
}

TEST_F(AlarmScreen, AnAlarmWithoutAStationCannotBeSwitchedOn) {
    auto screen = VTOTimerSettingsViewController::alarmController();
    show(screen);
    tapSwitch(*screen);
    EXPECT_FALSE(store()->alarmTimer()->active());
    EXPECT_FALSE(row<VTOTimerSettingsSwitchCell>(*screen, 1)->toggle()->isOn());
    EXPECT_TRUE(shows(*driver_, "Choose a station for the alarm first."));
    EXPECT_EQ(ui::AlertPresenter::shared().count(), 0u);
}

TEST_F(AlarmScreen, TheHintShowsWhenSwitchingOnUntilTheListenerSaysNoMore) {
    store()->updateTimerOfType(VTOTimerTypeAlarm, radioStation("1"), VTOTimerSettingKey::kStation);
    auto screen = VTOTimerSettingsViewController::alarmController();
    show(screen);
    tapSwitch(*screen);
    EXPECT_TRUE(store()->alarmTimer()->active());
    ASSERT_EQ(ui::AlertPresenter::shared().count(), 1u);
    EXPECT_NE(ui::AlertPresenter::shared().lastAlert()->message->find("Keep "), std::string::npos);
    // Switching off shows nothing.
    ASSERT_TRUE(ui::AlertPresenter::shared().tapAction("OK"));
    advance(1);
    settle();
    tapSwitch(*screen);
    EXPECT_EQ(ui::AlertPresenter::shared().count(), 1u);
    tapSwitch(*screen);
    ASSERT_EQ(ui::AlertPresenter::shared().count(), 2u);
    ASSERT_TRUE(ui::AlertPresenter::shared().tapAction("Don't show again"));
    advance(1);
    settle();
    EXPECT_FALSE(ns::UserDefaults::standard().boolForKey(VTOTimerSettingsViewController::kShowAlarmEnabledAlertKey));
    tapSwitch(*screen);
    tapSwitch(*screen);
    EXPECT_EQ(ui::AlertPresenter::shared().count(), 2u);
    // Also for a screen opened later.
    auto again = VTOTimerSettingsViewController::alarmController();
    show(again);
    tapSwitch(*again);
    tapSwitch(*again);
    EXPECT_EQ(ui::AlertPresenter::shared().count(), 2u);
}

// The hint's buttons as drawn: each title's ink keeps the dialog's side
// margins, "Don't show again" included.
TEST_F(AlarmScreen, TheHintsButtonTitlesKeepTheDialogsMargins) {
    store()->updateTimerOfType(VTOTimerTypeAlarm, radioStation("1"), VTOTimerSettingKey::kStation);
    auto screen = VTOTimerSettingsViewController::alarmController();
    show(screen);
    tapSwitch(*screen);
    advance(1);
    settle();
    auto alert = ui::AlertPresenter::visibleAlertController();
    ASSERT_TRUE(alert);
    const ui::CGRect panel = alert->panelFrame();
    constexpr double kMargin = 16;
    for (std::size_t i = 0; i < alert->alert().actions.size(); ++i) {
        SCOPED_TRACE(alert->alert().actions[i].title);
        ui::UIButton* button = alert->buttonForAction(i);
        ASSERT_TRUE(button);
        const ui::CGRect frame = driver_->frameInWindow(*button);
        // The title's ink: pixels that differ from the panel's white.
        double left = 1e9, right = -1e9;
        for (double y = frame.origin.y + 8; y < frame.origin.y + frame.size.height - 8; y += 1)
            for (double x = panel.origin.x + 1; x < panel.origin.x + panel.size.width - 1; x += 0.5) {
                const auto p = driver_->pixelAt({x, y});
                if (p.r + p.g + p.b < 3 * 200) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        ASSERT_LT(left, right) << "no title drawn";
        EXPECT_GE(left - panel.origin.x, kMargin);
        EXPECT_GE(panel.origin.x + panel.size.width - right, kMargin);
    }
}

TEST_F(AlarmScreen, TheOverlayCoversTheScreenUntilNotificationsAreAllowed) {
    center()->setAuthorizationStatus(notify::AuthorizationStatus::Denied);
    auto screen = VTOTimerSettingsViewController::alarmController();
    show(screen);
    ns::DispatchQueue::drainAll();
    settle();
    ASSERT_TRUE(screen->disabledOverlay());
    EXPECT_TRUE(driver_->isVisible(*screen->disabledOverlay()));
    EXPECT_NE(screen->disabledOverlay()->text().find("notifications"), std::string::npos);
    // The overlay takes the taps meant for the rows beneath.
    tapSwitch(*screen);
    EXPECT_FALSE(store()->alarmTimer()->active());

    center()->setAuthorizationStatus(notify::AuthorizationStatus::Authorized);
    ns::NotificationCenter::defaultCenter().post(ui::UIApplicationWillEnterForegroundNotification);
    ns::DispatchQueue::drainAll();
    settle();
    EXPECT_FALSE(driver_->isVisible(*screen->disabledOverlay()));
    // The sleep timer has no overlay.
    center()->setAuthorizationStatus(notify::AuthorizationStatus::Denied);
    auto sleep = VTOTimerSettingsViewController::timerController();
    show(sleep);
    ns::DispatchQueue::drainAll();
    settle();
    EXPECT_FALSE(driver_->isVisible(*sleep->disabledOverlay()));
}

// One "Don't Allow" is not for good: the notice over the alarm screen asks
// again, and a yes there lets the listener set the alarm (the answer lasts
// into the next start); another no keeps the notice and its button.
TEST_F(AlarmScreen, RefusedNotificationsAreAllowedFromTheNoticeAndTheAlarmIsSet) {
    for (const char* second : {notify::AuthorizationDialog::kDontAllow, notify::AuthorizationDialog::kAllow}) {
        SCOPED_TRACE(second);
        const bool allowed = second == std::string(notify::AuthorizationDialog::kAllow);
        // Never asked: the screen puts the question, and the listener says no.
        std::filesystem::remove(home() / "Library/Preferences/UserNotifications.json");
        notify::UserNotificationCenter::resetForTesting();
        notify::installNotificationScreens();
        auto scheduler = VTOAlarmScheduler::create();
        store()->updateTimerOfType(VTOTimerTypeAlarm, radioStation("1"), VTOTimerSettingKey::kStation);
        auto screen = VTOTimerSettingsViewController::alarmController();
        show(screen);
        // The listener answers the system's dialog.
        auto answer = [&](const char* button) {
            ns::DispatchQueue::drainAll();
            settle();
            const auto dialog = ui::AlertPresenter::shared().lastAlert();
            ASSERT_TRUE(dialog && dialog->title == notify::AuthorizationDialog::titleText()) << "no permission dialog";
            ASSERT_TRUE(ui::AlertPresenter::shared().tapAction(button));
            driver_->advance(0.5);
            ns::DispatchQueue::drainAll();
            settle();
        };
        answer(notify::AuthorizationDialog::kDontAllow);
        ASSERT_TRUE(driver_->isVisible(*screen->disabledOverlay()));
        EXPECT_EQ(screen->disabledOverlay()->text().find("system settings"), std::string::npos);
        auto* allow = screen->allowNotificationsButton();
        ASSERT_TRUE(allow && driver_->isWhollyInView(*allow) && allow->bounds().width() > 100);
        EXPECT_EQ(driver_->textOf(*allow), "Allow notifications");
        snapshotIfAsked("alarm-notifications-refused");

        driver_->tap(*allow);
        settle();
        answer(second);
        EXPECT_EQ(driver_->isVisible(*screen->disabledOverlay()), !allowed);
        tapSwitch(*screen);
        if (allowed) {
            ASSERT_TRUE(ui::AlertPresenter::shared().tapAction("OK"));
        }
        advance(1);
        EXPECT_EQ(store()->alarmTimer()->active(), allowed);
        EXPECT_EQ(center()->pendingNotificationRequests().size(), allowed ? 1u : 0u);
        if (!allowed) {
            EXPECT_TRUE(driver_->isWhollyInView(*screen->allowNotificationsButton()));
            continue;
        }
        // The next start keeps the yes.
        notify::UserNotificationCenter::resetForTesting();
        EXPECT_EQ(center()->authorizationStatus(), notify::AuthorizationStatus::Authorized);
        store()->updateTimerOfType(VTOTimerTypeAlarm, ns::Value(false), VTOTimerSettingKey::kActive);
        runUntilIdle();
    }
}

// Picking times on a 12-hour clock: the hour column shows 12 in row 0, the
// period decides the half of the day, whatever the locale calls it.
TEST_F(AlarmScreen, TwelveHourPickerTable) {
    struct Case {
        const char* locale;
        int hour, minute;
        int expectHourRow, expectPeriod;
        std::vector<std::pair<int, int>> picks;  // (column, row)
        int resultHour, resultMinute;
    };
    const Case cases[] = {
        {"en_US", 12, 30, 0, 1, {{2, 0}}, 0, 30},
        {"en_US", 0, 5, 0, 0, {{0, 5}}, 5, 5},
        {"en_US", 0, 5, 0, 0, {{0, 5}, {2, 1}}, 17, 5},
        {"en_US", 9, 0, 9, 0, {{1, 45}}, 9, 45},
        {"ko_KR", 9, 0, 9, 0, {{0, 10}}, 10, 0},
        {"ko_KR", 21, 0, 9, 1, {{0, 10}}, 22, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.hour) + ":" + std::to_string(c.minute));
        setLocale(c.locale);
        store()->updateTimerOfType(VTOTimerTypeAlarm, ns::Value(localTime(2026, 12, 16, c.hour, c.minute)),
                                   VTOTimerSettingKey::kAlarmTime);
        auto screen = VTOTimerSettingsViewController::alarmController();
        show(screen);
        auto& picker = *screen->datePicker();
        ASSERT_EQ(picker.numberOfComponents(), 3);
        EXPECT_EQ(picker.selectedRowInComponent(0), c.expectHourRow);
        EXPECT_EQ(picker.selectedRowInComponent(1), c.minute);
        EXPECT_EQ(picker.selectedRowInComponent(2), c.expectPeriod);
        tapRow(*screen, 2);
        ASSERT_FALSE(picker.isHidden());
        for (const auto& [column, r] : c.picks) ASSERT_TRUE(driver_->selectPickerRow(picker, r, column));
        const auto parts = ns::Calendar::components(*store()->alarmTimer()->alarmTime());
        EXPECT_EQ(parts.hour, c.resultHour);
        EXPECT_EQ(parts.minute, c.resultMinute);
    }
}

TEST_F(AlarmScreen, TwentyFourHourPickerSitsBetweenTwoEmptyColumns) {
    setLocale("de_DE");
    store()->updateTimerOfType(VTOTimerTypeAlarm, ns::Value(localTime(2026, 12, 16, 7, 5)), VTOTimerSettingKey::kAlarmTime);
    auto screen = VTOTimerSettingsViewController::alarmController();
    show(screen);
    auto& picker = *screen->datePicker();
    ASSERT_EQ(picker.numberOfComponents(), 4);
    EXPECT_EQ(picker.numberOfRowsInComponent(0), 1);
    EXPECT_EQ(picker.numberOfRowsInComponent(3), 1);
    EXPECT_EQ(picker.selectedRowInComponent(1), 7);
    EXPECT_EQ(picker.selectedRowInComponent(2), 5);
    EXPECT_EQ(rowText(*screen, 2), "07:05");
    tapRow(*screen, 2);
    ASSERT_TRUE(driver_->selectPickerRow(picker, 17, 1));
    EXPECT_EQ(ns::Calendar::components(*store()->alarmTimer()->alarmTime()).hour, 17);
    EXPECT_EQ(rowText(*screen, 2), "17:05");
}

TEST_F(AlarmScreen, WeekdaysComeBackWhenThePickerDisappears) {
    auto screen = VTOTimerSettingsViewController::alarmController();
    show(screen);
    tapRow(*screen, 3);
    advance(1);
    settle();
    auto* picker = dynamic_cast<VTOTimerSettingsWeekdayViewController*>(nav_->topViewController());
    ASSERT_TRUE(picker);
    const auto texts = driver_->visibleTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Wednesday"), texts.end());
    // Toggling changes nothing until the screen is left.
    for (int day = 0; day < 5; ++day) {
        ASSERT_TRUE(picker->switchForDay(day));
        driver_->tap(*picker->switchForDay(day));
    }
    EXPECT_EQ(store()->alarmTimer()->weekdays(), (std::set<int>{0, 1, 2, 3, 4}));
    nav_->popViewControllerAnimated(false);
    settle();
    EXPECT_EQ(store()->alarmTimer()->weekdays(), std::set<int>{});
    EXPECT_TRUE(store()->alarmTimer()->scheduleOnce());
    EXPECT_EQ(rowText(*screen, 3), "Repeat: never");
}

TEST_F(AlarmScreen, AStoredVolumeOfZeroBecomesTheOutputVolume) {
    media::SystemVolume::setOutputVolume(0.45f);
    auto screen = VTOTimerSettingsViewController::alarmController();
    show(screen);
    auto cell = row<VTOTimerSettingsVolumeCell>(*screen, 4);
    ASSERT_TRUE(cell);
    EXPECT_FLOAT_EQ(cell->volumeSlider()->value(), 0.45f);
    EXPECT_FLOAT_EQ(store()->alarmTimer()->volume(), 0.45f);
}

// Setting an alarm on the screen leaves the scheduler with exactly one
// pending request at the chosen minute.
TEST_F(AlarmScreen, AnAlarmSetOnTheScreenIsScheduledForItsMinute) {
    setLocale("de_DE");
    auto scheduler = VTOAlarmScheduler::create();
    store()->updateTimerOfType(VTOTimerTypeAlarm, radioStation("1"), VTOTimerSettingKey::kStation);
    auto screen = VTOTimerSettingsViewController::alarmController();
    show(screen);
    tapSwitch(*screen);
    ASSERT_TRUE(ui::AlertPresenter::shared().tapAction("OK"));
    advance(1);
    tapRow(*screen, 2);
    ASSERT_TRUE(driver_->selectPickerRow(*screen->datePicker(), 31, 2));
    runUntilIdle();
    const auto pending = center()->pendingNotificationRequests();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(center()->nextTriggerDate("VTOAlarmTimeReachedNotification"), localTime(2026, 12, 16, 6, 31));
}

// The alarm's time is written with its days in one write: the copy holds
// the alarm at its old time.
TEST_F(AlarmScreen, AChangeIsOneWriteSoTheCopyIsTheAlarmBeforeIt) {
    setLocale("de_DE");
    auto screen = VTOTimerSettingsViewController::alarmController();
    show(screen);
    tapRow(*screen, 2);
    ASSERT_TRUE(driver_->selectPickerRow(*screen->datePicker(), 31, 2));
    runUntilIdle();
    ASSERT_EQ(ns::Calendar::components(*store()->alarmTimer()->alarmTime()).minute, 31);
    const auto before = timerBeforeTheLastWrite(VTOTimerTypeAlarm);
    ASSERT_TRUE(before && before->alarmTime());
    EXPECT_EQ(ns::Calendar::components(*before->alarmTime()).minute, 30);
    EXPECT_EQ(before->weekdays(), (std::set<int>{0, 1, 2, 3, 4}));
}

// The screens laid out on a phone and on the pad: rows of 50 and 60
// points below the navigation bar, the picker's 180 points at the bottom.
TEST_F(AlarmScreen, ScreensLayOutOnPhoneAndPad) {
    playStation(radioStation("5"));
    for (const std::string profile : {"phone-4.7", "pad"}) {
        SCOPED_TRACE(profile);
        const double rowHeight = profile == "pad" ? 60 : 50;
        auto sleep = VTOTimerSettingsViewController::timerController();
        show(sleep, profile);
        EXPECT_DOUBLE_EQ(row(*sleep, 1)->frame().height(), rowHeight);
        snapshotIfAsked("timer-sleep-" + profile);
        tapRow(*sleep, 1);
        const ui::CGRect picker = driver_->frameInWindow(*sleep->datePicker());
        EXPECT_DOUBLE_EQ(picker.height(), 180);
        EXPECT_DOUBLE_EQ(picker.maxY(), host_->window().bounds().height());
        snapshotIfAsked("timer-sleep-picker-" + profile);

        auto alarm = VTOTimerSettingsViewController::alarmController();
        show(alarm, profile);
        EXPECT_DOUBLE_EQ(row(*alarm, 4)->frame().height(), rowHeight);
        EXPECT_EQ(rowText(*alarm, 0), "Radio 5");
        snapshotIfAsked("timer-alarm-" + profile);
        tapRow(*alarm, 2);
        snapshotIfAsked("timer-alarm-picker-" + profile);
    }
}

}  // namespace
