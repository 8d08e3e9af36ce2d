/*
 * Tests OperationQueue's scheduling of Operations: dependencies across queues, the concurrency
 * cap, suspension and cancellation, asynchronous operations that finish themselves, the main queue
 * on the run loop, and completion blocks. The fixture's note and log guard one shared list with a
 * mutex because operations run on worker threads. Pending models an asynchronous operation: start
 * marks it executing and it stays so until complete calls finish, which lets a test decide when
 * its slot is freed.
 */
#include "foundation/OperationQueue.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/DispatchQueue.h"
#include "foundation/RunLoop.h"
#include "support/TestEnvironment.h"

namespace {

using ns::BlockOperation;
using ns::Operation;
using ns::OperationQueue;

class OperationQueueTest : public vantuo::test::Sandbox {
protected:
    void note(const std::string& s) {
        std::lock_guard lock(mutex_);
        log_.push_back(s);
    }
    std::vector<std::string> log() {
        std::lock_guard lock(mutex_);
        return log_;
    }

private:
    // Guards log_ against operations noting from several threads at once.
    std::mutex mutex_;
    std::vector<std::string> log_;
};

// An asynchronous operation that finishes when the test says so.
class Pending : public Operation {
public:
    bool isAsynchronous() const override { return true; }
    void start() override {
        started = true;
        setExecuting(true);
        // A Pending started after it was cancelled finishes at once instead of holding its slot;
        // CancelAllOperations… relies on this.
        if (isCancelled()) finish();
    }
    void complete() { finish(); }
    std::atomic<bool> started{false};
};

TEST_F(OperationQueueTest, DependenciesOrderOperationsAcrossQueues) {
    auto queue = OperationQueue::create("test.ops");
    auto other = OperationQueue::create("test.other");
    auto a = BlockOperation::make([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        note("a");
    });
    auto b = BlockOperation::make([&] { note("b"); });
    auto c = BlockOperation::make([&] { note("c"); });
    // c is added first and a goes to another queue, so the a, b, c order can only come from the
    // dependencies; a's sleep would let b and c run early if they were ignored.
    c->addDependency(b);
    b->addDependency(a);
    queue->addOperation(c);
    queue->addOperation(b);
    other->addOperation(a);
    // Only this queue is waited on; b cannot finish before a, which runs on the other queue.
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(log(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(a->isFinished() && b->isFinished() && c->isFinished());
    EXPECT_EQ(queue->operationCount(), 0u);
}

TEST_F(OperationQueueTest, MaxConcurrencyIsRespected) {
    struct Case {
        int max, expectedPeak;
    } cases[] = {{1, 1}, {3, 3}, {OperationQueue::kDefaultMaxConcurrentOperationCount, 4}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.max);
        auto queue = OperationQueue::create();
        queue->setMaxConcurrentOperationCount(c.max);
        std::atomic<int> running{0}, peak{0};
        for (int i = 0; i < 16; ++i) {
            queue->addOperationWithBlock([&] {
                int now = ++running;
                int seen = peak.load();
                // Raises peak to now only if now is larger; a failed exchange reloads seen, and
                // the loop stops once peak is at least now.
                while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                }
                // The sleep keeps each block running long enough for others to overlap it, so the
                // peak reaches the cap.
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
                --running;
            });
        }
        queue->waitUntilAllOperationsAreFinished();
        EXPECT_EQ(peak.load(), c.expectedPeak);
    }
}

TEST_F(OperationQueueTest, CancelledPendingOperationFinishesWithoutRunningAndReleasesDependants) {
    auto queue = OperationQueue::create();
    queue->setSuspended(true);
    bool ran = false, completed = false;
    auto cancelled = BlockOperation::make([&] { ran = true; });
    cancelled->setCompletionBlock([&] { completed = true; });
    auto dependant = BlockOperation::make([&] { note("dependant"); });
    dependant->addDependency(cancelled);
    queue->addOperation(cancelled);
    queue->addOperation(dependant);
    // Cancelled while the queue is suspended: it later finishes without running its block, still
    // calls its completion block and releases the dependant.
    cancelled->cancel();
    EXPECT_EQ(queue->operationCount(), 2u) << "a suspended queue starts nothing";
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(completed);
    EXPECT_TRUE(cancelled->isFinished());
    EXPECT_EQ(log(), (std::vector<std::string>{"dependant"}));
}

TEST_F(OperationQueueTest, AsynchronousOperationHoldsItsSlotUntilItFinishes) {
    auto queue = OperationQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    auto slow = std::make_shared<Pending>();
    auto next = BlockOperation::make([&] { note("next"); });
    queue->addOperation(slow);
    queue->addOperation(next);
    // runUntilIdle returns while slow is still executing; with a cap of 1, next must wait for
    // slow's slot.
    runUntilIdle();  // does not wait for the asynchronous operation's reply
    EXPECT_TRUE(slow->started);
    EXPECT_TRUE(slow->isExecuting());
    EXPECT_TRUE(log().empty());
    // Completing from another thread finishes slow, and only then does next get the slot.
    std::thread([slow] { slow->complete(); }).join();
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(slow->isFinished());
    EXPECT_FALSE(slow->isExecuting());
    EXPECT_EQ(log(), (std::vector<std::string>{"next"}));
}

// An operation that waits for a reply which never comes, with a time-out on
// the process clock: the test reaches the time-out by advancing the clock.
TEST_F(OperationQueueTest, AsynchronousOperationTimesOutOnTheManualClock) {
    class WithTimeout : public Pending {
    public:
        void start() override {
            Pending::start();
            // The timer closure holds a shared pointer, keeping the operation alive until the
            // time-out fires.
            auto self = std::static_pointer_cast<WithTimeout>(shared_from_this());
            // A 60-unit timer on the main dispatch queue, fired only by advancing the manual
            // clock.
            ns::DispatchQueue::main()->after(60, [self] {
                self->timedOut = true;
                self->complete();
            });
        }
        bool timedOut = false;
    };
    auto queue = OperationQueue::create();
    auto op = std::make_shared<WithTimeout>();
    bool completed = false;
    op->setCompletionBlock([&] { completed = true; });
    queue->addOperation(op);
    // At 59 the timer has not fired; the next advance of 1 reaches 60, times out and completes the
    // operation.
    advance(59);
    EXPECT_TRUE(op->isExecuting());
    advance(1);
    EXPECT_TRUE(op->timedOut);
    EXPECT_TRUE(completed);
    EXPECT_EQ(queue->operationCount(), 0u);
}

TEST_F(OperationQueueTest, CancelAllOperationsReachesRunningAsynchronousOperations) {
    auto queue = OperationQueue::create();
    auto running = std::make_shared<Pending>();
    queue->addOperation(running);
    while (!running->started) std::this_thread::yield();
    auto pending = std::make_shared<Pending>();
    // pending depends on running, so it is still waiting when cancelAllOperations is called.
    pending->addDependency(running);
    queue->addOperation(pending);
    queue->cancelAllOperations();
    EXPECT_TRUE(running->isCancelled());
    // Cancelling does not finish an asynchronous operation; it stays until its own complete.
    EXPECT_FALSE(running->isFinished()) << "an asynchronous operation finishes itself";
    running->complete();
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(pending->started) << "asynchronous operations get start() even when cancelled";
    EXPECT_TRUE(pending->isFinished());
}

TEST_F(OperationQueueTest, MainQueueRunsOnTheRunLoopInOrder) {
    auto queue = OperationQueue::mainQueue();
    std::vector<std::string> order;
    bool onMain = true;
    auto first = BlockOperation::make([&] {
        onMain = onMain && ns::RunLoop::isMainThread();
        order.push_back("first");
    });
    auto second = BlockOperation::make([&] { order.push_back("second"); });
    second->addDependency(first);
    // second is added before first but depends on it; third, added last, has no dependency.
    queue->addOperation(second);
    queue->addOperation(first);
    queue->addOperationWithBlock([&] { order.push_back("third"); });
    // The main queue only runs when the run loop turns, so nothing has run yet.
    EXPECT_TRUE(order.empty());
    runUntilIdle();
    // One at a time, the earliest added ready operation first.
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(queue->operationCount(), 0u);
}

TEST_F(OperationQueueTest, CompletionBlockRunsBeforeTheWaitReturns) {
    auto queue = OperationQueue::create();
    std::atomic<int> completions{0};
    for (int i = 0; i < 8; ++i) {
        auto op = BlockOperation::make([] {});
        op->setCompletionBlock([&] { ++completions; });
        queue->addOperation(op);
    }
    queue->waitUntilAllOperationsAreFinished();
    // Every completion block has run by the time the wait returns, so all 8 are counted.
    EXPECT_EQ(completions.load(), 8);
}

}  // namespace
