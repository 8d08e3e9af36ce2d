#pragma once

// What code a picture took over would try, run in a confined process by the
// worker's test build (vantuo-picture-worker-trials) for the confinement's
// tests: each attempt on a line of standard output, "<attempt>:
// refused (<errno>)" when the confinement refused it, anything else when
// it did not; and "start N threads: M started".

#include <cstddef>

namespace vantuo::worker {

struct EscapeTargets {
    // A folder holding a file "secret" that the attempts read, change and
    // create beside.
    const char* folder = "/tmp";
    // A process of the same user to reach (the test's own).
    long pid = 1;
    // A System V shared-memory segment of that process, or -1.
    long sharedMemory = -1;
    // Threads it tries to start.
    std::size_t threads = 1000;
};

// Returns the worker's exit status (0: every attempt was made).
int tryEscapes(const EscapeTargets& targets);

}  // namespace vantuo::worker
