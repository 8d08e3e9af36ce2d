/*
 * Wraps one platform reachability target per probe and turns its flags into the network monitor's
 * status values. The factories choose an IPv4 address: a host's literal or mapped address, the
 * zero address, or the link-local network. They hand it to net::Reachability and build a probe
 * only when that target exists, so target_ is never null afterwards. startNotifier routes the
 * target's change callback through a weak pointer into flagsChanged, which posts a notification.
 * Observers then read currentReachabilityStatus, which uses the local Wi-Fi rule or the general
 * rule according to the kind.
 */
#include "service/ReachabilityProbe.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "foundation/NotificationCenter.h"

namespace vantuo {

namespace {

// Lower-cases both sides byte by byte, so "API.test" matches "api.test"; strings of different
// length never match.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Only dotted IPv4 text that inet_pton accepts gives a value, and that value stays in network byte
// order, as s_addr holds it, ready for a sockaddr_in.
std::optional<std::uint32_t> parseIPv4(const std::string& text) {
    in_addr address{};
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
    return address.s_addr;
}

// Keeps empty fields because the loop runs until start passes the end: "" gives one empty part,
// and "a,b," gives "a", "b" and "".
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

constexpr std::uint32_t kLinkLocalNetwork = 0xA9FE0000;  // 169.254.0.0, host order

}  // namespace

ReachabilityProbe::ReachabilityProbe(Kind kind, std::string hostName, std::shared_ptr<net::Reachability> target)
    : kind_(kind), hostName_(std::move(hostName)), target_(std::move(target)) {}

// The destructor unschedules the target in any case, so owners need not call stopNotifier
// themselves.
ReachabilityProbe::~ReachabilityProbe() { stopNotifier(); }

// Null when net::Reachability returns no target for the address; the constructor is private, hence
// new rather than make_shared.
std::shared_ptr<ReachabilityProbe> ReachabilityProbe::make(Kind kind, std::string hostName, std::uint32_t address) {
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_addr.s_addr = address;
    auto target = net::Reachability::withAddress(socketAddress);
    if (!target) return nullptr;
    return std::shared_ptr<ReachabilityProbe>(new ReachabilityProbe(kind, std::move(hostName), std::move(target)));
}

std::shared_ptr<ReachabilityProbe> ReachabilityProbe::reachabilityWithHostName(const std::string& hostName) {
    if (hostName.empty()) return nullptr;
    // A name that is neither a literal nor mapped gets the zero address, the same route the
    // internet probe watches, while hostName_ still records the name.
    return make(Kind::Host, hostName, mappedAddressForHost(hostName).value_or(0));
}

std::shared_ptr<ReachabilityProbe> ReachabilityProbe::reachabilityForInternetConnection() {
    return make(Kind::Internet, {}, 0);
}

std::shared_ptr<ReachabilityProbe> ReachabilityProbe::reachabilityForLocalWiFi() {
    // htonl turns the host-order constant into the network order that s_addr expects.
    return make(Kind::LocalWiFi, {}, htonl(kLinkLocalNetwork));
}

std::optional<std::uint32_t> ReachabilityProbe::mappedAddressForHost(const std::string& hostName) {
    if (auto literal = parseIPv4(hostName)) return literal;
    const char* map = std::getenv("VANTUO_HOSTS_MAP");
    if (!map) return std::nullopt;
    // "host:port:address" entries, comma separated (the network engine's
    // form); a fourth field (a port to connect to) is allowed.
    for (const std::string& entry : split(map, ',')) {
        const auto fields = split(entry, ':');
        if (fields.size() < 3 || !equalsIgnoringCase(fields[0], hostName)) continue;
        if (auto address = parseIPv4(fields[2])) return address;
    }
    return std::nullopt;
}

bool ReachabilityProbe::startNotifier() {
    // shared_from_this requires the probe to be owned by a shared pointer, which every factory
    // ensures; holding only a weak pointer keeps the scheduled target from keeping its probe
    // alive, and a report after the probe is gone does nothing.
    std::weak_ptr<ReachabilityProbe> weak = std::static_pointer_cast<ReachabilityProbe>(shared_from_this());
    // The flags handed to the callback are ignored; observers read them again through the probe.
    target_->setCallback([weak](std::uint32_t) {
        if (auto self = weak.lock()) self->flagsChanged();
    });
    return target_->scheduleOnMainRunLoop();
}

void ReachabilityProbe::stopNotifier() { target_->unschedule(); }

void ReachabilityProbe::flagsChanged() {
    ns::Notification note;
    note.name = kNetworkReachabilityChangedNotification;
    note.sender = this;
    note.object = ns::Value(shared_from_this());
    ns::NotificationCenter::defaultCenter().post(note);
}

NetworkMonitorStatus ReachabilityProbe::currentReachabilityStatus() const {
    const auto flags = target_->flags();
    // Flags that cannot be read count as not reachable.
    if (!flags) return NetworkMonitorStatusNotReachable;
    return kind_ == Kind::LocalWiFi ? localWiFiStatusForFlags(*flags) : statusForFlags(*flags);
}

bool ReachabilityProbe::connectionRequired() const {
    const auto flags = target_->flags();
    return flags && (*flags & net::kReachabilityFlagsConnectionRequired);
}

// Reachable plus connection-required alone gives not reachable; adding on-traffic without
// intervention-required raises it to Wi-Fi; adding the cellular flag then makes it mobile.
NetworkMonitorStatus ReachabilityProbe::statusForFlags(std::uint32_t flags) {
    if (!(flags & net::kReachabilityFlagsReachable)) return NetworkMonitorStatusNotReachable;
    NetworkMonitorStatus status = NetworkMonitorStatusNotReachable;
    // Reachable without setting up a connection first: the local network.
    if (!(flags & net::kReachabilityFlagsConnectionRequired)) status = NetworkMonitorStatusWiFi;
    // A connection made on demand or on traffic counts, unless the user has
    // to step in.
    if ((flags & (net::kReachabilityFlagsConnectionOnDemand | net::kReachabilityFlagsConnectionOnTraffic)) &&
        !(flags & net::kReachabilityFlagsInterventionRequired))
        status = NetworkMonitorStatusWiFi;
    // The cellular flag overrides either earlier result, but only once the reachable test has
    // passed.
    if (flags & net::kReachabilityFlagsIsWWAN) status = NetworkMonitorStatusMobile;
    return status;
}

NetworkMonitorStatus ReachabilityProbe::localWiFiStatusForFlags(std::uint32_t flags) {
    // Unlike statusForFlags, a required connection does not matter here.
    if ((flags & net::kReachabilityFlagsReachable) && !(flags & net::kReachabilityFlagsIsWWAN))
        return NetworkMonitorStatusWiFi;
    return NetworkMonitorStatusNotReachable;
}

}  // namespace vantuo
