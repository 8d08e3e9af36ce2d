#pragma once

#include <string>

#include "ui/core/PictureWorker.h"

namespace ui::picture_worker {

// How the part of a decode that one process had came to its end, as the
// program saw it.
struct Ending {
    enum class Way {
        // It answered, and the answer fits the request: `answer` says what.
        Answered,
        // It could not take its rights away on this machine.
        Unconfinable,
        // No process could be had: the zygote ended or failed to start, or
        // the system was out of processes for a moment.
        NoProcess,
        // It did not say it was ready within the bounds of a start.
        SlowStart,
        // It ended before it said it was ready.
        DiedStarting,
        // It ended, or sent bytes nobody asked for, before it was sent its
        // request.
        DiedIdle,
        // Its answer broke the protocol: another request's id, a picture
        // larger than its box, a size over the bounds.
        Broke,
        // It ended during the decode: `status` says how.
        Died,
        // The program's backstop ended it: past the CPU, or the wall time,
        // that no picture within the bounds may take.
        OverCPU,
        OverWall,
        // It spent no CPU and moved no byte for the stall bound.
        Stalled,
        // The caller stopped waiting, or the program is ending.
        Cancelled,
    };
    Way way = Way::Died;
    Outcome answer = Outcome::Decoded;
    // Its wait status, as the zygote reaped it.
    int status = 0;
    // The program (or the zygote on its behalf) ended it, or how it ended
    // is not known: its status says nothing of the picture.
    bool killedHere = false;
    std::string why;  // for the log
};

// What a decode has met so far, over its processes.
struct Tally {
    int ownDeaths = 0;   // processes the picture killed
    int blameless = 0;   // ends of no fault of the picture's
    int startTries = 0;  // starts that failed or were slow (each next one is waited for longer)
};

struct Verdict {
    // Else the picture goes to a fresh process.
    bool finished = false;
    Outcome outcome = Outcome::Stopped;
    bool crashed = false;
    std::string why;
    Tally tally;
};

// Ends of no fault of the picture's a decode takes before it is told
// Stopped.
inline constexpr int kBlamelessEnds = 3;

// The one rule of blame, from the tally before and how a process's part
// ended: a picture is blamed (Killed, the only outcome recorded for good)
// when it made a second process die of a fault of its own (a signal the
// process raised itself, its CPU allowance, an exit nothing expects); one
// such death may be the machine's. A process the program ended, one killed
// from outside (SIGKILL: the kernel's OOM killer, someone's kill), a slow
// or failed start, a death before the request, a stall and an answer out of
// turn blame nothing: the picture goes to a fresh process, a few times, and
// is then told Stopped. The program's backstop tells OverBudget at once.
Verdict judge(const Tally& before, const Ending& ending);

}  // namespace ui::picture_worker
