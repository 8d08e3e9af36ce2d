/*
 * Tests how VTOAPI turns an environment and an edition key into an API address, and how it handles
 * the stored environment, the restart alert, the application language key, the settings table and
 * its overrides, and the API key. The fixture resets VTOAPI before and after each test, so every
 * test starts with nothing read. It also swaps the alert UI for a recorder, so tests can inspect
 * what would have been shown. relaunch() mimics a new process: defaults come back from disk and
 * the cached environment is forgotten.
 */
#include "service/VTOAPI.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <regex>
#include <set>
#include <vector>

#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"
#include "model/VTOUser.h"
#include "support/TestEnvironment.h"

using namespace vantuo;

namespace {

// Nine edition keys; the tests add "en", the international edition, to make the ten editions each
// environment is expected to have.
const std::vector<std::string> kEditionKeys = {"de", "da", "es", "fr", "it", "pl", "pt", "sv", "at"};

class VTOAPITest : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        VTOAPI::resetForTesting();
        // The lambda captures this, so every alert lands in this fixture's vector instead of
        // reaching any UI.
        VTOAPI::setAlertPresenter([this](const VTOAPISwitchAlert& alert) { alerts.push_back(alert); });
    }
    void TearDown() override {
        // Cleared before the fixture goes away, since the presenter's captured this would
        // otherwise dangle.
        VTOAPI::setAlertPresenter(nullptr);
        VTOAPI::resetForTesting();
        Sandbox::TearDown();
    }
    // A new process: the defaults are read from disk again, the cache and
    // the read flag start over.
    void relaunch() {
        // Restart first, then reset, so VTOAPI's next read sees the reloaded defaults rather than
        // a value cached in memory.
        restart();
        VTOAPI::resetForTesting();
    }

    std::vector<VTOAPISwitchAlert> alerts;
};

TEST_F(VTOAPITest, EveryEnvironmentAndEditionHasAnAddressOfTheRequiredForm) {
    const std::regex form(R"(https://api\.[a-z0-9-]+(\.[a-z0-9-]+)+/)");
    std::set<std::string> all;
    // The loop assumes the environment values run contiguously from Production to Dev. Passing
    // true switches without an alert, as the manual-switch test shows.
    for (int env = VTOAPIEnvironmentProduction; env <= VTOAPIEnvironmentDev; ++env) {
        VTOAPI::setAPIMode(static_cast<VTOAPIEnvironment>(env), true);
        std::set<std::string> perEnvironment;
        std::vector<std::string> keys = kEditionKeys;
        keys.push_back("en");
        for (const auto& key : keys) {
            auto address = VTOAPI::apiUrlForKey(key);
            ASSERT_TRUE(address) << env << "/" << key;
            EXPECT_TRUE(std::regex_match(*address, form)) << *address;
            perEnvironment.insert(*address);
            all.insert(*address);
        }
        // Ten editions, ten hosts, in every environment.
        EXPECT_EQ(perEnvironment.size(), 10u) << env;
    }
    // Five environments times ten editions gives 50, so no host may be shared across environments
    // either.
    EXPECT_EQ(all.size(), 50u);
}

TEST_F(VTOAPITest, FreshInstallationUsesProductionForEachEdition) {
    std::set<std::string> hosts;
    for (const auto& key : kEditionKeys) hosts.insert(*VTOAPI::apiUrlForKey(key));
    EXPECT_EQ(hosts.size(), kEditionKeys.size());
    EXPECT_EQ(VTOAPI::currentAPIMode(), "Production");
    EXPECT_EQ(VTOAPI::APIMode(), VTOAPIEnvironmentProduction);
    // A fresh install writes nothing; Production is only the fallback when no value is stored.
    EXPECT_FALSE(ns::UserDefaults::standard().objectForKey(kVTOAPIModeKey));
}

TEST_F(VTOAPITest, UnknownMissingAndUpperCaseKeysSelectTheInternationalEdition) {
    const auto international = VTOAPI::apiUrlForKey(std::nullopt);
    ASSERT_TRUE(international);
    // Matching is exact and lower-case, so "DE", "de-DE", "d" and the empty key all fall to the
    // international address.
    for (const char* key : {"en", "zh", "", "DE", "de-DE", "d"}) EXPECT_EQ(VTOAPI::apiUrlForKey(key), international) << key;
    EXPECT_NE(VTOAPI::apiUrlForKey("de"), international);
}

TEST_F(VTOAPITest, DisplayNames) {
    const std::vector<std::pair<VTOAPIEnvironment, std::string>> cases = {
        {VTOAPIEnvironmentProduction, "Production"}, {VTOAPIEnvironmentBeta, "Radio Beta"},
        {VTOAPIEnvironmentLabs, "Radio Labs"},       {VTOAPIEnvironmentTest, "Radio Test"},
        {VTOAPIEnvironmentDev, "Radio Dev"},         {static_cast<VTOAPIEnvironment>(7), "Production"},
        {static_cast<VTOAPIEnvironment>(-1), "Production"},
    };
    // Values 7 and -1 are outside the table, yet their display name still falls back to
    // "Production".
    for (const auto& [env, name] : cases) {
        VTOAPI::setAPIMode(env, true);
        EXPECT_EQ(VTOAPI::currentAPIMode(), name) << env;
    }
}

TEST_F(VTOAPITest, StoredEnvironmentOutsideTheTableGivesNoAddress) {
    // A stored value outside the table yields no address at all, unlike the display name.
    ns::UserDefaults::standard().set(kVTOAPIModeKey, 7);
    for (const auto& key : kEditionKeys) EXPECT_FALSE(VTOAPI::apiUrlForKey(key)) << key;
    EXPECT_FALSE(VTOAPI::apiUrlForKey(std::nullopt));
    EXPECT_EQ(VTOAPI::currentAPIMode(), "Production");
}

// -1 is stored as 2^32 - 1 and reads back after the restart as a value that is still outside the
// table.
TEST_F(VTOAPITest, NegativeEnvironmentSurvivesARestartAsNoAddress) {
    VTOAPI::setAPIMode(static_cast<VTOAPIEnvironment>(-1), true);
    // Written as an unsigned 32-bit number.
    EXPECT_EQ(ns::UserDefaults::standard().integerForKey(kVTOAPIModeKey), 4294967295LL);
    EXPECT_FALSE(VTOAPI::apiUrlForKey("de"));
    relaunch();
    EXPECT_FALSE(VTOAPI::apiUrlForKey("de"));
    EXPECT_EQ(VTOAPI::currentAPIMode(), "Production");
}

// Lookups cache the stored environment on first use, while APIMode re-reads the default on every
// call and refreshes that cache.
TEST_F(VTOAPITest, TheDefaultIsReadOnceByLookupsButEveryTimeByAPIMode) {
    const auto production = VTOAPI::apiUrlForKey("fr");
    ns::UserDefaults::standard().set(kVTOAPIModeKey, static_cast<int>(VTOAPIEnvironmentLabs));
    // Another component's write is not seen by lookups...
    EXPECT_EQ(VTOAPI::apiUrlForKey("fr"), production);
    EXPECT_EQ(VTOAPI::currentAPIMode(), "Production");
    // ...until APIMode reads it into the cache.
    EXPECT_EQ(VTOAPI::APIMode(), VTOAPIEnvironmentLabs);
    EXPECT_EQ(VTOAPI::currentAPIMode(), "Radio Labs");
    EXPECT_NE(VTOAPI::apiUrlForKey("fr"), production);

    // APIMode keeps the cache when the default is removed.
    ns::UserDefaults::standard().removeObjectForKey(kVTOAPIModeKey);
    // Removing the default does not clear the cache; APIMode keeps Labs.
    EXPECT_EQ(VTOAPI::APIMode(), VTOAPIEnvironmentLabs);
}

TEST_F(VTOAPITest, TheFirstLookupOfAProcessReadsTheStoredEnvironment) {
    VTOAPI::setAPIMode(VTOAPIEnvironmentTest, true);
    const auto test = VTOAPI::apiUrlForKey("it");
    relaunch();
    EXPECT_EQ(VTOAPI::currentAPIMode(), "Production");  // nothing read yet
    EXPECT_EQ(VTOAPI::apiUrlForKey("it"), test);
    EXPECT_EQ(VTOAPI::currentAPIMode(), "Radio Test");
}

TEST_F(VTOAPITest, ManualSwitchShowsTheRestartAlertEachTimeAutomaticNever) {
    VTOAPI::setAPIMode(VTOAPIEnvironmentDev, true);
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(VTOAPI::currentAPIMode(), "Radio Dev");

    VTOAPI::setAPIMode(VTOAPIEnvironmentBeta);
    VTOAPI::setAPIMode(VTOAPIEnvironmentBeta);  // unchanged: shown again
    ASSERT_EQ(alerts.size(), 2u);
    // The alert text embeds the display name of the new environment.
    EXPECT_EQ(alerts[0].message, "API has been set to : Radio Beta. Please restart the App.");
    EXPECT_EQ(alerts[0].title, "API Switch");
    EXPECT_EQ(alerts[0].actionTitle, "OK");
    EXPECT_EQ(alerts[1].message, alerts[0].message);

    // Stored and synchronized: a new process starts in Beta.
    relaunch();
    EXPECT_EQ(VTOAPI::APIMode(), VTOAPIEnvironmentBeta);
}

// Only en, pt and zh-Hans resources exist. "zh-Hans" keeps its first two characters, and "nb",
// which has no matching directory, gives "en".
TEST_F(VTOAPITest, ApplicationLanguageKeyIsTheFirstTwoCharactersOfTheFirstLocalization) {
    vantuo::test::TempDir resources;
    for (const char* lang : {"en", "pt", "zh-Hans"}) std::filesystem::create_directories(resources.path() / (std::string(lang) + ".lproj"));
    ::setenv("VANTUO_RESOURCES", resources.path().c_str(), 1);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"pt-BR", "pt"}, {"zh-Hans", "zh"}, {"en-GB", "en"}, {"nb", "en"}};
    for (const auto& [languages, key] : cases) {
        ::setenv("VANTUO_LANGUAGES", languages.c_str(), 1);
        // Reset so the bundle reads the changed environment variables again.
        ns::Bundle::resetForTesting();
        EXPECT_EQ(vantuo::vto_applicationLanguageKey(), key) << languages;
    }
    ::unsetenv("VANTUO_RESOURCES");
    ::setenv("VANTUO_LANGUAGES", "en", 1);
    ns::Bundle::resetForTesting();
}

TEST_F(VTOAPITest, MalformedTableEntriesGiveNoAddressAndTheRestStillWorks) {
    vantuo::test::TempDir resources;
    // A settings table with one valid entry, several malformed ones, and an API key containing
    // upper-case letters.
    std::ofstream(resources.path() / "VTOWebService.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>APIKey</key><string>0123456789ABCDEF0123456789abcdef01234567</string>
  <key>Environments</key><dict>
    <key>Production</key><dict>
      <key>de</key><string>evil.example/path?x=</string>
      <key>fr</key><string>vantuo.fr</string>
      <key>international</key><string>Vantuo.NET</string>
    </dict>
  </dict>
</dict></plist>)";
    ::setenv("VANTUO_RESOURCES", resources.path().c_str(), 1);
    ns::Bundle::resetForTesting();
    // Both resets come after the new directory is named, so the next lookup reads this file.
    VTOAPI::resetForTesting();
    // An entry holding a path and query is not a bare host, so it yields no address.
    EXPECT_FALSE(VTOAPI::apiUrlForKey("de"));
    EXPECT_EQ(VTOAPI::apiUrlForKey("fr"), "https://api.vantuo.fr/");
    EXPECT_FALSE(VTOAPI::apiUrlForKey("en"));  // upper case is not a host of the table's form
    EXPECT_FALSE(VTOAPI::apiUrlForKey("sv"));  // missing
    EXPECT_FALSE(VTOAPI::APIKey());               // upper-case digits are not the key's form
    ::unsetenv("VANTUO_RESOURCES");
    ns::Bundle::resetForTesting();
}

TEST_F(VTOAPITest, ALocalServiceReplacesEveryHost) {
    ::setenv("VANTUO_API_HOST", "vantuo.test:4443", 1);
    VTOAPI::resetForTesting();
    for (int env = VTOAPIEnvironmentProduction; env <= VTOAPIEnvironmentDev; ++env) {
        VTOAPI::setAPIMode(static_cast<VTOAPIEnvironment>(env), true);
        EXPECT_EQ(VTOAPI::apiUrlForKey("de"), "https://api.vantuo.test:4443/");
        EXPECT_EQ(VTOAPI::apiUrlForKey(std::nullopt), "https://api.vantuo.test:4443/");
    }
    // Anything but a host name and a port is ignored: the table stands.
    for (const char* bad : {"vantuo.test:0", "vantuo.test:99999", "evil.test/x?", "vantuo.test:44a", "localhost"}) {
        ::setenv("VANTUO_API_HOST", bad, 1);
        VTOAPI::resetForTesting();
        const auto address = VTOAPI::apiUrlForKey("de");
        ASSERT_TRUE(address) << bad;
        EXPECT_EQ(address->find("vantuo.test"), std::string::npos) << bad;
    }
    ::unsetenv("VANTUO_API_HOST");
}

// The key must be exactly 40 lower-case hexadecimal characters.
TEST_F(VTOAPITest, APIKeyComesFromTheSettingsOrTheEnvironment) {
    const auto key = VTOAPI::APIKey();
    ASSERT_TRUE(key);
    EXPECT_TRUE(std::regex_match(*key, std::regex("[0-9a-f]{40}")));

    ::setenv("VANTUO_API_KEY", "ffffffffffffffffffffffffffffffffffffffff", 1);
    // Reset so the environment variable is read again.
    VTOAPI::resetForTesting();
    EXPECT_EQ(VTOAPI::APIKey(), "ffffffffffffffffffffffffffffffffffffffff");

    ::setenv("VANTUO_API_KEY", "short", 1);
    VTOAPI::resetForTesting();
    // An invalid environment key gives no key at all; it does not fall back to the settings.
    EXPECT_FALSE(VTOAPI::APIKey());
    ::unsetenv("VANTUO_API_KEY");
}

// A relative picture name is resolved against a base lookup the model obtains from the service
// layer, so the result depends on the current environment.
TEST_F(VTOAPITest, UserPictureAddressesFollowTheEnvironment) {
    // The service layer hands the model its base-address lookup.
    auto user = mapping::JSONAdapter::modelOfClass<VTOUser>(ns::Value::dict({{"picture", "me.jpg"}}));
    ASSERT_TRUE(user);
    ASSERT_TRUE(user->pictureUrl());
    EXPECT_NE(user->pictureUrl()->absoluteString().find("static."), std::string::npos)
        << user->pictureUrl()->absoluteString();
}

}  // namespace
