// The two timer halves of the settings header: dimmed until active, one
// tap value per half, the bar's height per device.

#include <gtest/gtest.h>

#include "platform/ui/testing/UIHostFixture.h"
#include "ui/host/Screen.h"
#include "ui/timer/VTOTimerControlsView.h"

namespace {

using namespace vantuo;

class TimerControlsTest : public ui::UIHostFixture {};

TEST_F(TimerControlsTest, HalvesDimUntilActiveAndReportTheirOwnTaps) {
    auto controls = VTOTimerControlsView::controlsView();
    controls->setTimerTopText("Sleep timer");
    controls->setTimerBottomText("off");
    add(controls, {0, 100, 375, 44});
    host->renderFrame();
    auto& timer = controls->timerButton();
    auto& alarm = controls->alarmButton();
    EXPECT_EQ(timer.topLabel()->text(), "Sleep timer");
    EXPECT_EQ(timer.bottomLabel()->text(), "off");
    EXPECT_EQ(alarm.topLabel()->text(), "");
    for (auto* b : {&timer, &alarm}) EXPECT_DOUBLE_EQ(b->topLabel()->alpha(), 0.5);

    controls->setTimerActive(true);
    EXPECT_DOUBLE_EQ(timer.imageView()->alpha(), 1.0);
    EXPECT_DOUBLE_EQ(timer.bottomLabel()->alpha(), 1.0);
    EXPECT_DOUBLE_EQ(alarm.imageView()->alpha(), 0.5);

    host->renderFrame();
    // Each half takes half the width less half a point; the icon is square.
    EXPECT_DOUBLE_EQ(timer.frame().width(), 187);
    EXPECT_DOUBLE_EQ(alarm.frame().width(), 187);
    EXPECT_DOUBLE_EQ(alarm.frame().minX(), 188);
    EXPECT_DOUBLE_EQ(timer.imageView()->frame().width(), 28);
    EXPECT_DOUBLE_EQ(timer.imageView()->frame().height(), 28);

    int timerTaps = 0, alarmTaps = 0;
    auto a = controls->timerTapSignal().subscribe([&](const rx::Unit&) { ++timerTaps; });
    auto b = controls->alarmTapSignal().subscribe([&](const rx::Unit&) { ++alarmTaps; });
    driver->tap(timer);
    EXPECT_EQ(timerTaps, 1);
    EXPECT_EQ(alarmTaps, 0);
    driver->tap(alarm);
    EXPECT_EQ(timerTaps, 1);
    EXPECT_EQ(alarmTaps, 1);

    EXPECT_EQ(controls->intrinsicContentSize().height, 44);
    ui::Screen::setMain(*ui::Screen::named("pad"));
    EXPECT_EQ(controls->intrinsicContentSize().height, 50);
    ui::Screen::setMain(screen());
}

// "Timer" alone stands level with its icon; with a second line the two
// lines together are centred on it, on the phone's bar and the pad's.
TEST_F(TimerControlsTest, TheLinesAreCentredOnTheIcon) {
    for (const double height : {44.0, 50.0}) {
        auto controls = VTOTimerControlsView::controlsView();
        controls->setTimerTopText("Timer");
        controls->setAlarmTopText("Alarm");
        add(controls, {0, 100, 375, height});
        host->renderFrame();
        controls->setAlarmBottomText("Spree Pop");
        host->renderFrame();
        auto centreOf = [&](const ui::UIView& v) { return driver->frameInWindow(v).midY(); };
        auto& timer = controls->timerButton();
        EXPECT_NEAR(centreOf(*timer.topLabel()), centreOf(*timer.imageView()), 1) << height;
        auto& alarm = controls->alarmButton();
        const double lines =
            (driver->frameInWindow(*alarm.topLabel()).minY() + driver->frameInWindow(*alarm.bottomLabel()).maxY()) / 2;
        EXPECT_NEAR(lines, centreOf(*alarm.imageView()), 1) << height;
        EXPECT_LT(centreOf(*alarm.topLabel()), centreOf(*alarm.bottomLabel()));
        controls->removeFromSuperview();
    }
}

}  // namespace
