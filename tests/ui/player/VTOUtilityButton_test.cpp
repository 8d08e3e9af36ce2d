/*
 * Checks the utility button. For types 1 to 3 it shows an icon and a localised caption on the
 * selection background colour. It has no spinner and is 48 points wide. It swaps to the pressed
 * icon while highlighted and back afterwards, and fires its touch-up-inside target once per tap.
 * An unknown type (7) shows no icon, no caption and no visible background.
 */
#include "ui/player/VTOUtilityButton.h"

#include <gtest/gtest.h>

#include "foundation/Bundle.h"
#include "platform/ui/testing/UIHostFixture.h"
#include "ui/kit/UIColor+Radio.h"

using namespace vantuo;

namespace {

using vantuo::VTOUtilityButton;

class UtilityButtonTest : public ui::UIHostFixture {};

// Timer, alarm and share draw their icon and caption and swap to the
// pressed icon while held; an unknown type is blank.
TEST_F(UtilityButtonTest, PlainTypesShowTheirPressedIcon) {
    struct Case {
        unsigned long type;
        const char* icon;
        const char* pressed;
        const char* caption;
    };
    // Type 1 is timer, type 2 alarm and type 3 share; each has a normal icon, a pressed icon and a
    // caption key.
    const Case cases[] = {
        {1, "timer", "timer-neg", "vto_btn_timer"},
        {2, "alarm", "alarm-neg", "vto_btn_alarm"},
        {3, "details_share", "details_share_pressed", "vto_btn_share"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Each case gets a new button in the same frame, and the button is removed at the end of
        // the case so buttons do not pile up.
        auto control = add(VTOUtilityButton::initWithUtilityType(c.type), {100, 100, 48, 60});
        EXPECT_EQ(control->iconName(), c.icon);
        EXPECT_EQ(control->titleLabel().text(), ns::localized(c.caption));
        EXPECT_EQ(*control->backgroundColor(), *vantuo::vto_selectionBackgroundColor());
        EXPECT_EQ(control->spinner(), nullptr);
        EXPECT_EQ(control->intrinsicContentSize().width, 48);
        control->setHighlighted(true);
        EXPECT_EQ(control->iconName(), c.pressed);
        control->setHighlighted(false);
        EXPECT_EQ(control->iconName(), c.icon);
        int taps = 0;
        control->addTarget([&](ui::UIControl&, ui::UIEvent*) { ++taps; }, ui::UIControlEventTouchUpInside);
        host->renderFrame();
        driver->tap(*control);
        EXPECT_EQ(taps, 1);
        // After a real tap the button is no longer highlighted and shows its normal icon again.
        EXPECT_EQ(control->iconName(), c.icon);
        control->removeFromSuperview();
    }

    auto blank = add(VTOUtilityButton::initWithUtilityType(7), {100, 100, 48, 60});
    EXPECT_EQ(blank->iconName(), "");
    EXPECT_EQ(blank->titleLabel().text(), "");
    // Passes both when the button has no background colour and when it has a fully transparent
    // one.
    EXPECT_FALSE(blank->backgroundColor() && blank->backgroundColor()->alpha() > 0);
    blank->setHighlighted(true);
    EXPECT_EQ(blank->iconName(), "");
}

}  // namespace
