#pragma once

namespace vantuo {

// The storyboard every screen area registers its scenes with and
// instantiates them from (ui::UIStoryboard).
inline constexpr const char* kRadioStoryboard = "Radio";

}  // namespace vantuo
