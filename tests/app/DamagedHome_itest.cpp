// Homes damaged between two runs, as a listener meets them: a home made by
// one launch of the window program (its screenshot road against the demo
// service) holds the listener's settings and alarm, written twice so each
// has the copy of its last write beside it; the home is damaged; the
// program runs on it again; this process then reads what the listener
// keeps, and the program's log says what the listener was told.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Bundle.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "mapping/JSONAdapter.h"
#include "model/VTOStation.h"
#include "sdk/Keychain.h"
#include "support/ChildProcess.h"
#include "support/RealTime.h"
#include "support/TestEnvironment.h"
#include "support/WindowLog.h"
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

// With a catalogue folder, the demo service answers from it. The run goes
// on until `done` holds of its log (what the caller asserts; by default the
// tabs and the alert of every notice told), then it is stopped as Ctrl-C
// stops it: the picture is taken and the run ends as after its seconds.
DamagedHomeRun screenshotRun(const std::filesystem::path& home, const std::filesystem::path& picture,
                             const std::filesystem::path& catalogue = {},
                             const std::function<bool(const std::string& log)>& done = testsupport::tabsShownWith()) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("VANTUO_LOG=", 0) != 0) env.push_back(*e);
    testsupport::ChildProcess::Options options;
    options.captureStdout = true;
    std::vector<std::string> args = {VANTUO_DEMO_SERVICE, "--home", home.string()};
    if (!catalogue.empty()) args.insert(args.end(), {"--catalogue", catalogue.string()});
    args.insert(args.end(), {"--exec", VANTUO_PROGRAM, "--screenshot", picture.string(), "--after", "3600"});
    testsupport::ChildProcess child(std::move(args), std::move(env), options);
    DamagedHomeRun finished;
    if (child.started()) {
        child.readUntil(done, vantuo::test::kRealTimeBound);
        child.signal(SIGTERM);
    }
    if (!child.started() || !child.waitForEnd(vantuo::test::kRealTimeBound)) {
        finished.log = child.output();
        return finished;
    }
    finished.status = WIFEXITED(child.status()) ? WEXITSTATUS(child.status()) : -1;
    finished.log = child.output();
    return finished;
}

// The line the program logs for an alert of that text.
std::string alertInLog(const std::string& text) { return "shown: alert \"\u2068" + text + "\u2069\""; }

// The line of an alert of that title and message.
std::string told(const char* title, const char* message) {
    return alertInLog(ns::localized(title) + ": " + ns::localized(message));
}

// A file and its copy both garbled.
void garble(const std::filesystem::path& file) {
    std::ofstream(file, std::ios::trunc) << "not what was written";
    std::ofstream(file.string() + ".previous", std::ios::trunc) << "nor this";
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
    const std::string notSaved = alertInLog(ns::localized("vto_msg_error_settingsNotSaved"));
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
         "is not a file; keeping the settings it replaced", false},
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
        const DamagedHomeRun again = screenshotRun(caseHome, home() / "again.png", {},
                                                   testsupport::tabsShownWith({c.toldNotSaved ? notSaved : c.logged}));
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

// The demo catalogue with a genre named with each character XML refuses that
// JSON can carry, as a service may send it.
std::filesystem::path catalogueWithRefusedGenreNames(const std::filesystem::path& folder) {
    std::filesystem::copy(VANTUO_DEMO_CATALOGUE, folder, std::filesystem::copy_options::recursive);
    auto filters = ns::Value::fromJSON(ns::readFile(folder / "filters.json").value_or(""));
    if (!filters || !filters->get("genres").getArray()) return {};
    ns::Array genres = *filters->get("genres").getArray();
    const std::string refused[] = {"\xEF\xBF\xBF", "\xEF\xBF\xBE", std::string(1, '\x01'), "\x0B", "\x1F"};
    for (std::size_t i = 0; i < std::size(refused) && i < genres.size(); ++i)
        genres[i].set("localized", genres[i].get("localized").asString() + refused[i]);
    filters->set("genres", ns::Value(std::move(genres)));
    return ns::writeFileAtomically(folder / "filters.json", filters->toJSON()) ? folder : std::filesystem::path();
}

// A genre whose name held U+FFFF went into the settings as it came, so the
// next start refused the file and then its copy, and started empty, at
// every start while the service sent it. Two starts on one home: the
// second reads what the first wrote, the listener's settings stand, and
// Python's reader takes the file and its copy.
TEST_F(DamagedHomeTest, SettingsHoldingTextXMLRefusesReadBackAtTheNextStart) {
    const auto catalogue = catalogueWithRefusedGenreNames(home() / "catalogue");
    ASSERT_FALSE(catalogue.empty());
    const auto caseHome = home() / "home";
    use(caseHome);
    ns::UserDefaults::standard().set(kDamagedHomeWiFiOnlyKey, ns::Value(true));
    ASSERT_TRUE(ns::UserDefaults::standard().synchronize());
    const auto settings = ns::UserDefaults::standard().file();
    use(home());

    // The first run goes on until its settings hold the service's genres.
    const DamagedHomeRun first = screenshotRun(caseHome, home() / "first.png", catalogue, [&](const std::string& log) {
        return testsupport::tabsShownWith()(log) &&
               ns::readFile(settings).value_or("").find("<key>genres</key>") != std::string::npos;
    });
    ASSERT_EQ(first.status, 0) << first.log;
    const DamagedHomeRun second = screenshotRun(caseHome, home() / "second.png", catalogue);
    ASSERT_EQ(second.status, 0) << second.log;
    for (const char* refused : {"ignoring", "is damaged", "starting empty"})
        EXPECT_EQ(second.log.find(refused), std::string::npos) << second.log;

    for (const auto& file : {settings, std::filesystem::path(settings.string() + ".previous")}) {
        testsupport::ChildProcess python({"/usr/bin/python3", "-c",
                                          "import plistlib, sys\n"
                                          "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                          "print('genres', ascii(d['genres'][0]['localized']), d['VTOWiFiOnlySwitch'])",
                                          file.string()},
                                         {}, {.captureStdout = true, .blocked = {}});
        ASSERT_TRUE(python.started());
        ASSERT_TRUE(python.waitForEnd(vantuo::test::kRealTimeBound)) << python.output();
        EXPECT_EQ(python.status(), 0) << file << "\n" << python.output();
        EXPECT_NE(python.output().find("genres 'Blues\\ufffd' True"), std::string::npos) << python.output();
    }
    use(caseHome);
    EXPECT_TRUE(ns::UserDefaults::standard().boolForKey(kDamagedHomeWiFiOnlyKey));
    const auto genres = ns::UserDefaults::standard().arrayForKey("genres").value_or(ns::Array{});
    ASSERT_GE(genres.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        const std::string name = genres[i].get("localized").asString();
        EXPECT_EQ(name.substr(name.size() - 3), "\xEF\xBF\xBD") << name;
    }
    use(home());
}

// What could not be read as last written, where falling back would change
// what the listener set without a word: an alarm switched off whose file was
// then cut (its copy holds it on, and it would ring), an alarm, settings or
// a keychain whose files and copies are unreadable. Each is told, over the
// tabs, also when the start that met the damage ended before the listener
// heard of it (killed before the tabs showed: the stores were read as the
// launch reads them, the alarm's and the keychain's files replaced at once,
// the settings' at their first save). That start left good files behind,
// and the next told nothing: a switched-off alarm came back on, untold. Now
// the next start tells, and so does the one after (its window closed over
// the alert, OK never tapped).
TEST_F(DamagedHomeTest, WhatAStartEndedBeforeTellingMetIsToldByTheNextUntilShown) {
    struct Case {
        const char* what;
        std::function<void()> damage;  // on the home in use
        std::string alert;
        bool alarmOn;
    };
    const Case cases[] = {
        {"the alarm switched off, then its file cut",
         [] {
             const auto alarm = *VTOTimerStore::filePathForType(VTOTimerTypeAlarm);
             std::filesystem::resize_file(alarm, std::filesystem::file_size(alarm) / 2);
         },
         told("vto_alert_alarmRestoredTitle", "vto_alert_alarmRestoredOnMessage"), true},
        {"the alarm's file and its copy garbled",
         [] { garble(*VTOTimerStore::filePathForType(VTOTimerTypeAlarm)); },
         told("vto_alert_alarmLostTitle", "vto_alert_alarmLostMessage"), false},
        {"the settings file and its copy garbled", [] { garble(ns::UserDefaults::standard().file()); },
         told("vto_alert_settingsLostTitle", "vto_alert_settingsLostMessage"), false},
        {"the keychain's file cut, without a copy",
         [] {
             const auto keychain = sdk::Keychain::defaultFilePath();
             std::filesystem::remove(keychain.string() + ".previous");
             std::filesystem::resize_file(keychain, std::filesystem::file_size(keychain) / 2);
         },
         told("vto_alert_loginLostTitle", "vto_alert_loginLostMessage"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto caseHome = home() / "homes" / std::to_string(&c - cases);
        use(caseHome);
        setTheListenersValues();
        VTOTimerStore::sharedStore()->updateTimerOfType(VTOTimerTypeAlarm, ns::Value(false), kActive);
        ASSERT_TRUE(sdk::Keychain::shared().setString("anna", "VTOKeychainKeyUsername"));
        ASSERT_TRUE(sdk::Keychain::shared().setString("s3cret-pass", "VTOKeychainKeyPassword"));
        c.damage();
        // The start that ended before telling.
        use(caseHome);
        VTOTimerStore::sharedStore();
        ns::UserDefaults::standard().set("LocalCity", ns::Value("Kiel"));
        ASSERT_TRUE(ns::UserDefaults::standard().synchronize());
        sdk::Keychain::shared().allItems();
        use(home());

        for (const char* run : {"the next start", "the start after it"}) {
            SCOPED_TRACE(run);
            const DamagedHomeRun next = screenshotRun(caseHome, home() / "told.png");
            EXPECT_EQ(next.status, 0) << next.log;
            EXPECT_EQ(timesInLog(next.log, c.alert), 1u) << next.log;
            EXPECT_EQ(timesInLog(next.log, "shown: alert"), 1u) << next.log;
            EXPECT_NE(next.log.find("shown: tab interface"), std::string::npos) << next.log;
            EXPECT_EQ(next.log.find("Attempt to present"), std::string::npos) << next.log;
            EXPECT_EQ(next.log.find("s3cret"), std::string::npos) << next.log;
        }
        use(caseHome);
        EXPECT_EQ(VTOTimerStore::sharedStore()->alarmTimer()->active(), c.alarmOn);
        use(home());
    }
}

// Each file a start reads from the home, in each shape other than a plain
// file (a pipe, a link to nowhere, a link to a good file elsewhere): the
// settings and the keychain come from their copies, the alarm too and is
// to be told (after the store's notice, which comes first and is not
// tapped away in this run), the store is replaced and told, and a pipe in
// the place of the store's damage mark holds nothing (it held every start
// before anything showed, until killed). The run ends on its own, within
// the bound.
TEST_F(DamagedHomeTest, HomeFilesThatAreNoPlainFilesAreKeptFromTheirCopiesOrToldAndHoldNoStart) {
    const std::string settingsName = ns::UserDefaults::standard().file().filename().string();
    struct Shape {
        const char* what;
        void (*make)(const std::filesystem::path& place);
    };
    const Shape shapes[] = {
        {"a pipe",
         [](const std::filesystem::path& place) {
             std::filesystem::remove(place);
             ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0);
         }},
        {"a link to nowhere",
         [](const std::filesystem::path& place) {
             std::filesystem::remove(place);
             std::filesystem::create_symlink(place.parent_path() / ("gone-" + place.filename().string()), place);
         }},
        {"a link to a good file elsewhere",
         [](const std::filesystem::path& place) {
             const auto elsewhere = place.parent_path() / "elsewhere";
             std::filesystem::create_directories(elsewhere);
             if (!std::filesystem::exists(place)) std::ofstream(place) << "the store's mark\n";
             std::filesystem::rename(place, elsewhere / place.filename());
             std::filesystem::create_symlink(elsewhere / place.filename(), place);
         }},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.what);
        const auto caseHome = home() / "homes" / std::to_string(&shape - shapes);
        std::filesystem::create_directories(caseHome);
        const DamagedHomeRun made = screenshotRun(caseHome, home() / "made.png");
        ASSERT_EQ(made.status, 0) << made.log;
        use(caseHome);
        setTheListenersValues();
        for (const char* value : {"anna", "anna", "anna"})
            ASSERT_TRUE(sdk::Keychain::shared().setString(value, "VTOKeychainKeyUsername"));
        const auto documents = ns::Paths::documents();
        const std::filesystem::path places[] = {
            ns::UserDefaults::standard().file(), *VTOTimerStore::filePathForType(VTOTimerTypeAlarm),
            sdk::Keychain::defaultFilePath(), documents / "Model.sqlite", documents / "Model.sqlite.found-damaged"};
        use(home());
        for (const auto& place : places) shape.make(place);

        const DamagedHomeRun run = screenshotRun(caseHome, home() / "shapes.png");
        ASSERT_EQ(run.status, 0) << run.log;
        EXPECT_NE(run.log.find("settings file " + settingsName + " is not a file; keeping the settings it replaced"),
                  std::string::npos)
            << run.log;
        EXPECT_NE(run.log.find("keychain file keychain.archive is not a file; keeping the items of its previous copy"),
                  std::string::npos)
            << run.log;
        EXPECT_EQ(timesInLog(run.log, "shown: alert \"\u2068" + ns::localized("vto_alert_storeReplacedTitle") + ": "),
                  1u)
            << run.log;
        EXPECT_EQ(timesInLog(run.log, "shown: alert"), 1u) << "one notice at a time\n" << run.log;
        EXPECT_EQ(run.log.find(ns::localized("vto_alert_loginLostTitle")), std::string::npos) << run.log;
        EXPECT_NE(run.log.find("shown: tab interface"), std::string::npos) << run.log;

        use(caseHome);
        EXPECT_TRUE(ns::UserDefaults::standard().boolForKey(kDamagedHomeWiFiOnlyKey));
        EXPECT_TRUE(VTOTimerStore::sharedStore()->alarmTimer()->active());
        EXPECT_EQ(VTOTimerStore::sharedStore()->fileDamageAtLoad(VTOTimerTypeAlarm),
                  VTOTimerFileDamage::RestoredFromCopy);
        EXPECT_EQ(sdk::Keychain::shared().stringForKey("VTOKeychainKeyUsername"), "anna");
        for (const auto& place : places)
            EXPECT_FALSE(std::filesystem::exists(place.parent_path() / ("gone-" + place.filename().string())))
                << "a file was made where the link in the place of " << place << " led";
        use(home());
    }
}

}  // namespace
