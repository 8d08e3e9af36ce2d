// The discovery page and the local stations against the fake web service
// and the location stand-in: the nine sections in order, the local section
// with and without location access, its fetches, and the page's reactions
// to "showLocalStations" and to the application becoming active.

#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "location/LocationManager.h"
#include "ui/UIApplication.h"
#include "ui/browse/CLLocationManager+LocationSignals.h"
#include "ui/browse/DiscoverFixture.h"
#include "ui/browse/GeoLocationManager.h"
#include "ui/browse/StationsTableViewController.h"
#include "ui/browse/VTODiscoveryViewController.h"
#include "ui/browse/VTOCitiesListViewController.h"
#include "ui/browse/VTOFilterGridViewController.h"
#include "ui/browse/VTOFilterListViewController.h"
#include "ui/browse/VTOLocalStationsViewController.h"
#include "ui/browse/VTOStationCell.h"

namespace {

using namespace vantuo;
using location::AuthorizationStatus;
using vantuo::test::DiscoverTest;
using vantuo::test::FakeResponse;

location::Location fixAt(double lat, double lon, double accuracy = 65) {
    return location::Location({lat, lon}, accuracy, ns::Date::now());
}

class DiscoveryTest : public DiscoverTest {
protected:
    void SetUp() override {
        DiscoverTest::SetUp();
        vto_resetLocationSignalsForTesting();
        auto& app = ui::UIApplication::sharedApplication();
        app.setSettingsHandler([this] { ++settingsOpened_; });
    }
    void TearDown() override {
        ui::UIApplication::sharedApplication().setSettingsHandler(nullptr);
        page_.reset();
        DiscoverTest::TearDown();
        vto_resetLocationSignalsForTesting();
    }
    // Berlin, with access granted.
    static void allowLocation() {
        auto& services = location::LocationServices::shared();
        services.setAuthorizationAnswer(AuthorizationStatus::AuthorizedWhenInUse);
        services.setAuthorizationStatus(AuthorizationStatus::AuthorizedWhenInUse);
        services.setPosition(fixAt(52.52, 13.405), "Berlin");
    }
    void showPage(const std::string& profile = "phone-4.7") {
        useDeviceOf(profile);
        page_ = ui::UIViewController::make<VTODiscoveryViewController>();
        showInNavigation(page_, profile);
        settleFetches();
    }

    // Scrolls the page so that `view` stands near its top.
    void reveal(const ui::UIView& view) {
        auto* scroll = page_->scrollView();
        const double y = driver_->frameInWindow(view).minY() - driver_->frameInWindow(*scroll).minY() +
                         scroll->contentOffset().y - 100;
        const double most = std::max(0.0, scroll->contentSize().height - scroll->bounds().height());
        scroll->setContentOffset({0, std::clamp(y, 0.0, most)});
        host_->renderFrame();
        runUntilIdle();
    }

    std::shared_ptr<VTODiscoveryViewController> page_;
    int settingsOpened_ = 0;
};

// Nine sections, one under the other in the page's order, each with its
// title and its placeholder; every list and grid but the local one asked
// at once; the screen view "Discover Overview" on appearance.
TEST_F(DiscoveryTest, NineSectionsStandInOrderWithTheirTitles) {
    allowLocation();
    showPage();
    auto& page = *page_;
    const auto views = page.sectionViews();
    ASSERT_EQ(views.size(), 9u);
    double lastTop = -1;
    for (std::size_t i = 0; i < views.size(); ++i) {
        ASSERT_TRUE(views[i]) << i;
        const double top = driver_->frameInWindow(*views[i]).minY();
        EXPECT_GE(top, lastTop) << "section " << i << " stands below the one before";
        lastTop = top;
    }
    struct Expected {
        VTOContentViewController* section;
        std::string title, placeholder;
    };
    const Expected expected[] = {
        {page.popularList().get(), "Top 100 on Vantuo", "The top stations on Vantuo cannot be shown at the moment."},
        {page.genreGrid().get(), "Genres", "No genres to show at the moment."},
        {page.topicGrid().get(), "Topics", "No topics to show at the moment."},
        {page.localList().get(), "Local stations", "No stations near you to show at the moment."},
        {page.countryGrid().get(), "Countries", "No countries to show at the moment."},
        {page.languageGrid().get(), "Languages", "No languages to show at the moment."},
        {page.cityGrid().get(), "Cities", "No cities to show at the moment."},
        {page.podcastList().get(), "Podcasts", "No podcasts to show at the moment."},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.title);
        EXPECT_EQ(e.section->title(), e.title);
        EXPECT_EQ(e.section->placeholderText(), e.placeholder);
        EXPECT_TRUE(e.section->isSection());
    }
    EXPECT_EQ(page.popularList()->analyticsHeaderClickSchemeName(), "editor picks");
    EXPECT_EQ(page.popularList()->analyticsScreenName().rfind("Discover Top 100 on ", 0), 0u);
    EXPECT_EQ(page.cityGrid()->analyticsHeaderClickSchemeName(), "");
    EXPECT_EQ(page.podcastList()->analyticsHeaderClickSchemeName(), "my podcasts");
    EXPECT_EQ(page.editorTips()->fetchLimit(), 3u);

    auto screens = records("screenView");
    ASSERT_FALSE(screens.empty());
    EXPECT_EQ(screens.front().at("screenName").asString(), "Discover Overview");

    // The grids and lists fill from the service; the local one near Berlin.
    ASSERT_TRUE(waitFor([&] { return holds(*page.genreGrid(), 6) && holdsSome(*page.localList()); }));
    EXPECT_EQ(page.localList()->tableView()->numberOfRowsInSection(0), 3) << "a section shows three";
    const auto local = service_->requestsFor("search/localstations");
    ASSERT_FALSE(local.empty());
    EXPECT_EQ(local.back().param("latitude"), "52.52");
    EXPECT_EQ(local.back().param("sizeperpage"), "100");
}

// A genre tile opens its paged station list on the tab.
TEST_F(DiscoveryTest, AGenreTileOpensItsStationList) {
    allowLocation();
    showPage();
    auto& grid = *page_->genreGrid();
    ASSERT_TRUE(waitFor([&] { return holds(grid, 6); }));
    auto* jazz = driver_->findByText("Jazz");
    ASSERT_TRUE(jazz);
    reveal(*jazz);
    driver_->tap(*jazz);
    advance(0.5);
    auto* list = dynamic_cast<VTOStationListViewController*>(topController());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->title(), "Jazz");
}

// Location off when the page is built: the local section says so, and a
// tap on that text opens the settings; access granted later changes
// neither.
TEST_F(DiscoveryTest, LocationOffShowsTheHintWhoseTapOpensTheSettings) {
    location::LocationServices::shared().setAuthorizationAnswer(AuthorizationStatus::Denied);
    location::LocationServices::shared().setAuthorizationStatus(AuthorizationStatus::Denied);
    showPage();
    auto& local = *page_->localList();
    ASSERT_TRUE(waitFor([&] { return local.dataSource()->dataArray().has_value(); }));
    // Denied: the service chooses stations itself, without coordinates.
    const auto asked = service_->requestsFor("search/localstations");
    ASSERT_FALSE(asked.empty());
    EXPECT_FALSE(asked.back().hasParam("latitude"));
    service_->script("search/localstations", FakeResponse::error(500, 500, "busy"));
    local.fetch();
    auto* hint = local.placeholderLabel();
    ASSERT_TRUE(waitFor([&] { return !hint->isHidden(); }));
    EXPECT_EQ(hint->text(), ns::localized("vto_label_locationServicesOff"));
    reveal(*hint);
    driver_->tap(*hint);
    EXPECT_EQ(settingsOpened_, 1);

    location::LocationServices::shared().setAuthorizationStatus(AuthorizationStatus::AuthorizedWhenInUse);
    runUntilIdle();
    EXPECT_EQ(hint->text(), ns::localized("vto_label_locationServicesOff"));
    driver_->tap(*hint);
    EXPECT_EQ(settingsOpened_, 2);
}

// Without any position the request goes without coordinates (not 0, 0).
TEST_F(DiscoveryTest, NoFixSendsNoCoordinates) {
    location::LocationServices::shared().setAuthorizationAnswer(AuthorizationStatus::AuthorizedWhenInUse);
    location::LocationServices::shared().setAuthorizationStatus(AuthorizationStatus::AuthorizedWhenInUse);
    showPage();
    ASSERT_TRUE(waitFor([&] { return !service_->requestsFor("search/localstations").empty(); }));
    const auto asked = service_->requestsFor("search/localstations");
    EXPECT_FALSE(asked.back().hasParam("latitude"));
    EXPECT_FALSE(asked.back().hasParam("longitude"));
}

// A fix worse than 3 km leaves the local section waiting: nothing is asked.
TEST_F(DiscoveryTest, AFixOutsideThreeKilometresKeepsTheLocalSectionWaiting) {
    allowLocation();
    location::LocationServices::shared().setPosition(fixAt(52.52, 13.405, 4000), "Berlin");
    showPage();
    settle();
    EXPECT_TRUE(service_->requestsFor("search/localstations").empty());
    EXPECT_FALSE(page_->localList()->dataSource()->dataArray().has_value());
    location::LocationServices::shared().setPosition(fixAt(52.52, 13.405, 40), "Berlin");
    ASSERT_TRUE(waitFor([&] { return !service_->requestsFor("search/localstations").empty(); }));
}

// "showLocalStations" pushes the first twenty local stations also while the
// page is not shown; becoming active fetches the local section again only
// while the page is shown.
TEST_F(DiscoveryTest, ShowLocalStationsPushesWhileHiddenAndActivationFetchesOnlyWhileShown) {
    allowLocation();
    showPage();
    ASSERT_TRUE(waitFor([&] { return holdsSome(*page_->localList()); }));
    const std::size_t before = service_->requestsFor("search/localstations").size();
    ns::NotificationCenter::defaultCenter().post(ui::UIApplicationDidBecomeActiveNotification, nullptr);
    ASSERT_TRUE(waitFor([&] { return service_->requestsFor("search/localstations").size() == before + 1; }));

    // Another screen on top: the page is not shown.
    auto other = ui::UIViewController::make<ui::UIViewController>();
    listNav_->pushViewController(other, false);
    settle();
    const std::size_t hidden = service_->requestsFor("search/localstations").size();
    ns::NotificationCenter::defaultCenter().post(ui::UIApplicationDidBecomeActiveNotification, nullptr);
    settle();
    EXPECT_EQ(service_->requestsFor("search/localstations").size(), hidden);

    ns::NotificationCenter::defaultCenter().post(VTODiscoveryViewController::kShowLocalStationsNotification, nullptr);
    runUntilIdle();
    advance(0.5);
    auto* list = dynamic_cast<VTOLocalStationsViewController*>(topController());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->type(), VTOContentTypeFirstTwenty);
    // The service answers up to 100; the list shows 20 at most.
    ASSERT_TRUE(waitFor([&] { return list->dataSource()->dataArray().has_value(); }));
    EXPECT_LE(list->tableView()->numberOfRowsInSection(0), 20);
}

// The location source after authorization changes: when in use starts the
// updates and downloads the local stations 2 s later with the coordinates;
// denied forgets them and downloads without.
TEST_F(DiscoveryTest, AuthorizationChangesDownloadTheLocalStationsTwoSecondsLater) {
    auto& services = location::LocationServices::shared();
    services.setPosition(fixAt(52.52, 13.405), "Berlin");
    auto source = GeoLocationManager::sharedInstance();
    source->startLocationUpdates();
    service_->clearRequests();

    services.setAuthorizationStatus(AuthorizationStatus::AuthorizedWhenInUse);
    runUntilIdle();
    EXPECT_TRUE(source->locationManager()->isUpdatingLocation());
    settle();
    const std::size_t early = service_->requestsFor("search/localstations").size();
    advance(2.0);
    ASSERT_TRUE(waitFor([&] { return service_->requestsFor("search/localstations").size() > early; }));
    EXPECT_EQ(service_->requestsFor("search/localstations").back().param("latitude"), "52.52");

    services.setAuthorizationStatus(AuthorizationStatus::Denied);
    runUntilIdle();
    EXPECT_FALSE(ns::UserDefaults::standard().objectForKey(kLatitudeDefaultsKey));
    const std::size_t denied = service_->requestsFor("search/localstations").size();
    advance(2.0);
    ASSERT_TRUE(waitFor([&] { return service_->requestsFor("search/localstations").size() > denied; }));
    EXPECT_FALSE(service_->requestsFor("search/localstations").back().hasParam("latitude"));
}

}  // namespace

namespace {

// On the phone and the pad the page fills from the service, a grid's
// header opens its A-Z list and the city grid's the cities list (with
// VANTUO_SNAPSHOT_DIR set, each is written as a PNG to look at).
TEST_F(DiscoveryTest, OnPhoneAndPadTheGridsOpenTheirLists) {
    allowLocation();
    for (const std::string profile : {"phone-4.7", "pad"}) {
        SCOPED_TRACE(profile);
        showPage(profile);
        auto& page = *page_;
        ASSERT_TRUE(waitFor([&] {
            return holds(*page.genreGrid(), 6) && holds(*page.cityGrid(), 4) && holdsSome(*page.localList()) &&
                   page.popularList()->dataSource()->dataArray();
        }));
        settle();
        snapshotIfAsked("discover-" + profile);
        EXPECT_EQ(page.genreGrid()->collectionView()->visibleCells().front()->bounds().width(),
                  profile == "pad" ? 140 : 111);

        reveal(*page.genreGrid()->headerView());
        driver_->tap(*page.genreGrid()->headerView());
        advance(0.5);
        auto* genres = dynamic_cast<VTOFilterListViewController*>(topController());
        ASSERT_TRUE(genres);
        ASSERT_TRUE(waitFor([&] { return holds(*genres, 6); }));
        snapshotIfAsked("genres-" + profile);
        listNav_->popViewControllerAnimated(false);
        settle();

        reveal(*page.cityGrid()->headerView());
        driver_->tap(*page.cityGrid()->headerView());
        advance(0.5);
        auto* cities = dynamic_cast<VTOCitiesListViewController*>(topController());
        ASSERT_TRUE(cities);
        ASSERT_TRUE(waitFor([&] { return holds(*cities, 4); }));
        snapshotIfAsked("cities-" + profile);
    }
}

}  // namespace
