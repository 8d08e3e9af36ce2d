#include "foundation/Paths.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <optional>

#include "ScopedEnv.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"
#include "support/WithoutRootsFileRights.h"

namespace {

namespace fs = std::filesystem;

class PathsTest : public vantuo::test::Sandbox {};

TEST_F(PathsTest, HomeFollowsTheEnvironment) {
    vantuo::test::TempDir tmp;
    vantuo::test::ScopedEnv env{ns::Paths::reset};
    struct Case {
        const char* vantuoHome;
        const char* xdg;
        const char* home;
        fs::path expected;
    } cases[] = {
        {"/explicit/home", "/xdg", "/users/me", "/explicit/home"},
        {nullptr, "/xdg", "/users/me", "/xdg/vantuo"},
        {"", "/xdg", "/users/me", "/xdg/vantuo"},
        {nullptr, nullptr, "/users/me", "/users/me/.local/share/vantuo"},
        {nullptr, "relative/xdg", "/users/me", "/users/me/.local/share/vantuo"},  // XDG paths must be absolute
    };
    for (const auto& c : cases) {
        // Point every candidate below the temporary folder so creating them is harmless.
        auto under = [&](const char* p) -> std::string {
            if (!p || !*p || p[0] != '/') return p ? p : "";
            return (tmp.path() / (p + 1)).string();
        };
        std::string vh = under(c.vantuoHome), xdg = under(c.xdg), home = under(c.home);
        env.set("VANTUO_HOME", c.vantuoHome ? vh.c_str() : nullptr);
        env.set("XDG_DATA_HOME", c.xdg ? xdg.c_str() : nullptr);
        env.set("HOME", home.c_str());
        ns::Paths::reset();
        EXPECT_EQ(ns::Paths::home(), tmp.path() / c.expected.relative_path()) << c.expected;
    }
}

TEST_F(PathsTest, FoldersAreCreatedOnFirstUse) {
    EXPECT_EQ(ns::Paths::home(), home());
    struct {
        fs::path (*get)();
        const char* relative;
    } folders[] = {{ns::Paths::documents, "Documents"},
                   {ns::Paths::caches, "Library/Caches"},
                   {ns::Paths::preferences, "Library/Preferences"},
                   {ns::Paths::applicationSupport, "Library/Application Support"},
                   {ns::Paths::temporary, "tmp"}};
    for (const auto& f : folders) {
        EXPECT_FALSE(fs::exists(home() / f.relative)) << f.relative;
        EXPECT_EQ(f.get(), home() / f.relative);
        EXPECT_TRUE(fs::is_directory(home() / f.relative)) << f.relative;
    }
}

TEST_F(PathsTest, AtomicWriteReplacesWholeFilesWithTheGivenMode) {
    fs::path p = ns::Paths::documents() / "timer.archive";
    ASSERT_TRUE(ns::writeFileAtomically(p, "first"));
    ASSERT_TRUE(ns::writeFileAtomically(p, std::string("sec\0ond", 7), 0600));
    EXPECT_EQ(ns::readFile(p), std::string("sec\0ond", 7));
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary files are left behind.
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(p.parent_path())) ++entries;
    EXPECT_EQ(entries, 1);

    // A folder that does not exist is an error, not a crash, and leaves the
    // old file alone.
    EXPECT_FALSE(ns::writeFileAtomically(home() / "no/such/folder/file", "x"));
    EXPECT_FALSE(ns::writeFileAtomically(ns::Paths::documents(), "x"));  // a folder in the way
}

TEST_F(PathsTest, ReadFileRefusesMissingOversizedAndSpecialFiles) {
    fs::path p = home() / "data.bin";
    { std::ofstream(p) << std::string(100, 'x'); }
    EXPECT_EQ(ns::readFile(p, 100)->size(), 100u);
    EXPECT_FALSE(ns::readFile(p, 99));
    EXPECT_FALSE(ns::readFile(home() / "missing"));
    EXPECT_FALSE(ns::readFile(home()));  // a folder
    EXPECT_EQ(ns::readFile(p)->size(), 100u);
}

// Every shape a home file's place can take, read as the stores read their
// files: only a plain file of the user's is read, and nothing waits (a
// pipe with no writer held every start before anything showed). A link is
// followed by the reader of other files, never by the home's.
TEST_F(PathsTest, AHomeFileIsReadOnlyWhenItIsAPlainFileAndNothingWaits) {
    using ns::FileRead;
    const fs::path folder = home() / "shapes";
    fs::create_directories(folder);
    { std::ofstream(folder / "elsewhere") << "the target"; }
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        FileRead home;         // what readHomeFile meets
        FileRead any;          // what readFile meets
        bool anotherUser = false;
    };
    const Case cases[] = {
        {"a plain file", [](const fs::path& p) { std::ofstream(p) << "kept"; }, FileRead::Read, FileRead::Read},
        {"nothing", [](const fs::path&) {}, FileRead::Missing, FileRead::Missing},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, FileRead::NotAFile, FileRead::NotAFile},
        {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, FileRead::NotAFile,
         FileRead::NotAFile},
        {"a link to nowhere", [&](const fs::path& p) { fs::create_symlink(folder / "gone", p); }, FileRead::NotAFile,
         FileRead::NotAFile},
        {"a link to a file", [&](const fs::path& p) { fs::create_symlink(folder / "elsewhere", p); },
         FileRead::NotAFile, FileRead::Read},
        {"a file past the bound", [](const fs::path& p) { std::ofstream(p) << std::string(200, 'x'); },
         FileRead::TooLarge, FileRead::TooLarge},
        {"another user's file of mode 0600",
         [](const fs::path& p) {
             std::ofstream(p) << "theirs";
             ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
             ::chmod(p.c_str(), 0600);
         },
         FileRead::NotPermitted, FileRead::NotPermitted, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path place = folder / c.name;
        c.make(place);
        FileRead home = FileRead::Failed, any = FileRead::Failed;
        std::optional<std::string> read;
        const auto readBoth = [&] {
            read = ns::readHomeFile(place, 100, &home);
            ns::readFile(place, 100, &any);
        };
        if (c.anotherUser) vantuo::test::withoutRootsFileRights(readBoth);
        else readBoth();
        EXPECT_EQ(home, c.home);
        EXPECT_EQ(any, c.any);
        EXPECT_EQ(read.has_value(), c.home == FileRead::Read);
    }
}

// A notice is one line of the program's own, kept until it is removed;
// something else in its place is no notice.
TEST_F(PathsTest, ANoticeStaysUntilItIsRemoved) {
    const fs::path notice = home() / "a.notice";
    EXPECT_FALSE(ns::noticeLeft(notice));
    ASSERT_TRUE(ns::leaveNotice(notice, "restored"));
    EXPECT_EQ(ns::noticeLeft(notice), "restored");
    ns::removeNotice(notice);
    EXPECT_FALSE(ns::noticeLeft(notice));
    ASSERT_EQ(::mkfifo(notice.c_str(), 0600), 0);
    EXPECT_FALSE(ns::noticeLeft(notice));
}

}  // namespace

namespace {

unsigned modeOf(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// What the application keeps is the user's own, whatever the umask: new
// folders and files are private, and a home that an older version left
// readable is made private at the first use in a process.
TEST_F(PathsTest, TheHomeAndEverythingInItArePrivate) {
    const mode_t saved = ::umask(022);
    const fs::path fresh = home() / "fresh";
    ::setenv("VANTUO_HOME", fresh.c_str(), 1);
    ns::Paths::reset();
    const fs::path prefs = ns::Paths::preferences();
    EXPECT_EQ(modeOf(fresh), 0700u);
    EXPECT_EQ(modeOf(fresh / "Library"), 0700u);
    EXPECT_EQ(modeOf(prefs), 0700u);
    ASSERT_TRUE(ns::writeFileAtomically(prefs / "settings.plist", "x"));
    EXPECT_EQ(modeOf(prefs / "settings.plist"), 0600u);

    // An old home: readable folders and files, an executable, a link out.
    const fs::path old = home() / "old";
    fs::create_directories(old / "Documents" / "deep");
    std::ofstream(old / "Documents" / "Model.sqlite") << "db";
    std::ofstream(old / "Documents" / "deep" / "tool") << "#!";
    ::chmod((old / "Documents" / "Model.sqlite").c_str(), 0644);
    ::chmod((old / "Documents" / "deep" / "tool").c_str(), 0755);
    const fs::path outside = home() / "outside.txt";
    std::ofstream(outside) << "not ours to change";
    ::chmod(outside.c_str(), 0644);
    fs::create_symlink(outside, old / "Documents" / "link");
    ::chmod(old.c_str(), 0755);
    ::setenv("VANTUO_HOME", old.c_str(), 1);
    ns::Paths::reset();
    ns::Paths::home();
    EXPECT_EQ(modeOf(old), 0700u);
    EXPECT_EQ(modeOf(old / "Documents"), 0700u);
    EXPECT_EQ(modeOf(old / "Documents" / "deep"), 0700u);
    EXPECT_EQ(modeOf(old / "Documents" / "Model.sqlite"), 0600u);
    EXPECT_EQ(modeOf(old / "Documents" / "deep" / "tool"), 0700u);
    EXPECT_EQ(modeOf(outside), 0644u);  // a link is not followed
    ::umask(saved);
}

// The home test's child: as the user it is given (one the password
// database does not know) and without HOME, VANTUO_HOME or XDG_DATA_HOME,
// it says which home it takes in the shared folder TMPDIR names.
constexpr const char* kHomeUserVariable = "VANTUO_PATHS_CHILD_UID";

TEST_F(PathsTest, ChildTakesAHomeAsAnotherUser) {
    const char* uidText = std::getenv(kHomeUserVariable);
    if (!uidText) GTEST_SKIP() << "runs as the child of AHomeInASharedFolderIsTakenOnlyWhenItIsTheUsersOwn only";
    // This process's homes are root's: gone before it is another user.
    vantuo::test::takeParentsHome(home());
    fs::remove_all(home());
    const uid_t uid = static_cast<uid_t>(std::strtoul(uidText, nullptr, 10));
    ASSERT_EQ(::setgroups(0, nullptr), 0);
    ASSERT_EQ(::setgid(uid), 0);
    ASSERT_EQ(::setuid(uid), 0);
    for (const char* name : {"VANTUO_HOME", "XDG_DATA_HOME", "HOME"}) ::unsetenv(name);
    ns::Paths::reset();
    const fs::path chosen = ns::Paths::home();
    ASSERT_TRUE(ns::writeFileAtomically(ns::Paths::documents() / "Model.sqlite", "the listener's own"));
    std::cout << "home:" << chosen.string() << std::endl;
}

// With no home named anywhere, the program takes "vantuo-<uid>" in the
// shared temporary folder, but only when it is the user's own: a folder
// another user made (open to all, or holding a file of theirs made ready
// for the store), one open to others' writes, or a link is never written
// into; the run gets a fresh private folder instead. As another user, so
// only as root (the tests run as root here and in CI).
TEST_F(PathsTest, AHomeInASharedFolderIsTakenOnlyWhenItIsTheUsersOwn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to be another user";
    uid_t uid = 54321;
    while (::getpwuid(uid)) ++uid;
    const fs::path shared = home() / "shared-tmp";
    fs::create_directories(shared);
    ASSERT_EQ(::chmod(home().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const fs::path wanted = shared / ("vantuo-" + std::to_string(uid));
    const fs::path planted = wanted / "Documents" / "Model.sqlite";
    struct Case {
        const char* what;
        std::function<void()> make;
        bool taken;
    };
    const Case cases[] = {
        {"none there yet", [] {}, true},
        {"the user's own, closed to others",
         [&] {
             fs::create_directory(wanted);
             ASSERT_EQ(::chown(wanted.c_str(), uid, uid), 0);
             ASSERT_EQ(::chmod(wanted.c_str(), 0700), 0);
         },
         true},
        {"another user's, open to all",
         [&] {
             fs::create_directory(wanted);
             ASSERT_EQ(::chmod(wanted.c_str(), 0777), 0);
         },
         false},
        {"the user's own, open to others' writes",
         [&] {
             fs::create_directory(wanted);
             ASSERT_EQ(::chown(wanted.c_str(), uid, uid), 0);
             ASSERT_EQ(::chmod(wanted.c_str(), 0777), 0);
         },
         false},
        {"the user's own, holding another user's store made ready",
         [&] {
             fs::create_directories(planted.parent_path());
             std::ofstream(planted) << "another user's";
             ASSERT_EQ(::chmod(planted.c_str(), 0666), 0);
             ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
             for (const fs::path& folder : {wanted, planted.parent_path()}) {
                 ASSERT_EQ(::chown(folder.c_str(), uid, uid), 0);
                 ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
             }
         },
         false},
        {"a link to a folder of the user's",
         [&] {
             const fs::path elsewhere = shared / "elsewhere";
             fs::create_directory(elsewhere);
             ASSERT_EQ(::chown(elsewhere.c_str(), uid, uid), 0);
             ASSERT_EQ(::chmod(elsewhere.c_str(), 0700), 0);
             fs::create_symlink(elsewhere, wanted);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(shared)) fs::remove_all(entry.path());
        c.make();
        // The leak checker cannot watch a process that changed its user.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0) env.push_back(*e);
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        env.push_back(std::string("ASAN_OPTIONS=") + (sanitizer ? std::string(sanitizer) + ":" : "") +
                      "detect_leaks=0");
        env.push_back(std::string(kHomeUserVariable) + "=" + std::to_string(uid));
        env.push_back("TMPDIR=" + shared.string());
        testsupport::ChildProcess::Options options;
        options.captureStdout = true;
        testsupport::ChildProcess child(testsupport::thisTestProgram("PathsTest.ChildTakesAHomeAsAnotherUser"),
                                        std::move(env), options);
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.waitForEnd(120)) << child.output();
        ASSERT_TRUE(WIFEXITED(child.status()) && WEXITSTATUS(child.status()) == 0) << child.output();
        const auto mark = child.output().find("home:");
        ASSERT_NE(mark, std::string::npos) << child.output();
        const fs::path chosen = child.output().substr(mark + 5, child.output().find('\n', mark) - mark - 5);
        EXPECT_EQ(chosen == wanted, c.taken) << chosen;
        EXPECT_EQ(chosen.parent_path(), shared);
        struct stat st {};
        ASSERT_EQ(::lstat(chosen.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, uid);
        EXPECT_EQ(st.st_mode & 077, 0u);
        if (!c.taken && fs::exists(fs::symlink_status(planted)))
            EXPECT_EQ(ns::readFile(planted), "another user's") << "written through another user's file";
    }
    for (const auto& entry : fs::directory_iterator(shared)) fs::remove_all(entry.path());
}

// What stands in a home file's or folder's place but is of the wrong kind
// is moved aside beside it, under a name of its own, never over something.
TEST_F(PathsTest, WhatStandsInTheWayIsMovedAsideUnderANameOfItsOwn) {
    const fs::path file = home() / "settings.plist", folder = home() / "Pictures";
    fs::create_directories(file / "inside");
    std::ofstream(file.string() + ".not-a-file") << "moved before";
    const auto movedFolder = ns::moveFolderOutOfFilesPlace(file, "test");
    ASSERT_TRUE(movedFolder);
    EXPECT_EQ(*movedFolder, home() / "settings.plist.not-a-file-2");
    EXPECT_TRUE(fs::is_directory(*movedFolder / "inside"));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(ns::readFile(file.string() + ".not-a-file"), "moved before");
    std::ofstream(file) << "a file";
    EXPECT_FALSE(ns::moveFolderOutOfFilesPlace(file, "test")) << "a file in a file's place stays";

    std::ofstream(folder) << "a file";
    const auto movedFile = ns::moveNonFolderOutOfFoldersPlace(folder, "test");
    ASSERT_TRUE(movedFile);
    EXPECT_EQ(ns::readFile(*movedFile), "a file");
    fs::create_symlink(home(), folder);
    EXPECT_TRUE(ns::moveNonFolderOutOfFoldersPlace(folder, "test")) << "a link to a folder is no folder of the home's";
    fs::create_directory(folder);
    EXPECT_FALSE(ns::moveNonFolderOutOfFoldersPlace(folder, "test"));
    EXPECT_FALSE(ns::moveNonFolderOutOfFoldersPlace(home() / "missing", "test"));
}

}  // namespace
