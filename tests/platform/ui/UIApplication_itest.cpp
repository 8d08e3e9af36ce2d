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

}  // namespace
