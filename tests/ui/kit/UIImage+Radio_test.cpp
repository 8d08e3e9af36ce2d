/*
 * Tests the image helpers on small synthetic images: scaling, greying, making opaque, blurring and
 * colour swatches. It also checks that every image name written in the sources or the banner
 * design resolves to an image. `pixel()` reads the raw RGBA bytes so results can be checked by
 * position.
 */
#include "ui/kit/UIImage+Radio.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/TestEnvironment.h"
#include "ui/kit/MessageBannerView.h"
#include "ui/kit/UIImageView+Radio.h"

using namespace vantuo;

namespace {

// A 10 x 10 opaque red square with its four corner pixels clear.
ui::UIImagePtr logoWithClearCorners() {
    std::vector<std::uint8_t> px;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            // Only pixels with both x and y on an edge count, so exactly four are clear.
            const bool corner = (x == 0 || x == 9) && (y == 0 || y == 9);
            px.insert(px.end(), {200, 30, 30, static_cast<std::uint8_t>(corner ? 0 : 255)});
        }
    return std::make_shared<ui::UIImage>(10, 10, 1.0, px);
}

// Byte offset (y × width + x) × 4; pixel (9, 9) of a 10-wide image starts at byte 396.
const std::uint8_t* pixel(const ui::UIImage& image, int x, int y) { return &image.rgba()[(y * image.width() + x) * 4]; }

TEST(ImageRadioTest, ScaledToTheShorterSide) {
    struct Case {
        double w, h, length, outW, outH;
    };
    // The shorter side becomes `length` and the other side keeps the ratio. 200 × 100 to 50 halves
    // to 100 × 50, and 40 × 80 to 100 grows by 2.5 to 100 × 200.
    for (const Case& c : {Case{200, 100, 50, 100, 50}, Case{40, 80, 100, 100, 200}, Case{30, 30, 60, 60, 60}}) {
        auto image = ui::UIImage::imageWithColor(*ui::UIColor::redColor(), {c.w, c.h});
        auto scaled = vantuo::imageForLength(*image, c.length);
        ASSERT_TRUE(scaled);
        EXPECT_EQ(scaled->size(), (ui::CGSize{c.outW, c.outH}));
        EXPECT_EQ(scaled->scale(), 1.0);
    }
    // The target is taken as given, without keeping the ratio: 50 × 50 becomes 20 × 10.
    auto squeezed = vantuo::imageByScalingDownToWidth(*ui::UIImage::imageWithColor(*ui::UIColor::redColor(), {50, 50}), 20, 10);
    EXPECT_EQ(squeezed->size(), (ui::CGSize{20, 10}));
}

TEST(ImageRadioTest, GreyKeepsTransparencyOpaqueFillsWhite) {
    auto logo = logoWithClearCorners();
    auto grey = vantuo::convertToGrayscale(*logo);
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->size(), logo->size());
    // Greying keeps the clear corner clear, and the centre's three channels agree within 2.
    EXPECT_EQ(pixel(*grey, 0, 0)[3], 0);
    const auto* mid = pixel(*grey, 5, 5);
    EXPECT_EQ(mid[3], 255);
    EXPECT_NEAR(mid[0], mid[1], 2);
    EXPECT_NEAR(mid[1], mid[2], 2);

    // Making the image opaque fills clear pixels with white and keeps the red centre red-dominant.
    auto opaque = vantuo::opaqueImage(*logo);
    const auto* corner = pixel(*opaque, 9, 9);
    EXPECT_EQ(corner[0], 255);
    EXPECT_EQ(corner[1], 255);
    EXPECT_EQ(corner[3], 255);
    EXPECT_GT(pixel(*opaque, 5, 5)[0], pixel(*opaque, 5, 5)[1]);

    auto blurred = vantuo::blurredImage(*logo);
    ASSERT_TRUE(blurred);
    EXPECT_EQ(blurred->size(), logo->size());
    // The blurred image is expected to be opaque even where the source corner was clear.
    EXPECT_EQ(pixel(*blurred, 0, 0)[3], 255);

    auto swatch = vantuo::vto_imageWithColor(*ui::UIColor::blueColor(), {3, 2});
    EXPECT_EQ(swatch->width(), 3);
    EXPECT_EQ(swatch->height(), 2);
}

class ImageResourcesTest : public vantuo::test::Sandbox {};

TEST_F(ImageResourcesTest, LogosAndEqualizerFrames) {
    EXPECT_TRUE(vantuo::localizedLogo());
    EXPECT_TRUE(vantuo::defaultStationLogo());
    const auto& frames = vantuo::equalizerImages();
    // Eight equaliser frames, returned as the same vector on every call.
    EXPECT_EQ(frames.size(), 8u);
    EXPECT_EQ(&frames, &vantuo::equalizerImages());
    EXPECT_FALSE(ui::UIImage::imageNamed("no_such_image_anywhere"));
}

// Every image the code names must exist: a name without an image shows
// nothing, silently. Names come from imageNamed("...") and the banners'
// image calls in src/, the design file's image names, and the numbered
// equaliser frames.
TEST_F(ImageResourcesTest, EveryImageNameUsedInTheSourcesResolves) {
    // `VANTUO_SOURCE_DIR` is a compile-time path. The regexes match only literal names; a name
    // holding '%' is a format pattern and is skipped.
    const std::filesystem::path src = std::filesystem::path(VANTUO_SOURCE_DIR) / "src";
    const std::regex named(R"re(imageNamed\(\s*"([^"%]+)"\s*\))re");
    const std::regex banner(R"re(messageBannerImageNamed\(\s*"([^"%]+)"\s*\))re");
    std::set<std::string> names, bannerNames;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
        const auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".h") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string code = text.str();
        for (std::sregex_iterator it(code.begin(), code.end(), named), end; it != end; ++it) names.insert((*it)[1]);
        for (std::sregex_iterator it(code.begin(), code.end(), banner), end; it != end; ++it)
            bannerNames.insert((*it)[1]);
    }
    // The numbered equaliser frames are built at run time, so they are added by hand: 1 to 21.
    for (int i = 1; i <= 21; ++i) names.insert("audio_charts_" + std::to_string(i));
    names.insert("default_station_logo_100");
    names.insert("logo_vantuo");
    // The design names images under three keys; only the keys a section has are read.
    for (const auto& [type, section] : vantuo::MessageBannerView::notificationDesign().items())
        for (const char* key : {"imageName", "buttonBackgroundImageName", "NotificationButtonBackground"})
            if (section.contains(key)) bannerNames.insert(section[key].get<std::string>());

    std::vector<std::string> missing;
    for (const auto& name : names)
        if (!ui::UIImage::imageNamed(name)) missing.push_back(name);
    for (const auto& name : bannerNames)
        if (!vantuo::messageBannerImageNamed(name)) missing.push_back(std::string(vantuo::kMessageBannersBundle) + ".bundle/" + name);
    std::string list;
    for (const auto& name : missing) list += "\n  " + name;
    // All missing names are listed in one failure message.
    EXPECT_TRUE(missing.empty()) << "image names without an image:" << list;
}

}  // namespace
