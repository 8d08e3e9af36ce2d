// The docking-mode settings: defaults written on first opening, stored
// values kept, the master switch hiding the other sections and switching
// the docking timer off, the delay's checkmark.

#include <gtest/gtest.h>

#include "app/VTODockingModeTimer.h"
#include "foundation/DispatchQueue.h"
#include "foundation/UserDefaults.h"
#include "platform/ui/testing/UIHostFixture.h"
#include "sdk/TagManager.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/settings/VTODockingModesController.h"

namespace {

using namespace vantuo;

// Each test starts with tracking on, a recording tag manager installed as the shared one and a
// freshly built analytics helper, so the recorder holds only events caused by the test itself.
class DockingModesTest : public ui::UIHostFixture {
protected:
    void SetUp() override {
        UIHostFixture::SetUp();
        ns::UserDefaults::standard().set(kTrackingSwitchKey, ns::Value(true));
        tags_ = std::make_shared<sdk::TagManagerRecorder>();
        sdk::TagManager::setShared(tags_);
        VTOAnalyticsHelper::resetSharedForTesting();
        VTOAnalyticsHelper::sharedInstance();
        // Queued work from creating the helper runs first and is then cleared, so whatever the
        // helper sends while starting never shows up in `clicks()`.
        ns::DispatchQueue::drainAll();
        tags_->clear();
    }
    // The screen goes away and its pending work runs while the recorder is still installed; only
    // then are the shared tag manager and helper reset, so no later test inherits them.
    void TearDown() override {
        host->window().setRootViewController(nullptr);
        runUntilIdle();
        sdk::TagManager::setShared(nullptr);
        VTOAnalyticsHelper::resetSharedForTesting();
        UIHostFixture::TearDown();
    }
    // A new controller inside a navigation controller becomes the window's root, replacing any
    // earlier screen; running pending work and rendering one frame gives the table its cells
    // before the test reads them.
    std::shared_ptr<VTODockingModesController> open() {
        auto screen = ui::UIViewController::make<VTODockingModesController>();
        host->window().setRootViewController(ui::UIViewController::make<ui::UINavigationController>(screen));
        runUntilIdle();
        host->renderFrame();
        return screen;
    }
    // The frame is rendered first so accessories reflect the latest tap; then the titles of the
    // four delay rows, indices 0 to 3, that carry a checkmark are collected, one for a consistent
    // screen.
    std::vector<std::string> checkmarks(VTODockingModesController& screen) {
        std::vector<std::string> out;
        host->renderFrame();
        for (int i = 0; i < 4; ++i)
            if (screen.delayCell(i)->accessoryType() == ui::UITableViewCellAccessoryType::Checkmark)
                out.push_back(screen.delayCell(i)->textLabel().text());
        return out;
    }
    // Queues are drained so events sent asynchronously reach the recorder; the result is the
    // scheme of every record whose event is "click", in the order sent.
    std::vector<std::string> clicks() {
        ns::DispatchQueue::drainAll();
        std::vector<std::string> out;
        for (const auto& r : tags_->records())
            if (r.count("event") && r.at("event").asString() == "click") out.push_back(r.at("scheme").asString());
        return out;
    }
    std::shared_ptr<sdk::TagManagerRecorder> tags_;
};

// The stored head-set value and delay survive the first opening, while the three switches with no
// stored value are written as true.
TEST_F(DockingModesTest, FirstOpeningWritesTheDefaultsAndStoredValuesStay) {
    auto& defaults = ns::UserDefaults::standard();
    defaults.set(kVTOHeadSetSwitchKey, ns::Value(true));
    defaults.set(kVTODockingModeDelayKey, ns::Value(10));
    auto screen = open();
    EXPECT_EQ(defaults.objectForKey(kVTODockingModeSwitchKey), ns::Value(true));
    EXPECT_EQ(defaults.objectForKey(kVTOCarAudioSwitchKey), ns::Value(true));
    EXPECT_EQ(defaults.objectForKey(kVTOLineInSwitchKey), ns::Value(true));
    EXPECT_EQ(defaults.objectForKey(kVTOHeadSetSwitchKey), ns::Value(true));
    EXPECT_EQ(defaults.objectForKey(kVTODockingModeDelayKey)->asInt(), 10);
    EXPECT_TRUE(screen->headSet()->toggleSwitch()->isOn());
    EXPECT_EQ(screen->tableView()->numberOfSections(), 3);
    EXPECT_EQ(checkmarks(*screen), std::vector<std::string>{"10 seconds"});

    // A tap on a delay row moves the checkmark and stores it.
    driver->tap(*screen->delayCell(3));
    // Row 3 is the 30-second delay; the tap both stores 30 and moves the single checkmark.
    EXPECT_EQ(defaults.objectForKey(kVTODockingModeDelayKey)->asInt(), 30);
    EXPECT_EQ(checkmarks(*screen), std::vector<std::string>{"30 seconds"});

    // A fresh install gets 20 seconds and the headphones off.
    for (const char* key : {kVTODockingModeSwitchKey, kVTOCarAudioSwitchKey, kVTOLineInSwitchKey,
                            kVTOHeadSetSwitchKey, kVTODockingModeDelayKey})
        defaults.removeObjectForKey(key);
    // With all five keys removed, reopening writes the install defaults; none of this opening or
    // tapping records a click.
    screen = open();
    EXPECT_EQ(defaults.objectForKey(kVTOHeadSetSwitchKey), ns::Value(false));
    EXPECT_EQ(checkmarks(*screen), std::vector<std::string>{"20 seconds"});
    EXPECT_TRUE(clicks().empty());
}

TEST_F(DockingModesTest, TheMasterSwitchHidesTheOutputsAndStopsDocking) {
    auto screen = open();
    EXPECT_TRUE(VTODockingModeTimer::dockingModeEnabled());
    driver->tap(*screen->dockingMode()->toggleSwitch());
    host->renderFrame();
    // With the master switch off only its own section remains, the stored switch is false and the
    // timer reads docking as disabled.
    EXPECT_EQ(screen->tableView()->numberOfSections(), 1);
    EXPECT_EQ(ns::UserDefaults::standard().objectForKey(kVTODockingModeSwitchKey), ns::Value(false));
    EXPECT_FALSE(VTODockingModeTimer::dockingModeEnabled());
    EXPECT_EQ(clicks(), std::vector<std::string>{"dockingMode_off"});

    driver->tap(*screen->dockingMode()->toggleSwitch());
    host->renderFrame();
    // Switching back restores all three sections and re-enables docking.
    EXPECT_EQ(screen->tableView()->numberOfSections(), 3);
    EXPECT_TRUE(VTODockingModeTimer::dockingModeEnabled());

    // An output switch stores its value and sends no click.
    driver->tap(*screen->headSet()->toggleSwitch());
    // The head set starts off here as the install default, so one tap stores true; the click list
    // still holds only the two master-switch events.
    EXPECT_EQ(ns::UserDefaults::standard().objectForKey(kVTOHeadSetSwitchKey), ns::Value(true));
    EXPECT_EQ(clicks(), (std::vector<std::string>{"dockingMode_off", "dockingMode_on"}));
}

}  // namespace
