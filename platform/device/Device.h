#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace device {

enum class UserInterfaceIdiom : long { Unspecified = -1, Phone = 0, Pad = 1 };

enum class DeviceOrientation : long {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4,
    FaceUp = 5,
    FaceDown = 6,
};

enum class BatteryState : long { Unknown = 0, Unplugged = 1, Charging = 2, Full = 3 };

// What the screen profile says: the window host installs a provider from its
// --device choice (phone or pad, portrait or landscape). Without one the
// device is a phone in portrait.
struct DeviceProfile {
    UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone;
    DeviceOrientation orientation = DeviceOrientation::Portrait;
};

// The current device. Battery facts come from /sys/class/power_supply: a
// battery's status (Charging, Discharging, Full, Not charging) and capacity;
// a machine without a battery but on mains counts as Full (always on
// power); with nothing to read the state is Unknown. Without battery
// monitoring the state is Unknown and the level -1, as on the platform.
class Device {
public:
    static UserInterfaceIdiom userInterfaceIdiom();
    static DeviceOrientation orientation();
    static void setProfileProvider(std::function<DeviceProfile()> provider);  // nullptr: the default

    static std::string systemName();
    static std::string systemVersion();
    static std::string model();

    static bool isBatteryMonitoringEnabled();
    static void setBatteryMonitoringEnabled(bool on);
    static BatteryState batteryState();
    // 0 to 1, or -1 when not known.
    static float batteryLevel();

    // Tests: another folder in place of /sys/class/power_supply, and a fixed
    // state (nullopt goes back to reading).
    static void setPowerSupplyRootForTesting(std::optional<std::filesystem::path> root);
    static void setBatteryStateForTesting(std::optional<BatteryState> state);
    static void resetForTesting();
};

// What the power-supply folder says (exposed for tests).
struct PowerReading {
    BatteryState state = BatteryState::Unknown;
    float level = -1;
};
PowerReading readPowerSupply(const std::filesystem::path& root);

// The cellular provider. This machine has none, so there is no carrier and
// no carrier name, as on a device without a SIM.
namespace Telephony {
std::optional<std::string> carrierName();
}

}  // namespace device
