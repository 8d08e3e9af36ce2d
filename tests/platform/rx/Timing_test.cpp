/*
 * Exercises the timing operators of rx signals: moving delivery to the main run loop or a
 * background queue, delay, timeout, interval and timer. Time is driven by advance(), which moves
 * the test clock, and queued work runs through runUntilIdle() or DispatchQueue::drainAll(), so no
 * test has to sleep. Recorders hold events as strings in arrival order: values as numbers, "C" for
 * completion and "E" followed by the code for an error.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RxTestSupport.h"
#include "foundation/DispatchQueue.h"
#include "foundation/RunLoop.h"
#include "rx/Signal.h"
#include "support/TestEnvironment.h"

using namespace rxtest;
using rx::Signal;
using rx::Subject;

namespace {

// Adds nothing to the sandbox fixture; it only gives these tests a fixture name of their own.
class RxTiming : public vantuo::test::Sandbox {};

TEST_F(RxTiming, DeliverOnMainArrivesOneTurnLaterInOrder) {
    Subject<int> subject;
    Recorder<int> r;
    r.subscribeTo(subject.deliverOnMain());
    subject.sendNext(1);
    subject.sendNext(2);
    subject.sendCompleted();
    // Delivery is queued even when the sender is already on the main thread, so nothing arrives
    // until the loop takes a turn.
    EXPECT_TRUE(r->empty()) << "not even on the main thread itself";
    runUntilIdle();
    EXPECT_EQ(*r, (Events{"1", "2", "C"}));
}

TEST_F(RxTiming, DeliverOnMainMovesBackgroundEventsToTheMainThread) {
    Subject<int> subject;
    std::vector<bool> onMain;
    Events seen;
    subject.deliverOnMain().subscribe([&](int v) {
        onMain.push_back(ns::RunLoop::isMainThread());
        seen.push_back(show(v));
    });
    // Fifty values sent from one worker thread must all reach the handler on the main thread, with
    // first and last in place, once the loop has run the queued deliveries.
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) subject.sendNext(i);
    });
    worker.join();
    runUntilIdle();
    ASSERT_EQ(seen.size(), 50u);
    EXPECT_EQ(seen.front(), "0");
    EXPECT_EQ(seen.back(), "49");
    EXPECT_EQ(std::count(onMain.begin(), onMain.end(), true), 50);
}

TEST_F(RxTiming, DeliverOnADisposedSubscriptionDropsQueuedEvents) {
    Subject<int> subject;
    Recorder<int> r;
    auto d = r.subscribeTo(subject.deliverOnMain());
    subject.sendNext(1);
    // Disposing after the value is queued but before the loop runs drops the value.
    d.dispose();
    runUntilIdle();
    EXPECT_TRUE(r->empty());
}

TEST_F(RxTiming, DeliverOnABackgroundQueueKeepsEachSubscriptionInOrder) {
    Subject<int> subject;
    std::mutex mutex;
    std::vector<int> seen;
    bool offMain = true;
    subject.deliverOn(rx::Scheduler::background()).subscribe([&](int v) {
        // The handler runs off the main thread, so the vector and the flag are shared with the
        // test thread and guarded by the mutex, which the test takes again after draining.
        std::lock_guard lock(mutex);
        offMain = offMain && !ns::RunLoop::isMainThread();
        seen.push_back(v);
    });
    for (int i = 0; i < 500; ++i) subject.sendNext(i);
    ns::DispatchQueue::drainAll();
    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 500u);
    // Sorted order over all 500 values shows that the background queue does not reorder the events
    // of a single subscription.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE(offMain);
}

TEST_F(RxTiming, DelayShiftsValuesAndCompletionButNotErrors) {
    Subject<int> subject;
    Recorder<int> r;
    r.subscribeTo(subject.delay(1.0));
    subject.sendNext(1);
    // Worked timeline for a delay of 1.0: value 1 sent at t=0 is due at 1.0, value 2 sent at 0.5
    // is due at 1.5, and completion sent at 0.6 is due at 1.6.
    advance(0.5);
    subject.sendNext(2);
    advance(0.1);
    subject.sendCompleted();
    advance(0.3);  // t = 0.9
    EXPECT_TRUE(r->empty());
    advance(0.1);  // 1.0
    EXPECT_EQ(*r, (Events{"1"}));
    advance(0.5);  // 1.5
    EXPECT_EQ(*r, (Events{"1", "2"}));
    advance(0.1);  // 1.6
    EXPECT_EQ(*r, (Events{"1", "2", "C"}));

    Subject<int> failing;
    Recorder<int> f;
    f.subscribeTo(failing.delay(1.0));
    failing.sendNext(1);
    // The error is not delayed, and value 1, still pending, is discarded; advancing 2 more seconds
    // shows it never arrives later.
    failing.sendError(testError(3));
    EXPECT_EQ(*f, (Events{"E3"})) << "the error passes at once and the pending value is dropped";
    advance(2);
    EXPECT_EQ(*f, (Events{"E3"}));
}

TEST_F(RxTiming, DelayKeepsTheOrderOfEventsDueAtTheSameTime) {
    Recorder<int> r;
    // All four events of values({1, 2, 3}) come due together at 0.25 and must come out in the
    // order they were sent.
    r.subscribeTo(values({1, 2, 3}).delay(0.25));
    advance(0.2);
    EXPECT_TRUE(r->empty());
    advance(0.05);
    EXPECT_EQ(*r, (Events{"1", "2", "3", "C"}));
}

TEST_F(RxTiming, DisposingADelayedSubscriptionCancelsWhatIsPending) {
    Subject<int> subject;
    auto owner = std::make_shared<int>(0);
    std::weak_ptr<int> watch = owner;
    int seen = 0;
    // The handler holds the only other reference to owner. Once the test drops its own, watch
    // expiring at dispose shows the handler is released then, not when the delay would have run
    // out.
    auto d = subject.delay(1).subscribe([owner, &seen](int) { ++seen; });
    owner.reset();
    subject.sendNext(1);
    d.dispose();
    EXPECT_TRUE(watch.expired());
    advance(2);
    EXPECT_EQ(seen, 0);
}

TEST_F(RxTiming, DelayCountsFromAValueSentOffTheMainThread) {
    Subject<int> subject;
    Recorder<int> r;
    r.subscribeTo(subject.delay(1));
    // The value is sent on a worker thread and the main loop runs before the clock moves, so the
    // second is counted from the send: nothing at 0.9, the value at 1.0.
    std::thread([&] { subject.sendNext(7); }).join();
    runUntilIdle();
    advance(0.9);
    EXPECT_TRUE(r->empty());
    advance(0.1);
    EXPECT_EQ(*r, (Events{"7"}));
}

TEST_F(RxTiming, TimeoutFailsASignalThatHasNotEndedInTime) {
    Subject<int> slow;
    Recorder<int> r;
    std::vector<std::string> domains;
    r.subscribeTo(slow.timeout(5));
    // A second, separate timeout subscription collects only error domains; both time out at 5, and
    // together they leave the subject with no subscribers.
    slow.timeout(5).subscribeError([&](const rx::Error& e) { domains.push_back(e.domain()); });
    slow.sendNext(1);
    advance(4.9);
    EXPECT_EQ(*r, (Events{"1"}));
    advance(0.1);
    EXPECT_EQ(*r, (Events{"1", "E" + show(long(rx::kSignalErrorTimedOut))}));
    EXPECT_EQ(domains, (std::vector<std::string>{rx::kSignalErrorDomain}));
    EXPECT_EQ(slow.subscriberCount(), 0u) << "the timed-out source is disposed";

    Subject<int> quick;
    Recorder<int> q;
    q.subscribeTo(quick.timeout(5));
    // Completing at 3, inside the 5-second limit, ends the signal normally, and no timeout error
    // follows.
    advance(3);
    quick.sendCompleted();
    advance(10);
    EXPECT_EQ(*q, (Events{"C"}));
}

TEST_F(RxTiming, IntervalTicksUntilDisposed) {
    std::vector<double> ticks;
    const auto start = clock_->wallTime();
    // Ticks are stored as seconds since the wall time taken before subscribing, so 3 seconds in
    // total give 1, 2 and 3, and none follow disposal.
    auto d = rx::interval(1).subscribe([&](const ns::Date& d) { ticks.push_back(d.timeIntervalSince(start)); });
    advance(0.5);
    EXPECT_TRUE(ticks.empty());
    advance(2.5);
    EXPECT_EQ(ticks, (std::vector<double>{1, 2, 3}));
    d.dispose();
    advance(5);
    EXPECT_EQ(ticks.size(), 3u);

    Recorder<ns::Date> counted;
    std::vector<std::string> events;
    // take(2) ends the interval after its second tick at 120 seconds, which produces the
    // completion.
    rx::interval(60).take(2).subscribe([&](const ns::Date&) { events.push_back("tick"); }, nullptr,
                                       [&] { events.push_back("C"); });
    advance(120);
    EXPECT_EQ(events, (Events{"tick", "tick", "C"}));
}

TEST_F(RxTiming, TimerSendsOnceThenCompletes) {
    Events events;
    // Checked at 1.99 and at 2.00: the timer sends one tick exactly at 2 seconds and completes,
    // and ten more seconds bring nothing.
    rx::timer(2).subscribe([&](const ns::Date&) { events.push_back("tick"); }, nullptr, [&] { events.push_back("C"); });
    advance(1.99);
    EXPECT_TRUE(events.empty());
    advance(0.01);
    EXPECT_EQ(events, (Events{"tick", "C"}));
    advance(10);
    EXPECT_EQ(events.size(), 2u);
}

}  // namespace
