// Links opened on the real tab interface against the fake web service: the
// list a link names on the Discover tab, and names that reach the service
// only as encoded request parameters.

#include <gtest/gtest.h>

#include "app/UIViewController+Radio.h"
#include "app/VTOPortraitViewController.h"
#include "app/VTOTabContainerController.h"
#include "foundation/Bundle.h"
#include "model/PlayRequest.h"
#include "playback/PlaybackReset.h"
#include "playback/VTOStreamerSession.h"
#include "service/StoreFixture.h"
#include "support/fakeservice/HostileFronts.h"
#include "ui/AlertPresenter.h"
#include "ui/browse/VTOStationListViewController.h"
#include "ui/host/HeadlessHost.h"
#include "ui/kit/MessageBanner.h"
#include "ui/kit/VTOPlayerSupport.h"
#include "ui/mystuff/VTOFavoritesViewController.h"
#include "ui/testing/TestDriver.h"

using namespace vantuo;

namespace {

class PortraitLinkTest : public vantuo::test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        vantuo::test::resetPlaybackSingletons();
        host_ = std::make_unique<ui::HeadlessHost>();
        driver_ = std::make_unique<ui::TestDriver>(*host_);
        tabs_ = VTOPortraitViewController::initWithUser(nullptr);
        host_->window().setRootViewController(tabs_);
        host_->window().makeKeyAndVisible();
        driver_->runUntilIdle();
    }
    void TearDown() override {
        tabs_.reset();
        driver_.reset();
        host_.reset();
        settle();
        vantuo::test::resetPlaybackSingletons();
        StoreTest::TearDown();
    }
    // The banner on screen once one has slid in whole (null when none came).
    std::shared_ptr<vantuo::MessageBannerView> bannerShown() {
        std::shared_ptr<vantuo::MessageBannerView> shown;
        waitFor([&] {
            driver_->advance(0.1);
            const auto& queue = vantuo::MessageBanner::sharedMessage().messages();
            if (!queue.empty() && queue.front()->messageIsFullyDisplayed()) shown = queue.front();
            return shown != nullptr;
        });
        return shown;
    }
    bool bannersGone() {
        return waitFor([&] {
            driver_->advance(0.5);
            return vantuo::MessageBanner::sharedMessage().messages().empty();
        });
    }
    // The screen on top of the selected tab.
    ui::UIViewController* topOfSelectedTab() const {
        auto nav = navController(tabs_->selectedTabContainer());
        return nav ? nav->topViewController() : nullptr;
    }

    std::unique_ptr<ui::HeadlessHost> host_;
    std::unique_ptr<ui::TestDriver> driver_;
    std::shared_ptr<VTOPortraitViewController> tabs_;
};

TEST_F(PortraitLinkTest, AGenreLinkOpensItsListOnTheDiscoverTab) {
    tabs_->performDeepLinkingWithUrl(*ns::URL::parse("vantuo://list.stations.genre/Rock%20%26%20Roll/Rock%20Music"));
    ASSERT_TRUE(waitFor([&] { return service_->requestCount("search/stationsbygenre") > 0; }));
    driver_->advance(1);
    EXPECT_EQ(tabs_->selectedIndex(), tabs_->indexOfTab(VTOTab::Discover));
    auto* list = dynamic_cast<vantuo::VTOStationListViewController*>(topOfSelectedTab());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->title(), "Rock Music");
    EXPECT_EQ(list->filter()->identifier(), "Rock & Roll");
    // The name arrives as one parameter, "&" and all.
    const auto request = service_->lastRequest("search/stationsbygenre");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->param("genre"), "Rock & Roll");
    EXPECT_FALSE(request->hasParam("Roll"));
    settle();
    driver_->runUntilIdle();
    const auto texts = driver_->visibleTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Rock Music"), texts.end()) << "no title on screen";
    if (const char* out = std::getenv("VANTUO_SNAPSHOT_DIR")) driver_->snapshot(std::filesystem::path(out) / "link-list.png");
}

// A linked list's title is outside text: the sentence of its empty list
// puts it in an isolate, so an override in it cannot take the sentence's
// full stop along.
TEST_F(PortraitLinkTest, TheEmptyListsSentenceIsolatesTheLinksTitle) {
    tabs_->performDeepLinkingWithUrl(*ns::URL::parse("vantuo://list.stations.genre/Nothing%20here/%E2%80%AEabc"));
    ASSERT_TRUE(waitFor([&] { return service_->requestCount("search/stationsbygenre") > 0; }));
    settle();
    driver_->advance(1);
    auto* list = dynamic_cast<vantuo::VTOStationListViewController*>(topOfSelectedTab());
    ASSERT_TRUE(list);
    const std::string sentence = "No stations found for \u2068\u202Eabc\u2069.";
    EXPECT_EQ(list->placeholderText(), sentence);
    EXPECT_TRUE(waitFor([&] {
        driver_->advance(0.1);
        const auto texts = driver_->visibleTexts();
        return std::find(texts.begin(), texts.end(), sentence) != texts.end();
    })) << "the sentence is not on the screen as built";
}

// The list a link opens is the paged station list: its rows, and a swipe
// that adds a favourite ends in the tab interface's success banner.
TEST_F(PortraitLinkTest, ALinkedListAddsAFavouriteWithItsBanner) {
    tabs_->performDeepLinkingWithUrl(*ns::URL::parse("vantuo://list.stations.genre/Rock/Rock"));
    vantuo::VTOStationListViewController* list = nullptr;
    ASSERT_TRUE(waitFor([&] {
        driver_->advance(0.1);
        list = dynamic_cast<vantuo::VTOStationListViewController*>(topOfSelectedTab());
        return list && list->dataSource()->dataArray() && !list->dataSource()->dataArray()->empty();
    }));
    driver_->advance(0.5);
    host_->renderFrame();
    EXPECT_EQ(list->type(), vantuo::VTOContentTypePaged);
    auto row = list->tableView()->cellForRowAtIndexPath(ui::NSIndexPath(0, 0));
    ASSERT_TRUE(row);
    driver_->swipe(*row, ui::SwipeDirection::Left);
    driver_->advance(0.5);
    ASSERT_TRUE(row->swipeActionsView());
    driver_->tap(*row->swipeActionsView()->subviews().front());
    const std::string notice = "The station was added to My stations.";
    // The banner slides in from under the bar: found as soon as it is added
    // (above the screen when the reply came at the end of a step), it must
    // then come into view.
    ASSERT_TRUE(waitFor([&] {
        driver_->advance(0.05);
        auto* banner = driver_->findByText(notice);
        return banner && driver_->isVisible(*banner);
    })) << "the banner never came into view";
    EXPECT_EQ(service_->requestCount("user/addstationbookmark"), 1u);
    // The row closes once the favourites came again.
    ASSERT_TRUE(waitFor([&] {
        driver_->advance(0.05);
        return !list->tableView()->swipedRow();
    }));
    if (const char* out = std::getenv("VANTUO_SNAPSHOT_DIR")) driver_->snapshot(std::filesystem::path(out) / "link-favourite.png");
}

TEST_F(PortraitLinkTest, AStationLinkAsksForTheStationByItsEncodedName) {
    std::vector<std::string> tapped;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(kStationTapNotification, nullptr, nullptr,
                                                                     [&](const ns::Notification&) { tapped.push_back("tap"); });
    tabs_->performDeepLinkingWithUrl(*ns::URL::parse("vantuo://station/no%20such%26station=1"));
    ASSERT_TRUE(waitFor([&] { return service_->requestCount("search/station") > 0; }));
    settle();
    const auto request = service_->lastRequest("search/station");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->param("station"), "no such&station=1");
    EXPECT_TRUE(tapped.empty()) << "a station the service does not know opened a page";
    token.remove();
}

// A link that names nothing (a station the service does not know, a list
// form without its names, a form the tabs do not read) leaves the screen
// as it was and tells the listener so on it.
TEST_F(PortraitLinkTest, ALinkThatNamesNothingSaysSoOnTheScreen) {
    const std::string notice = ns::localized("vto_msg_error_linkNotFound");
    const char* links[] = {"vantuo://station/no%20such%26station=1", "vantuo://list.stations/nothing",
                           "vantuo://list.stations.genre/Rock", "https://www.vantuo.test/"};
    const auto tab = tabs_->selectedIndex();
    auto* top = topOfSelectedTab();
    for (const char* link : links) {
        SCOPED_TRACE(link);
        tabs_->performDeepLinkingWithUrl(*ns::URL::parse(link));
        auto banner = bannerShown();
        ASSERT_TRUE(banner);
        EXPECT_EQ(banner->title(), notice);
        host_->renderFrame();
        ASSERT_TRUE(driver_->isVisible(*banner));
        ui::UIView* hit = driver_->window().hitTest(driver_->centerOf(*banner), nullptr);
        EXPECT_TRUE(hit && (hit == banner.get() || hit->isDescendantOfView(banner.get()))) << "covered";
        EXPECT_EQ(tabs_->selectedIndex(), tab);
        EXPECT_EQ(topOfSelectedTab(), top);
        // Gone before the next one, which says the same.
        ASSERT_TRUE(bannersGone());
    }
}

// A station that cannot be had is reported in the words of what asked for
// it (the link followed, the row tapped, the notification answered) only
// when the service said it knows no such station. A service that failed
// says so, whatever the road: a server error with or without the service's
// code, a page of HTML, and a head of header lines without end, which
// reached the service, are no missing station and no lost connection.
TEST_F(PortraitLinkTest, AStationThatCannotBeHadIsReportedInTheWordsOfWhatHappened) {
    auto delegate = VTOAppDelegate::shared();
    ASSERT_EQ(delegate->portraitViewController(), tabs_);
    struct Road {
        const char* name;
        std::function<void()> ask;
        const char* notFoundKey;
    };
    const Road roads[] = {
        {"link", [&] { tabs_->performDeepLinkingWithUrl(*ns::URL::parse("vantuo://station/nosuchstation")); },
         "vto_msg_error_linkNotFound"},
        {"tapped row", [&] { delegate->showStationForSubdomain("nosuchstation"); }, "vto_msg_error_stationNotFound"},
        {"push",
         [&] {
             delegate->handleGoToStationActionWithNotification({{"stationName", ns::Value("NoSuchStation")}});
         },
         "vto_msg_error_notificationStationNotFound"},
    };
    using test::FakeResponse;
    struct Outcome {
        const char* name;
        std::optional<FakeResponse> answer;  // none: the catalogue's, which knows no such station
        bool notFound;
    };
    const Outcome outcomes[] = {
        {"a station the service does not know", std::nullopt, true},
        {"404 without a body", FakeResponse::text(404, ""), true},
        {"503 with the service's error", FakeResponse::error(503, 0, "Maintenance"), false},
        {"503 without a body", FakeResponse::text(503, ""), false},
        {"500 with a page of HTML", FakeResponse::text(500, "<html><body>Internal error</body></html>"), false},
        {"a head of header lines without end", test::hostile::endlessHeaderLines(), false},
    };
    const std::string failed = ns::localized("vto_msg_error_genericRetry");
    ASSERT_EQ(failed, "Something went wrong. Please try again later.");
    for (const Outcome& o : outcomes) {
        service_->clearScripts();
        if (o.answer) service_->script("search/station", *o.answer);
        for (const Road& road : roads) {
            SCOPED_TRACE(std::string(o.name) + ", " + road.name);
            service_->clearRequests();
            road.ask();
            auto banner = bannerShown();
            ASSERT_TRUE(banner);
            EXPECT_EQ(service_->requestsFor("search/station").size(), 1u);
            EXPECT_EQ(banner->title(), o.notFound ? ns::localized(road.notFoundKey) : failed);
            host_->renderFrame();
            EXPECT_TRUE(driver_->isVisible(*banner));
            ASSERT_TRUE(bannersGone());
        }
    }
}

// Every road that chooses a tab from code (a list link, a My stuff link, a
// notification's page or station) takes the one sticky player along, as a
// tapped tab does: into the container it chose, out of the one it left.
TEST_F(PortraitLinkTest, EveryRoadThatChoosesATabTakesTheStickyPlayerAlong) {
    auto delegate = VTOAppDelegate::shared();
    auto page = [&](const char* target, const char* subtarget) {
        ns::Dictionary info{{"target", ns::Value(target)}};
        if (subtarget) info["subtarget"] = ns::Value(subtarget);
        delegate->handleGoToPageActionWithNotification(info);
    };
    struct Case {
        const char* road;
        const char* startTab;
        std::function<void()> go;
        VTOTab tab;
    };
    const Case cases[] = {
        {"list link", "Home",
         [&] { tabs_->performDeepLinkingWithUrl(*ns::URL::parse("vantuo://list.stations.genre/Rock/Rock")); },
         VTOTab::Discover},
        {"my stuff link", "Discover",
         [&] { tabs_->performDeepLinkingWithUrl(*ns::URL::parse("vantuo://list.stations/my_podcasts")); },
         VTOTab::MyStuff},
        {"push: discover", "Home", [&] { page("discover", nullptr); }, VTOTab::Discover},
        {"push: my songs", "Discover", [&] { page("my_stuff", "songs"); }, VTOTab::MyStuff},
        {"push: home", "Discover", [&] { page("home", nullptr); }, VTOTab::Highlights},
        {"push: station", "Home", [&] { delegate->showStationForNotification({{"stationName", ns::Value("rock1")}}); },
         VTOTab::Discover},
    };
    const auto& sticky = tabs_->stickyPlayer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        auto* startTab = driver_->findByLabel(c.startTab);
        ASSERT_TRUE(startTab);
        driver_->tap(*startTab);
        driver_->advance(0.5);
        c.go();
        driver_->advance(1);
        host_->renderFrame();
        ASSERT_EQ(tabs_->selectedIndex(), tabs_->indexOfTab(c.tab));
        const std::shared_ptr<VTOTabContainerController> containers[] = {tabs_->homeContainer(),
                                                                          tabs_->discoverContainer()};
        for (const auto& container : containers) {
            const bool chosen = container.get() == tabs_->selectedTabContainer();
            EXPECT_EQ(container->isStickyPlayerOnScreen(), chosen);
        }
        auto* chosen = dynamic_cast<VTOTabContainerController*>(tabs_->selectedTabContainer());
        EXPECT_EQ(sticky->parentViewController(), chosen);
        if (chosen) {
            ui::UIView* hit = driver_->window().hitTest(driver_->centerOf(*sticky->view()), nullptr);
            EXPECT_TRUE(driver_->isVisible(*sticky->view()) && hit && hit->isDescendantOfView(sticky->view().get()))
                << "the mini player is not drawn on the tab";
        }
    }
}

TEST_F(PortraitLinkTest, MyStuffLinksAndSongSearchesSelectTheirTabs) {
    // The tab's own page shows the stations; a link pushes the page of its
    // kind over it.
    auto nav = navController(tabs_->viewControllers()[tabs_->indexOfTab(VTOTab::MyStuff)].get());
    ASSERT_TRUE(nav);
    auto* root = dynamic_cast<vantuo::VTOFavoritesViewController*>(nav->viewControllers().front().get());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->type(), vantuo::VTOFavoritesTypeStations);
    struct Case {
        const char* link;
        vantuo::VTOFavoritesType type;
    };
    for (const Case& c : {Case{"vantuo://list.stations/my_podcasts", vantuo::VTOFavoritesTypePodcasts},
                          Case{"vantuo://list.stations/my_stations", vantuo::VTOFavoritesTypeStations},
                          Case{"vantuo://list.stations/my_songs", vantuo::VTOFavoritesTypeSongs}}) {
        SCOPED_TRACE(c.link);
        tabs_->performDeepLinkingWithUrl(*ns::URL::parse(c.link));
        driver_->advance(1);
        EXPECT_EQ(tabs_->selectedIndex(), tabs_->indexOfTab(VTOTab::MyStuff));
        auto* page = dynamic_cast<vantuo::VTOFavoritesViewController*>(topOfSelectedTab());
        ASSERT_TRUE(page);
        EXPECT_NE(page, root);
        EXPECT_EQ(page->type(), c.type);
        EXPECT_EQ(page->segments()->control()->selectedSegmentIndex(), static_cast<long>(c.type));
    }

    std::vector<std::string> terms;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        "AutomaticSearch", nullptr, nullptr,
        [&](const ns::Notification& n) { terms.push_back(n.userInfo.get("term").asString()); });
    ns::NotificationCenter::defaultCenter().post(kSearchForSongNotification, nullptr,
                                                 ns::Value::dict({{kSearchForSongItemKey, ns::Value("Bohemian Rhapsody")}}));
    driver_->runUntilIdle();
    EXPECT_EQ(tabs_->selectedIndex(), tabs_->indexOfTab(VTOTab::Search));
    driver_->advance(0.9);
    EXPECT_TRUE(terms.empty()) << "the term came before the search tab was on screen";
    driver_->advance(0.1);
    EXPECT_EQ(terms, std::vector<std::string>{"Bohemian Rhapsody"});
    token.remove();
}

TEST_F(PortraitLinkTest, TheDockingModeHintComesBackUntilConfirmed) {
    tabs_->offerDockingModeHint();
    driver_->advance(1);
    auto alert = ui::AlertPresenter::visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message, ns::localized("vto_pref_hint_dockingMode"));
    ASSERT_TRUE(ui::AlertPresenter::shared().tapAction(ns::localized("vto_btn_ok")));
    driver_->advance(1);
    EXPECT_TRUE(ns::UserDefaults::standard().boolForKey("VTODockingModeHint"));
    tabs_->offerDockingModeHint();
    driver_->advance(1);
    EXPECT_FALSE(ui::AlertPresenter::visibleAlert());
}

TEST_F(PortraitLinkTest, AppearingArmsTheDockingTimerAndTheResetNotificationRearmsIt) {
    VTODockingModeTimer::resetLastResetForTesting();
    tabs_->setupAutoShowFullscreenPlayerTimer();
    const auto first = tabs_->fullScreenTimer();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isValid());
    driver_->advance(2.5);
    ns::NotificationCenter::defaultCenter().post(kResetFullScreenTimerNotification);
    driver_->runUntilIdle();
    EXPECT_NE(tabs_->fullScreenTimer(), first);
    EXPECT_FALSE(first->isValid());
}

}  // namespace
