#pragma once

#include <string>
#include <string_view>

namespace ns {

// Text from outside (a name, a title, an address, a reply's bytes, an
// error's description) made safe for a terminal or a log line: control
// characters (C0, DEL, and C1 as UTF-8), which could clear or retitle the
// reader's terminal or forge further lines, become U+FFFD. Every program's
// lines to stderr go through it.
std::string terminalSafe(std::string_view text);

}  // namespace ns
