/*
 * Reads hardware and system facts from the device facade on each call, and maps model identifiers
 * to display names through a fixed table; platformString() is that table lookup applied to
 * deviceName().
 */
#include "system/UIDevice+Hardware.h"

#include <cstdlib>
#include <utility>

#include "sdk/Device.h"

namespace vantuo {

float iosVersion() { return std::strtof(sdk::Device::current().systemVersion.c_str(), nullptr); }

// The facade's model field is copied on every call; nothing is cached here.
std::string deviceName() { return sdk::Device::current().model; }

std::string platformString() { return platformString(deviceName()); }

std::string platformString(std::string_view identifier) {
    // Constexpr pairs of views on string literals, so the table needs no construction at run time
    // and each answer is copied into a new std::string.
    static constexpr std::pair<std::string_view, std::string_view> kModels[] = {
        {"iPhone1,1", "iPhone 1G"},
        {"iPhone1,2", "iPhone 3G"},
        {"iPhone2,1", "iPhone 3GS"},
        {"iPhone3,1", "iPhone 4"},
        {"iPhone3,3", "Verizon iPhone 4"},
        {"iPhone4,1", "iPhone 4S"},
        {"iPhone5,1", "iPhone 5 (GSM)"},
        {"iPhone5,2", "iPhone 5 (GSM+CDMA)"},
        {"iPhone5,3", "iPhone 5c (GSM)"},
        {"iPhone5,4", "iPhone 5c (GSM+CDMA)"},
        {"iPhone6,1", "iPhone 5s (GSM)"},
        {"iPhone6,2", "iPhone 5s (GSM+CDMA)"},
        {"iPhone7,1", "iPhone 6 Plus"},
        {"iPhone7,2", "iPhone 6"},
        {"iPod1,1", "iPod Touch 1G"},
        {"iPod2,1", "iPod Touch 2G"},
        {"iPod3,1", "iPod Touch 3G"},
        {"iPod4,1", "iPod Touch 4G"},
        {"iPod5,1", "iPod Touch 5G"},
        {"iPad1,1", "iPad"},
        {"iPad2,1", "iPad 2 (WiFi)"},
        {"iPad2,2", "iPad 2 (GSM)"},
        {"iPad2,3", "iPad 2 (CDMA)"},
        {"iPad2,4", "iPad 2 (WiFi)"},
        {"iPad2,5", "iPad Mini (WiFi)"},
        {"iPad2,6", "iPad Mini (GSM)"},
        {"iPad2,7", "iPad Mini (GSM+CDMA)"},
        {"iPad3,1", "iPad 3 (WiFi)"},
        {"iPad3,2", "iPad 3 (GSM+CDMA)"},
        {"iPad3,3", "iPad 3 (GSM)"},
        {"iPad3,4", "iPad 4 (WiFi)"},
        {"iPad3,5", "iPad 4 (GSM)"},
        {"iPad3,6", "iPad 4 (GSM+CDMA)"},
        {"iPad4,1", "iPad Air (WiFi)"},
        {"iPad4,2", "iPad Air (Cellular)"},
        {"iPad4,4", "iPad mini 2G (WiFi)"},
        {"iPad4,5", "iPad mini 2G (Cellular)"},
        {"i386", "Simulator"},
        {"x86_64", "Simulator"},
    };
    // A linear scan with an exact, case-sensitive comparison; the first matching pair wins, and an
    // empty identifier matches nothing, so it comes back as an empty string.
    for (const auto& [id, name] : kModels)
        if (id == identifier) return std::string(name);
    return std::string(identifier);
}

}  // namespace vantuo
