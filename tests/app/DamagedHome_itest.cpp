// Homes damaged between two runs, as a listener meets them: a home made by
// one launch of the window program (its screenshot road against the demo
// service) holds the listener's settings and alarm, written twice so each
// has the copy of its last write beside it; the home is damaged; the
// program runs on it again; this process then reads what the listener
// keeps, and the program's log says what the listener was told.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/Bundle.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "mapping/JSONAdapter.h"
#include "model/VTOStation.h"
#include "support/ChildProcess.h"
#include "support/RealTime.h"
#include "support/TestEnvironment.h"
#include "timer/VTOTimerStore.h"

extern char** environ;

using namespace vantuo;

namespace {

using namespace VTOTimerSettingKey;

constexpr const char* kDamagedHomeWiFiOnlyKey = "VTOWiFiOnlySwitch";

// The window program's screenshot road on the home, run by the demo service;
// its status and everything it wrote.
struct DamagedHomeRun {
    int status = -1;
    std::string log;
};

DamagedHomeRun screenshotRun(const std::filesystem::path& home, const std::filesystem::path& picture) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("VANTUO_LOG=", 0) != 0) env.push_back(*e);
    testsupport::ChildProcess::Options options;
    options.captureStdout = true;
    testsupport::ChildProcess child({VANTUO_DEMO_SERVICE, "--home", home.string(), "--exec", VANTUO_PROGRAM,
                                     "--screenshot", picture.string(), "--after", "2"},
                                    std::move(env), options);
    DamagedHomeRun finished;
    if (!child.started() || !child.waitForEnd(vantuo::test::kRealTimeBound)) {
        finished.log = child.output();
        return finished;
    }
    finished.status = WIFEXITED(child.status()) ? WEXITSTATUS(child.status()) : -1;
    finished.log = child.output();
    return finished;
}

std::size_t timesInLog(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class DamagedHomeTest : public vantuo::test::Sandbox {
protected:
    // This process on the home, as the next launch reads it.
    static void use(const std::filesystem::path& home) {
        ::setenv("VANTUO_HOME", home.c_str(), 1);
        ns::Paths::reset();
        ns::UserDefaults::discardStandard();
        VTOTimerStore::resetSharedForTesting();
    }
    // What the listener set: the Wi-Fi-only switch, the docking delay and an
    // alarm with its station, each followed by another write (a copy holds
    // what was there before the write that replaced it).
    static void setTheListenersValues() {
        auto& defaults = ns::UserDefaults::standard();
        defaults.set(kDamagedHomeWiFiOnlyKey, ns::Value(true));
        ASSERT_TRUE(defaults.synchronize());
        defaults.set("VTODockingModeDelay", ns::Value(5));
        ASSERT_TRUE(defaults.synchronize());
        defaults.set("LocalCity", ns::Value("Berlin"));
        ASSERT_TRUE(defaults.synchronize());
        auto record = ns::Value::fromJSON(R"({"id": 3001, "name": "Vantuo Demo Radio", "subdomain": "demo"})");
        auto store = VTOTimerStore::sharedStore();
        store->updateTimerOfType(VTOTimerTypeAlarm,
                                 ns::Value(ns::ObjectPtr(mapping::JSONAdapter::modelOfClass<VTOStation>(*record))),
                                 kStation);
        store->updateTimerOfType(VTOTimerTypeAlarm, ns::Value(true), kActive);
        store->updateTimerOfType(VTOTimerTypeAlarm, ns::Value::array({0, 1, 2, 3, 4, 5, 6}), kWeekdays);
    }
};

TEST_F(DamagedHomeTest, WhatTheListenerKeepsAndIsToldOnADamagedHome) {
    const std::string settingsName = ns::UserDefaults::standard().file().filename().string();
    const std::string notSaved = "shown: alert \"\u2068" + ns::localized("vto_msg_error_settingsNotSaved") + "\u2069\"";
    struct Case {
        const char* what;
        void (*damage)(const std::filesystem::path& settings, const std::filesystem::path& alarm);
        const char* logged;  // the line that says what happened
        bool toldNotSaved;    // the listener sees the settings alert (once)
    };
    const Case cases[] = {
        {"the settings file missing beside its previous copy",
         [](const std::filesystem::path& settings, const std::filesystem::path&) { std::filesystem::remove(settings); },
         "is missing; keeping the settings of its previous copy", false},
        {"a folder in the settings file's place",
         [](const std::filesystem::path& settings, const std::filesystem::path&) {
             std::filesystem::remove(settings);
             std::filesystem::create_directories(settings);
         },
         "is not a file; keeping the settings it replaced", true},
        {"the alarm's file garbled",
         [](const std::filesystem::path&, const std::filesystem::path& alarm) {
             std::ofstream(alarm, std::ios::trunc) << "not an alarm";
         },
         "the alarm's file is damaged; keeping the timer as it was before its last change", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto caseHome = home() / "homes" / std::to_string(&c - cases);
        std::filesystem::create_directories(caseHome);
        const DamagedHomeRun made = screenshotRun(caseHome, home() / "made.png");
        ASSERT_EQ(made.status, 0) << made.log;
        use(caseHome);
        setTheListenersValues();
        const auto settings = ns::UserDefaults::standard().file();
        const auto alarm = *VTOTimerStore::filePathForType(VTOTimerTypeAlarm);
        use(home());

        c.damage(settings, alarm);
        const DamagedHomeRun again = screenshotRun(caseHome, home() / "again.png");
        EXPECT_EQ(again.status, 0) << again.log;
        EXPECT_NE(again.log.find(c.logged), std::string::npos) << again.log;
        EXPECT_EQ(timesInLog(again.log, notSaved), c.toldNotSaved ? 1u : 0u) << again.log;
        // The alert keeps the listener neither from the tabs nor on the
        // launch picture: no screen of the launch was refused for it.
        EXPECT_NE(again.log.find("shown: tab interface"), std::string::npos) << again.log;
        EXPECT_EQ(again.log.find("Attempt to present"), std::string::npos) << again.log;

        // What the next launch reads (the folder taken away first).
        if (std::filesystem::is_directory(settings)) std::filesystem::remove_all(settings);
        use(caseHome);
        EXPECT_TRUE(ns::UserDefaults::standard().boolForKey(kDamagedHomeWiFiOnlyKey)) << settingsName;
        EXPECT_EQ(ns::UserDefaults::standard().integerForKey("VTODockingModeDelay"), 5);
        const auto kept = VTOTimerStore::sharedStore()->alarmTimer();
        EXPECT_TRUE(kept->active());
        EXPECT_EQ(kept->station().valueForKey("name").value_or(ns::Value()).asString(), "Vantuo Demo Radio");
        use(home());
    }
}

}  // namespace
