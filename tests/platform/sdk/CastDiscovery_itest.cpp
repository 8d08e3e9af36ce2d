#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/RunLoop.h"
#include "platform/foundation/ScopedEnv.h"
#include "sdk/Cast.h"
#include "support/RealTime.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// A program of the test's own, in a process group of its own so that
// everything it started goes with it; its output goes to a file.
class CastDiscoveryChild {
public:
    bool start(const std::vector<std::string>& command, const fs::path& log,
               const std::vector<std::pair<std::string, std::string>>& environment) {
        pid_ = ::fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            ::setpgid(0, 0);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (out >= 0) {
                ::dup2(out, 1);
                ::dup2(out, 2);
            }
            for (const auto& [key, value] : environment) ::setenv(key.c_str(), value.c_str(), 1);
            std::vector<char*> argv;
            for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::setpgid(pid_, pid_);
        return true;
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    ~CastDiscoveryChild() { stop(); }

private:
    pid_t pid_ = -1;
};

bool castDiscoveryHasProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (const char* extra : {":/usr/sbin", ":/sbin"}) dirs += extra;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const auto end = std::min(dirs.find(':', start), dirs.size());
        if (::access((dirs.substr(start, end - start) + "/" + name).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// The client library reads the bus's address once per process, so every
// test of this program puts its bus at the same path, in a folder that
// lives as long as the process.
struct CastDiscoveryFolder {
    fs::path path;
    CastDiscoveryFolder() {
        char pattern[] = "/tmp/vantuo-dnssd-XXXXXX";
        if (::mkdtemp(pattern)) path = pattern;
    }
    ~CastDiscoveryFolder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

const fs::path& castDiscoveryFolder() {
    static CastDiscoveryFolder folder;
    return folder.path;
}

class CastDiscoveryTest : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        dir_ = castDiscoveryFolder();
        ASSERT_FALSE(dir_.empty());
        clearFolder();
        env_.set("VANTUO_CAST_MDNS", "on");
        env_.set("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dir_ / "bus").string()).c_str());
    }
    void TearDown() override {
        sdk::CastContext::resetForTesting();
        Sandbox::TearDown();
        clearFolder();
    }
    void clearFolder() {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir_, ec)) fs::remove_all(entry.path(), ec);
    }
    bool listed(const std::string& deviceID) {
        auto context = sdk::CastContext::sharedInstance();
        return context && context->discoveryManager().deviceWithUniqueID(deviceID).has_value();
    }
    // The rows of the receivers found on the network: "name at address".
    std::vector<std::string> networkRows() {
        std::vector<std::string> rows;
        if (auto context = sdk::CastContext::sharedInstance())
            for (const auto& d : context->discoveryManager().devices())
                if (!d.configured) rows.push_back(d.friendlyName + " at " + d.address());
        return rows;
    }
    bool rowsBecome(const std::vector<std::string>& rows) {
        return ns::RunLoop::main().runUntil([&] { return networkRows() == rows; }, vantuo::test::kRealTimeBound);
    }
    bool logSays(const char* file, const char* text) {
        return ns::RunLoop::main().runUntil(
            [&] {
                std::ifstream in(dir_ / file);
                return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()).find(text) !=
                       std::string::npos;
            },
            vantuo::test::kRealTimeBound);
    }
    std::string logs() const {
        std::string text;
        for (const auto& entry : fs::directory_iterator(dir_))
            if (entry.path().extension() == ".log") {
                std::ifstream in(entry.path());
                text += entry.path().filename().string() + ":\n" +
                        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        return text;
    }

    fs::path dir_;
    vantuo::test::ScopedEnv env_{[] {}};
};

TEST_F(CastDiscoveryTest, ADaemonThatDoesNotAnswerHoldsUpNeitherTheLaunchNorTheEnd) {
    // A bus that takes the connection and never says a word, as a stopped
    // daemon does: the client library would wait on it for its whole
    // time-out (25 s).
    const int bus = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (dir_ / "bus").string();
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(bus, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(bus, 4), 0);
    env_.set("VANTUO_CAST_RECEIVERS", "Attic=127.0.0.1:8009");

    const auto began = std::chrono::steady_clock::now();
    sdk::CastContext::setSharedInstanceWithOptions(sdk::CastOptions(sdk::CastDiscoveryCriteria("CC1AD845")));
    auto context = sdk::CastContext::sharedInstance();
    // The named receiver is there at once.
    EXPECT_TRUE(context->discoveryManager().deviceWithUniqueID("Attic@127.0.0.1:8009"));
    EXPECT_EQ(context->castState(), sdk::CastStateNotConnected);
    EXPECT_TRUE(context->discoveryManager().isBrowsingNetwork());
    ns::RunLoop::main().runUntilIdle();
    context.reset();
    sdk::CastContext::resetForTesting();
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_LT(took, std::chrono::seconds(5)) << "the main thread waited on the daemon";
    ::close(bus);
}

// A real Avahi daemon on a bus of the test's own, in network and mount
// namespaces of its own (only the loopback interface, its own run folder),
// with a receiver published through it.
class CastDaemonTest : public CastDiscoveryTest {
protected:
    // Why the daemons cannot run here; empty when they can.
    static std::string whyNoDaemons() {
        for (const char* program : {"dbus-daemon", "avahi-daemon", "avahi-publish", "unshare", "ip"})
            if (!castDiscoveryHasProgram(program)) return std::string(program) + " is not installed";
        if (::geteuid() != 0) return "namespaces for the daemon need root";
        if (std::system("unshare --mount --net true >/dev/null 2>&1") != 0)
            return "this machine does not allow new namespaces";
        return {};
    }
    void startBus() {
        std::ofstream(dir_ / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><listen>unix:path="
            << (dir_ / "bus").string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/>"
               "<allow receive_sender=\"*\"/></policy></busconfig>\n";
        ASSERT_TRUE(bus_.start({"dbus-daemon", "--nofork", "--nopidfile", "--print-address",
                                "--config-file=" + (dir_ / "bus.conf").string()},
                               dir_ / "bus.log", {}));
        ASSERT_TRUE(logSays("bus.log", "unix:path=")) << logs();
    }
    void startDaemon() {
        std::ofstream(dir_ / "avahi.conf") << "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n"
                                              "[wide-area]\nenable-wide-area=no\n[publish]\npublish-addresses=yes\n"
                                              "publish-hinfo=no\npublish-workstation=no\n";
        const std::vector<std::pair<std::string, std::string>> onBus = {
            {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir_ / "bus").string()}};
        const std::string daemonScript = "ip link set lo up && mkdir -p /run/avahi-daemon && "
                                         "mount -t tmpfs tmpfs /run/avahi-daemon && "
                                         "exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f " +
                                         (dir_ / "avahi.conf").string();
        // A second start says it again.
        std::error_code ignored;
        fs::resize_file(dir_ / "avahi.log", 0, ignored);
        ASSERT_TRUE(daemon_.start({"unshare", "--mount", "--net", "--fork", "sh", "-c", daemonScript},
                                  dir_ / "avahi.log", onBus));
        // The publisher needs the daemon on the bus; the browser does not.
        ASSERT_TRUE(logSays("avahi.log", "Server startup complete")) << logs();
        ASSERT_TRUE(publish(publisher_, "Kitchen Speaker", "8009", "fn=Kitchen"));
    }
    // A receiver announced through the daemon, with the id the kitchen's
    // has.
    bool publish(CastDiscoveryChild& publisher, const std::string& instance, const std::string& port,
                 const std::string& name) {
        return publisher.start({"avahi-publish", "-s", instance, "_googlecast._tcp", port, name, "id=kitchen-1", "md=Speaker"},
                               dir_ / "publish.log", {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir_ / "bus").string()}});
    }

    CastDiscoveryChild bus_, daemon_, publisher_;
};

TEST_F(CastDaemonTest, ReceiversLeaveWithTheDaemonAndComeBackWithIt) {
    if (const auto why = whyNoDaemons(); !why.empty()) GTEST_SKIP() << why;
    startBus();
    startDaemon();

    sdk::CastContext::setSharedInstanceWithOptions(sdk::CastOptions(sdk::CastDiscoveryCriteria("CC1AD845")));
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return listed("Kitchen Speaker"); }, vantuo::test::kRealTimeBound))
        << logs();
    EXPECT_EQ(sdk::CastContext::sharedInstance()->castState(), sdk::CastStateNotConnected);

    daemon_.stop();
    publisher_.stop();
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return !listed("Kitchen Speaker"); }, vantuo::test::kRealTimeBound))
        << logs();
    EXPECT_EQ(sdk::CastContext::sharedInstance()->castState(), sdk::CastStateNoDevicesAvailable);

    startDaemon();
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return listed("Kitchen Speaker"); }, vantuo::test::kRealTimeBound))
        << logs();
}

// Two receivers that announce the same "id" (a copied set-up, a faulty
// device) are two rows, and each leaves with its own service.
TEST_F(CastDaemonTest, RowsFollowTheServicesEvenWhenTwoShareAnIdentifier) {
    if (const auto why = whyNoDaemons(); !why.empty()) GTEST_SKIP() << why;
    startBus();
    startDaemon();
    sdk::CastContext::setSharedInstanceWithOptions(sdk::CastOptions(sdk::CastDiscoveryCriteria("CC1AD845")));
    const std::string kitchen = "Kitchen at 127.0.0.1:8009", attic = "Attic at 127.0.0.1:8010";
    ASSERT_TRUE(rowsBecome({kitchen})) << logs();

    CastDiscoveryChild second;
    ASSERT_TRUE(publish(second, "Attic Speaker", "8010", "fn=Attic"));
    ASSERT_TRUE(rowsBecome({attic, kitchen})) << logs();
    // The newer one leaves: the older is still there.
    second.stop();
    ASSERT_TRUE(rowsBecome({kitchen})) << logs();

    ASSERT_TRUE(publish(second, "Attic Speaker", "8010", "fn=Attic"));
    ASSERT_TRUE(rowsBecome({attic, kitchen})) << logs();
    // The older one leaves: the newer stays, as itself.
    publisher_.stop();
    ASSERT_TRUE(rowsBecome({attic})) << logs();
    second.stop();
    ASSERT_TRUE(rowsBecome({})) << logs();
    EXPECT_EQ(sdk::CastContext::sharedInstance()->castState(), sdk::CastStateNoDevicesAvailable);
}

// Launched before there is a system bus at all: discovery waits for its
// socket to appear (no attempt every few seconds meanwhile) and then finds
// the receivers.
TEST_F(CastDaemonTest, ABusThatComesUpAfterTheLaunchIsFollowed) {
    if (const auto why = whyNoDaemons(); !why.empty()) GTEST_SKIP() << why;
    sdk::CastContext::setSharedInstanceWithOptions(sdk::CastOptions(sdk::CastDiscoveryCriteria("CC1AD845")));
    ns::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(listed("Kitchen Speaker"));

    startBus();
    startDaemon();
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return listed("Kitchen Speaker"); }, vantuo::test::kRealTimeBound))
        << logs();
}

}  // namespace
