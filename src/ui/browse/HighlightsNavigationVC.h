#pragma once

#include "ui/controllers/UINavigationController.h"

namespace vantuo {

// The home tab's navigation controller: the standard one under its own name.
class HighlightsNavigationVC : public ui::UINavigationController {
public:
    using ui::UINavigationController::UINavigationController;
};

}  // namespace vantuo
