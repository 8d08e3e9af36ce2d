/*
 * Runs Operations, which can have dependencies, cancellation and a completion block, on queues
 * that start ready operations up to a limit, either on the global dispatch queue or through the
 * main run loop. Each operation keeps three things under its mutex: onChange_ hooks that wake the
 * queues waiting on it, onFinish_ hooks that tell its own queue it is done, and queueWake_, its
 * queue's reschedule. The queue's Impl keeps the unfinished operations in order, plus the set
 * already dispatched and a running count. schedule() starts ready ones and finished() drops them,
 * frees their slot and wakes waiters. Wake hooks hold Impl weakly, while each finish hook holds it
 * strongly until that operation finishes.
 */
#include "foundation/OperationQueue.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <unordered_set>

#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"

namespace ns {

namespace {

// Limit used when the count is set negative.
constexpr int kSystemOperationCount = 4;

void runHooks(const std::vector<std::function<void()>>& hooks) {
    for (auto& hook : hooks) {
        if (hook) hook();
    }
}

}  // namespace

Operation::~Operation() = default;

// If the operation is already queued, its queue's wake goes onto the new dependency so that
// dependency's end reschedules; otherwise add() registers on every dependency later. The two
// mutexes are taken one after the other, never together.
void Operation::addDependency(std::shared_ptr<Operation> op) {
    if (!op || op.get() == this) return;
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        dependencies_.push_back(op);
        wake = queueWake_;
    }
    if (wake) {
        std::lock_guard lock(op->mutex_);
        if (!op->finished_) op->onChange_.push_back(wake);
    }
}

void Operation::cancel() {
    // exchange lets only the first cancel run the hooks; a finished operation is not marked.
    if (finished_ || cancelled_.exchange(true)) return;
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard lock(mutex_);
        hooks = onChange_;
        if (queueWake_) hooks.push_back(queueWake_);  // a cancelled operation is ready at once
    }
    runHooks(hooks);
}

bool Operation::isReady() const {
    if (cancelled_) return true;  // it will only finish, so its dependencies do not matter
    std::lock_guard lock(mutex_);
    return std::all_of(dependencies_.begin(), dependencies_.end(), [](const std::shared_ptr<Operation>& dep) {
        // A dependency is done once finished, or cancelled before it began executing; one
        // cancelled mid-run blocks until it finishes.
        return dep->isFinished() || (dep->isCancelled() && !dep->isExecuting());
    });
}

void Operation::setCompletionBlock(std::function<void()> block) {
    std::lock_guard lock(mutex_);
    completion_ = std::move(block);
}

void Operation::start() {
    // A second start does nothing; a cancelled operation skips main() and goes straight to
    // finish().
    if (finished_ || executing_) return;
    if (!cancelled_) {
        executing_ = true;
        // Exceptions are logged rather than propagated, so finish() still runs and the queue frees
        // the slot.
        try {
            main();
        } catch (const std::exception& e) {
            Log::error("Operation", name_ + ": exception escaped main(): " + e.what());
        } catch (...) {
            Log::error("Operation", name_ + ": unknown exception escaped main()");
        }
    }
    finish();
}

void Operation::finish() {
    std::function<void()> completion;
    std::vector<std::function<void()>> queueHooks, dependants;
    {
        std::lock_guard lock(mutex_);
        // finishing_ makes everything below run once, however many times finish() is called.
        if (finishing_) return;
        finishing_ = true;
        completion = std::move(completion_);
        completion_ = nullptr;
        queueHooks.swap(onFinish_);
        dependants.swap(onChange_);
        // With queueWake_ cleared, a later cancel() or addDependency() wakes no queue.
        queueWake_ = nullptr;
    }
    // Set before the hooks run, so dependants testing isReady() already see this operation as
    // finished.
    executing_ = false;
    finished_ = true;
    // The completion block runs before the queue lets go of the operation,
    // so waitUntilAllOperationsAreFinished() also waits for it.
    if (completion) {
        try {
            completion();
        } catch (const std::exception& e) {
            Log::error("Operation", name_ + ": exception escaped the completion block: " + e.what());
        } catch (...) {
            Log::error("Operation", name_ + ": unknown exception escaped the completion block");
        }
    }
    // Dependants re-check readiness first; then the queue's own hook removes the operation and
    // signals waiters.
    runHooks(dependants);
    runHooks(queueHooks);
}

// ---------------------------------------------------------------------------

struct OperationQueue::Impl : std::enable_shared_from_this<OperationQueue::Impl> {
    explicit Impl(bool isMain) : main(isMain) {}

    const bool main;
    mutable std::mutex mutex;
    std::condition_variable allFinished;
    std::vector<OperationPtr> ops;  // not yet finished, in the order added
    std::unordered_set<Operation*> dispatched;
    int running = 0;
    int maxCount = kDefaultMaxConcurrentOperationCount;
    bool suspended = false;

    // The main queue always runs 1; a negative count means 4, 0 starts nothing, and 3 allows three
    // at once.
    int limit() const {
        if (main) return 1;
        return maxCount < 0 ? kSystemOperationCount : std::max(maxCount, 0);
    }

    void add(const OperationPtr& op) {
        auto self = shared_from_this();
        std::weak_ptr<Impl> weak = self;
        auto wake = [weak] {
            if (auto impl = weak.lock()) impl->schedule();
        };
        std::vector<OperationPtr> deps;
        {
            std::lock_guard lock(op->mutex_);
            // An operation already finishing is never queued.
            if (op->finishing_) return;
            op->queueWake_ = wake;
            // The queue holds itself through the operation until it finished.
            op->onFinish_.push_back([self, raw = op.get()] { self->finished(raw); });
            deps = op->dependencies_;
        }
        // Only unfinished dependencies get the wake; a finished one will not change again.
        for (auto& dep : deps) {
            std::lock_guard lock(dep->mutex_);
            if (!dep->finished_) dep->onChange_.push_back(wake);
        }
        {
            std::lock_guard lock(mutex);
            ops.push_back(op);
        }
        schedule();
    }

    void schedule() {
        std::vector<OperationPtr> toStart;
        {
            std::lock_guard lock(mutex);
            if (suspended) return;
            for (auto& op : ops) {
                // The scan follows the order added and stops once the limit is reached, so earlier
                // ready operations start first.
                if (running >= limit()) break;
                // The dispatched set keeps an operation from being started twice while it runs.
                if (dispatched.count(op.get()) || !op->isReady()) continue;
                dispatched.insert(op.get());
                ++running;
                toStart.push_back(op);
            }
        }
        // Operations start after the lock is released, because finishing calls finished(), which
        // takes the same mutex.
        for (auto& op : toStart) {
            if (main) {
                // Wrapping the operation in a MainRun lets its destructor free the slot if the run
                // loop drops this block unrun.
                RunLoop::main().post([run = std::make_shared<MainRun>(shared_from_this(), op)] { run->start(); });
            } else {
                // The global queue counts the operation as background work
                // while it is queued and while start() runs. An asynchronous
                // operation that then waits for a reply or a time-out does not
                // count: the run loop's idle test must not wait for it, or a
                // test could never advance the clock to its time-out.
                DispatchQueue::global()->async([op] {
                    op->start();
                    // A synchronous operation that start() left unfinished is finished here, so
                    // its slot is freed; an asynchronous one finishes on its own.
                    if (!op->isAsynchronous() && !op->isFinished()) op->finish();
                });
            }
        }
    }

    // An operation of the main queue on its way through the run loop. When a
    // test's reset drops the posted block, the queue forgets the operation
    // rather than count it as running for ever.
    struct MainRun {
        MainRun(std::shared_ptr<Impl> q, OperationPtr o) : queue(std::move(q)), op(std::move(o)) {}
        ~MainRun() {
            // Only an operation that never started is forgotten here; a started one leaves through
            // finished().
            if (started) return;
            std::lock_guard lock(queue->mutex);
            if (queue->dispatched.erase(op.get())) --queue->running;
            std::erase_if(queue->ops, [this](const OperationPtr& p) { return p == op; });
        }
        void start() {
            started = true;
            op->start();
        }
        std::shared_ptr<Impl> queue;
        OperationPtr op;
        bool started = false;
    };

    // Reached through the onFinish_ hook; running drops only for an operation that was dispatched.
    void finished(Operation* op) {
            {
            std::lock_guard lock(mutex);
            if (dispatched.erase(op) > 0) --running;
            std::erase_if(ops, [op](const OperationPtr& p) { return p.get() == op; });
        }
        // Rescheduling fills the freed slot before waiters are woken.
        schedule();
        allFinished.notify_all();
    }
};

OperationQueue::OperationQueue(std::string name, bool main)
    : name_(std::move(name)), impl_(std::make_shared<Impl>(main)) {}

OperationQueue::~OperationQueue() = default;

std::shared_ptr<OperationQueue> OperationQueue::create(std::string name) {
    return std::shared_ptr<OperationQueue>(new OperationQueue(std::move(name), false));
}

std::shared_ptr<OperationQueue> OperationQueue::mainQueue() {
    static auto* queue = new std::shared_ptr<OperationQueue>(new OperationQueue("main", true));
    return *queue;
}

void OperationQueue::addOperation(std::shared_ptr<Operation> op) {
    if (op) impl_->add(op);
}

void OperationQueue::addOperationWithBlock(std::function<void()> block) {
    addOperation(BlockOperation::make(std::move(block)));
}

void OperationQueue::cancelAllOperations() {
    // The list is copied under the lock and cancel() runs without it, since its hooks reschedule
    // and take the queue's mutex.
    for (auto& op : operations()) op->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    if (impl_->main && RunLoop::isMainThread()) {
        // Waiting would starve the run loop the operations run on.
        RunLoop::main().runUntil([this] { return operationCount() == 0; }, 3600);
        return;
    }
    std::unique_lock lock(impl_->mutex);
    // finished() notifies after each removal; the wait ends once no unfinished operation remains.
    impl_->allFinished.wait(lock, [this] { return impl_->ops.empty(); });
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->ops;
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->ops.size();
}

void OperationQueue::setMaxConcurrentOperationCount(int n) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->maxCount = n;
    }
    // Rescheduling lets a raised limit start waiting operations at once.
    impl_->schedule();
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(impl_->mutex);
    // The main queue reports 1 whatever count was stored.
    return impl_->main ? 1 : impl_->maxCount;
}

void OperationQueue::setSuspended(bool s) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->suspended = s;
    }
    // Resuming starts waiting operations; suspending stops none that are already running.
    if (!s) impl_->schedule();
}

bool OperationQueue::isSuspended() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->suspended;
}

}  // namespace ns
