#pragma once

#include <memory>

#include "foundation/NotificationCenter.h"
#include "service/ReachabilityProbe.h"

namespace vantuo {

// Watches whether the web service's API host, the internet and the local
// Wi-Fi can be reached. The landing screen asks the host probe before it
// contacts the service; the REST client refreshes played stations only when
// the last report said Wi-Fi. Main thread only.
//
// The host is taken from the base address once, at creation, so an
// environment switch reaches the monitor at the next launch.
class NetworkMonitor : public std::enable_shared_from_this<NetworkMonitor> {
public:
    // The process's monitor; the first call creates and configures it.
    static std::shared_ptr<NetworkMonitor> sharedInstance();
    // Drops the shared monitor (tests that simulate a new process).
    static void resetSharedInstanceForTesting();

    NetworkMonitor() = default;
    NetworkMonitor(const NetworkMonitor&) = delete;
    NetworkMonitor& operator=(const NetworkMonitor&) = delete;

    // Observes the probes' change reports, then makes, starts and reads the
    // host, internet and local Wi-Fi probes in that order: afterwards
    // netStatus holds the local Wi-Fi probe's status.
    void configure();

    const std::shared_ptr<ReachabilityProbe>& hostReachability() const { return hostReachability_; }
    const std::shared_ptr<ReachabilityProbe>& internetReachability() const { return internetReachability_; }
    const std::shared_ptr<ReachabilityProbe>& wifiReachability() const { return wifiReachability_; }

    // The status of the probe that reported last.
    NetworkMonitorStatus netStatus() const { return netStatus_; }

    void reachabilityChanged(const ns::Notification& notification);
    // Takes the probe's current status when it is one of the monitor's
    // three; reports of other probes are ignored.
    void updateWithReachability(const ReachabilityProbe* probe);

private:
    void take(const std::shared_ptr<ReachabilityProbe>& probe);

    std::shared_ptr<ReachabilityProbe> hostReachability_;
    std::shared_ptr<ReachabilityProbe> internetReachability_;
    std::shared_ptr<ReachabilityProbe> wifiReachability_;
    NetworkMonitorStatus netStatus_ = NetworkMonitorStatusNotReachable;
    ns::NotificationCenter::Token observation_;
};

}  // namespace vantuo
