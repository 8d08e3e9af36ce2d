/*
 * Maps reachability flags for the zero IPv4 address to a NetworkReachabilityStatus and follows
 * changes through a Reachability target scheduled on the main run loop. take announces each new
 * status to the change block and then on the default notification centre. The shared instance sits
 * in a shared_ptr behind its own mutex, created on demand and dropped by the test reset.
 */
#include "net/NetworkReachabilityManager.h"

#include <netinet/in.h>

#include <mutex>

#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SingletonResets.h"

namespace net {

namespace {

std::mutex gSharedReachabilityManagerMutex;
std::shared_ptr<NetworkReachabilityManager> gSharedReachabilityManager;

[[maybe_unused]] const bool kReachabilityManagerResetRegistered = ns::SingletonResets::add(
    "NetworkReachabilityManager", [] { NetworkReachabilityManager::resetSharedForTesting(); });

}  // namespace

std::shared_ptr<NetworkReachabilityManager> NetworkReachabilityManager::sharedManager() {
    std::lock_guard lock(gSharedReachabilityManagerMutex);
    if (!gSharedReachabilityManager) gSharedReachabilityManager = std::make_shared<NetworkReachabilityManager>();
    return gSharedReachabilityManager;
}

void NetworkReachabilityManager::resetSharedForTesting() {
    std::shared_ptr<NetworkReachabilityManager> dropped;
    {
        std::lock_guard lock(gSharedReachabilityManagerMutex);
        dropped = std::move(gSharedReachabilityManager);
    }
    // Stopping happens after the mutex is released. Anyone still holding the old manager keeps it
    // alive, and the next sharedManager() call creates a new one.
    if (dropped) dropped->stopMonitoring();
}

NetworkReachabilityManager::~NetworkReachabilityManager() { stopMonitoring(); }

NetworkReachabilityStatus NetworkReachabilityManager::statusForFlags(std::optional<std::uint32_t> flags) {
    // With no flags, or without the reachable bit, the result is NotReachable.
    if (!flags || !(*flags & kReachabilityFlagsReachable)) return NetworkReachabilityStatus::NotReachable;
    const bool needsConnection = *flags & kReachabilityFlagsConnectionRequired;
    const bool connectsByItself = (*flags & (kReachabilityFlagsConnectionOnDemand | kReachabilityFlagsConnectionOnTraffic)) &&
                                  !(*flags & kReachabilityFlagsInterventionRequired);
    // For example, Reachable|ConnectionRequired|ConnectionOnTraffic gives ReachableViaWiFi. Adding
    // InterventionRequired to those flags gives NotReachable.
    if (needsConnection && !connectsByItself) return NetworkReachabilityStatus::NotReachable;
    return (*flags & kReachabilityFlagsIsWWAN) ? NetworkReachabilityStatus::ReachableViaWWAN
                                               : NetworkReachabilityStatus::ReachableViaWiFi;
}

void NetworkReachabilityManager::startMonitoring() {
    stopMonitoring();
    // The zeroed sockaddr_in stands for address 0, whose route the backend treats as the internet.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    target_ = Reachability::withAddress(any);
    if (!target_) return;
    // The target lives only while monitoring, and this manager outlives it.
    target_->setCallback([this](std::uint32_t flags) { take(statusForFlags(flags)); });
    // If scheduling fails, target_ is kept, so isMonitoring() stays true while the status is read
    // only once.
    if (!target_->scheduleOnMainRunLoop())
        ns::Log::warning("reachability", "network changes cannot be followed; the status is read once");
    take(statusForFlags(target_->flags()));
}

void NetworkReachabilityManager::stopMonitoring() {
    if (!target_) return;
    target_->unschedule();
    target_.reset();
    // Unknown is set silently, with no block call or notification.
    status_ = NetworkReachabilityStatus::Unknown;
}

void NetworkReachabilityManager::take(NetworkReachabilityStatus status) {
    // Monitoring starts from Unknown, which no flags give: the first status
    // is always announced.
    if (status == status_) return;
    // status_ is updated first, so the block and the notification observers read the new status.
    status_ = status;
    if (changed_) changed_(status);
    ns::NotificationCenter::defaultCenter().post(
        kNetworkingReachabilityDidChangeNotification, this,
        ns::Value::dict({{kNetworkingReachabilityNotificationStatusItem, ns::Value(static_cast<long long>(status))}}));
}

}  // namespace net
