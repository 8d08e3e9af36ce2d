/*
 * Checks the promotion button inside a headless host. It starts with no targets, so a tap reaches
 * only the handler the test adds. After one render, its five subviews sit at fixed offsets inside
 * the button's frame. Frames are read in window coordinates, so every expected y adds the button's
 * 80-point origin.
 */
#include "ui/ads/VTOGetVelmoButton.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ui/testing/UIHostFixture.h"

using namespace vantuo;

namespace {

using vantuo::VTOGetVelmoButton;

class PromotionButtonTest : public ui::UIHostFixture {};

// The control carries no action of its own; a tap on it reaches the
// holder's handler once, and its parts sit where the row lays them out.
TEST_F(PromotionButtonTest, TapReachesTheHolderAndPartsAreLaidOut) {
    auto button = add(ui::UIView::make<VTOGetVelmoButton>(), ui::CGRect{0, 80, 375, 90});
    button->setAccessibilityLabel("promotion");
    EXPECT_EQ(button->targetCount(), 0u);
    int taps = 0;
    // The count must reach exactly 1 after one tap, which holds only while this handler is the
    // button's sole target.
    button->addTarget([&](ui::UIControl&, ui::UIEvent*) { ++taps; }, ui::UIControlEventTouchUpInside);
    host->renderFrame();

    ui::UIView* found = driver->findByLabel("promotion");
    ASSERT_EQ(found, button.get());
    driver->tap(*found);
    // Advancing half a second lets the touch-up be delivered before the count is read.
    driver->advance(0.5);
    EXPECT_EQ(taps, 1);

    // Subviews in the order icon, title, subtitle, arrow, divider.
    const auto& subs = button->subviews();
    ASSERT_EQ(subs.size(), 5u);
    EXPECT_EQ(subs[0].get(), &button->icon());
    EXPECT_EQ(subs[1].get(), &button->titleLabel());
    EXPECT_EQ(subs[2].get(), &button->subTitleLabel());
    EXPECT_EQ(subs[3].get(), &button->disclosureIcon());
    EXPECT_EQ(subs[4].get(), &button->divider());

    const ui::CGRect icon = driver->frameInWindow(button->icon());
    const ui::CGRect title = driver->frameInWindow(button->titleLabel());
    const ui::CGRect subtitle = driver->frameInWindow(button->subTitleLabel());
    const ui::CGRect divider = driver->frameInWindow(button->divider());
    const ui::CGRect arrow = driver->frameInWindow(button->disclosureIcon());
    // The icon keeps its image's size however long the hint is.
    EXPECT_DOUBLE_EQ(icon.size.width, 50);
    EXPECT_DOUBLE_EQ(icon.size.height, 50);
    EXPECT_DOUBLE_EQ(icon.origin.x, 12);
    EXPECT_DOUBLE_EQ(icon.origin.y, 80 + 12);
    EXPECT_DOUBLE_EQ(title.origin.y, icon.origin.y);
    // The title starts 6 points after the icon: 12 + 50 + 6 = 68.
    EXPECT_DOUBLE_EQ(title.origin.x, icon.origin.x + icon.size.width + 6);
    EXPECT_DOUBLE_EQ(subtitle.origin.y, title.origin.y + title.size.height);
    EXPECT_DOUBLE_EQ(subtitle.origin.x, title.origin.x);
    // The small tolerance allows for floating-point rounding against the 12-point right margin.
    EXPECT_LE(subtitle.origin.x + subtitle.size.width, 375 - 12 + 1e-9);
    EXPECT_DOUBLE_EQ(divider.origin.x, 12);
    EXPECT_DOUBLE_EQ(divider.origin.x + divider.size.width, 375 - 12);
    // The divider sits 6 points under the icon: 92 + 50 + 6 = 148.
    EXPECT_DOUBLE_EQ(divider.origin.y, icon.origin.y + icon.size.height + 6);
    EXPECT_DOUBLE_EQ(arrow.origin.x + arrow.size.width, 375);
    // The arrow is centred vertically in the 90-point row: 80 + 90 / 2 = 125.
    EXPECT_DOUBLE_EQ(arrow.origin.y + arrow.size.height / 2, 80 + 45);
    EXPECT_EQ(button->subTitleLabel().numberOfLines(), 0);
    EXPECT_DOUBLE_EQ(button->icon().layer().cornerRadius(), 10);
    if (const char* dir = std::getenv("VANTUO_SNAPSHOT_DIR"))
        driver->snapshot(std::filesystem::path(dir) / "promotion.png");
}

}  // namespace
