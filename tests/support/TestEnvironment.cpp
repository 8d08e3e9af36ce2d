#include "support/TestEnvironment.h"

#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "foundation/Calendar.h"
#include "foundation/DispatchQueue.h"
#include "foundation/LogWatch.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/RunLoop.h"
#include "foundation/SingletonResets.h"
#include "foundation/UserDefaults.h"
#include "support/PrintedLines.h"

namespace vantuo::test {

namespace {

std::filesystem::path makeTempDir(const char* prefix) {
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    return pattern;
}

void removeTree(const std::filesystem::path& path) {
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::filesystem::path g_processHome;

}  // namespace

void ProcessEnvironment::SetUp() {
    g_processHome = makeTempDir("vantuo-test");
    ::setenv("VANTUO_HOME", g_processHome.c_str(), 1);
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    ns::Calendar::tzChanged();
    ::setenv("VANTUO_LANGUAGES", "en", 1);
    ::setenv("VANTUO_LOCALE", "en_US", 1);
    // Casting finds only the receivers a test names, never the network's.
    ::setenv("VANTUO_CAST_MDNS", "off", 1);
    ::unsetenv("VANTUO_CAST_RECEIVERS");
    // A test reaches only the loopback servers it starts: a request to any
    // other host ends the test program at once, naming the address, and the
    // programs a test starts (the demo service, `vantuo`) inherit it. Set
    // before any network engine is made, since an engine reads it once.
    ::setenv("VANTUO_NET_LOOPBACK_ONLY", "1", 1);
    ns::Paths::reset();
    // Every message logged in any test keeps to what a printed line keeps
    // to (its writer makes control characters safe itself): a message that
    // carries outside text unquoted fails the test that made it log.
    ns::Log::setWatch([](ns::Log::Level, std::string_view category, std::string_view message) {
        const std::string fault = printedLineFault(message, {ns::kLineCharacters, true});
        if (!fault.empty())
            ADD_FAILURE() << "a log line of [" << category << "] breaks the rules for printed lines (" << fault
                          << "): " << ns::terminalLine(ns::cutWithEllipsis(message, 200));
    });
}

void ProcessEnvironment::TearDown() {
    ns::Log::setWatch(nullptr);
    removeTree(g_processHome);
    g_processHome.clear();
}

void takeParentsHome(const std::filesystem::path& home) {
    removeTree(g_processHome);
    g_processHome.clear();
    ::setenv("VANTUO_HOME", home.c_str(), 1);
    ns::Paths::reset();
    ns::UserDefaults::discardStandard();
}

void Sandbox::SetUp() {
    home_ = makeTempDir("vantuo-home");
    ::setenv("VANTUO_HOME", home_.c_str(), 1);
    ns::Paths::reset();
    clock_ = ns::ManualClock::install();
    ns::RunLoop::resetForTesting();
    ns::UserDefaults::resetStandard();
    // Every singleton the program links, each registered by its own source;
    // before the observers go, so that none a reset leaves behind survives.
    ns::SingletonResets::resetAll();
    ns::NotificationCenter::defaultCenter().removeAllObservers();
    ns::NotificationQueue::defaultQueue().clear();
}

void Sandbox::TearDown() {
    ns::DispatchQueue::drainAll();
    ns::RunLoop::main().runUntilIdle();
    ns::Clock::install(nullptr);
    removeTree(home_);
    if (!g_processHome.empty()) {
        ::setenv("VANTUO_HOME", g_processHome.c_str(), 1);
        ns::Paths::reset();
    }
}

void Sandbox::runUntilIdle() { ns::RunLoop::main().runUntilIdle(); }

void Sandbox::advance(double seconds) { ns::RunLoop::main().advance(seconds); }

void Sandbox::restart() { ns::UserDefaults::resetStandard(); }

TempDir::TempDir() : path_(makeTempDir("vantuo-tmp")) {}

TempDir::~TempDir() { removeTree(path_); }

}  // namespace vantuo::test
