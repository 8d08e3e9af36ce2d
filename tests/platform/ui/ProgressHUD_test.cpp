// The progress overlay: one per view, covering it and taking its touches,
// fading in and out on the clock, its spinner turning only while shown.

#include <gtest/gtest.h>

#include "platform/ui/testing/UIHostFixture.h"
#include "ui/ProgressHUD.h"
#include "ui/controls/UIButton.h"

namespace {

using namespace ui;

class ProgressHUDTest : public UIHostFixture {};

TEST_F(ProgressHUDTest, CoversItsViewTakesTouchesAndGoesAfterFading) {
    auto view = add(UIView::make<UIView>(), {0, 0, 320, 480});
    auto button = UIButton::buttonWithType(UIButtonType::System);
    button->setTitle("Tap", UIControlStateNormal);
    button->setFrame({100, 200, 120, 44});
    view->addSubview(button);
    int taps = 0;
    button->addTarget([&](UIControl&, UIEvent*) { ++taps; }, UIControlEventTouchUpInside);

    auto hud = ProgressHUD::showHUDAddedTo(*view, true);
    hud->setLabelText("Deleting");
    EXPECT_EQ(ProgressHUD::showHUDAddedTo(*view, true), hud);  // one per view
    EXPECT_EQ(hud->frame(), view->bounds());
    EXPECT_TRUE(hud->spinner().isAnimating());
    EXPECT_DOUBLE_EQ(hud->alpha(), 0);
    advance(ProgressHUD::kFadeDuration);
    host->renderFrame();
    EXPECT_DOUBLE_EQ(hud->alpha(), 1);
    EXPECT_TRUE(driver->isVisible(hud->label()));
    EXPECT_EQ(driver->textOf(hud->label()), "Deleting");
    // The box sits in the middle.
    EXPECT_DOUBLE_EQ(hud->box().frame().midX(), 160);
    EXPECT_DOUBLE_EQ(hud->box().frame().midY(), 240);

    driver->tap(*button);
    EXPECT_EQ(taps, 0);

    EXPECT_TRUE(ProgressHUD::hideHUDForView(*view, true));
    EXPECT_FALSE(ProgressHUD::HUDForView(*view));
    EXPECT_FALSE(ProgressHUD::hideHUDForView(*view, true));  // already going
    advance(ProgressHUD::kFadeDuration);
    runUntilIdle();
    EXPECT_EQ(hud->superview(), nullptr);
    EXPECT_FALSE(hud->spinner().isAnimating());
    driver->tap(*button);
    EXPECT_EQ(taps, 1);

    // Without animation it comes and goes at once.
    auto again = ProgressHUD::showHUDAddedTo(*view, false);
    EXPECT_DOUBLE_EQ(again->alpha(), 1);
    EXPECT_TRUE(ProgressHUD::hideHUDForView(*view, false));
    EXPECT_EQ(again->superview(), nullptr);
}

}  // namespace
