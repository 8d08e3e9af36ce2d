/*
 * Works out reachability flags for an IPv4 address and tells watchers when the network may have
 * changed. The Linux backend picks the most specific route that is up from the route file and
 * inspects its interface under the sysfs directory. It learns of changes from a netlink socket on
 * the main run loop, or from a polling timer; one monitor serves all watchers, started by the
 * first watch and stopped by the last unwatch. The fake backend serves flags set by tests.
 * Reachability reads through the process-wide backend and calls its callback only when a change
 * brings different flags.
 */
#include "net/Reachability.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"

namespace net {

namespace {

constexpr const char* kReachabilityLogCategory = "reachability";

// A missing or unreadable file gives an empty string.
std::string readFirstLine(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

struct Interface {
    bool up = false;
    bool wireless = false;
    bool mobile = false;
    bool loopback = false;
};

Interface inspect(const std::string& dir, const std::string& name) {
    Interface iface;
    const std::filesystem::path root = std::filesystem::path(dir) / name;
    std::error_code ec;
    unsigned long flags = 0;
    const std::string flagsText = readFirstLine(root / "flags");
    // The flags file is in hex; an empty one leaves flags at 0, so the interface counts as down.
    if (!flagsText.empty()) flags = std::strtoul(flagsText.c_str(), nullptr, 16);
    const std::string operstate = readFirstLine(root / "operstate");
    // "unknown" is what tunnels and loopback report while they work.
    iface.up = (flags & IFF_UP) && (operstate == "up" || operstate == "unknown");
    iface.loopback = flags & IFF_LOOPBACK;
    iface.wireless = std::filesystem::exists(root / "wireless", ec) || std::filesystem::exists(root / "phy80211", ec);
    // Only a name starting with "wwan" counts as mobile.
    iface.mobile = name.rfind("wwan", 0) == 0;
    return iface;
}

}  // namespace

// ---------------------------------------------------------------------------
// Linux

LinuxReachabilityBackend::LinuxReachabilityBackend(std::string routeFile, std::string interfacesDir)
    : routeFile_(std::move(routeFile)), interfacesDir_(std::move(interfacesDir)) {}

LinuxReachabilityBackend::~LinuxReachabilityBackend() { stopMonitor(); }

std::optional<std::uint32_t> LinuxReachabilityBackend::flagsForAddress(std::uint32_t address) {
    // Loopback never leaves the machine.
    if ((ntohl(address) >> 24) == 127) {
        return kReachabilityFlagsReachable | kReachabilityFlagsIsLocalAddress | kReachabilityFlagsIsDirect;
    }
    std::ifstream in(routeFile_);
    // An unreadable table gives no flags, which statusForFlags treats as NotReachable.
    if (!in) return std::nullopt;
    std::string line;
    std::getline(in, line);  // column titles
    bool found = false;
    std::uint32_t bestMask = 0;
    std::uint32_t bestMetric = 0;
    std::uint32_t flags = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        unsigned long destination = 0, gateway = 0, routeFlags = 0, refCount = 0, use = 0, metric = 0, mask = 0;
        fields >> name >> std::hex >> destination >> gateway >> routeFlags >> std::dec >> refCount >> use >> metric >>
            std::hex >> mask;
        // A line that fails to parse, or a route that is not up, is skipped.
        if (!fields || !(routeFlags & 0x1 /* RTF_UP */)) continue;
        // /proc/net/route prints addresses in host byte order of the kernel,
        // which is how they compare with a network-order address here.
        const auto dest = static_cast<std::uint32_t>(destination);
        const auto netmask = static_cast<std::uint32_t>(mask);
        // For address 0 this matches only routes whose destination is zero.
        if ((address & netmask) != dest) continue;
        const std::uint32_t maskLength = __builtin_popcount(netmask);
        // A longer mask wins, and on equal masks a lower metric wins. A /24 route beats a /0
        // route, and a /0 route with metric 600 loses to an earlier /0 route with metric 100. The
        // interface is not inspected for a route that would lose.
        if (found && (maskLength < bestMask || (maskLength == bestMask && metric >= bestMetric))) continue;
        const Interface iface = inspect(interfacesDir_, name);
        // A route on a down interface is skipped, so a less specific route can still be chosen.
        if (!iface.up) continue;
        found = true;
        bestMask = maskLength;
        bestMetric = static_cast<std::uint32_t>(metric);
        flags = kReachabilityFlagsReachable;
        if (iface.mobile) flags |= kReachabilityFlagsIsWWAN;
        // A route without gateway reaches the address directly; the zero
        // address stands for the internet and never counts as direct.
        if (gateway == 0 && address != 0) flags |= kReachabilityFlagsIsDirect;
    }
    // A readable table with no usable route gives 0 rather than no flags.
    return found ? flags : 0u;
}

ReachabilityBackend::WatchId LinuxReachabilityBackend::watch(ChangeHandler handler) {
    // Only the first watcher starts the monitor. startMonitor falls back to polling, so this path
    // never returns 0.
    if (handlers_.empty() && !startMonitor()) return 0;
    const WatchId id = nextId_++;
    handlers_[id] = std::move(handler);
    return id;
}

void LinuxReachabilityBackend::unwatch(WatchId id) {
    handlers_.erase(id);
    if (handlers_.empty()) stopMonitor();
}

bool LinuxReachabilityBackend::startMonitor() {
    // The socket is non-blocking, so the drain loop ends once recv has no more messages.
    socket_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (socket_ >= 0) {
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        // The socket subscribes to link, IPv4 route and IPv4 address events.
        local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV4_IFADDR;
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0) {
            source_ = ns::RunLoop::main().addSource(socket_, ns::RunLoop::kReadable, [this](unsigned) {
                // Drain the messages; their content does not matter, the
                // listeners read the routing table again.
                char buffer[8192];
                while (::recv(socket_, buffer, sizeof buffer, 0) > 0) {
                }
                notify();
            });
            return true;
        }
        ::close(socket_);
        socket_ = -1;
    }
    ns::Log::info(kReachabilityLogCategory, "no rtnetlink socket; polling the routing table");
    // The timer repeats every kPollSeconds and re-checks on each tick, whether or not anything
    // changed.
    pollTimer_ = ns::Timer::scheduled(kPollSeconds, true, [this](ns::Timer&) { notify(); });
    return true;
}

void LinuxReachabilityBackend::stopMonitor() {
    // Each resource is released only if present, so calling stopMonitor twice, or before any
    // start, does nothing more.
    if (source_) ns::RunLoop::main().removeSource(source_);
    source_ = 0;
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    if (pollTimer_) pollTimer_->invalidate();
    pollTimer_.reset();
}

void LinuxReachabilityBackend::notify() {
    // A handler may unwatch while we iterate.
    std::vector<ChangeHandler> handlers;
    // The handlers are copied first, so a handler that unwatches cannot disturb the loop.
    for (auto& [id, handler] : handlers_) handlers.push_back(handler);
    for (auto& handler : handlers) handler();
}

// ---------------------------------------------------------------------------
// Fake

FakeReachabilityBackend::FakeReachabilityBackend(Network network) { setNetwork(network); }

void FakeReachabilityBackend::setNetwork(Network network) {
    switch (network) {
        case Network::None:
            setFlags(0);
            break;
        case Network::WiFi:
            setFlags(kReachabilityFlagsReachable);
            break;
        case Network::Mobile:
            setFlags(kReachabilityFlagsReachable | kReachabilityFlagsIsWWAN);
            break;
    }
}

// A change is announced even when the flags did not change; Reachability::check filters repeats
// out.
void FakeReachabilityBackend::setFlags(std::uint32_t flags) {
    flags_ = flags;
    changed();
}

void FakeReachabilityBackend::setUnreadable() {
    flags_.reset();
    changed();
}

std::optional<std::uint32_t> FakeReachabilityBackend::flagsForAddress(std::uint32_t) { return flags_; }

ReachabilityBackend::WatchId FakeReachabilityBackend::watch(ChangeHandler handler) {
    const WatchId id = nextId_++;
    handlers_[id] = std::move(handler);
    return id;
}

void FakeReachabilityBackend::unwatch(WatchId id) { handlers_.erase(id); }

void FakeReachabilityBackend::changed() {
    for (auto& [id, handler] : handlers_) {
        // Posted, as the platform calls back from the run loop, not from
        // inside the change.
        ns::RunLoop::main().post([this, alive = std::weak_ptr<bool>(alive_), id = id] {
            if (alive.expired()) return;
            auto it = handlers_.find(id);
            if (it != handlers_.end()) {
                // The handler is copied, so it may unwatch itself while it runs.
                auto handler = it->second;
                handler();
            }
        });
    }
}

// ---------------------------------------------------------------------------
// Reachability

namespace {

std::mutex backendMutex;
std::shared_ptr<ReachabilityBackend>& installedBackend() {
    static std::shared_ptr<ReachabilityBackend> backend;
    return backend;
}

std::shared_ptr<ReachabilityBackend> currentBackend() {
    std::lock_guard lock(backendMutex);
    auto& backend = installedBackend();
    // Without an installed backend, a Linux backend with its default paths is created on first
    // use.
    if (!backend) backend = std::make_shared<LinuxReachabilityBackend>();
    return backend;
}

}  // namespace

ReachabilityBackend& Reachability::backend() { return *currentBackend(); }

// Later flags() and scheduleOnMainRunLoop calls use the new backend. An existing watch stays on
// the backend it started with.
void Reachability::setBackend(std::shared_ptr<ReachabilityBackend> backend) {
    std::lock_guard lock(backendMutex);
    installedBackend() = std::move(backend);
}

std::shared_ptr<Reachability> Reachability::withAddress(const sockaddr_in& address) {
    if (address.sin_family != AF_INET) return nullptr;
    // The object is owned by a shared_ptr, so weak_from_this works in scheduleOnMainRunLoop.
    return std::shared_ptr<Reachability>(new Reachability(address.sin_addr.s_addr));
}

Reachability::~Reachability() { unschedule(); }

// This reads the currently installed backend, not the one being watched.
std::optional<std::uint32_t> Reachability::flags() const { return currentBackend()->flagsForAddress(address_); }

bool Reachability::scheduleOnMainRunLoop() {
    // Scheduling twice keeps the single existing watch.
    if (watch_) return true;
    // The baseline keeps the first change callback from firing for flags that were already
    // current.
    lastFlags_ = flags();
    watchedBackend_ = currentBackend();
    std::weak_ptr<Reachability> weak = weak_from_this();
    // The handler holds only a weak reference, so the backend does not keep this object alive;
    // after it is destroyed, the handler does nothing.
    watch_ = watchedBackend_->watch([weak] {
        if (auto self = weak.lock()) self->check();
    });
    // A watch id of 0 means the backend refused the watch.
    if (!watch_) watchedBackend_.reset();
    return watch_ != 0;
}

void Reachability::unschedule() {
    if (watch_ && watchedBackend_) watchedBackend_->unwatch(watch_);
    watch_ = 0;
    watchedBackend_.reset();
}

void Reachability::check() {
    if (!watch_ || !watchedBackend_) return;
    const auto now = watchedBackend_->flagsForAddress(address_);
    // The optionals are compared, so unreadable flags differ from 0. A fake going from flags 0 to
    // unreadable calls back with 0, which the manager's status ignores as unchanged.
    if (now == lastFlags_) return;
    lastFlags_ = now;
    if (callback_) callback_(now.value_or(0));
}

}  // namespace net
