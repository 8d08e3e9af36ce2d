#pragma once

#include "foundation/Log.h"

namespace ns::Log {

// Installs a watch that sees every message before any sink or stderr does,
// whatever the level (nullptr removes it). Returns the previous watch. The
// test programs watch for messages that break the rules for outside text
// (ns::quotedInLog); whatever a message holds, its line on stderr is
// bounded and terminal-safe (ns::terminalLine).
using Watch = Sink;
Watch setWatch(Watch watch);

}  // namespace ns::Log
