#include "foundation/Timer.h"

#include <vector>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "support/TestEnvironment.h"

namespace {

using ns::Timer;

class TimerTest : public vantuo::test::Sandbox {
protected:
    double elapsed() { return clock_->monotonic() - start_; }
    double start_ = 0;
    void SetUp() override {
        Sandbox::SetUp();
        start_ = clock_->monotonic();
    }
};

TEST_F(TimerTest, OneShotFiresOnceAtItsTimeAndBecomesInvalid) {
    std::vector<double> fired;
    auto timer = Timer::scheduled(2.5, false, [&](Timer&) { fired.push_back(elapsed()); });
    EXPECT_TRUE(timer->isValid());
    EXPECT_DOUBLE_EQ(timer->fireTime(), start_ + 2.5);
    advance(10);
    EXPECT_EQ(fired, (std::vector<double>{2.5}));
    EXPECT_FALSE(timer->isValid());
}

TEST_F(TimerTest, RepeatingTimerKeepsItsPeriodFromTheDueTime) {
    std::vector<double> fired;
    auto timer = Timer::scheduled(1.0, true, [&](Timer&) { fired.push_back(elapsed()); }, 0.5);
    advance(3.5);
    EXPECT_EQ(fired, (std::vector<double>{1, 2, 3}));
    EXPECT_DOUBLE_EQ(timer->fireTime(), start_ + 4);
    timer->invalidate();
    advance(5);
    EXPECT_EQ(fired.size(), 3u);
}

TEST_F(TimerTest, RepeatingTimerSkipsFiresMissedWhileTheLoopWasBusy) {
    std::vector<double> fired;
    auto timer = Timer::scheduled(1.0, true, [&](Timer&) { fired.push_back(elapsed()); });
    // Time jumps past three due times without the loop running (a long block).
    clock_->advanceBy(3.5);
    runUntilIdle();
    EXPECT_EQ(fired, (std::vector<double>{3.5})) << "one late fire, not three";
    advance(1);
    EXPECT_EQ(fired, (std::vector<double>{3.5, 4}));
    timer->invalidate();
}

TEST_F(TimerTest, InvalidateFromItsOwnBlockStopsIt) {
    int count = 0;
    auto timer = Timer::scheduled(1.0, true, [&](Timer& t) {
        if (++count == 2) t.invalidate();
    });
    std::weak_ptr<Timer> weak = timer;
    timer.reset();  // the run loop keeps a scheduled timer alive
    advance(10);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(weak.expired()) << "an invalidated timer is released";
}

TEST_F(TimerTest, FireRunsAtOnceAndEndsAOneShotTimer) {
    int count = 0;
    auto timer = Timer::scheduled(5, false, [&](Timer&) { ++count; });
    timer->fire();
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(timer->isValid());
    advance(10);
    EXPECT_EQ(count, 1);

    auto repeating = Timer::scheduled(5, true, [&](Timer&) { ++count; });
    repeating->fire();
    EXPECT_TRUE(repeating->isValid());
    advance(5);
    EXPECT_EQ(count, 3) << "a manual fire keeps the schedule";
    repeating->invalidate();
}

TEST_F(TimerTest, InvalidateReleasesTheBlocksCaptures) {
    auto payload = std::make_shared<int>(1);
    std::weak_ptr<int> weak = payload;
    auto timer = Timer::scheduled(60, false, [payload](Timer&) {});
    payload.reset();
    EXPECT_FALSE(weak.expired());
    timer->invalidate();
    EXPECT_TRUE(weak.expired());
}

}  // namespace
