/*
 * Tests text style sizes for each screen profile, face names, size-based screen classes and
 * platform names. The fixture switches the main screen with `use()`, and `TearDown` restores the
 * default profile so later tests are unaffected.
 */
#include "ui/kit/UIFont+Radio.h"

#include <gtest/gtest.h>

#include "support/TestEnvironment.h"
#include "ui/host/Screen.h"
#include "ui/kit/UIDevice+VTODeviceModel.h"

using namespace vantuo;

namespace {

using vantuo::test::Sandbox;

class FontRadioTest : public Sandbox {
protected:
    // Restores the screen before the sandbox is torn down.
    void TearDown() override {
        ui::Screen::setMain(ui::Screen::defaultProfile());
        Sandbox::TearDown();
    }
    static void use(const char* profile) { ui::Screen::setMain(*ui::Screen::named(profile)); }
};

TEST_F(FontRadioTest, StyleSizesFollowTheScreenClassAndIdiom) {
    struct Case {
        const char* profile;
        double body, description, station, small, tiny, header;
    };
    // Pad sizes are the phone-4.7 sizes × 1.2: 14 → 16.8, 15 → 18, 11 → 13.2, 10 → 12, 18 → 21.6.
    const Case cases[] = {
        {"phone-4", 12, 13, 14, 10, 9, 18},
        {"phone-4.7", 14, 14, 15, 11, 10, 18},
        {"phone-5.5", 14, 14, 15, 11, 10, 18},
        // A phone in landscape has its short side as the height.
        {"phone-4.7-landscape", 12, 13, 14, 10, 9, 18},
        {"phone-5.5-landscape", 12, 13, 14, 10, 9, 18},
        // The pad counts as the tallest class either way, times 1.2.
        {"pad", 16.8, 16.8, 18, 13.2, 12, 21.6},
        {"pad-landscape", 16.8, 16.8, 18, 13.2, 12, 21.6},
    };
    for (const auto& c : cases) {
        use(c.profile);
        SCOPED_TRACE(c.profile);
        ASSERT_TRUE(vantuo::vto_bodyTextFont());
        EXPECT_DOUBLE_EQ(vantuo::vto_bodyTextFont()->pointSize(), c.body);
        EXPECT_DOUBLE_EQ(vantuo::vto_descriptionTextFont()->pointSize(), c.description);
        EXPECT_DOUBLE_EQ(vantuo::vto_stationTextFont()->pointSize(), c.station);
        EXPECT_DOUBLE_EQ(vantuo::vto_smallTextFont()->pointSize(), c.small);
        EXPECT_DOUBLE_EQ(vantuo::vto_tinyTextFont()->pointSize(), c.tiny);
        EXPECT_DOUBLE_EQ(vantuo::vto_headerTextFont()->pointSize(), c.header);
    }
}

TEST_F(FontRadioTest, FacesResolveToTheirFamilyAndBoldStylesUseTheBoldFace) {
    use("phone-4.7");
    for (auto face : {vantuo::vto_offcFont(), vantuo::vto_offcLightFont(), vantuo::vto_offcLightItalicFont(),
                      vantuo::vto_offcBoldFont(), vantuo::vto_offcCondFont()})
        ASSERT_TRUE(face);
    EXPECT_EQ(vantuo::vto_mediumBoldTextFont()->fontName(), "RadioSans-Bold");
    EXPECT_EQ(vantuo::vto_articleBoldTextFont()->fontName(), "RadioSans-Bold");
    EXPECT_EQ(vantuo::vto_mediumTextFont()->fontName(), "RadioSans");
    // The table cell font is 16 on a phone and 19.2 on the pad.
    EXPECT_DOUBLE_EQ(vantuo::vto_tableCellFont()->pointSize(), 16);
    use("pad");
    EXPECT_DOUBLE_EQ(vantuo::vto_tableCellFont()->pointSize(), 16 * 1.2);
}

TEST(DeviceModelTest, ScreenClassesByHeightAndWidth) {
    struct Case {
        double width, height;
        bool plus, six, five, four, wide;
    };
    // In landscape, 667 × 375 counts as a 4 class, by its height. 768 × 1024 counts as plus.
    // Heights 600 and 666 match no class, and in these cases only the 320-wide sizes are not wide.
    const Case cases[] = {
        {375, 667, false, true, false, false, true},   {667, 375, false, false, false, true, true},
        {320, 568, false, false, true, false, false},  {320, 480, false, false, false, true, false},
        {414, 736, true, false, false, false, true},   {768, 1024, true, false, false, false, true},
        {320, 600, false, false, false, false, false}, {320, 666, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        const ui::CGSize size{c.width, c.height};
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(vantuo::isIphone6Plus(size), c.plus);
        EXPECT_EQ(vantuo::isIphone6(size), c.six);
        EXPECT_EQ(vantuo::isIphone5(size), c.five);
        EXPECT_EQ(vantuo::isIphone4(size), c.four);
        EXPECT_EQ(vantuo::isWideScreen(size), c.wide);
    }
}

// Known identifiers map to names, an unknown one comes back unchanged, and empty text stays empty.
TEST(DeviceModelTest, PlatformNamesByIdentifier) {
    EXPECT_EQ(vantuo::platformString("iPhone7,2"), "iPhone 6");
    EXPECT_EQ(vantuo::platformString("iPad2,4"), "iPad 2 (WiFi)");
    EXPECT_EQ(vantuo::platformString("x86_64"), "Simulator");
    EXPECT_EQ(vantuo::platformString("iPhone8,1"), "iPhone8,1");
    EXPECT_EQ(vantuo::platformString(""), "");
    // Reads the running machine, so only non-emptiness is checked.
    EXPECT_FALSE(vantuo::deviceName().empty());
}

}  // namespace
