#include "foundation/HomeLock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>

#include "foundation/Paths.h"
#include "support/TestEnvironment.h"
#include "support/WithoutRootsFileRights.h"

namespace {

using ns::HomeLock;

class HomeLockTest : public vantuo::test::Sandbox {
protected:
    std::filesystem::path homeNamed(const std::string& name) const {
        const auto path = home() / name;
        std::filesystem::create_directories(path);
        return path;
    }
    static std::string lockFileText(const std::filesystem::path& home) {
        return ns::readFile(home / HomeLock::kFileName).value_or("(none)");
    }
};

// Held by another open of the file (another program's flock): refused, with
// what that program wrote about itself. A lock file without a lock behind
// it (its program crashed) keeps nobody out, and the home's new holder
// writes itself into it. Claiming a home this process holds again is fine.
TEST_F(HomeLockTest, AHeldHomeIsRefusedAndALeftoverLockFileIsNot) {
    const auto held = homeNamed("held");
    const int other = ::open((held / HomeLock::kFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    const std::string theirs = "4242\nthe window\n";
    ASSERT_EQ(::write(other, theirs.data(), theirs.size()), ssize_t(theirs.size()));
    HomeLock::Holder holder;
    EXPECT_EQ(HomeLock::acquire(held, "a test", &holder), HomeLock::Result::Held);
    EXPECT_EQ(holder.pid, 4242);
    EXPECT_EQ(holder.what, "the window");
    EXPECT_EQ(lockFileText(held), theirs) << "the refused start wrote into the holder's file";
    ::close(other);  // the other program ends: the kernel lets go
    EXPECT_EQ(HomeLock::acquire(held, "a test"), HomeLock::Result::Acquired);

    const auto crashed = homeNamed("crashed");
    std::ofstream(crashed / HomeLock::kFileName) << "999999\nthe window\n";
    EXPECT_EQ(HomeLock::acquire(crashed, "a test"), HomeLock::Result::Acquired);
    EXPECT_EQ(lockFileText(crashed), std::to_string(::getpid()) + "\na test\n");
    EXPECT_EQ(HomeLock::acquire(crashed, "a test again"), HomeLock::Result::Acquired);
}

// What stands in the lock's way, from the file system as it is: each is
// refused with what the user can do. A folder in the file's place still
// locks (a folder opens and locks like a file), so it keeps nothing out.
TEST_F(HomeLockTest, ALockThatCannotBeHadIsUnavailableAndSaysWhy) {
    struct Case {
        const char* what;
        std::function<std::filesystem::path(const std::filesystem::path&)> make;  // the home
        const char* reason;
        const char* remedy;
    };
    const Case cases[] = {
        {"the lock file is a symbolic link",
         [](const std::filesystem::path& home) {
             std::ofstream(home / "elsewhere") << "";
             std::filesystem::create_symlink(home / "elsewhere", home / HomeLock::kFileName);
             return home;
         },
         "its lock file vantuo.lock is a symbolic link", "Remove that link"},
        {"the lock file is a link to nowhere",
         [](const std::filesystem::path& home) {
             std::filesystem::create_symlink(home / "gone", home / HomeLock::kFileName);
             return home;
         },
         "its lock file vantuo.lock is a symbolic link", "Remove that link"},
        {"the home is a file",
         [](const std::filesystem::path& home) {
             std::ofstream(home / "a file") << "x";
             return home / "a file";
         },
         "it is not a folder", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto home = c.make(homeNamed(c.what));
        HomeLock::Failure failure;
        EXPECT_EQ(HomeLock::acquire(home, "a test", nullptr, &failure), HomeLock::Result::Unavailable);
        EXPECT_EQ(failure.reason, c.reason);
        EXPECT_EQ(failure.remedy, c.remedy);
    }
    const auto folder = homeNamed("a folder in its place");
    std::filesystem::create_directory(folder / HomeLock::kFileName);
    EXPECT_EQ(HomeLock::acquire(folder, "a test"), HomeLock::Result::Acquired);
}

// A home that cannot be written to and has no lock file yet: the lock file
// cannot be made, and that is the reason given, not that it is missing
// (the error of the read-only open tried after). Made so for a user
// without root's rights over files.
TEST_F(HomeLockTest, AReadOnlyHomeWithoutALockFileSaysWhyItCannotBeMade) {
    const auto readOnly = homeNamed("read-only");
    ASSERT_EQ(::chmod(readOnly.c_str(), 0500), 0);
    HomeLock::Result result = HomeLock::Result::Acquired;
    HomeLock::Failure failure;
    vantuo::test::withoutRootsFileRights([&] { result = HomeLock::acquire(readOnly, "a test", nullptr, &failure); });
    ::chmod(readOnly.c_str(), 0700);
    EXPECT_EQ(result, HomeLock::Result::Unavailable);
    EXPECT_EQ(failure.reason, "no lock file can be made in it (Permission denied)");
    EXPECT_EQ(failure.remedy, "Make the folder writable");
}

// A file system without locks (some network and user-space ones): the lock
// call fails with an error other than "held", and the home is unavailable.
TEST_F(HomeLockTest, AFileSystemWithoutLocksIsUnavailable) {
    HomeLock::setLockCallForTesting([](int, int) {
        errno = ENOLCK;
        return -1;
    });
    HomeLock::Failure failure;
    const auto result = HomeLock::acquire(homeNamed("no locks"), "a test", nullptr, &failure);
    HomeLock::setLockCallForTesting(nullptr);
    EXPECT_EQ(result, HomeLock::Result::Unavailable);
    EXPECT_EQ(failure.reason, "the file system it is on does not lock files (No locks available)");
    EXPECT_EQ(HomeLock::acquire(homeNamed("no locks"), "a test"), HomeLock::Result::Acquired);
}

}  // namespace
