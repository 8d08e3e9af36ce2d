#include "ui/kit/system/NSLocale+Radio.h"

#include <gtest/gtest.h>

#include "ui/kit/UIView+Orientation.h"

namespace {

// The expected hours are what the installed ICU's locale data prefers
// (its "j" skeleton); a hand-kept table disagreed with it for the first
// five 12-hour locales and for ar_MA.
TEST(LocaleRadioTest, HourCycleFollowsTheLocaleData) {
    struct Case {
        const char* locale;
        bool twentyFour;
    };
    const Case cases[] = {
        {"es_CO", false}, {"ms_MY", false},   {"hi_IN", false},       {"zh_SG", false},      {"en_HK", false},
        {"en_US", false}, {"en-CA", false},   {"en_US.UTF-8", false}, {"zh-Hant-TW", false}, {"ko_KR", false},
        {"ar_MA", true},  {"de_DE", true},    {"fr_FR", true},        {"en_GB", true},       {"ja_JP", true},
        {"de-AT", true},  {"pt_BR.UTF-8", true},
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
