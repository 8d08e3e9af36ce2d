// The launched application against the fake web service with a damaged
// local store: damage met while it runs, and a store replaced at start. Read
// back from the drawn screen (the alert over the tab interface, the account's
// favourites on My stuff) and from the files the store leaves.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/VTOAppDelegate.h"
#include "app/VTOPortraitViewController.h"
#include "app/WindowApp.h"
#include "data/FetchRequest.h"
#include "device/Device.h"
#include "foundation/Bundle.h"
#include "foundation/TerminalText.h"
#include "foundation/UserDefaults.h"
#include "model/EntityManager.h"
#include "model/Model.h"
#include "playback/PlaybackReset.h"
#include "sdk/Keychain.h"
#include "service/NetworkMonitor.h"
#include "service/RadioRestAPI.h"
#include "LaunchedApp.h"
#include "service/StoreFixture.h"
#include "support/LogCapture.h"
#include "support/ReadOnlySQLiteFile.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/AlertPresenter.h"
#include "ui/controllers/AlertViewController.h"
#include "ui/host/HeadlessHost.h"
#include "ui/kit/MessageBanner.h"
#include "ui/testing/TestDriver.h"

using namespace vantuo;

namespace store_damage_running {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<fs::path> keptCopiesIn(const fs::path& documents) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(documents))
        if (entry.path().filename().string().starts_with("Model.sqlite.damaged-")) out.push_back(entry.path());
    return out;
}

class StoreDamageTest : public vantuo::test::LaunchedAppTest {
protected:
    fs::path store() const { return ns::Paths::documents() / "Model.sqlite"; }

    // The text drawn on screen, wholly visible.
    bool shows(const std::string& text) const {
        const ui::UIView* v = driver_->findByText(text);
        return v && driver_->isWhollyInView(*v);
    }
    // A reply the last launch left in flight may still come after its quit,
    // and its import then makes a delegate of its own, which opens the
    // store before the next launch has set its conditions up. Whatever such
    // late work made is dropped, so the launch opens the store under them.
    void dropWhatLateWorkMade() {
        settle();
        EntityManager::resetSharedInstanceForTesting();
        VTOAppDelegate::resetSharedForTesting();
    }
    // An alert of that title has come in and shows its message, ready for a tap.
    bool alertShownTitled(const char* key) {
        return stepUntil([&] {
            auto shown = ui::AlertPresenter::visibleAlertController();
            const auto alert = ui::AlertPresenter::visibleAlert();
            return shown && !shown->isBeingPresented() && alert && alert->title == ns::localized(key) &&
                   alert->message && shows(*alert->message);
        });
    }
    static std::size_t alertsTitled(const std::string& key) {
        std::size_t n = 0;
        for (const auto& p : ui::AlertPresenter::shared().presentations()) n += p.alert.title == ns::localized(key);
        return n;
    }
    static long stationsIn(VTOAppDelegate& delegate) {
        cd::FetchRequest all(model::kStationEntity);
        return static_cast<long>(delegate.managedObjectContext()->countForFetchRequest(all).value_or(0));
    }
};

// Damage that shows while the program runs: the store takes no more writes,
// the listener is told once over the tabs, and the next start keeps the
// damaged file aside with its log and starts a fresh store, which the
// launch fills again.
TEST_F(StoreDamageTest, DamageMetWhileRunningIsToldOnceStopsTheWritesAndTheNextStartReplacesTheStore) {
    auto delegate = launchToTabs();
    ASSERT_TRUE(stepUntil([&] { return stationsIn(*delegate) > 0; }));
    settle();
    // From before the damage: the launch's late imports, on their own
    // queues, may be the first to meet it, before this test reads the
    // store again.
    test::LogCapture logged;

    // Another program (a failing disk) garbles every page but the first;
    // its commit makes this program read the file again.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(store().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        std::fstream f(store(), std::ios::binary | std::ios::in | std::ios::out);
        const auto size = fs::file_size(store());
        for (std::uintmax_t at = 4096; at < size; at += 4096) {
            f.seekp(static_cast<std::streamoff>(at));
            f.write(std::string(4096, '\x5A').data(), 4096);
        }
    }
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA user_version = 7", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    // The lists read the store again.
    cd::FetchRequest byName(model::kStationEntity);
    byName.sortDescriptors = {{"name", true}};
    EXPECT_FALSE(delegate->managedObjectContext()->executeFetchRequest(byName));
    const std::string told = ns::localized("vto_alert_storeDamagedMessage");
    ASSERT_TRUE(stepUntil([&] { return shows(told); })) << "no alert about the damage on screen";
    delegate->managedObjectContext()->executeFetchRequest(byName);
    driver_->advance(1);
    EXPECT_EQ(alertsTitled("vto_alert_storeDamagedTitle"), 1u);
    EXPECT_TRUE(fs::exists(ns::Paths::documents() / "Model.sqlite.found-damaged"));

    // The imports that keep meeting the damage add nothing to the one
    // warning of the store.
    auto imports = EntityManager::sharedInstance();
    imports->entityNamed(model::kGenreEntity, ns::Value("Jazz"), delegate->managedObjectContext());
    imports->saveLocalContext(delegate->managedObjectContext());
    std::size_t damageLines = 0;
    for (const auto& line : logged.lines()) damageLines += line.find("malformed") != std::string::npos;
    EXPECT_EQ(damageLines, 1u) << "lines that told the damage: " << damageLines << "; one is right";
    logged.stop();

    // Nothing more reaches the file.
    const std::string file = readAll(store());
    const std::string log = readAll(store().string() + "-wal");
    delegate->managedObjectContext()->insertNewObject(model::kStationEntity)->setValue("name", "late");
    delegate->saveContext();
    settle();
    EXPECT_TRUE(readAll(store()) == file) << "the damaged file was written to";
    EXPECT_TRUE(readAll(store().string() + "-wal") == log) << "the damaged file's log was written to";
    delegate.reset();

    quit();
    delegate = launchToTabs();
    ASSERT_TRUE(stepUntil([&] {
        const auto alert = ui::AlertPresenter::visibleAlert();
        return alert && alert->title == ns::localized("vto_alert_storeReplacedTitle") && shows(*alert->message);
    }));
    ASSERT_TRUE(delegate->damagedStoreCopy());
    EXPECT_TRUE(readAll(*delegate->damagedStoreCopy()) == file);
    EXPECT_TRUE(readAll(delegate->damagedStoreCopy()->string() + "-wal") == log);
    EXPECT_FALSE(fs::exists(ns::Paths::documents() / "Model.sqlite.found-damaged"));
    EXPECT_TRUE(stepUntil([&] { return stationsIn(*delegate) > 0; })) << "the launch did not fill the new store";
    EXPECT_EQ(alertsTitled("vto_alert_storeDamagedTitle"), 0u);
}

// A store found damaged at start: the alert waits for the tab interface (the
// landing screen hands over undisturbed) and says where the damaged file is
// kept; it comes again at each start until the listener taps OK; and what
// the account keeps comes back from the service: its favourites show on My
// stuff.
TEST_F(StoreDamageTest, AReplacedStoreIsToldOverTheTabsUntilReadAndTheAccountsFavouritesComeBack) {
    auto [login, password] = service_->fixtureCredentials();
    ASSERT_TRUE(valueOf(VTOUserStore::sharedStore()->loginWithUsername(login, password)));
    ASSERT_TRUE(valueOf(VTOStationStore::sharedStore()->addStationBookmark(std::string("1002"))));
    settle();
    quit();
    fs::resize_file(store(), fs::file_size(store()) / 2);

    // The alert takes no tap while it fades in, as a listener meets it.
    const auto alertSettles = [&] {
        return stepUntil([&] {
            auto shown = ui::AlertPresenter::visibleAlertController();
            const auto alert = ui::AlertPresenter::visibleAlert();
            return shown && !shown->isBeingPresented() && alert && alert->message && shows(*alert->message);
        });
    };
    auto delegate = launchToTabs();
    ASSERT_TRUE(alertSettles()) << "no alert about the replaced store on screen";
    EXPECT_EQ(alertsTitled("vto_alert_storeReplacedTitle"), 1u);
    ASSERT_TRUE(delegate->damagedStoreCopy());
    const fs::path copy = *delegate->damagedStoreCopy();
    EXPECT_NE(ui::AlertPresenter::visibleAlert()->message->find(copy.string()), std::string::npos)
        << "the alert does not say where the damaged file is";

    // The window is closed with the alert unread: the next start tells it.
    delegate.reset();
    quit();
    delegate = launchToTabs();
    ASSERT_TRUE(alertSettles()) << "the unread alert did not come again";
    EXPECT_EQ(ui::AlertPresenter::visibleAlert()->title, ns::localized("vto_alert_storeReplacedTitle"));
    EXPECT_EQ(delegate->damagedStoreCopy().value_or(fs::path()), copy);
    const ui::UIView* ok = driver_->findByText(ns::localized("vto_btn_ok"));
    ASSERT_TRUE(ok);
    driver_->tap(*ok);
    const bool gone = stepUntil([&] { return !ui::AlertPresenter::visibleAlert(); });
    const auto still = ui::AlertPresenter::visibleAlert().value_or(ui::UIAlertController{});
    ASSERT_TRUE(gone) << "still shown: " << still.title.value_or("") << " / " << still.message.value_or("")
                      << " (alerts: " << ui::AlertPresenter::shared().count() << ")";

    const ui::UIView* myStuff = driver_->findByLabel("My stuff");
    ASSERT_TRUE(myStuff);
    driver_->tap(*myStuff);
    EXPECT_TRUE(stepUntil([&] { return shows("Vantuo Jazz"); })) << "the account's favourite is not on My stuff";
    EXPECT_EQ(alertsTitled("vto_alert_storeReplacedTitle"), 1u);

    // Read: no start tells it again.
    delegate.reset();
    quit();
    delegate = launchToTabs();
    ASSERT_TRUE(stepUntil([&] { return stationsIn(*delegate) > 0; }));
    driver_->advance(1);
    EXPECT_EQ(ui::AlertPresenter::shared().count(), 0u);
    EXPECT_TRUE(fs::exists(copy));
}

// The store's log, with saves in it, moved out of the home behind a link
// (a run ended before the saves reached the file): the link is set aside
// unread and the listener is told over the tabs, where the link is kept,
// until they tap OK.
TEST_F(StoreDamageTest, SavesSetAsideBehindALinkAreToldOverTheTabsUntilRead) {
    auto delegate = launchToTabs();
    ASSERT_TRUE(stepUntil([&] { return stationsIn(*delegate) > 0; }));
    delegate.reset();
    quit();
    dropWhatLateWorkMade();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(store().c_str(), &other), SQLITE_OK);
    sqlite3_db_config(other, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    ASSERT_EQ(sqlite3_exec(other, "INSERT INTO e_Station (pk, a_name) VALUES (4711, 'saved late')", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    const fs::path elsewhere = ns::Paths::home() / "elsewhere-log";
    fs::rename(store().string() + "-wal", elsewhere);
    fs::create_symlink(elsewhere, store().string() + "-wal");

    delegate = launchToTabs();
    ASSERT_TRUE(alertShownTitled("vto_alert_storeSavesSetAsideTitle")) << "no alert about the saves set aside";
    const auto kept = keptCopiesIn(ns::Paths::documents());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(fs::is_symlink(kept[0]));
    EXPECT_NE(ui::AlertPresenter::visibleAlert()->message->find(kept[0].string()), std::string::npos)
        << "the alert does not say where the link is kept";
    const ui::UIView* ok = driver_->findByText(ns::localized("vto_btn_ok"));
    ASSERT_TRUE(ok);
    driver_->tap(*ok);
    EXPECT_TRUE(stepUntil([&] { return !ui::AlertPresenter::visibleAlert(); }));

    delegate.reset();
    quit();
    delegate = launchToTabs();
    ASSERT_TRUE(stepUntil([&] { return stationsIn(*delegate) > 0; }));
    driver_->advance(1);
    EXPECT_EQ(alertsTitled("vto_alert_storeSavesSetAsideTitle"), 0u) << "told again after its OK";
}

// Several notices at one start (the store replaced, the settings reset, a
// saved login lost) come one at a time, each when the listener has tapped
// OK on the one before: at once, they stood on each other and the third
// found no place. Each is told until its OK is tapped: a window closed over
// the second tells it, and the third, at the next start; then none.
TEST_F(StoreDamageTest, NoticesComeOneAtATimeAndEachIsToldUntilItsOKIsTapped) {
    auto delegate = launchToTabs();
    ASSERT_TRUE(stepUntil([&] { return stationsIn(*delegate) > 0; }));
    delegate.reset();
    quit();
    fs::resize_file(store(), fs::file_size(store()) / 2);
    const auto settings = ns::UserDefaults::standard().file();
    ns::UserDefaults::discardStandard();
    for (const auto& garbled : {settings, fs::path(settings.string() + ".previous")})
        std::ofstream(garbled, std::ios::trunc) << "not settings";
    // The keychain garbled without its copy (which holds what the file held).
    const auto keychain = sdk::Keychain::defaultFilePath();
    fs::create_directories(keychain.parent_path());
    std::ofstream(keychain, std::ios::trunc) << "not a keychain";
    fs::remove(keychain.string() + ".previous");

    const auto tapOK = [&] {
        const ui::UIView* ok = driver_->findByText(ns::localized("vto_btn_ok"));
        ASSERT_TRUE(ok);
        driver_->tap(*ok);
    };
    const auto restart = [&] {
        delegate.reset();
        quit();
        ns::UserDefaults::discardStandard();
        delegate = launchToTabs();
    };
    vantuo::test::LogCapture log;
    restart();
    ASSERT_TRUE(alertShownTitled("vto_alert_storeReplacedTitle"));
    tapOK();
    ASSERT_TRUE(alertShownTitled("vto_alert_settingsLostTitle"));

    restart();
    ASSERT_TRUE(alertShownTitled("vto_alert_settingsLostTitle")) << "the unread notice did not come again";
    tapOK();
    ASSERT_TRUE(alertShownTitled("vto_alert_loginLostTitle"));
    tapOK();
    ASSERT_TRUE(stepUntil([&] { return !ui::AlertPresenter::visibleAlert(); }));
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("Attempt to present"), std::string::npos) << line;

    restart();
    ASSERT_TRUE(stepUntil([&] { return stationsIn(*delegate) > 0; }));
    driver_->advance(1);
    EXPECT_EQ(ui::AlertPresenter::shared().count(), 0u);
}

// A good store the program cannot use this run (another program holds it,
// or it may not be written) is left as it is, and the listener is told
// once, over the tabs, in plain words.
TEST_F(StoreDamageTest, AStoreThatCannotBeUsedIsToldOnceAndLeftAsItIs) {
    auto delegate = launchToTabs();
    ASSERT_TRUE(stepUntil([&] { return stationsIn(*delegate) > 0; }));
    delegate.reset();
    quit();
    for (auto suffix : {"-wal", "-shm"}) fs::remove(store().string() + suffix);
    const std::string before = readAll(store());
    struct Case {
        const char* name;
        std::string told;
        bool held;  // by another program; else read-only
    };
    const Case cases[] = {
        {"held by another program", ns::localized("vto_alert_storeBusyMessage"), true},
        {"read-only", ns::localizedFormatv("vto_alert_storeUnreadableMessage", ns::shownInSentence(store().string(), 400)),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Work that came late to the last run may have made the store's
        // singletons again, holding the store open: they go before another
        // program locks it, not only before the launch.
        dropWhatLateWorkMade();
        sqlite3* other = nullptr;
        std::optional<test::ReadOnlySQLiteFile> readOnly;
        if (c.held) {
            ASSERT_EQ(sqlite3_open(store().c_str(), &other), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; SELECT count(*) FROM sqlite_master", nullptr,
                                   nullptr, nullptr),
                      SQLITE_OK);
        } else {
            readOnly.emplace(store().string());
        }
        delegate = launchToTabs();
        EXPECT_TRUE(stepUntil([&] { return shows(c.told); })) << "no alert about the store on screen";
        driver_->advance(2);
        EXPECT_EQ(alertsTitled("vto_alert_storeUnavailableTitle"), 1u);
        EXPECT_EQ(ui::AlertPresenter::shared().count(), 1u);
        delegate.reset();
        quit();
        readOnly.reset();
        sqlite3_close(other);
        EXPECT_TRUE(readAll(store()) == before) << "the store was changed";
        EXPECT_TRUE(keptCopiesIn(ns::Paths::documents()).empty());
    }
}

}  // namespace store_damage_running
