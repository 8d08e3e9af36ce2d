#include "ui/core/PictureBlame.h"

#include <csignal>
#include <cstring>

#include <sys/wait.h>

namespace ui::picture_worker {

namespace {

// What a process's death tells of its picture: a signal it raised itself
// (a decoder's crash or abort, a call its confinement forbids, its address
// space or CPU allowance spent) or an exit status nothing expects (a
// sanitizer's finding, a decoder that exits) is the picture's doing. A
// SIGKILL comes from outside (the program's own are told apart before
// this is asked), an exit of 0 is a process done with its socket,
// kBadRequest the program's own fault.
bool diedOfItsPicture(int status, std::string& why, bool& crashed) {
    if (WIFSIGNALED(status)) {
        const int s = WTERMSIG(status);
        switch (s) {
            case SIGSYS:
            case SIGABRT:
            case SIGSEGV:
            case SIGBUS:
            case SIGILL:
            case SIGFPE:
            case SIGTRAP:
                crashed = true;
                why = std::string("the worker died of ") + strsignal(s);
                return true;
            case SIGXCPU:
                crashed = false;
                why = "the worker spent its CPU allowance";
                return true;
            default:
                return false;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != kBadRequest &&
        WEXITSTATUS(status) != kCannotConfine) {
        crashed = true;
        why = "the worker ended with status " + std::to_string(WEXITSTATUS(status));
        return true;
    }
    return false;
}

Verdict finish(Verdict verdict, Outcome outcome, std::string why) {
    verdict.finished = true;
    verdict.outcome = outcome;
    verdict.why = std::move(why);
    return verdict;
}

}  // namespace

Verdict judge(const Tally& before, const Ending& ending) {
    Verdict verdict;
    verdict.tally = before;
    Tally& tally = verdict.tally;
    verdict.why = ending.why;
    using Way = Ending::Way;
    switch (ending.way) {
        case Way::Answered:
            return finish(verdict, ending.answer, ending.why);
        case Way::Unconfinable:
            return finish(verdict, Outcome::Unavailable, ending.why);
        case Way::Cancelled:
            return finish(verdict, Outcome::Stopped, ending.why);
        case Way::OverCPU:
        case Way::OverWall:
            return finish(verdict, Outcome::OverBudget, ending.why);
        case Way::Died:
            if (!ending.killedHere && diedOfItsPicture(ending.status, verdict.why, verdict.crashed)) {
                // Once may be the machine's (or a bound a start shares);
                // twice, in two processes of its own, is the picture.
                if (++tally.ownDeaths >= 2) return finish(verdict, Outcome::Killed, verdict.why);
                return verdict;
            }
            verdict.crashed = false;
            verdict.why = ending.killedHere ? "it was ended by the program"
                          : WIFSIGNALED(ending.status) && WTERMSIG(ending.status) == SIGKILL
                              ? "it was killed from outside"
                              : "it ended during the decode";
            break;
        case Way::SlowStart:
        case Way::DiedStarting:
            ++tally.startTries;
            break;
        case Way::NoProcess:
        case Way::DiedIdle:
        case Way::Broke:
        case Way::Stalled:
            break;
    }
    if (++tally.blameless > kBlamelessEnds) return finish(verdict, Outcome::Stopped, verdict.why);
    return verdict;
}

}  // namespace ui::picture_worker
