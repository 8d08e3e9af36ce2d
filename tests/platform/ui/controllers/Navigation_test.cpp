/*
 * Tests navigation and tab-bar controllers on a hosted window by recording the order of their
 * callbacks. Page controllers write their appearance callbacks, and NavDelegate and TabDelegate
 * write their delegate calls, all into one shared Log, so one vector shows how these events
 * interleave. The Navigation fixture's showNav installs a navigation controller as the window
 * root, lays it out and clears the log, so only the step under test is recorded; take() hands the
 * log over and empties it. Animated changes are finished by advancing the driver clock. Tabs
 * builds four tabs over the same log, one of which is a navigation controller and one of which the
 * delegate refuses.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Log.h"
#include "platform/ui/testing/UIHostFixture.h"
#include "ui/animation/UIViewAnimation.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/controllers/UITabBarController.h"

using namespace ui;

namespace {

using Log = std::vector<std::string>;

// Writes its appearance callbacks as "name event" into a shared log.
class Page : public UIViewController {
public:
    // Setting the title to the name lets the bar, delegates and findByLabel see it. log_ is a
    // reference, so the log must outlive the page; here it is a fixture member.
    Page(std::string name, Log& log) : name_(std::move(name)), log_(log) { setTitle(name_); }

protected:
    void viewWillAppear(bool) override { note("willAppear"); }
    void viewDidAppear(bool) override { note("didAppear"); }
    void viewWillDisappear(bool) override { note("willDisappear"); }
    void viewDidDisappear(bool) override { note("didDisappear"); }

private:
    // For example, page "b" appearing logs "b willAppear".
    void note(const char* what) { log_.push_back(name_ + " " + what); }
    std::string name_;
    Log& log_;
};

// Logs delegate calls by controller title, for example "willShow c"; it refers to the same log as
// the pages, so both kinds of event end up in one order.
class NavDelegate : public UINavigationControllerDelegate {
public:
    explicit NavDelegate(Log& log) : log_(log) {}
    void willShowViewController(UINavigationController&, UIViewController& c, bool) override {
        log_.push_back("willShow " + c.title());
    }
    void didShowViewController(UINavigationController&, UIViewController& c, bool) override {
        log_.push_back("didShow " + c.title());
    }

private:
    Log& log_;
};

class Navigation : public UIHostFixture {
public:
    // Every page made here writes into the fixture's log.
    std::shared_ptr<Page> page(const std::string& name) { return UIViewController::make<Page>(name, log); }
    // A navigation controller as the window's root with `root` in it.
    std::shared_ptr<UINavigationController> showNav(const UIViewControllerPtr& root) {
        auto nav = UIViewController::make<UINavigationController>(root);
        host->window().setRootViewController(nav);
        // Laying out makes the root appear; the log is then cleared so that appearance is not
        // counted by the test.
        host->window().layoutIfNeeded();
        log.clear();
        return nav;
    }
    // std::exchange returns the current log and leaves it empty, so each take() sees only the
    // events since the previous one.
    Log take() { return std::exchange(log, {}); }
    Log log;
};

TEST_F(Navigation, AppearanceRunsOnceInOrderForEveryChange) {
    struct Case {
        const char* name;
        std::function<void(UINavigationController&, Navigation&)> act;
        Log expected;
    };
    // In each expectation the delegate's willShow comes first, then the disappear/appear pairs,
    // and didShow comes last. Setting a stack whose top is unchanged must produce no event at all.
    const std::vector<Case> cases = {
        {"push",
         [](UINavigationController& nav, Navigation& t) { nav.pushViewController(t.page("c"), true); },
         {"willShow c", "b willDisappear", "c willAppear", "b didDisappear", "c didAppear", "didShow c"}},
        {"pop",
         [](UINavigationController& nav, Navigation&) { nav.popViewControllerAnimated(true); },
         {"willShow a", "b willDisappear", "a willAppear", "b didDisappear", "a didAppear", "didShow a"}},
        {"pop to root",
         [](UINavigationController& nav, Navigation&) { nav.popToRootViewControllerAnimated(false); },
         {"willShow a", "b willDisappear", "a willAppear", "b didDisappear", "a didAppear", "didShow a"}},
        {"set a new stack",
         [](UINavigationController& nav, Navigation& t) {
             // Only y, the new top, appears; x is placed below it without any callbacks.
             nav.setViewControllers({t.page("x"), t.page("y")}, true);
         },
         {"willShow y", "b willDisappear", "y willAppear", "b didDisappear", "y didAppear", "didShow y"}},
        {"set the same top",
         [](UINavigationController& nav, Navigation&) { nav.setViewControllers({nav.viewControllers().back()}, true); },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh stack a, b with a delegate attached. b is pushed
        // unanimated and the log is cleared, so only the case's own action is recorded.
        auto a = page("a");
        auto nav = showNav(a);
        auto delegate = std::make_shared<NavDelegate>(log);
        nav->setDelegate(delegate);
        nav->pushViewController(page("b"), false);
        log.clear();
        c.act(*nav, *this);
        // The extra 0.1 s makes sure animated cases have finished before the log is read.
        driver->advance(UINavigationController::kTransitionDuration + 0.1);
        EXPECT_EQ(take(), c.expected);
        EXPECT_FALSE(nav->isTransitioning());
        // Only the top's view is left in the navigation view.
        for (auto& vc : nav->viewControllers())
            EXPECT_EQ(vc->isViewLoaded() && vc->viewIfLoaded()->superview() == nav->view().get(),
                      vc.get() == nav->topViewController());
        // Clearing the root tears down this case's controller before the next pass.
        host->window().setRootViewController(nullptr);
    }
}

TEST_F(Navigation, PushSlidesInOverTheClockAndTheBackButtonPops) {
    auto nav = showNav(page("Stations"));
    auto detail = page("Detail");
    nav->pushViewController(detail, true);
    // final's width is the navigation view's width, which is where the pushed view starts.
    const CGRect final = nav->view()->convertRectToView(nav->view()->bounds(), nullptr);
    EXPECT_NEAR(detail->view()->frame().minX(), final.width(), 1);  // starts off to the right
    driver->advance(UINavigationController::kTransitionDuration / 2);
    // Halfway through the slide the view lies strictly between 0 and the full width.
    const double mid = detail->view()->frame().minX();
    EXPECT_GT(mid, 0);
    EXPECT_LT(mid, final.width());
    EXPECT_TRUE(nav->isTransitioning());
    // Mid-slide the log may still be empty or may have just logged Detail's willAppear; no
    // did-event may have come yet.
    EXPECT_TRUE(log.empty() || log.back() == "Detail willAppear");
    driver->advance(UINavigationController::kTransitionDuration);
    host->renderFrame();
    EXPECT_EQ(detail->view()->frame().minX(), 0);
    EXPECT_EQ(detail->view()->frame().minY(), 64);  // under the status bar and the bar

    // The back button is labelled with the title of the screen below it.
    auto* back = driver->findByLabel("Stations");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back, nav->navigationBar().backButton());
    EXPECT_EQ(nav->navigationBar().titleLabel()->text(), "Detail");
    log.clear();
    driver->tap(*back);
    // One second is taken as enough for the animated pop to finish.
    driver->advance(1);
    EXPECT_EQ(nav->topViewController()->title(), "Stations");
    EXPECT_EQ(take(),
              (Log{"Detail willDisappear", "Stations willAppear", "Detail didDisappear", "Stations didAppear"}));
    EXPECT_TRUE(nav->navigationBar().backButton()->isHidden());
    // The popped screen is detached from the navigation controller.
    EXPECT_EQ(detail->parentViewController(), nullptr);
}

TEST_F(Navigation, AChangeDuringASlideFinishesTheFirstOne) {
    auto nav = showNav(page("a"));
    nav->pushViewController(page("b"), true);
    driver->advance(0.1);
    // Pushing c 0.1 s into b's slide must first complete b's transition: the log shows "b
    // didAppear" before b's disappearance starts.
    nav->pushViewController(page("c"), true);
    driver->advance(1);
    EXPECT_EQ(take(), (Log{"a willDisappear", "b willAppear", "a didDisappear", "b didAppear", "b willDisappear",
                           "c willAppear", "b didDisappear", "c didAppear"}));
    ASSERT_EQ(nav->viewControllers().size(), 3u);
    // b stays on the stack, but its view is taken out of the view tree once c covers it.
    EXPECT_EQ(nav->viewControllers()[1]->viewIfLoaded()->superview(), nullptr);
    EXPECT_EQ(nav->topViewController()->view()->frame().minX(), 0);
}

// Fades the new screen in over a second, and says where it was asked.
class Fade : public UINavigationAnimationController {
public:
    // The controller records each operation and whether both views were already in the container
    // when it was called. It then fades the new view from alpha 0 to 1 over one second and calls
    // completeTransition only when the fade ends, which is when the did-events fire.
    void animateTransition(UINavigationTransitionContext& c) override {
        operations.push_back(c.operation);
        inContainer = c.toViewController.viewIfLoaded()->superview() == &c.containerView &&
                      c.fromViewController.viewIfLoaded()->superview() == &c.containerView;
        UIView& to = *c.toViewController.view();
        to.setAlpha(0);
        animateWithDuration(
            1, [&] { to.setAlpha(1); }, [done = c.completeTransition](bool) { done(); });
    }
    std::vector<UINavigationControllerOperation> operations;
    bool inContainer = false;
};

class FadingDelegate : public NavDelegate {
public:
    using NavDelegate::NavDelegate;
    std::shared_ptr<UINavigationAnimationController> animationControllerForOperation(UINavigationController&,
                                                                                     UINavigationControllerOperation,
                                                                                     UIViewController&,
                                                                                     UIViewController&) override {
        // The same Fade serves every operation, so its operations list collects the push and then
        // the pop.
        return fade;
    }
    std::shared_ptr<Fade> fade = std::make_shared<Fade>();
};

TEST_F(Navigation, ADelegatesAnimationRunsInsteadOfTheSlide) {
    auto nav = showNav(page("a"));
    auto delegate = std::make_shared<FadingDelegate>(log);
    nav->setDelegate(delegate);
    auto b = page("b");
    nav->pushViewController(b, true);
    // Checked right after the push returns, which shows that animateTransition ran during
    // pushViewController.
    EXPECT_TRUE(delegate->fade->inContainer);
    EXPECT_EQ(b->view()->frame().minX(), 0);  // not slid
    // Half-way through the one-second fade only the will-events have fired; the rest arrive after
    // another 0.6 s.
    driver->advance(0.5);
    EXPECT_EQ(take(), (Log{"willShow b", "a willDisappear", "b willAppear"}));
    driver->advance(0.6);
    EXPECT_EQ(take(), (Log{"a didDisappear", "b didAppear", "didShow b"}));
    nav->popViewControllerAnimated(true);
    driver->advance(1.1);
    EXPECT_EQ(delegate->fade->operations,
              (std::vector{UINavigationControllerOperation::Push, UINavigationControllerOperation::Pop}));
    EXPECT_EQ(nav->topViewController()->title(), "a");
}

TEST_F(Navigation, BadRequestsAreRefusedAndLogged) {
    std::vector<std::string> lines;
    // setSink returns the previous sink, which is restored before `lines` is checked, so later log
    // output does not go to this lambda.
    auto old = ns::Log::setSink([&](ns::Log::Level, std::string_view, std::string_view m) { lines.emplace_back(m); });
    auto a = page("a");
    auto nav = showNav(a);
    nav->pushViewController(a, true);                          // already there
    nav->pushViewController(nullptr, true);                    // nothing
    // Popping when only the root is left returns null and leaves the stack as it is.
    EXPECT_EQ(nav->popViewControllerAnimated(true), nullptr);  // only the root
    auto stranger = page("z");
    EXPECT_TRUE(nav->popToViewController(stranger.get(), true).empty());
    ns::Log::setSink(old);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_TRUE(log.empty());
    // The four refused requests leave the stack at one controller, cause no appearance events, and
    // write three log lines between them.
    EXPECT_EQ(lines.size(), 3u);
}

TEST_F(Navigation, BarShowsItemsBackTitlesAndFollowsChanges) {
    auto a = page("Genres");
    auto nav = showNav(a);
    int edits = 0;
    a->navigationItem().setRightBarButtonItem(
        std::make_shared<UIBarButtonItem>(UIBarButtonSystemItem::Edit, [&](UIBarButtonItem&) { ++edits; }));
    host->window().layoutIfNeeded();
    auto* edit = driver->findByLabel("Edit");
    ASSERT_NE(edit, nullptr);
    driver->tap(*edit);
    EXPECT_EQ(edits, 1);

    struct Case {
        const char* name;
        std::function<void(UIViewController& below, UIViewController& top)> setup;
        std::string back;  // empty: no back button
    };
    // Expected back titles: the previous screen's title; "Back" when that title is empty; the
    // previous screen's own back item's title; and none when the top hides the back button or sets
    // a left item.
    const std::vector<Case> cases = {
        {"previous title", [](UIViewController&, UIViewController&) {}, "Genres"},
        {"untitled previous", [](UIViewController& below, UIViewController&) { below.setTitle(""); }, "Back"},
        {"back item",
         [](UIViewController& below, UIViewController&) {
             below.navigationItem().setBackBarButtonItem(
                 std::make_shared<UIBarButtonItem>("List", UIBarButtonItemStyle::Plain));
         },
         "List"},
        {"hidden", [](UIViewController&, UIViewController& top) { top.navigationItem().setHidesBackButton(true); }, ""},
        {"left item replaces it",
         [](UIViewController&, UIViewController& top) {
             top.navigationItem().setLeftBarButtonItem(
                 std::make_shared<UIBarButtonItem>("Close", UIBarButtonItemStyle::Plain));
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto below = page("Genres");
        auto top = page("Rock");
        auto n = showNav(below);
        n->pushViewController(top, false);
        c.setup(*below, *top);  // after the push: the bar follows later changes
        EXPECT_EQ(n->navigationBar().backButtonTitle(), c.back);
    }
    // A title set later shows at once.
    nav = showNav(page("One"));
    nav->topViewController()->setTitle("Two");
    EXPECT_EQ(nav->navigationBar().titleLabel()->text(), "Two");
}

TEST_F(Navigation, AppearanceColoursTheBarUnlessItWasSetItself) {
    UINavigationBar::appearance().setBarTintColor(UIColor::redColor());
    UINavigationBar::appearance().setTranslucent(false);
    // The appearance settings are made before the bar exists, so the new navigation bar picks them
    // up.
    UINavigationBar::appearance().setTitleTextAttributes({.foregroundColor = UIColor::blueColor()});
    auto nav = showNav(page("Title"));
    ASSERT_TRUE(nav->navigationBar().titleLabel()->textColor());
    EXPECT_EQ(*nav->navigationBar().titleLabel()->textColor(), *UIColor::blueColor());
    auto px = driver->pixelAt({5, 10});  // the bar reaches under the status bar
    // Fully red with no green: an opaque red bar tint with translucency turned off.
    EXPECT_EQ(px.r, 255);
    EXPECT_EQ(px.g, 0);

    auto own = UIViewController::make<UINavigationController>(page("Own"));
    // A tint set on this bar itself overrides the red appearance, so the pixel at y 40 comes out
    // green.
    own->navigationBar().setBarTintColor(UIColor::greenColor());
    host->window().setRootViewController(own);
    host->window().layoutIfNeeded();
    px = driver->pixelAt({5, 40});
    EXPECT_EQ(px.r, 0);
    EXPECT_GT(px.g, 100);
}

TEST_F(Navigation, HiddenBarGivesTheContentTheWholeHeight) {
    auto a = page("a");
    auto nav = showNav(a);
    // With the bar shown the content starts at 64 points.
    EXPECT_EQ(a->view()->frame().minY(), 64);
    nav->setNavigationBarHidden(true);
    EXPECT_EQ(a->view()->frame().minY(), 0);
    EXPECT_EQ(a->view()->frame().height(), host->window().bounds().height());
    nav->setToolbarHidden(false);
    // A visible toolbar takes UIToolbar::kHeight from the bottom of the content's full height.
    EXPECT_EQ(a->view()->frame().height(), host->window().bounds().height() - UIToolbar::kHeight);
}

// A root that goes without a bar and shows it again for what it pushes (as
// the search does): each screen gets the frame the bar leaves it, through
// the slide and after it, also on the way back; the popped screen learns
// that it leaves the stack.
class BarlessRoot : public Page {
public:
    using Page::Page;
    bool leftAsPopped = false;

protected:
    void viewWillAppear(bool animated) override {
        Page::viewWillAppear(animated);
        // The root hides the bar every time it appears, animated together with the transition.
        navigationController()->setNavigationBarHidden(true, animated);
    }
    void viewWillDisappear(bool animated) override {
        Page::viewWillDisappear(animated);
        // The bar is shown again only when something now lies above the root. If the root
        // disappears while still on top, the bar stays hidden.
        if (navigationController()->topViewController() != this)
            navigationController()->setNavigationBarHidden(false, animated);
    }
};

class PoppedPage : public Page {
public:
    using Page::Page;
    // Gets one entry per didDisappear: whether the page was leaving its parent at that moment.
    std::vector<bool> moving;

protected:
    void viewDidDisappear(bool animated) override {
        Page::viewDidDisappear(animated);
        moving.push_back(isMovingFromParentViewController());
    }
};

TEST_F(Navigation, ScreensThatShowOrHideTheBarAsTheyComeGetTheirFrame) {
    auto root = UIViewController::make<BarlessRoot>("root", log);
    auto nav = showNav(root);
    EXPECT_EQ(root->view()->frame().minY(), 0);
    auto pushed = UIViewController::make<PoppedPage>("pushed", log);
    nav->pushViewController(pushed, true);
    // 0.2 s into the push the bar is already shown again, so the pushed view sits under it during
    // the slide.
    driver->advance(0.2);
    EXPECT_FALSE(nav->isNavigationBarHidden());
    EXPECT_EQ(pushed->view()->frame().minY(), 64) << "mid-slide under the bar";
    driver->advance(1);
    EXPECT_EQ(pushed->view()->frame().minY(), 64);
    EXPECT_EQ(pushed->view()->frame().maxY(), host->window().bounds().height());
    nav->pushViewController(page("deeper"), false);
    nav->popViewControllerAnimated(false);
    // Pushing "deeper" covers the page without removing it, so its first didDisappear reports
    // false; the later pop reports true.
    EXPECT_EQ(pushed->moving, (std::vector<bool>{false})) << "covered, not leaving";
    nav->popViewControllerAnimated(true);
    driver->advance(1);
    EXPECT_EQ(pushed->moving, (std::vector<bool>{false, true}));
    // Popping back to the root hides the bar again through the root's viewWillAppear.
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_EQ(root->view()->frame().minY(), 0);
}

TEST_F(Navigation, EdgeSwipePops) {
    auto nav = showNav(page("a"));
    nav->pushViewController(page("b"), false);
    driver->pan({30, 300}, {200, 300});  // not from the edge
    driver->advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    // A pan that starts 5 points from the left edge pops the top screen; the earlier one started
    // at x 30 and did nothing.
    driver->pan({5, 300}, {220, 300});
    driver->advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(Navigation, ControllersFindTheirContainers) {
    auto inner = page("inner");
    auto nav = UIViewController::make<UINavigationController>(inner);
    auto tabs = UIViewController::make<UITabBarController>();
    tabs->setViewControllers({nav});
    EXPECT_EQ(inner->navigationController(), nav.get());
    EXPECT_EQ(inner->tabBarController(), tabs.get());
    // The navigation controller does not count itself as its own navigationController.
    EXPECT_EQ(nav->navigationController(), nullptr);
}

class TabDelegate : public UITabBarControllerDelegate {
public:
    explicit TabDelegate(Log& log) : log_(log) {}
    bool shouldSelectViewController(UITabBarController&, UIViewController& c) override {
        log_.push_back("should " + c.title());
        // Refuses only the tab titled "Locked", after logging every request.
        return c.title() != "Locked";
    }
    void didSelectViewController(UITabBarController&, UIViewController& c) override {
        log_.push_back("did " + c.title());
    }

private:
    Log& log_;
};

class Tabs : public Navigation {
protected:
    void SetUp() override {
        Navigation::SetUp();
        tabs = UIViewController::make<UITabBarController>();
        first = page("First");
        second = page("Second");
        nav = UIViewController::make<UINavigationController>(page("Root"));
        // The title "Browse" labels the navigation tab, which is how tests find and tap it.
        nav->setTitle("Browse");
        locked = page("Locked");
        // The four tabs are in the order First, Second, Browse, Locked; the nav tab is index 2.
        tabs->setViewControllers({first, second, nav, locked});
        delegate = std::make_shared<TabDelegate>(log);
        tabs->setDelegate(delegate);
        host->window().setRootViewController(tabs);
        host->window().layoutIfNeeded();
        log.clear();
    }
    std::shared_ptr<UITabBarController> tabs;
    std::shared_ptr<Page> first, second, locked;
    std::shared_ptr<UINavigationController> nav;
    std::shared_ptr<TabDelegate> delegate;
};

TEST_F(Tabs, UserTapsAskTheDelegateAndSwitchInOrder) {
    EXPECT_EQ(tabs->selectedIndex(), 0u);
    driver->tap(*driver->findByLabel("Second"));
    EXPECT_EQ(take(), (Log{"should Second", "First willDisappear", "Second willAppear", "First didDisappear",
                           "Second didAppear", "did Second"}));
    EXPECT_EQ(tabs->tabBar().selectedItem(), &second->tabBarItem());

    driver->tap(*driver->findByLabel("Second"));  // the current tab again
    // Tapping the current tab again still asks the delegate and reports it, but nothing appears or
    // disappears.
    EXPECT_EQ(take(), (Log{"should Second", "did Second"}));

    driver->tap(*driver->findByLabel("Locked"));  // refused
    // A refused tap stops after shouldSelect: no appearance events, no didSelect and the selection
    // is unchanged.
    EXPECT_EQ(take(), (Log{"should Locked"}));
    EXPECT_EQ(tabs->selectedViewController(), second.get());

    tabs->setSelectedIndex(0);  // from code: the delegate hears nothing
    EXPECT_EQ(take(), (Log{"Second willDisappear", "First willAppear", "Second didDisappear", "First didAppear"}));
    // The selected tab's content is the window height minus UITabBar::kHeight.
    EXPECT_EQ(first->view()->frame().height(), host->window().bounds().height() - UITabBar::kHeight);
}

TEST_F(Tabs, RetappingANavigationTabPopsToItsRoot) {
    driver->tap(*driver->findByLabel("Browse"));
    // The navigation controller passes the switch on to its top screen.
    EXPECT_EQ(take(), (Log{"should Browse", "First willDisappear", "Root willAppear", "First didDisappear",
                           "Root didAppear", "did Browse"}));
    nav->pushViewController(page("Deep"), false);
    log.clear();
    driver->tap(*driver->findByLabel("Browse"));
    driver->advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    // Here "did Browse" comes before the did-events of the animated pop to root, which finish only
    // after the clock advances.
    EXPECT_EQ(take(), (Log{"should Browse", "Deep willDisappear", "Root willAppear", "did Browse", "Deep didDisappear",
                           "Root didAppear"}));
}

// A screen that hides the bottom bar hides the tab bar while it, or a
// screen above it, is in the selected tab's stack, and the stack's screens
// take the whole height; the bar comes back with the pop and for the other
// tabs.
TEST_F(Tabs, AScreenThatHidesTheBottomBarHasTheWholeHeight) {
    const double full = host->window().bounds().height();
    driver->tap(*driver->findByLabel("Browse"));
    auto settings = page("Settings");
    // The flag is set before the push, so the bar hides when the screen enters the stack.
    settings->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(settings, true);
    driver->advance(1);
    EXPECT_TRUE(tabs->isBottomBarHidden());
    EXPECT_FALSE(driver->isVisible(tabs->tabBar()));
    EXPECT_EQ(settings->view()->frame().maxY(), full);
    auto deeper = page("Deeper");
    nav->pushViewController(deeper, false);
    EXPECT_FALSE(driver->isVisible(tabs->tabBar()));
    // A screen pushed above Settings keeps the bar hidden and also gets the full height.
    EXPECT_EQ(deeper->view()->frame().maxY(), full);
    tabs->setSelectedIndex(0);
    EXPECT_TRUE(driver->isVisible(tabs->tabBar()));
    EXPECT_EQ(first->view()->frame().height(), full - UITabBar::kHeight);
    tabs->setSelectedIndex(2);
    // Coming back to the Browse tab hides the bar again, because Settings is still on its stack.
    EXPECT_FALSE(driver->isVisible(tabs->tabBar()));
    nav->popToRootViewControllerAnimated(true);
    driver->advance(1);
    EXPECT_TRUE(driver->isVisible(tabs->tabBar()));
    // After the pop to root the bar is back and the root screen is kTabBar's height shorter.
    EXPECT_EQ(nav->topViewController()->view()->frame().maxY(), full - UITabBar::kHeight);
}

TEST_F(Tabs, ReplacingTheControllersKeepsOrMovesTheSelection) {
    tabs->setSelectedIndex(1);
    log.clear();
    tabs->setViewControllers({second, first});
    // The selected controller stays selected and its index moves to its new place (0), with no
    // appearance events.
    EXPECT_EQ(tabs->selectedViewController(), second.get());
    EXPECT_EQ(tabs->selectedIndex(), 0u);
    EXPECT_TRUE(log.empty());
    // Controllers left out of the new list are detached from the tab controller.
    EXPECT_EQ(nav->parentViewController(), nullptr);

    tabs->setViewControllers({first});
    // When the selected controller is dropped, the selection falls to the remaining one with the
    // usual appearance events.
    EXPECT_EQ(take(), (Log{"Second willDisappear", "First willAppear", "Second didDisappear", "First didAppear"}));
    EXPECT_EQ(second->viewIfLoaded()->superview(), nullptr);
    EXPECT_EQ(tabs->tabBar().items().size(), 1u);
}

TEST_F(Tabs, BadgesAndScreenshots) {
    second->tabBarItem().setBadgeValue("3");
    auto* button = tabs->tabBar().buttonAtIndex(1);
    ASSERT_NE(button, nullptr);
    // A badge value gives the tab button a badge area and is used as the button's accessibility
    // value.
    EXPECT_FALSE(button->badgeRect().isEmpty());
    EXPECT_EQ(button->accessibilityValue(), "3");
    // The badge is red where it is drawn.
    const CGRect badge = button->convertRectToView(button->badgeRect(), nullptr);
    // The sample is 3 points inside the badge's left edge, at its vertical middle, in window
    // coordinates.
    const auto px = driver->pixelAt({badge.minX() + 3, badge.midY()});
    EXPECT_GT(px.r, 200);
    EXPECT_LT(px.g, 120);
    second->tabBarItem().setBadgeValue(std::nullopt);
    // Clearing the value with nullopt removes the badge area.
    EXPECT_TRUE(button->badgeRect().isEmpty());
}

}  // namespace
