/*
 * Checks colours and layers. Colours keep the components they were given, out-of-range ones
 * included, and are clamped only when turned into hex or pixels. Layers keep their sublayer order
 * through inserts and moves between parents, and derive their frame from position, bounds and
 * transform.
 */
#include "ui/core/CALayer.h"

#include <gtest/gtest.h>

#include "support/TestEnvironment.h"
#include "ui/core/Render.h"
#include "ui/core/UIView.h"

namespace {

using namespace ui;

TEST(UIColor, KeepsWhatWasGivenAndClampsWhenDrawing) {
    struct Case {
        const char* hex;
        bool valid;
        double r = 0, g = 0, b = 0, a = 0;
    };
    // A three-digit hex repeats each digit, so "#f00" is full red. Eight digits add alpha, with 80
    // giving 128/255. Bad digits, five digits and the empty string give no colour.
    for (const auto& c : {Case{"#FF8000", true, 1, 128 / 255.0, 0, 1}, Case{"ff800080", true, 1, 128 / 255.0, 0, 128 / 255.0},
                          Case{"#f00", true, 1, 0, 0, 1}, Case{"#GG0000", false, 0, 0, 0, 0}, Case{"#12345", false, 0, 0, 0, 0}, Case{"", false, 0, 0, 0, 0}}) {
        auto color = UIColor::colorWithHexString(c.hex);
        ASSERT_EQ(bool(color), c.valid) << c.hex;
        if (!color) continue;
        double r, g, b, a;
        ASSERT_TRUE(color->getRed(&r, &g, &b, &a));
        EXPECT_NEAR(r, c.r, 1e-9) << c.hex;
        EXPECT_NEAR(g, c.g, 1e-9) << c.hex;
        EXPECT_NEAR(b, c.b, 1e-9) << c.hex;
        EXPECT_NEAR(a, c.a, 1e-9) << c.hex;
    }
    auto bright = UIColor::colorWithRGBA(1.5, -0.2, 0.5, 2);
    double r, g, b, a;
    bright->getRed(&r, &g, &b, &a);
    EXPECT_EQ(r, 1.5);
    EXPECT_EQ(g, -0.2);
    EXPECT_EQ(a, 2);
    // Components are clamped only here, to 1, 0, 0.5 and 1; 0.5 × 255 = 127.5 comes out as 80.
    EXPECT_EQ(bright->hexString(), "#FF0080FF");
    double white;
    UIColor::colorWithWhite(0.25, 0.5)->getWhite(&white, &a);
    EXPECT_NEAR(white, 0.25, 1e-9);
    // A pattern colour has no RGB components, so getRed reports failure.
    EXPECT_FALSE(UIColor::colorWithPatternImage(UIImage::imageWithColor(*UIColor::redColor()))->getRed(&r, &g, &b, &a));

    auto view = UIView::make(CGRect{0, 0, 4, 4});
    view->setBackgroundColor(bright);
    Renderer renderer(1);
    renderer.render(*view);
    // The renderer clamps the same way as hexString, giving the pixel 255, 0, 128, 255.
    EXPECT_EQ(renderer.pixelAt({1, 1}), (Renderer::Pixel{255, 0, 128, 255}));
}

TEST(CALayer, SublayersKeepTheirOrder) {
    auto parent = CALayer::layer();
    auto a = CALayer::layer(), b = CALayer::layer(), c = CALayer::layer();
    parent->addSublayer(a);
    parent->insertSublayer(b, 0);
    // An index past the end appends, so the order is {b, a, c}.
    parent->insertSublayer(c, 99);
    EXPECT_EQ(parent->sublayers(), (std::vector<CALayerPtr>{b, a, c}));
    // A move within the same parent first takes c out: {b, a}, then c goes before b to give {c, b,
    // a}. The next call puts c back after a in the same way.
    parent->insertSublayerBelow(c, b.get());
    EXPECT_EQ(parent->sublayers(), (std::vector<CALayerPtr>{c, b, a}));
    parent->insertSublayerAbove(c, a.get());
    EXPECT_EQ(parent->sublayers(), (std::vector<CALayerPtr>{b, a, c}));
    // Adding to another parent moves it.
    auto other = CALayer::layer();
    other->addSublayer(a);
    EXPECT_EQ(parent->sublayers(), (std::vector<CALayerPtr>{b, c}));
    EXPECT_EQ(a->superlayer(), other.get());
    c->removeFromSuperlayer();
    EXPECT_EQ(c->superlayer(), nullptr);

    parent->setValueForKey("gradient", ns::Value(std::string("top")));
    EXPECT_EQ(parent->valueForKey("gradient")->asString(), "top");
    // A key that was never set gives a value that converts to false.
    EXPECT_FALSE(parent->valueForKey("missing"));
}

TEST(CALayer, FrameFollowsPositionBoundsAndTransform) {
    auto layer = CALayer::layer();
    layer->setFrame({10, 20, 100, 50});
    // The position is the frame's centre: 10 + 100/2 = 60 and 20 + 50/2 = 45. The bounds keep the
    // size with a zero origin.
    EXPECT_EQ(layer->position(), (CGPoint{60, 45}));
    EXPECT_EQ(layer->bounds(), (CGRect{0, 0, 100, 50}));
    layer->setAffineTransform(CGAffineTransform::makeScale(2, 2));
    // Scaling is about the position: 200 × 100 centred on (60, 45) starts at 60 − 100 = −40 and 45
    // − 50 = −5.
    EXPECT_EQ(layer->frame(), (CGRect{-40, -5, 200, 100}));
    const auto before = displayGeneration();
    layer->setCornerRadius(4);
    // Changing a drawn property raises the global display generation.
    EXPECT_GT(displayGeneration(), before);
}

}  // namespace
