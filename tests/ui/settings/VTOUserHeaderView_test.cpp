// The user header: its button by mode, its height and bleed, the name's
// colour by the avatar's brightness, two lines at most.

#include <gtest/gtest.h>

#include "platform/ui/testing/UIHostFixture.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/settings/VTOUserHeaderView.h"

namespace {

using namespace vantuo;

// Uses the host fixture as it stands: each test adds its views to a window on the fixture's
// screen.
class UserHeaderTest : public ui::UIHostFixture {};

TEST_F(UserHeaderTest, ButtonsByModeAndTheModeWithoutOne) {
    struct Case {
        VTOUserHeaderMode mode;
        bool edit, change;
    };
    // Only the cogwheel mode has the edit button, and only then is its tap signal present. The
    // camera and both social modes have the change picture button. The mode without a button has
    // neither.
    for (const Case& c : {Case{VTOUserHeaderModeCogwheel, true, false}, Case{VTOUserHeaderModeCamera, false, true},
                          Case{VTOUserHeaderModeFacebook, false, true}, Case{VTOUserHeaderModeGoogle, false, true},
                          Case{VTOUserHeaderModeNone, false, false}}) {
        auto header = VTOUserHeaderView::initWithMode(c.mode);
        EXPECT_EQ(header->editButton() != nullptr, c.edit) << c.mode;
        EXPECT_EQ(header->changePictureButton() != nullptr, c.change) << c.mode;
        EXPECT_EQ(header->editButtonTapSignal().has_value(), c.edit) << c.mode;
    }
    // Mode 4's signal completes at once without a value.
    auto none = VTOUserHeaderView::initWithMode(VTOUserHeaderModeNone);
    int values = 0;
    bool completed = false;
    // Subscribed with a value handler, no error handler and a completion handler. The completion
    // runs during subscribe.
    none->changePictureButtonTapSignal()->subscribe([&](const rx::Unit&) { ++values; }, {}, [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_EQ(values, 0);

    // The camera sends each tap.
    auto camera = VTOUserHeaderView::initWithMode(VTOUserHeaderModeCamera);
    camera->setTranslatesAutoresizingMaskIntoConstraints(true);
    // A 705-point-high header placed at y −600. Only its lowest 705 − 600 = 105 points lie inside
    // the window.
    add(camera, {0, -600, 375, 705});
    host->renderFrame();
    int taps = 0;
    auto sub = camera->changePictureButtonTapSignal()->subscribe([&](const rx::Unit&) { ++taps; });
    driver->tap(*camera->changePictureButton());
    EXPECT_EQ(taps, 1);
}

TEST_F(UserHeaderTest, OnlyTheLowest105PointsShowAndTheNameTakesTwoLines) {
    auto header = VTOUserHeaderView::initWithMode(VTOUserHeaderModeCamera);
    // The intrinsic height is the full 705 points, not the 105 that show.
    EXPECT_DOUBLE_EQ(header->intrinsicContentSize().height, 705);
    header->setUserName("A listener with a name so long that it needs more than two lines in the header strip");
    header->setTranslatesAutoresizingMaskIntoConstraints(true);
    add(header, {0, -600, 375, 705});
    host->renderFrame();
    const ui::CGRect avatar = driver->frameInWindow(*header->logoImageView());
    // The avatar sits 12 points in from the visible strip's top and left edges and is 80 by 80
    // points.
    EXPECT_EQ(avatar, (ui::CGRect{12, 12, 80, 80}));
    // A radius of half of 80 makes the avatar a circle.
    EXPECT_DOUBLE_EQ(header->logoImageView()->layer().cornerRadius(), 40);
    EXPECT_EQ(header->nameLabel()->numberOfLines(), 2);
    // At most two line heights, with one point of tolerance, even though the name needs more.
    EXPECT_LE(header->nameLabel()->frame().height(), 2 * header->nameLabel()->font()->lineHeight() + 1);

    // The colour switches between brightness 0.7 and 0.71: at 0.7 and below the box text colour,
    // above it the body text colour.
    header->updateTextColorFromBrightness(0.7);
    EXPECT_EQ(*header->textColor(), *vto_boxTextColor());
    header->updateTextColorFromBrightness(0.71);
    EXPECT_EQ(*header->textColor(), *vto_bodyTextColor());
    EXPECT_EQ(*header->nameLabel()->textColor(), *vto_bodyTextColor());
}

// The vignette darkens to black across the whole strip, also where the
// strip is wider than the distance its gradient's stops cover (the pad).
class WideUserHeaderTest : public UserHeaderTest {
protected:
    // A wide landscape screen, so the strip can be wider than a phone.
    ui::Screen screen() const override { return *ui::Screen::named("pad-landscape"); }
};

TEST_F(WideUserHeaderTest, TheVignetteReachesTheFarEdgeOfTheStrip) {
    // Each width is tried with its own header on the same wide screen.
    for (const double width : {768.0, 1024.0}) {
        auto header = VTOUserHeaderView::initWithMode(VTOUserHeaderModeNone);
        header->setTranslatesAutoresizingMaskIntoConstraints(true);
        add(header, {0, -600, width, 705});
        host->renderFrame();
        // Three points from the far edge, halfway down the visible 105 points. A channel sum under
        // 30 is close to black.
        const auto far = driver->pixelAt({width - 3, 52});
        EXPECT_LT(far.r + far.g + far.b, 30) << width << ": " << int(far.r) << "," << int(far.g) << "," << int(far.b);
        // Around the avatar the strip keeps its own colour.
        const auto near = driver->pixelAt({108, 52});
        EXPECT_GT(near.r + near.g + near.b, 150) << width;
        // Removed, so the next width's header is the only one in the window.
        header->removeFromSuperview();
    }
}

}  // namespace
