#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace ns {

// An observable property: observers get the current value on subscription
// and then each change (key-value observation with the initial and new
// options). Set and observe on the owner's thread.
template <class T>
class Observable {
public:
    using Observer = std::function<void(const T&)>;

    class Subscription {
    public:
        Subscription() = default;
        Subscription(std::weak_ptr<std::map<std::uint64_t, Observer>> obs, std::uint64_t id)
            : observers_(std::move(obs)), id_(id) {}
        Subscription(Subscription&&) noexcept = default;
        Subscription& operator=(Subscription&& o) noexcept {
            if (this != &o) {
                cancel();
                observers_ = std::move(o.observers_);
                id_ = o.id_;
                o.id_ = 0;
            }
            return *this;
        }
        ~Subscription() { cancel(); }
        void cancel() {
            if (auto o = observers_.lock()) o->erase(id_);
            observers_.reset();
        }

    private:
        std::weak_ptr<std::map<std::uint64_t, Observer>> observers_;
        std::uint64_t id_ = 0;
    };

    Observable() = default;
    explicit Observable(T initial) : value_(std::move(initial)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    // Notifies every observer, even when the value did not change (as
    // key-value observation does); an observer removed during delivery is
    // not called afterwards.
    void set(T v) {
        value_ = std::move(v);
        auto snapshot = *observers_;
        for (auto& [id, fn] : snapshot) {
            if (observers_->count(id)) fn(value_);
        }
    }

    [[nodiscard]] Subscription observe(Observer fn, bool initial = true) {
        auto id = nextId_++;
        (*observers_)[id] = fn;
        if (initial) fn(value_);
        return Subscription(observers_, id);
    }

private:
    T value_{};
    std::shared_ptr<std::map<std::uint64_t, Observer>> observers_ = std::make_shared<std::map<std::uint64_t, Observer>>();
    std::uint64_t nextId_ = 1;
};

}  // namespace ns
