/*
 * Tests DispatchQueue: ordering and thread placement on serial queues, the current queue's label,
 * the abort on a sync that would deadlock, and the main queue served by the run loop. It also
 * covers the width limit of concurrent queues, delayed blocks driven by the sandbox's manual
 * clock, queue lifetime while work is pending, and dispatchOnce. The Sandbox fixture provides
 * runUntilIdle and advance, and DispatchQueue::drainAll is called to wait for background blocks
 * before their effects are checked.
 */
#include "foundation/DispatchQueue.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/RunLoop.h"
#include "support/TestEnvironment.h"

namespace {

using ns::DispatchQueue;

class DispatchQueueTest : public vantuo::test::Sandbox {};

TEST_F(DispatchQueueTest, SerialQueueRunsAsyncAndSyncBlocksInSubmissionOrderOffTheMainThread) {
    auto queue = DispatchQueue::serial("test.serial");
    std::vector<int> order;  // touched only by the queue, read after sync
    std::atomic<bool> onMain{false};
    for (int i = 0; i < 50; ++i) {
        queue->async([&, i] {
            if (ns::RunLoop::isMainThread()) onMain = true;
            // The first block sleeps so that later blocks would overtake it if the queue ran them
            // in parallel.
            if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            order.push_back(i);
        });
    }
    queue->sync([&] { order.push_back(50); });
    ASSERT_EQ(order.size(), 51u) << "sync waits for the blocks queued before it";
    for (int i = 0; i <= 50; ++i) EXPECT_EQ(order[i], i);
    EXPECT_FALSE(onMain);
}

TEST_F(DispatchQueueTest, IsCurrentAndCurrentLabelFollowTheRunningQueue) {
    auto serial = DispatchQueue::serial("test.label");
    auto concurrent = DispatchQueue::concurrent("test.concurrent", 2);
    // On the main thread the current label is main.
    EXPECT_EQ(DispatchQueue::currentLabel(), "main");
    EXPECT_TRUE(DispatchQueue::main()->isCurrent());
    EXPECT_FALSE(serial->isCurrent());
    std::string label, inner;
    bool current = false, mainCurrent = true;
    serial->sync([&] {
        label = DispatchQueue::currentLabel();
        current = serial->isCurrent();
        mainCurrent = DispatchQueue::main()->isCurrent();
        // A nested sync into another queue reports that inner queue's label while the inner block
        // runs.
        concurrent->sync([&] { inner = DispatchQueue::currentLabel(); });
    });
    EXPECT_EQ(label, "test.label");
    EXPECT_TRUE(current);
    EXPECT_FALSE(mainCurrent);
    EXPECT_EQ(inner, "test.concurrent");
    std::string threadLabel = "unset";
    // A thread that belongs to no queue has an empty label.
    std::thread([&] { threadLabel = DispatchQueue::currentLabel(); }).join();
    EXPECT_EQ(threadLabel, "");
}

TEST_F(DispatchQueueTest, SyncOnTheCurrentSerialQueueAborts) {
    // The threadsafe style re-executes the test binary for the death test, which suits a process
    // that already has queue threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The inner sync targets the queue already running the outer block, so it must abort with a
    // message containing deadlocks instead of hanging.
    EXPECT_DEATH(
        {
            auto queue = DispatchQueue::serial("test.deadlock");
            queue->sync([&] { queue->sync([] {}); });
        },
        "deadlocks");
}

TEST_F(DispatchQueueTest, MainQueueRunsOnTheRunLoopAndSyncFromBackgroundWaitsForIt) {
    bool ran = false;
    // async on main only queues the block; it runs once runUntilIdle serves the run loop.
    DispatchQueue::main()->async([&] { ran = true; });
    EXPECT_FALSE(ran);
    runUntilIdle();
    EXPECT_TRUE(ran);

    // sync on main from the main thread runs at once
    bool inline_ = false;
    DispatchQueue::main()->sync([&] { inline_ = true; });
    EXPECT_TRUE(inline_);

    std::atomic<int> value{0};
    // A background block waits in sync for the main queue, which sets 1 on the main thread and -1
    // elsewhere, then multiplies by 10. So 10 means the inner block ran on main and the wait ended
    // before the multiply.
    DispatchQueue::global()->async([&] {
        DispatchQueue::main()->sync([&] { value = ns::RunLoop::isMainThread() ? 1 : -1; });
        value = value * 10;
    });
    DispatchQueue::drainAll();  // serves the main queue for the waiting block
    EXPECT_EQ(value, 10);
}

TEST_F(DispatchQueueTest, ConcurrentQueueRespectsItsWidthAndGlobalQueuesRunInParallel) {
    auto queue = DispatchQueue::concurrent("test.width", 2);
    std::atomic<int> running{0}, peak{0};
    for (int i = 0; i < 12; ++i) {
        // Each block raises peak to the most blocks seen running at once. The 3 ms sleep makes
        // overlap likely, so a peak of 2 shows both slots were used and a third never was.
        queue->async([&] {
            int now = ++running;
            int seen = peak.load();
            // compare_exchange_weak reloads seen on failure, so the loop ends once peak is at
            // least now.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            --running;
        });
    }
    DispatchQueue::drainAll();
    EXPECT_EQ(peak.load(), 2);

    // Two global blocks that wait for each other only finish when they run at once.
    std::atomic<int> arrived{0};
    for (int i = 0; i < 2; ++i) {
        DispatchQueue::global(DispatchQueue::QoS::Utility)->async([&] {
            ++arrived;
            while (arrived.load() < 2) std::this_thread::yield();
        });
    }
    DispatchQueue::drainAll();
    EXPECT_EQ(arrived.load(), 2);
    // After drainAll no background work is left counted.
    EXPECT_EQ(DispatchQueue::backgroundWork(), 0);
}

TEST_F(DispatchQueueTest, AfterFollowsTheManualClockAndLandsOnTheTargetQueue) {
    auto queue = DispatchQueue::serial("test.after");
    std::atomic<bool> background{false};
    std::string label;
    bool onMain = false;
    queue->after(30, [&] {
        label = DispatchQueue::currentLabel();
        background = true;
    });
    DispatchQueue::main()->after(10, [&] { onMain = true; });
    // The manual clock moves only through advance: 9.5 falls short of the main block's 10, and the
    // further 0.5 reaches it exactly.
    advance(9.5);
    EXPECT_FALSE(onMain);
    advance(0.5);
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(background);
    // Reaching 30 releases the serial block, which runs on that queue's thread, as its label
    // shows.
    advance(20);
    EXPECT_TRUE(background) << "advance waits for the background block it released";
    EXPECT_EQ(label, "test.after");
}

TEST_F(DispatchQueueTest, SerialQueueMayBeReleasedWithWorkPendingOrFromItsOwnBlock) {
    std::atomic<int> ran{0};
    {
        auto queue = DispatchQueue::serial("test.release");
        for (int i = 0; i < 10; ++i) {
            queue->async([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++ran;
            });
        }
    }
    DispatchQueue::drainAll();
    EXPECT_EQ(ran.load(), 10) << "blocks queued before the release still run";

    // The last reference lives in the queue's own block.
    auto queue = DispatchQueue::serial("test.self");
    // The block's copy of the pointer becomes the last reference once queue is reset, so the queue
    // is released from inside its own block.
    queue->async([q = queue, &ran]() mutable { ++ran; });
    queue.reset();
    DispatchQueue::drainAll();
    EXPECT_EQ(ran.load(), 11);

    // An idle queue dropped on the main thread joins its thread.
    auto idle = DispatchQueue::serial("test.idle");
    idle->sync([] {});
    idle.reset();
}

TEST_F(DispatchQueueTest, OnceRunsOneTime) {
    ns::OnceFlag flag;
    int count = 0;
    for (int i = 0; i < 3; ++i) ns::dispatchOnce(flag, [&] { ++count; });
    EXPECT_EQ(count, 1);
}

}  // namespace
