// Two programs on one home. Each reads the settings once and rewrites the
// whole file, so the one that wrote last undid the other's changes; now the
// first to start keeps the home and a second start says so and ends. The
// programs are the built ones, run by the demo service as a listener runs
// them.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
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

// `vantuo ARGS` on the home, run by the demo service; stdout and stderr are
// read as they come.
std::unique_ptr<testsupport::ChildProcess> startOnHome(const std::filesystem::path& home,
                                                 const std::vector<std::string>& args) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("VANTUO_LOG=", 0) != 0) env.push_back(*e);
    std::vector<std::string> argv = {VANTUO_DEMO_SERVICE, "--home", home.string(), "--exec", VANTUO_PROGRAM};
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

    auto second = startOnHome(programHome, screenshot("second.png", "1"));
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
    ASSERT_TRUE(third->waitForEnd(vantuo::test::kRealTimeBound)) << third->output();
    EXPECT_EQ(claimExitStatus(*third), 0) << third->output();
    EXPECT_EQ(third->output().find(kHomeInUseText), std::string::npos) << third->output();
}

}  // namespace
