#include "ui/kit/VTOSegmentedControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/ui/testing/UIHostFixture.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/kit/UIColor+Radio.h"

using namespace vantuo;

namespace {

using vantuo::VTOSegmentedControl;

// The colour as it shows over the white window (the selection colour is
// slightly translucent).
ui::Renderer::Pixel pixelOf(const ui::UIColorPtr& colour) {
    double r, g, b, a;
    colour->getRed(&r, &g, &b, &a);
    auto over = [a](double c) { return static_cast<int>(std::lround(255 * (c * a + 1 - a))); };
    return {over(r), over(g), over(b), 255};
}

// Within a step of rounding on each channel.
bool shows(const ui::Renderer::Pixel& p, const ui::UIColorPtr& colour) {
    const auto want = pixelOf(colour);
    return std::abs(p.r - want.r) <= 1 && std::abs(p.g - want.g) <= 1 && std::abs(p.b - want.b) <= 1;
}

// A full-width segmented control under the status bar, as the content
// screens place it (only its top and sides are pinned).
class SegmentedControlTest : public ui::UIHostFixture {
protected:
    void SetUp() override {
        ui::UIHostFixture::SetUp();
        host->window().setBackgroundColor(vantuo::vto_tableviewBackgroundColor());
        view = VTOSegmentedControl::create();
        for (const char* title : {"Stations", "Podcasts", "Songs"})
            view->control()->insertSegmentWithTitle(title, view->control()->numberOfSegments());
        view->control()->setSelectedSegmentIndex(0);
        view->control()->addTarget(
            [this](ui::UIControl& c, ui::UIEvent*) {
                changes.push_back(static_cast<ui::UISegmentedControl&>(c).selectedSegmentIndex());
            },
            ui::UIControlEventValueChanged);
        host->window().addSubview(view);
        ui::makeConstraints(*view, [&](ui::ConstraintMaker& make) {
            make.top().equalTo(host->window()).offset(20);
            make.leading().trailing().equalTo(host->window());
        });
        host->renderFrame();
    }
    std::shared_ptr<VTOSegmentedControl> view;
    std::vector<long> changes;
};

TEST_F(SegmentedControlTest, FiftyPointBandWithTheSwitchInsetTen) {
    EXPECT_EQ(driver->frameInWindow(*view), (ui::CGRect{0, 20, 375, 50}));
    EXPECT_EQ(driver->frameInWindow(*view->control()), (ui::CGRect{10, 30, 355, 30}));
    if (const char* folder = std::getenv("VANTUO_UI_SNAPSHOTS"))
        driver->snapshot(std::filesystem::path(folder) / "segmented-control.png");
}

// A tap selects a segment and tells the owner; the selected segment is
// filled with the selection colour, the others with the item colour, and
// the titles switch colours with it.
TEST_F(SegmentedControlTest, TapSelectsAndRecoloursTheSegment) {
    auto* control = view->control();
    const ui::CGRect first = control->rectForSegmentAtIndex(0), third = control->rectForSegmentAtIndex(2);
    auto at = [&](const ui::CGRect& r) {
        return driver->pixelAt({driver->frameInWindow(*control).minX() + r.minX() + 4, driver->frameInWindow(*control).minY() + 3});
    };
    EXPECT_TRUE(shows(at(first), vantuo::vto_selectionBackgroundColor()));
    EXPECT_TRUE(shows(at(third), vantuo::vto_itemBackgroundColor()));

    auto* songs = driver->findByText("Songs");
    driver->tap(songs ? driver->centerOf(*songs)
                      : ui::CGPoint{driver->frameInWindow(*control).minX() + third.midX(), driver->frameInWindow(*control).midY()});
    host->renderFrame();
    EXPECT_EQ(changes, (std::vector<long>{2}));
    EXPECT_TRUE(shows(at(third), vantuo::vto_selectionBackgroundColor()));
    EXPECT_TRUE(shows(at(first), vantuo::vto_itemBackgroundColor()));
    EXPECT_EQ(vantuo::hexValue(*control->titleTextAttributesForState(ui::UIControlStateSelected)->foregroundColor),
              vantuo::hexValue(*vantuo::vto_headerTextColor()));
}

// Dividers: left image, one clear column, right image.
TEST_F(SegmentedControlTest, DividerImageLeavesAClearColumnBetweenItsHalves) {
    auto red = ui::UIImage::imageWithColor(*ui::UIColor::colorWithRGBA(1, 0, 0, 1), {2, 50});
    auto blue = ui::UIImage::imageWithColor(*ui::UIColor::colorWithRGBA(0, 0, 1, 1), {3, 40});
    auto divider = VTOSegmentedControl::createDividerImageWithLeft(*red, *blue);
    ASSERT_EQ(divider->size(), (ui::CGSize{6, 50}));
    // Red, green, blue and alpha of a pixel (the image is at scale 1).
    auto argb = [&](int x, int y) {
        const std::uint8_t* p = divider->rgba().data() + (y * divider->width() + x) * 4;
        return std::uint32_t(p[3]) << 24 | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    };
    EXPECT_EQ(argb(1, 10), 0xffff0000u);
    EXPECT_EQ(argb(2, 10) >> 24, 0u);
    EXPECT_EQ(argb(3, 10), 0xff0000ffu);
    EXPECT_EQ(argb(5, 45) >> 24, 0u);  // below the shorter right half
}

}  // namespace
