#pragma once

#include "ui/controllers/UIViewController.h"

namespace vantuo {

// The home screen.
class HighlightsVC : public ui::UIViewController {
public:
    HighlightsVC();
    ~HighlightsVC() override;
};

}  // namespace vantuo
