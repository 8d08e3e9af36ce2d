#pragma once

// What code a picture took over would try, run by the confined worker for
// the confinement's tests (--try-escapes): each attempt on a line of
// standard output, "<attempt>: refused (<errno>)" when the confinement
// refused it, anything else when it did not.

namespace vantuo::worker {

struct EscapeTargets {
    // A folder holding a file "secret" that the attempts read, change and
    // create beside.
    const char* folder = "/tmp";
    // A process of the same user to reach (the test's own).
    long pid = 1;
    // A System V shared-memory segment of that process, or -1.
    long sharedMemory = -1;
};

// Returns the worker's exit status (0: every attempt was made).
int tryEscapes(const EscapeTargets& targets);

}  // namespace vantuo::worker
