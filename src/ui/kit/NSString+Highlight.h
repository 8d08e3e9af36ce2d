#pragma once

#include <string>

#include "ui/core/NSAttributedString.h"

namespace vantuo {

// The text with every occurrence of each space-separated word of `search`
// (case ignored) set in the bold face of `font`; the rest carries no
// attributes, so it keeps the label's own font. Search results show station
// and song names with it. Main thread only (the bold faces are cached).
ui::NSAttributedStringPtr highlightedForString(const std::string& text, const std::string& search,
                                               const ui::UIFontPtr& font);

}  // namespace vantuo
