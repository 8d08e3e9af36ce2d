#pragma once

#include <functional>
#include <memory>

#include "foundation/Date.h"
#include "foundation/DispatchQueue.h"
#include "rx/Disposable.h"

namespace rx {

// Where signal events are delivered. All timing (after(), and through it
// delay, timeout, interval and timer) runs on timers of the main run loop on
// the process clock, so a test with a manual clock moves time with
// RunLoop::main().advance() instead of sleeping.
class Scheduler : public std::enable_shared_from_this<Scheduler> {
public:
    using Block = std::function<void()>;

    virtual ~Scheduler() = default;

    // Runs the block on the scheduler: later (a later turn of the main run
    // loop, a queue's thread), or at once for the immediate scheduler. Blocks
    // scheduled from one thread may run out of order on a concurrent queue;
    // deliverOn() keeps each subscription in order on any scheduler.
    virtual void schedule(Block block) = 0;

    // Runs the block on the scheduler once `seconds` passed on the process
    // clock. Disposing the result before then cancels it and releases the
    // block.
    virtual Disposable after(ns::TimeInterval seconds, Block block);

    // The main thread's run loop; blocks always run on a later turn, even
    // when scheduled from the main thread.
    static std::shared_ptr<Scheduler> main();
    // The default global dispatch queue (a background thread).
    static std::shared_ptr<Scheduler> background();
    // Runs each block at once on the calling thread.
    static std::shared_ptr<Scheduler> immediate();
    // A scheduler over a dispatch queue.
    static std::shared_ptr<Scheduler> onQueue(ns::DispatchQueuePtr queue);
};

using SchedulerPtr = std::shared_ptr<Scheduler>;

namespace detail {

// A one-shot timer of the main run loop `seconds` from now. Callable from
// any thread (off the main thread the timer is armed from the loop; its due
// time is still counted from the call). The block runs on the main thread.
Disposable mainTimer(ns::TimeInterval seconds, std::function<void()> block);

// A repeating timer of the main run loop: first after `interval`, then
// every `interval`, counted from the previous due time so ticks do not
// drift.
Disposable mainRepeatingTimer(ns::TimeInterval interval, std::function<void()> block);

// Runs the block on the main thread: at once when called there, else posted.
void runOnMain(std::function<void()> block);

}  // namespace detail

}  // namespace rx
