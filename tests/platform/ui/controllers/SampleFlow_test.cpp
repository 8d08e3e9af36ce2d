// A small application made of the controllers as a listener meets them: two
// tabs, each a navigation stack; a pushed page with bar buttons; a page
// presented with a custom cross-fade; an alert and an action sheet. Driven
// only through taps, with time advanced on the clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/testing/UIHostFixture.h"
#include "ui/AlertPresenter.h"
#include "ui/animation/UIViewAnimation.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/controllers/UITabBarController.h"
#include "ui/controls/UIBarButtonItem.h"
#include "ui/controls/UIButton.h"

using namespace ui;

namespace {

// Fades the presented page in over the page below, and out again.
class SampleCrossFade : public UIViewControllerAnimatedTransitioning, public UIViewControllerTransitioningDelegate {
public:
    // The linear fade and the test's halfway alpha check both depend on this duration.
    static constexpr double kDuration = 0.4;
    ns::TimeInterval transitionDuration(const UIViewControllerContextTransitioningPtr&) override { return kDuration; }
    // On presenting, the arriving view gets its final frame and alpha 0 before it is added, then
    // fades to 1. On dismissing, only the leaving view's alpha goes to 0, and it keeps its frame.
    void animateTransition(const UIViewControllerContextTransitioningPtr& ctx) override {
        // Holds ctx by value so the context lives until the animation's completion reports whether
        // the transition finished.
        auto done = [ctx](bool) { ctx->completeTransition(!ctx->transitionWasCancelled()); };
        if (presenting_) {
            auto to = ctx->viewForKey(UITransitionContextToViewKey);
            to->setFrame(ctx->finalFrameForViewController(
                ctx->viewControllerForKey(UITransitionContextToViewControllerKey).get()));
            to->setAlpha(0);
            ctx->containerView()->addSubview(to);
            animateWithDuration(kDuration, 0, UIViewAnimationOptionCurveLinear, [&] { to->setAlpha(1); }, done);
        } else {
            auto from = ctx->viewForKey(UITransitionContextFromViewKey);
            animateWithDuration(kDuration, 0, UIViewAnimationOptionCurveLinear, [&] { from->setAlpha(0); }, done);
        }
    }
    // Each delegate call sets the direction for the next animateTransition and returns this object
    // through the weak self, which must be assigned after make_shared.
    std::shared_ptr<UIViewControllerAnimatedTransitioning> animationControllerForPresentedController(
        UIViewController&, UIViewController&, UIViewController&) override {
        presenting_ = true;
        return self.lock();
    }
    std::shared_ptr<UIViewControllerAnimatedTransitioning> animationControllerForDismissedController(
        UIViewController&) override {
        presenting_ = false;
        return self.lock();
    }
    std::weak_ptr<SampleCrossFade> self;

private:
    bool presenting_ = true;
};

// A page with one button per entry, stacked from the top.
class ButtonPage : public UIViewController {
public:
    using Buttons = std::vector<std::pair<std::string, std::function<void()>>>;
    // Keeps the button list until viewDidLoad; the page's title is what the back control and the
    // tab checks find.
    ButtonPage(std::string title, Buttons buttons) : buttons_(std::move(buttons)) { setTitle(std::move(title)); }

protected:
    // Buttons are 200 × 44 at x 20, starting at y 100 and stepping 60 down, so three entries sit
    // at y 100, 160 and 220.
    void viewDidLoad() override {
        UIViewController::viewDidLoad();
        view()->setBackgroundColor(UIColor::whiteColor());
        double y = 100;
        for (auto& [title, action] : buttons_) {
            auto button = UIButton::buttonWithType(UIButtonType::System);
            button->setTitle(title, UIControlStateNormal);
            button->setFrame({20, y, 200, 44});
            // Each button copies its own action, so the closure does not depend on buttons_
            // staying unchanged.
            button->addTarget([run = action](UIControl&, UIEvent*) { run(); }, UIControlEventTouchUpInside);
            view()->addSubview(button);
            y += 60;
        }
    }

private:
    Buttons buttons_;
};

class SampleFlow : public UIHostFixture {
protected:
    void SetUp() override {
        UIHostFixture::SetUp();
        fade = std::make_shared<SampleCrossFade>();
        fade->self = fade;

        // The push closure reads radio only when tapped, after radio has been assigned below.
        auto stations = UIViewController::make<ButtonPage>(
            "Stations", ButtonPage::Buttons{{"Open station", [this] { radio->pushViewController(stationPage(), true); }}});
        radio = UIViewController::make<UINavigationController>(stations);
        radio->setTitle("Radio");
        podcasts = UIViewController::make<UINavigationController>(UIViewController::make<ButtonPage>("Shows", ButtonPage::Buttons{}));
        podcasts->setTitle("Podcasts");
        tabs = UIViewController::make<UITabBarController>();
        tabs->setViewControllers({radio, podcasts});
        host->window().setRootViewController(tabs);
        // Lays the window out before any tap, so the tab items and page buttons can be found by
        // label.
        host->window().layoutIfNeeded();
    }

    std::shared_ptr<ButtonPage> stationPage() {
        // The Details button presents a custom cross-fade page from the top of radio's stack, and
        // that page's Close button asks the same top controller, the station page, to dismiss what
        // it presented.
        auto page = UIViewController::make<ButtonPage>(
            "Station", ButtonPage::Buttons{{"Details", [this] {
                                          auto details = UIViewController::make<ButtonPage>(
                                              "Details", ButtonPage::Buttons{{"Close", [this] {
                                                                            radio->topViewController()
                                                                                ->dismissViewControllerAnimated(true);
                                                                        }}});
                                          details->setModalPresentationStyle(UIModalPresentationStyle::Custom);
                                          details->setTransitioningDelegate(fade);
                                          radio->topViewController()->presentViewController(details, true);
                                      }}});
        // The bar items hold their closures and the page holds the bar items, so capturing the
        // page weakly avoids a cycle; if the page is gone, nothing is presented.
        std::weak_ptr<ButtonPage> weak = page;
        auto share = std::make_shared<UIBarButtonItem>(
            "Share", UIBarButtonItemStyle::Plain, [this, weak](UIBarButtonItem&) {
                auto sheet = UIAlertController::alertControllerWithTitle(std::nullopt, std::nullopt,
                                                                         UIAlertControllerStyle::ActionSheet);
                sheet.addAction(action("Copy link", UIAlertActionStyle::Default));
                sheet.addAction(action("Cancel", UIAlertActionStyle::Cancel));
                if (auto p = weak.lock()) p->presentViewController(sheet, true);
            });
        auto report = std::make_shared<UIBarButtonItem>(
            "Report", UIBarButtonItemStyle::Plain, [this, weak](UIBarButtonItem&) {
                auto alert = UIAlertController::alertControllerWithTitle(
                    std::string("Report a problem"), std::string("Send what went wrong?"), UIAlertControllerStyle::Alert);
                alert.addAction(action("Not now", UIAlertActionStyle::Cancel));
                alert.addAction(action("Send", UIAlertActionStyle::Default));
                if (auto p = weak.lock()) p->presentViewController(alert, true);
            });
        page->navigationItem().setRightBarButtonItems({share, report});
        return page;
    }

    // Each handler counts taps by title in the fixture's taps map, so a test can check which
    // actions ran and how often.
    UIAlertAction action(const std::string& title, UIAlertActionStyle style) {
        return UIAlertAction::actionWithTitle(title, style, [this, title](const UIAlertAction&) { ++taps[title]; });
    }
    // An ASSERT failure here returns from tap only, and the test goes on after it.
    void tap(const std::string& label) {
        UIView* view = driver->findByLabel(label);
        ASSERT_TRUE(view) << "nothing on screen is labelled " << label;
        driver->tap(*view);
    }
    // Writes an image only when an environment variable names a folder; otherwise nothing happens.
    void snapshot(const std::string& name) {
        if (const char* dir = std::getenv("VANTUO_SNAPSHOTS")) driver->snapshot(std::string(dir) + "/" + name + ".png");
    }

    std::shared_ptr<SampleCrossFade> fade;
    std::shared_ptr<UINavigationController> radio, podcasts;
    std::shared_ptr<UITabBarController> tabs;
    std::map<std::string, int> taps;
};

TEST_F(SampleFlow, AListenerWalksThroughTabsAPushAPresentationAnAlertAndASheet) {
    tap("Open station");
    // The push finishes within 0.5 s, after which the stack holds the root and the station page.
    driver->advance(0.5);
    ASSERT_EQ(radio->viewControllers().size(), 2u);
    EXPECT_EQ(radio->topViewController()->title(), "Station");
    EXPECT_TRUE(driver->findByText("Station"));

    // Another tab and back: the stack of the first is kept.
    tap("Podcasts");
    EXPECT_EQ(tabs->selectedViewController(), podcasts.get());
    EXPECT_TRUE(driver->findByText("Shows"));
    tap("Radio");
    EXPECT_EQ(radio->topViewController()->title(), "Station");

    // The custom presentation fades in over its duration.
    tap("Details");
    auto* station = radio->topViewController();
    ASSERT_TRUE(station->presentedViewController());
    auto details = station->presentedViewController();
    // Halfway through the linear fade, alpha is about 0.5; advancing one more full duration passes
    // the end, so alpha is exactly 1.
    driver->advance(SampleCrossFade::kDuration / 2);
    EXPECT_NEAR(details->view()->alpha(), 0.5, 0.1);
    driver->advance(SampleCrossFade::kDuration);
    EXPECT_DOUBLE_EQ(details->view()->alpha(), 1);
    // While details is shown over the station page, the navigation controller reports it as the
    // visible controller.
    EXPECT_EQ(radio->visibleViewController(), details.get());
    snapshot("sample-flow-details");
    tap("Close");
    // One duration plus a margin lets the fade-out finish, and the Close button is gone with the
    // page.
    driver->advance(SampleCrossFade::kDuration + 0.1);
    EXPECT_FALSE(station->presentedViewController());
    EXPECT_FALSE(driver->findByLabel("Close"));

    // An action sheet from a bar button: one tap, one handler, gone.
    tap("Share");
    driver->advance(0.4);
    snapshot("sample-flow-sheet");
    tap("Copy link");
    driver->advance(0.4);
    // Only the tapped action's handler runs; Cancel was never tapped, so it has no count.
    EXPECT_EQ(taps, (std::map<std::string, int>{{"Copy link", 1}}));
    EXPECT_FALSE(station->presentedViewController());

    tap("Report");
    driver->advance(0.4);
    EXPECT_TRUE(driver->findByText("Report a problem"));
    tap("Send");
    driver->advance(0.4);
    EXPECT_EQ(taps, (std::map<std::string, int>{{"Copy link", 1}, {"Send", 1}}));

    // Back to the list.
    tap("Stations");
    driver->advance(0.5);
    EXPECT_EQ(radio->viewControllers().size(), 1u);
    EXPECT_TRUE(driver->findByLabel("Open station"));
}

}  // namespace
