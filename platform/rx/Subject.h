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

// The subject's lock is never held while a subscriber runs, so a handler
// may send to, subscribe to or dispose from the subject on any thread.
template <class T>
class SubjectState : public std::enable_shared_from_this<SubjectState<T>> {
public:
    explicit SubjectState(std::size_t capacity) : capacity_(capacity) {}

    Disposable attach(const Subscriber<T>& s) {
        std::deque<T> replay;
        std::optional<Event<T>> end;
        std::shared_ptr<Entry> entry;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            replay = buffer_;
            end = terminal_;
            if (!end) {
                entry = std::make_shared<Entry>(nextId_++, s);
                // Live events wait behind the replay until it is delivered.
                entry->replaying = !replay.empty();
                entries_.push_back(entry);
            }
        }
        for (const auto& v : replay) {
            if (s.isDisposed()) break;
            s.sendNext(v);
        }
        if (end) {
            end->deliverTo(s);
            return Disposable();
        }
        if (!replay.empty()) drainPending(*entry);
        std::weak_ptr<SubjectState> weak = this->shared_from_this();
        const auto id = entry->id;
        return Disposable([weak, id] {
            if (auto st = weak.lock()) st->detach(id);
        });
    }

    void next(const T& value) {
        std::vector<Subscriber<T>> targets;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (terminal_) return;
            if (capacity_ > 0) {
                buffer_.push_back(value);
                if (buffer_.size() > capacity_) buffer_.pop_front();
            }
            targets.reserve(entries_.size());
            for (const auto& entry : entries_) {
                if (entry->replaying) {
                    entry->pending.push_back(Event<T>::makeNext(value));
                } else {
                    targets.push_back(entry->subscriber);
                }
            }
        }
        for (const auto& s : targets) s.sendNext(value);
    }

    void end(Event<T> event) {
        std::vector<Subscriber<T>> targets;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (terminal_) return;
            terminal_ = event;
            for (const auto& entry : entries_) {
                if (entry->replaying) {
                    entry->pending.push_back(event);  // delivered after the replay
                } else {
                    targets.push_back(entry->subscriber);
                }
            }
            entries_.clear();
        }
        for (const auto& s : targets) event.deliverTo(s);
    }

    std::size_t subscriberCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_.size();
    }

private:
    struct Entry {
        Entry(std::uint64_t i, Subscriber<T> s) : id(i), subscriber(std::move(s)) {}
        std::uint64_t id;
        Subscriber<T> subscriber;
        bool replaying = false;         // guarded by mutex_
        std::deque<Event<T>> pending;   // guarded by mutex_
    };

    // Delivers what arrived during the replay, then lets events through.
    void drainPending(Entry& entry) {
        for (;;) {
            Event<T> event;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (entry.pending.empty() || entry.subscriber.isDisposed()) {
                    entry.pending.clear();
                    entry.replaying = false;
                    return;
                }
                event = std::move(entry.pending.front());
                entry.pending.pop_front();
            }
            event.deliverTo(entry.subscriber);
        }
    }

    void detach(std::uint64_t id) {
        std::shared_ptr<Entry> removed;  // released after the lock
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if ((*it)->id == id) {
                removed = std::move(*it);
                entries_.erase(it);
                break;
            }
        }
    }

    mutable std::mutex mutex_;
    const std::size_t capacity_;
    std::deque<T> buffer_;
    std::optional<Event<T>> terminal_;
    std::vector<std::shared_ptr<Entry>> entries_;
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
