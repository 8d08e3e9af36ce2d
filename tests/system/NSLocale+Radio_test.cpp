#include "system/NSLocale+Radio.h"

#include <gtest/gtest.h>

#include "foundation/Calendar.h"
#include "ui/kit/UIView+Orientation.h"

using namespace vantuo;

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

// Times of day in the short form: the hour cycle and the day-period
// symbols of the locale (ko_KR's AM is not "AM").
TEST(LocaleRadioTest, ShortTimesFollowTheHourCycleAndThePeriodSymbols) {
    const auto at = [](int hour, int minute) { return ns::Calendar::dateFromComponents({2024, 3, 6, hour, minute, 0, 0, 0}); };
    EXPECT_EQ(vantuo::vto_shortTimeString(at(7, 5), "en_US"), "7:05 AM");
    EXPECT_EQ(vantuo::vto_shortTimeString(at(0, 30), "en_US"), "12:30 AM");
    EXPECT_EQ(vantuo::vto_shortTimeString(at(12, 0), "en_US"), "12:00 PM");
    EXPECT_EQ(vantuo::vto_shortTimeString(at(17, 5), "en_US"), "5:05 PM");
    EXPECT_EQ(vantuo::vto_shortTimeString(at(7, 5), "de_DE"), "07:05");
    EXPECT_EQ(vantuo::vto_shortTimeString(at(0, 30), "en_GB"), "00:30");
    const auto [am, pm] = vantuo::vto_amPmSymbols("ko_KR");
    EXPECT_NE(am, "AM");
    EXPECT_NE(am, pm);
    EXPECT_EQ(vantuo::vto_shortTimeString(at(17, 5), "ko_KR"), "5:05 " + pm);
    EXPECT_EQ(vantuo::vto_amPmSymbols("en_US"), (std::pair<std::string, std::string>{"AM", "PM"}));
}

TEST(ViewOrientationTest, LandscapeOnlyWhenWiderThanHigh) {
    EXPECT_EQ(vantuo::viewOrientationForSize({480, 320}), vantuo::VTOViewOrientationLandscape);
    EXPECT_EQ(vantuo::viewOrientationForSize({320, 480}), vantuo::VTOViewOrientationPortrait);
    EXPECT_EQ(vantuo::viewOrientationForSize({400, 400}), vantuo::VTOViewOrientationPortrait) << "a square is portrait";
    EXPECT_TRUE(vantuo::isViewOrientationPortrait({0, 0}));
    EXPECT_FALSE(vantuo::isViewOrientationPortrait({1, 0}));
}

}  // namespace
