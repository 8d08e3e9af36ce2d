/*
 * Checks how the advertising helpers build banner tags from a tag, a phone flag and a
 * localization, and how ad unit names come from an optional prefix.
 */
#include <gtest/gtest.h>

#include "service/VTOAdvertising.h"

using namespace vantuo;

namespace {

using namespace VTOAdvertising;

TEST(Advertising, BannerTagsFollowTheEditionAndTheDevice) {
    struct Case {
        std::string tag;
        bool phone;
        std::string localization;
        std::string expected;
    };
    // Each XX in the tag becomes the edition's code, so pt-BR rewrites both in XX_Home_XX_; da
    // gives DK, en and de both give NET, and a tag without XX only gains the device suffix.
    const Case cases[] = {
        {"XX_Home", true, "pl", "PL_Home_iPhone"},
        {"XX_Home_XX_", false, "pt-BR", "PT_Home_PT__iPad"},
        {"Home", true, "pl", "Home_iPhone"},
        {"XX_Home", true, "da", "DK_Home_iPhone"},
        {"XX_Home", false, "en", "NET_Home_iPad"},
        {"XX_Home", true, "de", "NET_Home_iPhone"},
    };
    for (const auto& c : cases) EXPECT_EQ(bannerTagWithLanguageChanges(c.tag, c.phone, c.localization), c.expected);
}

TEST(Advertising, AdUnitsOfTheInertChain) {
    // With a zero second argument and a false third argument, units are the prefix numbered 1 to
    // 6; either argument set inserts Test_, and a missing prefix gives no units.
    EXPECT_EQ(sponsoredHomeAdUnits("home_", 0, false),
              (std::vector<std::string>{"home_1", "home_2", "home_3", "home_4", "home_5", "home_6"}));
    EXPECT_EQ(sponsoredHomeAdUnits("home_", 1, false).front(), "home_Test_1");
    EXPECT_EQ(sponsoredHomeAdUnits("home_", 0, true).back(), "home_Test_6");
    EXPECT_TRUE(sponsoredHomeAdUnits(std::nullopt, 0, false).empty());
    EXPECT_EQ(rectBannerAdUnit("rect_", true), "rect_iPhone");
    EXPECT_EQ(rectBannerAdUnit("rect_", false), "rect_iPad");
    EXPECT_EQ(rectBannerAdUnit(std::nullopt, true), std::nullopt);
}

}  // namespace
