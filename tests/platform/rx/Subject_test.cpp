/*
 * Checks Subject, ReplaySubject and the disposable helpers. A Subject sends only to its current
 * subscribers and hands its end to late ones, and its copies share one set of subscribers. A
 * ReplaySubject keeps up to its capacity of recent values plus its end, and replays them to each
 * new subscriber before live values. This must hold under sends from inside a handler and under a
 * concurrent sender. Composite, serial and scoped disposables are checked for when they dispose
 * their parts.
 */
#include "rx/Subject.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "RxTestSupport.h"

using namespace rxtest;
using rx::ReplaySubject;
using rx::Signal;
using rx::Subject;

namespace {

TEST(Subject, SendsToTheSubscribersOfThatMomentAndGivesLateOnesItsEnd) {
    Subject<int> subject;
    Recorder<int> early, late;
    early.subscribeTo(subject);
    subject.sendNext(1);
    late.subscribeTo(subject);
    subject.sendNext(2);
    subject.sendCompleted();
    // Sent after completion, so it is ignored.
    subject.sendNext(3);
    EXPECT_EQ(*early, (Events{"1", "2", "C"}));
    EXPECT_EQ(*late, (Events{"2", "C"}));

    Recorder<int> afterEnd;
    afterEnd.subscribeTo(subject);
    EXPECT_EQ(*afterEnd, (Events{"C"}));

    Subject<int> failing;
    // The first end wins: the completion after the error is dropped, and a later subscriber gets
    // E5.
    failing.sendError(testError(5));
    failing.sendCompleted();
    EXPECT_EQ(record(failing.signal()), (Events{"E5"}));
}

TEST(Subject, CopiesShareOneSubject) {
    Subject<std::string> subject;
    // Converting to a Signal and copying the subject both refer to the same subject, so the count
    // stays at 1.
    Signal<std::string> asSignal = subject;
    Subject<std::string> copy = subject;
    Recorder<std::string> r;
    r.subscribeTo(asSignal);
    copy.sendNext("shared");
    EXPECT_EQ(*r, (Events{"shared"}));
    EXPECT_EQ(subject.subscriberCount(), 1u);
}

TEST(Subject, TakesTheEventsOfASignal) {
    Subject<int> subject;
    Recorder<int> r;
    r.subscribeTo(subject.map([](int v) { return v + 1; }));
    // The subject is passed in as a subscriber, taking on the source's values and its error.
    values({1, 2}, 8).subscribe(subject);
    EXPECT_EQ(*r, (Events{"2", "3", "E8"}));
}

struct ReplayCase {
    const char* name;
    std::size_t capacity;
    bool complete;
    Events lateSubscriberSees;
};

TEST(ReplaySubject, ReplaysItsLastValuesAndItsEndToNewSubscribers) {
    const std::vector<ReplayCase> cases = {
        {"capacity 1 replays the last value", 1, false, {"3", "4"}},
        {"capacity 2", 2, false, {"2", "3", "4"}},
        {"unlimited", ReplaySubject<int>::kUnlimited, false, {"1", "2", "3", "4"}},
        {"the end is replayed too", 1, true, {"3", "C"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReplaySubject<int> subject(c.capacity);
        subject.sendNext(1);
        subject.sendNext(2);
        subject.sendNext(3);
        if (c.complete) subject.sendCompleted();
        Recorder<int> late;
        late.subscribeTo(subject);
        // 4 is sent after the late subscriber joined, so it arrives live. In the completed case it
        // is dropped after the end.
        subject.sendNext(4);
        EXPECT_EQ(*late, c.lateSubscriberSees);
    }
}

TEST(ReplaySubject, ANewSubscriberBeforeAnyValueGetsOnlyLiveValues) {
    ReplaySubject<std::string> radioChanged;  // capacity 1 by default
    Recorder<std::string> before;
    before.subscribeTo(radioChanged);
    EXPECT_TRUE(before->empty());
    radioChanged.sendNext("radio 1");
    radioChanged.sendNext("radio 2");
    Recorder<std::string> after;
    after.subscribeTo(radioChanged);
    EXPECT_EQ(*before, (Events{"radio 1", "radio 2"}));
    EXPECT_EQ(*after, (Events{"radio 2"}));
}

TEST(ReplaySubject, ASubscriberThatDisposesDuringTheReplayGetsNoMore) {
    ReplaySubject<int> subject(ReplaySubject<int>::kUnlimited);
    subject.sendNext(1);
    subject.sendNext(2);
    Events seen;
    auto d = std::make_shared<rx::Disposable>();
    // take(1) ends the subscription inside the first replayed value.
    *d = subject.take(1).subscribe([&](int v) { seen.push_back(show(v)); });
    subject.sendNext(3);
    EXPECT_EQ(seen, (Events{"1"}));
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(ReplaySubject, AValueSentDuringTheReplayComesAfterIt) {
    ReplaySubject<int> subject(ReplaySubject<int>::kUnlimited);
    subject.sendNext(1);
    subject.sendNext(2);
    Events seen;
    subject.subscribe([&](int v) {
        seen.push_back(show(v));
        // The 3 sent from inside the handler is queued until the replay finishes, not delivered in
        // the middle of it.
        if (v == 1) subject.sendNext(3);
    });
    EXPECT_EQ(seen, (Events{"1", "2", "3"}));
}

// Subscribers that join while another thread sends see every value once,
// in order: the replay, then what arrived meanwhile, then the live values.
TEST(ReplaySubject, SubscribingWhileAnotherThreadSendsLosesAndRepeatsNothing) {
    constexpr int kValues = 3000;
    ReplaySubject<int> subject(ReplaySubject<int>::kUnlimited);
    std::vector<std::shared_ptr<std::vector<int>>> logs;
    std::thread sender([&] {
        for (int i = 0; i < kValues; ++i) subject.sendNext(i);
        subject.sendCompleted();
    });
    for (int k = 0; k < 20; ++k) {
        auto log = std::make_shared<std::vector<int>>();
        logs.push_back(log);
        // Subscribing races with the sender thread. Each log must still hold 0 to 2999 in order,
        // with no gaps or repeats.
        subject.subscribe([log](int v) { log->push_back(v); });
        std::this_thread::yield();
    }
    sender.join();
    std::vector<int> expected(kValues);
    for (int i = 0; i < kValues; ++i) expected[i] = i;
    for (const auto& log : logs) EXPECT_EQ(*log, expected);
}

TEST(Disposables, CompositeSerialAndScoped) {
    int ended = 0;
    rx::CompositeDisposable composite;
    composite.add(rx::Disposable([&] { ++ended; }));
    composite.add(rx::Disposable([&] { ++ended; }));
    rx::Disposable kept([&] { ++ended; });
    composite.add(kept);
    // remove takes kept out without disposing it, so only two cleanups run.
    composite.remove(kept);
    composite.dispose();
    EXPECT_EQ(ended, 2);
    // Adding to a disposed composite disposes the new part at once.
    composite.add(rx::Disposable([&] { ++ended; }));
    EXPECT_EQ(ended, 3) << "added after disposal: disposed at once";

    ended = 0;
    rx::SerialDisposable serial;
    serial.set(rx::Disposable([&] { ++ended; }));
    serial.set(rx::Disposable([&] { ended += 10; }));
    EXPECT_EQ(ended, 1) << "replacing disposes the previous one";
    serial.dispose();
    EXPECT_EQ(ended, 11);
    // After dispose, set disposes each new part at once.
    serial.set(rx::Disposable([&] { ended += 100; }));
    EXPECT_EQ(ended, 111);

    ended = 0;
    {
        rx::ScopedDisposable scoped(rx::Disposable([&] { ++ended; }));
        // The move hands over the disposal. Only one of the two objects runs it, so ended is 1
        // once both leave scope.
        rx::ScopedDisposable moved = std::move(scoped);
        EXPECT_EQ(ended, 0);
    }
    EXPECT_EQ(ended, 1);
}

}  // namespace
