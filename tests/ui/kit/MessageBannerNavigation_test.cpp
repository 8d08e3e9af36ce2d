// Banners in navigation controllers: they slide out from under a visible
// bar. Built once the controllers' library has navigation controllers.
#if __has_include("ui/controllers/UINavigationController.h")

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/testing/UIHostFixture.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/kit/MessageBanner.h"

using namespace vantuo;

namespace {

using vantuo::MessageBanner;

class BannerNavigationTest : public ui::UIHostFixture {
protected:
    // Wraps a plain screen in a navigation controller, makes it the window's root and renders one
    // frame, so the bar has its frame before any banner is shown.
    void SetUp() override {
        UIHostFixture::SetUp();
        screen = ui::UIViewController::make();
        nav = std::make_shared<ui::UINavigationController>(screen);
        host->window().setRootViewController(nav);
        host->window().makeKeyAndVisible();
        host->renderFrame();
    }
    std::shared_ptr<vantuo::MessageBannerView> show(vantuo::MessageBannerPosition position) {
        // Shows a 3-second error banner at the given position in the screen.
        MessageBanner::showNotificationInViewController(screen, "Offline", std::nullopt, nullptr,
                                                        vantuo::MessageBannerTypeError, 3, {}, std::nullopt, {},
                                                        position, true);
        // Takes the first queued banner, which relies on earlier banners having already gone.
        auto banner = MessageBanner::sharedMessage().messages().front();
        // Waits out the fade-in plus two 60 Hz frames so the banner is on screen when returned.
        driver->advance(MessageBanner::kFadeInDuration + 2.0 / 60);
        return banner;
    }
    // Returns the child's place among the parent's subviews, or the subview count when it is
    // absent, a value above every real index.
    std::size_t indexIn(const ui::UIView& parent, const ui::UIView* child) const {
        const auto& subs = parent.subviews();
        for (std::size_t i = 0; i < subs.size(); ++i)
            if (subs[i].get() == child) return i;
        return subs.size();
    }

    ui::UIViewControllerPtr screen;
    std::shared_ptr<ui::UINavigationController> nav;
};

TEST_F(BannerNavigationTest, BelowAVisibleBarAndInTheScreensOwnViewOtherwise) {
    EXPECT_FALSE(MessageBanner::isNavigationBarInNavigationControllerHidden(*nav));
    EXPECT_FALSE(MessageBanner::isNavigationBarInNavigationControllerHidden(*screen));

    auto top = show(vantuo::MessageBannerPositionTopFlat);
    ASSERT_EQ(top->superview(), nav->view().get());
    // A lower index puts the banner behind the bar, which is why it slides out from under it.
    EXPECT_LT(indexIn(*nav->view(), top.get()), indexIn(*nav->view(), &nav->navigationBar()));
    // The banner's top edge sits at the bar's height plus 20.
    EXPECT_NEAR(top->frame().minY(), nav->navigationBar().bounds().height() + 20, 0.01);
    if (const char* folder = std::getenv("VANTUO_UI_SNAPSHOTS"))
        driver->snapshot(std::filesystem::path(folder) / "banner-under-navigation-bar.png");
    // Three seconds let the banner leave before the next one is shown.
    driver->advance(3);

    auto overlay = show(vantuo::MessageBannerPositionNavBarOverlay);
    EXPECT_EQ(overlay->superview(), screen->view().get());
    driver->advance(3);

    // With the bar hidden, a top banner goes into the screen's own view instead of the navigation
    // view.
    nav->setNavigationBarHidden(true);
    EXPECT_TRUE(MessageBanner::isNavigationBarInNavigationControllerHidden(*nav));
    auto hidden = show(vantuo::MessageBannerPositionTop);
    EXPECT_EQ(hidden->superview(), screen->view().get());
    // With the bar hidden the tint reaches up under the status bar.
    EXPECT_DOUBLE_EQ(hidden->backgroundBlurView()->frame().minY(), -30);
}

}  // namespace

#endif
