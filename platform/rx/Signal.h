#pragma once

// Signals: streams of values that end with completion or an error.
//
// A Signal<T> is a cheap, copyable handle to a "producer": each subscribe()
// runs the producer with a fresh Subscriber<T> (cold by default; Subject
// and the replay operators make hot signals). Events reach one subscription
// one at a time (serialized), in order; after completion, an error or
// disposal nothing more is delivered and the subscription's handlers and
// resources are released. See docs/rx.md for the conventions.

#include <array>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Date.h"
#include "foundation/Error.h"
#include "foundation/Value.h"
#include "rx/Disposable.h"
#include "rx/Scheduler.h"

namespace rx {

using Error = ns::Error;

// The value of signals whose events carry nothing (taps, ticks, "sends nil").
struct Unit {
    friend bool operator==(Unit, Unit) { return true; }
};
inline constexpr Unit unit{};

inline constexpr const char* kSignalErrorDomain = "rx.Signal";
enum SignalErrorCode : long {
    kSignalErrorTimedOut = 1,
};

template <class T>
class Signal;
template <class T>
class Subscriber;
template <class T>
class Subject;
template <class T>
class ReplaySubject;

template <class T>
struct IsSignal : std::false_type {};
template <class T>
struct IsSignal<Signal<T>> : std::true_type {};

// --- nil

// Which value types can be nil, and what nil is: std::optional (nullopt),
// std::shared_ptr (nullptr), ns::Value (null) and Signal (a nil signal). catchToNil() on a signal of
// any other type wraps its values in std::optional; nonNil() drops nil values
// and unwraps std::optional.
template <class T>
struct NilTraits {
    static constexpr bool nullable = false;
};
template <class U>
struct NilTraits<std::optional<U>> {
    static constexpr bool nullable = true;
    using Unwrapped = U;
    static bool isNil(const std::optional<U>& v) { return !v.has_value(); }
    static std::optional<U> nil() { return std::nullopt; }
    static const U& unwrap(const std::optional<U>& v) { return *v; }
};
template <class U>
struct NilTraits<std::shared_ptr<U>> {
    static constexpr bool nullable = true;
    using Unwrapped = std::shared_ptr<U>;
    static bool isNil(const std::shared_ptr<U>& v) { return v == nullptr; }
    static std::shared_ptr<U> nil() { return nullptr; }
    static const std::shared_ptr<U>& unwrap(const std::shared_ptr<U>& v) { return v; }
};
template <>
struct NilTraits<ns::Value> {
    static constexpr bool nullable = true;
    using Unwrapped = ns::Value;
    static bool isNil(const ns::Value& v) { return v.isNull(); }
    static ns::Value nil() { return ns::Value(); }
    static const ns::Value& unwrap(const ns::Value& v) { return v; }
};

template <class U>
struct NilTraits<Signal<U>> {
    static constexpr bool nullable = true;
    using Unwrapped = Signal<U>;
    static bool isNil(const Signal<U>& v) { return !v; }
    static Signal<U> nil() { return Signal<U>(); }
    static const Signal<U>& unwrap(const Signal<U>& v) { return v; }
};

// T itself when it can be nil, else std::optional<T>.
template <class T>
using Nullable = std::conditional_t<NilTraits<T>::nullable, T, std::optional<T>>;

// Something that takes a signal's events: a Subscriber, a Subject.
template <class S, class T>
concept SinkOf = requires(const S& s, const T& v, const Error& e) {
    s.sendNext(v);
    s.sendError(e);
    s.sendCompleted();
};

namespace detail {

template <class T>
struct Handlers {
    std::function<void(const T&)> next;
    std::function<void(const Error&)> error;
    std::function<void()> completed;
};

// One subscription: the subscriber's handlers and the resources of what
// feeds it. Whoever produces events holds it (through Subscriber); the
// disposable handed to the subscriber only points at it, so a source that
// goes away takes the whole chain with it and nothing forms a cycle.
template <class T>
class SubscriptionState {
public:
    explicit SubscriptionState(Handlers<T> handlers)
        : handlers_(std::make_shared<Handlers<T>>(std::move(handlers))) {}
    ~SubscriptionState() { resources_.dispose(); }
    SubscriptionState(const SubscriptionState&) = delete;
    SubscriptionState& operator=(const SubscriptionState&) = delete;

    bool isStopped() const { return stopped_.load(std::memory_order_acquire); }

    void next(const T& value) {
        if (isStopped()) return;
        std::lock_guard<std::recursive_mutex> lock(delivery_);
        if (isStopped()) return;
        // A local reference: disposing from inside the handler drops the
        // subscription's own reference, and the handler's captures go when
        // it returns.
        auto h = handlers();
        if (h && h->next) h->next(value);
    }

    void error(const Error& e) {
        if (isStopped()) return;
        std::lock_guard<std::recursive_mutex> lock(delivery_);
        auto h = stop();
        if (h && h->error) h->error(e);
    }

    void completed() {
        if (isStopped()) return;
        std::lock_guard<std::recursive_mutex> lock(delivery_);
        auto h = stop();
        if (h && h->completed) h->completed();
    }

    // Never waits for a delivery in progress on another thread.
    void dispose() { stop(); }

    void add(const Disposable& d) { resources_.add(d); }

private:
    std::shared_ptr<Handlers<T>> handlers() const {
        std::lock_guard<std::mutex> lock(handlersMutex_);
        return handlers_;
    }

    // Ends the subscription once: ends what feeds it and hands back the
    // handlers (null when it had already ended).
    std::shared_ptr<Handlers<T>> stop() {
        if (stopped_.exchange(true, std::memory_order_acq_rel)) return nullptr;
        std::shared_ptr<Handlers<T>> h;
        {
            std::lock_guard<std::mutex> lock(handlersMutex_);
            h.swap(handlers_);
        }
        resources_.dispose();
        return h;
    }

    std::atomic<bool> stopped_{false};
    std::recursive_mutex delivery_;
    mutable std::mutex handlersMutex_;
    std::shared_ptr<Handlers<T>> handlers_;
    CompositeDisposable resources_;
};

// A stored event (for delivery later or elsewhere).
template <class T>
struct Event {
    enum class Kind { Next, Error, Completed };
    Kind kind = Kind::Completed;
    std::optional<T> value;
    Error error;

    static Event makeNext(const T& v) { return Event{Kind::Next, v, {}}; }
    static Event makeError(const Error& e) { return Event{Kind::Error, std::nullopt, e}; }
    static Event makeCompleted() { return Event{}; }

    template <class S>
    void deliverTo(const S& s) const {
        switch (kind) {
            case Kind::Next: s.sendNext(*value); break;
            case Kind::Error: s.sendError(error); break;
            case Kind::Completed: s.sendCompleted(); break;
        }
    }
};

}  // namespace detail

// The producer's end of one subscription. Copies share it. Events sent after
// the subscription ended are ignored.
template <class T>
class Subscriber {
public:
    Subscriber() = default;
    explicit Subscriber(std::shared_ptr<detail::SubscriptionState<T>> state) : state_(std::move(state)) {}

    void sendNext(const T& value) const {
        if (state_) state_->next(value);
    }
    void sendError(const Error& e) const {
        if (state_) state_->error(e);
    }
    void sendCompleted() const {
        if (state_) state_->completed();
    }
    // True once the subscription ended (completed, failed or disposed): a
    // producer can stop its work.
    bool isDisposed() const { return !state_ || state_->isStopped(); }
    // Ends `d` when the subscription ends (at once when it already has).
    void add(const Disposable& d) const {
        if (state_) {
            state_->add(d);
        } else {
            d.dispose();
        }
    }

private:
    std::shared_ptr<detail::SubscriptionState<T>> state_;
};

template <class T>
Signal<T> merge(std::vector<Signal<T>> signals);

template <class T>
class Signal {
public:
    using value_type = T;
    using Producer = std::function<Disposable(Subscriber<T>)>;

    // A nil signal: subscribing to it does nothing (no value, no end).
    Signal() = default;
    explicit Signal(Producer producer) : producer_(std::make_shared<const Producer>(std::move(producer))) {}

    explicit operator bool() const { return producer_ != nullptr; }

    // --- making signals

    // The producer runs once per subscription and may return a Disposable
    // (or nothing) that ends its work when the subscription ends.
    template <class F>
    static Signal create(F f) {
        if constexpr (std::is_void_v<std::invoke_result_t<F&, Subscriber<T>>>) {
            return Signal(Producer([f](Subscriber<T> s) mutable {
                f(std::move(s));
                return Disposable();
            }));
        } else {
            return Signal(Producer(std::move(f)));
        }
    }

    static Signal just(T value) {
        return Signal([value](Subscriber<T> s) {
            s.sendNext(value);
            s.sendCompleted();
            return Disposable();
        });
    }
    static Signal empty() {
        return Signal([](Subscriber<T> s) {
            s.sendCompleted();
            return Disposable();
        });
    }
    static Signal never() {
        return Signal([](Subscriber<T>) { return Disposable(); });
    }
    static Signal error(Error e) {
        return Signal([e](Subscriber<T> s) {
            s.sendError(e);
            return Disposable();
        });
    }
    // Calls f (returning a Signal<T>) on each subscription and subscribes to
    // its result; a nil result completes at once.
    template <class F>
    static Signal defer(F f) {
        return Signal([f](Subscriber<T> s) mutable {
            Signal<T> signal = f();
            if (!signal) {
                s.sendCompleted();
                return Disposable();
            }
            return signal.subscribe(s);
        });
    }

    // --- subscribing

    // Returns the disposable that ends this subscription. It does not keep
    // the subscription alive: the source does, until it ends.
    Disposable subscribe(std::function<void(const T&)> next, std::function<void(const Error&)> error = {},
                         std::function<void()> completed = {}) const {
        return subscribeImpl(detail::Handlers<T>{std::move(next), std::move(error), std::move(completed)},
                             [](const Disposable&) {});
    }

    // Subscribes on behalf of another subscription (an operator's): when
    // `parent` ends, this subscription ends at once, even while its
    // producer is still sending.
    template <class R>
    Disposable subscribeFor(const Subscriber<R>& parent, std::function<void(const T&)> next,
                            std::function<void(const Error&)> error = {}, std::function<void()> completed = {}) const {
        return subscribeImpl(detail::Handlers<T>{std::move(next), std::move(error), std::move(completed)},
                             [&parent](const Disposable& d) { parent.add(d); });
    }

    // Forwards every event to another subscription, which it is tied to.
    Disposable subscribe(const Subscriber<T>& down) const {
        return subscribeFor(down, [down](const T& v) { down.sendNext(v); },
                            [down](const Error& e) { down.sendError(e); }, [down] { down.sendCompleted(); });
    }

    // Forwards every event to a subject (or another sink).
    template <class S>
        requires SinkOf<S, T>
    Disposable subscribe(const S& sink) const {
        return subscribe([sink](const T& v) { sink.sendNext(v); }, [sink](const Error& e) { sink.sendError(e); },
                         [sink] { sink.sendCompleted(); });
    }

    Disposable subscribeError(std::function<void(const Error&)> error) const {
        return subscribe(nullptr, std::move(error));
    }
    Disposable subscribeCompleted(std::function<void()> completed) const {
        return subscribe(nullptr, nullptr, std::move(completed));
    }

    // --- transforming values

    template <class F>
    auto map(F f) const -> Signal<std::decay_t<std::invoke_result_t<F&, const T&>>> {
        using R = std::decay_t<std::invoke_result_t<F&, const T&>>;
        auto self = *this;
        return Signal<R>([self, f](Subscriber<R> down) {
            return self.forward(down, [down, f](const T& v) mutable { down.sendNext(f(v)); });
        });
    }

    template <class F>
    Signal filter(F predicate) const {
        auto self = *this;
        return Signal([self, predicate](Subscriber<T> down) {
            return self.forward(down, [down, predicate](const T& v) mutable {
                if (predicate(v)) down.sendNext(v);
            });
        });
    }

    // Running values: seed folded with each value by f(accumulated, value).
    template <class S, class F>
    Signal<S> scan(S seed, F f) const {
        auto self = *this;
        return Signal<S>([self, seed, f](Subscriber<S> down) {
            return self.forward(down, [down, f, acc = seed](const T& v) mutable {
                acc = f(acc, v);
                down.sendNext(acc);
            });
        });
    }

    // Drops values equal to the one before.
    Signal distinctUntilChanged() const {
        auto self = *this;
        return Signal([self](Subscriber<T> down) {
            return self.forward(down, [down, last = std::optional<T>()](const T& v) mutable {
                if (last && *last == v) return;
                last = v;
                down.sendNext(v);
            });
        });
    }

    Signal ignoreValues() const {
        auto self = *this;
        return Signal([self](Subscriber<T> down) { return self.forward(down, [](const T&) {}); });
    }

    // On a signal of tuples (combineLatest, zip): f called with the tuple's
    // elements.
    template <class F>
    auto reduceEach(F f) const {
        return map([f](const T& tuple) mutable { return std::apply(f, tuple); });
    }

    // --- side effects

    template <class F>
    Signal doNext(F f) const {
        auto self = *this;
        return Signal([self, f](Subscriber<T> down) {
            return self.forward(down, [down, f](const T& v) mutable {
                f(v);
                down.sendNext(v);
            });
        });
    }
    template <class F>
    Signal doError(F f) const {
        auto self = *this;
        return Signal([self, f](Subscriber<T> down) {
            return self.subscribeFor(down, [down](const T& v) { down.sendNext(v); },
                                  [down, f](const Error& e) mutable {
                                      f(e);
                                      down.sendError(e);
                                  },
                                  [down] { down.sendCompleted(); });
        });
    }
    template <class F>
    Signal doCompleted(F f) const {
        auto self = *this;
        return Signal([self, f](Subscriber<T> down) {
            return self.subscribeFor(down, [down](const T& v) { down.sendNext(v); },
                                  [down](const Error& e) { down.sendError(e); },
                                  [down, f]() mutable {
                                      f();
                                      down.sendCompleted();
                                  });
        });
    }

    // --- taking and skipping

    Signal take(std::size_t count) const {
        if (count == 0) return empty();
        auto self = *this;
        return Signal([self, count](Subscriber<T> down) {
            return self.forward(down, [down, left = count](const T& v) mutable {
                if (left == 0) return;
                --left;
                down.sendNext(v);
                if (left == 0) down.sendCompleted();
            });
        });
    }

    Signal skip(std::size_t count) const {
        auto self = *this;
        return Signal([self, count](Subscriber<T> down) {
            return self.forward(down, [down, left = count](const T& v) mutable {
                if (left > 0) {
                    --left;
                    return;
                }
                down.sendNext(v);
            });
        });
    }

    // Values while the predicate holds; completes at the first that fails it.
    template <class F>
    Signal takeWhile(F predicate) const {
        auto self = *this;
        return Signal([self, predicate](Subscriber<T> down) {
            return self.forward(down, [down, predicate](const T& v) mutable {
                if (predicate(v)) {
                    down.sendNext(v);
                } else {
                    down.sendCompleted();
                }
            });
        });
    }

    // Completes as soon as the trigger sends a value or completes (its error
    // is ignored). The trigger is subscribed first.
    template <class U>
    Signal takeUntil(const Signal<U>& trigger) const {
        auto self = *this;
        return Signal([self, trigger](Subscriber<T> down) {
            CompositeDisposable all;
            all.add(trigger.subscribeFor(down, [down](const U&) { down.sendCompleted(); }, nullptr,
                                      [down] { down.sendCompleted(); }));
            if (!down.isDisposed()) all.add(self.subscribe(down));
            return Disposable(all);
        });
    }

    Signal startWith(T value) const { return just(std::move(value)).concat(*this); }

    // --- combining

    // This signal's events, then (after its completion) the other's.
    Signal concat(const Signal& next) const {
        auto self = *this;
        return Signal([self, next](Subscriber<T> down) {
            CompositeDisposable all;
            all.add(self.subscribeFor(down, [down](const T& v) { down.sendNext(v); },
                                   [down](const Error& e) { down.sendError(e); },
                                   [down, next, all] {
                                       if (!next) {
                                           down.sendCompleted();
                                           return;
                                       }
                                       all.add(next.subscribe(down));
                                   }));
            return Disposable(all);
        });
    }

    // Ignores this signal's values; after its completion, subscribes to the
    // signal that f returns.
    template <class F>
        requires std::invocable<F&>
    auto then(F f) const {
        using S = std::decay_t<std::invoke_result_t<F&>>;
        static_assert(std::is_base_of_v<Signal<typename S::value_type>, S>, "then() takes a function that returns a signal");
        using R = typename S::value_type;
        auto self = *this;
        return Signal<R>([self, f](Subscriber<R> down) {
            CompositeDisposable all;
            all.add(self.subscribeFor(down, [](const T&) {}, [down](const Error& e) { down.sendError(e); },
                                   [down, f, all]() mutable {
                                       Signal<R> next = f();
                                       if (!next) {
                                           down.sendCompleted();
                                           return;
                                       }
                                       all.add(next.subscribe(down));
                                   }));
            return Disposable(all);
        });
    }
    template <class R>
    Signal<R> then(const Signal<R>& next) const {
        return then([next] { return next; });
    }

    Signal merge(const Signal& other) const { return rx::merge(std::vector<Signal>{*this, other}); }

    // Each value mapped to a signal; the values of all these signals,
    // merged. Completes when this signal and every inner one completed; the
    // first error ends everything. A nil inner signal counts as empty.
    template <class F>
    auto flattenMap(F f) const {
        using Inner = std::decay_t<std::invoke_result_t<F&, const T&>>;
        using R = typename Inner::value_type;
        static_assert(std::is_base_of_v<Signal<R>, Inner>, "flattenMap() takes a function that returns a signal");
        auto self = *this;
        return Signal<R>([self, f](Subscriber<R> down) {
            struct State {
                std::mutex mutex;
                std::size_t active = 1;  // the outer signal counts as one
                CompositeDisposable all;
            };
            auto st = std::make_shared<State>();
            auto finishOne = [st, down] {
                bool done;
                {
                    std::lock_guard lock(st->mutex);
                    done = --st->active == 0;
                }
                if (done) down.sendCompleted();
            };
            st->all.add(self.subscribeFor(
                down, [st, down, f, finishOne](const T& v) mutable {
                    Signal<R> inner = f(v);
                    if (!inner) return;
                    {
                        std::lock_guard lock(st->mutex);
                        ++st->active;
                    }
                    SerialDisposable slot;
                    st->all.add(slot);
                    slot.set(inner.subscribe([down](const R& r) { down.sendNext(r); },
                                             [down](const Error& e) { down.sendError(e); },
                                             [st, slot, finishOne] {
                                                 st->all.remove(slot);
                                                 finishOne();
                                             }));
                },
                [down](const Error& e) { down.sendError(e); }, finishOne));
            return Disposable(st->all);
        });
    }

    // On a signal of signals: the values of the latest inner signal only;
    // the previous one is disposed when a new one arrives. Completes when the
    // outer signal and the latest inner one completed. A nil inner signal
    // counts as empty.
    auto switchToLatest() const
        requires IsSignal<T>::value
    {
        using U = typename T::value_type;
        auto self = *this;
        return Signal<U>([self](Subscriber<U> down) {
            struct State {
                std::mutex mutex;
                bool outerDone = false;
                bool innerActive = false;
                std::uint64_t generation = 0;
                SerialDisposable inner;
                CompositeDisposable all;
            };
            auto st = std::make_shared<State>();
            st->all.add(st->inner);
            st->all.add(self.subscribeFor(
                down, [st, down](const T& signal) {
                    std::uint64_t g;
                    {
                        std::lock_guard lock(st->mutex);
                        g = ++st->generation;
                        st->innerActive = true;
                    }
                    st->inner.set(Disposable());
                    auto innerDone = [st, down, g] {
                        bool done;
                        {
                            std::lock_guard lock(st->mutex);
                            if (st->generation != g) return;
                            st->innerActive = false;
                            done = st->outerDone;
                        }
                        if (done) down.sendCompleted();
                    };
                    if (!signal) {
                        innerDone();
                        return;
                    }
                    auto isCurrent = [st, g] {
                        std::lock_guard lock(st->mutex);
                        return st->generation == g;
                    };
                    Disposable d = signal.subscribe(
                        [down, isCurrent](const U& u) {
                            if (isCurrent()) down.sendNext(u);
                        },
                        [down, isCurrent](const Error& e) {
                            if (isCurrent()) down.sendError(e);
                        },
                        innerDone);
                    if (isCurrent()) {
                        st->inner.set(d);
                    } else {
                        d.dispose();
                    }
                },
                [down](const Error& e) { down.sendError(e); },
                [st, down] {
                    bool done;
                    {
                        std::lock_guard lock(st->mutex);
                        st->outerDone = true;
                        done = !st->innerActive;
                    }
                    if (done) down.sendCompleted();
                }));
            return Disposable(st->all);
        });
    }

    // --- errors

    // On error, continues with the signal that f returns for it (a nil
    // signal completes).
    template <class F>
    Signal catchError(F f) const {
        auto self = *this;
        return Signal([self, f](Subscriber<T> down) {
            CompositeDisposable all;
            all.add(self.subscribeFor(down, [down](const T& v) { down.sendNext(v); },
                                   [down, f, all](const Error& e) mutable {
                                       Signal<T> next = f(e);
                                       if (!next) {
                                           down.sendCompleted();
                                           return;
                                       }
                                       all.add(next.subscribe(down));
                                   },
                                   [down] { down.sendCompleted(); }));
            return Disposable(all);
        });
    }
    Signal catchTo(const Signal& next) const {
        return catchError([next](const Error&) { return next; });
    }

    // The same values; an error becomes one nil value and completion. On a
    // signal of a type that cannot be nil the values become std::optional.
    Signal<Nullable<T>> catchToNil() const {
        using N = Nullable<T>;
        Signal<N> values;
        if constexpr (NilTraits<T>::nullable) {
            values = *this;
        } else {
            values = map([](const T& v) { return N(v); });
        }
        return values.catchError([](const Error&) { return Signal<N>::just(NilTraits<N>::nil()); });
    }

    // The same events without nil values (std::optional values unwrapped).
    auto nonNil() const
        requires NilTraits<T>::nullable
    {
        using U = typename NilTraits<T>::Unwrapped;
        auto self = *this;
        return Signal<U>([self](Subscriber<U> down) {
            return self.forward(down, [down](const T& v) {
                if (!NilTraits<T>::isNil(v)) down.sendNext(NilTraits<T>::unwrap(v));
            });
        });
    }

    // --- threads and time

    // Every event delivered through the scheduler, in order.
    Signal deliverOn(SchedulerPtr scheduler) const {
        auto self = *this;
        return Signal([self, scheduler](Subscriber<T> down) {
            auto queue = std::make_shared<DeliveryQueue>(down, scheduler);
            return self.subscribeFor(down, [queue](const T& v) { queue->push(detail::Event<T>::makeNext(v)); },
                                  [queue](const Error& e) { queue->push(detail::Event<T>::makeError(e)); },
                                  [queue] { queue->push(detail::Event<T>::makeCompleted()); });
        });
    }
    // Delivery on the main thread, always on a later turn of its run loop
    // (also when the event happened on the main thread).
    Signal deliverOnMain() const { return deliverOn(Scheduler::main()); }

    // Values and completion `seconds` later (on the main run loop); an
    // error passes at once.
    Signal delay(ns::TimeInterval seconds) const {
        auto self = *this;
        return Signal([self, seconds](Subscriber<T> down) {
            auto delayed = std::make_shared<DelayQueue>(down, seconds);
            down.add(delayed->timer);
            return self.subscribeFor(down, [delayed](const T& v) { delayed->push(detail::Event<T>::makeNext(v)); },
                                  [down](const Error& e) { down.sendError(e); },
                                  [delayed] { delayed->push(detail::Event<T>::makeCompleted()); });
        });
    }

    // Fails with kSignalErrorTimedOut when the signal has not ended
    // `seconds` after the subscription (on the main run loop).
    Signal timeout(ns::TimeInterval seconds) const {
        auto self = *this;
        return Signal([self, seconds](Subscriber<T> down) {
            CompositeDisposable all;
            all.add(detail::mainTimer(seconds, [down] {
                down.sendError(Error(kSignalErrorDomain, kSignalErrorTimedOut, std::string("The operation timed out.")));
            }));
            if (!down.isDisposed()) all.add(self.subscribe(down));
            return Disposable(all);
        });
    }

    // --- sharing

    // Hot: subscribes now and replays every event to each subscriber.
    Signal replay() const { return connectNow(kUnlimitedCapacity); }
    // Hot: subscribes now and replays the last value (and the end).
    Signal replayLast() const { return connectNow(1); }
    // Subscribes on the first subscription only and replays every event to
    // each subscriber: one run of the work shared by all. Disposing a
    // subscription does not end the shared run.
    Signal replayLazily() const {
        struct Connection {
            std::mutex mutex;
            bool connected = false;
        };
        auto connection = std::make_shared<Connection>();
        ReplaySubject<T> subject(kUnlimitedCapacity);
        auto self = *this;
        return Signal([self, connection, subject](Subscriber<T> down) {
            bool connect = false;
            {
                std::lock_guard lock(connection->mutex);
                connect = !connection->connected;
                connection->connected = true;
            }
            if (connect) self.subscribe(subject);
            return subject.subscribe(down);
        });
    }

    static constexpr std::size_t kUnlimitedCapacity = static_cast<std::size_t>(-1);

private:
    template <class>
    friend class Signal;

    template <class Link>
    Disposable subscribeImpl(detail::Handlers<T> handlers, Link&& link) const {
        if (!producer_) return Disposable();
        auto state = std::make_shared<detail::SubscriptionState<T>>(std::move(handlers));
        std::weak_ptr<detail::SubscriptionState<T>> weak = state;
        Disposable handle([weak] {
            if (auto s = weak.lock()) s->dispose();
        });
        link(handle);
        if (state->isStopped()) return handle;  // the parent had already ended
        Disposable produced = (*producer_)(Subscriber<T>(state));
        state->add(produced);
        return handle;
    }

    // Subscribes with `next` and passes error and completion to `down`.
    template <class R, class F>
    Disposable forward(const Subscriber<R>& down, F next) const {
        return subscribeFor(down, std::function<void(const T&)>(std::move(next)),
                            [down](const Error& e) { down.sendError(e); }, [down] { down.sendCompleted(); });
    }

    Signal connectNow(std::size_t capacity) const {
        ReplaySubject<T> subject(capacity);
        subscribe(subject);
        return subject;
    }

    // Keeps one subscription's events in order while they hop to a
    // scheduler.
    struct DeliveryQueue : std::enable_shared_from_this<DeliveryQueue> {
        DeliveryQueue(Subscriber<T> d, SchedulerPtr s) : down(std::move(d)), scheduler(std::move(s)) {}
        void push(detail::Event<T> event) {
            if (down.isDisposed()) return;
            bool start;
            {
                std::lock_guard lock(mutex);
                events.push_back(std::move(event));
                start = !scheduled;
                scheduled = true;
            }
            if (start) scheduler->schedule([self = this->shared_from_this()] { self->drain(); });
        }
        void drain() {
            for (;;) {
                detail::Event<T> event;
                {
                    std::lock_guard lock(mutex);
                    if (events.empty()) {
                        scheduled = false;
                        return;
                    }
                    event = std::move(events.front());
                    events.pop_front();
                }
                event.deliverTo(down);
            }
        }
        std::mutex mutex;
        std::deque<detail::Event<T>> events;
        bool scheduled = false;
        Subscriber<T> down;
        SchedulerPtr scheduler;
    };

    // Values and completion, each due `seconds` after it arrived, in order,
    // with one main-run-loop timer armed for the earliest.
    struct DelayQueue : std::enable_shared_from_this<DelayQueue> {
        DelayQueue(Subscriber<T> d, ns::TimeInterval s) : down(std::move(d)), seconds(s) {}
        void push(detail::Event<T> event) {
            const auto due = ns::Clock::current().monotonic() + seconds;
            bool arm;
            {
                std::lock_guard lock(mutex);
                arm = events.empty();
                events.emplace_back(due, std::move(event));
            }
            if (arm) armFor(due);
        }
        void armFor(ns::TimeInterval due) {
            const auto wait = due - ns::Clock::current().monotonic();
            timer.set(detail::mainTimer(wait, [self = this->shared_from_this()] { self->fire(); }));
        }
        void fire() {
            for (;;) {
                detail::Event<T> event;
                std::optional<ns::TimeInterval> notYet;
                {
                    std::lock_guard lock(mutex);
                    if (events.empty()) return;
                    const auto due = events.front().first;
                    if (due > ns::Clock::current().monotonic()) {
                        notYet = due;
                    } else {
                        event = std::move(events.front().second);
                        events.pop_front();
                    }
                }
                if (notYet) {
                    armFor(*notYet);
                    return;
                }
                event.deliverTo(down);
            }
        }
        std::mutex mutex;
        std::deque<std::pair<ns::TimeInterval, detail::Event<T>>> events;
        Subscriber<T> down;
        ns::TimeInterval seconds;
        SerialDisposable timer;
    };

    std::shared_ptr<const Producer> producer_;
};

// --- combining several signals

// Merges the events of all signals: completes when all completed, fails on
// the first error. A nil signal counts as empty.
template <class T>
Signal<T> merge(std::vector<Signal<T>> signals) {
    return Signal<T>([signals](Subscriber<T> down) {
        auto remaining = std::make_shared<std::atomic<std::size_t>>(signals.size());
        auto finishOne = [remaining, down] {
            if (remaining->fetch_sub(1) == 1) down.sendCompleted();
        };
        if (signals.empty()) {
            down.sendCompleted();
            return Disposable();
        }
        CompositeDisposable all;
        for (const auto& signal : signals) {
            if (down.isDisposed()) break;
            if (!signal) {
                finishOne();
                continue;
            }
            all.add(signal.subscribeFor(down, [down](const T& v) { down.sendNext(v); },
                                     [down](const Error& e) { down.sendError(e); }, finishOne));
        }
        return Disposable(all);
    });
}

template <class T, class... Rest>
Signal<T> merge(const Signal<T>& first, const Rest&... rest) {
    return merge(std::vector<Signal<T>>{first, Signal<T>(rest)...});
}

// The signals one after the other.
template <class T>
Signal<T> concat(const std::vector<Signal<T>>& signals) {
    if (signals.empty()) return Signal<T>::empty();
    Signal<T> result = signals.front() ? signals.front() : Signal<T>::empty();
    for (std::size_t i = 1; i < signals.size(); ++i) result = result.concat(signals[i]);
    return result;
}

namespace detail {

template <class... Ts>
struct CombineState {
    std::recursive_mutex mutex;
    std::tuple<std::optional<Ts>...> latest;
    std::size_t completed = 0;
};

template <class... Ts>
struct ZipState {
    std::recursive_mutex mutex;
    std::tuple<std::deque<Ts>...> queues;
    std::array<bool, sizeof...(Ts)> completed{};
};

}  // namespace detail

// Once every signal sent a value: a tuple of the latest value of each, on
// every value of any of them. Completes when all completed; fails on the
// first error. With a reducer: combineLatest(a, b).reduceEach(f).
template <class... Ts>
Signal<std::tuple<Ts...>> combineLatest(Signal<Ts>... signals) {
    static_assert(sizeof...(Ts) > 0);
    using Tuple = std::tuple<Ts...>;
    auto sources = std::make_tuple(std::move(signals)...);
    return Signal<Tuple>([sources](Subscriber<Tuple> down) {
        auto st = std::make_shared<detail::CombineState<Ts...>>();
        CompositeDisposable all;
        auto subscribeOne = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
            using U = std::tuple_element_t<I, Tuple>;
            if (down.isDisposed()) return;
            all.add(std::get<I>(sources).subscribeFor(
                down,
                [st, down](const U& v) {
                    std::lock_guard lock(st->mutex);
                    std::get<I>(st->latest) = v;
                    const bool ready =
                        std::apply([](const auto&... o) { return (o.has_value() && ...); }, st->latest);
                    if (!ready) return;
                    down.sendNext(std::apply([](const auto&... o) { return Tuple(*o...); }, st->latest));
                },
                [down](const Error& e) { down.sendError(e); },
                [st, down] {
                    bool done;
                    {
                        std::lock_guard lock(st->mutex);
                        done = ++st->completed == sizeof...(Ts);
                    }
                    if (done) down.sendCompleted();
                }));
        };
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (subscribeOne(std::integral_constant<std::size_t, I>{}), ...);
        }(std::index_sequence_for<Ts...>{});
        return Disposable(all);
    });
}

// The same over a list of signals of one type: a vector of the latest
// values. An empty list completes at once.
template <class T>
Signal<std::vector<T>> combineLatest(std::vector<Signal<T>> signals) {
    return Signal<std::vector<T>>([signals](Subscriber<std::vector<T>> down) {
        if (signals.empty()) {
            down.sendCompleted();
            return Disposable();
        }
        struct State {
            std::recursive_mutex mutex;
            std::vector<std::optional<T>> latest;
            std::size_t withValue = 0;
            std::size_t completed = 0;
        };
        auto st = std::make_shared<State>();
        st->latest.resize(signals.size());
        CompositeDisposable all;
        for (std::size_t i = 0; i < signals.size(); ++i) {
            if (down.isDisposed()) break;
            all.add(signals[i].subscribeFor(
                down,
                [st, down, i](const T& v) {
                    std::lock_guard lock(st->mutex);
                    if (!st->latest[i]) ++st->withValue;
                    st->latest[i] = v;
                    if (st->withValue < st->latest.size()) return;
                    std::vector<T> values;
                    values.reserve(st->latest.size());
                    for (const auto& o : st->latest) values.push_back(*o);
                    down.sendNext(values);
                },
                [down](const Error& e) { down.sendError(e); },
                [st, down] {
                    bool done;
                    {
                        std::lock_guard lock(st->mutex);
                        done = ++st->completed == st->latest.size();
                    }
                    if (done) down.sendCompleted();
                }));
        }
        return Disposable(all);
    });
}

// Pairs up the n-th values of every signal into tuples. Completes as soon
// as a signal that completed has no value left waiting for a partner.
template <class... Ts>
Signal<std::tuple<Ts...>> zip(Signal<Ts>... signals) {
    static_assert(sizeof...(Ts) > 0);
    using Tuple = std::tuple<Ts...>;
    auto sources = std::make_tuple(std::move(signals)...);
    return Signal<Tuple>([sources](Subscriber<Tuple> down) {
        auto st = std::make_shared<detail::ZipState<Ts...>>();
        // Called with the lock held: sends what is complete, then completes
        // when an ended signal has nothing left.
        auto flush = [st, down] {
            for (;;) {
                const bool ready = std::apply([](const auto&... q) { return (!q.empty() && ...); }, st->queues);
                if (!ready) break;
                Tuple values = std::apply([](auto&... q) { return Tuple(q.front()...); }, st->queues);
                std::apply([](auto&... q) { (q.pop_front(), ...); }, st->queues);
                down.sendNext(values);
            }
            bool exhausted = false;
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                exhausted = ((st->completed[I] && std::get<I>(st->queues).empty()) || ...);
            }(std::index_sequence_for<Ts...>{});
            if (exhausted) down.sendCompleted();
        };
        CompositeDisposable all;
        auto subscribeOne = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
            using U = std::tuple_element_t<I, Tuple>;
            if (down.isDisposed()) return;
            all.add(std::get<I>(sources).subscribeFor(
                down,
                [st, flush](const U& v) {
                    std::lock_guard lock(st->mutex);
                    std::get<I>(st->queues).push_back(v);
                    flush();
                },
                [down](const Error& e) { down.sendError(e); },
                [st, flush] {
                    std::lock_guard lock(st->mutex);
                    st->completed[I] = true;
                    flush();
                }));
        };
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (subscribeOne(std::integral_constant<std::size_t, I>{}), ...);
        }(std::index_sequence_for<Ts...>{});
        return Disposable(all);
    });
}

// The same over a list of signals of one type. An empty list completes at
// once.
template <class T>
Signal<std::vector<T>> zip(std::vector<Signal<T>> signals) {
    return Signal<std::vector<T>>([signals](Subscriber<std::vector<T>> down) {
        if (signals.empty()) {
            down.sendCompleted();
            return Disposable();
        }
        struct State {
            std::recursive_mutex mutex;
            std::vector<std::deque<T>> queues;
            std::vector<bool> completed;
        };
        auto st = std::make_shared<State>();
        st->queues.resize(signals.size());
        st->completed.resize(signals.size(), false);
        auto flush = [st, down] {
            for (;;) {
                bool ready = true;
                for (const auto& q : st->queues) ready = ready && !q.empty();
                if (!ready) break;
                std::vector<T> values;
                values.reserve(st->queues.size());
                for (auto& q : st->queues) {
                    values.push_back(std::move(q.front()));
                    q.pop_front();
                }
                down.sendNext(values);
            }
            for (std::size_t i = 0; i < st->queues.size(); ++i) {
                if (st->completed[i] && st->queues[i].empty()) {
                    down.sendCompleted();
                    return;
                }
            }
        };
        CompositeDisposable all;
        for (std::size_t i = 0; i < signals.size(); ++i) {
            if (down.isDisposed()) break;
            all.add(signals[i].subscribeFor(
                down,
                [st, flush, i](const T& v) {
                    std::lock_guard lock(st->mutex);
                    st->queues[i].push_back(v);
                    flush();
                },
                [down](const Error& e) { down.sendError(e); },
                [st, flush, i] {
                    std::lock_guard lock(st->mutex);
                    st->completed[i] = true;
                    flush();
                }));
        }
        return Disposable(all);
    });
}

// --- timers (main run loop, process clock)

// A value (the wall time of the tick) every `seconds`, the first after
// `seconds`; never completes.
inline Signal<ns::Date> interval(ns::TimeInterval seconds) {
    return Signal<ns::Date>([seconds](Subscriber<ns::Date> s) {
        return detail::mainRepeatingTimer(seconds, [s] { s.sendNext(ns::Clock::current().wallTime()); });
    });
}

// One value (the wall time) after `seconds`, then completion.
inline Signal<ns::Date> timer(ns::TimeInterval seconds) {
    return Signal<ns::Date>([seconds](Subscriber<ns::Date> s) {
        return detail::mainTimer(seconds, [s] {
            s.sendNext(ns::Clock::current().wallTime());
            s.sendCompleted();
        });
    });
}

}  // namespace rx

#include "rx/Subject.h"
