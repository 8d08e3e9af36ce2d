// What an off or on switch puts on the screen: the hollow off track lets a
// background colour show, the outline takes only the switch's own tint.
#include <gtest/gtest.h>

#include "platform/ui/testing/UIHostFixture.h"
#include "ui/controls/UISwitch.h"

using namespace ui;

namespace {

class SwitchLooks : public UIHostFixture {
protected:
    // A switch on a blue panel whose window tint is green.
    std::shared_ptr<UISwitch> onPanel() {
        host->window().setTintColor(UIColor::colorWithRGBA(0, 1, 0, 1));
        auto panel = add(UIView::make<UIView>(), {0, 80, 375, 100});
        panel->setBackgroundColor(UIColor::colorWithRGBA(0, 0, 1, 1));
        auto sw = UIView::make<UISwitch>();
        sw->setFrame({20, 20, 51, 31});
        panel->addSubview(sw);
        return sw;
    }
    // Points of the switch in the window: inside the track right of the
    // off knob, and on the outline at the top edge.
    Renderer::Pixel inside(const UISwitch& sw) { return driver->pixelAt(sw.convertPointToView({40, 15.5}, nullptr)); }
    Renderer::Pixel outline(const UISwitch& sw) { return driver->pixelAt(sw.convertPointToView({25.5, 0.5}, nullptr)); }
};

TEST_F(SwitchLooks, AnOffTrackShowsWhatIsBehindItAndIsOutlinedInItsOwnTintOnly) {
    auto sw = onPanel();
    driver->advance(0.1);
    EXPECT_EQ(inside(*sw), (Renderer::Pixel{0, 0, 255, 255})) << "the panel shows through the off track";
    const auto grey = outline(*sw);
    EXPECT_GT(grey.r, 200);
    EXPECT_EQ(grey.r, grey.g) << "an inherited tint leaves the outline grey";

    const auto red = UIColor::colorWithRGBA(225 / 255.0, 67 / 255.0, 0, 1);
    sw->setBackgroundColor(red);
    sw->layer().setCornerRadius(17);
    sw->setTintColor(red);
    driver->advance(0.1);
    EXPECT_EQ(inside(*sw), (Renderer::Pixel{225, 67, 0, 255})) << "its background fills the off track";
    const auto edge = outline(*sw);
    EXPECT_GT(edge.r, 200);
    EXPECT_LT(edge.g, 100);
    EXPECT_LT(edge.b, 40);
    // Rounded like the track: the corner shows the panel.
    EXPECT_EQ(driver->pixelAt(sw->convertPointToView({0.5, 0.5}, nullptr)), (Renderer::Pixel{0, 0, 255, 255}));

    // On, the on tint covers the background.
    sw->setOnTintColor(UIColor::colorWithRGBA(0, 1, 0, 1));
    sw->setOn(true);
    driver->advance(0.1);
    EXPECT_EQ(driver->pixelAt(sw->convertPointToView({10, 15.5}, nullptr)), (Renderer::Pixel{0, 255, 0, 255}));
}

// A screen that gives its panel and the switch on it the same colour object
// (a palette's constant): the switch's tint is its own all the same.
TEST_F(SwitchLooks, AnOwnTintThatIsAlsoTheInheritedOneStillOutlines) {
    auto sw = onPanel();
    const auto red = UIColor::colorWithRGBA(1, 0, 0, 1);
    sw->superview()->setTintColor(red);
    driver->advance(0.1);
    const auto grey = outline(*sw);
    EXPECT_EQ(grey.r, grey.g) << "inherited, however near";

    sw->setTintColor(red);
    driver->advance(0.1);
    const auto edge = outline(*sw);
    EXPECT_GT(edge.r, 200);
    EXPECT_LT(edge.g, 40);
}

}  // namespace
