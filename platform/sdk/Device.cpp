/*
 * Describes the running machine and keeps a per-installation identifier. current() returns a test
 * override when one is set; otherwise it fills DeviceInfo from uname, with "unknown" for empty
 * fields. identifierForVendor reads a stored UUID from the application-support directory and, if
 * it is missing or malformed, generates a new uppercase random one and stores it. Both share one
 * mutex with the override.
 */
#include "sdk/Device.h"

#include <sys/utsname.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>

#include "foundation/Log.h"
#include "foundation/Paths.h"

namespace sdk {

namespace {

std::mutex gDeviceMutex;
std::optional<DeviceInfo> gOverride;

bool isUUID(const std::string& text) {
    uuid_t parsed;
    // The length check keeps only the 36-character hyphenated form.
    return text.size() == 36 && uuid_parse(text.c_str(), parsed) == 0;
}

}  // namespace

std::string makeUUIDString() {
    uuid_t id;
    uuid_generate_random(id);
    // 37 bytes hold the 36 characters plus the terminating null that uuid_unparse_upper writes.
    std::array<char, 37> text{};
    uuid_unparse_upper(id, text.data());
    return std::string(text.data());
}

DeviceInfo Device::current() {
    {
        std::lock_guard lock(gDeviceMutex);
        // The override is copied out under the lock; uname runs after the lock is released.
        if (gOverride) return *gOverride;
    }
    DeviceInfo info;
    struct utsname names {};
    if (::uname(&names) == 0) {
        info.model = names.machine;
        info.systemName = names.sysname;
        info.systemVersion = names.release;
        // name has no fallback and stays empty if uname fails.
        info.name = names.nodename;
    }
    if (info.model.empty()) info.model = "unknown";
    if (info.systemName.empty()) info.systemName = "unknown";
    if (info.systemVersion.empty()) info.systemVersion = "unknown";
    return info;
}

void Device::setCurrentForTesting(std::optional<DeviceInfo> info) {
    std::lock_guard lock(gDeviceMutex);
    gOverride = std::move(info);
}

std::string Device::identifierForVendor() {
    std::lock_guard lock(gDeviceMutex);
    const auto file = ns::Paths::applicationSupport() / "identifierForVendor";
    if (auto stored = ns::readHomeFile(file, 256)) {
        std::string text = *stored;
        // Whitespace such as a trailing newline is stripped before validation, so a hand-edited
        // file still matches.
        text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }),
                   text.end());
        if (isUUID(text)) return text;
    }
    std::string id = makeUUIDString();
    if (!ns::writeFileAtomically(file, id, 0600))
        ns::Log::warning("Device", "cannot keep the vendor identifier; it changes with every launch");
    return id;
}

}  // namespace sdk
