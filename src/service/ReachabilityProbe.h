#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Object.h"
#include "net/Reachability.h"

namespace vantuo {

// Posted on the default notification centre, object and sender the probe,
// each time a started probe sees its flags change.
inline constexpr const char* kNetworkReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

// The network monitor's numbering (not the stream engine's: there 1 is the
// mobile network and 2 Wi-Fi).
enum NetworkMonitorStatus : long {
    NetworkMonitorStatusNotReachable = 0,
    NetworkMonitorStatusWiFi = 1,
    NetworkMonitorStatusMobile = 2,
};

// One watched target over the platform's network reachability: a host, the
// internet connection, or the local Wi-Fi. Main thread only.
//
// A host is watched through the route that reaches it: its address when the
// name is an IPv4 literal or VANTUO_HOSTS_MAP maps it (a local test service),
// else the internet route, since the service's hosts are public. No name is
// resolved here, so creating a probe never blocks on DNS.
class ReachabilityProbe : public ns::Object {
public:
    enum class Kind { Host, Internet, LocalWiFi };

    // Null when the host name is empty.
    static std::shared_ptr<ReachabilityProbe> reachabilityWithHostName(const std::string& hostName);
    // The zero address.
    static std::shared_ptr<ReachabilityProbe> reachabilityForInternetConnection();
    // The link-local network (169.254.0.0); its status is only Wi-Fi or not
    // reachable.
    static std::shared_ptr<ReachabilityProbe> reachabilityForLocalWiFi();

    ~ReachabilityProbe() override;

    // Change reports on the main run loop, each posting
    // kNetworkReachabilityChangedNotification. True when watching started.
    bool startNotifier();
    void stopNotifier();

    // Not reachable without the reachable flag (or when the flags cannot be
    // read); mobile on a cellular path; otherwise Wi-Fi, unless a connection
    // would first have to be set up by the user.
    NetworkMonitorStatus currentReachabilityStatus() const;
    bool connectionRequired() const;
    bool isReachable() const { return currentReachabilityStatus() != NetworkMonitorStatusNotReachable; }

    Kind kind() const { return kind_; }
    // The watched host name ("" for the internet and local Wi-Fi probes).
    const std::string& hostName() const { return hostName_; }

    static NetworkMonitorStatus statusForFlags(std::uint32_t flags);
    // The local Wi-Fi rule: reachable and not over the mobile network. The
    // Linux routing table rarely carries a link-local route, so a direct
    // route is not required as it is on the platform.
    static NetworkMonitorStatus localWiFiStatusForFlags(std::uint32_t flags);

    // The IPv4 address (network order) VANTUO_HOSTS_MAP gives the host, or
    // the host itself as a literal; absent otherwise.
    static std::optional<std::uint32_t> mappedAddressForHost(const std::string& hostName);

    std::string className() const override { return "ReachabilityProbe"; }

private:
    ReachabilityProbe(Kind kind, std::string hostName, std::shared_ptr<net::Reachability> target);
    static std::shared_ptr<ReachabilityProbe> make(Kind kind, std::string hostName, std::uint32_t address);
    void flagsChanged();

    Kind kind_;
    std::string hostName_;
    std::shared_ptr<net::Reachability> target_;
};

}  // namespace vantuo
