/*
 * Sorts screens into the phone classes by height bands in points, and counts them as wide above
 * 320 points of width; the forms without arguments read the main screen's size afresh on each
 * call.
 */
#include "ui/kit/UIDevice+VTODeviceModel.h"

#include "ui/host/Screen.h"

namespace vantuo {

namespace {

ui::CGSize mainBounds() { return ui::Screen::main().size(); }

}  // namespace

bool isIphone6Plus(ui::CGSize b) { return b.height > 735; }
bool isIphone6(ui::CGSize b) { return b.height > 666 && b.height < 736; }
bool isIphone5(ui::CGSize b) { return b.height > 480 && b.height <= 568; }
bool isIphone4(ui::CGSize b) { return b.height <= 480; }
bool isWideScreen(ui::CGSize b) { return b.width > 320; }

bool isIphone6Plus() { return isIphone6Plus(mainBounds()); }
bool isIphone6() { return isIphone6(mainBounds()); }
bool isIphone5() { return isIphone5(mainBounds()); }
bool isIphone4() { return isIphone4(mainBounds()); }
bool isWideScreen() { return isWideScreen(mainBounds()); }

}  // namespace vantuo
