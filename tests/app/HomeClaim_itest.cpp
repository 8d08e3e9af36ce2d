// Two programs on one home. Each reads the settings once and rewrites the
// whole file, so the one that wrote last undid the other's changes; now the
// first to start keeps the home and a second start says so and ends. The
// programs are the built ones, run by the demo service as a listener runs
// them.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/HomeClaim.h"
#include "foundation/HomeLock.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "support/ChildProcess.h"
#include "support/RealTime.h"
#include "support/TestEnvironment.h"

extern char** environ;

namespace {

constexpr const char* kClaimWiFiOnlyKey = "VTOWiFiOnlySwitch";
constexpr const char* kHomeInUseText = "Vantuo is already running on this home";

// How a program is started on a home.
enum class Start {
    ThroughTheDemo,  // run by the demo service, which keeps the home
    Alone,           // `vantuo` itself with the home in VANTUO_HOME (the demo keeps a home to one of it)
};

// `vantuo ARGS` on the home; stdout and stderr are read as they come.
// `prefix` goes before the command (a program that runs it).
std::unique_ptr<testsupport::ChildProcess> startOnHome(const std::filesystem::path& home,
                                                 const std::vector<std::string>& args,
                                                 Start start = Start::ThroughTheDemo,
                                                 const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("VANTUO_LOG=", 0) != 0 && std::string(*e).rfind("VANTUO_HOME=", 0) != 0)
            env.push_back(*e);
    env.push_back("VANTUO_HOME=" + home.string());
    std::vector<std::string> argv = prefix;
    if (start == Start::ThroughTheDemo) argv.insert(argv.end(), {VANTUO_DEMO_SERVICE, "--home", home.string(), "--exec"});
    argv.push_back(VANTUO_PROGRAM);
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::ChildProcess::Options options;
    options.captureStdout = true;
    return std::make_unique<testsupport::ChildProcess>(std::move(argv), std::move(env), options);
}

int claimExitStatus(const testsupport::ChildProcess& child) {
    return child.ended() && WIFEXITED(child.status()) ? WEXITSTATUS(child.status()) : -1;
}

class HomeClaimTest : public vantuo::test::Sandbox {
protected:
    std::vector<std::string> screenshot(const char* name, const char* seconds) const {
        return {"--screenshot", (home() / name).string(), "--after", seconds};
    }
};

// This process holds the home as a running window does, and changes the
// Wi-Fi-only switch while another program starts on the home. That program
// used to run, and its whole settings file, written at its end, took the
// change back; now it says the home is in use and ends before it reads
// anything.
TEST_F(HomeClaimTest, ASecondProgramSaysSoAndEndsAndTheFirstsChangeSurvives) {
    std::string message;
    ASSERT_TRUE(vantuo::app::claimHome("the test's window", message));
    auto& defaults = ns::UserDefaults::standard();
    defaults.set("VTODockingModeDelay", ns::Value(5));
    ASSERT_TRUE(defaults.synchronize());

    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* read;  // what the program says once it has read the home
        const char* also;  // said beside the home in use
    };
    const Case cases[] = {
        {"the window's screenshot road", screenshot("second.png", "2"), "[app] launched", ""},
        {"vantuo play --station", {"play", "--station", "3001", "--output", "null", "--seconds", "2"},
         "asking the web service", "`vantuo play URL` uses no home"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        defaults.set(kClaimWiFiOnlyKey, ns::Value(false));
        ASSERT_TRUE(defaults.synchronize());
        auto second = startOnHome(home(), c.args);
        ASSERT_TRUE(second->started());
        // Once it has read the settings (or has ended), the change is made.
        for (int step = 0; step < vantuo::test::kRealTimeBound * 5; ++step)
            if (second->readUntil(c.read, 0.1) || second->waitForEnd(0)) break;
        defaults.set(kClaimWiFiOnlyKey, ns::Value(true));
        ASSERT_TRUE(defaults.synchronize());
        ASSERT_TRUE(second->ended() || second->waitForEnd(vantuo::test::kRealTimeBound)) << second->output();
        EXPECT_EQ(claimExitStatus(*second), vantuo::app::kHomeInUseStatus) << second->output();
        EXPECT_NE(second->output().find(std::string(kHomeInUseText) + " (the test's window, process " +
                                        std::to_string(::getpid()) + ")"),
                  std::string::npos)
            << second->output();
        EXPECT_NE(second->output().find(c.also), std::string::npos) << second->output();
        EXPECT_TRUE(ns::UserDefaults(defaults.file()).boolForKey(kClaimWiFiOnlyKey)) << "the change was taken back";
    }
}

// Two real programs: the second start is refused while the first runs; the
// first ended by a kill (a crash) leaves no lock behind, and the next start
// runs.
TEST_F(HomeClaimTest, TheHomeIsFreeAgainWhenItsProgramDies) {
    const auto programHome = home() / "shared";
    std::filesystem::create_directories(programHome);
    auto first = startOnHome(programHome, screenshot("first.png", "600"));
    ASSERT_TRUE(first->readUntil("[app] launched", vantuo::test::kRealTimeBound)) << first->output();
    ns::HomeLock::Holder holder;
    ASSERT_EQ(ns::HomeLock::acquire(programHome, "this test", &holder), ns::HomeLock::Result::Held);
    EXPECT_EQ(holder.what, "a screenshot run");
    ASSERT_GT(holder.pid, 0);

    // A second demo service on the home would be refused itself.
    auto second = startOnHome(programHome, screenshot("second.png", "1"), Start::Alone);
    ASSERT_TRUE(second->waitForEnd(vantuo::test::kRealTimeBound)) << second->output();
    EXPECT_EQ(claimExitStatus(*second), vantuo::app::kHomeInUseStatus) << second->output();
    EXPECT_NE(second->output().find(std::string(kHomeInUseText) + " (a screenshot run, process " +
                                    std::to_string(holder.pid) + ")"),
              std::string::npos)
        << second->output();

    // The first program dies as a crash ends it; its lock file stays.
    ASSERT_EQ(::kill(static_cast<pid_t>(holder.pid), SIGKILL), 0);
    ASSERT_TRUE(first->waitForEnd(vantuo::test::kRealTimeBound)) << first->output();
    ASSERT_TRUE(std::filesystem::exists(programHome / ns::HomeLock::kFileName));
    auto third = startOnHome(programHome, screenshot("third.png", "1"));
    // A whole launch and its picture, then the end: each step gets the
    // bound, as a loaded machine can take most of it for the launch alone.
    third->readUntil("screenshot written", vantuo::test::kRealTimeBound);
    ASSERT_TRUE(third->waitForEnd(vantuo::test::kRealTimeBound)) << third->output();
    EXPECT_EQ(claimExitStatus(*third), 0) << third->output();
    EXPECT_EQ(third->output().find(kHomeInUseText), std::string::npos) << third->output();
}

// A home whose lock cannot be taken kept nobody out: the programs logged a
// warning that `vantuo play` never shows and ran, two of them on one home
// as before there was a lock. Now each start refuses the home and says what
// stands in the way, on the terminal (the window shows it too:
// WindowApp_itest). Another user's lock file is one the tests, run as root,
// can only make unopenable by running the program without root's right to
// open any file.
TEST_F(HomeClaimTest, AHomeThatCannotBeLockedIsRefusedAndSaysWhy) {
    const bool root = ::geteuid() == 0;
    const char* setpriv = "/usr/bin/setpriv";
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path& lockFile)> make;
        std::vector<std::string> args;
        const char* reason;
        bool withoutRootsRights;
    };
    const Case cases[] = {
        {"a lock file that is a symbolic link",
         [](const std::filesystem::path& lockFile) {
             std::ofstream(lockFile.parent_path() / "elsewhere") << "";
             std::filesystem::create_symlink("elsewhere", lockFile);
         },
         screenshot("linked.png", "1"), "its lock file vantuo.lock is a symbolic link. ", false},
        {"another user's lock file of mode 0600",
         [root](const std::filesystem::path& lockFile) {
             std::ofstream(lockFile) << "4242\nthe window\n";
             if (root) {
                 ASSERT_EQ(::chown(lockFile.c_str(), 65534, 65534), 0);
             }
             ::chmod(lockFile.c_str(), root ? 0600 : 0);
         },
         {"play", "--station", "3001", "--output", "null", "--seconds", "1"},
         root ? "its lock file vantuo.lock cannot be opened (Permission denied); it belongs to another user. "
              : "its lock file vantuo.lock cannot be opened (Permission denied). ",
         root},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.withoutRootsRights && ::access(setpriv, X_OK) != 0) {
            ADD_FAILURE() << setpriv << " is missing (util-linux)";
            continue;
        }
        const auto programHome = home() / c.what;
        std::filesystem::create_directories(programHome);
        c.make(programHome / ns::HomeLock::kFileName);
        std::vector<std::string> prefix;
        if (c.withoutRootsRights)
            prefix = {setpriv, "--inh-caps=-dac_override,-dac_read_search",
                      "--bounding-set=-dac_override,-dac_read_search", "--"};
        auto program = startOnHome(programHome, c.args, Start::ThroughTheDemo, prefix);
        ASSERT_TRUE(program->waitForEnd(vantuo::test::kRealTimeBound)) << program->output();
        EXPECT_EQ(claimExitStatus(*program), vantuo::app::kHomeInUseStatus) << program->output();
        EXPECT_NE(program->output().find("Vantuo cannot lock its home, "), std::string::npos) << program->output();
        EXPECT_NE(program->output().find(c.reason), std::string::npos) << program->output();
        EXPECT_FALSE(std::filesystem::exists(programHome / "Documents" / "Model.sqlite")) << "the program ran";
    }
}

// A file system without locks answers the lock call with an error of its
// own: the claim refuses the home as well, and says so.
TEST_F(HomeClaimTest, AFileSystemWithoutLocksIsRefused) {
    ns::HomeLock::setLockCallForTesting([](int, int) {
        errno = EOPNOTSUPP;
        return -1;
    });
    std::string message;
    const bool claimed = vantuo::app::claimHome("the test's window", message);
    ns::HomeLock::setLockCallForTesting(nullptr);
    EXPECT_FALSE(claimed);
    EXPECT_NE(message.find("the file system it is on does not lock files"), std::string::npos) << message;
    EXPECT_NE(message.find("start Vantuo with another home in VANTUO_HOME"), std::string::npos) << message;
}

}  // namespace
