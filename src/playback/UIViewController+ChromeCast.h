#pragma once

namespace ui {
class UIViewController;
}

namespace vantuo {

// Puts the cast button into the screen's navigation bar, on the right,
// unless the screen has a right button there already. The button opens the
// device chooser or the expanded controls; a tap is also reported to
// tracking.
void setupChromeCast(ui::UIViewController& controller);

}  // namespace vantuo
