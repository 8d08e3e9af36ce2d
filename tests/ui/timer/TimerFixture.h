#pragma once

// The frame of the timer screens' tests: a real timer store in the test's
// temporary home, the playback stand-ins (scripted radios), the
// notification centre, and a screen shown in a navigation controller on a
// headless phone, driven on the manual clock.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/Bundle.h"
#include "foundation/Calendar.h"
#include "foundation/UserDefaults.h"
#include "media/MPVolumeView.h"
#include "notify/UserNotificationCenter.h"
#include "playback/PlaybackFixture.h"
#include "playback/VTOAdScheduler.h"
#include "playback/VTOStreamerSession.h"
#include "timer/VTOTimerStore.h"
#include "ui/AlertPresenter.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/host/HeadlessHost.h"
#include "ui/host/Screen.h"
#include "ui/kit/MessageBanner.h"
#include "ui/testing/TestDriver.h"
#include "ui/timer/VTOTimerSettingsCell.h"
#include "ui/timer/VTOTimerSettingsViewController.h"

namespace vantuo::test {

// Local wall time in the tests' zone.
inline ns::Date localTime(int y, int mo, int d, int h, int mi, int s = 0) {
    ns::DateComponents c;
    c.year = y, c.month = mo, c.day = d, c.hour = h, c.minute = mi, c.second = s;
    return ns::Calendar::dateFromComponents(c);
}

class TimerScreenTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        setLocale("en_US");
        VTOTimerStore::resetSharedForTesting();
        notify::UserNotificationCenter::resetForTesting();
        center()->setAuthorizationStatus(notify::AuthorizationStatus::Authorized);
        ui::AlertPresenter::resetForTesting();
        MessageBanner::resetForTesting();
        ns::UserDefaults::standard().registerDefaults(
            {{VTOTimerSettingsViewController::kShowAlarmEnabledAlertKey, ns::Value(true)}});
        // Wednesday 16 December 2026, 06:30.
        clock_->setWallTime(localTime(2026, 12, 16, 6, 30));
        // The application's play and pause requests (the sleep timer's end
        // is one) reach the radio through it.
        router_ = VTOAdScheduler::initWithRootViewController({});
    }
    void TearDown() override {
        router_.reset();
        if (host_) host_->window().setRootViewController(nullptr);
        nav_.reset();
        runUntilIdle();
        host_.reset();
        if (!radios.empty())
            if (auto radio = VTOStreamerSession::sharedInstance()->radio()) letGo(*radio);
        media::SystemVolume::resetForTesting();
        notify::UserNotificationCenter::resetForTesting();
        VTOTimerStore::resetSharedForTesting();
        ::unsetenv("VANTUO_LOCALE");
        ns::Locale::resetForTesting();
        PlaybackTest::TearDown();
    }

    static void setLocale(const std::string& identifier) {
        ::setenv("VANTUO_LOCALE", identifier.c_str(), 1);
        ns::Locale::resetForTesting();
    }
    static std::shared_ptr<notify::UserNotificationCenter> center() { return notify::UserNotificationCenter::current(); }
    static std::shared_ptr<VTOTimerStore> store() { return VTOTimerStore::sharedStore(); }

    // Shows the screen as the root of a navigation controller.
    void show(const ui::UIViewControllerPtr& screen, const std::string& profile = "phone-4.7") {
        if (host_) host_->window().setRootViewController(nullptr);
        host_ = std::make_unique<ui::HeadlessHost>(*ui::Screen::named(profile));
        driver_ = std::make_unique<ui::TestDriver>(*host_);
        nav_ = ui::UIViewController::make<ui::UINavigationController>(screen);
        host_->window().setRootViewController(nav_);
        settle();
    }
    void settle() {
        runUntilIdle();
        host_->renderFrame();
        runUntilIdle();
        host_->renderFrame();
    }

    // The row's cell of the screen's table.
    template <class Cell = VTOTimerSettingsCell>
    std::shared_ptr<Cell> row(VTOTimerSettingsViewController& screen, int index) {
        settle();
        return std::dynamic_pointer_cast<Cell>(screen.entriesTableView()->cellForRowAtIndexPath(ui::NSIndexPath(index, 0)));
    }
    std::string rowText(VTOTimerSettingsViewController& screen, int index) {
        auto cell = row(screen, index);
        return cell ? cell->titleLabel()->text() : std::string("<no row>");
    }
    // Flips the switch of the screen's "active" row as the listener does.
    void tapSwitch(VTOTimerSettingsViewController& screen) {
        const int index = screen.isAlarm() ? 1 : 0;
        auto cell = row<VTOTimerSettingsSwitchCell>(screen, index);
        ASSERT_TRUE(cell && cell->toggle());
        driver_->tap(*cell->toggle());
        settle();
    }
    void tapRow(VTOTimerSettingsViewController& screen, int index) {
        auto cell = row(screen, index);
        ASSERT_TRUE(cell);
        driver_->tap(driver_->frameInWindow(*cell).center());
        settle();
    }
    // Plays a station through the session (the scripted radio).
    void playStation(const ns::Value& station) {
        auto radio = VTOStreamerSession::sharedInstance()->radioWithStation(station);
        ASSERT_TRUE(radio);
        radio->play();
        runUntilIdle();
    }

    // With VANTUO_SNAPSHOT_DIR set, the window as a PNG there (to look at).
    void snapshotIfAsked(const std::string& name) {
        if (const char* dir = std::getenv("VANTUO_SNAPSHOT_DIR")) {
            host_->renderFrame();
            driver_->snapshot(std::filesystem::path(dir) / (name + ".png"));
        }
    }

    std::unique_ptr<ui::HeadlessHost> host_;
    std::unique_ptr<ui::TestDriver> driver_;
    std::shared_ptr<ui::UINavigationController> nav_;
    std::unique_ptr<VTOAdScheduler> router_;
};

}  // namespace vantuo::test
