#pragma once

// Values that may come without bound (a stream's titles, a thousand a
// second) passed on at a pace: the first after a quiet pause at once, then
// at most one in each pause, the newest that came during it, at its end.

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "rx/Signal.h"

namespace rx {

// `pass` hands a value on and says whether it did: only a value handed on
// starts a pause (a repeat or a refused one does not). Main thread; the
// pause runs on the main run loop's clock and ends with the pacer.
template <class T>
class Pacer {
public:
    Pacer(ns::TimeInterval seconds, std::function<bool(T)> pass)
        : state_(std::make_shared<State>(seconds, std::move(pass))) {}
    ~Pacer() { state_->pause.dispose(); }
    Pacer(const Pacer&) = delete;
    Pacer& operator=(const Pacer&) = delete;

    void offer(T value) {
        if (state_->paused)
            state_->held = std::move(value);
        else
            passNow(state_, std::move(value));
    }
    // The value held for the pause's end, taken: the end will not pass it.
    std::optional<T> takeHeld() { return std::exchange(state_->held, std::nullopt); }

private:
    struct State {
        State(ns::TimeInterval s, std::function<bool(T)> p) : seconds(s), pass(std::move(p)) {}
        ns::TimeInterval seconds;
        std::function<bool(T)> pass;
        bool paused = false;
        std::optional<T> held;
        Disposable pause;
    };

    static void passNow(const std::shared_ptr<State>& state, T value) {
        if (!state->pass(std::move(value))) return;
        state->paused = true;
        std::weak_ptr<State> weak = state;
        state->pause = timer(state->seconds).subscribe([weak](const ns::Date&) {
            auto s = weak.lock();
            if (!s) return;
            s->paused = false;
            if (auto held = std::exchange(s->held, std::nullopt)) passNow(s, std::move(*held));
        });
    }

    std::shared_ptr<State> state_;
};

}  // namespace rx
