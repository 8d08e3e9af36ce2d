// The account's favourites across starts against a service that fails: a
// start whose account answers are all the service's failure (an expired
// session's, with status 200) and a refused removal in its player, then a
// start against the healthy service. Read from the drawn player and My
// stuff, as a listener reads them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FavouriteSign.h"
#include "LaunchedApp.h"
#include "app/UIViewController+Radio.h"
#include "app/VTOPortraitViewController.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "net/URLCache.h"
#include "playback/VTOStreamerSession.h"
#include "service/DiskURLCache.h"
#include "service/VTORadioSessionManager.h"
#include "support/fakeservice/HostileFronts.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/core/UILabel.h"
#include "ui/kit/MessageBanner.h"
#include "ui/mystuff/VTOFavoritesViewController.h"
#include "ui/player/VTOAddRemoveButton.h"
#include "ui/player/VTOFullscreenPlayerController.h"
#include "ui/player/VTOStickyPlayerStationBannerView.h"

using namespace vantuo;

namespace {

using vantuo::test::DrawnSign;

class FavouritesAfterAFailingServiceTest : public vantuo::test::LaunchedAppTest {
protected:
    void TearDown() override {
        service_->setResponder(nullptr);
        LaunchedAppTest::TearDown();
    }
    // The next start reads the response cache from its files, as the
    // launch makes it with the listener's default, and its stores start
    // empty.
    void startAfresh() {
        ns::UserDefaults::standard().set(kVTOEnableURLCacheKey, ns::Value(true));
        net::URLCache::resetSharedForTesting();
        VTORadioSessionManager::setSharedManager(
            VTORadioSessionManager::createWithServiceBaseAddress(service_->apiBaseURL()));
        resetStores();
        ASSERT_TRUE(std::dynamic_pointer_cast<DiskURLCache>(net::URLCache::shared()));
    }
    void quitAndStartAfresh() {
        quit();
        startAfresh();
    }
    // Every account request but the account's own read answers with the
    // service's failure.
    static void failAccountRequests() {
        service_->setResponder([](const vantuo::test::RecordedRequest& r,
                                  const auto&) -> std::optional<vantuo::test::FakeResponse> {
            if (r.path.find("/user/") == std::string::npos || r.path.find("/user/account") != std::string::npos)
                return std::nullopt;
            return vantuo::test::hostile::failureWithSuccessStatus();
        });
    }
    // Launches and opens the full-screen player of the station the launch
    // prepared from the sticky bar; its favourite button once drawn whole.
    vantuo::VTOAddRemoveButton* openPlayer() {
        auto delegate = launchToTabs();
        EXPECT_TRUE(stepUntil([] { return VTOStreamerSession::sharedInstance()->radio() != nullptr; }));
        ui::UIView* bar = nullptr;
        EXPECT_TRUE(stepUntil([&] {
            for (ui::UIView* v : driver_->findAll([](const ui::UIView& v) {
                     return dynamic_cast<const vantuo::VTOStickyPlayerStationBannerView*>(&v) != nullptr;
                 }))
                if (driver_->isWhollyInView(*v)) bar = v;
            return bar != nullptr;
        }));
        if (!bar) return nullptr;
        driver_->tap(*bar);
        std::shared_ptr<vantuo::VTOFullscreenPlayerController> player;
        EXPECT_TRUE(stepUntil([&] {
            player = std::dynamic_pointer_cast<vantuo::VTOFullscreenPlayerController>(
                delegate->portraitViewController()->presentedFullscreenPlayer());
            return player && player->addRemoveButton() && driver_->isWhollyInView(*player->addRemoveButton()) &&
                   player->addRemoveButton()->isEnabled();
        }));
        letWorkInFlightEnd();
        return player ? player->addRemoveButton() : nullptr;
    }
    bool signBecomes(const ui::UIButton& button, DrawnSign sign) {
        return stepUntil([&] { return vantuo::test::drawnSign(*host_, *driver_, button) == sign; });
    }
    // Closes the player and opens My stuff on its stations.
    vantuo::VTOFavoritesViewController* openMyStuff() {
        auto& tabs = *VTOAppDelegate::shared()->portraitViewController();
        driver_->tap(*driver_->findByLabel("Close player"));
        if (!stepUntil([&] { return !tabs.presentedFullscreenPlayer(); })) return nullptr;
        driver_->tap(*driver_->findByLabel("My stuff"));
        vantuo::VTOFavoritesViewController* page = nullptr;
        stepUntil([&] {
            auto stack = navController(tabs.selectedTabContainer());
            page = stack ? dynamic_cast<vantuo::VTOFavoritesViewController*>(stack->topViewController()) : nullptr;
            return page && page->favorites() && !stack->isTransitioning();
        });
        return page;
    }
    // The station's name drawn whole in My stuff's list.
    bool myStuffShows(const std::string& name) {
        auto* page = openMyStuff();
        return page && stepUntil([&] {
            for (ui::UIView* v : driver_->findAll([&](const ui::UIView& v) {
                     return dynamic_cast<const ui::UILabel*>(&v) && driver_->textOf(v) == name;
                 }))
                if (v->isDescendantOfView(page->favorites()) && driver_->isWhollyInView(*v)) return true;
            return false;
        });
    }
};

// A refused removal on a failing service asks the account's lists again and
// gets the failure, and so does My stuff, which says so: that answer is
// never kept as the lists, so the start against the healthy service shows
// the favourite in the player and on My stuff.
TEST_F(FavouritesAfterAFailingServiceTest, TheFavouritesComeBackWhenTheServiceRecovers) {
    ASSERT_TRUE(valueOf(VTOStationStore::sharedStore()->addStationBookmark(std::string("1001"))));
    startAfresh();
    auto* sign = openPlayer();
    ASSERT_TRUE(sign);
    ASSERT_TRUE(signBecomes(*sign, DrawnSign::Minus)) << "the healthy start does not show the favourite";

    quitAndStartAfresh();
    failAccountRequests();
    sign = openPlayer();
    ASSERT_TRUE(sign);
    ASSERT_TRUE(signBecomes(*sign, DrawnSign::Minus)) << "the kept favourites do not show";
    std::vector<std::string> errors;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        kErrorNotification, nullptr, nullptr, [&](const ns::Notification& n) {
            errors.push_back(n.userInfo.get(kNotificationOverlayMessageKey).asString());
        });
    driver_->tap(*sign);
    ASSERT_TRUE(stepUntil([&] { return !errors.empty(); })) << "the refused removal was not told";
    EXPECT_EQ(errors, std::vector<std::string>{ns::localized("vto_msg_error_genericRetry")});
    token.remove();
    letWorkInFlightEnd();
    EXPECT_TRUE(signBecomes(*sign, DrawnSign::Minus));
    // My stuff asks for the lists again, and gets the failure too: it says
    // so, and never that the listener has no favourites.
    ASSERT_TRUE(openMyStuff());
    letWorkInFlightEnd();
    EXPECT_TRUE(stepUntil([&] {
        const ui::UIView* told = driver_->findByText(ns::localized("vto_msg_error_listNotLoaded"));
        return told && driver_->isWhollyInView(*told);
    })) << "My stuff does not tell the failure";
    EXPECT_FALSE(driver_->findByText(ns::localized("vto_label_myStationsEmpty")));

    quitAndStartAfresh();
    service_->setResponder(nullptr);
    sign = openPlayer();
    ASSERT_TRUE(sign);
    EXPECT_TRUE(signBecomes(*sign, DrawnSign::Minus)) << "the player lost the favourite";
    EXPECT_TRUE(myStuffShows("Vantuo Rock")) << "My stuff lost the favourite";
}

}  // namespace
