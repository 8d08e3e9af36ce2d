// The one rule of blame: what the ends of a decode's processes, one after
// another, make of the picture. Only a picture that killed two processes
// of its own fault is recorded (Killed); nothing else it met is held
// against it.
#include <csignal>
#include <string>
#include <vector>

#include "ui/core/PictureBlame.h"

#include <gtest/gtest.h>

namespace {

namespace pw = ui::picture_worker;
using Way = pw::Ending::Way;

// Builds an Ending with only its way set; every other field keeps the value a default-constructed
// Ending gives it, and the helpers below start from this.
pw::Ending ended(Way way) {
    pw::Ending ending;
    ending.way = way;
    return ending;
}

// Died of `signal` (a wait status as the kernel makes it).
pw::Ending killedBy(int signal, bool byTheProgram = false) {
    // The raw signal number is stored because that is what a wait status holds for a death by
    // signal. killedHere marks an end the program itself caused, and the cases treat such an end
    // as blameless even when the signal is SIGSEGV.
    pw::Ending ending = ended(Way::Died);
    ending.status = signal;
    ending.killedHere = byTheProgram;
    return ending;
}

pw::Ending exitedWith(int status) {
    pw::Ending ending = ended(Way::Died);
    // Shifted left by 8 bits as a wait status carries an exit code: exitedWith(1) stores 256,
    // which WEXITSTATUS reads back as 1.
    ending.status = status << 8;
    return ending;
}

pw::Ending answered(pw::Outcome answer) {
    // Only an Answered ending carries the worker's outcome; "answered after a crash" expects that
    // outcome to end the decode, with no blame from the crash before it.
    pw::Ending ending = ended(Way::Answered);
    ending.answer = answer;
    return ending;
}

TEST(TheBlameRule, RecordsOnlyAPictureThatKilledTwoProcessesOfItsOwnFault) {
    // Each row's ends are judged in order; crashed is expected true for crashes and for unexpected
    // exits, but false for SIGXCPU twice, though both end as Killed.
    const struct {
        const char* name;
        std::vector<pw::Ending> ends;
        bool finished;
        pw::Outcome outcome;  // when finished
        bool crashed;
    } cases[] = {
        {"killed from outside twice", {killedBy(SIGKILL), killedBy(SIGKILL)}, false, {}, false},
        {"a death while idle", {ended(Way::DiedIdle)}, false, {}, false},
        {"a slow start", {ended(Way::SlowStart)}, false, {}, false},
        {"a death as it started", {ended(Way::DiedStarting)}, false, {}, false},
        {"a stall", {ended(Way::Stalled)}, false, {}, false},
        {"an answer out of turn", {ended(Way::Broke)}, false, {}, false},
        {"no process to be had", {ended(Way::NoProcess)}, false, {}, false},
        {"its own crash once", {killedBy(SIGSEGV)}, false, {}, false},
        {"its own crash twice", {killedBy(SIGSEGV), killedBy(SIGABRT)}, true, pw::Outcome::Killed, true},
        {"its CPU allowance twice", {killedBy(SIGXCPU), killedBy(SIGXCPU)}, true, pw::Outcome::Killed, false},
        {"an exit nothing expects twice", {exitedWith(1), exitedWith(1)}, true, pw::Outcome::Killed, true},
        {"a crash, then outside SIGKILL", {killedBy(SIGSEGV), killedBy(SIGKILL)}, false, {}, false},
        {"a crash, then ended by the program", {killedBy(SIGSEGV), killedBy(SIGSEGV, true)}, false, {}, false},
        {"a request that was none, twice",
         {exitedWith(pw::kBadRequest), exitedWith(pw::kBadRequest)},
         false,
         {},
         false},
        {"a crash among blameless ends, then another",
         {killedBy(SIGSEGV), killedBy(SIGKILL), ended(Way::Stalled), killedBy(SIGBUS)},
         true,
         pw::Outcome::Killed,
         true},
        {"blameless ends past the retries",
         {ended(Way::DiedIdle), ended(Way::SlowStart), ended(Way::Stalled), killedBy(SIGKILL)},
         true,
         pw::Outcome::Stopped,
         false},
        {"past the program's CPU backstop", {ended(Way::OverCPU)}, true, pw::Outcome::OverBudget, false},
        {"past its wall bound", {ended(Way::OverWall)}, true, pw::Outcome::OverBudget, false},
        {"cancelled", {ended(Way::Cancelled)}, true, pw::Outcome::Stopped, false},
        {"no confinement here", {ended(Way::Unconfinable)}, true, pw::Outcome::Unavailable, false},
        {"answered after a crash",
         {killedBy(SIGSEGV), answered(pw::Outcome::NotAPicture)},
         true,
         pw::Outcome::NotAPicture,
         false},
    };
    // Each case starts from a fresh Tally, and every verdict's tally is carried into the next
    // judge call, so counts build up across one decode's ends.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pw::Tally tally;
        pw::Verdict verdict;
        for (std::size_t i = 0; i < c.ends.size(); ++i) {
            verdict = pw::judge(tally, c.ends[i]);
            tally = verdict.tally;
            // A verdict that finishes before the last end fails here, so no row can pass while the
            // ends after it go unjudged.
            ASSERT_TRUE(!verdict.finished || i + 1 == c.ends.size()) << "finished after end " << i;
        }
        EXPECT_EQ(verdict.finished, c.finished) << verdict.why;
        // Outcome and crashed are checked only for finished verdicts, which is why unfinished rows
        // leave them as {} and false.
        if (!c.finished) continue;
        EXPECT_EQ(verdict.outcome, c.outcome) << verdict.why;
        EXPECT_EQ(verdict.crashed, c.crashed) << verdict.why;
    }
}

// Each failed or slow start makes the next one waited for longer.
TEST(TheBlameRule, CountsStartsThatFailed) {
    pw::Tally tally;
    // SlowStart and DiedStarting count as start tries but Stalled does not; all three count as
    // blameless, giving 2 and 3.
    for (const Way way : {Way::SlowStart, Way::DiedStarting, Way::Stalled}) tally = pw::judge(tally, ended(way)).tally;
    EXPECT_EQ(tally.startTries, 2);
    EXPECT_EQ(tally.blameless, 3);
}

}  // namespace
