// The window program's command line.

#include "app/WindowApp.h"

#include <gtest/gtest.h>

#include "device/Device.h"
#include "ui/host/Screen.h"

using namespace vantuo;

namespace {

using vantuo::app::isWindowCommand;
using vantuo::app::parseWindowArguments;

// The empty command line gives the window's defaults: the `phone-4.7` screen, no screenshot, and
// an `after` of 5.
TEST(WindowArguments, ParsesDevicesScreenshotsAndLinks) {
    std::string error;
    auto none = parseWindowArguments({}, error);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->device, "phone-4.7");
    EXPECT_FALSE(none->screenshot);
    EXPECT_EQ(none->after, 5);

    // Options are taken in any order, and `--after` accepts a fraction such as 0.5.
    auto shot = parseWindowArguments({"--screenshot", "a.png", "--device", "pad-landscape", "--after", "0.5"}, error);
    ASSERT_TRUE(shot) << error;
    EXPECT_EQ(shot->screenshot, "a.png");
    EXPECT_EQ(shot->device, "pad-landscape");
    EXPECT_EQ(shot->after, 0.5);

    EXPECT_EQ(none->scale, 0) << "the display's own density";
    // Leaving `--scale` out leaves `scale` at 0, while `--scale 1` is accepted alongside `--device
    // pad`.
    auto scaled = parseWindowArguments({"--scale", "1", "--device", "pad"}, error);
    ASSERT_TRUE(scaled) << error;
    EXPECT_EQ(scaled->scale, 1);

    // The word `open` only introduces the link; `links` holds the link alone.
    auto open = parseWindowArguments({"open", "vantuo://station/1001"}, error);
    ASSERT_TRUE(open) << error;
    EXPECT_EQ(open->links, std::vector<std::string>{"vantuo://station/1001"});
}

TEST(WindowArguments, RefusesWhatItCannotUse) {
    // Cases refused: an unknown device, an option with no value, an `after` that is negative, not
    // a number or as large as 1e9, `open` with no link, an unknown option, a word that is not a
    // link, and scales 0, 1.5 and 9.
    const std::vector<std::vector<std::string>> bad = {
        {"--device", "phone-9"}, {"--device"},          {"--screenshot"},       {"--after", "-1"},
        {"--after", "soon"},     {"--after", "1e9"},    {"open"},               {"--fullscreen"},
        {"not a link"},          {"--scale", "0"},      {"--scale", "1.5"},     {"--scale", "9"},
        {"--scale"},
    };
    for (const auto& args : bad) {
        std::string error;
        SCOPED_TRACE(args.front());
        EXPECT_FALSE(parseWindowArguments(args, error));
        // Every refusal also explains itself in `error`.
        EXPECT_FALSE(error.empty());
    }
}

// The window takes no arguments, a bare link, `open` with a link, or its own options; a subcommand
// such as `play`, `--version` and `--help` do not go to the window.
TEST(WindowArguments, OnlyWindowFormsGoToTheWindow) {
    EXPECT_TRUE(isWindowCommand({}));
    EXPECT_TRUE(isWindowCommand({"vantuo://station/1"}));
    EXPECT_TRUE(isWindowCommand({"open", "vantuo://login"}));
    EXPECT_TRUE(isWindowCommand({"--screenshot", "x.png"}));
    EXPECT_TRUE(isWindowCommand({"--scale", "2"}));
    EXPECT_FALSE(isWindowCommand({"play", "--station", "1"}));
    EXPECT_FALSE(isWindowCommand({"--version"}));
    EXPECT_FALSE(isWindowCommand({"--help"}));
}

}  // namespace

namespace {

// What the program tells the device layer for each --device choice (the
// tracking helper and ad tags ask it for phone or pad).
TEST(WindowDeviceProfile, FollowsTheChosenScreen) {
    struct Case {
        const char* device;
        device::UserInterfaceIdiom idiom;
        device::DeviceOrientation orientation;
    };
    for (const Case& c : {Case{"phone-4.7", device::UserInterfaceIdiom::Phone, device::DeviceOrientation::Portrait},
                          Case{"pad", device::UserInterfaceIdiom::Pad, device::DeviceOrientation::Portrait},
                          Case{"pad-landscape", device::UserInterfaceIdiom::Pad, device::DeviceOrientation::LandscapeLeft}}) {
        SCOPED_TRACE(c.device);
        auto screen = ui::Screen::named(c.device);
        ASSERT_TRUE(screen);
        // This sets process-wide device state, which the reset after the loop puts back.
        vantuo::app::installDeviceProfile(*screen);
        EXPECT_EQ(device::Device::userInterfaceIdiom(), c.idiom);
        EXPECT_EQ(device::Device::orientation(), c.orientation);
    }
    device::Device::resetForTesting();
}

}  // namespace
