#pragma once

#include "system/UIDevice+Hardware.h"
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

// The system version, the model identifier and its marketing name
// (iosVersion(), deviceName(), platformString()) are in
// system/UIDevice+Hardware.h, included above.

}  // namespace vantuo
