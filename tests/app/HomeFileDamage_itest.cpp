// Damage of a home file that no write can mend (a folder where a file
// belongs, a file where a folder belongs), met by the launched application:
// it is moved aside and told once, and the next start is silent.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "LaunchedApp.h"
#include "foundation/Bundle.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "net/HTTPCookieStorage.h"
#include "sdk/Keychain.h"
#include "support/LogCapture.h"
#include "timer/VTOTimerStore.h"
#include "ui/AlertPresenter.h"

using namespace vantuo;

namespace home_file_damage {

namespace fs = std::filesystem;

struct Damage {
    const char* what;
    // Makes the wrong kind of thing in a home file's or folder's place (in
    // this case's own home) and says where.
    std::function<fs::path()> make;
    const char* asideSuffix;
    // The alert that tells what the listener lost with it; none when
    // nothing of theirs is lost.
    const char* alertTitle;
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.what; }

// A folder in the place, and no copy of what was there to fall back on.
fs::path folderAt(const fs::path& place) {
    fs::remove_all(place);
    fs::remove(ns::besideFile(place, ".previous"));
    fs::create_directories(place);
    return place;
}

const Damage kDamages[] = {
    {"a folder in the settings file's place", [] { return folderAt(ns::UserDefaults::standard().file()); },
     ".not-a-file", "vto_alert_settingsLostTitle"},
    {"a folder in the alarm file's place", [] { return folderAt(*VTOTimerStore::filePathForType(VTOTimerTypeAlarm)); },
     ".not-a-file", "vto_alert_alarmLostTitle"},
    {"a folder as the keychain", [] { return folderAt(sdk::Keychain::defaultFilePath()); }, ".not-a-file",
     "vto_alert_loginLostTitle"},
    {"a folder as the keychain's copy",
     [] {
         const fs::path place = sdk::Keychain::shared().previousFile();
         fs::remove(place);
         fs::create_directory(place);
         return place;
     },
     ".not-a-file", nullptr},
    {"a folder in the cookie file's place", [] { return folderAt(net::HTTPCookieStorage::defaultFilePath()); },
     ".not-a-file", nullptr},
    {"a file in the decoded pictures' folder's place",
     [] {
         const fs::path place = ns::Paths::caches() / "Pictures";
         fs::remove_all(place);
         std::ofstream(place) << "in the way";
         return place;
     },
     ".not-a-folder", nullptr},
};

class HomeFileDamageTest : public vantuo::test::LaunchedAppTest, public ::testing::WithParamInterface<Damage> {
protected:
    static std::size_t alertsTitled(const char* key) {
        std::size_t n = 0;
        for (const auto& p : ui::AlertPresenter::shared().presentations()) n += p.alert.title == ns::localized(key);
        return n;
    }
    static std::size_t linesWith(const vantuo::test::LogCapture& log, const std::string& text) {
        std::size_t n = 0;
        for (const auto& line : log.lines()) n += line.find(text) != std::string::npos;
        return n;
    }
    // A start of the application, which reads the home afresh: settings,
    // timers and cookies too.
    std::shared_ptr<VTOAppDelegate> start() {
        quit();
        ns::UserDefaults::discardStandard();
        VTOTimerStore::resetSharedForTesting();
        net::HTTPCookieStorage::resetSharedForTesting();
        return launchToTabs();
    }
};

TEST_P(HomeFileDamageTest, IsMovedAsideAndToldOnceAndTheNextStartIsSilent) {
    const Damage& damage = GetParam();
    // Something of the listener's in the keychain, so that it and its copy
    // exist.
    ASSERT_TRUE(sdk::Keychain::shared().setString("anna", "VTOKeychainKeyUsername"));
    const fs::path place = damage.make();
    const fs::path aside = ns::besideFile(place, damage.asideSuffix);
    const bool folderBelongs = std::string(damage.asideSuffix) == ".not-a-folder";

    vantuo::test::LogCapture first;
    start();
    driver_->advance(1);
    if (damage.alertTitle) {
        ASSERT_TRUE(stepUntil([&] { return alertsTitled(damage.alertTitle) == 1; })) << "not told";
        const ui::UIView* ok = driver_->findByText(ns::localized("vto_btn_ok"));
        ASSERT_TRUE(ok);
        driver_->tap(*ok);
        ASSERT_TRUE(stepUntil([] { return !ui::AlertPresenter::visibleAlert(); }));
    }
    settle();
    first.stop();
    EXPECT_EQ(linesWith(first, "moved aside as"), 1u);
    EXPECT_TRUE(fs::exists(fs::symlink_status(aside))) << aside;
    const auto left = fs::symlink_status(place).type();
    EXPECT_TRUE(left == fs::file_type::not_found || (left == fs::file_type::directory) == folderBelongs)
        << "the wrong kind is still in the place";
    EXPECT_EQ(ui::AlertPresenter::shared().count(), damage.alertTitle ? 1u : 0u);

    vantuo::test::LogCapture second;
    start();
    driver_->advance(1);
    settle();
    second.stop();
    EXPECT_EQ(linesWith(second, "moved aside"), 0u);
    EXPECT_EQ(linesWith(second, place.string()), 0u) << "met again";
    EXPECT_EQ(ui::AlertPresenter::shared().count(), 0u) << "told again";
}

INSTANTIATE_TEST_SUITE_P(Damages, HomeFileDamageTest, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

}  // namespace home_file_damage
