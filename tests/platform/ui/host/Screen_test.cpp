/*
 * Tests named screen profiles and the headless host built from one. Each profile name gives a
 * point size, scale 2, an idiom, a 20-point top inset and a landscape flag, and only exact names
 * resolve. A HeadlessHost sizes its window from the profile and renders into an image at the
 * screen's scale, drawing only when something changed. drawFor reports one entry per frame drawn
 * while an animation runs.
 */
#include <gtest/gtest.h>

#include "support/TestEnvironment.h"
#include "ui/animation/UIViewAnimation.h"
#include "ui/host/FrameCosts.h"
#include "ui/host/HeadlessHost.h"
#include "ui/host/Screen.h"

using namespace ui;

TEST(Screen, ProfilesHaveTheirSizesScaleAndIdiom) {
    struct Row {
        const char* name;
        CGSize size;
        UIUserInterfaceIdiom idiom;
        int pixelWidth;
    } rows[] = {
        {"phone-4", {320, 480}, UIUserInterfaceIdiom::Phone, 640},
        {"phone-4.7", {375, 667}, UIUserInterfaceIdiom::Phone, 750},
        {"phone-5.5", {414, 736}, UIUserInterfaceIdiom::Phone, 828},
        {"pad", {768, 1024}, UIUserInterfaceIdiom::Pad, 1536},
        {"phone-4.7-landscape", {667, 375}, UIUserInterfaceIdiom::Phone, 1334},
        {"pad-landscape", {1024, 768}, UIUserInterfaceIdiom::Pad, 2048},
    };
    for (const auto& r : rows) {
        auto s = Screen::named(r.name);
        ASSERT_TRUE(s.has_value()) << r.name;
        EXPECT_EQ(s->size(), r.size) << r.name;
        EXPECT_EQ(s->scale(), 2) << r.name;
        EXPECT_EQ(s->idiom(), r.idiom) << r.name;
        // Pixel width is the point width times the scale: for phone-4.7-landscape, 667 × 2 = 1334.
        EXPECT_EQ(s->pixelWidth(), r.pixelWidth) << r.name;
        EXPECT_EQ(s->statusBarHeight(), 20);
        EXPECT_EQ(s->safeAreaInsets(), (UIEdgeInsets{20, 0, 0, 0}));
        EXPECT_EQ(s->isLandscape(), std::string(r.name).ends_with("-landscape"));
    }
    // The table checks six of the eight profiles.
    EXPECT_EQ(Screen::allProfiles().size(), 8u);
    // Lookup is exact: a prefix, an unknown size, a bare suffix or a change of case finds nothing.
    for (const char* bad : {"", "phone", "phone-6", "pad-portrait", "-landscape", "PAD"})
        EXPECT_FALSE(Screen::named(bad).has_value()) << bad;
    // Turning to landscape swaps the sides: 414×736 becomes 736×414.
    EXPECT_EQ(Screen::named("phone-5.5")->withOrientation(UIInterfaceOrientation::Landscape).size(), (CGSize{736, 414}));
}

class HeadlessScreen : public vantuo::test::Sandbox {};

TEST_F(HeadlessScreen, HostSizesTheWindowAndDrawsAtTheScale) {
    HeadlessHost host(*Screen::named("phone-4"));
    EXPECT_EQ(Screen::main().name(), "phone-4");
    EXPECT_EQ(screenScale(), 2);
    EXPECT_EQ(host.window().bounds().size, (CGSize{320, 480}));
    EXPECT_EQ(host.window().safeAreaInsets(), (UIEdgeInsets{20, 0, 0, 0}));
    auto red = UIView::make(CGRect{5, 5, 1, 1});
    red->setBackgroundColor(UIColor::redColor());
    host.window().addSubview(red);
    EXPECT_TRUE(host.renderFrame());
    EXPECT_FALSE(host.renderFrame()) << "nothing changed, nothing drawn";
    auto frame = host.frameImage();
    // 320 points at scale 2 give 640 pixels.
    EXPECT_EQ(frame->width(), 640);
    // Pixel (5.5, 5.5) lies inside the 1×1 red view at (5, 5); (6.5, 5.5) falls just outside it,
    // on the black backdrop.
    EXPECT_EQ(host.pixelAt({5.5, 5.5}), (Renderer::Pixel{255, 0, 0, 255}));
    EXPECT_EQ(host.pixelAt({6.5, 5.5}), (Renderer::Pixel{0, 0, 0, 255}));

    host.setScreen(Screen::named("phone-4")->withOrientation(UIInterfaceOrientation::Landscape));
    EXPECT_EQ(host.window().bounds().size, (CGSize{480, 320}));
    // The landscape width of 480 points at scale 2 gives 960 pixels.
    EXPECT_EQ(host.frameImage()->width(), 960);
}

// The frame bench's measure: every frame drawn while something moves is
// reported, in order, counted from before what started the move; nothing
// moving draws and reports nothing.
TEST_F(HeadlessScreen, DrawingForAWhileReportsEveryFrame) {
    HeadlessHost host(*Screen::named("phone-4"));
    auto box = UIView::make(CGRect{0, 0, 50, 50});
    box->setBackgroundColor(UIColor::redColor());
    host.window().addSubview(box);
    // Draws the box once first, so the check at rest has no pending change to report.
    host.renderFrame();
    EXPECT_TRUE(drawFor(host, 0.5).empty()) << "at rest";

    int started = 0;
    const auto frames = drawFor(host, 1.3, [&] {
        ++started;
        animateWithDuration(1, [&] { box->setFrame({0, 300, 50, 50}); });
    });
    EXPECT_EQ(started, 1);
    // One frame for each turn of a sixtieth while it moves, its last one
    // where it stops; none after.
    EXPECT_GE(frames.size(), 58u);
    // A one-second move at 60 frames a second gives about 60 frames; the margin allows for the
    // first and last frame.
    EXPECT_LE(frames.size(), 62u);
    for (const auto& f : frames) {
        EXPECT_GE(f.drawing, 0);
        EXPECT_GE(f.whole, f.drawing);
    }
    // After the move the box covers y 300 to 350, so (25, 325) is red.
    EXPECT_EQ(host.pixelAt({25, 325}), (Renderer::Pixel{255, 0, 0, 255}));
    EXPECT_TRUE(drawFor(host, 0.5).empty());
}
