/*
 * Drives NetworkMonitor and ReachabilityProbe against a fake reachability backend whose flags are
 * set per IPv4 address. A hosts-map environment variable gives the API host an address of its own,
 * so its probe can be switched apart from the internet-route and link-local probes. Flag changes
 * reach the probes only through handlers posted to the main run loop, so each change is followed
 * by runUntilIdle before any check. Further tests cover the pure rules that turn flags into a
 * status and the parsing of host-map entries.
 */
#include "service/NetworkMonitor.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "net/Reachability.h"
#include "service/VTOAPI.h"
#include "support/TestEnvironment.h"

using namespace vantuo;

namespace {

using net::kReachabilityFlagsConnectionOnDemand;
using net::kReachabilityFlagsConnectionOnTraffic;
using net::kReachabilityFlagsConnectionRequired;
using net::kReachabilityFlagsInterventionRequired;
using net::kReachabilityFlagsIsDirect;
using net::kReachabilityFlagsIsWWAN;
using net::kReachabilityFlagsReachable;
using net::kReachabilityFlagsTransientConnection;

// Reachable alone means a non-cellular network; adding IsWWAN makes it the mobile network.
constexpr std::uint32_t kWiFi = kReachabilityFlagsReachable;
constexpr std::uint32_t kMobile = kReachabilityFlagsReachable | kReachabilityFlagsIsWWAN;

// Gives the address in network byte order, the same form the backend is queried with.
std::uint32_t address(const char* text) {
    in_addr a{};
    ::inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

// A network whose flags differ by address: the internet route, the
// link-local network and single hosts can be switched one by one.
class AddressNetwork final : public net::ReachabilityBackend {
public:
    explicit AddressNetwork(std::uint32_t everywhere) : default_(everywhere) {}

    // Stores the flags and then posts every registered handler to the main run loop instead of
    // calling it directly. The new flags are therefore seen only after the run loop runs. Each
    // handler is copied into its task, so it stays usable even if it is unwatched before the task
    // runs.
    void set(const char* where, std::uint32_t flags) {
        flags_[address(where)] = flags;
        for (auto& [id, handler] : handlers_) {
            auto h = handler;
            ns::RunLoop::main().post([h] { h(); });
        }
    }
    // Any address not set explicitly gets the default, so this fake never reports unknown.
    std::optional<std::uint32_t> flagsForAddress(std::uint32_t a) override {
        auto it = flags_.find(a);
        return it == flags_.end() ? default_ : it->second;
    }
    // Ids start at 1 and only grow, so an id is never reused after unwatch.
    WatchId watch(ChangeHandler handler) override {
        handlers_[next_] = std::move(handler);
        return next_++;
    }
    void unwatch(WatchId id) override { handlers_.erase(id); }

private:
    std::uint32_t default_;
    std::map<std::uint32_t, std::uint32_t> flags_;
    std::map<WatchId, ChangeHandler> handlers_;
    WatchId next_ = 1;
};

class NetworkMonitorTest : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        VTOAPI::resetForTesting();
        // The production international host goes to an address of its own.
        const std::string host = *VTOAPI::apiUrlForKey("en");
        apiHost = host.substr(8, host.size() - 9);
        ::setenv("VANTUO_HOSTS_MAP", (apiHost + ":443:10.1.2.3").c_str(), 1);
    }
    void TearDown() override {
        // The monitor is released before the shared instance is reset and the backend is cleared,
        // so its probes go away while the fake backend is still installed.
        monitor.reset();
        NetworkMonitor::resetSharedInstanceForTesting();
        net::Reachability::setBackend(nullptr);
        ::unsetenv("VANTUO_HOSTS_MAP");
        Sandbox::TearDown();
    }
    void useNetwork(std::uint32_t everywhere) {
        network = std::make_shared<AddressNetwork>(everywhere);
        net::Reachability::setBackend(network);
    }
    // configure is called right after construction; the probes checked in the tests are read only
    // after it.
    void makeMonitor() {
        monitor = std::make_shared<NetworkMonitor>();
        monitor->configure();
    }

    std::string apiHost;
    std::shared_ptr<AddressNetwork> network;
    std::shared_ptr<NetworkMonitor> monitor;
};

TEST_F(NetworkMonitorTest, OnWiFiEveryProbeReportsWiFi) {
    useNetwork(kWiFi);
    makeMonitor();
    ASSERT_TRUE(monitor->hostReachability());
    EXPECT_EQ(monitor->hostReachability()->hostName(), apiHost);
    for (const auto& probe : {monitor->hostReachability(), monitor->internetReachability(), monitor->wifiReachability()}) {
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->currentReachabilityStatus(), NetworkMonitorStatusWiFi);
        EXPECT_TRUE(probe->isReachable());
    }
    EXPECT_EQ(monitor->netStatus(), NetworkMonitorStatusWiFi);
}

TEST_F(NetworkMonitorTest, OnTheMobileNetworkTheStartStatusIsTheLocalWiFiProbesUntilAnotherReports) {
    useNetwork(kMobile);
    makeMonitor();
    EXPECT_EQ(monitor->hostReachability()->currentReachabilityStatus(), NetworkMonitorStatusMobile);
    EXPECT_EQ(monitor->netStatus(), NetworkMonitorStatusNotReachable);

    network->set("0.0.0.0", kMobile | kReachabilityFlagsTransientConnection);
    runUntilIdle();
    EXPECT_EQ(monitor->netStatus(), NetworkMonitorStatusMobile);
}

TEST_F(NetworkMonitorTest, AnUnreachableAPIHostReportsNotReachableUntilAnotherProbeReports) {
    useNetwork(kWiFi);
    makeMonitor();
    ASSERT_EQ(monitor->netStatus(), NetworkMonitorStatusWiFi);

    network->set("10.1.2.3", 0);
    runUntilIdle();
    EXPECT_FALSE(monitor->hostReachability()->isReachable());
    EXPECT_TRUE(monitor->internetReachability()->isReachable());
    EXPECT_EQ(monitor->netStatus(), NetworkMonitorStatusNotReachable);

    network->set("169.254.0.0", kWiFi | kReachabilityFlagsIsDirect);
    runUntilIdle();
    EXPECT_EQ(monitor->netStatus(), NetworkMonitorStatusWiFi);
}

// The foreign probe's notification is delivered once with that probe as sender. The monitor
// ignores it, and passing the foreign probe or nullptr to updateWithReachability leaves the status
// unchanged.
TEST_F(NetworkMonitorTest, ReportsOfOtherProbesAreIgnored) {
    useNetwork(kWiFi);
    makeMonitor();
    auto foreign = ReachabilityProbe::reachabilityWithHostName("10.9.9.9");
    ASSERT_TRUE(foreign);
    ASSERT_TRUE(foreign->startNotifier());
    int reports = 0;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        kNetworkReachabilityChangedNotification, foreign.get(), nullptr, [&](const ns::Notification&) { ++reports; });

    network->set("10.9.9.9", 0);
    runUntilIdle();
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(monitor->netStatus(), NetworkMonitorStatusWiFi);
    monitor->updateWithReachability(foreign.get());
    monitor->updateWithReachability(nullptr);
    EXPECT_EQ(monitor->netStatus(), NetworkMonitorStatusWiFi);
}

// The API host here is "vantuo.test:4443", and the watched name must be "api.vantuo.test" with the
// port dropped. The hosts-map entry for that name points it at loopback. With default flags of 0,
// only loopback is reachable, so the internet probe reports unreachable.
TEST_F(NetworkMonitorTest, ALocalServiceIsWatchedByItsHostNameWithoutThePort) {
    ::setenv("VANTUO_API_HOST", "vantuo.test:4443", 1);
    ::setenv("VANTUO_HOSTS_MAP", "api.vantuo.test:4443:127.0.0.1", 1);
    VTOAPI::resetForTesting();
    useNetwork(0);  // no network at all: only the loopback service is there
    network->set("127.0.0.1", kWiFi | kReachabilityFlagsIsDirect);
    makeMonitor();
    ::unsetenv("VANTUO_API_HOST");
    ASSERT_TRUE(monitor->hostReachability());
    EXPECT_EQ(monitor->hostReachability()->hostName(), "api.vantuo.test");
    EXPECT_TRUE(monitor->hostReachability()->isReachable());
    EXPECT_FALSE(monitor->internetReachability()->isReachable());
}

// sharedInstance must create and configure the monitor itself, since wifiReachability exists
// without any call to configure.
TEST_F(NetworkMonitorTest, SharedInstanceIsMadeAndConfiguredOnce) {
    useNetwork(kWiFi);
    auto first = NetworkMonitor::sharedInstance();
    ASSERT_TRUE(first->wifiReachability());
    EXPECT_EQ(NetworkMonitor::sharedInstance(), first);
    EXPECT_EQ(first->netStatus(), NetworkMonitorStatusWiFi);
}

// When the environment has no API address, no host probe is made, and the status comes from the
// remaining probes.
TEST_F(NetworkMonitorTest, NoAddressForTheEnvironmentMeansNoHostProbe) {
    useNetwork(kWiFi);
    VTOAPI::setAPIMode(static_cast<VTOAPIEnvironment>(9), true);
    makeMonitor();
    EXPECT_FALSE(monitor->hostReachability());
    EXPECT_EQ(monitor->netStatus(), NetworkMonitorStatusWiFi);
}

// statusForFlags needs Reachable. ConnectionRequired makes it NotReachable unless
// ConnectionOnTraffic is also set or the route is WWAN. localWiFiStatusForFlags ignores the
// connection flags but reports any WWAN route as NotReachable.
TEST(ReachabilityProbeRules, StatusForFlags) {
    struct Case {
        std::uint32_t flags;
        NetworkMonitorStatus status;
        NetworkMonitorStatus localWiFi;
    };
    const std::vector<Case> cases = {
        {0, NetworkMonitorStatusNotReachable, NetworkMonitorStatusNotReachable},
        {kReachabilityFlagsIsWWAN, NetworkMonitorStatusNotReachable, NetworkMonitorStatusNotReachable},
        {kWiFi, NetworkMonitorStatusWiFi, NetworkMonitorStatusWiFi},
        {kWiFi | kReachabilityFlagsIsDirect, NetworkMonitorStatusWiFi, NetworkMonitorStatusWiFi},
        {kMobile, NetworkMonitorStatusMobile, NetworkMonitorStatusNotReachable},
        {kWiFi | kReachabilityFlagsConnectionRequired, NetworkMonitorStatusNotReachable, NetworkMonitorStatusWiFi},
        {kWiFi | kReachabilityFlagsConnectionRequired | kReachabilityFlagsConnectionOnTraffic, NetworkMonitorStatusWiFi,
         NetworkMonitorStatusWiFi},
        {kWiFi | kReachabilityFlagsConnectionRequired | kReachabilityFlagsConnectionOnDemand |
             kReachabilityFlagsInterventionRequired,
         NetworkMonitorStatusNotReachable, NetworkMonitorStatusWiFi},
        {kMobile | kReachabilityFlagsConnectionRequired, NetworkMonitorStatusMobile, NetworkMonitorStatusNotReachable},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReachabilityProbe::statusForFlags(c.flags), c.status) << std::hex << c.flags;
        EXPECT_EQ(ReachabilityProbe::localWiFiStatusForFlags(c.flags), c.localWiFi) << std::hex << c.flags;
    }
}

// Host-map entries are comma-separated host:port:address. The host matches without regard to case,
// and anything after the IPv4 address is ignored. An IPv6 entry yields nothing. A dotted IPv4
// literal resolves to itself without any map entry. With the variable unset, mapped names resolve
// to nothing, and an empty host name gives no probe.
TEST(ReachabilityProbeRules, HostAddresses) {
    ::setenv("VANTUO_HOSTS_MAP", "a.test:443:127.0.0.1,API.Vantuo.Test:8443:10.0.0.7:9443,v6.test:443:[::1]", 1);
    EXPECT_EQ(ReachabilityProbe::mappedAddressForHost("a.test"), address("127.0.0.1"));
    EXPECT_EQ(ReachabilityProbe::mappedAddressForHost("api.vantuo.test"), address("10.0.0.7"));
    EXPECT_EQ(ReachabilityProbe::mappedAddressForHost("192.168.1.20"), address("192.168.1.20"));
    EXPECT_FALSE(ReachabilityProbe::mappedAddressForHost("v6.test"));
    EXPECT_FALSE(ReachabilityProbe::mappedAddressForHost("other.test"));
    ::unsetenv("VANTUO_HOSTS_MAP");
    EXPECT_FALSE(ReachabilityProbe::mappedAddressForHost("a.test"));
    EXPECT_FALSE(ReachabilityProbe::reachabilityWithHostName(""));
}

}  // namespace
