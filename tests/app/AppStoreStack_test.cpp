// The local store's start on homes left in each state a listener's disk can
// leave them: the application's stack on a real SQLite file in a private
// home, started, ended and started again, and read back.

#include "app/AppStoreStack.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data/FetchRequest.h"
#include "foundation/Paths.h"
#include "model/Model.h"
#include "support/RealTime.h"
#include "support/TestEnvironment.h"

using namespace vantuo;

namespace store_start {

namespace fs = std::filesystem;
using cd::key;

// The bytes of a file; nothing for a folder.
std::string readAll(const fs::path& p) {
    if (!fs::is_regular_file(p)) return {};
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs SQL on the file as another program would; with `keepLog` what it
// writes stays in the write-ahead log.
bool sql(const fs::path& file, const std::string& statement, bool keepLog = false) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    if (ok && keepLog) sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    ok = ok && sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// How many stations of that name the file holds, read as another program
// would; -1 when it cannot be read.
int stationsInFile(const fs::path& file, const std::string& name) {
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    int count = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT count(*) FROM e_Station WHERE a_name = ?", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

class StoreStartTest : public vantuo::test::Sandbox {
public:
    // The home's files, as the cases damage them.
    fs::path documents() const { return ns::Paths::documents(); }
    fs::path store() const { return documents() / app::AppStoreStack::kStoreFileName; }
    fs::path journal(const char* suffix) const { return store().string() + suffix; }
    // Outside the home's Documents, where a link may lead.
    fs::path elsewhere() const { return home() / "elsewhere"; }
    fs::path elsewhereLog() const { return elsewhere() / "log"; }

protected:
    // One start of the program: the stack set up as the launch sets it up.
    static std::unique_ptr<app::AppStoreStack> start() {
        auto stack = std::make_unique<app::AppStoreStack>();
        stack->persistentStoreCoordinator();
        return stack;
    }
    static bool save(app::AppStoreStack& stack, const std::string& name) {
        auto context = stack.managedObjectContext();
        context->insertNewObject(model::kStationEntity)->setValue("name", name);
        stack.saveContext();
        return !context->hasChanges();
    }
    static std::size_t stationsNamed(app::AppStoreStack& stack, const std::string& name) {
        cd::FetchRequest r(model::kStationEntity);
        r.predicate = key("name") == name;
        return stack.managedObjectContext()->countForFetchRequest(r).value_or(99);
    }
    // A home one run made, holding a station only this computer knows.
    void makeHome() {
        auto first = start();
        ASSERT_FALSE(first->storeError());
        ASSERT_TRUE(save(*first, "mine"));
    }
    // The names of the kept copies of damaged stores (their journals left
    // out), oldest first.
    std::vector<std::string> keptCopies() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(documents())) {
            const std::string name = entry.path().filename().string();
            const bool journal = name.ends_with("-wal") || name.ends_with("-shm") || name.ends_with("-journal");
            if (name.starts_with("Model.sqlite.damaged-") && !journal) out.push_back(name);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Each home is started after one run made it (or on a fresh home), then
// damaged; the start either keeps what the store held or replaces it,
// keeps the damaged files aside as they were and leaves the notice that
// tells the listener. Either way the new run can save.
TEST_F(StoreStartTest, EachDamagedHomeIsReplacedAndToldOrKeptWhole) {
    struct Case {
        const char* name;
        bool madeBefore;  // a run made the home's store
        std::function<void(StoreStartTest&)> damage;
        bool replaced;
        // What the kept copy holds (checked when replaced).
        std::function<void(StoreStartTest&, const fs::path& copy)> kept = {};
    };
    const std::vector<Case> cases = {
        {"a folder in the store's place", true,
         [](StoreStartTest& t) {
             for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(t.journal(suffix));
             fs::create_directory(t.store());
             std::ofstream(t.store() / "note") << "left here";
         },
         true,
         [](StoreStartTest&, const fs::path& copy) {
             EXPECT_TRUE(fs::is_directory(copy));
             EXPECT_EQ(readAll(copy / "note"), "left here");
         }},
        {"a folder in the log's place", true,
         [](StoreStartTest& t) {
             fs::remove(t.journal("-wal"));
             fs::create_directory(t.journal("-wal"));
         },
         false},
        {"a folder in the shared memory's place", true,
         [](StoreStartTest& t) {
             fs::remove(t.journal("-shm"));
             fs::create_directory(t.journal("-shm"));
         },
         false},
        {"an empty store beside a log of saves", true,
         [](StoreStartTest& t) {
             ASSERT_TRUE(sql(t.store(), "INSERT INTO e_Station (pk, a_name) VALUES (4242, 'in the log')", true));
             fs::resize_file(t.store(), 0);
         },
         true,
         [](StoreStartTest&, const fs::path& copy) {
             EXPECT_EQ(fs::file_size(copy), 0u);
             EXPECT_GT(fs::file_size(copy.string() + "-wal"), 0u) << "the log with the saves was not kept";
         }},
        {"an empty store without its log", true,
         [](StoreStartTest& t) {
             fs::remove(t.journal("-wal"));
             fs::resize_file(t.store(), 0);
         },
         true, [](StoreStartTest&, const fs::path& copy) { EXPECT_EQ(fs::file_size(copy), 0u); }},
        {"an empty file on a first start", false, [](StoreStartTest& t) { std::ofstream(t.store()).flush(); },
         false},
        // SQLite follows a link: to nowhere, it made the store where the
        // link led (outside the home) and left the home's log behind.
        {"a link to nowhere in the store's place", true,
         [](StoreStartTest& t) {
             fs::remove(t.store());
             fs::create_directories(t.elsewhere());
             fs::create_symlink(t.elsewhere() / "Model.sqlite", t.store());
         },
         true,
         [](StoreStartTest& t, const fs::path& copy) {
             EXPECT_TRUE(fs::is_symlink(copy));
             EXPECT_FALSE(fs::exists(fs::symlink_status(t.elsewhere() / "Model.sqlite")))
                 << "the store was made where the link led";
         }},
        {"a link to a good store elsewhere", true,
         [](StoreStartTest& t) {
             fs::create_directories(t.elsewhere());
             for (const char* suffix : {"", "-wal", "-shm"})
                 if (fs::exists(t.journal(suffix)))
                     fs::rename(t.journal(suffix), t.elsewhere().string() + "/Model.sqlite" + suffix);
             fs::create_symlink(t.elsewhere() / "Model.sqlite", t.store());
         },
         true,
         [](StoreStartTest& t, const fs::path& copy) {
             EXPECT_TRUE(fs::is_symlink(copy));
             EXPECT_EQ(stationsInFile(t.elsewhere() / "Model.sqlite", "mine"), 1);
             EXPECT_EQ(stationsInFile(t.elsewhere() / "Model.sqlite", "new"), 0) << "the run saved where the link led";
         }},
        {"a link in the log's place", true,
         [](StoreStartTest& t) {
             fs::remove(t.journal("-wal"));
             fs::create_directories(t.elsewhere());
             fs::create_symlink(t.elsewhere() / "log", t.journal("-wal"));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(documents());
        fs::remove_all(elsewhere());
        ns::Paths::reset();
        if (c.madeBefore) makeHome();
        c.damage(*this);

        auto stack = start();
        EXPECT_FALSE(stack->storeError()) << stack->storeError()->localizedDescription();
        EXPECT_EQ(stack->replacedDamagedStore(), c.replaced);
        EXPECT_EQ(fs::exists(documents() / app::AppStoreStack::kReplacedNoticeName), c.replaced);
        EXPECT_EQ(stationsNamed(*stack, "mine"), c.madeBefore && !c.replaced ? 1u : 0u);
        EXPECT_TRUE(save(*stack, "new")) << "the new run cannot save";
        const auto copies = keptCopies();
        if (c.replaced) {
            ASSERT_EQ(copies.size(), 1u);
            ASSERT_TRUE(stack->damagedStoreCopy());
            EXPECT_EQ(*stack->damagedStoreCopy(), documents() / copies[0]);
            c.kept(*this, documents() / copies[0]);
        } else {
            EXPECT_TRUE(copies.empty());
            EXPECT_FALSE(stack->damagedStoreCopy());
        }
        // What stood in a journal's place is moved aside, not deleted.
        for (const auto& entry : fs::directory_iterator(documents()))
            if (fs::is_directory(fs::symlink_status(entry.path())) || fs::is_symlink(entry.path()))
                EXPECT_TRUE(entry.path().filename().string().starts_with("Model.sqlite.damaged-")) << entry.path();
        EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhereLog())));
        stack.reset();
        EXPECT_EQ(stationsNamed(*start(), "new"), 1u) << "the next start lost this run's save";
    }
}

// A link in the log's place to a good log elsewhere, holding three saves
// the store's file has not: the link is not followed (the saves stay out of
// the store, and the log elsewhere is left as it was), but the listener is
// told, at every start until told; a link to nothing sets no saves aside
// and tells nothing.
TEST_F(StoreStartTest, SavesBehindALinkInTheLogsPlaceAreSetAsideUnreadAndTold) {
    const fs::path notice = documents() / "Model.sqlite.saves-set-aside";
    for (const bool toSaves : {true, false}) {
        SCOPED_TRACE(toSaves ? "a link to saves" : "a link to nothing");
        fs::remove_all(documents());
        fs::remove_all(elsewhere());
        ns::Paths::reset();
        makeHome();
        for (int i = 1; i <= 3; ++i)
            ASSERT_TRUE(sql(store(), "INSERT INTO e_Station (pk, a_name) VALUES (" + std::to_string(4240 + i) +
                                         ", 'in the log')",
                            true));
        ASSERT_EQ(stationsInFile(store(), "in the log"), 3);
        fs::create_directories(elsewhere());
        fs::rename(journal("-wal"), elsewhereLog());
        const std::string log = readAll(elsewhereLog());
        if (!toSaves) fs::remove(elsewhereLog());
        fs::create_symlink(elsewhereLog(), journal("-wal"));

        auto stack = start();
        EXPECT_FALSE(stack->storeError());
        EXPECT_FALSE(stack->replacedDamagedStore());
        EXPECT_EQ(stationsNamed(*stack, "mine"), 1u);
        EXPECT_EQ(stationsNamed(*stack, "in the log"), 0u) << "the link was followed";
        EXPECT_EQ(fs::exists(notice), toSaves);
        EXPECT_EQ(stack->setAsideSaves(), toSaves);
        EXPECT_FALSE(fs::is_symlink(journal("-wal")));
        if (toSaves) {
            ASSERT_TRUE(stack->setAsideSavesCopy());
            EXPECT_TRUE(fs::is_symlink(*stack->setAsideSavesCopy()));
            EXPECT_TRUE(stack->setAsideSavesCopy()->filename().string().ends_with("-wal"));
            EXPECT_TRUE(readAll(elsewhereLog()) == log) << "the log the link led to was changed";
        }
        EXPECT_TRUE(save(*stack, "new"));
        stack.reset();
        auto untold = start();
        EXPECT_EQ(untold->setAsideSaves(), toSaves) << "the run that set them aside ended before telling";
        EXPECT_EQ(stationsNamed(*untold, "new"), 1u);
        untold->markSetAsideSavesTold();
        untold.reset();
        EXPECT_FALSE(start()->setAsideSaves());
    }
}

// A disk that keeps damaging the store: each start replaces it, and only
// the newest copies stay, the one just made among them; the notice names
// the newest.
TEST_F(StoreStartTest, DamagesInARowKeepOnlyTheNewestCopies) {
    makeHome();
    std::string last;
    for (int damage = 1; damage <= 3; ++damage) {
        last = std::string(8192, static_cast<char>('0' + damage));
        std::ofstream(store(), std::ios::trunc) << last;
        auto stack = start();
        ASSERT_TRUE(stack->replacedDamagedStore());
        ASSERT_TRUE(stack->damagedStoreCopy());
        EXPECT_EQ(readAll(*stack->damagedStoreCopy()), last);
        EXPECT_TRUE(save(*stack, "run " + std::to_string(damage)));
    }
    const auto copies = keptCopies();
    ASSERT_EQ(copies.size(), static_cast<std::size_t>(app::AppStoreStack::kKeptDamagedStores));
    EXPECT_EQ(readAll(documents() / copies.back()), last);
    EXPECT_EQ(readAll(documents() / copies.front()), std::string(8192, '2'));
}

// A folder moved aside from a journal's place is no copy of a store: it
// pushed the older of the two kept copies out.
TEST_F(StoreStartTest, AJournalMovedAsideKeepsNoStoreCopyOut) {
    makeHome();
    for (int damage = 1; damage <= 2; ++damage) {
        std::ofstream(store(), std::ios::trunc) << std::string(8192, static_cast<char>('0' + damage));
        ASSERT_TRUE(start()->replacedDamagedStore());
    }
    const auto before = keptCopies();
    ASSERT_EQ(before.size(), 2u);
    fs::remove(journal("-wal"));
    fs::create_directory(journal("-wal"));
    auto stack = start();
    EXPECT_FALSE(stack->storeError());
    EXPECT_EQ(keptCopies(), before);
    EXPECT_EQ(readAll(documents() / before.front()), std::string(8192, '1'));
}

// Something other than a file in the place of the mark an earlier run
// leaves for damage: a pipe held every start before anything showed (and
// the home with it). It is no mark: the store is kept, and the start ends.
TEST_F(StoreStartTest, APipeOrFolderInTheDamageMarksPlaceHoldsNoStart) {
    const fs::path mark = documents() / app::AppStoreStack::kDamageMarkName;
    const std::function<void()> shapes[] = {
        [&] { ASSERT_EQ(::mkfifo(mark.c_str(), 0600), 0); },
        [&] { fs::create_directory(mark); },
    };
    makeHome();
    for (const auto& shape : shapes) {
        shape();
        std::promise<std::unique_ptr<app::AppStoreStack>> started;
        auto done = started.get_future();
        std::thread starting([&] { started.set_value(start()); });
        const bool ended = done.wait_for(std::chrono::duration<double>(vantuo::test::kRealTimeBound)) ==
                           std::future_status::ready;
        if (!ended) {
            ADD_FAILURE() << "the start waits on the pipe";
            // Lets the waiting start go, so the test can end.
            const int fd = ::open(mark.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
        starting.join();
        if (!ended) return;
        auto stack = done.get();
        EXPECT_FALSE(stack->storeError());
        EXPECT_FALSE(stack->replacedDamagedStore());
        EXPECT_EQ(stationsNamed(*stack, "mine"), 1u);
        EXPECT_FALSE(fs::exists(fs::symlink_status(mark)));
    }
}

// A home whose path holds bytes that are not UTF-8 (a folder named with
// FF FE) had no local store: the store's file address came back
// percent-encoded, and SQLite could not open that path.
TEST_F(StoreStartTest, AHomeWhosePathIsNotUTF8KeepsItsStoreThere) {
    const fs::path odd = home() / "bad\xFF\xFEname";
    ::setenv("VANTUO_HOME", odd.c_str(), 1);
    ns::Paths::reset();
    {
        auto first = start();
        ASSERT_FALSE(first->storeError()) << first->storeError()->localizedDescription();
        ASSERT_TRUE(save(*first, "mine"));
    }
    EXPECT_TRUE(fs::is_regular_file(odd / "Documents" / app::AppStoreStack::kStoreFileName));
    EXPECT_EQ(stationsNamed(*start(), "mine"), 1u);
}

// The replacement is reported at every start until the listener has been
// told, with the copy the first start kept; then no more.
TEST_F(StoreStartTest, AReplacementIsReportedUntilTheListenerIsTold) {
    makeHome();
    std::ofstream(store(), std::ios::trunc) << std::string(8192, '#');
    fs::path copy;
    {
        auto replacing = start();
        ASSERT_TRUE(replacing->replacedDamagedStore());
        copy = replacing->damagedStoreCopy().value_or(fs::path());
    }
    auto untold = start();
    EXPECT_TRUE(untold->replacedDamagedStore()) << "the run that replaced it ended before telling";
    EXPECT_EQ(untold->damagedStoreCopy().value_or(fs::path()), copy);
    EXPECT_EQ(keptCopies().size(), 1u);
    untold->markReplacementTold();
    untold.reset();
    auto told = start();
    EXPECT_FALSE(told->replacedDamagedStore());
    EXPECT_FALSE(told->damagedStoreCopy());
    EXPECT_TRUE(fs::exists(copy));
}

}  // namespace store_start
