#pragma once

#include <memory>

#include "ui/controllers/UINavigationController.h"
#include "ui/controllers/UIViewController.h"

namespace vantuo {

// Small helpers the shell and the screens share.

// The receiver when it presents nothing, else the last controller of the
// chain of presented controllers that starts at it.
ui::UIViewController& topmostController(ui::UIViewController& controller);

// The navigation controller of a tab, whichever kind of tab it is: a
// navigation controller answers itself, a tab container its inner one.
// nullptr for anything else.
std::shared_ptr<ui::UINavigationController> navController(ui::UIViewController* tab);

// Whether a controller is a tab that answers navController().
bool respondsToNavController(const ui::UIViewController* tab);

}  // namespace vantuo
