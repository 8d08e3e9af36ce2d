#pragma once

#include <optional>
#include <string>

namespace sdk {

// What the application may know about the device it runs on.
struct DeviceInfo {
    // The name the owner gave the device (here the host name). Personal:
    // it is not sent to the web service.
    std::string name;
    // The kind of device (the platform says "iPhone" or "iPad"; here the
    // machine's hardware name, such as "x86_64").
    std::string model;
    // The operating system's name and version ("Linux", "6.1.0-18-amd64").
    std::string systemName;
    std::string systemVersion;
};

// The device facade (the platform's current device).
class Device {
public:
    // The device, or what a test installed.
    static DeviceInfo current();
    // Tests fix what the device reports; nullopt goes back to the machine.
    static void setCurrentForTesting(std::optional<DeviceInfo> info);

    // The identifier of this application on this device: a UUID string made
    // on first use and kept in the data folder (Library/Application Support/
    // identifierForVendor), so it stays the same across launches.
    static std::string identifierForVendor();
};

// A new random UUID in the platform's text form (upper case, with dashes).
std::string makeUUIDString();

}  // namespace sdk
