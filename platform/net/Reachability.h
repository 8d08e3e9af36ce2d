#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/RunLoop.h"
#include "foundation/Timer.h"

namespace net {

// Reachability flags with the platform's bit values, so that code written
// against the platform's rules reads them unchanged.
enum ReachabilityFlags : std::uint32_t {
    kReachabilityFlagsTransientConnection = 1u << 0,
    kReachabilityFlagsReachable = 1u << 1,
    kReachabilityFlagsConnectionRequired = 1u << 2,
    kReachabilityFlagsConnectionOnTraffic = 1u << 3,
    kReachabilityFlagsInterventionRequired = 1u << 4,
    kReachabilityFlagsConnectionOnDemand = 1u << 5,
    kReachabilityFlagsIsLocalAddress = 1u << 16,
    kReachabilityFlagsIsDirect = 1u << 17,
    kReachabilityFlagsIsWWAN = 1u << 18,
};

// Where the flags come from. The Linux backend reads the routing table; tests
// install a FakeReachabilityBackend and drive it. Main thread only.
class ReachabilityBackend {
public:
    using ChangeHandler = std::function<void()>;
    using WatchId = std::uint64_t;

    virtual ~ReachabilityBackend() = default;
    // Flags for reaching an IPv4 address (network byte order); 0.0.0.0 means
    // the internet in general. Absent when they cannot be read.
    virtual std::optional<std::uint32_t> flagsForAddress(std::uint32_t addressNetworkOrder) = 0;
    // Calls the handler on the main run loop whenever the network may have
    // changed (listeners compare flags themselves). 0 when watching failed.
    virtual WatchId watch(ChangeHandler handler) = 0;
    virtual void unwatch(WatchId id) = 0;
};

// Linux: an address is reachable through the most specific route of an
// interface that is up (/proc/net/route, /sys/class/net/<if>/operstate and
// flags). A wireless interface (/sys/class/net/<if>/wireless or phy80211)
// counts as Wi-Fi, wwan* as mobile (IsWWAN), and any other (ethernet) as
// Wi-Fi. Changes are noticed through an rtnetlink socket on the main run
// loop, or by polling every few seconds when no such socket can be opened.
class LinuxReachabilityBackend final : public ReachabilityBackend {
public:
    // Roots of the files read, for tests: "/proc/net/route" and
    // "/sys/class/net".
    explicit LinuxReachabilityBackend(std::string routeFile = "/proc/net/route",
                                      std::string interfacesDir = "/sys/class/net");
    ~LinuxReachabilityBackend() override;

    std::optional<std::uint32_t> flagsForAddress(std::uint32_t addressNetworkOrder) override;
    WatchId watch(ChangeHandler handler) override;
    void unwatch(WatchId id) override;

    static constexpr double kPollSeconds = 5;

private:
    bool startMonitor();
    void stopMonitor();
    void notify();

    std::string routeFile_;
    std::string interfacesDir_;
    std::map<WatchId, ChangeHandler> handlers_;
    WatchId nextId_ = 1;
    int socket_ = -1;
    ns::RunLoop::SourceId source_ = 0;
    ns::TimerPtr pollTimer_;
};

// A network that tests switch at will: no network, Wi-Fi, mobile, or any
// flags. Every change calls the watchers on the main run loop (posted).
class FakeReachabilityBackend final : public ReachabilityBackend {
public:
    enum class Network { None, WiFi, Mobile };

    explicit FakeReachabilityBackend(Network network = Network::WiFi);

    void setNetwork(Network network);
    void setFlags(std::uint32_t flags);
    // Flags cannot be read (the platform's failure case).
    void setUnreadable();

    std::optional<std::uint32_t> flagsForAddress(std::uint32_t addressNetworkOrder) override;
    WatchId watch(ChangeHandler handler) override;
    void unwatch(WatchId id) override;

    std::size_t watcherCount() const { return handlers_.size(); }

private:
    void changed();

    std::optional<std::uint32_t> flags_;
    std::map<WatchId, ChangeHandler> handlers_;
    WatchId nextId_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The platform's reachability target for one IPv4 address. Main thread only.
class Reachability : public std::enable_shared_from_this<Reachability> {
public:
    using Callback = std::function<void(std::uint32_t flags)>;

    // The process's backend: the Linux one unless a test installed another.
    static ReachabilityBackend& backend();
    // Installs a backend for the whole process; nullptr restores Linux.
    static void setBackend(std::shared_ptr<ReachabilityBackend> backend);

    static std::shared_ptr<Reachability> withAddress(const sockaddr_in& address);
    ~Reachability();

    std::uint32_t addressNetworkOrder() const { return address_; }

    // Current flags; absent when they cannot be read.
    std::optional<std::uint32_t> flags() const;
    // The callback runs on the main run loop each time the flags change while
    // scheduled.
    void setCallback(Callback callback) { callback_ = std::move(callback); }
    bool scheduleOnMainRunLoop();
    void unschedule();
    bool isScheduled() const { return watch_ != 0; }

private:
    explicit Reachability(std::uint32_t address) : address_(address) {}
    void check();

    std::uint32_t address_;
    Callback callback_;
    ReachabilityBackend::WatchId watch_ = 0;
    std::shared_ptr<ReachabilityBackend> watchedBackend_;
    std::optional<std::uint32_t> lastFlags_;
};

}  // namespace net
