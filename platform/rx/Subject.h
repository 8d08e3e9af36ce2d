#pragma once

// Subjects: signals that their owner feeds by hand.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "rx/Signal.h"

namespace rx {

namespace detail {

template <class T>
class SubjectState : public std::enable_shared_from_this<SubjectState<T>> {
public:
    explicit SubjectState(std::size_t capacity) : capacity_(capacity) {}

    Disposable attach(const Subscriber<T>& s) {
        // Replay and registration happen under the lock, so a value sent
        // from another thread meanwhile is either replayed or delivered
        // live, never both or neither.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!buffer_.empty()) {
            const auto replay = buffer_;
            for (const auto& v : replay) {
                if (s.isDisposed()) break;
                s.sendNext(v);
            }
        }
        if (terminal_) {
            terminal_->deliverTo(s);
            return Disposable();
        }
        if (s.isDisposed()) return Disposable();
        const auto id = nextId_++;
        subscribers_.emplace_back(id, s);
        std::weak_ptr<SubjectState> weak = this->shared_from_this();
        return Disposable([weak, id] {
            if (auto st = weak.lock()) st->detach(id);
        });
    }

    void next(const T& value) {
        std::vector<Subscriber<T>> targets;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            if (terminal_) return;
            if (capacity_ > 0) {
                buffer_.push_back(value);
                if (buffer_.size() > capacity_) buffer_.pop_front();
            }
            targets.reserve(subscribers_.size());
            for (const auto& entry : subscribers_) targets.push_back(entry.second);
        }
        for (const auto& s : targets) s.sendNext(value);
    }

    void end(Event<T> event) {
        std::vector<std::pair<std::uint64_t, Subscriber<T>>> targets;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            if (terminal_) return;
            terminal_ = std::move(event);
            targets.swap(subscribers_);
        }
        for (const auto& entry : targets) terminal_->deliverTo(entry.second);
    }

    std::size_t subscriberCount() const {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return subscribers_.size();
    }

private:
    void detach(std::uint64_t id) {
        Subscriber<T> removed;  // released after the lock
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        for (auto it = subscribers_.begin(); it != subscribers_.end(); ++it) {
            if (it->first == id) {
                removed = std::move(it->second);
                subscribers_.erase(it);
                break;
            }
        }
    }

    mutable std::recursive_mutex mutex_;
    const std::size_t capacity_;
    std::deque<T> buffer_;
    std::optional<Event<T>> terminal_;
    std::vector<std::pair<std::uint64_t, Subscriber<T>>> subscribers_;
    std::uint64_t nextId_ = 1;
};

}  // namespace detail

// A hot signal fed by hand: each value goes to the subscribers of that
// moment. After it completed or failed, a new subscriber receives that end
// at once. Copies share one subject. Thread-safe.
template <class T>
class Subject : public Signal<T> {
public:
    Subject() : Subject(std::make_shared<detail::SubjectState<T>>(0)) {}

    void sendNext(const T& value) const { state_->next(value); }
    void sendError(const Error& e) const { state_->end(detail::Event<T>::makeError(e)); }
    void sendCompleted() const { state_->end(detail::Event<T>::makeCompleted()); }

    // The subject seen as a plain signal.
    Signal<T> signal() const { return *this; }
    std::size_t subscriberCount() const { return state_->subscriberCount(); }

protected:
    explicit Subject(std::shared_ptr<detail::SubjectState<T>> state)
        : Signal<T>([state](Subscriber<T> s) { return state->attach(s); }), state_(std::move(state)) {}

private:
    std::shared_ptr<detail::SubjectState<T>> state_;
};

// A subject that replays its last `capacity` values (and its end) to each
// new subscriber before the live events.
template <class T>
class ReplaySubject : public Subject<T> {
public:
    static constexpr std::size_t kUnlimited = Signal<T>::kUnlimitedCapacity;

    explicit ReplaySubject(std::size_t capacity = 1)
        : Subject<T>(std::make_shared<detail::SubjectState<T>>(capacity)) {}
};

// Ends with its owner: ended() completes when the Lifetime is destroyed.
// Keep one as a member and end subscriptions with
// signal.takeUntil(lifetime_.ended()).
class Lifetime {
public:
    Lifetime() = default;
    ~Lifetime() { subject_.sendCompleted(); }
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    Signal<Unit> ended() const { return subject_; }

private:
    Subject<Unit> subject_;
};

}  // namespace rx
