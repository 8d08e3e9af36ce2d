// Links opened on the real tab interface against the fake web service: the
// list a link names on the Discover tab, and names that reach the service
// only as encoded request parameters.

#include <gtest/gtest.h>

#include "app/UIViewController+Radio.h"
#include "app/VTOFilteredStationListController.h"
#include "app/VTOPortraitViewController.h"
#include "playback/PlaybackReset.h"
#include "playback/VTOAdScheduler.h"
#include "service/StoreFixture.h"
#include "ui/host/HeadlessHost.h"
#include "ui/testing/TestDriver.h"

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
    auto* list = dynamic_cast<VTOFilteredStationListController*>(topOfSelectedTab());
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

}  // namespace
