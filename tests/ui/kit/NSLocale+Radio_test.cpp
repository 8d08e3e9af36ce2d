#include "ui/kit/system/NSLocale+Radio.h"

#include <gtest/gtest.h>

#include "ui/kit/UIView+Orientation.h"

namespace {

TEST(LocaleRadioTest, TwentyFourHourClockUnlessTheLocaleUsesAMPM) {
    struct Case {
        const char* locale;
        bool twentyFour;
    };
    const Case cases[] = {
        {"de_DE", true},        {"en_GB", true},  {"fr_FR", true},       {"ja_JP", true},   {"en_IE", true},
        {"es_ES", true},        {"zh_CN", true},  {"de-AT", true},       {"pt_BR.UTF-8", true},
        {"en_US", false},       {"en", false},    {"en_US.UTF-8", false}, {"en-CA", false}, {"en_AU", false},
        {"en_IN", false},       {"ko_KR", false}, {"ar_EG", false},       {"hi_IN", false},  {"es_US", false},
        {"zh_TW", false},       {"zh-Hant-HK", false}, {"el_GR", false},
    };
    for (const auto& c : cases) EXPECT_EQ(vantuo::vto_uses24HourClock(c.locale), c.twentyFour) << c.locale;
}

TEST(ViewOrientationTest, LandscapeOnlyWhenWiderThanHigh) {
    EXPECT_EQ(vantuo::viewOrientationForSize({480, 320}), vantuo::VTOViewOrientationLandscape);
    EXPECT_EQ(vantuo::viewOrientationForSize({320, 480}), vantuo::VTOViewOrientationPortrait);
    EXPECT_EQ(vantuo::viewOrientationForSize({400, 400}), vantuo::VTOViewOrientationPortrait) << "a square is portrait";
    EXPECT_TRUE(vantuo::isViewOrientationPortrait({0, 0}));
    EXPECT_FALSE(vantuo::isViewOrientationPortrait({1, 0}));
}

}  // namespace
