/*
 * Implements the disposable cores: an action run once, a composite that disposes all of its parts
 * together, and a serial holder that disposes each value it replaces. DisposableCore::dispose sets
 * the disposed flag before calling onDispose. Each core moves its contents out under its own mutex
 * and disposes them after releasing it, so a part's action can call back into the same disposable
 * without deadlocking.
 */
#include "rx/Disposable.h"

#include <algorithm>

namespace rx {

namespace {

class ActionCore final : public detail::DisposableCore {
public:
    explicit ActionCore(std::function<void()> action) : action_(std::move(action)) {}

protected:
    void onDispose() override {
        std::function<void()> action;
        {
            std::lock_guard lock(mutex_);
            // Swapping leaves action_ empty, so the action can run at most once.
            action.swap(action_);
        }
        // The action and its captures go away right after it ran.
        if (action) action();
    }

private:
    std::mutex mutex_;
    std::function<void()> action_;
};

}  // namespace

Disposable::Disposable(std::function<void()> action)
    : core_(std::make_shared<ActionCore>(std::move(action))) {}

// --- CompositeDisposable

struct CompositeDisposable::Core final : detail::DisposableCore {
    std::mutex mutex;
    std::vector<Disposable> parts;

    void onDispose() override {
        std::vector<Disposable> parts_;
        {
            std::lock_guard lock(mutex);
            parts_.swap(parts);
        }
        // Parts are disposed outside the lock, so a part that adds to or removes from this
        // composite does not deadlock; an add from then on sees the disposed flag and disposes its
        // argument.
        for (auto& d : parts_) d.dispose();
    }
};

CompositeDisposable::CompositeDisposable() : Disposable(std::make_shared<Core>()) {}

CompositeDisposable::Core& CompositeDisposable::core() const { return static_cast<Core&>(*core_); }

void CompositeDisposable::add(const Disposable& d) const {
    // An empty handle is ignored.
    if (!d) return;
    auto& c = core();
    {
        std::lock_guard lock(c.mutex);
        // Checked under the lock, so a part is pushed either before onDispose swaps the list out,
        // and is disposed with it, or not at all.
        if (!c.isDisposed()) {
            c.parts.push_back(d);
            return;
        }
    }
    d.dispose();
}

void CompositeDisposable::remove(const Disposable& d) const {
    auto& c = core();
    std::lock_guard lock(c.mutex);
    // Removes the first copy sharing d's state, without disposing it.
    auto it = std::find(c.parts.begin(), c.parts.end(), d);
    if (it != c.parts.end()) c.parts.erase(it);
}

std::size_t CompositeDisposable::count() const {
    auto& c = core();
    std::lock_guard lock(c.mutex);
    return c.parts.size();
}

// --- SerialDisposable

struct SerialDisposable::Core final : detail::DisposableCore {
    std::mutex mutex;
    Disposable current;

    void onDispose() override {
        Disposable d;
        {
            std::lock_guard lock(mutex);
            d = std::move(current);
            current = Disposable();
        }
        d.dispose();
    }
};

SerialDisposable::SerialDisposable() : Disposable(std::make_shared<Core>()) {}

SerialDisposable::Core& SerialDisposable::core() const { return static_cast<Core&>(*core_); }

void SerialDisposable::set(const Disposable& d) const {
    auto& c = core();
    Disposable previous;
    bool disposeNew = false;
    {
        std::lock_guard lock(c.mutex);
        if (c.isDisposed()) {
            disposeNew = true;
        } else {
            previous = std::move(c.current);
            c.current = d;
        }
    }
    // Not disposed when d is the same handle, so setting the current disposable again does not end
    // it; when already disposed, previous stays empty and only d is disposed.
    if (!(previous == d)) previous.dispose();
    if (disposeNew) d.dispose();
}

Disposable SerialDisposable::get() const {
    auto& c = core();
    std::lock_guard lock(c.mutex);
    return c.current;
}

}  // namespace rx
