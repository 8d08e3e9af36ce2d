/*
 * Builds the schedulers behind Scheduler's factories and the main-run-loop timers that every delay
 * uses. Each timer is a TimerState armed as a one-shot run-loop timer whose block holds the state
 * alive, and a repeating timer re-arms itself after each run. startTimer fixes the due time at the
 * call, then arms at once on the main thread or by a post from elsewhere. The Disposable it
 * returns cancels through a weak reference. Scheduler::after sends a timer's firing through
 * schedule(), while MainScheduler's override skips that hop.
 */
#include "rx/Scheduler.h"

#include <mutex>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"

namespace rx {

namespace {

class MainScheduler final : public Scheduler {
public:
    void schedule(Block block) override { ns::RunLoop::main().post(std::move(block)); }
    // Overrides the base after() so the block runs straight from the timer instead of being posted
    // to a further turn.
    Disposable after(ns::TimeInterval seconds, Block block) override {
        return detail::mainTimer(seconds, std::move(block));
    }
};

class ImmediateScheduler final : public Scheduler {
public:
    // Runs synchronously on the caller's thread; after() is inherited, so a delayed block runs on
    // the main thread when its timer fires.
    void schedule(Block block) override { block(); }
};

class QueueScheduler final : public Scheduler {
public:
    explicit QueueScheduler(ns::DispatchQueuePtr queue) : queue_(std::move(queue)) {}
    void schedule(Block block) override { queue_->async(std::move(block)); }

private:
    ns::DispatchQueuePtr queue_;
};

// One timer of the main run loop. The run loop's block owns the state; the
// disposable only points at it, so a timer that the loop dropped (a reset
// run loop in tests) releases what it captured.
struct TimerState : std::enable_shared_from_this<TimerState> {
    std::mutex mutex;
    bool cancelled = false;
    bool armed = false;
    ns::RunLoop::TimerId id = 0;
    ns::TimeInterval due = 0;
    ns::TimeInterval interval = 0;  // > 0: repeating
    std::function<void()> block;

    // Main thread only.
    void arm() {
        auto self = shared_from_this();
        std::lock_guard lock(mutex);
        if (cancelled) return;
        armed = true;
        // Interval 0 makes each arm one-shot; repeats come from fire() re-arming. The lambda's
        // copy of self is what keeps the state alive while armed.
        id = ns::RunLoop::main().scheduleTimer(due, 0, [self] { self->fire(); });
    }

    void fire() {
        std::function<void()> run;
        {
            std::lock_guard lock(mutex);
            if (cancelled) return;
            if (interval > 0) {
                run = block;
            } else {
                // One-shot: swapping the block out releases its captures once it has run.
                run.swap(block);
                armed = false;
            }
        }
        // Runs outside the lock because the block may dispose its own timer, and cancel() takes
        // the same non-recursive mutex.
        if (run) run();
        if (interval > 0) {
            {
                std::lock_guard lock(mutex);
                // The block may have cancelled its own timer while it ran.
                if (cancelled) return;
                due += interval;
                // A clock that jumped far ahead does not replay every
                // missed tick.
                const auto now = ns::Clock::current().monotonic();
                // Example: interval 1, due 5, clock at 9.5; due becomes 9.5 and the next tick
                // fires at once, not four times.
                if (due < now) due = now;
            }
            arm();
        }
    }

    void cancel() {
        std::function<void()> drop;
        bool unarm = false;
        ns::RunLoop::TimerId timer = 0;
        {
            std::lock_guard lock(mutex);
            if (cancelled) return;
            cancelled = true;
            // The block is destroyed after the lock is released, when drop goes out of scope.
            drop.swap(block);
            unarm = armed;
            timer = id;
            armed = false;
        }
        // A timer whose arm() post is still queued needs no run-loop cancel: arm() sees cancelled
        // and returns.
        if (unarm) {
            if (ns::RunLoop::isMainThread()) {
                ns::RunLoop::main().cancelTimer(timer);
            } else {
                ns::RunLoop::main().post([timer] { ns::RunLoop::main().cancelTimer(timer); });
            }
        }
    }
};

Disposable startTimer(ns::TimeInterval seconds, ns::TimeInterval interval, std::function<void()> block) {
    auto state = std::make_shared<TimerState>();
    // The due time is counted from this call even when arming is posted; negative delays count as
    // zero.
    state->due = ns::Clock::current().monotonic() + (seconds > 0 ? seconds : 0);
    state->interval = interval;
    state->block = std::move(block);
    if (ns::RunLoop::isMainThread()) {
        state->arm();
    } else {
        ns::RunLoop::main().post([state] { state->arm(); });
    }
    std::weak_ptr<TimerState> weak = state;
    // Weak: if the run loop dropped the timer, the state is already freed and disposing does
    // nothing.
    return Disposable([weak] {
        if (auto s = weak.lock()) s->cancel();
    });
}

}  // namespace

Disposable Scheduler::after(ns::TimeInterval seconds, Block block) {
    // The timer fires on the main run loop and hands the block over.
    return detail::mainTimer(seconds, [self = shared_from_this(), block = std::move(block)]() mutable {
        self->schedule(std::move(block));
    });
}

SchedulerPtr Scheduler::main() {
    // A function-local static is built once, thread-safely, and every call returns the same
    // scheduler.
    static const SchedulerPtr instance = std::make_shared<MainScheduler>();
    return instance;
}

SchedulerPtr Scheduler::background() {
    static const SchedulerPtr instance = std::make_shared<QueueScheduler>(ns::DispatchQueue::global());
    return instance;
}

SchedulerPtr Scheduler::immediate() {
    static const SchedulerPtr instance = std::make_shared<ImmediateScheduler>();
    return instance;
}

SchedulerPtr Scheduler::onQueue(ns::DispatchQueuePtr queue) {
    // A new scheduler on each call, unlike the shared instances above.
    return std::make_shared<QueueScheduler>(std::move(queue));
}

namespace detail {

Disposable mainTimer(ns::TimeInterval seconds, std::function<void()> block) {
    return startTimer(seconds, 0, std::move(block));
}

Disposable mainRepeatingTimer(ns::TimeInterval interval, std::function<void()> block) {
    // Without this, a zero or negative interval would give a one-shot timer, since startTimer
    // repeats only when interval > 0.
    if (interval <= 0) interval = 1e-6;
    return startTimer(interval, interval, std::move(block));
}

void runOnMain(std::function<void()> block) {
    if (ns::RunLoop::isMainThread()) {
        // Unlike Scheduler::main(), which always posts, this runs synchronously when already on
        // the main thread.
        block();
    } else {
        ns::RunLoop::main().post(std::move(block));
    }
}

}  // namespace detail

}  // namespace rx
