#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/Clock.h"

namespace vantuo::test {

// Process-wide settings for every test program: a private VANTUO_HOME, the
// Europe/Berlin time zone (so daylight-saving days are real), English, and
// network engines that reach loopback hosts only.
class ProcessEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
};

// Per-test sandbox: a fresh home folder, a manual clock, an empty main run
// loop, fresh user defaults, no notification observers, and every
// process-wide singleton reset (ns::SingletonResets). Use as a base fixture
// or as a member.
class Sandbox : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    const std::filesystem::path& home() const { return home_; }
    // Pumps the main run loop until nothing is ready (no time passes).
    void runUntilIdle();
    // Moves the manual clock forward, firing timers on the way.
    void advance(double seconds);
    // Simulates a restart of the process's stateful singletons that read
    // files (user defaults); the home folder stays.
    void restart();

    std::shared_ptr<ns::ManualClock> clock_;

private:
    std::filesystem::path home_;
};

// In a child test process (this program started again by a test): the home
// the parent shares takes the place of the one this process made for
// itself, which is removed now (the child may not live to remove it); the
// settings are read from there afresh.
void takeParentsHome(const std::filesystem::path& home);

// A fresh temporary directory, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace vantuo::test
