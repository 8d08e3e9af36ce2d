/*
 * Tests two footer cells inside a headless UI host. Before each test the fixture subscribes to the
 * prohibit and allow home-banner notifications and records each post's name and sender in two
 * parallel vectors. A test therefore reads what a cell told the home screen by advancing the
 * driver and comparing those vectors. The ad cell test calls loadRectAd with and without a tag,
 * checks the recorded ad requests, fakes a received ad and checks the banner's layout. The partner
 * test checks only the button's frame and that it has no targets.
 */
#include "ui/ads/AdFooterCell.h"

#include <gtest/gtest.h>

#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "platform/ui/testing/UIHostFixture.h"
#include "service/VTOAdvertising.h"
#include "ui/ads/PartnerFooterCell.h"

using namespace vantuo;

namespace {

using vantuo::AdFooterCell;

// Counts the footer's two notifications, with their sender.
class AdFooterTest : public ui::UIHostFixture {
protected:
    void SetUp() override {
        ui::UIHostFixture::SetUp();
        auto& center = ns::NotificationCenter::defaultCenter();
        // Both names share one handler, so footerPosts keeps the order of posts across the two
        // notifications and footerSenders stays index-aligned with it.
        for (const char* name : {VTOAdvertising::kProhibitHomeAdBannerNotification,
                                 VTOAdvertising::kAllowHomeAdBannerNotification})
            footerTokens.push_back(center.addObserver(name, nullptr, nullptr, [this](const ns::Notification& n) {
                footerPosts.push_back(n.name);
                footerSenders.push_back(n.sender);
            }));
    }
    std::vector<ns::NotificationCenter::Token> footerTokens;
    std::vector<std::string> footerPosts;
    std::vector<const void*> footerSenders;
};

// Without a tag nothing is requested and nothing posted. With one, the
// unit gets the device suffix and the inert service's "no ad" lets the
// home screen keep its footer: "allowHomeAdBanner" once the run loop is
// idle, coalesced by name.
TEST_F(AdFooterTest, BannerAnswersTellTheHomeScreen) {
    auto cell = add(ui::UIView::make<AdFooterCell>(), ui::CGRect{0, 0, 375, 260});
    cell->loadRectAd();
    cell->loadRectAd(std::nullopt, true);
    // Advancing one second lets any pending post be delivered before the test checks that none
    // arrived.
    driver->advance(1);
    EXPECT_TRUE(sdk::AdRequests::recorded().empty());
    EXPECT_TRUE(footerPosts.empty());

    cell->loadRectAd(std::string("home_rect_"), true);
    cell->loadRectAd(std::string("home_rect_"), true);
    // Two identical calls record two requests but, after advancing, give a single allow post,
    // because the posts are coalesced by name.
    EXPECT_EQ(sdk::AdRequests::recorded(), (std::vector<std::string>{"home_rect_iPhone", "home_rect_iPhone"}));
    EXPECT_EQ(cell->rectAdBanner()->adSize(), sdk::kAdSizeMediumRectangle);
    driver->advance(1);
    EXPECT_EQ(footerPosts, std::vector<std::string>{"allowHomeAdBanner"});
    EXPECT_EQ(footerSenders, std::vector<const void*>{cell.get()});

    footerPosts.clear();
    // Feeding a received ad back to the cell flips the answer to prohibit.
    cell->adViewDidReceiveAd(*cell->rectAdBanner());
    EXPECT_EQ(footerPosts, std::vector<std::string>{"prohibitHomeAdBanner"});

    host->renderFrame();
    const ui::CGRect area = driver->frameInWindow(cell->rectAdBannerView());
    EXPECT_DOUBLE_EQ(area.size.width, 300);
    EXPECT_DOUBLE_EQ(area.size.height, 250);
    // The banner is centred in the 375-point row: (375 - 300) / 2 = 37.5.
    EXPECT_DOUBLE_EQ(area.origin.x, (375 - 300) / 2.0);
}

TEST_F(AdFooterTest, PartnerFooterButtonFillsTheRow) {
    auto cell = add(ui::UIView::make<vantuo::PartnerFooterCell>(), ui::CGRect{0, 0, 375, 120});
    host->renderFrame();
    ASSERT_NE(cell->partnerButton(), nullptr);
    EXPECT_EQ(driver->frameInWindow(*cell->partnerButton()), (ui::CGRect{0, 0, 375, 120}));
    EXPECT_EQ(cell->partnerButton()->targetCount(), 0u);
}

}  // namespace
