#pragma once

#include <string>

// One program at a time on a home: the window program (and its screenshot
// road) and `vantuo play --station` claim the home before they read
// anything in it; `vantuo play URL` never touches the home and claims
// nothing. See docs/app.md, "One program per home".
namespace vantuo::app {

// The status of a start that cannot have its home to itself: another
// program holds it, or no lock can be had there.
inline constexpr int kHomeInUseStatus = 3;

// Claims the home (ns::Paths::home()) for the rest of the process, naming
// this program `what` ("the window") for another start's message. True when
// the program holds the home and may go on. False when another program
// holds it, or when the home cannot be locked (a lock file that is a link
// or another user's, a file system without locks): nothing would keep a
// second program out, so the program does not run there either. `message`
// then says why in the listener's words, for stderr and the window.
bool claimHome(const std::string& what, std::string& message);

}  // namespace vantuo::app
