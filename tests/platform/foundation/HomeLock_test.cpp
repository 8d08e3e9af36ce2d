#include "foundation/HomeLock.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "foundation/Paths.h"
#include "support/TestEnvironment.h"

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

TEST_F(HomeLockTest, ALockFileThatCannotBeOpenedIsUnavailableAndSaysWhy) {
    const auto blocked = home() / "a file, not a folder";
    std::ofstream(blocked) << "x";
    std::string error;
    EXPECT_EQ(HomeLock::acquire(blocked, "a test", nullptr, &error), HomeLock::Result::Unavailable);
    EXPECT_NE(error.find(HomeLock::kFileName), std::string::npos) << error;
}

}  // namespace
