#pragma once

#include <memory>
#include <string>
#include <utility>

#include "ui/controls/UIButton.h"

namespace vantuo {

// The account forms' back button: the first image normal, the second
// highlighted, centred, sized to the normal image. The forms attach their
// own back action and show it as the left bar item.
std::shared_ptr<ui::UIButton> makeButtonWithImages(const std::pair<std::string, std::string>& images);

}  // namespace vantuo
