/*
 * Exercises alerts and action sheets shown through AlertPresenter over a hosted window, checking
 * their layout, their pixels, how taps reach them and how keys are routed. The Alerts fixture
 * installs a titled root controller and builds canned alerts whose action handlers count taps per
 * title in a shared map. Each test presents an alert, advances the driver clock past the fade,
 * then inspects the visible alert and taps or presses keys. PadAlerts reruns the sheet on the pad
 * screen, where it becomes a popover. AlertKeys puts a focused, prefilled text field underneath to
 * show that keys stop at whatever covers it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/testing/UIHostFixture.h"
#include "ui/AlertPresenter.h"
#include "ui/controllers/AlertViewController.h"
#include "ui/controls/UIButton.h"
#include "ui/controls/UITextField.h"

using namespace ui;

namespace {

// Every action built by action() reports into taps, so a test proves that exactly one handler ran
// exactly once by comparing taps with a one-entry map.
class Alerts : public UIHostFixture {
protected:
    void SetUp() override {
        UIHostFixture::SetUp();
        root = UIViewController::make();
        root->setTitle("root");
        // The root controller must be in the window before an alert is presented over it; the last
        // test clears it to check what happens when no screen is shown.
        host->window().setRootViewController(root);
    }
    UIAlertAction action(const std::string& title, UIAlertActionStyle style) {
        // The title is captured by value and compared with the action passed back, so a handler
        // fails the test if it is run for some other action; the count is keyed by that title.
        return UIAlertAction::actionWithTitle(title, style, [this, title](const UIAlertAction& a) {
            EXPECT_EQ(a.title, title);
            ++taps[title];
        });
    }
    UIAlertController twoButtons() {
        auto alert = UIAlertController::alertControllerWithTitle(std::string("Station unavailable"),
                                                                 std::string("This station cannot be played here."),
                                                                 UIAlertControllerStyle::Alert);
        // Cancel is added before Retry, which makes Cancel index 0 and Retry index 1; the layout
        // test relies on this order.
        alert.addAction(action("Cancel", UIAlertActionStyle::Cancel));
        alert.addAction(action("Retry", UIAlertActionStyle::Default));
        return alert;
    }
    UIAlertController sheet() {
        // With no title or message the sheet has no header, and its panel height is three 57-point
        // rows. Cancel is the third action (index 2) and the destructive Remove is the last (index
        // 3).
        auto s = UIAlertController::alertControllerWithTitle(std::nullopt, std::nullopt,
                                                             UIAlertControllerStyle::ActionSheet);
        s.addAction(action("Set sleep timer", UIAlertActionStyle::Default));
        s.addAction(action("Set alarm", UIAlertActionStyle::Default));
        s.addAction(action("Cancel", UIAlertActionStyle::Cancel));
        s.addAction(action("Remove", UIAlertActionStyle::Destructive));
        return s;
    }
    // Keeps a look at the screen for whoever builds it (VANTUO_SNAPSHOTS=dir).
    void snapshot(const std::string& name) {
        // Without the variable nothing is written, so tests run without producing files.
        if (const char* dir = std::getenv("VANTUO_SNAPSHOTS")) driver->snapshot(std::string(dir) + "/" + name + ".png");
    }

    std::shared_ptr<UIViewController> root;
    // Count of handler runs per action title, cleared at the start of each loop pass.
    std::map<std::string, int> taps;
};

TEST_F(Alerts, ATappedButtonDismissesTheAlertThenRunsItsHandlerOnce) {
    // Each button gets its own pass with a cleared map, and SCOPED_TRACE names the button in any
    // failure.
    for (const char* tapped : {"Retry", "Cancel"}) {
        SCOPED_TRACE(tapped);
        taps.clear();
        AlertPresenter::shared().present(twoButtons());
        // 0.3 s lets the presentation finish before visibleAlert() is asked for the alert.
        driver->advance(0.3);
        auto shown = AlertPresenter::visibleAlert();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->title, "Station unavailable");
        EXPECT_EQ(shown->message, "This station cannot be played here.");
        ASSERT_EQ(shown->actions.size(), 2u);
        EXPECT_TRUE(driver->findByText("Station unavailable"));

        UIView* button = driver->findByLabel(tapped);
        ASSERT_TRUE(button);
        // The first tap starts the dismissal, but the handler is held back until the fade ends.
        driver->tap(*button);
        EXPECT_TRUE(taps.empty()) << "the handler waits for the alert to go";
        driver->tap(*button);  // a second tap while it fades
        driver->advance(0.3);
        // For "Retry" the map must be exactly {Retry: 1}: the second tap during the fade added
        // nothing and Cancel never ran.
        EXPECT_EQ(taps, (std::map<std::string, int>{{tapped, 1}}));
        EXPECT_FALSE(AlertPresenter::visibleAlert());
        EXPECT_FALSE(root->presentedViewController());
        // The tapped button is gone from the view tree as well as from the presenter.
        EXPECT_FALSE(driver->findByLabel(tapped));
    }
}

TEST_F(Alerts, TheAlertIsDrawnAsARoundedPanelWithTwoButtonsSideBySide) {
    AlertPresenter::shared().present(twoButtons());
    driver->advance(0.3);
    auto alert = AlertPresenter::visibleAlertController();
    ASSERT_TRUE(alert);
    const CGRect panel = alert->panelFrame();
    const CGSize screen = host->window().bounds().size;
    // The panel is 270 points wide and centred on the screen within one point on both axes.
    EXPECT_EQ(panel.size.width, 270);
    EXPECT_NEAR(panel.origin.x + panel.size.width / 2, screen.width / 2, 1);
    EXPECT_NEAR(panel.origin.y + panel.size.height / 2, screen.height / 2, 1);
    auto cancel = driver->frameInWindow(*alert->buttonForAction(0));
    auto retry = driver->frameInWindow(*alert->buttonForAction(1));
    EXPECT_EQ(cancel.origin.y, retry.origin.y);
    EXPECT_LT(cancel.origin.x, retry.origin.x) << "cancel on the left";
    // The button row is 44 points high and its bottom edge is the panel's bottom edge.
    EXPECT_EQ(cancel.size.height, 44);
    EXPECT_NEAR(cancel.origin.y + cancel.size.height, panel.origin.y + panel.size.height, 0.01);
    // The panel is white on a dimmed screen; the corner stays dim.
    const auto inside = driver->pixelAt({panel.origin.x + 30, panel.origin.y + 8});
    // One point in from the corner lies outside the rounded shape, so it shows the dim backdrop.
    // That pixel must stay below 200 red, against more than 240 inside the panel and less than 170
    // on the backdrop.
    const auto corner = driver->pixelAt({panel.origin.x + 1, panel.origin.y + 1});
    const auto outside = driver->pixelAt({10, 40});
    EXPECT_GT(inside.r, 240);
    EXPECT_LT(outside.r, 170);
    EXPECT_LT(corner.r, 200);
    snapshot("alert-two-actions");
}

TEST_F(Alerts, AnActionSheetStandsAtTheBottomWithCancelApart) {
    AlertPresenter::shared().present(sheet());
    // The sheet slides in from below, so the test waits 0.4 s rather than 0.3 s.
    driver->advance(0.4);
    auto alert = AlertPresenter::visibleAlertController();
    ASSERT_TRUE(alert);
    const CGSize screen = host->window().bounds().size;
    const CGRect panel = alert->panelFrame();
    // Index 2 is the Cancel action from sheet(); it gets its own button apart from the panel.
    const CGRect cancel = driver->frameInWindow(*alert->buttonForAction(2));
    EXPECT_EQ(panel.origin.x, 8);
    // An 8-point margin on each side gives a width of screen.width - 16.
    EXPECT_EQ(panel.size.width, screen.width - 16);
    // 3 * 57 = 171: Cancel is left out of the panel and there is no header.
    EXPECT_EQ(panel.size.height, 3 * 57) << "three rows, no header";
    EXPECT_EQ(cancel.origin.y, panel.origin.y + panel.size.height + 8);
    // Cancel sits 8 points below the panel and 8 points above the screen's bottom edge.
    EXPECT_EQ(cancel.origin.y + cancel.size.height, screen.height - 8);
    const CGRect remove = driver->frameInWindow(*alert->buttonForAction(3));
    EXPECT_LT(remove.origin.y, cancel.origin.y) << "destructive stays in the main panel, in its place";
    snapshot("action-sheet-three-and-cancel");

    // tapAction answers by title and returns whether it answered. The second call returns false
    // because the sheet was already answered, even though its fade is still running.
    EXPECT_TRUE(AlertPresenter::shared().tapAction("Remove"));
    EXPECT_FALSE(AlertPresenter::shared().tapAction("Set alarm")) << "answered already";
    driver->advance(0.4);
    EXPECT_EQ(taps, (std::map<std::string, int>{{"Remove", 1}}));
    EXPECT_FALSE(root->presentedViewController());
}

class PadAlerts : public Alerts {
protected:
    // Only the screen changes, so every inherited SetUp step and helper runs on the pad.
    Screen screen() const override { return *Screen::named("pad"); }
};

TEST_F(PadAlerts, AnActionSheetOnThePadPointsAtItsSourceAndATapBesideItCancels) {
    // The cell's frame is x 100, y 300, 300 wide and 44 high; the popover's position below is
    // derived from it.
    auto cell = add(UIView::make(), {100, 300, 300, 44});
    auto s = sheet();
    s.popoverPresentationController()->sourceView = cell;
    s.popoverPresentationController()->sourceRect = cell->bounds();
    root->presentViewController(s, true);
    driver->advance(0.4);
    auto alert = AlertPresenter::visibleAlertController();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isPopover());
    const CGRect panel = alert->panelFrame();
    EXPECT_EQ(panel.size.width, 304);
    // 300 + 44 + 8 = 352: the panel starts 8 points below the cell's bottom edge.
    EXPECT_EQ(panel.origin.y, 300 + 44 + 8) << "just below the cell";
    // Half of the 304-point width is 152, so the panel's centre must be at x 250, which is the
    // cell's centre (100 + 300 / 2).
    EXPECT_NEAR(panel.origin.x + 152, 250, 1) << "centred on it";
    EXPECT_FALSE(alert->buttonForAction(2)) << "no cancel button in a popover";
    EXPECT_EQ(panel.size.height, 3 * 57);
    snapshot("pad-action-sheet-popover");

    // A tap at (700, 900), outside the popover, dismisses it and runs the Cancel action's handler
    // once, even though Cancel has no button here.
    driver->tap({700, 900});
    driver->advance(0.4);
    EXPECT_EQ(taps, (std::map<std::string, int>{{"Cancel", 1}}));
    EXPECT_FALSE(root->presentedViewController());
}

// A form's field with the keyboard, in the root screen.
class AlertKeys : public Alerts {
protected:
    void SetUp() override {
        Alerts::SetUp();
        // The field sits at (20, 200), 300 by 34, inside the root view.
        field = UIView::make<UITextField>(CGRect{20, 200, 300, 34});
        root->view()->addSubview(field);
        driver->tap(*field);
        // An ASSERT inside SetUp stops the test if the field never gets focus or never accepts the
        // text, so every case starts from a focused "newbie7".
        ASSERT_TRUE(field->isFirstResponder());
        ASSERT_TRUE(driver->type("newbie7"));
    }
    void TearDown() override {
        // Focus is released before the base teardown takes the window down.
        field->resignFirstResponder();
        Alerts::TearDown();
    }
    UIAlertController alertWith(std::vector<std::pair<std::string, UIAlertActionStyle>> buttons) {
        auto alert = UIAlertController::alertControllerWithTitle(std::string("Stay tuned"), std::string("News?"),
                                                                 UIAlertControllerStyle::Alert);
        // Buttons are added in the given order and each goes through action(), so taps counts them
        // and c.buttons.front() is the first button.
        for (const auto& [title, style] : buttons) alert.addAction(action(title, style));
        return alert;
    }
    std::shared_ptr<UITextField> field;
};

// Keys typed while an alert comes up over a form reach nobody below it: the
// field keeps what was typed for it, Return and Escape answer the alert,
// and once it is gone the field takes keys again.
TEST_F(AlertKeys, AnAlertOverAFocusedFieldTakesTheKeysAndAnswersReturnAndEscape) {
    using S = UIAlertActionStyle;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, UIAlertActionStyle>> buttons;
        UIKey key;
        // A null pointer here means the pressed key must leave the alert up.
        const char* answered;  // null: the alert stays
    };
    // Expectations: Return runs the single Default action but does nothing with two Defaults or
    // with only Cancel and Destructive. Escape runs Cancel, runs the only action of a one-button
    // alert, and does nothing with two Defaults and no Cancel. Other keys do nothing.
    const std::vector<Case> cases = {
        {"return: the default action", {{"OK", S::Default}, {"Cancel", S::Cancel}}, UIKey::Return, "OK"},
        {"escape: the cancel action", {{"OK", S::Default}, {"Cancel", S::Cancel}}, UIKey::Escape, "Cancel"},
        {"return among two choices: none", {{"Don't Allow", S::Default}, {"Allow", S::Default}}, UIKey::Return, nullptr},
        {"escape without a cancel action: none", {{"Don't Allow", S::Default}, {"Allow", S::Default}}, UIKey::Escape, nullptr},
        {"return never destroys", {{"Cancel", S::Cancel}, {"Delete", S::Destructive}}, UIKey::Return, nullptr},
        {"escape closes a one-button alert", {{"OK", S::Default}}, UIKey::Escape, "OK"},
        {"other keys: none", {{"OK", S::Default}, {"Cancel", S::Cancel}}, UIKey::Space, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        taps.clear();
        AlertPresenter::shared().present(alertWith(c.buttons));
        // While it fades in, and once it is up.
        EXPECT_FALSE(driver->type("secret"));
        driver->advance(0.3);
        ASSERT_TRUE(AlertPresenter::visibleAlert());
        EXPECT_FALSE(driver->type("123"));
        // pressKey returns true because the alert takes the key, yet the field's text below is
        // left alone.
        EXPECT_TRUE(driver->pressKey(UIKey::Backspace)) << "the alert holds every key";
        EXPECT_TRUE(driver->pressKey(UIKey::Left));
        EXPECT_EQ(field->text(), "newbie7");
        EXPECT_TRUE(field->isFirstResponder()) << "the field keeps its focus for afterwards";

        EXPECT_TRUE(driver->pressKey(c.key));
        driver->advance(0.3);
        // When the key answered the alert, exactly the expected handler ran once and the alert is
        // gone.
        if (c.answered) {
            EXPECT_EQ(taps, (std::map<std::string, int>{{c.answered, 1}}));
            EXPECT_FALSE(AlertPresenter::visibleAlert());
        } else {
            EXPECT_TRUE(taps.empty());
            ASSERT_TRUE(AlertPresenter::visibleAlert());
            EXPECT_FALSE(driver->type("x"));
            // An unanswered alert is closed by tapping its first button, so the next case starts
            // without an alert; taps is cleared at the top of the loop anyway.
            AlertPresenter::shared().tapAction(c.buttons.front().first);
            driver->advance(0.3);
        }
        EXPECT_EQ(field->text(), "newbie7");
        // Typing "8" proves the field has the keys back; the Backspace afterwards returns the text
        // to "newbie7" for the next case.
        ASSERT_TRUE(driver->type("8"));
        EXPECT_EQ(field->text(), "newbie78") << "the field takes keys again";
        driver->pressKey(UIKey::Backspace);
    }
}

// A presented screen covers the fields below it the same way: typing goes
// to a field of its own, never to the form under it.
TEST_F(AlertKeys, APresentedScreenTakesTheKeyboardFromTheFieldsItCovers) {
    auto sheet = UIViewController::make();
    auto own = UIView::make<UITextField>(CGRect{20, 100, 300, 34});
    sheet->view()->setBackgroundColor(UIColor::whiteColor());
    sheet->view()->addSubview(own);
    // OverFullScreen leaves the root view in the window under the sheet, so the root's focused
    // field is still there to be covered.
    sheet->setModalPresentationStyle(UIModalPresentationStyle::OverFullScreen);
    root->presentViewController(sheet, true);
    // type() returns false while the sheet is still sliding in, as well as once it is up.
    EXPECT_FALSE(driver->type("while it slides"));
    driver->advance(0.5);
    EXPECT_FALSE(driver->type("typed for the sheet"));
    // Unlike an alert, the sheet returns false here: it takes the key away from the field but does
    // not consume it.
    EXPECT_FALSE(driver->pressKey(UIKey::Backspace)) << "a screen uses no key of its own";
    EXPECT_FALSE(driver->pressKey(UIKey::Return));
    EXPECT_EQ(field->text(), "newbie7");

    driver->tap(*own);
    ASSERT_TRUE(own->isFirstResponder());
    EXPECT_TRUE(driver->type("sheet"));
    EXPECT_EQ(own->text(), "sheet");
    // An alert over the sheet covers the sheet's field in turn.
    AlertPresenter::shared().present(alertWith({{"OK", UIAlertActionStyle::Default}}));
    driver->advance(0.3);
    EXPECT_FALSE(driver->type("!"));
    EXPECT_TRUE(driver->pressKey(UIKey::Return));
    driver->advance(0.3);
    EXPECT_EQ(taps, (std::map<std::string, int>{{"OK", 1}}));
    // After the alert the sheet's own field has focus again and takes the "!" that was refused
    // while the alert was up.
    EXPECT_TRUE(driver->type("!"));
    EXPECT_EQ(own->text(), "sheet!");

    // Once the sheet is gone with its field, nothing typed lands anywhere.
    sheet->dismissViewControllerAnimated(true);
    driver->advance(0.5);
    EXPECT_FALSE(driver->type("lost"));
    EXPECT_EQ(own->text(), "sheet!");
    EXPECT_EQ(field->text(), "newbie7");
}

TEST_F(Alerts, WithoutAScreenTheRecordedAlertAnswersOneTap) {
    // With no root controller there is nothing to present over.
    host->window().setRootViewController(nullptr);
    AlertPresenter::shared().present(twoButtons());
    EXPECT_FALSE(AlertPresenter::visibleAlert());
    // The alert is recorded instead of shown: count() is 1 and it can still be answered by title.
    EXPECT_EQ(AlertPresenter::shared().count(), 1u);
    // An unknown title returns false and leaves the alert unanswered, so the Retry tap that
    // follows still counts and any later tap is refused.
    EXPECT_FALSE(AlertPresenter::shared().tapAction("Nope"));
    EXPECT_TRUE(AlertPresenter::shared().tapAction("Retry"));
    EXPECT_FALSE(AlertPresenter::shared().tapAction("Cancel"));
    EXPECT_EQ(taps, (std::map<std::string, int>{{"Retry", 1}}));
}

}  // namespace
