#include "app/HomeClaim.h"

#include "foundation/HomeLock.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/TerminalText.h"

namespace vantuo::app {

bool claimHome(const std::string& what, std::string& message) {
    const auto home = ns::Paths::home();
    ns::HomeLock::Holder holder;
    std::string error;
    switch (ns::HomeLock::acquire(home, what, &holder, &error)) {
        case ns::HomeLock::Result::Acquired: return true;
        case ns::HomeLock::Result::Unavailable:
            ns::Log::warning("app", error + "; another program on this home is not kept out");
            return true;
        case ns::HomeLock::Result::Held: break;
    }
    std::string who = holder.what.empty() ? std::string() : ns::terminalSafe(holder.what);
    if (holder.pid > 0) who += (who.empty() ? "process " : ", process ") + std::to_string(holder.pid);
    message = "Vantuo is already running on this home" + (who.empty() ? std::string() : " (" + who + ")") + ": " +
              ns::terminalQuoted(home.string()) +
              ". Only one program at a time can use a home, or their settings would undo each other. Close the "
              "other one first, or start this one with another home in VANTUO_HOME.";
    return false;
}

}  // namespace vantuo::app
