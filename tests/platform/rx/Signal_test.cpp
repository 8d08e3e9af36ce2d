/*
 * Checks the signal contract. Sources deliver values and at most one end, and cold signals rerun
 * their producer for each subscription. The operators transform and end streams as the tables
 * list. Disposal releases what handlers captured and detaches upstream sources. Delivery to one
 * subscription never overlaps across threads. Combining and sharing operators follow the timing
 * traced here. Most cases run through record(), which holds only because their sources send during
 * subscribe.
 */
#include "rx/Signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "RxTestSupport.h"

using namespace rxtest;
using rx::Disposable;
using rx::Error;
using rx::Signal;
using rx::Subject;
using rx::Subscriber;

namespace {

// One table row: a label for SCOPED_TRACE, the signal, and the event text expected from one
// subscription.
struct SourceCase {
    const char* name;
    Signal<int> signal;
    Events expected;
};

// A default-constructed signal is nil and yields no events at all, unlike empty(), which
// completes. The producer rows check that anything sent after the first end is dropped.
TEST(SignalSources, DeliverTheirEventsInOrderAndNothingAfterTheEnd) {
    const std::vector<SourceCase> cases = {
        {"just", Signal<int>::just(1), {"1", "C"}},
        {"empty", Signal<int>::empty(), {"C"}},
        {"error", Signal<int>::error(testError(7)), {"E7"}},
        {"never", Signal<int>::never(), {}},
        {"nil signal", Signal<int>(), {}},
        {"events after completion are ignored",
         Signal<int>::create([](Subscriber<int> s) {
             s.sendNext(1);
             s.sendCompleted();
             s.sendNext(2);
             s.sendError(testError(3));
             s.sendCompleted();
         }),
         {"1", "C"}},
        {"events after an error are ignored",
         Signal<int>::create([](Subscriber<int> s) {
             s.sendError(testError(4));
             s.sendNext(1);
             s.sendCompleted();
         }),
         {"E4"}},
        {"defer of a nil signal completes", Signal<int>::defer([] { return Signal<int>(); }), {"C"}},
        {"defer runs per subscription", Signal<int>::defer([] { return values({5, 6}); }), {"5", "6", "C"}},
    };
    for (const auto& c : cases) {
        // All rows share one EXPECT, so SCOPED_TRACE names the failing row.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(record(c.signal), c.expected);
    }
}

TEST(SignalSources, ColdSignalRunsItsProducerForEachSubscriptionAndEndsItsWorkOnce) {
    int produced = 0;
    int cleanedUp = 0;
    // Keeping copies of the subscribers lets the test send after disposal and after completion, to
    // show that those sends are dropped.
    std::vector<Subscriber<int>> live;  // a source keeps its subscribers
    auto signal = Signal<int>::create([&](Subscriber<int> s) {
        ++produced;
        s.sendNext(produced);
        live.push_back(s);
        // The returned Disposable is the cleanup being counted. It must run once per subscription,
        // whether the subscription ends by dispose or by completion.
        return Disposable([&] { ++cleanedUp; });
    });
    Recorder<int> first, second;
    auto d1 = first.subscribeTo(signal);
    auto d2 = second.subscribeTo(signal);
    // Two subscriptions run the producer twice, and each sees its own count, 1 then 2.
    EXPECT_EQ(produced, 2);
    EXPECT_EQ(*first, (Events{"1"}));
    EXPECT_EQ(*second, (Events{"2"}));
    EXPECT_EQ(cleanedUp, 0);

    d1.dispose();
    // A second dispose must not rerun the cleanup, so the count stays at 1.
    d1.dispose();
    EXPECT_EQ(cleanedUp, 1);
    EXPECT_TRUE(d1.isDisposed());
    // The producer's kept subscriber reports the disposal, which is what lets a producer loop stop
    // early.
    EXPECT_TRUE(live[0].isDisposed());
    live[0].sendNext(9);
    EXPECT_EQ(*first, (Events{"1"}));
    // Completion from the producer runs the cleanup without a dispose. The later dispose of d2
    // must not run it again.
    live[1].sendCompleted();
    EXPECT_EQ(cleanedUp, 2) << "completion ends the producer's work too";
    d2.dispose();
    EXPECT_EQ(cleanedUp, 2);
}

// Nobody can send to a subscription whose producer kept no subscriber, so
// its work is ended at once instead of lingering.
TEST(SignalSources, AProducerThatKeepsNoSubscriberIsEndedAtOnce) {
    int cleanedUp = 0;
    // The producer discards its subscriber and the test drops the disposable, yet the cleanup is
    // expected before subscribe returns.
    auto signal = Signal<int>::create([&](Subscriber<int>) { return Disposable([&] { ++cleanedUp; }); });
    signal.subscribe([](int) {});
    EXPECT_EQ(cleanedUp, 1);
}

struct OperatorCase {
    const char* name;
    // A factory rather than a signal, so each row builds its chain fresh when its turn comes.
    std::function<Signal<int>()> make;
    Events expected;
};

TEST(SignalOperators, TransformValuesAndEnds) {
    // Cold sources: each record() subscribes anew, so both are reused across rows.
    const auto ok = values({1, 2, 3, 4, 5});
    const auto failing = values({1, 2}, 9);
    // Edge rows: take(0) completes with no value. take(2) completes before the source's error.
    // scan from 100 sends the running sums 101, 103, 106, 110, 115. concat stops at the first
    // error. then drops the values and follows up only on completion. catchError receives the
    // error, so code 9 becomes 18. A nil signal acts as empty in catchError and flattenMap.
    const std::vector<OperatorCase> cases = {
        {"map", [&] { return ok.map([](int v) { return v * 10; }); }, {"10", "20", "30", "40", "50", "C"}},
        {"map passes the error", [&] { return failing.map([](int v) { return -v; }); }, {"-1", "-2", "E9"}},
        {"filter", [&] { return ok.filter([](int v) { return v % 2 == 0; }); }, {"2", "4", "C"}},
        {"take", [&] { return ok.take(2); }, {"1", "2", "C"}},
        {"take 0 completes at once", [&] { return ok.take(0); }, {"C"}},
        {"take more than there are", [&] { return ok.take(9); }, {"1", "2", "3", "4", "5", "C"}},
        {"take ends before the error", [&] { return failing.take(2); }, {"1", "2", "C"}},
        {"skip", [&] { return ok.skip(3); }, {"4", "5", "C"}},
        {"takeWhile", [&] { return ok.takeWhile([](int v) { return v < 3; }); }, {"1", "2", "C"}},
        {"startWith", [&] { return ok.take(1).startWith(0); }, {"0", "1", "C"}},
        {"scan", [&] { return ok.scan(100, [](int acc, int v) { return acc + v; }); },
         {"101", "103", "106", "110", "115", "C"}},
        {"distinctUntilChanged", [] { return values({1, 1, 2, 2, 2, 1, 3, 3}).distinctUntilChanged(); },
         {"1", "2", "1", "3", "C"}},
        {"ignoreValues", [&] { return ok.ignoreValues(); }, {"C"}},
        {"concat", [&] { return values({1}).concat(values({2, 3})); }, {"1", "2", "3", "C"}},
        {"concat stops at the first error", [&] { return failing.concat(values({7})); }, {"1", "2", "E9"}},
        {"concat of a list", [] { return rx::concat<int>({values({1}), values({}), values({2})}); }, {"1", "2", "C"}},
        {"then", [&] { return ok.then([] { return values({42}); }); }, {"42", "C"}},
        {"then after an error", [&] { return failing.then([] { return values({42}); }); }, {"E9"}},
        {"merge", [&] { return values({1, 2}).merge(values({3})); }, {"1", "2", "3", "C"}},
        {"merge of nothing completes", [] { return rx::merge(std::vector<Signal<int>>{}); }, {"C"}},
        {"catchTo", [&] { return failing.catchTo(values({0})); }, {"1", "2", "0", "C"}},
        {"catchError gets the error",
         [&] { return failing.catchError([](const Error& e) { return Signal<int>::just(int(e.code()) * 2); }); },
         {"1", "2", "18", "C"}},
        {"catchError to a nil signal completes", [&] { return failing.catchError([](const Error&) { return Signal<int>(); }); },
         {"1", "2", "C"}},
        {"flattenMap of cold signals",
         [&] { return values({1, 2}).flattenMap([](int v) { return values({v, v * 10}); }); },
         {"1", "10", "2", "20", "C"}},
        {"flattenMap skips nil inner signals",
         [&] { return values({1, 2}).flattenMap([](int v) { return v == 1 ? Signal<int>() : values({v}); }); },
         {"2", "C"}},
        {"flattenMap fails with an inner error",
         [&] { return values({1, 2}).flattenMap([](int v) { return values({v}, 5); }); },
         {"1", "E5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // make() runs here, so each chain is built and subscribed exactly once.
        EXPECT_EQ(record(c.make()), c.expected);
    }
}

TEST(SignalOperators, SideEffectsRunBeforeDelivery) {
    Events log;
    // The expected log shows that doNext and doCompleted run before the subscriber's own handlers.
    auto signal = values({1}).doNext([&](int v) { log.push_back("doNext " + show(v)); }).doCompleted([&] {
        log.push_back("doCompleted");
    });
    signal.subscribe([&](int v) { log.push_back("next " + show(v)); }, nullptr, [&] { log.push_back("completed"); });
    EXPECT_EQ(log, (Events{"doNext 1", "next 1", "doCompleted", "completed"}));

    log.clear();
    // The empty value list means only the error is sent, and doError sees it before the
    // subscribeError handler.
    values({}, 3).doError([&](const Error& e) { log.push_back("doError " + show(int(e.code()))); }).subscribeError([&](const Error&) {
        log.push_back("error");
    });
    EXPECT_EQ(log, (Events{"doError 3", "error"}));
}

// take() ends the source's subscription at once, so a producer that checks
// isDisposed() stops while it is still sending.
TEST(SignalOperators, TakeStopsASynchronousProducer) {
    int sent = 0;
    auto endless = Signal<int>::create([&](Subscriber<int> s) {
        // The loop checks isDisposed before each send. take(3) disposing the source is what stops
        // it at 3 rather than 1000.
        for (int i = 0; i < 1000 && !s.isDisposed(); ++i) {
            ++sent;
            s.sendNext(i);
        }
    });
    EXPECT_EQ(record(endless.take(3)), (Events{"0", "1", "2", "C"}));
    // Exactly 3 sends shows that the source is disposed during the third sendNext, not after the
    // producer returns.
    EXPECT_EQ(sent, 3);
}

TEST(SignalDisposal, DisposingInsideOnNextStopsDeliveryAndReleasesTheCaptures) {
    Subject<int> subject;
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    Events log;
    // The handler holds its own disposable through this shared pointer, and disposal must release
    // that hold.
    auto disposable = std::make_shared<Disposable>();
    *disposable = subject.subscribe([&log, disposable, captured](int v) {
        log.push_back(show(v));
        // Disposing inside the handler must stop value 3 and free all captures once the handler
        // returns.
        if (v == 2) disposable->dispose();
    });
    // From here only the handler holds the int, so watch expiring shows that the handler itself
    // was released.
    captured.reset();

    subject.sendNext(1);
    // Still alive after value 1, since the subscription keeps its handler until it ends.
    EXPECT_FALSE(watch.expired());
    subject.sendNext(2);
    EXPECT_TRUE(watch.expired()) << "the handler's captures are released once it returns";
    subject.sendNext(3);
    EXPECT_EQ(log, (Events{"1", "2"}));
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(SignalDisposal, EndingASubscriptionReleasesWhatItsHandlersCaptured) {
    struct Case {
        const char* name;
        std::function<void(Subject<int>&, Disposable&)> end;
    };
    const std::vector<Case> cases = {
        {"dispose", [](Subject<int>&, Disposable& d) { d.dispose(); }},
        {"completion", [](Subject<int>& s, Disposable&) { s.sendCompleted(); }},
        {"error", [](Subject<int>& s, Disposable&) { s.sendError(testError(1)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Subject<int> subject;
        // owner is captured by all three handlers. Each way of ending must free all of them, not
        // only the handler that ran.
        auto owner = std::make_shared<std::string>("owner");
        std::weak_ptr<std::string> watch = owner;
        Disposable d = subject.subscribe([owner](int) {}, [owner](const Error&) {}, [owner] {});
        owner.reset();
        ASSERT_FALSE(watch.expired());
        c.end(subject, d);
        EXPECT_TRUE(watch.expired());
        EXPECT_EQ(subject.subscriberCount(), 0u);
    }
}

// A chain of operators between a subscriber and its sources: disposing the
// subscription detaches every source and releases the subscriber's
// captures; a source that goes away without ending takes the chain with it.
TEST(SignalDisposal, OperatorChainsHoldNoCycles) {
    Subject<int> a, b;
    Subject<rx::Unit> stop;
    Subject<Signal<int>> outer;
    auto owner = std::make_shared<int>(1);
    std::weak_ptr<int> watch = owner;
    // Every operator subscribes upstream. The chain mixes multi-input, inner-signal and stop
    // operators, so disposal must reach a, b, outer, inner and stop.
    auto chain = rx::combineLatest(a.map([](int v) { return v + 1; }).filter([](int) { return true; }),
                                   b.flattenMap([](int v) { return Signal<int>::just(v); }))
                     .reduceEach([](int x, int y) { return x + y; })
                     .merge(outer.switchToLatest())
                     .distinctUntilChanged()
                     .takeUntil(stop.signal());
    int last = 0;
    Disposable d = chain.subscribe([owner, &last](int v) { last = v; });
    owner.reset();
    Subject<int> inner;
    // inner is sent first, so that switchToLatest is already subscribed to it when it sends.
    outer.sendNext(inner);
    a.sendNext(1);
    b.sendNext(10);
    // Trace: a's 1 maps to 2 and b's 10 flattens to 10. combineLatest pairs them as (2,10), and
    // reduceEach adds them to 12.
    EXPECT_EQ(last, 12);
    inner.sendNext(5);
    // inner's 5 arrives through merge and differs from 12, so distinctUntilChanged passes it.
    EXPECT_EQ(last, 5);
    EXPECT_EQ(a.subscriberCount(), 1u);
    EXPECT_EQ(inner.subscriberCount(), 1u);

    d.dispose();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(a.subscriberCount(), 0u);
    EXPECT_EQ(b.subscriberCount(), 0u);
    EXPECT_EQ(outer.subscriberCount(), 0u);
    EXPECT_EQ(inner.subscriberCount(), 0u);
    EXPECT_EQ(stop.subscriberCount(), 0u);
}

TEST(SignalDisposal, ASourceThatGoesAwayReleasesTheSubscriber) {
    auto owner = std::make_shared<int>(1);
    std::weak_ptr<int> watch = owner;
    Disposable d;
    {
        Subject<int> source;
        // map, skip and delay(0) each hold a subscription. The subject is then destroyed without
        // ever sending an end.
        d = source.map([](int v) { return v * 2; }).skip(1).delay(0).subscribe([owner](int) {});
        owner.reset();
        EXPECT_FALSE(watch.expired());
    }
    // Destroying the subject alone must release the whole chain, along with what the handler
    // captured.
    EXPECT_TRUE(watch.expired());
    d.dispose();  // harmless after the source is gone
}

TEST(SignalDelivery, EventsOfOneSubscriptionNeverOverlap) {
    Subject<int> subject;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    // count is a plain int, so this test relies on the serialized delivery it checks. A race here
    // would be a fault of the code under test.
    int count = 0;  // guarded by the serialization under test
    subject.subscribe([&](int) {
        // inside counts handlers running at once. A nonzero value before the increment means two
        // deliveries overlapped.
        if (inside.fetch_add(1) != 0) overlapped = true;
        ++count;
        // Yielding widens the window in which another thread could enter the handler.
        std::this_thread::yield();
        inside.fetch_sub(1);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) subject.sendNext(i);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_FALSE(overlapped.load());
    // 4 threads of 2000 sends each make 8000. Serializing must not drop any value.
    EXPECT_EQ(count, 8000);
}

TEST(SignalCombining, CombineLatestWaitsForEveryInputThenSendsOnEachValue) {
    Subject<int> a;
    Subject<std::string> b;
    Recorder<std::tuple<int, std::string>> r;
    r.subscribeTo(rx::combineLatest(a.signal(), b.signal()));
    a.sendNext(1);
    // Nothing is sent until every input has a value.
    EXPECT_TRUE(r->empty());
    b.sendNext("x");
    a.sendNext(2);
    // a's completion does not end the result, and b's later values still pair with a's last value,
    // 2.
    a.sendCompleted();
    b.sendNext("y");
    EXPECT_EQ(*r, (Events{"(1,x)", "(2,x)", "(2,y)"})) << "no completion until every input completed";
    b.sendCompleted();
    EXPECT_EQ(r->back(), "C");

    Subject<int> c, d;
    Recorder<std::tuple<int, int>> failed;
    failed.subscribeTo(rx::combineLatest(c.signal(), d.signal()));
    // An error from any input is passed on at once and ends the other inputs' subscriptions.
    d.sendError(testError(2));
    EXPECT_EQ(*failed, (Events{"E2"}));
    EXPECT_EQ(c.subscriberCount(), 0u) << "an error ends the other inputs' subscriptions";
}

TEST(SignalCombining, CombineLatestOfSixInputsReducesEachCombination) {
    Subject<int> station;
    Subject<bool> active;
    Subject<double> volume;
    Subject<std::string> alarmTime;
    Subject<std::vector<int>> weekdays;
    Subject<long> countdown;
    Recorder<std::string> r;
    // Six inputs of six types; reduceEach takes one argument per input, in order.
    r.subscribeTo(rx::combineLatest(station.signal(), active.signal(), volume.signal(), alarmTime.signal(),
                                    weekdays.signal(), countdown.signal())
                      .reduceEach([](int s, bool on, double v, const std::string& t, const std::vector<int>& w, long c) {
                          return show(s) + "/" + show(on) + "/" + show(v) + "/" + t + "/" + show(w) + "/" + show(c);
                      }));
    station.sendNext(7);
    active.sendNext(true);
    volume.sendNext(0.5);
    alarmTime.sendNext("07:00");
    weekdays.sendNext({0, 1});
    // Only five of the six inputs have values, so still nothing.
    EXPECT_TRUE(r->empty());
    countdown.sendNext(30L);
    // After the first combination, every new value from any input sends the others' latest values
    // with it.
    active.sendNext(false);
    EXPECT_EQ(*r, (Events{"7/YES/0.5/07:00/[0,1]/30", "7/NO/0.5/07:00/[0,1]/30"}));
}

TEST(SignalCombining, CombineLatestOfAListJoinsTheLatestValues) {
    // The first input sends 1 and completes during subscribe. The second then sends 2 and 3, each
    // combined with that 1.
    EXPECT_EQ(record(rx::combineLatest(std::vector<Signal<int>>{values({1}), values({2, 3})})),
              (Events{"[1,2]", "[1,3]", "C"}));
    EXPECT_EQ(record(rx::combineLatest(std::vector<Signal<int>>{})), (Events{"C"}));
}

TEST(SignalCombining, ZipPairsValuesInOrderAndCompletesWhenAnEndedInputRunsDry) {
    Subject<int> a;
    Subject<std::string> b;
    Recorder<std::tuple<int, std::string>> r;
    // zip buffers each input's values and pairs them by position.
    r.subscribeTo(rx::zip(a.signal(), b.signal()));
    a.sendNext(1);
    a.sendNext(2);
    a.sendNext(3);
    b.sendNext("x");
    // a has three values waiting and b has one, so only the first pair is sent.
    EXPECT_EQ(*r, (Events{"(1,x)"}));
    a.sendCompleted();
    // a's completion waits while 2 and 3 are still unpaired.
    EXPECT_EQ(r->size(), 1u) << "a still has values waiting for partners";
    b.sendNext("y");
    b.sendNext("z");
    EXPECT_EQ(*r, (Events{"(1,x)", "(2,y)", "(3,z)", "C"}));

    // The list form sends vectors. The 3 has no partner, and the second input's end completes zip
    // after two pairs.
    EXPECT_EQ(record(rx::zip(std::vector<Signal<int>>{values({1, 2, 3}), values({10, 20})})),
              (Events{"[1,10]", "[2,20]", "C"}));
}

TEST(SignalCombining, FlattenMapMergesInnerSignalsAndCompletesAfterAllOfThem) {
    Subject<int> outer;
    Subject<std::string> first, second;
    Recorder<std::string> r;
    // Each outer value subscribes to its own inner signal, and the inner values are merged in
    // arrival order.
    r.subscribeTo(outer.flattenMap([&](int v) { return v == 1 ? first.signal() : second.signal(); }));
    outer.sendNext(1);
    outer.sendNext(2);
    second.sendNext("b1");
    first.sendNext("a1");
    // The outer completion does not end the result while an inner signal is still live.
    outer.sendCompleted();
    first.sendCompleted();
    second.sendNext("b2");
    // b2 comes after both first and outer have completed, so the result stays open until the last
    // inner signal ends.
    EXPECT_EQ(*r, (Events{"b1", "a1", "b2"}));
    second.sendCompleted();
    EXPECT_EQ(r->back(), "C");

    Subject<int> outer2;
    Subject<int> inner;
    Recorder<int> failed;
    failed.subscribeTo(outer2.flattenMap([&](int) { return inner.signal(); }));
    outer2.sendNext(1);
    // An inner error ends the result and also the outer subscription.
    inner.sendError(testError(4));
    EXPECT_EQ(*failed, (Events{"E4"}));
    EXPECT_EQ(outer2.subscriberCount(), 0u);
}

TEST(SignalCombining, SwitchToLatestFollowsOnlyTheNewestInnerSignal) {
    Subject<Signal<int>> outer;
    Subject<int> first, second;
    Recorder<int> r;
    r.subscribeTo(outer.switchToLatest());
    outer.sendNext(first);
    first.sendNext(1);
    // Switching disposes the earlier inner subscription, so first's 2 is lost.
    outer.sendNext(second);
    EXPECT_EQ(first.subscriberCount(), 0u) << "the previous inner signal is disposed";
    first.sendNext(2);
    second.sendNext(3);
    // The outer completion waits for the current inner signal to end.
    outer.sendCompleted();
    EXPECT_EQ(*r, (Events{"1", "3"}));
    second.sendCompleted();
    EXPECT_EQ(*r, (Events{"1", "3", "C"}));

    // The outer signal completing after its latest inner one ends it too;
    // an earlier inner signal's end does not.
    Subject<Signal<int>> outer2;
    Recorder<int> r2;
    r2.subscribeTo(outer2.switchToLatest());
    // values({7}) completes during subscribe, so completion arrives only when outer2 completes.
    outer2.sendNext(values({7}));
    EXPECT_EQ(*r2, (Events{"7"}));
    outer2.sendCompleted();
    EXPECT_EQ(*r2, (Events{"7", "C"}));

    Subject<Signal<int>> outer3;
    Recorder<int> r3;
    r3.subscribeTo(outer3.switchToLatest());
    outer3.sendNext(values({}, 6));
    EXPECT_EQ(*r3, (Events{"E6"}));
}

TEST(SignalCombining, TakeUntilCompletesOnTheTriggersValueOrCompletion) {
    // A value and a completion from the trigger both end the result.
    for (bool byCompletion : {false, true}) {
        SCOPED_TRACE(byCompletion ? "trigger completes" : "trigger sends");
        Subject<int> source;
        Subject<std::string> trigger;
        Recorder<int> r;
        r.subscribeTo(source.takeUntil(trigger.signal()));
        source.sendNext(1);
        if (byCompletion) {
            trigger.sendCompleted();
        } else {
            trigger.sendNext("stop");
        }
        source.sendNext(2);
        EXPECT_EQ(*r, (Events{"1", "C"}));
        EXPECT_EQ(source.subscriberCount(), 0u);
        EXPECT_EQ(trigger.subscriberCount(), 0u);
    }
}

TEST(SignalCombining, TakeUntilALifetimeEndsWithItsOwner) {
    Subject<int> source;
    Recorder<int> r;
    {
        // The lifetime's ended() signal fires when the lifetime is destroyed at the close of this
        // block.
        rx::Lifetime lifetime;
        r.subscribeTo(source.takeUntil(lifetime.ended()));
        source.sendNext(1);
    }
    source.sendNext(2);
    EXPECT_EQ(*r, (Events{"1", "C"}));
    EXPECT_EQ(source.subscriberCount(), 0u);
}

TEST(SignalNil, CatchToNilAndNonNil) {
    // A signal that fails at once: one nil value, then completion; without
    // the nil values nothing but the completion is left.
    auto failing = Signal<int>::error(testError(1));
    // For int, catchToNil turns the error into one nil value followed by completion, and nonNil
    // drops that nil.
    EXPECT_EQ(record(failing.catchToNil()), (Events{"nil", "C"}));
    EXPECT_EQ(record(failing.catchToNil().nonNil()), (Events{"C"}));
    EXPECT_EQ(record(values({1, 2}).catchToNil()), (Events{"1", "2", "C"}));

    using Ptr = std::shared_ptr<int>;
    auto pointers = Signal<Ptr>::create([](Subscriber<Ptr> s) {
        s.sendNext(std::make_shared<int>(1));
        s.sendNext(nullptr);
        s.sendNext(std::make_shared<int>(2));
        s.sendError(testError(3));
    });
    // Pointers keep their type, with nullptr as nil. Plain ints are wrapped in std::optional, and
    // nonNil unwraps them again.
    static_assert(std::is_same_v<decltype(pointers.catchToNil()), Signal<Ptr>>, "pointers keep their type");
    static_assert(std::is_same_v<decltype(values({}).catchToNil()), Signal<std::optional<int>>>);
    static_assert(std::is_same_v<decltype(values({}).catchToNil().nonNil()), Signal<int>>);
    // The source's nullptr and the caught error both show as "nil".
    EXPECT_EQ(record(pointers.catchToNil()), (Events{"1", "nil", "2", "nil", "C"}));
    EXPECT_EQ(record(pointers.catchToNil().nonNil()), (Events{"1", "2", "C"}));
    // nonNil alone drops nullptr but passes the error on.
    EXPECT_EQ(record(pointers.nonNil()), (Events{"1", "2", "E3"}));

    auto json = Signal<ns::Value>::create([](Subscriber<ns::Value> s) {
        // A default ns::Value is null, so nonNil lets only the 5 through.
        s.sendNext(ns::Value());
        s.sendNext(ns::Value(5));
        s.sendCompleted();
    });
    Events seen;
    json.nonNil().subscribe([&](const ns::Value& v) { seen.push_back(v.description()); });
    EXPECT_EQ(seen.size(), 1u);

    // A property holding a signal that is set later: nil signals skipped,
    // the latest one followed.
    Subject<Signal<int>> tapSignalProperty;
    Recorder<int> taps;
    taps.subscribeTo(tapSignalProperty.nonNil().switchToLatest());
    Subject<int> banner;
    // nonNil drops the nil signal, so switchToLatest follows only banner.
    tapSignalProperty.sendNext(Signal<int>());
    tapSignalProperty.sendNext(banner);
    banner.sendNext(1);
    EXPECT_EQ(*taps, (Events{"1"}));
}

TEST(SignalSharing, ReplayLazilyRunsTheWorkOnceOnFirstSubscription) {
    int runs = 0;
    Subject<std::string> reply;
    // The producer forwards reply's events to s and returns that subscription.
    auto request = Signal<std::string>::create([&](Subscriber<std::string> s) {
                       ++runs;
                       return reply.subscribe(s);
                   }).replayLazily();
    EXPECT_EQ(runs, 0);
    Recorder<std::string> first, second, late;
    auto d1 = first.subscribeTo(request);
    second.subscribeTo(request);
    EXPECT_EQ(runs, 1);
    // Disposing one subscriber leaves the shared run going for the others. first got nothing
    // because reply had sent nothing yet.
    d1.dispose();  // does not end the shared run
    reply.sendNext("json");
    reply.sendCompleted();
    // A subscriber arriving after completion gets the stored events without a new run.
    late.subscribeTo(request);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(first->empty());
    EXPECT_EQ(*second, (Events{"json", "C"}));
    EXPECT_EQ(*late, (Events{"json", "C"}));
}

TEST(SignalSharing, ReplayLastConnectsAtOnceAndReplaysTheLatestValue) {
    Subject<int> states;
    int subscriptions = 0;
    auto counted = Signal<int>::create([&](Subscriber<int> s) {
        ++subscriptions;
        return states.subscribe(s);
    });
    // replayLast subscribes to its source at once, as subscriptions being 1 with no subscriber yet
    // shows.
    auto shared = counted.replayLast();
    EXPECT_EQ(subscriptions, 1);
    states.sendNext(1);
    states.sendNext(3);
    Recorder<int> a;
    a.subscribeTo(shared);
    states.sendNext(2);
    // a gets the latest value, 3 rather than 1, and then the live 2.
    EXPECT_EQ(*a, (Events{"3", "2"}));

    // replay runs values once, so both records see the same stored events.
    auto all = values({1, 2}).replay();
    EXPECT_EQ(record(all), (Events{"1", "2", "C"}));
    EXPECT_EQ(record(all), (Events{"1", "2", "C"}));
}

}  // namespace
