#pragma once

#include <string>
#include <string_view>

namespace vantuo {

// What the device tells about its hardware and system, low in the graph so
// that the tracking helper and the URL cache reach it as well as the
// screens (which find it, with the screen classes, in
// ui/kit/UIDevice+VTODeviceModel.h). All of it comes from the device facade
// (`sdk::Device`), which tests may fix.

// The system version read as a single-precision number ("10.3.1" gives
// 10.3); 0 when it does not start with one.
float iosVersion();
// The hardware's model identifier (the machine name, "x86_64" here).
std::string deviceName();
// The hardware's marketing name for the identifier by the table of known
// models ("iPhone7,2" is "iPhone 6", "x86_64" is "Simulator"); an
// identifier the table lacks comes back unchanged.
std::string platformString();
std::string platformString(std::string_view identifier);

}  // namespace vantuo
