/*
 * Tests the colour palette, packing colours to and from 24-bit integers, hex text parsing, average
 * image colour, and the gradient layer helpers. `expectRGBA` compares each channel as a rounded
 * 0–255 byte and alpha within 1e-9. Because of the rounding, float error under half a step does
 * not fail a check.
 */
#include "ui/kit/UIColor+Radio.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ui/kit/UIView+Gradient.h"

using namespace vantuo;

namespace {

// Rounds to the nearest byte, with halves away from zero: 0.5 × 255 = 127.5 gives 128.
int byte(double component) { return static_cast<int>(std::lround(component * 255)); }

// An `ASSERT` in this void helper returns only from the helper, so a null colour still lets the
// calling test go on.
void expectRGBA(const ui::UIColorPtr& color, int r, int g, int b, double a) {
    ASSERT_TRUE(color);
    EXPECT_EQ(byte(color->red()), r);
    EXPECT_EQ(byte(color->green()), g);
    EXPECT_EQ(byte(color->blue()), b);
    EXPECT_NEAR(color->alpha(), a, 1e-9);
}

TEST(ColorRadioTest, PaletteValues) {
    struct Case {
        const char* name;
        ui::UIColorPtr color;
        int r, g, b;
        double a;
    };
    const Case cases[] = {
        {"body", vantuo::vto_bodyTextColor(), 41, 43, 47, 1},
        {"secondary", vantuo::vto_secondaryBodyTextColor(), 41, 43, 47, 0.4},
        {"section header", vantuo::vto_sectionHeaderTextColor(), 41, 43, 47, 0.6},
        {"box", vantuo::vto_boxTextColor(), 238, 238, 238, 1},
        {"header", vantuo::vto_headerTextColor(), 255, 255, 255, 1},
        {"highlight", vantuo::vto_highlightTextColor(), 67, 198, 30, 1},
        {"view background", vantuo::vto_viewBackgroundColor(), 245, 245, 245, 1},
        {"item background", vantuo::vto_itemBackgroundColor(), 255, 255, 255, 1},
        {"selection", vantuo::vto_selectionBackgroundColor(), 55, 59, 61, 0.8},
        {"header band", vantuo::vto_headerBackgroundColor(), 222, 222, 222, 1},
        {"disabled", vantuo::vto_buttonDisabledBackgroundColor(), 147, 149, 152, 1},
        {"enabled", vantuo::vto_buttonEnabledBackgroundColor(), 67, 198, 30, 1},
        {"logo frame", vantuo::vto_logoFrameColor(), 188, 190, 192, 1},
        {"mandatory", vantuo::vto_mandatoryControlBackgroundColor(), 225, 67, 0, 1},
        {"separator", vantuo::vto_tableViewSeparatorColor(), 41, 43, 47, 0.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectRGBA(c.color, c.r, c.g, c.b, c.a);
    }
}

TEST(ColorRadioTest, PackedValuesRoundTripAndPatternsGiveZero) {
    const std::uint32_t green = vantuo::hexValue(*vantuo::vto_highlightTextColor());
    // Red is packed in bits 16–23, green in 8–15 and blue in 0–7: 67, 198, 30 give 0x43C61E.
    EXPECT_EQ(green, 67u << 16 | 198u << 8 | 30u);
    EXPECT_EQ(vantuo::hexValue(*vantuo::colorFromInt(green)), green);
    // The top byte 0x12 is expected to be ignored, giving 0x34, 0x56, 0x78 and full alpha.
    expectRGBA(vantuo::colorFromInt(0x12345678), 0x34, 0x56, 0x78, 1);
    auto pattern = ui::UIColor::colorWithPatternImage(ui::UIImage::imageWithColor(*ui::UIColor::redColor()));
    // A pattern colour has no single RGB value and packs to 0.
    EXPECT_EQ(vantuo::hexValue(*pattern), 0u);
}

TEST(ColorRadioTest, HexTextsOfTheDesignFile) {
    expectRGBA(vantuo::vto_colorWithHexString("#43C61E", 1), 67, 198, 30, 1);
    // Three digits are doubled: f→ff = 255, a→aa = 170, 0→00.
    expectRGBA(vantuo::vto_colorWithHexString("fa0", 0.5), 255, 170, 0, 0.5);
    // Five digits, a length with no meaning, give white. The two-argument form with an empty
    // string gives null.
    expectRGBA(vantuo::vto_colorWithHexString("#12345", 1), 255, 255, 255, 1);
    EXPECT_FALSE(vantuo::vto_colorWithHexString("", 1));
    // Without an alpha: the alpha digits come first; nothing is black.
    expectRGBA(vantuo::vto_colorWithHexString("#80FF0000"), 255, 0, 0, 128 / 255.0);
    expectRGBA(vantuo::vto_colorWithHexString("#8F00"), 255, 0, 0, 136 / 255.0);
    expectRGBA(vantuo::vto_colorWithHexString(""), 0, 0, 0, 1);
}

// Expects the mean of premultiplied pixels: a solid colour averages to itself and a clear image to
// all zeros.
TEST(ColorRadioTest, AverageColorIsThePremultipliedMean) {
    expectRGBA(vantuo::vto_averageColorFromImage(*ui::UIImage::imageWithColor(
                   *ui::UIColor::colorWithRGBA(67 / 255.0, 198 / 255.0, 30 / 255.0, 1), {8, 8})),
               67, 198, 30, 1);
    expectRGBA(vantuo::vto_averageColorFromImage(*ui::UIImage::imageWithColor(*ui::UIColor::clearColor(), {4, 4})),
               0, 0, 0, 0);
    // Left half opaque red, right half clear: half the red, half the alpha.
    std::vector<std::uint8_t> px;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool red = x < 2;
            px.insert(px.end(), {static_cast<std::uint8_t>(red ? 255 : 0), 0, 0, static_cast<std::uint8_t>(red ? 255 : 0)});
        }
    // Half the pixels are 255 red at 255 alpha, so the means are 127.5, which rounds to 128 for
    // red and alpha.
    expectRGBA(vantuo::vto_averageColorFromImage(ui::UIImage(4, 2, 1, px)), 128, 0, 0, 128 / 255.0);
}

// An unrelated plain sublayer is added first, so the gradient must be placed below it.
TEST(GradientTest, OneGradientAtTheBottomWithTheViewsBoundsThen) {
    auto view = ui::UIView::make<ui::UIView>(ui::CGRect{10, 10, 100, 50});
    view->layer().addSublayer(ui::CALayer::layer());
    vantuo::setHorizontalGradientWithLeftColor(*view, ui::UIColor::redColor(), ui::UIColor::blueColor(), 0.3);
    // The second gradient call must replace the first; the check below counts one gradient layer.
    vantuo::setVerticalGradientWithTopColor(*view, ui::UIColor::whiteColor(), ui::UIColor::blackColor());
    // Resizing the view does not resize the gradient, which keeps the bounds it had when it was
    // set: 100 × 50, not 200 × 80.
    view->setFrame({0, 0, 200, 80});

    int gradients = 0;
    for (const auto& sub : view->layer().sublayers())
        if (dynamic_cast<ui::CAGradientLayer*>(sub.get())) ++gradients;
    EXPECT_EQ(gradients, 1);
    auto* layer = dynamic_cast<ui::CAGradientLayer*>(view->layer().sublayers().front().get());
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer, vantuo::gradientLayer(*view));
    EXPECT_EQ(layer->frame(), (ui::CGRect{0, 0, 100, 50}));
    // The vertical call passed no opacity and is expected to give 0.6, not the 0.3 of the replaced
    // horizontal call.
    EXPECT_FLOAT_EQ(layer->opacity(), 0.6f);
    EXPECT_TRUE(ui::sameColor(layer->colors().front(), ui::UIColor::whiteColor()));
    EXPECT_EQ(layer->startPoint(), (ui::CGPoint{0.5, 0}));
    EXPECT_EQ(layer->endPoint(), (ui::CGPoint{0.5, 1}));

    // A new call takes the current bounds (200 × 80), and `true` makes it horizontal, ending at
    // (1, 0.5).
    vantuo::setGradientWithStartColor(*view, ui::UIColor::redColor(), ui::UIColor::blueColor(), true, 1);
    EXPECT_EQ(vantuo::gradientLayer(*view)->frame(), (ui::CGRect{0, 0, 200, 80}));
    EXPECT_EQ(dynamic_cast<ui::CAGradientLayer*>(vantuo::gradientLayer(*view))->endPoint(), (ui::CGPoint{1, 0.5}));

    vantuo::removeGradient(*view);
    EXPECT_FALSE(vantuo::gradientLayer(*view));
    // Removing leaves only the plain sublayer; a second removal with no gradient present must do
    // nothing.
    EXPECT_EQ(view->layer().sublayers().size(), 1u);
    vantuo::removeGradient(*view);
}

TEST(GradientTest, DarkBackgroundStops) {
    auto layer = vantuo::vto_darkBackgroundGradient();
    ASSERT_EQ(layer->colors().size(), 3u);
    expectRGBA(layer->colors()[0], 55, 57, 58, 1);
    expectRGBA(layer->colors()[2], 27, 28, 26, 1);
    // Three stops, the second at 4% of the height.
    EXPECT_EQ(layer->locations(), (std::vector<double>{0, 0.04, 1}));
}

}  // namespace
