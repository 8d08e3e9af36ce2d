/*
 * Implements the dispatch queues on the main run loop, a shared worker pool and dedicated serial
 * threads. The main queue only posts to RunLoop::main(). Concurrent and global queues hand blocks
 * to WorkerPool, up to their width at a time. A serial queue owns one thread fed from a locked
 * deque. Each block queued with async on a non-main queue raises the process-wide count in
 * WorkState and lowers it when done; drainAll and the run loop's idle test wait on that count. A
 * thread-local pointer, set by CurrentScope, records whose block the thread runs, for isCurrent,
 * currentLabel and the serial self-sync check.
 */
#include "foundation/DispatchQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <future>
#include <stdexcept>
#include <thread>

#include "foundation/Clock.h"
#include "foundation/DispatchInternal.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"

namespace ns {

namespace {

// Everything here is created once and never destroyed: worker threads are
// detached and may still touch it while the process exits.
struct WorkState {
    std::atomic<long> count{0};
    // drainAll on the main thread reads this to know it must serve posted main blocks itself, or
    // the waiting background block never ends and the count never reaches zero.
    std::atomic<long> mainSyncWaiters{0};  // background threads blocked in main()->sync()
    std::mutex mutex;
    std::condition_variable idle;
};

WorkState& work() {
    static WorkState* state = new WorkState();
    return *state;
}

// Logs any exception escaping a block under the queue's label and swallows it, so it never leaves
// a worker thread (which would terminate the process) and the caller of async never sees it.
template <class F>
void guarded(const std::string& label, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        Log::error("DispatchQueue", label + ": exception escaped a block: " + e.what());
    } catch (...) {
        Log::error("DispatchQueue", label + ": unknown exception escaped a block");
    }
}

// What the calling thread is running, for isCurrent() and currentLabel().
struct QueueCore {
    explicit QueueCore(std::string l) : label(std::move(l)) {}
    std::string label;
};

// Null on the main thread outside any queue scope, which MainQueue::isCurrent relies on; a
// ConcurrentQueue::sync run on the main thread sets it, so there the main queue reports not
// current.
thread_local const QueueCore* t_current = nullptr;

// Saves and restores the previous pointer, so nested scopes (a concurrent sync inside a serial
// block) report the inner queue, then the outer one again.
class CurrentScope {
public:
    explicit CurrentScope(const QueueCore* core) : saved_(t_current) { t_current = core; }
    ~CurrentScope() { t_current = saved_; }
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;

private:
    const QueueCore* saved_;
};

// The shared threads behind the global and concurrent queues. The pool
// grows while every thread is busy (a block that waits must not starve the
// others); threads beyond the first few leave after a while without work.
// The first few stay (waiting costs nothing), so work that comes now and
// then, a fetch every half minute, starts and ends no thread.
class WorkerPool {
public:
    static WorkerPool& shared() {
        static WorkerPool* pool = new WorkerPool();
        return *pool;
    }

    void submit(std::function<void()> task) {
        std::unique_lock lock(mutex_);
        tasks_.push_back(std::move(task));
        // A thread is added when fewer workers wait than tasks are queued: 1 idle, 2 tasks queued
        // gives a new thread, up to 64 in all.
        if (static_cast<std::size_t>(idle_) < tasks_.size() && threads_ < kMaxThreads) {
            ++threads_;
            std::thread([this] { worker(); }).detach();
        }
        lock.unlock();
        // Notifying after unlocking lets the woken worker take the mutex at once.
        cv_.notify_one();
    }

private:
    static constexpr int kMaxThreads = 64;
    static constexpr int kKeptThreads = 2;

    // Each pass counts the thread idle while it waits. While there are at most two threads it
    // waits without limit; otherwise it waits 10 s and, finding no task, leaves. With 3 threads,
    // one timing out drops threads_ to 2 and exits; the other two then wait forever.
    void worker() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            const auto work = [this] { return !tasks_.empty(); };
            bool got = true;
            if (threads_ <= kKeptThreads)
                cv_.wait(lock, work);
            else
                got = cv_.wait_for(lock, std::chrono::seconds(10), work);
            --idle_;
            if (!got) {
                // Another thread left during this one's timed wait, so this one is now among the
                // kept and keeps waiting.
                if (threads_ <= kKeptThreads) continue;
                --threads_;
                return;
            }
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            // Destroys the task's captures before retaking the pool's mutex, so their destructors
            // run without it held.
            task = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    // Live worker threads; idle_ counts those blocked waiting for a task.
    int threads_ = 0;
    int idle_ = 0;
};

class MainQueue final : public DispatchQueue {
public:
    MainQueue() : DispatchQueue("main") {}

    void async(Block block) override { RunLoop::main().post(std::move(block)); }

    // Off the main thread, the block is posted and the caller blocks until the main run loop has
    // run it; an exception it throws is rethrown here by future.get. The posted wrapper captures
    // locals by reference, which stay in scope while the caller waits.
    void sync(const Block& block) override {
        if (RunLoop::isMainThread()) {
            block();
            return;
        }
        std::promise<void> done;
        auto future = done.get_future();
        // Raised before posting, so a drainAll already running on the main thread sees the waiter
        // before the block is queued.
        work().mainSyncWaiters.fetch_add(1);
        RunLoop::main().post([&] {
            try {
                block();
                done.set_value();
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        });
        future.wait();
        // Lowered before get(), so the count drops even when get rethrows.
        work().mainSyncWaiters.fetch_sub(1);
        future.get();
    }

    bool isCurrent() const override { return RunLoop::isMainThread() && t_current == nullptr; }
};

// A global or concurrent queue: blocks run on the shared pool, at most
// `width` at a time (0: no limit beyond the pool).
class ConcurrentQueue final : public DispatchQueue {
public:
    // The state is shared so tasks already in the pool keep it after the queue object is gone.
    ConcurrentQueue(std::string label, int width)
        : DispatchQueue(label), state_(std::make_shared<State>(std::move(label), width)) {}

    // Counted before queuing; the matching backgroundWorkEnd runs in the pool task after the
    // block.
    void async(Block block) override {
        detail::backgroundWorkBegin();
        std::lock_guard lock(state_->mutex);
        state_->pending.push_back(std::move(block));
        pump(state_);
    }

    // Runs on the calling thread, as a concurrent queue allows.
    void sync(const Block& block) override {
        // Runs inline: not counted as background work and not limited by width.
        CurrentScope scope(state_.get());
        block();
    }

    bool isCurrent() const override { return t_current == state_.get(); }

private:
    struct State : QueueCore {
        State(std::string l, int w) : QueueCore(std::move(l)), width(w) {}
        std::mutex mutex;
        std::deque<Block> pending;
        // Blocks handed to the pool and not yet finished.
        int running = 0;
        int width;
    };

    // Called with the state's lock held.
    static void pump(const std::shared_ptr<State>& state) {
        while (!state->pending.empty() && (state->width <= 0 || state->running < state->width)) {
            ++state->running;
            Block block = std::move(state->pending.front());
            state->pending.pop_front();
            WorkerPool::shared().submit([state, block = std::move(block)]() mutable {
                {
                    CurrentScope scope(state.get());
                    guarded(state->label, block);
                    // Drops the block's captures before taking the state's lock.
                    block = nullptr;
                }
                {
                    std::lock_guard lock(state->mutex);
                    --state->running;
                    pump(state);
                }
                detail::backgroundWorkEnd();
            });
        }
    }

    std::shared_ptr<State> state_;
};

// One thread, started by the first async, runs blocks in the order queued.
class SerialQueue final : public DispatchQueue {
public:
    explicit SerialQueue(std::string label)
        : DispatchQueue(label), state_(std::make_shared<State>(std::move(label))) {}

    // Sets closed so the worker exits once pending is empty. It joins an idle, drained worker; it
    // detaches when called on the worker itself (a thread cannot join itself) or when blocks are
    // queued or running, since the worker holds its own reference to the state.
    ~SerialQueue() override {
        std::unique_lock lock(state_->mutex);
        state_->closed = true;
        state_->cv.notify_one();
        if (!state_->thread.joinable()) return;
        if (state_->thread.get_id() == std::this_thread::get_id() || !state_->pending.empty() || state_->busy) {
            // Its own last block dropped the queue, or blocks are still
            // queued: the thread finishes them and ends by itself.
            state_->thread.detach();
            return;
        }
        std::thread thread = std::move(state_->thread);
        lock.unlock();
        thread.join();
    }

    void async(Block block) override {
        detail::backgroundWorkBegin();
        std::lock_guard lock(state_->mutex);
        state_->pending.push_back(std::move(block));
        // Started under the lock, so only one thread is ever created per queue.
        if (!state_->started) {
            state_->started = true;
            state_->thread = std::thread([state = state_] { worker(state); });
        }
        state_->cv.notify_one();
    }

    // Queues the block through async and blocks until it ran; an exception from the block is
    // rethrown to the caller by future.get.
    void sync(const Block& block) override {
        if (t_current == state_.get()) {
            std::fprintf(stderr, "DispatchQueue::sync on serial queue \"%s\" from its own block deadlocks\n",
                         state_->label.c_str());
            std::abort();
        }
        std::promise<void> done;
        auto future = done.get_future();
        async([&] {
            try {
                block();
                done.set_value();
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        });
        future.get();
    }

    bool isCurrent() const override { return t_current == state_.get(); }

private:
    struct State : QueueCore {
        explicit State(std::string l) : QueueCore(std::move(l)) {}
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<Block> pending;
        std::thread thread;
        bool started = false;
        // True while a block runs with the lock released; the destructor reads it to choose
        // between join and detach.
        bool busy = false;
        bool closed = false;
    };

    // Holds its own shared_ptr, so the state outlives the queue object; it returns only when
    // closed and pending is empty, so blocks queued before destruction still run.
    static void worker(std::shared_ptr<State> state) {
        CurrentScope scope(state.get());
        std::unique_lock lock(state->mutex);
        for (;;) {
            state->cv.wait(lock, [&] { return !state->pending.empty() || state->closed; });
            if (state->pending.empty()) return;  // closed and drained
            Block block = std::move(state->pending.front());
            state->pending.pop_front();
            state->busy = true;
            lock.unlock();
            guarded(state->label, block);
            block = nullptr;  // its captures may hold the queue: drop them before the lock
            lock.lock();
            state->busy = false;
            // backgroundWorkEnd is called without the state's lock held, as it takes work().mutex
            // and wakes the main run loop.
            lock.unlock();
            detail::backgroundWorkEnd();
            lock.lock();
        }
    }

    std::shared_ptr<State> state_;
};

}  // namespace

namespace detail {

void backgroundWorkBegin() { work().count.fetch_add(1); }

void backgroundWorkEnd() {
    // fetch_sub returns the previous value, so 1 means this call brought the count to zero. Taking
    // and releasing work().mutex first means a drainAll that has just tested the count under that
    // mutex is already waiting and cannot miss the notify.
    if (work().count.fetch_sub(1) == 1) {
        { std::lock_guard lock(work().mutex); }
        work().idle.notify_all();
        RunLoop::main().wakeUp();
    }
}

}  // namespace detail

std::shared_ptr<DispatchQueue> DispatchQueue::main() {
    // Heap allocated and never freed, so every caller gets the same instance for the life of the
    // process.
    static auto* queue = new std::shared_ptr<DispatchQueue>(std::make_shared<MainQueue>());
    return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::global(QoS qos) {
    static auto* queues = new std::shared_ptr<DispatchQueue>[5]{
        std::make_shared<ConcurrentQueue>("global.background", 0),
        std::make_shared<ConcurrentQueue>("global.utility", 0),
        std::make_shared<ConcurrentQueue>("global.default", 0),
        std::make_shared<ConcurrentQueue>("global.user-initiated", 0),
        std::make_shared<ConcurrentQueue>("global.user-interactive", 0),
    };
    // The index follows the enum order; a value outside 0 to 4 falls back to index 2, the default
    // queue. These queues have no width limit.
    int index = static_cast<int>(qos);
    if (index < 0 || index > 4) index = 2;
    return queues[index];
}

std::shared_ptr<DispatchQueue> DispatchQueue::serial(std::string label) {
    return std::make_shared<SerialQueue>(std::move(label));
}

std::shared_ptr<DispatchQueue> DispatchQueue::concurrent(std::string label, int width) {
    // A width below 1 becomes 1, so concurrent("x", 0) runs one block at a time, unlike the
    // unlimited global queues.
    return std::make_shared<ConcurrentQueue>(std::move(label), width < 1 ? 1 : width);
}

// Schedules a one-shot timer on the main run loop at the current Clock's monotonic time plus the
// delay, with negative delays clamped to 0. On firing, a main-queue block runs directly in the
// timer callback and other queues get it through async. Capturing self keeps the queue alive until
// then.
void DispatchQueue::after(TimeInterval seconds, Block block) {
    auto self = shared_from_this();
    const TimeInterval fireAt = Clock::current().monotonic() + std::max(0.0, seconds);
    RunLoop::main().scheduleTimer(fireAt, 0, [self, block = std::move(block)]() mutable {
        if (self.get() == DispatchQueue::main().get()) {
            block();  // already on the main run loop
        } else {
            self->async(std::move(block));
        }
    });
}

std::string DispatchQueue::currentLabel() {
    // A queue scope wins even on the main thread; outside any scope the main thread reports "main"
    // and other threads "".
    if (t_current) return t_current->label;
    return RunLoop::isMainThread() ? "main" : "";
}

// Loops until the background count is zero, throwing after 120 s. On the main thread it serves
// posted main blocks while a background block waits in main()->sync(), and otherwise re-checks
// every 2 ms so a new waiter is noticed soon; other threads wait in 50 ms steps.
// backgroundWorkEnd's notify ends a wait early.
void DispatchQueue::drainAll() {
    using namespace std::chrono;
    // As the run loop's settling limit: generous, as a sanitized import on a
    // busy machine legitimately takes tens of seconds.
    const auto limit = steady_clock::now() + seconds(120);
    const bool onMain = RunLoop::isMainThread();
    std::unique_lock lock(work().mutex);
    while (work().count.load() > 0) {
        if (steady_clock::now() > limit) {
            std::fprintf(stderr, "DispatchQueue::drainAll: background queues still busy after 120 s\n");
            throw std::runtime_error("DispatchQueue::drainAll: background queues still busy after 120 s");
        }
        if (onMain && work().mainSyncWaiters.load() > 0) {
            // A background block waits in main()->sync(): serve the main
            // queue's posted blocks (and nothing else of the run loop).
            lock.unlock();
            detail::runMainPostedBlocks();
            lock.lock();
        } else if (onMain) {
            work().idle.wait_for(lock, milliseconds(2), [] { return work().count.load() == 0; });
        } else {
            work().idle.wait_for(lock, milliseconds(50), [] { return work().count.load() == 0; });
        }
    }
}

// A snapshot; it can change as soon as it is read.
long DispatchQueue::backgroundWork() { return work().count.load(); }

}  // namespace ns
