/*
 * Serves the Device facts from globals guarded by one mutex. Idiom and orientation come from an
 * installable profile provider, system names from sdk::Device, and battery facts from the
 * power-supply folder. batteryState() and batteryLevel() check the monitoring flag under the lock,
 * then re-read the folder through readPowerSupply on every call without holding the lock. Test
 * hooks swap the folder or fix the state, and resetForTesting, registered with SingletonResets
 * when the program loads, restores every global.
 */
#include "device/Device.h"
#include "foundation/SingletonResets.h"

#include <algorithm>
#include <fstream>
#include <mutex>

#include "sdk/Device.h"

namespace device {
namespace {

// Guards gProfile, gMonitoring, gRoot and gFixedState.
std::mutex gMutex;
std::function<DeviceProfile()> gProfile;
bool gMonitoring = false;
std::optional<std::filesystem::path> gRoot;
std::optional<BatteryState> gFixedState;

// The provider is copied under the lock and called after it is released, so a provider that calls
// back into Device cannot deadlock on the non-recursive mutex. An empty provider gives the default
// profile: phone, portrait.
DeviceProfile profile() {
    std::function<DeviceProfile()> p;
    {
        std::lock_guard lock(gMutex);
        p = gProfile;
    }
    return p ? p() : DeviceProfile{};
}

// Returns only the first line, with trailing carriage returns and spaces trimmed, so "Charging \r"
// becomes "Charging". Returns nullopt for a missing or empty file.
std::optional<std::string> readLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

std::filesystem::path root() {
    std::lock_guard lock(gMutex);
    return gRoot.value_or("/sys/class/power_supply");
}

}  // namespace

// An unreadable or empty folder leaves the defaults: Unknown and -1.
PowerReading readPowerSupply(const std::filesystem::path& folder) {
    PowerReading reading;
    bool mainsOnline = false, battery = false;
    std::error_code ec;
    std::vector<std::filesystem::path> supplies;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        supplies.push_back(it->path());
    // Directory order is unspecified, so sorting makes "the first battery" stable; for example,
    // BAT0 is taken before BAT1.
    std::sort(supplies.begin(), supplies.end());  // the first battery counts, in a fixed order
    for (const auto& supply : supplies) {
        auto type = readLine(supply / "type");
        if (!type) continue;
        // Mains and USB supplies only feed the online flag; any one of them reporting online is
        // enough.
        if (*type == "Mains" || *type == "USB") {
            if (readLine(supply / "online").value_or("0") == "1") mainsOnline = true;
            continue;
        }
        // Non-battery types, and every battery after the first counted one, are skipped.
        if (*type != "Battery" || battery) continue;
        // A Device-scoped battery is skipped without being counted, so a later system battery can
        // still be taken.
        if (readLine(supply / "scope") == std::optional<std::string>("Device")) continue;  // a mouse's battery
        battery = true;
        // A missing or unrecognised status leaves the state Unknown, which may be turned into
        // Charging below.
        auto status = readLine(supply / "status").value_or("");
        if (status == "Charging")
            reading.state = BatteryState::Charging;
        else if (status == "Full")
            reading.state = BatteryState::Full;
        else if (status == "Discharging")
            reading.state = BatteryState::Unplugged;
        else if (status == "Not charging")
            reading.state = BatteryState::Full;  // on power, held below full by the charger
        // A value outside 0 to 100, or one stoi rejects, leaves the level at -1. stoi reads
        // leading digits, so "85x" gives 0.85.
        if (auto cap = readLine(supply / "capacity")) {
            try {
                int c = std::stoi(*cap);
                if (c >= 0 && c <= 100) reading.level = static_cast<float>(c) / 100.0f;
            } catch (...) {
            }
        }
    }
    // For example, a desktop with AC online and no battery reads as Full at level 1.
    if (!battery && mainsOnline) {
        reading.state = BatteryState::Full;
        reading.level = 1;
    }
    // A battery with an unknown status while mains power is online counts as Charging.
    if (battery && reading.state == BatteryState::Unknown && mainsOnline) reading.state = BatteryState::Charging;
    return reading;
}

UserInterfaceIdiom Device::userInterfaceIdiom() { return profile().idiom; }
DeviceOrientation Device::orientation() { return profile().orientation; }

void Device::setProfileProvider(std::function<DeviceProfile()> provider) {
    std::lock_guard lock(gMutex);
    gProfile = std::move(provider);
}

std::string Device::systemName() { return sdk::Device::current().systemName; }
std::string Device::systemVersion() { return sdk::Device::current().systemVersion; }
std::string Device::model() { return sdk::Device::current().model; }

bool Device::isBatteryMonitoringEnabled() {
    std::lock_guard lock(gMutex);
    return gMonitoring;
}

void Device::setBatteryMonitoringEnabled(bool on) {
    std::lock_guard lock(gMutex);
    gMonitoring = on;
}

// A fixed test state only applies while monitoring is on.
BatteryState Device::batteryState() {
    {
        std::lock_guard lock(gMutex);
        if (!gMonitoring) return BatteryState::Unknown;
        if (gFixedState) return *gFixedState;
    }
    return readPowerSupply(root()).state;
}

// A fixed test state does not affect the level; it is always read from the folder.
float Device::batteryLevel() {
    {
        std::lock_guard lock(gMutex);
        if (!gMonitoring) return -1;
    }
    return readPowerSupply(root()).level;
}

void Device::setPowerSupplyRootForTesting(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(gMutex);
    gRoot = std::move(folder);
}

void Device::setBatteryStateForTesting(std::optional<BatteryState> state) {
    std::lock_guard lock(gMutex);
    gFixedState = state;
}

// Restores every global to its initial value: no provider, monitoring off, the default folder, no
// fixed state.
void Device::resetForTesting() {
    std::lock_guard lock(gMutex);
    gProfile = nullptr;
    gMonitoring = false;
    gRoot.reset();
    gFixedState.reset();
}

// There is never a carrier, so this always returns nullopt.
std::optional<std::string> Telephony::carrierName() { return std::nullopt; }

}  // namespace device

namespace {
// Tests drop the shared state between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kSharedStateResetRegistered =
    ns::SingletonResets::add("device::Device", [] { device::Device::resetForTesting(); });
}  // namespace
