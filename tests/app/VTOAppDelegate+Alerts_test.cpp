/*
 * Tests how the app delegate hands alerts to the shared alert presenter. Alerts requested on any
 * thread are queued and shown only when the main queue runs, in the order requested. An alert
 * still queued when the delegate is reset is never shown. Each test starts and ends with a fresh
 * delegate and presenter.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/VTOAppDelegate.h"
#include "foundation/Bundle.h"
#include "support/TestEnvironment.h"
#include "ui/AlertPresenter.h"

namespace {

class AlertsTest : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        VTOAppDelegate::resetSharedForTesting();
        ui::AlertPresenter::resetForTesting();
    }
    void TearDown() override {
        // Drains queued work first, so an alert still pending from the test is not presented after
        // the presenter is reset or in the next test.
        runUntilIdle();
        ui::AlertPresenter::resetForTesting();
        VTOAppDelegate::resetSharedForTesting();
        Sandbox::TearDown();
    }
};

TEST_F(AlertsTest, AlertsArePresentedLaterOnTheMainQueueInOrder) {
    auto delegate = VTOAppDelegate::shared();
    delegate->showAlertWithTitle(std::string("Title"), std::string("Text"));
    // The second request comes from a thread that is joined before the check below, so both are
    // queued before anything runs.
    std::thread other([&] { delegate->showAlertWithTitle(std::nullopt, std::string("From another thread")); });
    other.join();
    EXPECT_EQ(ui::AlertPresenter::shared().count(), 0u) << "never at once";
    runUntilIdle();

    const auto shown = ui::AlertPresenter::shared().presentations();
    ASSERT_EQ(shown.size(), 2u);
    const auto& first = shown[0].alert;
    // Presented over the root controller, because this test never launches a tab interface.
    EXPECT_EQ(shown[0].over, "root") << "before the tab interface exists";
    EXPECT_EQ(first.title, "Title");
    EXPECT_EQ(first.message, "Text");
    EXPECT_EQ(first.preferredStyle, ui::UIAlertControllerStyle::Alert);
    ASSERT_EQ(first.actions.size(), 1u);
    EXPECT_EQ(first.actions[0].title, ns::localized("vto_btn_ok"));
    EXPECT_EQ(first.actions[0].style, ui::UIAlertActionStyle::Default);
    EXPECT_FALSE(first.actions[0].handler);
    // Index 0 is the single OK action and reports a tap; index 1 is past the end and reports none.
    EXPECT_TRUE(first.tapActionAtIndex(0));
    EXPECT_FALSE(first.tapActionAtIndex(1));
    // A nullopt title stays unset on the presented alert.
    EXPECT_FALSE(shown[1].alert.title);
    EXPECT_EQ(shown[1].alert.message, "From another thread");
}

TEST_F(AlertsTest, ButtonHandlersRunWhenTapped) {
    int taps = 0;
    auto alert = ui::UIAlertController::alertControllerWithTitle(std::nullopt, std::string("Message"),
                                                                 ui::UIAlertControllerStyle::Alert);
    alert.addAction(ui::UIAlertAction::actionWithTitle("Ok", ui::UIAlertActionStyle::Default,
                                                       [&](const ui::UIAlertAction& a) {
                                                           EXPECT_EQ(a.title, "Ok");
                                                           ++taps;
                                                       }));
    // The handler travels with the alert through presentation, so tapping the presented copy
    // counts exactly once.
    VTOAppDelegate::shared()->presentAlertController(alert);
    runUntilIdle();
    auto shown = ui::AlertPresenter::shared().lastAlert();
    ASSERT_TRUE(shown);
    shown->tapActionAtIndex(0);
    EXPECT_EQ(taps, 1);
}

TEST_F(AlertsTest, NoAlertAfterTheDelegateIsGone) {
    VTOAppDelegate::shared()->showAlertWithTitle(std::nullopt, std::string("late"));
    // Resetting the delegate before the main queue runs drops the queued alert, so the presenter
    // shows nothing.
    VTOAppDelegate::resetSharedForTesting();
    runUntilIdle();
    EXPECT_EQ(ui::AlertPresenter::shared().count(), 0u);
}

}  // namespace
