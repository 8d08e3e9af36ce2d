#pragma once

#include <string>

// One program at a time on a home: the window program (and its screenshot
// road) and `vantuo play --station` claim the home before they read
// anything in it; `vantuo play URL` never touches the home and claims
// nothing. See docs/app.md, "One program per home".
namespace vantuo::app {

// The status of a start that found its home in use by another program.
inline constexpr int kHomeInUseStatus = 3;

// Claims the home (ns::Paths::home()) for the rest of the process, naming
// this program `what` ("the window") for another start's message. True when
// the program may go on: it holds the home, or no lock can be had there (a
// warning in the log). False when another program holds the home; `message`
// then says so in the listener's words, for stderr and the window.
bool claimHome(const std::string& what, std::string& message);

}  // namespace vantuo::app
