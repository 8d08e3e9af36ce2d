/*
 * Checks device facts the platform reads from the machine: battery state and level from a
 * power-supply folder, idiom and orientation from an installed profile, headphones from an
 * environment setting when no jack reports, and the image picker's photo library folder. The
 * fixture resets Device and the shared audio session both before and after each test, and stops
 * the route monitor afterwards. This keeps a power-supply root, profile provider or monitoring
 * flag set by one test from reaching the next. Files are created through write(), and variables
 * are set through env.
 */
#include "device/Device.h"

#include <gtest/gtest.h>

#include <fstream>

#include "audio/AudioSession.h"
#include "device/AudioRoute.h"
#include "device/ImagePickerController.h"
#include "platform/foundation/ScopedEnv.h"
#include "support/TestEnvironment.h"

namespace {

using device::BatteryState;
using device::Device;

// Creates missing parent folders. It also appends a newline, so the bytes read back end in "\n".
void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
}

class DeviceTest : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        Device::resetForTesting();
        au::AudioSession::sharedInstance().resetForTesting();
    }
    void TearDown() override {
        Device::resetForTesting();
        device::AudioRouteMonitor::shared().stop();
        au::AudioSession::sharedInstance().resetForTesting();
        Sandbox::TearDown();
    }
    // A temporary folder outside the photo library, used as the target of a path that climbs out
    // of it.
    vantuo::test::TempDir sys;
    vantuo::test::ScopedEnv env{[] {}};
};

TEST_F(DeviceTest, BatteryStateFromThePowerSupplyFolder) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        BatteryState state;
        float level;
    };
    // Each case lists files relative to a fresh root. The level is the capacity over 100, so "57"
    // gives 0.57. It is -1 when no capacity can be read, as with "lots". A mains supply alone
    // reads as Full at 1.0. A battery whose scope is Device does not count, which leaves Unknown.
    const std::vector<Case> cases = {
        {"laptop unplugged", {{"BAT0/type", "Battery"}, {"BAT0/status", "Discharging"}, {"BAT0/capacity", "57"},
                              {"AC/type", "Mains"}, {"AC/online", "0"}}, BatteryState::Unplugged, 0.57f},
        {"laptop charging", {{"BAT0/type", "Battery"}, {"BAT0/status", "Charging"}, {"BAT0/capacity", "80"}},
         BatteryState::Charging, 0.8f},
        {"full", {{"BAT1/type", "Battery"}, {"BAT1/status", "Full"}, {"BAT1/capacity", "100"}}, BatteryState::Full, 1.0f},
        {"desktop on mains", {{"AC/type", "Mains"}, {"AC/online", "1"}}, BatteryState::Full, 1.0f},
        {"a mouse's battery is not the machine's",
         {{"hidpp_battery_0/type", "Battery"}, {"hidpp_battery_0/scope", "Device"}, {"hidpp_battery_0/status", "Discharging"}},
         BatteryState::Unknown, -1.0f},
        {"nothing to read", {}, BatteryState::Unknown, -1.0f},
        {"garbage capacity", {{"BAT0/type", "Battery"}, {"BAT0/status", "Charging"}, {"BAT0/capacity", "lots"}},
         BatteryState::Charging, -1.0f},
    };
    // Enabled before the loop. Once it is disabled at the end, the state is Unknown even though
    // the last case's root is still set.
    Device::setBatteryMonitoringEnabled(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so every case starts from an empty folder; "nothing to read"
        // writes no files at all.
        vantuo::test::TempDir root;
        for (const auto& [file, text] : c.files) write(root.path() / file, text);
        Device::setPowerSupplyRootForTesting(root.path());
        EXPECT_EQ(Device::batteryState(), c.state);
        EXPECT_FLOAT_EQ(Device::batteryLevel(), c.level);
    }
    Device::setBatteryMonitoringEnabled(false);
    EXPECT_EQ(Device::batteryState(), BatteryState::Unknown) << "without monitoring nothing is known";
}

TEST_F(DeviceTest, IdiomAndOrientationComeFromTheInstalledProfile) {
    // After the reset in SetUp, and with no profile provider installed yet, the idiom is Phone.
    EXPECT_EQ(Device::userInterfaceIdiom(), device::UserInterfaceIdiom::Phone);
    Device::setProfileProvider([] {
        return device::DeviceProfile{device::UserInterfaceIdiom::Pad, device::DeviceOrientation::LandscapeLeft};
    });
    EXPECT_EQ(Device::userInterfaceIdiom(), device::UserInterfaceIdiom::Pad);
    EXPECT_EQ(Device::orientation(), device::DeviceOrientation::LandscapeLeft);
    EXPECT_FALSE(device::Telephony::carrierName().has_value());
    EXPECT_FALSE(Device::systemVersion().empty());
}

TEST_F(DeviceTest, HeadphonesFromTheSettingWhenNoJackTells) {
    env.set("VANTUO_HEADPHONES", "1");
    auto& monitor = device::AudioRouteMonitor::shared();
    monitor.start();
    // The setting is consulted only when no jack reports, so a machine whose monitor uses the jack
    // skips this test.
    if (monitor.source() == device::AudioRouteMonitor::Source::Jack) GTEST_SKIP() << "this machine has a jack";
    EXPECT_EQ(monitor.source(), device::AudioRouteMonitor::Source::Setting);
    EXPECT_TRUE(device::routeHasHeadphones());
    env.set("VANTUO_HEADPHONES", "0");
    // Started again after the variable changes so the monitor reads the new value.
    monitor.start();
    EXPECT_FALSE(device::routeHasHeadphones());
    EXPECT_EQ(monitor.headphonesPlugged(), std::optional<bool>(false));
}

// Records each delegate call so a test can count picks and cancels.
class Picked : public device::ImagePickerControllerDelegate {
public:
    std::vector<device::PickedMedia> media;
    int cancels = 0;
    void didFinishPickingMediaWithInfo(device::ImagePickerController&, const device::PickedMedia& m) override {
        media.push_back(m);
    }
    void imagePickerControllerDidCancel(device::ImagePickerController&) override { ++cancels; }
};

TEST_F(DeviceTest, ThePickerOffersTheLibraryFolderAndNeverTheCamera) {
    vantuo::test::TempDir library;
    write(library.path() / "b.PNG", "png bytes");
    write(library.path() / "a.jpg", "jpeg bytes");
    write(library.path() / "notes.txt", "not an image");
    write(sys.path() / "outside.png", "outside");
    env.set("VANTUO_PHOTO_LIBRARY", library.path().c_str());

    using device::ImagePickerController;
    using device::ImagePickerSourceType;
    EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::Camera));
    EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::PhotoLibrary));
    ImagePickerController picker;
    EXPECT_FALSE(picker.setSourceType(ImagePickerSourceType::Camera));
    auto delegate = std::make_shared<Picked>();
    picker.setDelegate(delegate);
    // Only the two image files are listed, sorted by name. The extension match ignores case, so
    // b.PNG is included; notes.txt is left out.
    EXPECT_EQ(picker.libraryItems(), (std::vector<std::string>{"a.jpg", "b.PNG"}));
    // This relative path leaves the library for the sibling sys folder, and the pick must refuse
    // it.
    EXPECT_FALSE(picker.pick("../" + sys.path().filename().string() + "/outside.png"));
    EXPECT_FALSE(picker.pick("notes.txt"));
    ASSERT_TRUE(picker.pick("b.PNG"));
    ASSERT_EQ(delegate->media.size(), 1u);
    EXPECT_EQ(delegate->media[0].mimeType, "image/png");
    // Includes the newline that write() appended.
    EXPECT_EQ(std::string(delegate->media[0].originalImage.begin(), delegate->media[0].originalImage.end()), "png bytes\n");

    // Pointing the variable at a folder that does not exist makes the photo library unavailable.
    env.set("VANTUO_PHOTO_LIBRARY", (library.path() / "missing").c_str());
    EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::PhotoLibrary));
}

}  // namespace
