/*
 * Unit tests of the application delegate against a sandboxed documents directory. Each test gets
 * the delegate through shared(), which creates it on first use. resetSharedForTesting drops it, so
 * the next shared() builds a new delegate that reopens the same Model.sqlite, which is how these
 * tests stand for a restart. The cases cover a new store, an unreadable store replaced with a kept
 * copy, a busy store, an older model migrated, a read-only store left alone, the cached documents
 * URL and the push counters kept in UserDefaults.
 */
#include "app/VTOAppDelegate.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>

#include "data/Errors.h"
#include "data/FetchRequest.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "support/ReadOnlySQLiteFile.h"
#include "foundation/UserDefaults.h"
#include "model/Model.h"
#include "support/TestEnvironment.h"

using namespace vantuo;

namespace {

using cd::key;

// Reads the file as raw bytes so that tests can compare a store's content before and after. If the
// file cannot be opened, the stream fails and the result is an empty string.
std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class AppDelegateTest : public vantuo::test::Sandbox {
protected:
    // The shared delegate is dropped after the sandbox is ready, so the first shared() call in
    // each test opens Model.sqlite under this test's documents directory.
    void SetUp() override {
        Sandbox::SetUp();
        VTOAppDelegate::resetSharedForTesting();
        store_ = ns::Paths::documents() / "Model.sqlite";
    }
    // The delegate is dropped before the sandbox's own teardown, so no store stays open from one
    // test into the next.
    void TearDown() override {
        VTOAppDelegate::resetSharedForTesting();
        Sandbox::TearDown();
    }

    // Saves one station through the application delegate's main context.
    void saveStation(const std::string& name) {
        // The delegate is looked up on each call, so after a reset the save goes to the newly
        // built delegate and its store.
        auto ctx = VTOAppDelegate::shared()->managedObjectContext();
        ctx->insertNewObject(model::kStationEntity)->setValue("name", name);
        VTOAppDelegate::shared()->saveContext();
    }
    // Counts through whichever delegate is current. value_or(99) turns a failed count into a
    // number no test expects, so a failure shows up as a mismatch rather than as zero.
    std::size_t stationsNamed(const std::string& name) {
        cd::FetchRequest r(model::kStationEntity);
        r.predicate = key("name") == name;
        return VTOAppDelegate::shared()->managedObjectContext()->countForFetchRequest(r).value_or(99);
    }

    std::filesystem::path store_;
};

TEST_F(AppDelegateTest, AFirstLaunchCreatesTheStoreAndARestartReadsIt) {
    ASSERT_FALSE(std::filesystem::exists(store_));
    auto delegate = VTOAppDelegate::shared();
    EXPECT_EQ(delegate, VTOAppDelegate::shared());
    auto ctx = delegate->managedObjectContext();
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx, delegate->managedObjectContext());
    EXPECT_EQ(ctx->concurrencyType(), cd::ManagedObjectContext::ConcurrencyType::MainQueue);
    EXPECT_EQ(ctx->mergePolicy(), cd::ManagedObjectContext::MergePolicy::MergeByPropertyObjectTrump);
    EXPECT_EQ(delegate->persistentStoreCoordinator()->persistentStores().size(), 1u);
    EXPECT_FALSE(delegate->storeError());
    EXPECT_TRUE(std::filesystem::exists(store_));
    saveStation("kept");

    // The new delegate reopens the file on disk, so finding "kept" proves that the save reached
    // the store and not just the context.
    VTOAppDelegate::resetSharedForTesting();
    EXPECT_EQ(stationsNamed("kept"), 1u);
}

TEST_F(AppDelegateTest, AnUnreadableStoreIsReplacedWithAllItsFiles) {
    saveStation("lost");
    VTOAppDelegate::resetSharedForTesting();
    // 8192 '#' bytes are not a SQLite file, so opening fails. The stray -journal and .backup files
    // must be removed, while Timers.archive, which is not a store file, must survive.
    std::ofstream(store_, std::ios::trunc) << std::string(8192, '#');
    std::ofstream(store_.string() + "-journal") << "old";
    std::ofstream(store_.string() + ".backup") << "old";
    std::ofstream(ns::Paths::documents() / "Timers.archive") << "mine";

    auto delegate = VTOAppDelegate::shared();
    ASSERT_TRUE(delegate->managedObjectContext());
    EXPECT_EQ(delegate->persistentStoreCoordinator()->persistentStores().size(), 1u);
    EXPECT_FALSE(delegate->storeError());
    EXPECT_FALSE(std::filesystem::exists(store_.string() + "-journal"));
    EXPECT_FALSE(std::filesystem::exists(store_.string() + ".backup"));
    // The damaged file is kept beside the new store for whoever wants to
    // recover it; a later replacement keeps it too.
    ASSERT_TRUE(delegate->damagedStoreCopy());
    const auto copy = *delegate->damagedStoreCopy();
    EXPECT_EQ(copy.parent_path(), store_.parent_path());
    EXPECT_EQ(copy.filename().string().rfind("Model.sqlite.damaged-", 0), 0u) << copy;
    EXPECT_EQ(readAll(copy), std::string(8192, '#'));
    // removeSqliteFiles clears the live store's files, but the damaged copy must still be there
    // afterwards.
    delegate->removeSqliteFiles();
    EXPECT_TRUE(std::filesystem::exists(copy));
    EXPECT_TRUE(std::filesystem::exists(ns::Paths::documents() / "Timers.archive"));
    // "lost" lived only in the replaced file, so the new store starts empty, and the save of "new"
    // shows that it can be written.
    EXPECT_EQ(stationsNamed("lost"), 0u);
    saveStation("new");
    EXPECT_EQ(stationsNamed("new"), 1u);
}

// Another process writing to the store: a save gives up after a short wait
// (the main thread must stay responsive) and says the store is busy; the
// listener's data is untouched and saves work again once the store is free.
TEST_F(AppDelegateTest, ABusyStoreFailsSavesQuicklyAndSaysSo) {
    saveStation("first");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(store_.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock on a second connection, so the delegate cannot commit
    // "second" until the rollback.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    int busy = 0;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(kLocalStoreBusyNotification, nullptr, nullptr,
                                                                      [&](const ns::Notification&) { ++busy; });
    const auto start = std::chrono::steady_clock::now();
    saveStation("second");
    // The save must give up in under two seconds and post exactly one busy notification.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(busy, 1);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // With the lock gone, this save commits the pending "second". busy stays at 1 because the save
    // that succeeds posts no notification.
    VTOAppDelegate::shared()->saveContext();
    EXPECT_EQ(busy, 1);
    VTOAppDelegate::resetSharedForTesting();
    EXPECT_EQ(stationsNamed("first"), 1u);
    EXPECT_EQ(stationsNamed("second"), 1u);
}

// The older store is built through its own coordinator inside a scope, so that coordinator and its
// context are destroyed before the delegate opens the file. The delegate must open it without
// error, keep the row, and give the added attribute its default value.
TEST_F(AppDelegateTest, AStoreOfAnOlderModelIsMigratedInPlace) {
    {
        // The store as an older version of the application left it: fewer
        // attributes on Station, no Type entity.
        using T = cd::AttributeType;
        cd::ModelBuilder old("Model");
        old.entity("Station").attribute("id", T::Integer).attribute("name", T::String);
        auto coordinator = cd::PersistentStoreCoordinator::create(old.build());
        ASSERT_TRUE(coordinator->addPersistentStore(cd::kSQLiteStoreType, "", ns::URL::fileURL(store_.string()), {}));
        auto ctx = cd::ManagedObjectContext::create(cd::ManagedObjectContext::ConcurrencyType::MainQueue);
        ctx->setPersistentStoreCoordinator(coordinator);
        ctx->insertNewObject("Station")->setValue("name", "old");
        ASSERT_TRUE(ctx->save());
    }
    auto delegate = VTOAppDelegate::shared();
    ASSERT_TRUE(delegate->managedObjectContext());
    EXPECT_FALSE(delegate->storeError());
    EXPECT_EQ(stationsNamed("old"), 1u);
    cd::FetchRequest r(model::kStationEntity);
    auto rows = *delegate->managedObjectContext()->executeFetchRequest(r);
    // Only one station exists, so rows[0] is the migrated one, and its sectionPosition reads as
    // model::kSectionNone.
    EXPECT_EQ(rows[0]->value("sectionPosition").asInt(), model::kSectionNone);
}

TEST_F(AppDelegateTest, AReadOnlyStoreIsReportedAndKept) {
    saveStation("precious");
    VTOAppDelegate::resetSharedForTesting();
    // With no -wal or -shm left, the main file holds all of the store, so before captures every
    // byte that could change.
    for (auto suffix : {"-wal", "-shm"}) std::filesystem::remove(store_.string() + suffix);
    auto before = readAll(store_);
    {
        vantuo::test::ReadOnlySQLiteFile readOnly(store_.string());
        auto delegate = VTOAppDelegate::shared();
        auto ctx = delegate->managedObjectContext();
        ASSERT_TRUE(ctx);  // a context even without a store
        // Without a store the delegate still hands out a context. The cause is recorded as a
        // write-permission error, the coordinator holds no store, counts return 0, and saves leave
        // the changes pending.
        ASSERT_TRUE(delegate->storeError());
        EXPECT_EQ(delegate->storeError()->code(), cd::kFileWriteNoPermissionError);
        EXPECT_TRUE(delegate->persistentStoreCoordinator()->persistentStores().empty());
        EXPECT_EQ(stationsNamed("precious"), 0u);  // reads find nothing
        ctx->insertNewObject(model::kStationEntity);
        delegate->saveContext();  // does nothing without a store
        EXPECT_TRUE(ctx->hasChanges());
        // The delegate is dropped while the file is still read-only. Outside the scope, the
        // unchanged bytes and a fresh delegate that reads "precious" show that nothing was lost.
        VTOAppDelegate::resetSharedForTesting();
    }
    EXPECT_EQ(readAll(store_), before);
    EXPECT_EQ(stationsNamed("precious"), 1u);
}

TEST_F(AppDelegateTest, DocumentsDirectoryIsComputedOnce) {
    auto delegate = VTOAppDelegate::shared();
    auto documents = delegate->applicationDocumentsDirectory();
    EXPECT_TRUE(documents.isFileURL());
    EXPECT_EQ(std::filesystem::path(documents.path()), ns::Paths::documents());
    ::setenv("VANTUO_HOME", (home() / "elsewhere").c_str(), 1);
    ns::Paths::reset();
    EXPECT_EQ(delegate->applicationDocumentsDirectory(), documents);
}

TEST_F(AppDelegateTest, PushFreeAppStartsCountDownToZero) {
    auto delegate = VTOAppDelegate::shared();
    auto& defaults = ns::UserDefaults::standard();
    const char* k = VTOAppDelegate::kRemainingPushFreeAppStartsKey;
    struct Case {
        ns::Value before;
        ns::Value after;
    };
    // Only positive integers count down (3→2, 1→0). Zero, negatives, the string "4" and an absent
    // value are left as they were.
    for (const auto& c : std::vector<Case>{{ns::Value(3), ns::Value(2)},
                                           {ns::Value(1), ns::Value(0)},
                                           {ns::Value(0), ns::Value(0)},
                                           {ns::Value(-2), ns::Value(-2)},
                                           {ns::Value("4"), ns::Value("4")},
                                           {ns::Value(), ns::Value()}}) {
        SCOPED_TRACE(c.before.description());
        defaults.set(k, c.before);
        delegate->decreaseNumberOfPushFreeAppStarts();
        EXPECT_EQ(defaults.objectForKey(k).value_or(ns::Value()), c.after);
    }
}

TEST_F(AppDelegateTest, PushTriggerValuesAreResetFromTheDefaults) {
    auto& defaults = ns::UserDefaults::standard();
    // The registered defaults 5, 10 and 3600 must be copied into the three remaining-counter keys,
    // replacing the 0 stored for app starts.
    defaults.registerDefaults({{VTOAppDelegate::kDefaultPushFreeAppStartsKey, ns::Value(5)},
                               {VTOAppDelegate::kDefaultPushFreeStreamStartsKey, ns::Value(10)},
                               {VTOAppDelegate::kDefaultPushFreeStreamingSecondsKey, ns::Value(3600)}});
    defaults.set(VTOAppDelegate::kRemainingPushFreeAppStartsKey, ns::Value(0));
    VTOAppDelegate::shared()->resetPushTriggerValues();
    restart();  // synchronized: a fresh defaults object reads the values back
    auto& reread = ns::UserDefaults::standard();
    EXPECT_EQ(reread.integerForKey(VTOAppDelegate::kRemainingPushFreeAppStartsKey), 5);
    EXPECT_EQ(reread.integerForKey(VTOAppDelegate::kRemainingPushFreeStreamStartsKey), 10);
    EXPECT_EQ(reread.integerForKey(VTOAppDelegate::kRemainingPushFreeStreamingSecondsKey), 3600);
}

}  // namespace
