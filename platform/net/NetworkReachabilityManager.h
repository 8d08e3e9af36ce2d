#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "net/Reachability.h"

namespace net {

// Posted on the default notification centre (sender the manager) each time
// a monitoring manager's status changes, and once when monitoring starts.
// The user info holds the new status as a number under the status item.
inline constexpr const char* kNetworkingReachabilityDidChangeNotification =
    "NetworkingReachabilityDidChangeNotification";
inline constexpr const char* kNetworkingReachabilityNotificationStatusItem =
    "NetworkingReachabilityNotificationStatusItem";

enum class NetworkReachabilityStatus : int {
    Unknown = -1,
    NotReachable = 0,
    ReachableViaWWAN = 1,
    ReachableViaWiFi = 2,
};

// The HTTP client's watch on the internet connection (the route to any
// address): a status the screens can read at any time and a notification
// when it changes. Unknown until monitoring starts and again after it
// stops. Main thread only.
class NetworkReachabilityManager {
public:
    // The process's manager, made on first use, not monitoring.
    static std::shared_ptr<NetworkReachabilityManager> sharedManager();
    // Tests: stops and drops the shared manager.
    static void resetSharedForTesting();

    NetworkReachabilityManager() = default;
    ~NetworkReachabilityManager();
    NetworkReachabilityManager(const NetworkReachabilityManager&) = delete;
    NetworkReachabilityManager& operator=(const NetworkReachabilityManager&) = delete;

    // Reads the current status at once and follows every change until
    // stopMonitoring. Starting again restarts the watch.
    void startMonitoring();
    void stopMonitoring();
    bool isMonitoring() const { return target_ != nullptr; }

    NetworkReachabilityStatus networkReachabilityStatus() const { return status_; }
    bool isReachable() const { return isReachableViaWWAN() || isReachableViaWiFi(); }
    bool isReachableViaWWAN() const { return status_ == NetworkReachabilityStatus::ReachableViaWWAN; }
    bool isReachableViaWiFi() const { return status_ == NetworkReachabilityStatus::ReachableViaWiFi; }

    // Called on the main run loop with each new status, before the
    // notification is posted.
    void setReachabilityStatusChangeBlock(std::function<void(NetworkReachabilityStatus)> block) {
        changed_ = std::move(block);
    }

    // Reachable when the reachable flag is set and no connection must first
    // be set up by the user; over the mobile network when the path is WWAN.
    // Flags that cannot be read count as not reachable.
    static NetworkReachabilityStatus statusForFlags(std::optional<std::uint32_t> flags);

private:
    void take(NetworkReachabilityStatus status);

    std::shared_ptr<Reachability> target_;
    NetworkReachabilityStatus status_ = NetworkReachabilityStatus::Unknown;
    std::function<void(NetworkReachabilityStatus)> changed_;
};

}  // namespace net
