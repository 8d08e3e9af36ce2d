#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "foundation/Date.h"

namespace ns {

// The main run loop: posted blocks in order, timers, file-descriptor sources
// and an idle phase. One instance runs on the main thread; every screen,
// store and playback controller lives there.
//
// Tests drive it from the test thread (which becomes the main thread):
// runUntilIdle() runs everything that is ready (posted blocks, due timers,
// ready sockets, idle work, and waits for background dispatch queues to go
// quiet) without moving time; advance(s) moves a ManualClock forward in steps,
// firing each timer at its own due time, and ends idle.
class RunLoop {
public:
    using Block = std::function<void()>;
    using SourceId = std::uint64_t;
    using TimerId = std::uint64_t;

    enum FdEvents : unsigned { kReadable = 1, kWritable = 2 };

    static RunLoop& main();
    // Resets the main run loop for a new test: drops posted blocks, timers,
    // sources and idle work, and makes the calling thread the main thread.
    static void resetForTesting();
    static bool isMainThread();

    // Thread-safe. Blocks run in the order posted.
    void post(Block block);
    // Runs the block when no posted block, due timer or ready source is
    // waiting (the platform's "when idle" posting style).
    void postWhenIdle(Block block);

    // Timers. fireAt is a monotonic clock time; tolerance lets the loop fire a
    // little late to coalesce wake-ups. Returns an id for cancelTimer.
    TimerId scheduleTimer(TimeInterval fireAt, TimeInterval tolerance, Block block);
    void cancelTimer(TimerId id);

    // A file descriptor watched for readiness; the callback gets the ready
    // events. Main thread only.
    SourceId addSource(int fd, unsigned events, std::function<void(unsigned)> callback);
    void updateSource(SourceId id, unsigned events);
    void removeSource(SourceId id);

    // Runs until stop() (the program's main loop).
    void run();
    // Thread-safe: the loop returns from run() after the current pass.
    void stop();
    // Thread-safe: wakes the loop from its wait so it looks again (for
    // background work that changed what the loop waits for).
    void wakeUp();
    // Runs for the given time on the current clock (real time for the system
    // clock; with a manual clock, the same as advance()).
    void runFor(TimeInterval seconds);
    // Runs one pass: ready blocks, due timers, ready sources; waits at most
    // `timeout` real seconds for something to happen. Returns whether it did
    // any work.
    bool runOnce(TimeInterval timeout = 0);

    // Test drivers (see class comment).
    void runUntilIdle();
    void advance(TimeInterval seconds);
    // Runs until pred() is true or `realSeconds` of real time passed (for
    // integration tests against real servers); returns pred().
    bool runUntil(const std::function<bool()>& pred, TimeInterval realSeconds = 10);

    // Monotonic time of the next timer, or a negative value when none.
    TimeInterval nextTimerDue() const;

    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace ns
