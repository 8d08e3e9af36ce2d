#include "foundation/UserDefaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Archive.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "support/TestEnvironment.h"

namespace {

using ns::UserDefaults;
using ns::Value;

class UserDefaultsTest : public vantuo::test::Sandbox {
protected:
    std::filesystem::path file() const { return home() / "prefs.plist"; }
    // Two saves: the file holds both settings, its previous copy the first.
    void saveTwice() const {
        UserDefaults d(file());
        d.set("VTOWiFiOnlySwitch", true);
        ASSERT_TRUE(d.synchronize());
        d.set("VTODockingModeDelay", 10);
        ASSERT_TRUE(d.synchronize());
    }
};

TEST_F(UserDefaultsTest, TypedGettersGiveThePlatformDefaults) {
    UserDefaults d(file());
    EXPECT_EQ(d.integerForKey("missing"), 0);
    EXPECT_FALSE(d.boolForKey("missing"));
    EXPECT_EQ(d.doubleForKey("missing"), 0.0);
    EXPECT_FALSE(d.stringForKey("missing"));
    EXPECT_FALSE(d.objectForKey("missing"));

    d.set("count", "12");
    d.set("flagText", "YES");
    d.set("flagTrue", "true");
    d.set("flagOne", 1);
    d.set("rate", 2.5);
    d.set("list", Value::array({1, 2}));
    d.set("bytes", ns::Data{1, 2, 3});
    EXPECT_EQ(d.integerForKey("count"), 12);
    EXPECT_TRUE(d.boolForKey("flagText"));
    EXPECT_TRUE(d.boolForKey("flagTrue"));
    EXPECT_TRUE(d.boolForKey("flagOne"));
    EXPECT_EQ(d.stringForKey("flagOne"), "1");  // numbers read as text
    EXPECT_EQ(d.stringForKey("rate"), "2.5");
    EXPECT_FALSE(d.stringForKey("list"));
    EXPECT_EQ(d.arrayForKey("list")->size(), 2u);
    EXPECT_FALSE(d.dictionaryForKey("list"));
    EXPECT_EQ(*d.dataForKey("bytes"), (ns::Data{1, 2, 3}));
}

TEST_F(UserDefaultsTest, SetValuesWinOverRegisteredOnesAndOnlyTheyAreWritten) {
    {
        UserDefaults d(file());
        d.registerDefaults({{"VTOStreamerBufferSize", 3}, {"genres", "rock"}});
        EXPECT_EQ(d.integerForKey("VTOStreamerBufferSize"), 3);
        d.set("VTOStreamerBufferSize", 5);
        EXPECT_EQ(d.integerForKey("VTOStreamerBufferSize"), 5);
        d.removeObjectForKey("VTOStreamerBufferSize");
        EXPECT_EQ(d.integerForKey("VTOStreamerBufferSize"), 3);  // back to the registered value
        d.set("VTOWiFiOnlySwitch", true);
        auto all = d.dictionaryRepresentation();
        EXPECT_EQ(all.size(), 3u);
        ASSERT_TRUE(d.synchronize());
    }
    auto onDisk = ns::PropertyList::readFile(file());
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(*onDisk, Value::dict({{"VTOWiFiOnlySwitch", true}}));
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(UserDefaultsTest, ValuesSurviveARestart) {
    Value nested = Value::dict({{"cookie", Value::dict({{"Name", "session"}, {"Expires", ns::Date(1.8e9)}})},
                                {"ids", Value::array({1, 2.5, "three", false})}});
    {
        UserDefaults d(file());
        d.set("recentStationID", 4711);
        d.set("VTOCookieStore", nested);
        d.set("title", "Caf\xC3\xA9 <&> \"quoted\"\r\n");
        ASSERT_TRUE(d.synchronize());
    }
    UserDefaults again(file());
    EXPECT_EQ(again.integerForKey("recentStationID"), 4711);
    EXPECT_EQ(*again.objectForKey("VTOCookieStore"), nested);
    EXPECT_EQ(again.stringForKey("title"), "Caf\xC3\xA9 <&> \"quoted\"\r\n");
}

TEST_F(UserDefaultsTest, StandardReadsThePreferencesFolderAfterRestart) {
    UserDefaults::standard().set("VTOAPIMode", 2);
    EXPECT_EQ(UserDefaults::standard().file(), ns::Paths::preferences() / "com.vantuo.app.plist");
    restart();  // no explicit synchronize: a restart keeps what was set
    EXPECT_EQ(UserDefaults::standard().integerForKey("VTOAPIMode"), 2);
    EXPECT_TRUE(std::filesystem::exists(ns::Paths::preferences() / "com.vantuo.app.plist"));
}

TEST_F(UserDefaultsTest, DamagedFileReadsAsEmpty) {
    for (const char* damaged : {"", "garbage", "<?xml version=\"1.0\"?><plist><dict><key>a</key>",
                                "<plist><array><integer>1</integer></array></plist>",
                                "<plist><dict><key>a</key><integer>x</integer></dict></plist>"}) {
        { std::ofstream(file(), std::ios::trunc) << damaged; }
        UserDefaults d(file());
        EXPECT_TRUE(d.dictionaryRepresentation().empty()) << damaged;
        EXPECT_TRUE(d.startedEmptyAfterDamage()) << damaged;
        d.set("fresh", 1);
        ASSERT_TRUE(d.synchronize());
        EXPECT_EQ(UserDefaults(file()).integerForKey("fresh"), 1);
    }
}

// Settings that started empty after damage are told until the listener
// has heard of it, though the first save replaced the damaged file: a run
// killed before the tabs showed told nothing, and the next read a good
// file. Each shape that leaves nothing to read: a garbled file with a
// garbled copy, a pipe (the save replaces it, so nothing else tells), a
// link (followed, it would read what the next save does not keep).
TEST_F(UserDefaultsTest, SettingsStartedEmptyAfterDamageAreToldUntilTheListenerHasHeard) {
    struct Case {
        const char* shape;
        std::function<void(const std::filesystem::path&)> damage;
    };
    const Case cases[] = {
        {"the file and its copy garbled",
         [](const std::filesystem::path& f) {
             std::ofstream(f, std::ios::trunc) << "<plist><dict><key>a";
             std::ofstream(f.string() + ".previous", std::ios::trunc) << "nor this";
         }},
        {"a pipe in the file's place",
         [](const std::filesystem::path& f) {
             std::filesystem::remove(f);
             std::filesystem::remove(f.string() + ".previous");
             ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
         }},
        {"a link in the file's place",
         [](const std::filesystem::path& f) {
             std::filesystem::rename(f, f.parent_path() / "elsewhere.plist");
             std::filesystem::remove(f.string() + ".previous");
             std::filesystem::create_symlink(f.parent_path() / "elsewhere.plist", f);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        ASSERT_NO_FATAL_FAILURE(saveTwice());
        c.damage(file());
        {
            UserDefaults killed(file());
            EXPECT_TRUE(killed.startedEmptyAfterDamage());
            EXPECT_FALSE(killed.boolForKey("VTOWiFiOnlySwitch"));
            killed.set("LocalCity", "Kiel");
            ASSERT_TRUE(killed.synchronize());
        }
        EXPECT_FALSE(std::filesystem::is_symlink(file()));
        UserDefaults next(file());
        EXPECT_EQ(next.stringForKey("LocalCity"), "Kiel");
        EXPECT_TRUE(next.startedEmptyAfterDamage()) << "the run that started empty ended before telling";
        next.damageTold();
        EXPECT_FALSE(next.startedEmptyAfterDamage());
        EXPECT_FALSE(UserDefaults(file()).startedEmptyAfterDamage());
        std::filesystem::remove(file());
        std::filesystem::remove(file().string() + ".previous");
    }
}

// What is set reaches the file a moment later with no synchronize and no
// clean end, wherever it was set from: another process reading the file
// then (the program killed meanwhile) finds it.
TEST_F(UserDefaultsTest, AChangeReachesTheFileShortlyAfterItWasMade) {
    auto& d = UserDefaults::standard();
    const auto fromFile = [&] { return Value(UserDefaults(d.file()).dictionaryRepresentation()); };
    d.set("VTODockingModeDelay", 30);
    ASSERT_TRUE(d.synchronize());
    d.set("VTOWiFiOnlySwitch", true);
    std::thread([&] { d.set("RecentSearchTerms", Value::array({"jazz"})); }).join();
    d.removeObjectForKey("VTODockingModeDelay");
    EXPECT_EQ(fromFile(), Value::dict({{"VTODockingModeDelay", 30}}));
    advance(UserDefaults::kAutosaveDelay);
    EXPECT_EQ(fromFile(), Value::dict({{"VTOWiFiOnlySwitch", true}, {"RecentSearchTerms", Value::array({"jazz"})}}));
    // An abrupt end now loses nothing.
    UserDefaults::discardStandard();
    EXPECT_TRUE(UserDefaults::standard().boolForKey("VTOWiFiOnlySwitch"));
}

// A settings file cut off in the middle of a write (its temporary file
// left beside it) gives way to the one it replaced; the next write keeps
// those settings and does not take the damaged file as the fallback.
TEST_F(UserDefaultsTest, AFileCutShortGivesWayToTheSettingsBeforeIt) {
    ASSERT_NO_FATAL_FAILURE(saveTwice());
    const std::string whole = *ns::readFile(file());
    { std::ofstream(file(), std::ios::trunc) << whole.substr(0, whole.size() / 2); }
    { std::ofstream(home() / ".prefs.plist.tmp-Xy12Ab", std::ios::trunc) << whole.substr(0, whole.size() / 3); }
    {
        UserDefaults after(file());
        EXPECT_TRUE(after.boolForKey("VTOWiFiOnlySwitch"));
        after.set("LocalCity", "Kiel");
        ASSERT_TRUE(after.synchronize());
    }
    UserDefaults again(file());
    EXPECT_TRUE(again.boolForKey("VTOWiFiOnlySwitch"));
    EXPECT_EQ(again.stringForKey("LocalCity"), "Kiel");
    { std::ofstream(file(), std::ios::trunc) << "<?xml version=\"1.0\"?><plist><dict><key>Loc"; }
    EXPECT_TRUE(UserDefaults(file()).boolForKey("VTOWiFiOnlySwitch"));
}

// The settings file gone while the copy of its last write stands: the
// settings come from that copy, with a line in the log, and the writes that
// follow do not push the copy out before the file holds them again.
TEST_F(UserDefaultsTest, AMissingFileBesideItsPreviousCopyKeepsThoseSettingsAndSaysSo) {
    ASSERT_NO_FATAL_FAILURE(saveTwice());
    std::filesystem::remove(file());
    auto lines = std::make_shared<std::vector<std::string>>();
    auto sink = ns::Log::setSink([lines](ns::Log::Level, std::string_view, std::string_view message) {
        lines->push_back(std::string(message));
    });
    {
        UserDefaults after(file());
        ns::Log::setSink(sink);
        EXPECT_TRUE(after.boolForKey("VTOWiFiOnlySwitch"));
        after.set("LocalCity", "Kiel");
        ASSERT_TRUE(after.synchronize());
        after.set("LocalCity", "Lübeck");
        ASSERT_TRUE(after.synchronize());
    }
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_NE(lines->front().find("missing"), std::string::npos) << lines->front();
    std::filesystem::remove(file());
    UserDefaults again(file());
    EXPECT_TRUE(again.boolForKey("VTOWiFiOnlySwitch"));
    EXPECT_EQ(again.stringForKey("LocalCity"), "Kiel");
}

// A home as older versions left it after a genre named with U+FFFF: the
// file and its copy both hold it. Both read, with U+FFFD in its place; the
// next save writes a file every reader takes, and the one it replaces,
// which other readers refuse, does not become the copy.
TEST_F(UserDefaultsTest, SettingsOlderVersionsWroteWithNoncharactersAreKeptAndWrittenClean) {
    const std::string old = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                            "\t<key>VTOWiFiOnlySwitch</key>\n\t<true/>\n\t<key>genres</key>\n\t<array>\n"
                            "\t\t<dict>\n\t\t\t<key>localized</key>\n\t\t\t<string>Blues\xEF\xBF\xBF</string>\n"
                            "\t\t</dict>\n\t</array>\n</dict>\n</plist>\n";
    ASSERT_TRUE(ns::writeFileAtomically(file(), old));
    ASSERT_TRUE(ns::writeFileAtomically(home() / "prefs.plist.previous", old));
    {
        UserDefaults d(file());
        EXPECT_FALSE(d.startedEmptyAfterDamage());
        EXPECT_TRUE(d.boolForKey("VTOWiFiOnlySwitch"));
        EXPECT_EQ(d.objectForKey("genres")->valueForKeyPath("localized"), Value::array({"Blues\xEF\xBF\xBD"}));
        EXPECT_TRUE(d.flush());  // written although nothing was set
    }
    EXPECT_TRUE(ns::PropertyList::parseXML(*ns::readFile(file())));
    EXPECT_EQ(*ns::readFile(home() / "prefs.plist.previous"), old);
    UserDefaults again(file());
    again.set("LocalCity", "Kiel");
    ASSERT_TRUE(again.synchronize());
    EXPECT_TRUE(ns::PropertyList::parseXML(*ns::readFile(home() / "prefs.plist.previous")));
}

// Settings the reader would refuse (past the size it reads) are not
// written: the file and its copy keep the last settings a start can read,
// and the save counts as failed (the listener is told, the values stand).
TEST_F(UserDefaultsTest, SettingsTheReaderWouldRefuseAreNotWritten) {
    ASSERT_NO_FATAL_FAILURE(saveTwice());
    {
        UserDefaults d(file());
        d.set("huge", std::string(33u << 20, 'x'));
        EXPECT_FALSE(d.synchronize());
        d.set("LocalCity", "Kiel");
        EXPECT_FALSE(d.synchronize());
        EXPECT_EQ(d.stringForKey("LocalCity"), "Kiel");
    }
    UserDefaults again(file());
    EXPECT_FALSE(again.startedEmptyAfterDamage());
    EXPECT_TRUE(again.boolForKey("VTOWiFiOnlySwitch"));
    EXPECT_EQ(again.integerForKey("VTODockingModeDelay"), 10);
}

// Saves that fail in ways file modes do not decide (the tests run as root):
// the values stand, the handler hears the first failure only, a later try
// saves without another change once the way is clear, and a failure after
// that success is told again.
TEST_F(UserDefaultsTest, AFailedSaveIsToldOnceAndTriedAgainUntilItSucceeds) {
    struct Case {
        const char* what;
        std::filesystem::path file;
        std::filesystem::path obstacle;
        bool folder;  // the obstacle is a folder (else a file)
    };
    const Case cases[] = {
        {"a folder in the file's place", home() / "a" / "prefs.plist", home() / "a" / "prefs.plist", true},
        {"a file in its folder's place", home() / "b" / "Preferences" / "prefs.plist", home() / "b" / "Preferences",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto block = [&] {
            std::filesystem::remove_all(c.obstacle);
            std::filesystem::create_directories(c.folder ? c.obstacle : c.obstacle.parent_path());
            if (!c.folder) std::ofstream(c.obstacle) << "in the way";
        };
        const auto unblock = [&] { std::filesystem::remove_all(c.obstacle); };
        std::vector<std::filesystem::path> told;
        UserDefaults::setSaveFailureHandler([&](const std::filesystem::path& f) { told.push_back(f); });
        // Met while running: one met at the start is moved aside.
        UserDefaults d(c.file);
        block();
        d.set("VTOWiFiOnlySwitch", true);
        advance(UserDefaults::kAutosaveDelay);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told.front(), c.file);
        d.set("VTODockingModeDelay", 5);
        advance(UserDefaults::kAutosaveDelay);
        advance(UserDefaults::kLastRetryDelay * 3);
        EXPECT_FALSE(d.flush());
        EXPECT_EQ(told.size(), 1u);
        EXPECT_TRUE(d.boolForKey("VTOWiFiOnlySwitch"));

        unblock();
        advance(UserDefaults::kLastRetryDelay);
        EXPECT_EQ(UserDefaults(c.file).dictionaryRepresentation(),
                  (ns::Dictionary{{"VTOWiFiOnlySwitch", true}, {"VTODockingModeDelay", 5}}));

        block();
        d.set("LocalCity", "Kiel");
        advance(UserDefaults::kAutosaveDelay);
        EXPECT_EQ(told.size(), 2u);
        unblock();
        UserDefaults::setSaveFailureHandler(nullptr);
    }
}

TEST_F(UserDefaultsTest, RefusesValuesAPropertyListCannotHold) {
    class Thing : public ns::Object {
        std::string className() const override { return "Thing"; }
    };
    UserDefaults d(file());
    d.set("k", "kept");
    d.set("k", Value(std::make_shared<Thing>()));
    d.set("k", Value::array({1, Value()}));
    EXPECT_EQ(d.stringForKey("k"), "kept");
    d.set("k", Value());  // null removes
    EXPECT_FALSE(d.objectForKey("k"));
}

TEST_F(UserDefaultsTest, ObserversSeeEachChangeOfTheirKey) {
    UserDefaults d(file());
    d.registerDefaults({{"volume", 7}});
    std::vector<Value> seen;
    auto id = d.addObserver("volume", [&](const Value& v) {
        seen.push_back(v);
        // Reading the store from inside an observer does not deadlock.
        (void)d.integerForKey("volume");
    });
    d.set("other", 1);
    d.set("volume", 3);
    d.set("volume", 3);
    d.removeObjectForKey("volume");
    d.removeObserver(id);
    d.set("volume", 9);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], Value(3));
    EXPECT_EQ(seen[1], Value(3));
    EXPECT_EQ(seen[2], Value(7));  // removed: the registered value shows again
}

TEST_F(UserDefaultsTest, ConcurrentWritersAndReaders) {
    UserDefaults d(file());
    std::atomic<int> calls{0};
    d.addObserver("shared", [&](const Value&) { ++calls; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                d.set("shared", i);
                d.set("k" + std::to_string(t), i);
                (void)d.integerForKey("shared");
                (void)d.dictionaryRepresentation();
                if (i % 100 == 0) d.synchronize();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(calls.load(), 2000);
    EXPECT_EQ(d.integerForKey("k3"), 499);
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(UserDefaults(file()).integerForKey("k0"), 499);
}

}  // namespace
