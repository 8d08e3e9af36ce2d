#include "net/Reachability.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "foundation/RunLoop.h"
#include "support/TestEnvironment.h"

namespace {

using net::FakeReachabilityBackend;

std::uint32_t ipv4(const char* dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

// A routing table and interface folder laid out as the kernel shows them.
class LinuxBackendTest : public vantuo::test::Sandbox {
protected:
    struct Iface {
        std::string name;
        std::string operstate = "up";
        std::string flags = "0x1003";
        bool wireless = false;
    };

    void write(const std::vector<std::string>& routes, const std::vector<Iface>& ifaces) {
        std::ofstream route(dir_.path() / "route");
        route << "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
        for (const auto& r : routes) route << r << "\n";
        for (const Iface& i : ifaces) {
            const auto root = dir_.path() / "net" / i.name;
            std::filesystem::create_directories(root);
            std::ofstream(root / "operstate") << i.operstate << "\n";
            std::ofstream(root / "flags") << i.flags << "\n";
            if (i.wireless) std::filesystem::create_directories(root / "phy80211");
        }
    }

    std::optional<std::uint32_t> internetFlags() {
        net::LinuxReachabilityBackend backend((dir_.path() / "route").string(), (dir_.path() / "net").string());
        return backend.flagsForAddress(0);
    }

    vantuo::test::TempDir dir_;
};

// 192.0.2.1 as the gateway, in the kernel's notation.
constexpr const char* kDefaultVia = "00000000\t010200C0\t0003\t0\t0\t%s\t00000000\t0\t0\t0";

std::string route(const std::string& iface, const char* metric = "0") {
    char line[160];
    std::snprintf(line, sizeof line, kDefaultVia, metric);
    return iface + "\t" + line;
}

TEST_F(LinuxBackendTest, DefaultRouteThroughAnUpInterfaceIsReachable) {
    write({route("eth0")}, {{"eth0"}});
    EXPECT_EQ(internetFlags(), net::kReachabilityFlagsReachable);
}

TEST_F(LinuxBackendTest, KindOfNetworkFollowsTheInterface) {
    write({route("wlan0")}, {{.name = "wlan0", .wireless = true}});
    EXPECT_EQ(internetFlags(), net::kReachabilityFlagsReachable) << "Wi-Fi";

    write({route("wwan0")}, {{"wwan0"}});
    EXPECT_EQ(internetFlags(), net::kReachabilityFlagsReachable | net::kReachabilityFlagsIsWWAN) << "mobile";
}

TEST_F(LinuxBackendTest, NotReachableWithoutAWorkingDefaultRoute) {
    // Only a local subnet.
    write({"eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0"}, {{"eth0"}});
    EXPECT_EQ(internetFlags(), 0u);
    // A default route through an interface that went down.
    write({route("eth1")}, {{.name = "eth1", .operstate = "down", .flags = "0x1002"}});
    EXPECT_EQ(internetFlags(), 0u);
    // A route that is not up.
    write({"eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0"}, {{"eth0"}});
    EXPECT_EQ(internetFlags(), 0u);
}

TEST_F(LinuxBackendTest, PrefersTheRouteWithTheLowestMetric) {
    write({route("wwan0", "700"), route("wlan0", "600")}, {{"wwan0"}, {.name = "wlan0", .wireless = true}});
    EXPECT_EQ(internetFlags(), net::kReachabilityFlagsReachable);
}

TEST_F(LinuxBackendTest, UnreadableTableAndLoopback) {
    net::LinuxReachabilityBackend missing((dir_.path() / "none").string(), (dir_.path() / "net").string());
    EXPECT_FALSE(missing.flagsForAddress(0));
    EXPECT_EQ(missing.flagsForAddress(ipv4("127.0.0.1")), net::kReachabilityFlagsReachable |
                                                               net::kReachabilityFlagsIsLocalAddress |
                                                               net::kReachabilityFlagsIsDirect);
}

TEST_F(LinuxBackendTest, ThisMachineAnswers) {
    // Whatever this machine's network is, the real files read without error.
    net::LinuxReachabilityBackend real;
    EXPECT_TRUE(real.flagsForAddress(0).has_value());
}

class ReachabilityTest : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        fake_ = std::make_shared<FakeReachabilityBackend>(FakeReachabilityBackend::Network::Mobile);
        net::Reachability::setBackend(fake_);
    }
    void TearDown() override {
        net::Reachability::setBackend(nullptr);
        Sandbox::TearDown();
    }

    static sockaddr_in zeroAddress() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        return a;
    }

    std::shared_ptr<FakeReachabilityBackend> fake_;
};

TEST_F(ReachabilityTest, ReportsEachChangeOnceOnTheMainLoopWhileScheduled) {
    auto target = net::Reachability::withAddress(zeroAddress());
    ASSERT_TRUE(target);
    std::vector<std::uint32_t> seen;
    target->setCallback([&](std::uint32_t flags) {
        EXPECT_TRUE(ns::RunLoop::isMainThread());
        seen.push_back(flags);
    });
    ASSERT_TRUE(target->scheduleOnMainRunLoop());
    EXPECT_EQ(target->flags(), net::kReachabilityFlagsReachable | net::kReachabilityFlagsIsWWAN);

    fake_->setNetwork(FakeReachabilityBackend::Network::WiFi);
    EXPECT_TRUE(seen.empty()) << "delivered from the run loop, not from inside the change";
    runUntilIdle();
    fake_->setNetwork(FakeReachabilityBackend::Network::WiFi);  // no change
    fake_->setNetwork(FakeReachabilityBackend::Network::None);
    runUntilIdle();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], net::kReachabilityFlagsReachable);
    EXPECT_EQ(seen[1], 0u);

    target->unschedule();
    EXPECT_EQ(fake_->watcherCount(), 0u);
    fake_->setNetwork(FakeReachabilityBackend::Network::Mobile);
    runUntilIdle();
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(ReachabilityTest, ReleasingATargetStopsItsWatch) {
    auto target = net::Reachability::withAddress(zeroAddress());
    ASSERT_TRUE(target->scheduleOnMainRunLoop());
    EXPECT_EQ(fake_->watcherCount(), 1u);
    target.reset();
    EXPECT_EQ(fake_->watcherCount(), 0u);
}

}  // namespace
