#include "foundation/Paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <optional>

#include "ScopedEnv.h"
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

}  // namespace
