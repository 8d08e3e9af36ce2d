#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/TestEnvironment.h"
#include "ui/UIApplication.h"
#include "ui/host/WindowHost.h"

#include <SDL2/SDL.h>

using namespace ui;

namespace {

// The desktop opener runs whatever `xdg-open` is first on PATH; a stand-in
// there writes down the arguments it was given.
class DesktopOpener : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        const auto script = bin.path() / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" << record().string() << ".tmp\"\n"
                              << "mv \"" << record().string() << ".tmp\" \"" << record().string() << "\"\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (bin.path().string() + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", oldPath.c_str(), 1);
        Sandbox::TearDown();
    }
    std::filesystem::path record() const { return bin.path() / "args"; }
    // What the stand-in wrote (it writes once, by renaming).
    std::string waitForRecord() {
        for (int i = 0; i < 500 && !std::filesystem::exists(record()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(record());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    vantuo::test::TempDir bin;
    std::string oldPath;
};

TEST_F(DesktopOpener, GetsTheAddressAsOneArgumentWithoutAShell) {
    auto& app = UIApplication::sharedApplication();
    app.setURLOpener(UIApplication::desktopURLOpener());
    const std::string url = "https://example.org/?q=$(touch%20pwned)&x='a'";
    ASSERT_TRUE(app.openURL(url));
    EXPECT_EQ(waitForRecord(), "1\n" + url + "\n");
    EXPECT_FALSE(std::filesystem::exists(bin.path() / "pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

// A window on SDL's off-screen driver: its window events reach the
// application through the host.
class HostedApplication : public vantuo::test::Sandbox {};

TEST_F(HostedApplication, WindowEventsMoveTheApplicationState) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string error;
    auto host = WindowHost::open(Screen::defaultProfile(), {.hidden = true}, &error);
    unsetenv("SDL_VIDEODRIVER");
    if (!host) GTEST_SKIP() << "no off-screen window: " << error;
    auto& app = UIApplication::sharedApplication();
    bool closed = false;
    host->setCallbacks({.closeRequested = [&] { closed = true; }});
    auto send = [&](Uint8 event) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = host->windowId();
        e.window.event = event;
        host->handleEvent(e);
    };
    send(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_EQ(app.applicationState(), UIApplicationState::Inactive);
    send(SDL_WINDOWEVENT_MINIMIZED);
    EXPECT_EQ(app.applicationState(), UIApplicationState::Background);
    send(SDL_WINDOWEVENT_RESTORED);
    EXPECT_EQ(app.applicationState(), UIApplicationState::Active);
    send(SDL_WINDOWEVENT_CLOSE);
    EXPECT_EQ(app.applicationState(), UIApplicationState::Background);
    EXPECT_TRUE(closed);  // the host's own listener still hears it
    host.reset();
    runUntilIdle();
}

}  // namespace
