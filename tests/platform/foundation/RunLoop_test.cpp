#include "foundation/RunLoop.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Timer.h"
#include "support/RealTime.h"
#include "support/TestEnvironment.h"

namespace {

using ns::RunLoop;
using ns::TimeInterval;

class RunLoopTest : public vantuo::test::Sandbox {
protected:
    RunLoop& loop() { return RunLoop::main(); }
    TimeInterval now() { return clock_->monotonic(); }
    std::vector<std::string> log;
};

TEST_F(RunLoopTest, PostedBlocksRunInOrderIncludingThoseTheyPost) {
    loop().post([&] {
        log.push_back("a");
        loop().post([&] { log.push_back("c"); });
    });
    loop().post([&] { log.push_back("b"); });
    EXPECT_TRUE(log.empty()) << "posting never runs a block at once";
    runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(RunLoopTest, PostsFromSeveralThreadsKeepEachThreadsOrder) {
    constexpr int kThreads = 4, kPerThread = 500;
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) loop().post([&, t, i] { seen[t].push_back(i); });
        });
    }
    for (auto& th : threads) th.join();
    runUntilIdle();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPerThread));
        for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i);
    }
}

TEST_F(RunLoopTest, TimersFireOnlyWhenTimeIsAdvancedEachAtItsOwnTime) {
    const TimeInterval start = now();
    std::vector<std::pair<std::string, TimeInterval>> fired;
    loop().scheduleTimer(start + 5, 0, [&] { fired.emplace_back("5s", now() - start); });
    loop().scheduleTimer(start + 2, 0, [&] { fired.emplace_back("2s", now() - start); });
    loop().scheduleTimer(start + 2, 0, [&] { fired.emplace_back("2s-second", now() - start); });
    runUntilIdle();
    EXPECT_TRUE(fired.empty());
    advance(1.999);
    EXPECT_TRUE(fired.empty());
    advance(10);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0], (std::pair<std::string, TimeInterval>{"2s", 2}));
    EXPECT_EQ(fired[1], (std::pair<std::string, TimeInterval>{"2s-second", 2}));
    EXPECT_EQ(fired[2], (std::pair<std::string, TimeInterval>{"5s", 5}));
    EXPECT_NEAR(now() - start, 11.999, 1e-9);
    EXPECT_LT(loop().nextTimerDue(), 0);
}

TEST_F(RunLoopTest, AdvanceRunsBlocksAndTimersThatTimersStart) {
    const TimeInterval start = now();
    std::vector<std::string> events;
    loop().scheduleTimer(start + 1, 0, [&] {
        loop().post([&] { events.push_back("posted at " + std::to_string(int(now() - start))); });
        loop().scheduleTimer(now() + 1, 0, [&] { events.push_back("chained at " + std::to_string(int(now() - start))); });
    });
    advance(3);
    EXPECT_EQ(events, (std::vector<std::string>{"posted at 1", "chained at 2"}));
}

TEST_F(RunLoopTest, CancelledTimersDoNotFireEvenFromAnEarlierTimerAtTheSameTime) {
    const TimeInterval start = now();
    int fired = 0;
    RunLoop::TimerId second = 0;
    loop().scheduleTimer(start + 1, 0, [&] { loop().cancelTimer(second); });
    second = loop().scheduleTimer(start + 1, 0, [&] { ++fired; });
    auto third = loop().scheduleTimer(start + 2, 0, [&] { ++fired; });
    loop().cancelTimer(third);
    advance(5);
    EXPECT_EQ(fired, 0);
}

TEST_F(RunLoopTest, IdleWorkRunsOnlyWhenNothingElseIsReady) {
    loop().postWhenIdle([&] { log.push_back("idle"); });
    loop().post([&] {
        log.push_back("p1");
        loop().post([&] { log.push_back("p2"); });
    });
    loop().scheduleTimer(now(), 0, [&] { log.push_back("timer"); });
    runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"p1", "timer", "p2", "idle"}));
}

TEST_F(RunLoopTest, RunUntilIdleWaitsForBackgroundQueuesThatPostBack) {
    auto queue = ns::DispatchQueue::serial("test.worker");
    std::atomic<bool> backgroundDone{false};
    bool mainDone = false;
    queue->async([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        backgroundDone = true;
        ns::DispatchQueue::main()->async([&] {
            ns::DispatchQueue::global()->async([&] { ns::DispatchQueue::main()->async([&] { mainDone = true; }); });
        });
    });
    runUntilIdle();
    EXPECT_TRUE(backgroundDone);
    EXPECT_TRUE(mainDone);
}

TEST_F(RunLoopTest, SourcesReportReadinessAndCanBeRemovedFromTheirCallback) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::string received;
    RunLoop::SourceId id = 0;
    id = loop().addSource(fds[0], RunLoop::kReadable, [&](unsigned events) {
        ASSERT_TRUE(events & RunLoop::kReadable);
        char buf[64];
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) received.append(buf, n);
        if (received == "hello") loop().removeSource(id);
    });
    runUntilIdle();
    EXPECT_EQ(received, "");
    ASSERT_EQ(::write(fds[1], "hello", 5), 5);
    runUntilIdle();
    EXPECT_EQ(received, "hello");
    ASSERT_EQ(::write(fds[1], "more", 4), 4);
    runUntilIdle();
    EXPECT_EQ(received, "hello") << "a removed source is not called again";
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST_F(RunLoopTest, RunUntilWaitsInRealTimeForAnotherThread) {
    std::atomic<bool> flag{false};
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        loop().post([&] { flag = true; });
    });
    EXPECT_TRUE(loop().runUntil([&] { return flag.load(); }, vantuo::test::kRealTimeBound));
    producer.join();
    EXPECT_FALSE(loop().runUntil([] { return false; }, 0.01));
}

TEST_F(RunLoopTest, AnExceptionFromABlockIsLoggedAndTheLoopGoesOn) {
    std::vector<std::string> errors;
    auto previous = ns::Log::setSink([&](ns::Log::Level level, std::string_view, std::string_view message) {
        if (level == ns::Log::Level::Error) errors.emplace_back(message);
    });
    loop().post([] { throw std::runtime_error("boom"); });
    loop().post([&] { log.push_back("after"); });
    loop().scheduleTimer(now() + 1, 0, [] { throw 42; });
    advance(1);
    ns::Log::setSink(previous);
    EXPECT_EQ(log, (std::vector<std::string>{"after"}));
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("boom"), std::string::npos);
}

TEST_F(RunLoopTest, ResetForTestingDropsEverything) {
    int ran = 0;
    loop().post([&] { ++ran; });
    loop().postWhenIdle([&] { ++ran; });
    loop().scheduleTimer(now() + 1, 0, [&] { ++ran; });
    RunLoop::resetForTesting();
    advance(10);
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(RunLoop::isMainThread());
    bool other = true;
    std::thread([&] { other = RunLoop::isMainThread(); }).join();
    EXPECT_FALSE(other);
}

TEST(RunLoopRealClock, RunStopsWhenAskedAndFiresRealTimers) {
    ns::Clock::install(nullptr);
    RunLoop::resetForTesting();
    auto& loop = RunLoop::main();
    bool fired = false;
    loop.scheduleTimer(ns::Clock::current().monotonic() + 0.02, 0.01, [&] {
        fired = true;
        loop.stop();
    });
    const auto begin = std::chrono::steady_clock::now();
    loop.run();
    EXPECT_TRUE(fired);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(19));

    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        loop.stop();
    });
    loop.run();  // returns: another thread stopped it
    stopper.join();
}

// A one-hour timer, a 60-second time-out and a coalesced idle notification
// all settle on the manual clock without waiting in real time.
TEST_F(RunLoopTest, HourTimerTimeoutAndCoalescedIdleNotificationSettleQuickly) {
    const auto realStart = std::chrono::steady_clock::now();
    const ns::Date wallStart = ns::Date::now();

    bool hourFired = false;
    auto hour = ns::Timer::scheduled(3600, false, [&](ns::Timer&) { hourFired = true; });

    bool timedOut = false, answered = false;
    ns::DispatchQueue::main()->after(60, [&] {
        if (!answered) timedOut = true;
    });

    int notifications = 0;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        "Saved", nullptr, nullptr, [&](const ns::Notification&) { ++notifications; });
    for (int i = 0; i < 3; ++i) {
        ns::NotificationQueue::defaultQueue().enqueue({"Saved", this, {}, {}}, ns::NotificationQueue::PostingStyle::WhenIdle,
                                                      ns::NotificationQueue::CoalesceOnName);
    }
    runUntilIdle();
    EXPECT_EQ(notifications, 1);

    advance(59);
    EXPECT_FALSE(timedOut);
    advance(1);
    EXPECT_TRUE(timedOut);
    EXPECT_FALSE(hourFired);
    advance(3540);
    EXPECT_TRUE(hourFired);
    EXPECT_FALSE(hour->isValid());
    EXPECT_DOUBLE_EQ(ns::Date::now().timeIntervalSince(wallStart), 3600);
    // Waiting in real time would take at least the 59 s before the time-out;
    // anything well under that passes, however busy the machine.
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(30));
}

}  // namespace
