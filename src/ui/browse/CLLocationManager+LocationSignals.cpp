/*
 * Turns location manager callbacks into one-shot reactive signals. A single mutex-guarded shared
 * manager is made lazily together with a LocationSignalsDelegate. Each subscription adds a Waiting
 * entry of fix and failure handlers to that delegate and restarts updates. It leaves on its first
 * good fix, on an error or on disposal, and the last one to leave stops the manager. A reset hook
 * registered with SingletonResets lets tests discard the shared pair.
 */
#include "ui/browse/CLLocationManager+LocationSignals.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "foundation/SingletonResets.h"

namespace vantuo {

namespace {

// The shared manager's delegate: hands every call to the subscriptions
// waiting for a fix.
class LocationSignalsDelegate : public location::LocationManagerDelegate {
public:
    // One subscriber's callbacks; an empty one is skipped when the delegate dispatches.
    struct Waiting {
        std::function<void(const location::Location&)> fix;
        std::function<void(const ns::Error&)> failure;
    };

    std::uint64_t add(Waiting waiting) {
        // Ids start at 1 and rise with each add, so every entry gets its own key.
        const auto id = ++nextId_;
        waiting_[id] = std::move(waiting);
        return id;
    }
    // True when nobody waits any more.
    bool remove(std::uint64_t id) {
        // Erasing an absent id is harmless, and the result still reports whether anyone is left.
        waiting_.erase(id);
        return waiting_.empty();
    }

    void didUpdateLocations(location::LocationManager&, const std::vector<location::Location>& fixes) override {
        if (fixes.empty()) return;
        // Only the newest fix of a batch reaches the handlers.
        const location::Location last = fixes.back();
        // Every waiting subscriber gets the same fix and checks it against its own accuracy.
        for (const auto& [id, w] : copy())
            if (w.fix) w.fix(last);
    }
    void didFailWithError(location::LocationManager&, const ns::Error& error) override {
        // A failure reaches every waiting subscriber, and each one then ends.
        for (const auto& [id, w] : copy())
            if (w.failure) w.failure(error);
    }

private:
    // A handler may end its subscription (and so change the map).
    std::map<std::uint64_t, Waiting> copy() const { return waiting_; }

    std::map<std::uint64_t, Waiting> waiting_;
    std::uint64_t nextId_ = 0;
};

// The process-wide manager and its delegate, replaced together under g_mutex.
struct Shared {
    std::shared_ptr<location::LocationManager> manager;
    std::shared_ptr<LocationSignalsDelegate> delegate;
};

std::mutex g_mutex;
Shared g_shared;

// Registers the reset with SingletonResets under "LocationSignals" when this file's statics are
// initialised.
[[maybe_unused]] const bool kResetRegistered =
    ns::SingletonResets::add("LocationSignals", [] { vto_resetLocationSignalsForTesting(); });

std::shared_ptr<LocationSignalsDelegate> delegateOf(const std::shared_ptr<location::LocationManager>& manager) {
    std::lock_guard lock(g_mutex);
    // The shared manager reuses the delegate made with it, so all of its subscribers share one
    // waiting list.
    if (g_shared.manager == manager && g_shared.delegate) return g_shared.delegate;
    // A manager other than the shared one gets a delegate of its own.
    auto current = std::dynamic_pointer_cast<LocationSignalsDelegate>(manager->delegate());
    // A LocationSignalsDelegate already on the manager is reused, so subscribers of the same
    // non-shared manager share a list. Any other delegate yields a fresh one, which the
    // subscription then sets.
    return current ? current : std::make_shared<LocationSignalsDelegate>();
}

}  // namespace

std::shared_ptr<location::LocationManager> vto_locationSignalsSharedManager() {
    std::shared_ptr<location::LocationManager> manager;
    {
        std::lock_guard lock(g_mutex);
        // Later calls return the existing manager without asking for access again.
        if (g_shared.manager) return g_shared.manager;
        g_shared.manager = location::LocationManager::create();
        g_shared.delegate = std::make_shared<LocationSignalsDelegate>();
        g_shared.manager->setDelegate(g_shared.delegate);
        manager = g_shared.manager;
    }
    // The access request is made after the lock is released, so no mutex is held while the manager
    // runs it.
    manager->requestWhenInUseAuthorization();
    return manager;
}

void vto_resetLocationSignalsForTesting() {
    Shared old;
    {
        std::lock_guard lock(g_mutex);
        // The old pair is moved out under the lock and stopped after it, so stopUpdatingLocation
        // runs without g_mutex held.
        old = std::move(g_shared);
        g_shared = {};
    }
    if (old.manager) old.manager->stopUpdatingLocation();
}

rx::Signal<location::Location> vto_currentLocationSignalWithAccuracy(
    const std::shared_ptr<location::LocationManager>& manager, double accuracy) {
    std::weak_ptr<location::LocationManager> weakManager = manager;
    return rx::Signal<location::Location>::create([weakManager, accuracy](rx::Subscriber<location::Location> down)
                                                      -> rx::Disposable {
        auto manager = weakManager.lock();
        // When the manager is already gone, the subscriber completes at once with no value.
        if (!manager) {
            down.sendCompleted();
            return {};
        }
        auto delegate = delegateOf(manager);
        // The shared flag and id let finish, both handlers and the disposable agree, so the entry
        // leaves the list exactly once.
        auto ended = std::make_shared<bool>(false);
        auto id = std::make_shared<std::uint64_t>(0);
        std::weak_ptr<LocationSignalsDelegate> weakDelegate = delegate;
        // Leaves the waiting list once; the last one out stops the updates.
        auto finish = [weakManager, weakDelegate, ended, id] {
            if (*ended) return;
            *ended = true;
            auto d = weakDelegate.lock();
            // A vanished delegate counts as nobody waiting; otherwise remove reports whether this
            // was the last entry.
            const bool nobodyWaits = !d || d->remove(*id);
            // Updates stop only while the manager still exists and no other subscription waits.
            if (auto m = weakManager.lock(); m && nobodyWaits) m->stopUpdatingLocation();
        };
        LocationSignalsDelegate::Waiting waiting;
        waiting.fix = [down, accuracy, finish](const location::Location& fix) {
            // A negative accuracy means the position is not known.
            const double a = fix.horizontalAccuracy();
            // Example with accuracy 100: a fix of 65 metres is sent, while a fix of -1 or of 100
            // metres is ignored and the subscription keeps waiting.
            if (!fix.coordinate().isValid() || a < 0 || a >= accuracy) return;
            // finish runs before sending, so the entry has left the list before the subscriber
            // reacts.
            finish();
            down.sendNext(fix);
            down.sendCompleted();
        };
        waiting.failure = [down, finish](const ns::Error& error) {
            // On failure the order is the same: leave the list, perhaps stop updates, then report
            // the error.
            finish();
            down.sendError(error);
        };
        *id = delegate->add(std::move(waiting));
        // The delegate is set anew, as a fresh listener of the manager.
        manager->setDelegate(std::weak_ptr<location::LocationManagerDelegate>());
        manager->setDelegate(delegate);
        // Started again, so a new subscriber hears the position now and
        // not only after the next move.
        if (manager->isUpdatingLocation()) manager->stopUpdatingLocation();
        manager->startUpdatingLocation();
        // The subscription keeps a manager's own delegate alive.
        return rx::Disposable([finish, delegate] { finish(); });
    });
}

rx::Signal<location::Location> vto_currentLocationSignal(const std::shared_ptr<location::LocationManager>& manager) {
    // Uses location::kAccuracyThreeKilometers as the accuracy bound.
    return vto_currentLocationSignalWithAccuracy(manager, location::kAccuracyThreeKilometers);
}

bool vto_locationAccessAllowed() {
    // Services being off overrides any grant, so the answer is false even for an authorised
    // application.
    if (!location::LocationManager::locationServicesEnabled()) return false;
    const auto status = location::LocationManager::authorizationStatus();
    return status == location::AuthorizationStatus::AuthorizedAlways ||
           status == location::AuthorizationStatus::AuthorizedWhenInUse;
}

}  // namespace vantuo
