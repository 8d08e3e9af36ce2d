#include "foundation/Paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "ScopedEnv.h"
#include "support/TestEnvironment.h"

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

}  // namespace
