#pragma once

#include <string>
#include <string_view>

namespace vantuo {

// The text without control and format characters (Unicode categories Cc
// and Cf: NUL, tabs, line breaks, zero-width marks, direction overrides).
// Bytes that are not UTF-8 go as well.
std::string stringByRemovingControlCharacters(std::string_view text);

}  // namespace vantuo
