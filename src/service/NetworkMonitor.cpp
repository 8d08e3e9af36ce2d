/*
 * Keeps one process-wide monitor behind a mutex and, when it is first created, subscribes it to
 * reachability change notifications and then builds three probes. configure derives a bare host
 * name from the API base address, then makes, starts and reads the host, internet and local Wi-Fi
 * probes in that order, so the status left afterwards is the one the last take call set. Later
 * notifications reach the monitor through a weak pointer and change the status only when the
 * reporting probe is one of its own three.
 */
#include "service/NetworkMonitor.h"

#include <mutex>
#include <string>

#include "foundation/SingletonResets.h"
#include "service/VTOAPI.h"

namespace vantuo {

namespace {

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kResetRegistered =
    ns::SingletonResets::add("NetworkMonitor", [] { NetworkMonitor::resetSharedInstanceForTesting(); });

// Guards gShared, which both sharedInstance and resetSharedInstanceForTesting touch.
std::mutex gSharedMutex;
std::shared_ptr<NetworkMonitor> gShared;

std::string removeAll(std::string text, std::string_view what) {
    for (std::size_t pos; (pos = text.find(what)) != std::string::npos;) text.erase(pos, what.size());
    return text;
}

}  // namespace

// Only the call that created the instance configures it, and it does so after the lock is
// released; configure needs weak_from_this, which works because make_shared already owns the
// object.
std::shared_ptr<NetworkMonitor> NetworkMonitor::sharedInstance() {
    std::shared_ptr<NetworkMonitor> monitor;
    {
        std::lock_guard lock(gSharedMutex);
        if (gShared) return gShared;
        monitor = gShared = std::make_shared<NetworkMonitor>();
    }
    monitor->configure();
    return monitor;
}

void NetworkMonitor::resetSharedInstanceForTesting() {
    std::lock_guard lock(gSharedMutex);
    gShared.reset();
}

void NetworkMonitor::configure() {
    std::weak_ptr<NetworkMonitor> weak = weak_from_this();
    observation_ = ns::NotificationCenter::defaultCenter().addObserver(
        kNetworkReachabilityChangedNotification, nullptr, nullptr, [weak](const ns::Notification& note) {
            if (auto self = weak.lock()) self->reachabilityChanged(note);
        });

    // The bare host: the base address without its scheme and slashes.
    const auto base = VTOAPI::apiUrlForKey(vantuo::vto_applicationLanguageKey());
    // With no base address the host stays empty, and the host probe is still requested for it.
    std::string host = base ? removeAll(removeAll(*base, "https://"), "/") : std::string();
    // A local service's port is not part of the host name.
    if (const auto colon = host.find(':'); colon != std::string::npos) host.erase(colon);
    hostReachability_ = ReachabilityProbe::reachabilityWithHostName(host);
    take(hostReachability_);

    internetReachability_ = ReachabilityProbe::reachabilityForInternetConnection();
    take(internetReachability_);

    wifiReachability_ = ReachabilityProbe::reachabilityForLocalWiFi();
    take(wifiReachability_);
}

// A probe that could not be made sets the status to not reachable and is not started.
void NetworkMonitor::take(const std::shared_ptr<ReachabilityProbe>& probe) {
    if (!probe) {
        netStatus_ = NetworkMonitorStatusNotReachable;
        return;
    }
    probe->startNotifier();
    netStatus_ = probe->currentReachabilityStatus();
}

void NetworkMonitor::reachabilityChanged(const ns::Notification& notification) {
    // updateWithReachability returns on a null probe, so a notification whose object yields none
    // leaves the status as it was.
    auto probe = notification.object.getObjectAs<ReachabilityProbe>();
    updateWithReachability(probe.get());
}

// Matches by pointer identity, so an equal but separate probe does not count.
void NetworkMonitor::updateWithReachability(const ReachabilityProbe* probe) {
    if (!probe) return;
    if (probe == hostReachability_.get() || probe == internetReachability_.get() || probe == wifiReachability_.get())
        netStatus_ = probe->currentReachabilityStatus();
}

}  // namespace vantuo
