#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace rx {

namespace detail {

// Shared state of every disposable: disposed once, from any thread.
class DisposableCore {
public:
    virtual ~DisposableCore() = default;
    void dispose() {
        if (disposed_.exchange(true, std::memory_order_acq_rel)) return;
        onDispose();
    }
    bool isDisposed() const { return disposed_.load(std::memory_order_acquire); }

protected:
    virtual void onDispose() = 0;

private:
    std::atomic<bool> disposed_{false};
};

}  // namespace detail

// A handle that ends something: a subscription, a timer, an observation.
// Copies share one state; dispose() runs the action once (from any thread,
// also from inside a callback of what it ends) and then drops it, so
// whatever the action captured is released. A default-constructed
// Disposable is empty: disposing it does nothing.
class Disposable {
public:
    Disposable() = default;
    explicit Disposable(std::function<void()> action);

    void dispose() const {
        if (core_) core_->dispose();
    }
    bool isDisposed() const { return core_ && core_->isDisposed(); }
    explicit operator bool() const { return core_ != nullptr; }
    bool operator==(const Disposable& o) const { return core_ == o.core_; }

protected:
    explicit Disposable(std::shared_ptr<detail::DisposableCore> core) : core_(std::move(core)) {}
    std::shared_ptr<detail::DisposableCore> core_;
};

// Disposes every disposable added to it, together. One added after the
// composite was disposed is disposed at once.
class CompositeDisposable : public Disposable {
public:
    CompositeDisposable();

    void add(const Disposable& d) const;
    // Forgets a disposable without disposing it (a finished part of a
    // long-lived composite).
    void remove(const Disposable& d) const;
    std::size_t count() const;

private:
    struct Core;
    Core& core() const;
};

// Holds one disposable at a time: setting a new one disposes the previous
// one. After the serial disposable was disposed, a new one is disposed at
// once.
class SerialDisposable : public Disposable {
public:
    SerialDisposable();

    void set(const Disposable& d) const;
    Disposable get() const;

private:
    struct Core;
    Core& core() const;
};

// Disposes its disposable when it goes out of scope (a member of an object
// whose subscriptions end with it). Move-only.
class ScopedDisposable {
public:
    ScopedDisposable() = default;
    ScopedDisposable(Disposable d) : d_(std::move(d)) {}  // NOLINT: implicit on purpose
    ScopedDisposable(ScopedDisposable&& o) noexcept : d_(std::move(o.d_)) { o.d_ = Disposable(); }
    ScopedDisposable& operator=(ScopedDisposable&& o) noexcept {
        if (this != &o) {
            d_.dispose();
            d_ = std::move(o.d_);
            o.d_ = Disposable();
        }
        return *this;
    }
    ScopedDisposable(const ScopedDisposable&) = delete;
    ScopedDisposable& operator=(const ScopedDisposable&) = delete;
    ~ScopedDisposable() { d_.dispose(); }

    void dispose() { d_.dispose(); }
    const Disposable& get() const { return d_; }
    // Gives up ownership without disposing.
    Disposable release() {
        Disposable d = std::move(d_);
        d_ = Disposable();
        return d;
    }

private:
    Disposable d_;
};

}  // namespace rx
