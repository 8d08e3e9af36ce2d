// The local store as the window program meets it at start: a home made by
// one run of `vantuo` in a window against the demo service, then damaged (or
// left good, or held by another program), and started again the same way.
// Each run ends, as Ctrl-C ends it, once the tab interface is shown. Read
// back: what the log says, what is kept beside the store, and whether the
// new store holds the catalogue again.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/PrivateXServer.h"
#include "support/RealTime.h"
#include "support/TestEnvironment.h"

extern char** environ;

namespace store_at_start {

namespace fs = std::filesystem;

// The bytes of a file; nothing for a folder.
std::string readAll(const fs::path& p) {
    if (!fs::is_regular_file(p)) return {};
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void overwrite(const fs::path& p, std::uintmax_t offset, const std::string& bytes) {
    std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The log's lines of one level ("warning", "error"), but for the sound
// output's, which say whether this machine has a sound device.
std::vector<std::string> linesOf(const std::string& log, const std::string& level) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < log.size()) {
        auto end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        if (line.find("vantuo: " + level + " ") == 0 && line.find(" [audio] ") == std::string::npos) out.push_back(line);
        start = end + 1;
    }
    return out;
}

// One answer of SQLite on a file: the first column of the first row, or
// the error. With `keepLog` the write stays in the write-ahead log, as the
// program leaves its last saves when it ends.
std::string ask(const fs::path& file, const std::string& sql, bool keepLog = false) {
    sqlite3* db = nullptr;
    std::string answer;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        if (keepLog) sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            answer = text ? text : "";
        } else {
            answer = std::string("error: ") + sqlite3_errmsg(db);
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return answer;
}

constexpr const char* kKeptName = "kept on this computer";

struct Ended {
    bool shown = false;  // the tab interface came
    bool killed = false;  // killed where the run asked it
    bool ended = false;
    int status = -1;
    std::string log;
    // Ended as a stopped program ends: with status 0, or killed by the
    // service when its shutdown outlasted the service's thirty seconds (a
    // sanitized program on two cores shared by eight copies of the suite);
    // never with a sanitizer's report.
    bool endedWell() const {
        const bool stopped = status == 0 || log.find("did not stop; killing it") != std::string::npos;
        return ended && stopped && log.find("Sanitizer") == std::string::npos &&
               log.find("runtime error") == std::string::npos;
    }
};

// The window program the demo service runs for this process: its child,
// "vantuo" (which runs on as "vantuo-window").
pid_t windowProgram() {
    const auto parentOf = [](const std::string& pid, std::string* name) {
        const std::string stat = readAll(fs::path("/proc") / pid / "stat");  // "pid (name) state ppid ..."
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) return pid_t(0);
        if (name) *name = stat.substr(open + 1, close - open - 1);
        return static_cast<pid_t>(std::atoi(stat.c_str() + close + 4));
    };
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string name;
        const pid_t parent = parentOf(pid, &name);
        if (name.starts_with("vantuo") && parent > 0 && parentOf(std::to_string(parent), nullptr) == ::getpid())
            return static_cast<pid_t>(std::atoi(pid.c_str()));
    }
    return 0;
}

// `vantuo` in a window on its own X server, in the demo service's
// environment on a kept home, until the tab interface is shown and `ready`
// holds of its log so far (what the caller asserts: an alert the launch
// shows after the tabs, rows the launch stores); then it is stopped as
// Ctrl-C stops it (the service hands the signal on). With `killAt`, the
// program is killed (SIGKILL) as soon as its log has that text, wherever
// its start then is.
Ended windowRun(const fs::path& home, const std::function<bool(const std::string& log)>& ready = {},
                const std::string& killAt = {}) {
    Ended out;
    testsupport::PrivateXServer x("800x900x24");
    if (!x.ready()) {
        out.log = "Xvfb did not start";
        return out;
    }
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("VANTUO_LOG=", 0) != 0) env.push_back(entry);
    }
    env.push_back("DISPLAY=" + x.display());
    testsupport::ChildProcess child({VANTUO_DEMO_SERVICE, "--home", home.string(), "--exec", VANTUO_PROGRAM}, env, {});
    if (!child.started()) return out;
    if (!killAt.empty()) {
        if (child.readUntil(killAt, vantuo::test::kRealTimeBound))
            if (const pid_t program = windowProgram()) out.killed = ::kill(program, SIGKILL) == 0;
        out.ended = child.waitForEnd(vantuo::test::kRealTimeBound);
        out.log = child.output();
        out.shown = out.log.find("shown: tab interface") != std::string::npos;
        return out;
    }
    out.shown = child.readUntil("shown: tab interface", vantuo::test::kRealTimeBound);
    if (out.shown && ready) child.readUntil(ready, vantuo::test::kRealTimeBound);
    child.signal(SIGTERM);
    out.ended = child.waitForEnd(vantuo::test::kRealTimeBound);
    out.status = out.ended && WIFEXITED(child.status()) ? WEXITSTATUS(child.status()) : -1;
    out.log = child.output();
    return out;
}

bool xvfbInstalled() { return testsupport::PrivateXServer("8x8x24").installed(); }

class StoreAtStartTest : public vantuo::test::Sandbox {
protected:
    // The home of one launch, made once for the suite; each case starts
    // from a copy of it.
    static void SetUpTestSuite() {
        made_ = std::make_unique<vantuo::test::TempDir>();
        if (!xvfbInstalled()) return;
        const Ended first = windowRun(made_->path());
        ASSERT_TRUE(first.shown && first.endedWell()) << first.log;
        ASSERT_TRUE(fs::exists(store(made_->path()))) << first.log;
        // Something only this computer knows, to see whether the store was
        // kept or replaced; it stays in the log, which otherwise holds
        // nothing the file does not (the run's saves are folded in first:
        // cutting or garbling the file must damage what the log does not
        // hold again).
        ASSERT_EQ(ask(store(made_->path()), "PRAGMA wal_checkpoint(TRUNCATE)"), "0");
        ASSERT_EQ(ask(store(made_->path()),
                      "INSERT INTO e_Station (pk, a_name) VALUES (987654, '" + std::string(kKeptName) + "') RETURNING pk",
                      true),
                  "987654");
        ASSERT_GT(fs::file_size(store(made_->path()).string() + "-wal"), 0u);
    }
    static void TearDownTestSuite() { made_.reset(); }

    void SetUp() override {
        Sandbox::SetUp();
        if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb); window test skipped";
        ASSERT_TRUE(made_ && fs::exists(store(made_->path())));
        home_ = home() / "copy";
        fs::copy(made_->path(), home_, fs::copy_options::recursive);
    }

    static fs::path store(const fs::path& home) { return home / "Documents" / "Model.sqlite"; }
    fs::path store() const { return store(home_); }
    std::vector<fs::path> keptCopies() const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(store().parent_path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("Model.sqlite.damaged-", 0) == 0 && name.find('-', 21) == std::string::npos) out.push_back(entry.path());
        }
        return out;
    }

    static std::unique_ptr<vantuo::test::TempDir> made_;
    fs::path home_;
};

std::unique_ptr<vantuo::test::TempDir> StoreAtStartTest::made_;

constexpr const char* kReplacedNotice = "telling the listener: Stored data replaced";
constexpr const char* kUnavailableNotice = "telling the listener: Stored data unavailable";

// The alert's line in the log (what the listener read), or "".
std::string alertLine(const std::string& log, const std::string& title) {
    for (const auto& line : linesOf(log, "info"))
        if (line.find("shown: alert \"") != std::string::npos && line.find(title) != std::string::npos) return line;
    return {};
}

// A store damaged where its opening does not look, something that is not a
// store in its place, or a store that lost its contents is found at start,
// kept aside with its log, replaced, and the listener is told once where
// the copy is; the launch fetches the catalogue into the new store. A good
// store, one whose log's place holds a folder (moved aside) and one another
// program holds are kept whole, and only the last is told.
TEST_F(StoreAtStartTest, ADamagedStoreIsKeptAsideReplacedAndToldAndAGoodOneIsLeftAlone) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        bool replaced;
        bool holdLock = false;
    };
    const std::vector<Case> cases = {
        {"half the store, its log kept", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 2); }, true},
        {"a store garbled past its first pages",
         [](const fs::path& p) {
             const auto size = fs::file_size(p);
             for (auto at = size / 3; at + 4096 <= size; at += 3 * 4096) overwrite(p, at, std::string(4096, '\x5A'));
         },
         true},
        {"a folder in the store's place",
         [](const fs::path& p) {
             fs::remove(p);
             fs::create_directory(p);
         },
         true},
        {"an empty store, its log kept", [](const fs::path& p) { fs::resize_file(p, 0); }, true},
        {"a good store", [](const fs::path&) {}, false},
        {"a folder in the log's place",
         [](const fs::path& p) {
             // What the log held is in the store first: the folder took the
             // place of a log that had been folded in.
             ASSERT_EQ(ask(p, "PRAGMA wal_checkpoint(TRUNCATE)"), "0");
             fs::remove(p.string() + "-wal");
             fs::create_directory(p.string() + "-wal");
         },
         false},
        {"a store another program holds", [](const fs::path&) {}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home_);
        fs::copy(made_->path(), home_, fs::copy_options::recursive);
        c.damage(store());
        const std::string damaged = readAll(store());
        const std::string damagedLog = readAll(store().string() + "-wal");
        const bool folder = fs::is_directory(store());

        sqlite3* other = nullptr;
        if (c.holdLock) {
            ASSERT_EQ(sqlite3_open(store().c_str(), &other), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; SELECT count(*) FROM sqlite_master", nullptr,
                                   nullptr, nullptr),
                      SQLITE_OK);
        }
        // A replaced store is told over the tabs and filled by the launch's
        // fetches: the run goes on until the alert is shown and the home's
        // stations are in the store.
        const Ended run = windowRun(home_, [&](const std::string& log) {
            return !c.replaced || (!alertLine(log, "Stored data replaced").empty() &&
                                   std::atoi(ask(store(), "SELECT count(*) FROM e_Station").c_str()) > 10);
        });
        if (other) sqlite3_close(other);
        ASSERT_TRUE(run.shown && run.ended) << run.log;
        EXPECT_TRUE(run.endedWell()) << run.log;
        // The fault is told once, in the warning below, never again.
        EXPECT_LE(count(run.log, "malformed"), c.replaced ? 1u : 0u) << run.log;
        EXPECT_FALSE(fs::exists(store().parent_path() / "Model.sqlite.found-damaged"));
        const auto copies = keptCopies();
        if (!c.replaced) {
            EXPECT_EQ(count(run.log, kReplacedNotice), 0u) << run.log;
            EXPECT_EQ(count(run.log, kUnavailableNotice), c.holdLock ? 1u : 0u) << run.log;
            EXPECT_TRUE(copies.empty());
            EXPECT_EQ(ask(store(), "SELECT a_name FROM e_Station WHERE pk = 987654"), kKeptName);
            // A run with its store saves what it fetched; one without says
            // so once, not at every import.
            EXPECT_EQ(count(run.log, "not saved"), 0u) << run.log;
            continue;
        }
        EXPECT_EQ(count(run.log, kReplacedNotice), 1u) << run.log;
        // One warning says what happened and where the damaged file is; no
        // error follows it.
        const auto warnings = linesOf(run.log, "warning");
        ASSERT_EQ(warnings.size(), 1u) << run.log;
        EXPECT_NE(warnings[0].find("Model.sqlite.damaged-"), std::string::npos) << warnings[0];
        EXPECT_TRUE(linesOf(run.log, "error").empty()) << run.log;
        // The damaged file is kept as it was found, with its log, and the
        // alert says where.
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(fs::is_directory(copies[0]), folder);
        EXPECT_TRUE(readAll(copies[0]) == damaged) << "the kept copy differs from the damaged store";
        EXPECT_TRUE(readAll(copies[0].string() + "-wal") == damagedLog) << "the log was not kept as it was";
        EXPECT_NE(alertLine(run.log, "Stored data replaced").find(copies[0].string()), std::string::npos) << run.log;
        // The new store is whole and holds the catalogue the launch fetched,
        // but not what only the damaged one knew.
        EXPECT_EQ(ask(store(), "PRAGMA integrity_check"), "ok");
        EXPECT_GT(std::atoi(ask(store(), "SELECT count(*) FROM e_Station").c_str()), 10);
        EXPECT_EQ(ask(store(), "SELECT count(*) FROM e_Station WHERE pk = 987654"), "0");
    }
}

// A start that replaced a damaged store and was killed before it could tell
// the listener leaves the telling to the next start, which tells of the
// same kept copy and keeps no other.
TEST_F(StoreAtStartTest, AReplaceCutShortIsToldAtTheNextStart) {
    fs::resize_file(store(), fs::file_size(store()) / 2);
    const Ended killed = windowRun(home_, {}, "store unusable, starting afresh");
    ASSERT_TRUE(killed.killed && killed.ended) << killed.log;
    const auto copies = keptCopies();
    ASSERT_EQ(copies.size(), 1u);

    const Ended next =
        windowRun(home_, [](const std::string& log) { return !alertLine(log, "Stored data replaced").empty(); });
    ASSERT_TRUE(next.shown && next.endedWell()) << next.log;
    EXPECT_EQ(count(next.log, kReplacedNotice), 1u) << next.log;
    EXPECT_NE(alertLine(next.log, "Stored data replaced").find(copies[0].string()), std::string::npos) << next.log;
    EXPECT_EQ(keptCopies(), copies);
}

}  // namespace store_at_start
