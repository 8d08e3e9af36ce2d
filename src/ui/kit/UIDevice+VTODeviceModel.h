#pragma once

#include <string>
#include <string_view>

#include "ui/core/Geometry.h"

namespace vantuo {

// The phone screen classes, from the main screen's bounds in points at the
// moment of the call (so they follow the orientation: a phone in landscape
// has the short side as its height). Any screen taller than 735 points, a
// pad included, counts as the 6 Plus class; heights 569 to 666 are in none
// of the four.
bool isIphone6Plus();
bool isIphone6();
bool isIphone5();
bool isIphone4();
bool isWideScreen();

// The same for given bounds.
bool isIphone6Plus(ui::CGSize bounds);
bool isIphone6(ui::CGSize bounds);
bool isIphone5(ui::CGSize bounds);
bool isIphone4(ui::CGSize bounds);
bool isWideScreen(ui::CGSize bounds);

// The system version read as a number ("10.3.1" gives 10.3); 0 when it
// does not start with one.
float iosVersion();
// The hardware's model identifier (the machine name, "x86_64" here).
std::string deviceName();
// The hardware's marketing name for the identifier by the table of known
// models; an identifier the table lacks comes back unchanged.
std::string platformString();
std::string platformString(std::string_view identifier);

}  // namespace vantuo
