/*
 * Exercises how the store coordinator opens, rejects and migrates an SQLite store file, checking
 * each result both through the coordinator and by reading the files directly, through the sqlite3
 * API or as raw bytes. Most tests build a store, close it, then damage, lock or re-model it and
 * open it again. They compare the error code, whether the error counts as an unusable store, and
 * whether the file's bytes changed. Both fixtures rely on StoreTest's open(), mainContext() and
 * fetch() helpers; DamagedStoreTest adds a store whose last save is still in the write-ahead log.
 * A closing test covers NameIndex on names that share their starts and ends.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "DataTestSupport.h"
#include "foundation/Paths.h"
#include "support/ReadOnlySQLiteFile.h"

namespace vantuo::test {
namespace {

using cd::key;

// Reads the whole file as bytes, so a test can compare the contents before and after an open
// attempt.
std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Overwrites bytes at the offset in place; opening with in|out keeps the rest of the file, where a
// plain ofstream would truncate it.
void writeAt(const std::filesystem::path& p, std::size_t offset, const std::string& bytes) {
    std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class CoordinatorTest : public StoreTest {
protected:
    // A store with one item "kept" in it, closed again.
    void makeStore() {
        auto coordinator = open();
        ASSERT_TRUE(coordinator);
        auto ctx = mainContext(coordinator);
        ctx->insertNewObject("Item")->setValue("s", "kept");
        // The coordinator goes out of scope when the method returns, so later opens find the saved
        // item on disk.
        ASSERT_TRUE(ctx->save());
    }
    // A failed open counts as false, so a test can use this to show that a rejected file still
    // reads as before.
    bool storeHasKeptItem() {
        auto coordinator = open();
        if (!coordinator) return false;
        return fetch(mainContext(coordinator), "Item", key("s") == "kept").size() == 1;
    }
    sqlite3* raw() {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(storePath().c_str(), &db), SQLITE_OK);
        return db;
    }
};

TEST_F(CoordinatorTest, ANewStoreIsCreatedInWalMode) {
    ASSERT_FALSE(std::filesystem::exists(storePath()));
    auto coordinator = open();
    ASSERT_TRUE(coordinator);
    ASSERT_EQ(coordinator->persistentStores().size(), 1u);
    EXPECT_EQ(coordinator->persistentStores()[0]->url().path(), storePath().string());
    auto* db = raw();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    // Adding the same file again to a coordinator that already holds it is refused with a null
    // store.
    ns::Error e;
    EXPECT_EQ(coordinator->addPersistentStore(cd::kSQLiteStoreType, "", ns::URL::fileURL(storePath().string()), {}, &e),
              nullptr);
}

// One way of spoiling a store file: a label for the trace, a function that alters the file at a
// path, and the error code the open must then report.
struct Damage {
    const char* name;
    std::function<void(const std::filesystem::path&)> apply;
    long code;
};

TEST_F(CoordinatorTest, UnusableFilesAreToldApartAndLeftAlone) {
    // The first three damage the file at rising depth: the whole file replaced by text, the
    // 16-byte header string at offset 0, and 3000 bytes from offset 100, where the first page's
    // content starts after the file header. The last is a valid SQLite file holding only an
    // unrelated table, so it fails on version rather than corruption.
    std::vector<Damage> cases = {
        {"text file", [](auto& p) { std::ofstream(p) << std::string(5000, 'x'); }, cd::kFileReadCorruptFileError},
        {"damaged header", [](auto& p) { writeAt(p, 0, "NOT SQLITE FILE!"); }, cd::kFileReadCorruptFileError},
        {"damaged schema page", [](auto& p) { writeAt(p, 100, std::string(3000, '\xAA')); },
         cd::kFileReadCorruptFileError},
        {"another program's database",
         [](auto& p) {
             // The store file goes first, so the new database holds only the one unrelated table.
             std::filesystem::remove(p);
             sqlite3* db = nullptr;
             sqlite3_open(p.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE notes (x)", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         },
         cd::kPersistentStoreIncompatibleVersionHashError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(storePath());
        makeStore();
        // The log and shared-memory files are removed, so the open sees only the damaged main
        // file.
        for (auto suffix : {"-wal", "-shm"}) std::filesystem::remove(storePath().string() + suffix);
        c.apply(storePath());
        auto before = readAll(storePath());
        ns::Error e;
        // Even with the migration options the open must fail, because migration does not apply to
        // a file that is not this store.
        EXPECT_FALSE(open(testModel(), migrateOptions(), &e));
        EXPECT_EQ(e.code(), c.code) << e.localizedDescription();
        EXPECT_TRUE(cd::isUnusableStoreError(e));
        // Equal contents show that the failed open neither repaired, truncated nor replaced the
        // file.
        EXPECT_EQ(readAll(storePath()), before);
    }
}

// A store as a crash leaves it: a few hundred kilobytes of items in the
// file, and the last saves still in the write-ahead log beside it.
class DamagedStoreTest : public CoordinatorTest {
protected:
    // 2000 rows with texts of about 210 bytes each come to roughly 420 KB, so the file spans many
    // pages and damage at its middle lies well past the first ones.
    static constexpr int kItems = 2000;

    // Builds the store in two sessions: the first saves every item and closes, and the second
    // rewrites s for items 0 through 299 and saves, which leaves those pages in the log.
    void makeCrashedStore() {
        {
            auto coordinator = open();
            ASSERT_TRUE(coordinator);
            auto ctx = mainContext(coordinator);
            for (int i = 0; i < kItems; ++i) {
                auto item = ctx->insertNewObject("Item");
                item->setValue("i", i);
                item->setValue("s", "item " + std::to_string(i) + std::string(200, '.'));
            }
            ASSERT_TRUE(ctx->save());
        }
        auto coordinator = open();
        ASSERT_TRUE(coordinator);
        auto ctx = mainContext(coordinator);
        for (const auto& item : fetch(ctx, "Item", key("i") < 300)) item->setValue("s", "changed");
        ASSERT_TRUE(ctx->save());
        ASSERT_GT(std::filesystem::file_size(wal()), 0u);
        // The files as they are now, before the close folds the log in.
        for (const auto& f : {storePath(), wal(), shm()})
            std::filesystem::copy_file(f, f.string() + ".crash", std::filesystem::copy_options::overwrite_existing);
        // The close folds the log in, so the copies taken before it are moved back over the
        // results and the three files look as a crash would leave them.
        coordinator.reset();
        for (const auto& f : {storePath(), wal(), shm()})
            std::filesystem::rename(f.string() + ".crash", f);
    }
    std::filesystem::path wal() const { return storePath().string() + "-wal"; }
    std::filesystem::path shm() const { return storePath().string() + "-shm"; }
    // The stride used for damage; each write replaces a whole 4096-byte block.
    std::size_t pageSize() const { return 4096; }
};

// SQLite opens a file on its first pages; damage further in is found by the
// check at open, and the file and its log are left exactly as they were
// (both are needed to recover anything from them).
TEST_F(DamagedStoreTest, DamagePastTheFirstPagesIsFoundAtOpenAndTheFilesAreLeftAsFound) {
    // The code here is 0 because the loop checks every case against the corrupt-file code
    // directly.
    const std::vector<Damage> cases = {
        {"the file cut to half, its log kept",
         [](auto& p) { std::filesystem::resize_file(p, std::filesystem::file_size(p) / 2); }, 0},
        {"pages in the middle overwritten",
         [this](auto& p) {
             // From the middle of the file every second page is overwritten, four in all: at
             // size/2 and then +8192, +16384 and +24576.
             const auto size = std::filesystem::file_size(p);
             for (std::size_t at = size / 2; at < size / 2 + 8 * pageSize(); at += 2 * pageSize())
                 writeAt(p, at, std::string(pageSize(), '\x5A'));
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& f : {storePath(), wal(), shm()}) std::filesystem::remove(f);
        makeCrashedStore();
        c.apply(storePath());
        // File and log are read after the damage and before the open, so the checks below cover
        // only what the open does.
        const auto file = readAll(storePath());
        const auto log = readAll(wal());
        ns::Error e;
        EXPECT_FALSE(open(testModel(), migrateOptions(), &e));
        EXPECT_EQ(e.code(), cd::kFileReadCorruptFileError) << e.localizedDescription();
        EXPECT_TRUE(cd::isUnusableStoreError(e));
        // The plain == check prints just the message on failure, not the two file contents.
        EXPECT_TRUE(readAll(storePath()) == file) << "the damaged file was written to";
        EXPECT_TRUE(readAll(wal()) == log) << "the log was folded in or removed";
    }
}

// The process's resident memory, in KiB.
long residentKB() {
    // Parses the number after "VmRSS:" in the Linux status file; atol skips the spaces and stops
    // at the unit, and a missing line gives 0.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// The check at open reads every page of the file. It does so through a
// small cache: a store of large pictures (24 MB here) held the connection's
// whole 16-MB cache of its pages after each start, for nothing.
TEST_F(CoordinatorTest, TheCheckAtOpenHoldsFewOfThePagesItReads) {
    {
        auto coordinator = open();
        ASSERT_TRUE(coordinator);
        auto ctx = mainContext(coordinator);
        for (int i = 0; i < 96; ++i) {
            auto item = ctx->insertNewObject("Item");
            item->setValue("i", i);
            // Each blob is filled with its own index byte, so the read-back below can tell one
            // from another.
            item->setValue("bin", ns::Data(256 * 1024, static_cast<std::uint8_t>(i)));
        }
        ASSERT_TRUE(ctx->save());
    }
    // SQLite's page cache, as the process holds it: what opening the store
    // (and its check) added to the resident memory.
    const long before = residentKB();
    auto coordinator = open();
    ASSERT_TRUE(coordinator);
    // The allowed growth is 6 × 1024 KiB, a quarter of the data the check reads, so a cache that
    // kept most of the pages fails this.
    EXPECT_LT(residentKB() - before, 6 * 1024) << "the pages the check read stayed in memory";
    // And the store reads as it was written.
    auto ctx = mainContext(coordinator);
    // Item 95 was written last; its 256 KiB must come back whole, with every byte 95.
    const auto items = fetch(ctx, "Item", key("i") == 95);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->value("bin"), ns::Value(ns::Data(256 * 1024, 95)));
}

// Damage that appears while the store is open (another program, a failing
// disk): the first statement that meets it tells the handler, once, and from
// then on nothing is written to the file, not even when it closes.
TEST_F(DamagedStoreTest, AStoreDamagedWhileOpenTakesNoMoreWrites) {
    makeCrashedStore();
    auto coordinator = open();
    ASSERT_TRUE(coordinator);
    std::vector<std::string> told;
    // The handler records each description it gets, so the test can count the calls.
    coordinator->setStoreDamageHandler([&](const ns::Error& e) { told.push_back(e.localizedDescription()); });
    auto ctx = mainContext(coordinator);
    EXPECT_EQ(fetch(ctx, "Item").size(), std::size_t(kItems));
    EXPECT_FALSE(coordinator->storeDamage());

    // Overwrite pages of the file behind the connection's back; another
    // connection's commit makes it read the file again.
    const auto size = std::filesystem::file_size(storePath());
    // Every third page from page 4 on is overwritten, at offsets 16384, 28672, 40960 and so on to
    // the end.
    for (std::size_t at = pageSize() * 4; at < size; at += 3 * pageSize()) writeAt(storePath(), at, std::string(pageSize(), '\x5A'));
    sqlite3* other = raw();
    // In WAL mode this commit goes to the log, which is why the file and the log are captured only
    // after it.
    ASSERT_EQ(sqlite3_exec(other, "INSERT OR REPLACE INTO cd_metadata (key, value) VALUES ('touched', 1)", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    const auto file = readAll(storePath());
    const auto log = readAll(wal());

    cd::FetchRequest all("Item");
    all.sortDescriptors = {{"i", true}};
    ns::Error e;
    // The fetch meets the damaged pages and fails; the coordinator then keeps the corrupt-file
    // error as its recorded damage.
    EXPECT_FALSE(ctx->executeFetchRequest(all, &e));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("damaged"), std::string::npos) << told[0];
    ASSERT_TRUE(coordinator->storeDamage());
    EXPECT_EQ(coordinator->storeDamage()->code(), cd::kFileReadCorruptFileError);

    // After the damage a save fails with the same code, and the inserted item stays pending in the
    // context.
    ctx->insertNewObject("Item")->setValue("s", "late");
    EXPECT_FALSE(ctx->save(&e));
    EXPECT_EQ(e.code(), cd::kFileReadCorruptFileError) << e.localizedDescription();
    EXPECT_TRUE(ctx->hasChanges());
    // A second failing fetch must not call the handler again.
    ctx->executeFetchRequest(all, &e);
    EXPECT_EQ(told.size(), 1u) << "told once";
    // Releasing the context and then the coordinator closes the connection; the files must still
    // match, so the close wrote nothing and did not checkpoint the log.
    ctx.reset();
    coordinator.reset();
    EXPECT_TRUE(readAll(storePath()) == file) << "the damaged file was written to";
    EXPECT_TRUE(readAll(wal()) == log) << "the log was folded in or removed";
}

// A file without write permission gives a no-permission error that is not classed as unusable, and
// the store opens again once the permission returns.
TEST_F(CoordinatorTest, AReadOnlyFileIsReportedAndKept) {
    makeStore();
    ::chmod(storePath().c_str(), 0444);
    auto before = readAll(storePath());
    {
        // The ReadOnlySQLiteFile object lives only for this block, around the one open attempt.
        vantuo::test::ReadOnlySQLiteFile readOnly(storePath().string());
        ns::Error e;
        EXPECT_FALSE(open(testModel(), migrateOptions(), &e));
        EXPECT_EQ(e.code(), cd::kFileWriteNoPermissionError) << e.localizedDescription();
        EXPECT_FALSE(cd::isUnusableStoreError(e));
    }
    EXPECT_EQ(readAll(storePath()), before);
    ::chmod(storePath().c_str(), 0644);
    EXPECT_TRUE(storeHasKeptItem());
}

TEST_F(CoordinatorTest, ABusyFileIsReportedAndKept) {
    makeStore();
    // In exclusive locking mode the read of sqlite_master takes a lock that this connection keeps
    // until it closes, so the coordinator cannot open the file.
    auto* other = raw();
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; SELECT count(*) FROM sqlite_master", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    ns::Dictionary options = migrateOptions();
    // The short busy timeout makes the open give up on the lock quickly.
    options[cd::kSQLiteBusyTimeoutOption] = ns::Value(20);
    ns::Error e;
    EXPECT_FALSE(open(testModel(), options, &e));
    // A busy file is reported as an open error and is not classed as unusable.
    EXPECT_EQ(e.code(), cd::kPersistentStoreOpenError) << e.localizedDescription();
    EXPECT_FALSE(cd::isUnusableStoreError(e));
    sqlite3_close(other);
    EXPECT_TRUE(storeHasKeptItem());
}

TEST_F(CoordinatorTest, ASaveThatMeetsABusyStoreFailsAndCanBeRetried) {
    ns::Dictionary options = migrateOptions();
    options[cd::kSQLiteBusyTimeoutOption] = ns::Value(20);
    auto coordinator = open(testModel(), options);
    ASSERT_TRUE(coordinator);
    auto ctx = mainContext(coordinator);
    ctx->insertNewObject("Item")->setValue("s", "late");
    auto* other = raw();
    // BEGIN IMMEDIATE takes the write lock at once, so the coordinator's save finds the store busy
    // once its timeout runs out.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    ns::Error e;
    EXPECT_FALSE(ctx->save(&e));
    EXPECT_EQ(e.code(), cd::kPersistentStoreOpenError) << e.localizedDescription();
    // The failed save leaves the insert in the context, so the save after ROLLBACK can still write
    // it.
    EXPECT_TRUE(ctx->hasChanges());
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_TRUE(ctx->save(&e)) << e.localizedDescription();
    EXPECT_EQ(fetch(mainContext(coordinator), "Item", key("s") == "late").size(), 1u);
}

TEST_F(CoordinatorTest, NewEntitiesAndAttributesMigrateInPlace) {
    makeStore();
    auto builder = testModelBuilder();
    // v2 adds an integer attribute with default 7, a to-many to the new entity Extra, and a to-one
    // from Part to Extra, each with its inverse.
    builder.entity("Item").attribute("added", cd::AttributeType::Integer, 7).toMany("extras", "Extra", "items");
    builder.entity("Part").toOne("extra", "Extra", "parts");
    builder.entity("Extra")
        .attribute("name", cd::AttributeType::String)
        .toMany("items", "Item", "extras")
        .toMany("parts", "Part", "extra");
    auto v2 = builder.build();
    ASSERT_NE(v2->versionHash(), testModel()->versionHash());

    // Without the options a store of another model version does not open.
    ns::Error e;
    auto before = readAll(storePath());
    EXPECT_FALSE(open(v2, {}, &e));
    EXPECT_EQ(e.code(), cd::kPersistentStoreIncompatibleVersionHashError);
    EXPECT_TRUE(cd::isUnusableStoreError(e));
    EXPECT_EQ(readAll(storePath()), before);

    {
        // With the migration options the store changes in place: the existing item gets 7 for the
        // new attribute, and links through the new relationships can be saved.
        auto coordinator = open(v2, migrateOptions(), &e);
        ASSERT_TRUE(coordinator) << e.localizedDescription();
        auto ctx = mainContext(coordinator);
        auto kept = fetch(ctx, "Item", key("s") == "kept");
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0]->value("added").asInt(), 7);
        auto extra = ctx->insertNewObject("Extra");
        extra->addObject("items", kept[0]);
        auto part = ctx->insertNewObject("Part");
        part->setObject("extra", extra);
        ASSERT_TRUE(ctx->save(&e)) << e.localizedDescription();
    }
    // Reopening with a fresh coordinator shows that the migrated schema and the new links were
    // written to the file.
    auto coordinator = open(v2, migrateOptions(), &e);
    ASSERT_TRUE(coordinator) << e.localizedDescription();
    auto ctx = mainContext(coordinator);
    auto item = fetch(ctx, "Item", key("s") == "kept");
    ASSERT_EQ(item.size(), 1u);
    ASSERT_EQ(item[0]->countOf("extras"), 1u);
    EXPECT_EQ(item[0]->objects("extras")[0]->countOf("parts"), 1u);
}

TEST_F(CoordinatorTest, ChangedOrRemovedPropertiesCannotMigrate) {
    makeStore();
    using T = cd::AttributeType;
    cd::ModelBuilder changed("Test");
    // Changing s from text to integer cannot be done in place; after the failure the store still
    // opens with the original model and holds its item.
    changed.entity("Item").attribute("s", T::Integer);
    changed.entity("Tag").attribute("name", T::String);
    ns::Error e;
    EXPECT_FALSE(open(changed.build(), migrateOptions(), &e));
    EXPECT_EQ(e.code(), cd::kMigrationError) << e.localizedDescription();
    EXPECT_TRUE(cd::isUnusableStoreError(e));
    EXPECT_TRUE(storeHasKeptItem());
}

TEST_F(CoordinatorTest, ModelsThatBreakTheRulesAreRejected) {
    using T = cd::AttributeType;
    cd::ModelBuilder noInverse("Bad");
    // build() throws for a to-one whose named inverse B.a does not exist, for a name holding a
    // quote and a semicolon, and for an attribute and a relationship that share the name x.
    noInverse.entity("A").toOne("b", "B", "a");
    noInverse.entity("B").attribute("x", T::String);
    EXPECT_THROW(noInverse.build(), std::invalid_argument);
    cd::ModelBuilder badName("Bad");
    badName.entity("A").attribute("x\"; DROP", T::String);
    EXPECT_THROW(badName.build(), std::invalid_argument);
    cd::ModelBuilder twice("Bad");
    twice.entity("A").attribute("x", T::String).toOne("x", "A", "x");
    EXPECT_THROW(twice.build(), std::invalid_argument);
}

// Property names that share their start or their end, of every length
// around the eight bytes the index hashes at either end, are each found at
// their own place; their prefixes and other near misses are not.
TEST(NameIndexTest, FindsEveryNameItHoldsAndNothingElse) {
    cd::NameIndex index;
    std::vector<std::string> names;
    for (const std::string stem : {"logo", "logo100x100", "streamURLs", "a"})
        for (int n = 0; n < 40; ++n) names.push_back(stem + std::string(static_cast<std::size_t>(n % 12), 'x') + std::to_string(n));
    // Each name maps to its own position, so find must return exactly i for names[i].
    for (std::size_t i = 0; i < names.size(); ++i) ASSERT_TRUE(index.emplace(names[i], i)) << names[i];
    EXPECT_FALSE(index.emplace(names[7], 99));  // listed already
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto* at = index.find(names[i]);
        ASSERT_TRUE(at) << names[i];
        EXPECT_EQ(*at, i) << names[i];
        EXPECT_FALSE(index.contains(names[i] + "Data")) << names[i];
        // A prefix may be another name ("logox1" of "logox13"), never this one.
        if (const auto* prefix = index.find(std::string_view(names[i]).substr(0, names[i].size() - 1)))
            EXPECT_NE(*prefix, i) << names[i];
    }
    EXPECT_FALSE(index.contains(""));
    // A bare stem is never a name, because even n = 0 appends "0".
    EXPECT_FALSE(index.contains("logo"));
    index.clear();
    EXPECT_FALSE(index.contains(names[0]));
}

}  // namespace
}  // namespace vantuo::test
