// The tab interface as a listener meets it: the root controller in a
// headless window, tabs tapped through the driver, the clock advanced.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <filesystem>

#include "foundation/Bundle.h"
#include "ui/settings/VTOSettingsScreenController.h"
#include "app/UIViewController+Radio.h"
#include "app/VTOAppDelegate.h"
#include "app/VTOPortraitViewController.h"
#include "app/VTORootViewController.h"
#include "app/VTOTabContainerController.h"
#include "playback/GoogleCastManager.h"
#include "device/Device.h"
#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"
#include "mapping/JSONAdapter.h"
#include "model/VTOUser.h"
#include "foundation/RunLoop.h"
#include "ui/AlertPresenter.h"
#include "ui/browse/VTOStationListViewController.h"
#include "ui/controls/UIActivityIndicatorView.h"
#include "ui/core/CALayer.h"
#include "ui/core/KeptPicture.h"
#include "ui/controllers/AlertViewController.h"
#include "ui/controllers/UIStoryboard.h"
#include "ui/player/PlayerFixture.h"
#include "ui/player/VTOFullscreenPlayerController.h"
#include "ui/player/VTOStickyPlayerStationBannerView.h"
#include "ui/shell/VTONavigationBar.h"

using namespace vantuo;

namespace {

using vantuo::test::PlayerTest;

VTOUserPtr userOfType(const char* type) {
    return mapping::JSONAdapter::modelOfClass<VTOUser>(
        ns::Value::dict({{"id", ns::Value(7)}, {"userType", ns::Value(type)}}));
}

class TabsTest : public PlayerTest {
protected:
    void TearDown() override {
        root.reset();
        ui::UIStoryboard::resetForTesting();
        ui::AlertPresenter::resetForTesting();
        VTOAppDelegate::resetSharedForTesting();
        PlayerTest::TearDown();
    }

    // The root controller for a user as the window's root, on a screen.
    void show(const char* userType = "ANONYMOUS_FTU", const char* device = "phone-4.7",
              ui::UIInterfaceOrientation orientation = ui::UIInterfaceOrientation::Portrait) {
        if (std::string(device) != "phone-4.7" || orientation != ui::UIInterfaceOrientation::Portrait) {
            driver.reset();
            host = std::make_unique<ui::HeadlessHost>(ui::Screen::profile(device, orientation));
            driver = std::make_unique<ui::TestDriver>(*host);
        }
        root = VTORootViewController::initWithUser(userOfType(userType));
        host->window().setRootViewController(root);
        settle();
    }
    void settle() {
        runUntilIdle();
        host->renderFrame();
        driver->advance(1);
        host->renderFrame();
    }
    VTOPortraitViewController& tabs() const { return *root->portraitViewController(); }
    void tapTab(const char* title) {
        auto* item = driver->findByLabel(title);
        ASSERT_TRUE(item) << title;
        driver->tap(*item);
        settle();
    }
    void snapshot(const char* name) {
        if (const char* folder = std::getenv("VANTUO_UI_SNAPSHOTS")) {
            host->renderFrame();
            driver->snapshot(std::filesystem::path(folder) / name);
        }
    }
    std::shared_ptr<VTORootViewController> root;
};

TEST_F(TabsTest, TheStartTabFollowsTheUserType) {
    const struct {
        const char* type;
        std::size_t tab;
    } cases[] = {
        {"ANONYMOUS_FTU", VTOPortraitViewController::TabHighlights},
        {"ANONYMOUS_RU", VTOPortraitViewController::TabHighlights},  // the first tab
        {"REGULAR", VTOPortraitViewController::TabMyStuff},
        {"FACEBOOK", VTOPortraitViewController::TabMyStuff},
        {"GOOGLEPLUS", VTOPortraitViewController::TabMyStuff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        show(c.type);
        EXPECT_EQ(tabs().selectedIndex(), c.tab);
        ASSERT_EQ(tabs().viewControllers().size(), 4u);
        EXPECT_EQ(tabs().viewControllers()[1], tabs().homeContainer());
        EXPECT_EQ(tabs().viewControllers()[2], tabs().discoverContainer());
        EXPECT_EQ(VTOAppDelegate::shared()->portraitViewController(), root->portraitViewController());
    }
}

// Every tab shows its icon above its title: the selected one green, the
// others grey; tapping another tab turns its icon green.
TEST_F(TabsTest, EachTabShowsItsIconGreenWhenSelected) {
    show();
    auto& bar = tabs().tabBar();
    ASSERT_EQ(bar.items().size(), 4u);
    // Counts the icon's green and grey pixels in the box above the title.
    auto icon = [&](std::size_t index) {
        auto* button = bar.buttonAtIndex(index);
        const ui::CGRect frame = driver->frameInWindow(*button);
        int green = 0, grey = 0;
        for (double x = frame.midX() - 12; x < frame.midX() + 12; x += 0.5)
            for (double y = frame.minY() + 5; y < frame.minY() + 30; y += 0.5) {
                const auto p = driver->pixelAt({x, y});
                if (p.g > p.r + 60 && p.g > p.b + 60) ++green;
                else if (p.r > 90 && std::abs(p.r - p.g) < 12 && std::abs(p.g - p.b) < 12) ++grey;
            }
        return std::pair{green, grey};
    };
    host->renderFrame();
    const char* titles[] = {"Home", "My stuff", "Discover", "Search"};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(titles[i]);
        EXPECT_EQ(bar.items()[i]->title(), titles[i]);
        EXPECT_TRUE(bar.items()[i]->image());
        EXPECT_TRUE(bar.items()[i]->selectedImage());
        const auto [green, grey] = icon(i);
        EXPECT_EQ(green > 40, i == 0) << green;
        EXPECT_EQ(grey > 40, i != 0) << grey;
    }
    snapshot("tab-bar-icons.png");
    tapTab("Discover");
    host->renderFrame();
    EXPECT_GT(icon(2).first, 40);
    EXPECT_EQ(icon(0).first, 0);
}

// A signed-in user's new tab interface asks the ones on screen to go to My
// stuff; it is not on screen yet itself, and the one that heard it goes
// back to My stuff on every later appearance.
TEST_F(TabsTest, StartWithHomeReachesOnlyTabsOnScreen) {
    show("ANONYMOUS_RU");
    auto first = root;
    ASSERT_EQ(tabs().selectedIndex(), VTOPortraitViewController::TabHighlights);
    auto later = VTORootViewController::initWithUser(userOfType("REGULAR"));
    runUntilIdle();
    EXPECT_EQ(first->portraitViewController()->selectedIndex(), VTOPortraitViewController::TabMyStuff);
    EXPECT_TRUE(first->portraitViewController()->startWithHome());
    EXPECT_FALSE(later->portraitViewController()->startWithHome());

    tapTab("Discover");
    EXPECT_EQ(tabs().selectedIndex(), VTOPortraitViewController::TabDiscover);
    host->window().setRootViewController(later);
    settle();
    host->window().setRootViewController(first);
    settle();
    EXPECT_EQ(tabs().selectedIndex(), VTOPortraitViewController::TabMyStuff);
    // The one sticky player came along to My stuff.
    EXPECT_EQ(tabs().stickyPlayer()->parentViewController(), tabs().homeContainer().get());
    EXPECT_FALSE(tabs().discoverContainer()->isStickyPlayerOnScreen());
}

TEST_F(TabsTest, TappingTheSelectedTabAgainPopsItToItsRoot) {
    show("REGULAR");
    for (const char* title : {"My stuff", "Home", "Discover"}) {
        SCOPED_TRACE(title);
        tapTab(title);
        auto nav = navController(tabs().selectedTabContainer());
        ASSERT_TRUE(nav);
        nav->pushViewController(ui::UIViewController::make<ui::UIViewController>(), false);
        nav->pushViewController(ui::UIViewController::make<ui::UIViewController>(), false);
        settle();
        ASSERT_EQ(nav->viewControllers().size(), 3u);
        tapTab(title);
        driver->advance(1);
        EXPECT_EQ(nav->viewControllers().size(), 1u);
    }
}

// The bar of a container: the info button at the root, back above it; a
// titled screen shows its title, an untitled one the logo; the Discover
// tab has no info button.
TEST_F(TabsTest, TheContainerBarFollowsItsStack) {
    show("REGULAR");
    auto bar = tabs().homeContainer()->navigationBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->leftBarButtonItem(), bar->infoButtonItem());
    auto pushed = ui::UIViewController::make<ui::UIViewController>();
    pushed->setTitle("Pushed");
    tabs().homeContainer()->navController()->pushViewController(pushed, false);
    settle();
    EXPECT_EQ(bar->leftBarButtonItem(), bar->backButtonItem());
    ASSERT_TRUE(bar->titleLabel());
    EXPECT_EQ(bar->titleLabel()->text(), "Pushed");
    snapshot("tabs-mystuff-pushed.png");
    driver->tap(*driver->findByLabel("back"));
    settle();
    EXPECT_EQ(bar->leftBarButtonItem(), bar->infoButtonItem());

    auto discoverBar = tabs().discoverContainer()->navigationBar();
    ASSERT_TRUE(discoverBar);
    EXPECT_FALSE(discoverBar->infoButton());
}

TEST_F(TabsTest, TheInfoButtonOpensTheSettingsOnMyStuff) {
    show("REGULAR");
    auto nav = tabs().homeContainer()->navController();
    driver->tap(*driver->findByLabel("info"));
    settle();
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    auto* settings = dynamic_cast<vantuo::VTOSettingsScreenController*>(nav->topViewController());
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->user(), tabs().user());
    EXPECT_EQ(settings->title(), "Profile");
}

// On a phone the one sticky player sits under the 44-point bar of the
// selected container tab, 50 points high, and the content starts below it;
// it moves with the tab.
TEST_F(TabsTest, TheStickyPlayerMovesWithTheSelectedContainer) {
    show("REGULAR");
    auto sticky = tabs().stickyPlayer();
    auto home = tabs().homeContainer();
    ASSERT_EQ(sticky->parentViewController(), home.get());
    const auto bar = driver->frameInWindow(*home->navigationBar());
    const auto slot = driver->frameInWindow(*sticky->view());
    const auto content = driver->frameInWindow(*home->navController()->view());
    EXPECT_DOUBLE_EQ(bar.height(), 44);
    EXPECT_DOUBLE_EQ(slot.minY(), bar.maxY());
    EXPECT_DOUBLE_EQ(slot.height(), 50);
    EXPECT_DOUBLE_EQ(slot.width(), 375);
    EXPECT_DOUBLE_EQ(content.minY(), slot.maxY());
    snapshot("tabs-mystuff.png");

    tapTab("Discover");
    EXPECT_EQ(sticky->parentViewController(), tabs().discoverContainer().get());
    EXPECT_FALSE(home->isStickyPlayerOnScreen());
    EXPECT_DOUBLE_EQ(driver->frameInWindow(*sticky->view()).minY(), bar.maxY());
    EXPECT_DOUBLE_EQ(driver->frameInWindow(*tabs().discoverContainer()->navController()->view()).minY(),
                     bar.maxY() + 50);
    tapTab("Home");
    EXPECT_EQ(sticky->parentViewController(), nullptr) << "the home screen shows a mini player of its own";
}

// In landscape (the pad) the tab change leaves the sticky player out; back
// in portrait it goes into the selected container. The side player is 344
// points wide at the right edge in landscape only.
TEST_F(TabsTest, OnThePadTheStickyPlayerIsOnlyInPortraitAndTheSidePlayerOnlyInLandscape) {
    show("REGULAR", "pad", ui::UIInterfaceOrientation::Landscape);
    auto sticky = tabs().stickyPlayer();
    EXPECT_EQ(sticky->parentViewController(), nullptr);
    tapTab("Discover");
    EXPECT_EQ(sticky->parentViewController(), nullptr);
    ASSERT_TRUE(root->isSidePlayerEmbedded());
    const auto side = driver->frameInWindow(*root->fullscreenPlayerViewController()->view());
    EXPECT_DOUBLE_EQ(side.width(), VTORootViewController::kSidePlayerWidth);
    EXPECT_DOUBLE_EQ(side.maxX(), 1024);
    EXPECT_DOUBLE_EQ(driver->frameInWindow(*tabs().view()).maxX(), side.minX());
    snapshot("tabs-pad-landscape.png");

    ui::UIViewController::transitionWindowToSize(host->window(), {768, 1024}, 0);
    settle();
    EXPECT_EQ(sticky->parentViewController(), tabs().discoverContainer().get());
    EXPECT_FALSE(root->isSidePlayerEmbedded());
    EXPECT_DOUBLE_EQ(driver->frameInWindow(*tabs().view()).width(), 768);
}

// A window at rest costs nothing: on the home tab, with the sticky player
// stopped on My stuff, and once a station played and stopped again, no
// timer asks for a frame while the clock runs on. While a station plays, the
// sticky player's equaliser does.
TEST_F(TabsTest, AWindowAtRestAsksForNoFrames) {
    const auto framesAskedOver = [&](double seconds) {
        const std::uint64_t before = ui::displayRequestCount();
        driver->advance(seconds);
        return ui::displayRequestCount() - before;
    };
    // At rest means the lists have their answers. A list spins while its
    // request is out; on a busy machine the answer (a refused connection,
    // there is no service) can come after the clock has been advanced, and the
    // retry it schedules then waits on the clock.
    const auto answered = [&] {
        const auto spinning = [&] {
            return !driver
                        ->findAll([](const ui::UIView& v) {
                            const auto* spinner = dynamic_cast<const ui::UIActivityIndicatorView*>(&v);
                            return spinner && spinner->isAnimating();
                        })
                        .empty();
        };
        for (int step = 0; step < 60 && spinning(); ++step) {
            if (!ns::RunLoop::main().runUntil([&] { return !spinning(); }, 0.25)) driver->advance(1);
        }
        EXPECT_FALSE(spinning()) << "a list still waits for its answer";
        driver->advance(3);
    };
    show("ANONYMOUS_FTU");
    ASSERT_EQ(tabs().selectedIndex(), std::size_t(VTOPortraitViewController::TabHighlights));
    answered();
    EXPECT_EQ(framesAskedOver(10), 0u) << "home tab";

    tapTab("My stuff");
    answered();
    EXPECT_EQ(framesAskedOver(10), 0u) << "my stuff with the stopped sticky player";

    auto engine = play(radioStation("1"), kRadioStatePlaying);
    settle();
    EXPECT_GT(framesAskedOver(2), 10u) << "the equaliser moves while playing";
    engine->report(kRadioStateStopped);
    runUntilIdle();
    answered();
    EXPECT_EQ(framesAskedOver(10), 0u) << "stopped again";
}

// The pad turned to landscape with the full-screen player open over the
// tabs: the open player gives way to the side column at once, which shows
// what is on air; the tabs take the rest of the width, and turning back
// brings no player back over them.
TEST_F(TabsTest, ThePadTurnedWithThePlayerOpenShowsTheSideColumnInstead) {
    show("REGULAR", "pad");
    auto engine = play(radioStation("1"), kRadioStatePlaying);
    engine->reportTitle("Song on air");
    settle();
    tabs().presentFullscreenPlayer(false);
    driver->advance(2);
    settle();
    auto modal = tabs().presentedFullscreenPlayer();
    ASSERT_TRUE(modal);
    ASSERT_TRUE(modal->viewIfLoaded() && modal->viewIfLoaded()->window());

    ui::UIViewController::transitionWindowToSize(host->window(), {1024, 768}, 0);
    settle();
    EXPECT_FALSE(tabs().presentedViewController()) << "the open player stays over the side column";
    EXPECT_FALSE(modal->viewIfLoaded()->window());
    ASSERT_TRUE(root->isSidePlayerEmbedded());
    auto side =
        std::dynamic_pointer_cast<vantuo::VTOFullscreenPlayerController>(root->fullscreenPlayerViewController());
    ASSERT_TRUE(side);
    const auto column = driver->frameInWindow(*side->view());
    EXPECT_DOUBLE_EQ(column.width(), VTORootViewController::kSidePlayerWidth);
    EXPECT_DOUBLE_EQ(column.maxX(), 1024);
    EXPECT_DOUBLE_EQ(driver->frameInWindow(*tabs().view()).maxX(), column.minX());
    ASSERT_TRUE(side->titleLabel());
    EXPECT_EQ(side->titleLabel()->text(), "Song on air");
    EXPECT_TRUE(driver->isVisible(*side->titleLabel()));

    ui::UIViewController::transitionWindowToSize(host->window(), {768, 1024}, 0);
    settle();
    EXPECT_FALSE(root->isSidePlayerEmbedded());
    EXPECT_FALSE(tabs().presentedViewController());
    EXPECT_DOUBLE_EQ(driver->frameInWindow(*tabs().view()).width(), 768);
}

// Only the pad turns to landscape: a phone held sideways, whether it
// started so or turned, shows the tab interface over the whole window and
// no side column.
TEST_F(TabsTest, OnAPhoneTheSidePlayerIsNeverEmbedded) {
    show("REGULAR");
    EXPECT_FALSE(root->isSidePlayerEmbedded());
    EXPECT_EQ(root->supportedInterfaceOrientations(), ui::UIInterfaceOrientationMaskPortrait);
    EXPECT_DOUBLE_EQ(driver->frameInWindow(*tabs().view()).width(), 375);

    ui::UIViewController::transitionWindowToSize(host->window(), {667, 375}, 0);
    settle();
    EXPECT_FALSE(root->isSidePlayerEmbedded()) << "turned";
    EXPECT_DOUBLE_EQ(driver->frameInWindow(*tabs().view()).width(), 667);

    show("REGULAR", "phone-4.7", ui::UIInterfaceOrientation::Landscape);
    EXPECT_FALSE(root->isSidePlayerEmbedded()) << "started sideways";
    EXPECT_DOUBLE_EQ(driver->frameInWindow(*tabs().view()).width(), 667);
}

TEST_F(TabsTest, AFirstTimeUserHasNoAccountCacheAndNoRefresh) {
    ns::UserDefaults::standard().set(kVTOUserAccountCacheKey, ns::Value("cached"));
    show("ANONYMOUS_FTU");
    EXPECT_FALSE(ns::UserDefaults::standard().objectForKey(kVTOUserAccountCacheKey));
}

// Each presentation makes a new player; its timer taps dismiss it first.
TEST_F(TabsTest, TheFullScreenPlayerIsNewForEachPresentation) {
    show("REGULAR");
    tabs().presentFullscreenPlayer(false);
    settle();
    driver->advance(2);
    auto first = tabs().presentedFullscreenPlayer();
    ASSERT_TRUE(first);
    tabs().performDismissTransition();
    driver->advance(2);
    settle();
    EXPECT_FALSE(tabs().presentedViewController());
    tabs().presentFullscreenPlayer(true);
    driver->advance(2);
    settle();
    auto second = std::dynamic_pointer_cast<vantuo::VTOFullscreenPlayerController>(tabs().presentedFullscreenPlayer());
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->dockingMode());
}

// Bytes of the host's last frame that differ from the window drawn whole
// (rounding inside Cairo may differ by a step or two per channel).
std::size_t differsFromWholeDrawing(ui::HeadlessHost& host) {
    cairo_surface_t* frame = host.renderer().surface();
    cairo_surface_t* whole = ui::renderToSurface(host.window(), host.renderer().scale());
    const auto bytesOf = [](cairo_surface_t* s) {
        return std::size_t(cairo_image_surface_get_stride(s)) * cairo_image_surface_get_height(s);
    };
    std::size_t differing = std::size_t(-1);
    if (frame && whole && bytesOf(frame) == bytesOf(whole)) {
        cairo_surface_flush(frame);
        const unsigned char* got = cairo_image_surface_get_data(frame);
        const unsigned char* want = cairo_image_surface_get_data(whole);
        differing = 0;
        const std::size_t n = bytesOf(whole);
        for (std::size_t i = 0; i < n; ++i) differing += std::abs(int(got[i]) - int(want[i])) > 2;
    }
    if (whole) cairo_surface_destroy(whole);
    return differing;
}

// The next full-screen player is made and drawn at idle moments, follows
// the radio while it waits out of the window, and is the one that opens:
// with the title on air now, joining the window as its picture shows it.
// After it has gone the next one is made.
TEST_F(TabsTest, TheFullScreenPlayerIsMadeAheadAndOpensWithWhatIsOnAir) {
    show("REGULAR", "pad");
    auto engine = play(radioStation("1"), kRadioStatePlaying);
    engine->reportTitle("First song");
    settle();
    auto prepared = tabs().preparedFullscreenPlayer();
    ASSERT_TRUE(prepared);
    EXPECT_TRUE(prepared->holdsPicture()) << "drawn ahead";
    EXPECT_FALSE(prepared->viewIfLoaded()->window());

    engine->reportTitle("Second song");
    runUntilIdle();
    const auto paints = ui::keptPicturePaints();
    tabs().presentFullscreenPlayer(false);
    EXPECT_EQ(tabs().presentedFullscreenPlayer(), prepared);
    EXPECT_EQ(prepared->titleLabel()->text(), "Second song");
    EXPECT_FALSE(tabs().preparedFullscreenPlayer()) << "one at a time";
    host->renderFrame();
    driver->advance(0.5);
    host->renderFrame();
    EXPECT_EQ(ui::keptPicturePaints(), paints) << "still sliding";
    driver->advance(1);
    host->renderFrame();
    ASSERT_EQ(tabs().presentedFullscreenPlayer(), prepared);
    EXPECT_TRUE(driver->findByLabel("Second song"));
    // It joined the window painted from its picture, which shows what
    // drawing it whole does: no jump at the slide's end.
    EXPECT_EQ(ui::keptPicturePaints() - paints, 1u);
    EXPECT_EQ(differsFromWholeDrawing(*host), 0u);
    settle();

    tabs().performDismissTransition();
    driver->advance(2);
    settle();
    EXPECT_FALSE(tabs().presentedViewController());
    EXPECT_FALSE(prepared->holdsPicture()) << "a player gone keeps no picture";
    auto next = tabs().preparedFullscreenPlayer();
    ASSERT_TRUE(next);
    EXPECT_NE(next, prepared);
}

// The home and search screens' own mini players open the full-screen
// player through the tab interface; on a container tab only the tab
// interface's own mini player does.
TEST_F(TabsTest, ATapOnTheHomeMiniPlayerOpensTheFullScreenPlayer) {
    show("ANONYMOUS_FTU");
    ASSERT_EQ(tabs().selectedIndex(), std::size_t(VTOPortraitViewController::TabHighlights));
    auto banner = ui::UIView::make<vantuo::VTOStickyPlayerStationBannerView>();
    banner->setTranslatesAutoresizingMaskIntoConstraints(true);
    banner->setFrame({0, 200, 375, vantuo::VTOStickyPlayerStationBannerView::barHeight()});
    tabs().selectedViewController()->view()->addSubview(banner);
    play(radioStation("1"), kRadioStatePlaying);
    settle();
    driver->tap(*banner->stationLabel());
    driver->advance(2);
    settle();
    ASSERT_TRUE(tabs().presentedFullscreenPlayer());
    tabs().performDismissTransition();
    driver->advance(2);
    settle();
    ASSERT_FALSE(tabs().presentedViewController());

    tapTab("Discover");
    tabs().selectedViewController()->view()->addSubview(banner);
    settle();
    driver->tap(*banner->stationLabel());
    driver->advance(2);
    settle();
    EXPECT_FALSE(tabs().presentedViewController());
}

// The alert presenter's choice: before the tabs exist the window's root;
// then the tab interface; over what it presents when it presents.
TEST_F(TabsTest, AlertsGoOverWhatTheTabInterfacePresents) {
    auto delegate = VTOAppDelegate::shared();
    delegate->showAlertWithTitle(std::nullopt, std::string("before"));
    runUntilIdle();
    show("REGULAR");
    delegate->showAlertWithTitle(std::nullopt, std::string("tabs"));
    settle();
    auto shown = ui::AlertPresenter::visibleAlertController();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->presentingViewController(), root.get());
    ASSERT_TRUE(ui::AlertPresenter::shared().tapAction(ns::localized("vto_btn_ok")));
    settle();

    auto presented = ui::UIViewController::make<ui::UIViewController>();
    tabs().presentViewController(presented, false);
    settle();
    delegate->showAlertWithTitle(std::nullopt, std::string("over"));
    settle();
    shown = ui::AlertPresenter::visibleAlertController();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->presentingViewController(), presented.get());

    const auto all = ui::AlertPresenter::shared().presentations();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].over, "root");
    EXPECT_EQ(all[1].over, "tab interface");
    EXPECT_EQ(all[2].over, "presented");
}

// A cast receiver's refusal is an error banner over whatever the tab
// interface presents (the cast controls, the full-screen player).
TEST_F(TabsTest, ACastRefusalIsABannerOverWhatIsPresented) {
    show("REGULAR");
    auto presented = ui::UIViewController::make<ui::UIViewController>();
    tabs().presentViewController(presented, false);
    settle();
    const std::string message = "Living Room refused to pause and plays on.";
    ns::NotificationCenter::defaultCenter().post(kCastPlaybackRefusedNotification, nullptr,
                                                 ns::Value::dict({{"message", message}}));
    settle();
    auto* banner = driver->findByText(message);
    ASSERT_TRUE(banner);
    EXPECT_TRUE(banner->isDescendantOfView(presented->view().get()));
}

// The router pushes station pages on the selected tab after dismissing what
// is presented, not twice for the page on top of the real stack, and asks
// for the page's own mini player only on the home and search tabs.
TEST_F(TabsTest, StationTapsPushPagesOnTheSelectedTab) {
    std::vector<bool> withSticky;
    VTOPortraitViewController::setStationPageFactory([&](const ns::Value& station, bool sticky) {
        withSticky.push_back(sticky);
        auto page = ui::UIViewController::make<ui::UIViewController>();
        page->setTitle(station.valueForKey("name")->asString());
        return page;
    });
    show("REGULAR");
    auto station = ns::Value::dict({{"uid", 5}, {"name", "Five"}, {"isAllowed", true}});
    auto tap = [&](const ns::Value& s) {
        ns::NotificationCenter::defaultCenter().post(kStationTapNotification, nullptr, ns::Value::dict({{"station", s}}));
        settle();
        driver->advance(1);
    };
    auto presented = ui::UIViewController::make<ui::UIViewController>();
    tabs().presentViewController(presented, false);
    settle();
    tap(station);
    EXPECT_FALSE(tabs().presentedViewController());
    auto nav = tabs().homeContainer()->navController();
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_EQ(nav->topViewController()->title(), "Five");
    tap(station);
    EXPECT_EQ(nav->viewControllers().size(), 2u) << "the page on top is not pushed again";
    nav->popToRootViewControllerAnimated(false);
    settle();
    tap(station);
    EXPECT_EQ(nav->viewControllers().size(), 2u) << "after a pop the page comes again";

    tapTab("Home");
    tap(ns::Value::dict({{"uid", 6}, {"name", "Six"}, {"isAllowed", true}}));
    EXPECT_EQ(withSticky, (std::vector<bool>{false, false, true}));
}

}  // namespace

namespace {

// A station list on top of a navigation tab keeps a mini player of its own
// in portrait only: turning to landscape takes it away, turning back
// brings a new one (66 points on the pad).
TEST_F(TabsTest, AStationListOnTopOfANavigationTabHasItsOwnStickyPlayerInPortrait) {
    device::Device::setProfileProvider([] { return device::DeviceProfile{device::UserInterfaceIdiom::Pad, {}}; });
    struct ProfileReset {
        ~ProfileReset() { device::Device::setProfileProvider(nullptr); }
    } profileReset;
    show("REGULAR", "pad");
    tapTab("Home");
    auto* nav = dynamic_cast<ui::UINavigationController*>(tabs().selectedViewController());
    ASSERT_TRUE(nav);
    auto list = vantuo::VTOStationListViewController::initWithType(
        vantuo::VTOContentTypeFull, VTOStationFilter::filterWithType(VTOStationFilterTypeSimilarStations, std::string("1")),
        "Similar", "", "");
    nav->pushViewController(list, false);
    settle();
    EXPECT_FALSE(list->innerStickyPlayer());
    ui::UIViewController::transitionWindowToSize(host->window(), {1024, 768}, 0);
    settle();
    EXPECT_FALSE(list->innerStickyPlayer());
    ui::UIViewController::transitionWindowToSize(host->window(), {768, 1024}, 0);
    settle();
    ASSERT_TRUE(list->innerStickyPlayer());
    EXPECT_DOUBLE_EQ(list->innerStickyPlayer()->view()->frame().height(), 66);
    EXPECT_DOUBLE_EQ(list->innerStickyPlayer()->view()->frame().maxY(), list->tableView()->frame().minY());
    ui::UIViewController::transitionWindowToSize(host->window(), {1024, 768}, 0);
    settle();
    EXPECT_FALSE(list->innerStickyPlayer());
    EXPECT_EQ(list->childViewControllers().size(), 0u);
}

}  // namespace
