// What a listener sets outlives the program. A child process (this test
// program started again, its stop signals blocked from the start as the
// window program blocks them) sets the values through the calls the screens
// make and ends as the window's close ends the program, by SIGTERM, or
// killed outright once its own saves have run; this process then reads what
// reached the files, as the next launch reads it.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/PlayConsole.h"
#include "app/VTOAppDelegate.h"
#include "app/WindowApp.h"
#include "data/Predicate.h"
#include "foundation/Calendar.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Paths.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "mapping/JSONAdapter.h"
#include "model/EntityManager.h"
#include "model/VTOStation.h"
#include "notify/UserNotificationCenter.h"
#include "playback/NSManagedObject+PlayingInfo.h"
#include "playback/VTORadioStreamer.h"
#include "service/LastLocation.h"
#include "service/VTOUserStore.h"
#include "support/RealTime.h"
#include "support/ChildProcess.h"
#include "support/PlayableStation.h"
#include "support/TestEnvironment.h"
#include "timer/VTOAlarmScheduler.h"
#include "timer/VTOTimerStore.h"
#include "ui/search/SearchNames.h"
#include "ui/settings/VTODockingModeSettings.h"
#include "ui/settings/VTOSettingsScreenController.h"
#include "ui/shell/VTOLandingViewController.h"

extern char** environ;

using namespace vantuo;

namespace {

using namespace VTOTimerSettingKey;

// The child's orders: how it ends ("close", "term", "kill"), the home it
// shares with this process, and where the timers' station comes from ("home
// card", "list row", "station page") or "one-time alarm".
constexpr const char* kEndVariable = "VANTUO_RELAUNCH_END";
constexpr const char* kHomeVariable = "VANTUO_RELAUNCH_HOME";
constexpr const char* kStationVariable = "VANTUO_RELAUNCH_STATION";
constexpr const char* kSetMarker = "relaunch: everything set";
constexpr const char* kStreamAddress = "http://streams.vantuo.test/nord.mp3";

struct Setting {
    const char* what;
    const char* key;
    ns::Value value;
};

// One value of each kind the listener sets, under the keys their screens
// write.
std::vector<Setting> settings() {
    return {
        {"the Wi-Fi-only switch", kVTOWiFiOnlySwitchKey, ns::Value(true)},
        {"docking mode switched off", kVTODockingModeSwitchKey, ns::Value(false)},
        {"docking mode on headphones", kVTOHeadSetSwitchKey, ns::Value(true)},
        {"the docking delay", kVTODockingModeDelayKey, ns::Value(5)},
        {"the recent searches", kRecentSearchTermsKey, ns::Value::array({"jazz", "kiel"})},
        {"the account cache flag", kVTOUserAccountCacheKey, ns::Value(true)},
        {"the privacy alert answered", kVTOAccountCreatedWithSNSKey, ns::Value(true)},
        {"the last latitude", kLatitudeDefaultsKey, ns::Value(54.32)},
        {"the last longitude", kLongitudeDefaultsKey, ns::Value(10.13)},
        {"the last city", kLocalCityDefaultsKey, ns::Value("Kiel")},
    };
}

// --- the child ------------------------------------------------------------

// The station as the screen of that name hands it to a timer: a home card's
// and a list row's play-info carry their list's fetch condition (and a
// home card its order); the station page gives the station itself.
ns::Value stationFrom(const std::string& origin, const cd::ManagedObjectContextPtr& context) {
    if (origin == "station page") {
        auto record = ns::Value::fromJSON(R"({"id": 3001, "name": "Radio Nord", "subdomain": "station3001",
            "streamUrls": [{"streamUrl": "http://streams.vantuo.test/nord.mp3", "contentType": "audio/mpeg"}]})");
        return ns::Value(ns::ObjectPtr(mapping::JSONAdapter::modelOfClass<VTOStation>(*record)));
    }
    auto row = vantuo::test::insertPlayableStation(context, 3001, "Radio Nord", kStreamAddress);
    const auto info = origin == "home card"
                          ? playInfoWithStationListName(*row, std::string("Editor's tips"),
                                                        cd::key("subdomain") == ns::Value("station3001"),
                                                        std::vector<cd::SortDescriptor>{{"name", true}}, false)
                          : playInfoWithStationListName(*row, std::string("Rock"),
                                                        cd::key("id").in(ns::Array{ns::Value(3001LL)}));
    return info ? info->at(kPlayInfoStationKey) : ns::Value();
}

void setEverything(const ns::Value& station) {
    for (const auto& s : settings()) ns::UserDefaults::standard().set(s.key, s.value);
    auto store = VTOTimerStore::sharedStore();
    store->updateTimerOfType(VTOTimerTypeAlarm, station, kStation);
    store->updateTimerOfType(VTOTimerTypeAlarm, ns::Value(ns::Date::now()), kAlarmTime);
    store->updateTimerOfType(VTOTimerTypeAlarm, ns::Value::array({0, 1, 2, 3, 4}), kWeekdays);
    store->updateTimerOfType(VTOTimerTypeAlarm, ns::Value(true), kActive);
    store->updateTimerOfType(VTOTimerTypeSleep, station, kStation);
    store->updateTimerOfType(VTOTimerTypeSleep, ns::Value(3600.0), kCountdownTime);
    store->updateTimerOfType(VTOTimerTypeSleep, ns::Value(ns::Date::now().addingTimeInterval(3600)), kEndDate);
    store->updateTimerOfType(VTOTimerTypeSleep, ns::Value(true), kActive);
}

// A one-time alarm for the next minute, armed by the scheduler as at launch.
std::shared_ptr<VTOAlarmScheduler> armOneTimeAlarm(const ns::Value& station) {
    notify::UserNotificationCenter::current()->setAuthorizationStatus(notify::AuthorizationStatus::Authorized);
    auto store = VTOTimerStore::sharedStore();
    store->updateTimerOfType(VTOTimerTypeAlarm, station, kStation);
    store->updateTimerOfType(VTOTimerTypeAlarm, ns::Value(ns::Date::now().addingTimeInterval(60)), kAlarmTime);
    store->updateTimerOfType(VTOTimerTypeAlarm, ns::Value::array({}), kWeekdays);
    store->updateTimerOfType(VTOTimerTypeAlarm, ns::Value(true), kScheduleOnce);
    store->updateTimerOfType(VTOTimerTypeAlarm, ns::Value(true), kActive);
    return VTOAlarmScheduler::create();
}

// Runs only as the child of RelaunchTest; it never returns.
TEST(RelaunchChild, SetsEverythingAndEnds) {
    const char* end = std::getenv(kEndVariable);
    const char* home = std::getenv(kHomeVariable);
    const char* origin = std::getenv(kStationVariable);
    if (!end || !home || !origin) GTEST_SKIP() << "runs as the child of RelaunchTest only";
    vantuo::test::takeParentsHome(home);
    VTOTimerStore::resetSharedForTesting();
    auto context = VTOAppDelegate::shared()->managedObjectContext();
    EntityManager::sharedInstance()->setMainContext(context);

    const std::string how = end;
    const ns::Value station = stationFrom(origin == std::string("one-time alarm") ? "station page" : origin, context);
    std::shared_ptr<VTOAlarmScheduler> scheduler;
    if (origin == std::string("one-time alarm")) {
        scheduler = armOneTimeAlarm(station);
    } else {
        setEverything(station);
    }
    // The window program watches the stop signals for its whole run.
    auto signals = how == "term" ? vantuo::app::watchStopSignals() : nullptr;
    std::cout << kSetMarker << std::endl;
    if (how == "close") ns::DispatchQueue::main()->async([] { vantuo::app::endApplication(); });
    ns::RunLoop::main().run();
    vantuo::app::exitWhenBackgroundWorkIsDone(0);
}

// --- this process ---------------------------------------------------------

// The child: this program, started with the orders in its environment and
// SIGINT, SIGTERM and SIGHUP blocked; its output (stdout and stderr) is
// read as it comes.
std::unique_ptr<testsupport::ChildProcess> startChild(const std::string& end, const std::string& origin,
                                                      const std::filesystem::path& home) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("VANTUO_LOG=", 0) != 0) env.push_back(*e);
    env.push_back("VANTUO_LOG=info");
    env.push_back(std::string(kEndVariable) + "=" + end);
    env.push_back(std::string(kStationVariable) + "=" + origin);
    env.push_back(std::string(kHomeVariable) + "=" + home.string());
    testsupport::ChildProcess::Options options;
    options.captureStdout = true;
    options.blocked = {SIGINT, SIGTERM, SIGHUP};
    options.stopSignal = SIGKILL;
    return std::make_unique<testsupport::ChildProcess>(
        testsupport::thisTestProgram("RelaunchChild.*"),
        std::move(env), options);
}

class RelaunchTest : public vantuo::test::Sandbox {
protected:
    // Runs a child that sets everything and ends as told; true when it did.
    static bool runChild(const std::string& end, const std::string& origin, const std::filesystem::path& home) {
        const auto child = startChild(end, origin, home);
        EXPECT_TRUE(child->started());
        if (!child->started()) return false;
        const bool set = child->readUntil(kSetMarker, 120);
        EXPECT_TRUE(set) << child->output();
        if (!set) return false;
        if (end == "term") child->signal(SIGTERM);
        if (end == "kill") {
            // Once the settings' own save (a tenth of a second after the
            // change, the timers' at once) has put every value in the file,
            // as a crash or a power cut would: a fixed wait lost that race
            // on a busy machine.
            const auto file = home / "Library" / "Preferences" / ns::UserDefaults::standard().file().filename();
            EXPECT_TRUE(child->readUntil(
                [&](const std::string&) {
                    const ns::UserDefaults written(file);
                    const auto all = settings();
                    return std::all_of(all.begin(), all.end(), [&](const Setting& s) {
                        return written.objectForKey(s.key).value_or(ns::Value()) == s.value;
                    });
                },
                vantuo::test::kRealTimeBound))
                << "the settings never reached " << file;
            child->signal(SIGKILL);
        }
        const bool ended = child->waitForEnd(vantuo::test::kRealTimeBound);
        EXPECT_TRUE(ended) << child->output();
        if (!ended) return false;
        const int status = child->status();
        if (end == "kill") {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << child->output();
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << child->output();
            EXPECT_NE(child->output().find("terminating"), std::string::npos) << child->output();
        }
        return true;
    }
    // This process as the next launch: it reads the child's files.
    static void readAs(const std::filesystem::path& home) {
        ::setenv("VANTUO_HOME", home.c_str(), 1);
        ns::Paths::reset();
        ns::UserDefaults::discardStandard();
        VTOTimerStore::resetSharedForTesting();
    }
};

TEST_F(RelaunchTest, WhatWasSetIsThereAfterEveryKindOfEnd) {
    struct End {
        const char* how;
        const char* station;  // where the timers' station was played from
    };
    for (const End end : {End{"close", "home card"}, End{"term", "list row"}, End{"kill", "station page"}}) {
        SCOPED_TRACE(std::string("ended by ") + end.how + ", timers for a station from the " + end.station);
        const auto caseHome = home() / end.how;
        std::filesystem::create_directories(caseHome);
        if (!runChild(end.how, end.station, caseHome)) continue;
        readAs(caseHome);
        auto& defaults = ns::UserDefaults::standard();
        for (const auto& s : settings())
            EXPECT_EQ(defaults.objectForKey(s.key).value_or(ns::Value()), s.value) << s.what;
        auto store = VTOTimerStore::sharedStore();
        for (const auto& timer : {store->alarmTimer(), store->sleepTimer()}) {
            SCOPED_TRACE(timer->type() == VTOTimerTypeAlarm ? "alarm" : "sleep timer");
            EXPECT_TRUE(timer->active());
            EXPECT_EQ(timer->station().valueForKey("name").value_or(ns::Value()).asString(), "Radio Nord");
            EXPECT_EQ(VTORadioStreamer::streamURLForStation(timer->station(), -1),
                      std::optional<std::string>(kStreamAddress));
        }
        EXPECT_EQ(store->alarmTimer()->weekdays(), (std::set<int>{0, 1, 2, 3, 4}));
        EXPECT_DOUBLE_EQ(store->sleepTimer()->countdownTime(), 3600.0);
    }
}

// A one-time alarm set for the next minute, the program closed before it
// and started again after it: the alarm had its turn, so it is off and
// nothing is armed for the next day.
TEST_F(RelaunchTest, AOneTimeAlarmWhoseMinutePassedWhileClosedIsOffAndNotArmedAgain) {
    const auto before = ns::SystemClock().wallTime();
    ASSERT_TRUE(runChild("close", "one-time alarm", home()));
    readAs(home());
    ASSERT_TRUE(VTOTimerStore::sharedStore()->alarmTimer()->active());
    clock_->setWallTime(before.addingTimeInterval(3 * 60));
    notify::UserNotificationCenter::resetForTesting();
    auto scheduler = VTOAlarmScheduler::create();
    runUntilIdle();
    EXPECT_FALSE(VTOTimerStore::sharedStore()->alarmTimer()->active());
    EXPECT_TRUE(notify::UserNotificationCenter::current()->pendingNotificationRequests().empty());
    scheduler.reset();
    notify::UserNotificationCenter::resetForTesting();
}

}  // namespace
