#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/Archive.h"
#include "foundation/Paths.h"
#include "foundation/Value.h"
#include "mapping/JSONAdapter.h"
#include "model/VTOStation.h"
#include "support/TestEnvironment.h"
#include "timer/VTOTimerStore.h"

namespace {

using namespace vantuo;
using namespace VTOTimerSettingKey;

class TimerStore : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        VTOTimerStore::resetSharedForTesting();
    }
    void TearDown() override {
        VTOTimerStore::resetSharedForTesting();
        Sandbox::TearDown();
    }
    static ns::Value station() {
        auto record = ns::Value::fromJSON(R"({"id": 42, "name": "Radio Nord", "subdomain": "nord"})");
        return ns::Value(ns::ObjectPtr(mapping::JSONAdapter::modelOfClass<VTOStation>(*record)));
    }
    static void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
};

TEST_F(TimerStore, FirstLaunchHasTwoInactiveTimersAndNoFiles) {
    VTOTimerStore store;
    EXPECT_EQ(store.alarmTimer()->type(), VTOTimerTypeAlarm);
    EXPECT_EQ(store.sleepTimer()->type(), VTOTimerTypeSleep);
    EXPECT_FALSE(store.alarmTimer()->active());
    EXPECT_FALSE(store.sleepTimer()->active());
    EXPECT_EQ(store.timerOfType(7), nullptr);
    EXPECT_EQ(VTOTimerStore::filePathForType(2), std::nullopt);
    EXPECT_EQ(VTOTimerStore::filePathForType(0), ns::Paths::documents() / "alarmTimer");
    EXPECT_EQ(VTOTimerStore::filePathForType(1), ns::Paths::documents() / "sleeptimer");
    EXPECT_FALSE(std::filesystem::exists(ns::Paths::documents() / "alarmTimer"));
    EXPECT_FALSE(std::filesystem::exists(ns::Paths::documents() / "sleeptimer"));
}

TEST_F(TimerStore, ANewStoreReadsBothTimersBack) {
    const ns::Date alarmTime(1765605600.0), endDate(1765612345.0);
    {
        VTOTimerStore store;
        store.updateTimerOfType(0, station(), kStation);
        store.updateTimerOfType(0, ns::Value(true), kActive);
        store.updateTimerOfType(0, ns::Value(alarmTime), kAlarmTime);
        store.updateTimerOfType(0, ns::Value::array({0, 4, 6}), kWeekdays);
        store.updateTimerOfType(0, ns::Value(0.4), kVolume);
        store.updateTimerOfType(1, ns::Value(true), kActive);
        store.updateTimerOfType(1, ns::Value(endDate), kEndDate);
        store.updateTimerOfType(1, ns::Value(1800.0), kCountdownTime);
        store.updateTimerOfType(5, ns::Value(true), kActive);  // no such timer: ignored
    }
    VTOTimerStore reloaded;
    const auto& alarm = *reloaded.alarmTimer();
    EXPECT_TRUE(alarm.active());
    EXPECT_EQ(alarm.alarmTime(), alarmTime);
    EXPECT_EQ(alarm.weekdays(), (std::set<int>{0, 4, 6}));
    EXPECT_FLOAT_EQ(alarm.volume(), 0.4f);
    auto kept = alarm.station().getObjectAs<VTOStation>();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->name(), "Radio Nord");
    EXPECT_EQ(kept->uid(), "42");
    const auto& sleep = *reloaded.sleepTimer();
    EXPECT_TRUE(sleep.active());
    EXPECT_EQ(sleep.endDate(), endDate);
    EXPECT_DOUBLE_EQ(sleep.countdownTime(), 1800.0);
    EXPECT_FALSE(sleep.weekdays());
}

TEST_F(TimerStore, AStationDictionaryIsKeptAsADictionary) {
    {
        VTOTimerStore store;
        store.updateTimerOfType(0, ns::Value::dict({{"name", "Playing"}, {"isAllowed", true}}), kStation);
    }
    VTOTimerStore reloaded;
    EXPECT_EQ(reloaded.alarmTimer()->station().get("name").asString(), "Playing");
}

TEST_F(TimerStore, ClearingASettingResetsIt) {
    VTOTimerStore store;
    store.updateTimerOfType(0, ns::Value::array({}), kWeekdays);
    EXPECT_EQ(store.alarmTimer()->weekdays(), std::set<int>{});  // an empty set is a value
    store.updateTimerOfType(0, ns::Value(true), kActive);
    store.updateTimerOfType(0, ns::Value(0.5), kVolume);
    for (const char* key : {kWeekdays, kActive, kVolume}) store.updateTimerOfType(0, ns::Value(), key);
    EXPECT_FALSE(store.alarmTimer()->weekdays());
    EXPECT_FALSE(store.alarmTimer()->active());
    EXPECT_EQ(store.alarmTimer()->volume(), 0.f);
}

TEST_F(TimerStore, AValueTheSettingCannotHoldLeavesTheTimerAsItWas) {
    VTOTimerStore store;
    store.updateTimerOfType(0, ns::Value(true), kActive);
    store.updateTimerOfType(0, ns::Value("soon"), kActive);
    store.updateTimerOfType(0, ns::Value::array({9}), kWeekdays);
    store.updateTimerOfType(0, ns::Value(1), "type");
    ASSERT_TRUE(store.alarmTimer());
    EXPECT_TRUE(store.alarmTimer()->active());
    EXPECT_FALSE(store.alarmTimer()->weekdays());
    EXPECT_EQ(store.alarmTimer()->type(), VTOTimerTypeAlarm);
}

TEST_F(TimerStore, AnEqualEditStillTellsObserversAndRewritesTheFile) {
    VTOTimerStore store;
    int calls = 0;
    auto sub = store.sleepTimerObservable().observe([&](const VTOTimerPtr&) { ++calls; }, false);
    store.updateTimerOfType(1, ns::Value(false), kActive);
    const auto path = *VTOTimerStore::filePathForType(1);
    ASSERT_TRUE(std::filesystem::exists(path));
    std::filesystem::remove(path);
    store.updateTimerOfType(1, ns::Value(false), kActive);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(TimerStore, AnUnreadableFileGivesAnInactiveTimer) {
    auto activeSleepTimer = VTOTimer::timerOfType(VTOTimerTypeSleep)->timerWithObject(ns::Value(true), kActive);
    const std::string good = ns::Archive::encode(ns::Value(ns::ObjectPtr(activeSleepTimer)));
    ASSERT_FALSE(good.empty());
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"garbage", "not an archive at all"},
        {"truncated", good.substr(0, good.size() / 2)},
        {"flipped byte", [&] {
             auto b = good;
             b[b.size() - 3] ^= 0x5a;
             return b;
         }()},
        {"a sleep timer in the alarm's file", good},
        {"a text instead of a timer", ns::Archive::encode(ns::Value("alarm"))},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(*VTOTimerStore::filePathForType(0), c.bytes);
        VTOTimerStore store;
        EXPECT_EQ(store.alarmTimer()->type(), VTOTimerTypeAlarm);
        EXPECT_FALSE(store.alarmTimer()->active());
        EXPECT_EQ(VTOTimerStore::requestTimerOfType(0), nullptr);
    }
}

}  // namespace
