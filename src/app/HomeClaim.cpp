#include "app/HomeClaim.h"

#include "foundation/HomeLock.h"
#include "foundation/Paths.h"
#include "foundation/TerminalText.h"

namespace vantuo::app {

namespace {

std::string inUseMessage(const std::string& home, const ns::HomeLock::Holder& holder) {
    std::string who = holder.what.empty() ? std::string() : ns::terminalSafe(holder.what);
    if (holder.pid > 0) who += (who.empty() ? "process " : ", process ") + std::to_string(holder.pid);
    return "Vantuo is already running on this home" + (who.empty() ? std::string() : " (" + who + ")") + ": " +
           ns::terminalQuoted(home) +
           ". Only one program at a time can use a home, or their settings would undo each other. Close the "
           "other one first, or start this one with another home in VANTUO_HOME.";
}

// A home without a lock would let a second program in unseen, and the
// settings of the two would undo each other as before there was a lock: the
// program does not start on it, and says what stands in the way.
std::string unlockableMessage(const std::string& home, const ns::HomeLock::Failure& failure) {
    const std::string otherHome = "start Vantuo with another home in VANTUO_HOME.";
    return "Vantuo cannot lock its home, " + ns::terminalQuoted(home) + ": " + ns::terminalSafe(failure.reason) +
           ". Without the lock a second program could run on this home and undo this one's settings, so Vantuo "
           "does not start on it. " +
           (failure.remedy.empty() ? "Please " + otherHome : ns::terminalSafe(failure.remedy) + ", or " + otherHome);
}

}  // namespace

bool claimHome(const std::string& what, std::string& message) {
    const auto home = ns::Paths::home();
    ns::HomeLock::Holder holder;
    ns::HomeLock::Failure failure;
    switch (ns::HomeLock::acquire(home, what, &holder, &failure)) {
        case ns::HomeLock::Result::Acquired: return true;
        case ns::HomeLock::Result::Held: message = inUseMessage(home.string(), holder); return false;
        case ns::HomeLock::Result::Unavailable: message = unlockableMessage(home.string(), failure); return false;
    }
    return false;
}

}  // namespace vantuo::app
