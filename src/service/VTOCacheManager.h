#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "service/VTOStationFilter.h"

namespace vantuo {

class DiskURLCache;

// What the refresh loop needs of the station store: fetch one page of a
// station list again, so that the fresh reply replaces the cached one. The
// station store implements it and registers itself with
// VTOCacheManager::setStationFetcher. Called on the main queue; the result
// is not used.
class VTOStationListRefetching {
public:
    virtual ~VTOStationListRefetching() = default;
    virtual void refetchStationsWithFilter(const std::shared_ptr<VTOStationFilter>& filter, long page) = 0;
};

// Keeps the cached station lists fresh while the application is active.
// Once a minute it looks for cached list pages whose refresh time has
// passed, marks their policy key as not in use and asks the station store
// to fetch the page again.
//
// The loop runs on a serial queue of its own, paced by timers of the main
// run loop (so tests drive it with the manual clock): it waits until the
// cache is connected or the application leaves the active state (both end
// the wait when they happen; nothing looks in the meantime), walks the
// refresh information once, then waits a minute in one wait, which the
// application's leaving the active state ends at once. The application
// state is followed through its notifications.
class VTOCacheManager : public std::enable_shared_from_this<VTOCacheManager> {
public:
    static constexpr const char* kQueueLabel = "com.vorelind.cache-refresh";
    static constexpr double kPassInterval = 60;

    // Made by the cache at the end of its set-up: starts a loop when the
    // application is active, and one at every activation unless one runs.
    // Call on the main thread.
    static std::shared_ptr<VTOCacheManager> initWithUrlCache(const std::shared_ptr<DiskURLCache>& cache);
    ~VTOCacheManager();
    VTOCacheManager(const VTOCacheManager&) = delete;
    VTOCacheManager& operator=(const VTOCacheManager&) = delete;

    // The process's station store (held weakly).
    static void setStationFetcher(std::weak_ptr<VTOStationListRefetching> fetcher);

    std::shared_ptr<DiskURLCache> currentURLCache() const { return cache_.lock(); }
    // A loop is running.
    bool active() const { return active_.load(); }

    void didBecomeActive(const ns::Notification& notification);
    // Starts a loop (marks the manager active first).
    void cacheLoop();
    // The cache's connected flag turned on (any thread): a loop waiting for
    // it goes on.
    void connectionEstablished();

private:
    explicit VTOCacheManager(std::weak_ptr<DiskURLCache> cache);
    void observe();

    // Loop steps, on the manager's queue.
    void startLoop();
    void waitForConnection();
    void endConnectionWait();
    void pass();
    void waitStep(double start);
    void endMinuteWait();
    void afterWait();
    void endLoop();
    bool applicationActive() const { return applicationActive_.load(); }

    std::weak_ptr<DiskURLCache> cache_;
    ns::DispatchQueuePtr queue_;
    std::atomic<bool> active_{false};
    std::atomic<bool> applicationActive_{false};
    // The minute's wait under way (queue only): a late timer of an ended wait
    // finds another generation.
    bool waitingOutMinute_ = false;
    // Waiting for the cache to connect (queue only).
    bool waitingForConnection_ = false;
    std::uint64_t waitGeneration_ = 0;
    ns::NotificationCenter::Token becameActive_, resignsActive_, enteredBackground_;
};

}  // namespace vantuo
