/*
 * Checks the persistent timer store. Each VTOTimerStore instance loads the alarm timer (type 0)
 * and the sleep timer (type 1) from their files in the documents folder. Each updateTimerOfType
 * call changes one setting, notifies observers and rewrites the file. Tests edit through one
 * store, let it go, then build another to see what survived. The damage cases cover unreadable,
 * truncated, replaced and missing files, the ".previous" copy that restores the timer from before
 * its last write, and fileDamageAtLoad, which keeps reporting until damageTold.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "foundation/Archive.h"
#include "foundation/Bundle.h"
#include "foundation/Paths.h"
#include "foundation/Value.h"
#include "mapping/JSONAdapter.h"
#include "model/ImportFixture.h"
#include "model/VTOStation.h"
#include "playback/NSManagedObject+PlayingInfo.h"
#include "playback/VTORadioStreamer.h"
#include "support/PlayableStation.h"
#include "support/TestEnvironment.h"
#include "timer/VTOTimerStore.h"
#include "ui/AlertPresenter.h"

namespace {

using namespace vantuo;
using namespace VTOTimerSettingKey;

// Resets the shared store around each test. Most tests here build their own VTOTimerStore
// instances directly.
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
    // A VTOStation built from a JSON record. After a reload its name and its uid "42" are checked.
    static ns::Value station() {
        auto record = ns::Value::fromJSON(R"({"id": 42, "name": "Radio Nord", "subdomain": "nord"})");
        return ns::Value(ns::ObjectPtr(mapping::JSONAdapter::modelOfClass<VTOStation>(*record)));
    }
    // Creates the parent folders first, so a file can be written before any timer file exists.
    static void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
};

// Only types 0 and 1 exist: timerOfType(7) is null and type 2 has no path. The two file names
// differ in case, alarmTimer and sleeptimer. A store that made no edits has written neither file.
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
    EXPECT_EQ(store.fileDamageAtLoad(VTOTimerTypeAlarm), VTOTimerFileDamage::None);
}

// The braces destroy the first store before reloaded is built, so the second store sees only what
// the edits wrote. Weekdays come back as a set and the volume as a float. The sleep timer's
// weekdays stay unset.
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

// A dictionary station, as a play-info provides, comes back as a dictionary and is read with get.
TEST_F(TimerStore, AStationDictionaryIsKeptAsADictionary) {
    {
        VTOTimerStore store;
        store.updateTimerOfType(0, ns::Value::dict({{"name", "Playing"}, {"isAllowed", true}}), kStation);
    }
    VTOTimerStore reloaded;
    EXPECT_EQ(reloaded.alarmTimer()->station().get("name").asString(), "Playing");
}

// An empty array gives an empty weekday set, which is not the same as unset. A null Value resets
// each key: weekdays to unset, active to false and volume to 0.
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

// Each of these edits is dropped on its own: a string for kActive, an out-of-range weekday 9, and
// an attempt to change the type. The earlier true stays.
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

// calls reaches exactly 2 after two edits, so registering with false adds no call of its own. The
// second edit changes nothing, yet it writes the deleted file again.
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
    // good is a valid archive of an active sleep timer. Each case writes some bytes into the
    // alarm's file.
    auto activeSleepTimer = VTOTimer::timerOfType(VTOTimerTypeSleep)->timerWithObject(ns::Value(true), kActive);
    const std::string good = ns::Archive::encode(ns::Value(ns::ObjectPtr(activeSleepTimer)));
    ASSERT_FALSE(good.empty());
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Bytes that fail to decode count as damage, and so do well-formed archives of the wrong timer
    // type or of a plain string.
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
        // Reading the file directly yields null in every case.
        EXPECT_EQ(VTOTimerStore::requestTimerOfType(0), nullptr);
        {
            // The alarm falls back to an inactive timer of the right type with its damage reported
            // as Lost. The untouched sleep file reports none.
            VTOTimerStore store;
            EXPECT_EQ(store.alarmTimer()->type(), VTOTimerTypeAlarm);
            EXPECT_FALSE(store.alarmTimer()->active());
            EXPECT_EQ(store.fileDamageAtLoad(VTOTimerTypeAlarm), VTOTimerFileDamage::Lost);
            EXPECT_EQ(store.fileDamageAtLoad(VTOTimerTypeSleep), VTOTimerFileDamage::None);
        }
        // The damage is met once: the fresh timer took the file's place. It
        // is told until the listener has heard of it.
        VTOTimerStore next;
        // The report survives into a new store until damageTold is called. Only after that does a
        // new store read None.
        EXPECT_EQ(next.fileDamageAtLoad(VTOTimerTypeAlarm), VTOTimerFileDamage::Lost);
        next.damageTold(VTOTimerTypeAlarm);
        EXPECT_EQ(VTOTimerStore().fileDamageAtLoad(VTOTimerTypeAlarm), VTOTimerFileDamage::None);
    }
}

// A timer file cut short, garbled or gone beside the copy of its last
// write: the timer comes back as it was before that write, and the edits
// that follow keep that copy until the file holds a timer again.
TEST_F(TimerStore, ADamagedOrMissingFileGivesWayToTheTimerBeforeItsLastEdit) {
    const auto file = *VTOTimerStore::filePathForType(VTOTimerTypeAlarm);
    struct Case {
        const char* what;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"cut short", [&] { std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2); }},
        {"garbled", [&] { writeBytes(file, "not an archive at all"); }},
        {"a sleep timer in its place", [&] {
             std::filesystem::copy_file(*VTOTimerStore::filePathForType(VTOTimerTypeSleep), file,
                                        std::filesystem::copy_options::overwrite_existing);
         }},
        {"missing", [&] { std::filesystem::remove(file); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case begins with the alarm cleared.
        VTOTimerStore::clearTimerOfType(VTOTimerTypeAlarm);
        {
            VTOTimerStore store;
            // The sleep timer gets a file of its own, which the third case copies over the
            // alarm's. The alarm's last edit sets the weekdays, so the state before it still holds
            // the station and the active flag.
            store.updateTimerOfType(VTOTimerTypeSleep, ns::Value(1800.0), kCountdownTime);
            store.updateTimerOfType(VTOTimerTypeAlarm, station(), kStation);
            store.updateTimerOfType(VTOTimerTypeAlarm, ns::Value(true), kActive);
            store.updateTimerOfType(VTOTimerTypeAlarm, ns::Value::array({5, 6}), kWeekdays);
        }
        c.damage();
        {
            VTOTimerStore relaunched;
            EXPECT_TRUE(relaunched.alarmTimer()->active());
            EXPECT_EQ(relaunched.fileDamageAtLoad(VTOTimerTypeAlarm), VTOTimerFileDamage::RestoredFromCopy);
            EXPECT_EQ(relaunched.alarmTimer()->station().valueForKey("name").value_or(ns::Value()).asString(),
                      "Radio Nord");
            // The second damage hits the file written by this edit. The state from before it still
            // holds an active alarm, as the check after it expects.
            relaunched.updateTimerOfType(VTOTimerTypeAlarm, ns::Value(0.5), kVolume);
        }
        c.damage();
        EXPECT_TRUE(VTOTimerStore().alarmTimer()->active());
    }
    // A cleared timer stays cleared.
    VTOTimerStore::clearTimerOfType(VTOTimerTypeAlarm);
    EXPECT_FALSE(VTOTimerStore().alarmTimer()->active());
}

// The alarm restored from its copy, or lost, is told until the listener
// has heard of it: the store writes the timer into the damaged file's
// place at once, so a run killed before the tabs showed left a good file,
// and the next start had nothing to tell (a switched-off alarm came back
// on, untold). A pipe or a link in the file's place is no timer either.
TEST_F(TimerStore, AnAlarmRestoredOrLostIsToldUntilTheListenerHasHeard) {
    const auto file = *VTOTimerStore::filePathForType(VTOTimerTypeAlarm);
    // The copy of the last write sits beside the timer file under this name.
    const auto previous = file.string() + ".previous";
    struct Case {
        const char* what;
        std::function<void()> damage;
        VTOTimerFileDamage told;
        bool on;  // as the next start holds it
    };
    // Each case switches the alarm on and then off. The file holds off, while its copy from before
    // that last write holds on. That is why restoring from the copy gives on.
    const Case cases[] = {
        {"switched off, then its file cut",
         [&] { std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2); },
         VTOTimerFileDamage::RestoredFromCopy, true},
        {"a pipe in its place",
         [&] {
             std::filesystem::remove(file);
             ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
         },
         VTOTimerFileDamage::RestoredFromCopy, true},
        {"a link in its place",
         [&] {
             std::filesystem::rename(file, file.parent_path() / "elsewhere");
             std::filesystem::create_symlink(file.parent_path() / "elsewhere", file);
         },
         VTOTimerFileDamage::RestoredFromCopy, true},
        {"the file and its copy garbled",
         [&] {
             // With the file and its copy both garbled there is nothing to restore, so the damage
             // is Lost and the alarm starts off.
             writeBytes(file, "not an archive");
             writeBytes(previous, "nor this");
         },
         VTOTimerFileDamage::Lost, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VTOTimerStore::clearTimerOfType(VTOTimerTypeAlarm);
        {
            VTOTimerStore store;
            store.updateTimerOfType(VTOTimerTypeAlarm, station(), kStation);
            store.updateTimerOfType(VTOTimerTypeAlarm, ns::Value(true), kActive);
            store.updateTimerOfType(VTOTimerTypeAlarm, ns::Value(false), kActive);
        }
        c.damage();
        { EXPECT_EQ(VTOTimerStore().fileDamageAtLoad(VTOTimerTypeAlarm), c.told); }  // killed before telling
        // After that load the alarm's path is no longer a link.
        EXPECT_FALSE(std::filesystem::is_symlink(file));
        VTOTimerStore next;
        // damageTold clears the report in this store and in later ones. The alarm state chosen at
        // load stays on disk.
        EXPECT_EQ(next.fileDamageAtLoad(VTOTimerTypeAlarm), c.told) << "the run that met it ended before telling";
        EXPECT_EQ(next.alarmTimer()->active(), c.on);
        next.damageTold(VTOTimerTypeAlarm);
        EXPECT_EQ(next.fileDamageAtLoad(VTOTimerTypeAlarm), VTOTimerFileDamage::None);
        EXPECT_EQ(VTOTimerStore().fileDamageAtLoad(VTOTimerTypeAlarm), VTOTimerFileDamage::None);
        EXPECT_EQ(VTOTimerStore().alarmTimer()->active(), c.on);
    }
}

// A station played from a home card or a list row is the station
// dictionary of a play-info, which carries the list it was picked from (its
// fetch condition and order); the station page hands over the station
// itself. Both timers keep any of them across a restart, as a station that
// plays again.
class TimerStationTest : public vantuo::test::ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        VTOTimerStore::resetSharedForTesting();
        // The shared alert presenter is reset as well, because tests count its alerts.
        ui::AlertPresenter::resetForTesting();
    }
    void TearDown() override {
        VTOTimerStore::resetSharedForTesting();
        ui::AlertPresenter::resetForTesting();
        ImportTest::TearDown();
    }
    static constexpr const char* kAddress = "http://streams.vantuo.test/nord.mp3";
    // Returns a null Value when there is no play-info, which the ASSERT_FALSE in the loop catches.
    static ns::Value stationOf(const std::optional<VTOPlayInfo>& info) {
        return info ? info->at(kPlayInfoStationKey) : ns::Value();
    }
};

// Two play-info dictionaries carrying a condition and a sort order, plus a VTOStation from JSON.
// Each must come back for both timer types with its name, isAllowed and stream URL intact, and
// with the data-source entry null. No alert may be raised.
TEST_F(TimerStationTest, BothTimersKeepTheStationWhicheverScreenItCameFrom) {
    const auto row = vantuo::test::insertPlayableStation(main_, 3001, "Radio Nord", kAddress);
    auto page = ns::Value::fromJSON(R"({"id": 3001, "name": "Radio Nord", "subdomain": "station3001",
        "streamUrls": [{"streamUrl": "http://streams.vantuo.test/nord.mp3", "contentType": "audio/mpeg"}]})");
    struct Case {
        const char* from;
        ns::Value station;
    };
    const Case cases[] = {
        {"home card", stationOf(playInfoWithStationListName(*row, std::string("Editor's tips"),
                                                            cd::key("subdomain") == ns::Value("station3001"),
                                                            std::vector<cd::SortDescriptor>{{"name", true}}, false))},
        {"list row", stationOf(playInfoWithStationListName(*row, std::string("Rock"),
                                                           cd::key("id").in(ns::Array{ns::Value(3001LL)})))},
        {"station page", ns::Value(ns::ObjectPtr(mapping::JSONAdapter::modelOfClass<VTOStation>(*page)))},
    };
    for (const auto& c : cases) {
        for (const unsigned long type : {0ul, 1ul}) {
            SCOPED_TRACE(std::string(c.from) + (type == 0 ? ", alarm" : ", sleep timer"));
            ASSERT_FALSE(c.station.isNull());
            {
                VTOTimerStore store;
                store.updateTimerOfType(type, c.station, kStation);
                store.updateTimerOfType(type, ns::Value(true), kActive);
            }
            VTOTimerStore relaunched;
            const auto timer = relaunched.timerOfType(type);
            const ns::Value kept = timer->station();
            EXPECT_TRUE(timer->active());
            EXPECT_EQ(kept.valueForKey("name").value_or(ns::Value()).asString(), "Radio Nord");
            EXPECT_TRUE(kept.valueForKey("isAllowed").value_or(ns::Value(false)).asBool());
            EXPECT_EQ(VTORadioStreamer::streamURLForStation(kept, -1), std::optional<std::string>(kAddress));
            EXPECT_TRUE(kept.valueForKey(kPlayInfoDataSourceKey).value_or(ns::Value()).isNull());
            // Clearing after each run stops one case's saved station from leaking into the next.
            VTOTimerStore::clearTimerOfType(type);
        }
    }
    EXPECT_EQ(ui::AlertPresenter::shared().count(), 0u);
}

// A station holding something no timer file can take: the edit stands for
// the running program and the listener hears once that it was not saved.
TEST_F(TimerStationTest, AStationTheFileCannotHoldIsToldOnce) {
    // An object that reports only a class name. The false returns below show that the store cannot
    // write it.
    class Unarchivable : public ns::Object {
        std::string className() const override { return "NSPredicate"; }
    };
    VTOTimerStore store;
    const auto odd = ns::Value::dict({{"name", "Radio Nord"}, {"context", ns::Value(std::make_shared<Unarchivable>())}});
    // updateTimerOfType returns false when the file write fails, yet the timer in memory takes the
    // edit. The following kActive edit fails too, since the station still cannot be written, yet
    // only one alert is shown.
    EXPECT_FALSE(store.updateTimerOfType(0, odd, kStation));
    EXPECT_FALSE(store.updateTimerOfType(0, ns::Value(true), kActive));
    EXPECT_EQ(store.alarmTimer()->station().get("name").asString(), "Radio Nord");
    EXPECT_TRUE(store.alarmTimer()->active());
    ASSERT_EQ(ui::AlertPresenter::shared().count(), 1u);
    EXPECT_EQ(ui::AlertPresenter::shared().lastAlert()->message, ns::localized("vto_msg_error_alarmNotSaved"));
    // A station the file can take saves again; a later failure is told again.
    EXPECT_TRUE(store.updateTimerOfType(0, ns::Value::dict({{"name", "Radio Süd"}}), kStation));
    EXPECT_EQ(VTOTimerStore::requestTimerOfType(0)->station().get("name").asString(), "Radio Süd");
    // After a successful save, the next failure raises a second alert.
    EXPECT_FALSE(store.updateTimerOfType(0, odd, kStation));
    EXPECT_EQ(ui::AlertPresenter::shared().count(), 2u);
}

}  // namespace
