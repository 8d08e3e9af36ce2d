#pragma once

#include <netinet/in.h>

#include <memory>
#include <mutex>
#include <string>

#include "foundation/Object.h"
#include "net/Reachability.h"

namespace vantuo {

// The engine's network kinds.
enum QZNetworkStatus : unsigned {
    QZNotReachable = 0,
    QZReachableViaWWAN = 1,
    QZReachableViaWiFi = 2,
};

// Posted on the default notification centre, object the reachability, each
// time a started notifier sees a change.
inline constexpr const char* kQZNetworkReachabilityChangedNotification = "QZNetworkReachabilityChangedNotification";

// Whether the internet can be reached, and over which kind of network.
// Main thread only.
class QZReachability : public ns::Object {
public:
    static constexpr const char* kInternetConnectionKey = "QZInternetConnection";

    // Watches the zero address, keyed "QZInternetConnection"; null when the
    // platform cannot make the target.
    static std::shared_ptr<QZReachability> reachabilityForInternetConnection();
    // Watches any IPv4 address, keyed by its dotted form; null when the
    // platform cannot make the target.
    static std::shared_ptr<QZReachability> reachabilityWithAddress(const sockaddr_in& address);
    // "a.b.c.d" of the address bytes in network order.
    static std::string makeAddressKey(const sockaddr_in& address);

    ~QZReachability() override;

    // True when the change callback is set and the target scheduled on the
    // main run loop.
    bool startNotifier();
    void stopNotifier();

    QZNetworkStatus currentReachabilityStatus() const;
    bool isReachable() const { return currentReachabilityStatus() != QZNotReachable; }

    std::string key() const;
    void setKey(std::string key);

    // The status the platform's flags stand for.
    static QZNetworkStatus networkStatusForFlags(std::uint32_t flags);

    std::string className() const override { return "QZReachability"; }
    bool equals(const ns::Object& other) const override;
    std::size_t hash() const override;

private:
    explicit QZReachability(std::shared_ptr<net::Reachability> target) : target_(std::move(target)) {}
    void reachabilityChanged();

    std::shared_ptr<net::Reachability> target_;
    mutable std::mutex keyMutex_;
    std::string key_;
};

}  // namespace vantuo
