// The launch's preparation of the defaults: the environment switch, the
// registered values of the two property lists, the login cookie that
// travels through the key-value store, and the outside services' account
// data read from the bundle.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/VTOAppDelegate.h"
#include "foundation/Archive.h"
#include "foundation/Bundle.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "net/HTTPCookieStorage.h"
#include "sdk/ConversionTracking.h"
#include "sdk/PushMessaging.h"
#include "sdk/UbiquitousKeyValueStore.h"
#include "service/VTOAPI.h"
#include "service/VTOUserStore.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

using namespace vantuo;

namespace {

// Each test runs in a sandbox where SetUp resets the API state, the shared cookie jar, the cloud
// key-value store and the test-device variable. TearDown resets the same, plus the delegate and
// any bundle that useResources swapped in.
class LaunchDefaultsTest : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        VTOAPI::resetForTesting();
        net::HTTPCookieStorage::resetSharedForTesting();
        sdk::UbiquitousKeyValueStore::setDefaultStore(nullptr);
        ::unsetenv("VANTUO_TEST_DEVICE");
    }
    void TearDown() override {
        ::unsetenv("VANTUO_TEST_DEVICE");
        if (resources_) {
            ::unsetenv("VANTUO_RESOURCES");
            ns::Bundle::resetForTesting();
        }
        sdk::UbiquitousKeyValueStore::setDefaultStore(nullptr);
        net::HTTPCookieStorage::resetSharedForTesting();
        VTOAPI::resetForTesting();
        VTOAppDelegate::resetSharedForTesting();
        Sandbox::TearDown();
    }

    // A bundle of the given property lists in place of the application's.
    void useResources(const std::string& defaults, const std::string& settings) {
        // Writes both lists under the sandbox home, points VANTUO_RESOURCES at them and resets the
        // bundle so the next read finds the new files; resources_ records that TearDown must undo
        // this.
        resources_ = ns::Paths::home() / "resources";
        std::filesystem::create_directories(*resources_ / "Settings.bundle");
        std::ofstream(*resources_ / "DefaultPreferences.plist") << defaults;
        std::ofstream(*resources_ / "Settings.bundle" / "Root.plist") << settings;
        ::setenv("VANTUO_RESOURCES", resources_->c_str(), 1);
        ns::Bundle::resetForTesting();
    }

    // A login cookie's properties for the account address.
    static ns::Dictionary loginCookie(const std::string& name, double expiresIn) {
        // The cookie's domain is the account URL's host, so a missing URL fails the test and
        // leaves an empty domain.
        auto url = VTOUserStore::accountURL();
        EXPECT_TRUE(url);
        return {{net::kHTTPCookieName, ns::Value(name)},
                {net::kHTTPCookieValue, ns::Value("s3ssion")},
                {net::kHTTPCookieDomain, ns::Value(url ? url->host() : "")},
                {net::kHTTPCookiePath, ns::Value("/")},
                {net::kHTTPCookieExpires, ns::Value(ns::Date::now().addingTimeInterval(expiresIn))}};
    }

    // Set only by useResources; TearDown undoes the environment variable and the bundle only when
    // it is set.
    std::optional<std::filesystem::path> resources_;
};

// Per the cases, the stored mode is 0 for live, 1 for beta, 2 for labs and 3 for test. With no
// switch on, a test device stores 0 on its first launch and otherwise keeps its value, and other
// devices store nothing.
TEST_F(LaunchDefaultsTest, TheEnvironmentSwitchTakesTheFirstSwitchThatIsOn) {
    struct Case {
        const char* name;
        bool testDevice;
        std::optional<long long> stored;
        std::vector<const char*> switchesOn;
        std::optional<long long> expected;
    } cases[] = {
        {"a test device on its first launch", true, std::nullopt, {}, 0},
        {"a test device keeps its environment", true, 3, {}, 3},
        {"other devices store nothing", false, std::nullopt, {}, std::nullopt},
        {"beta", false, std::nullopt, {kUseBetaAPIKey}, 1},
        {"live wins over all", false, 2, {kUseLabsAPIKey, kUseTestAPIKey, kUseBetaAPIKey, kUseLiveAPIKey}, 0},
        {"test before labs", false, std::nullopt, {kUseLabsAPIKey, kUseTestAPIKey}, 3},
        {"a switch wins over a test device's stored one", true, 1, {kUseLabsAPIKey}, 2},
    };
    // The standard defaults persist between cases, so before each case is set up, every key the
    // switch reads or writes is removed and VTOAPI is reset.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& defaults = ns::UserDefaults::standard();
        for (const char* key : {kVTOAPIModeKey, kUseLiveAPIKey, kUseBetaAPIKey, kUseTestAPIKey, kUseLabsAPIKey})
            defaults.removeObjectForKey(key);
        VTOAPI::resetForTesting();
        if (c.testDevice)
            ::setenv("VANTUO_TEST_DEVICE", "1", 1);
        else
            ::unsetenv("VANTUO_TEST_DEVICE");
        if (c.stored) defaults.set(kVTOAPIModeKey, ns::Value(*c.stored));
        for (const char* key : c.switchesOn) defaults.set(key, ns::Value(true));
        // Example: a test device with 1 stored and only labs on ends with 2, since a switch that
        // is on beats the stored value.
        VTOAppDelegate::shared()->defaultToBetaApiOnTestDevices();
        auto mode = defaults.objectForKey(kVTOAPIModeKey);
        EXPECT_EQ(mode.has_value(), c.expected.has_value());
        if (mode && c.expected) {
            EXPECT_EQ(mode->asInt(), *c.expected);
        }
    }
}

// The defaults list gives a and b the value 1, then the settings bundle gives b the value 2. Its
// group specifier has a value but no key, and c has a key but no value, so neither adds anything.
// The registered true for d loses to the user's stored false.
TEST_F(LaunchDefaultsTest, TheSettingsBundleWinsAndKeylessOrValuelessSpecifiersAddNothing) {
    useResources(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>a</key><integer>1</integer><key>b</key><integer>1</integer></dict></plist>)",
                 R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>PreferenceSpecifiers</key><array>
  <dict><key>Type</key><string>PSGroupSpecifier</string><key>DefaultValue</key><integer>9</integer></dict>
  <dict><key>Key</key><string>b</string><key>DefaultValue</key><integer>2</integer></dict>
  <dict><key>Key</key><string>c</string></dict>
  <dict><key>Key</key><string>d</string><key>DefaultValue</key><true/></dict>
</array></dict></plist>)");
    auto& defaults = ns::UserDefaults::standard();
    defaults.set("d", ns::Value(false));
    auto delegate = VTOAppDelegate::shared();
    // Called in this order, defaults list first; the expected b of 2 is the settings bundle's
    // value.
    delegate->loadDefaultPreferences();
    delegate->registerDefaultsFromSettingsBundle();
    EXPECT_EQ(defaults.objectForKey("a")->asInt(), 1);
    EXPECT_EQ(defaults.objectForKey("b")->asInt(), 2);
    EXPECT_FALSE(defaults.objectForKey("c"));
    // What the user stored wins over every registered value.
    EXPECT_FALSE(defaults.boolForKey("d"));
}

TEST_F(LaunchDefaultsTest, MissingOrBrokenPropertyListsRegisterNothing) {
    // One file is no property list at all, and the other has an array where the working settings
    // list has a dictionary, so both registrations must add nothing.
    useResources("not a property list", "<plist><array/></plist>");
    auto delegate = VTOAppDelegate::shared();
    delegate->loadDefaultPreferences();
    delegate->registerDefaultsFromSettingsBundle();
    EXPECT_FALSE(ns::UserDefaults::standard().objectForKey("VTOEnableURLCache"));
}

// Each case writes its own Info.plist entries and installs fresh recorders. It then checks that
// push messaging starts once and the conversion reporter reports once, each carrying exactly the
// values present in the entries.
TEST_F(LaunchDefaultsTest, ThePushServiceAndTheConversionReporterStartWithTheBundlesAccountData) {
    using Text = std::optional<std::string>;
    struct Case {
        const char* name;
        // Raw plist fragments placed inside the Info.plist's root dictionary.
        const char* entries;  // of the bundle's Info.plist
        Text appId, privateKey;
        Text conversionId, label, value;
        bool repeatable;
    } cases[] = {
        {"both accounts whole",
         R"(<key>PushMessaging</key><dict><key>appId</key><string>app-17</string>
              <key>appPrivateKey</key><string>pr1vate-k3y</string></dict>
            <key>GoogleAppsConversionTracking</key><dict><key>conversionID</key><string>98765</string>
              <key>conversionLabel</key><string>launch-label</string><key>conversionValue</key><string>0.99</string>
              <key>isRepeatable</key><true/></dict>)",
         "app-17", "pr1vate-k3y", "98765", "launch-label", "0.99", true},
        {"each value only when present",
         R"(<key>PushMessaging</key><dict><key>appPrivateKey</key><string>pr1vate-k3y</string></dict>
            <key>GoogleAppsConversionTracking</key><dict><key>conversionID</key><integer>4321</integer>
              <key>isRepeatable</key><false/></dict>)",
         std::nullopt, "pr1vate-k3y", "4321", std::nullopt, std::nullopt, false},
        {"no accounts", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
        {"entries that are no dictionaries",
         R"(<key>PushMessaging</key><string>pr1vate-k3y</string>
            <key>GoogleAppsConversionTracking</key><array><string>98765</string></array>)",
         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useResources("<plist><dict/></plist>", "<plist><dict/></plist>");
        std::ofstream(*resources_ / "Info.plist")
            << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)" << c.entries << "</dict></plist>";
        // Reset again because useResources reset the bundle before this Info.plist existed.
        ns::Bundle::resetForTesting();
        // Fresh recorders for each case, so starts() and conversions() hold only this case's
        // calls.
        auto push = std::make_shared<sdk::PushMessagingRecorder>();
        auto conversion = std::make_shared<sdk::ConversionTrackingRecorder>();
        sdk::PushMessaging::setShared(push);
        sdk::ConversionTracking::setShared(conversion);
        vantuo::test::LogCapture log;

        auto delegate = VTOAppDelegate::shared();
        delegate->configurePushMessaging();
        delegate->sendConversionTracking();

        EXPECT_TRUE(push->isLoggingEnabled());
        // Push messaging starts once even with no account data; missing fields arrive as nullopt.
        ASSERT_EQ(push->starts().size(), 1u);
        const auto started = push->starts()[0];
        EXPECT_EQ(started.appId, c.appId);
        EXPECT_EQ(started.appPrivateKey, c.privateKey);
        EXPECT_FALSE(started.automaticPushDelegateEnabled) << "the application answers notifications itself";
        // An integer conversionID, as in the second case, is expected to arrive as the text 4321.
        EXPECT_EQ(conversion->usageReportingIds(), std::vector<Text>{c.conversionId});
        ASSERT_EQ(conversion->conversions().size(), 1u);
        const auto reported = conversion->conversions()[0];
        EXPECT_EQ(reported.conversionId, c.conversionId);
        EXPECT_EQ(reported.label, c.label);
        EXPECT_EQ(reported.value, c.value);
        EXPECT_EQ(reported.isRepeatable, c.repeatable);
        // The private key is a secret and the rest account data: none reaches the log.
        for (const auto& line : log.lines()) {
            for (const char* secret : {"pr1vate-k3y", "app-17", "98765", "launch-label"})
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
    // The recorders are detached after the loop so later tests do not report into them.
    sdk::PushMessaging::setShared(nullptr);
    sdk::ConversionTracking::setShared(nullptr);
}

// Each case writes cookie properties to the cloud store and runs the cloud sync registration. Of
// these cases, only a cookie with the login name, not yet expired and on the account host, is
// taken into the shared cookie jar.
TEST_F(LaunchDefaultsTest, OnlyAValidLoginCookieFromAnotherDeviceIsTaken) {
    struct Case {
        const char* name;
        ns::Dictionary properties;
        bool taken;
    } cases[] = {
        {"another cookie's name", loginCookie("tracker", 3600), false},
        {"an expired login cookie", loginCookie(kVTOLoginCookieName, -60), false},
        {"another domain", [] {
             auto p = loginCookie(kVTOLoginCookieName, 3600);
             p[net::kHTTPCookieDomain] = ns::Value("evil.example");
             return p;
         }(), false},
        // Last: the cookie jar keeps what it took.
        {"the login cookie", loginCookie(kVTOLoginCookieName, 3600), true},
    };
    // The taken cookie stays in the jar, so the case that expects one must run last, or the zero
    // counts after it would fail.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears any saved login cookie so each case starts with none saved.
        VTOUserStore::clearSavedLoginCookie();
        sdk::UbiquitousKeyValueStore::defaultStore()->setObject(ns::Value(c.properties), kVTOCookieStoreKey);
        VTOAppDelegate::shared()->registerForCloudSync();
        // The jar is not cleared between cases, so this counts the cookies taken by every case so
        // far.
        EXPECT_EQ(net::HTTPCookieStorage::shared()->cookies().size(), c.taken ? 1u : 0u);
        // Kept by the account read, with the account it belongs to.
        EXPECT_FALSE(VTOUserStore::savedLoginCookieProperties());
        // The secret never lands in the plain defaults.
        EXPECT_FALSE(ns::UserDefaults::standard().objectForKey(kVTOCookieStoreKey));
    }
}

// With no saved login cookie, nothing reaches the cloud store. Once properties are saved, going to
// the background writes them under the cookie store key with their name intact.
TEST_F(LaunchDefaultsTest, GoingToTheBackgroundCarriesTheSavedCookieToOtherDevices) {
    auto cloud = sdk::UbiquitousKeyValueStore::defaultStore();
    VTOAppDelegate::shared()->saveLoggedInCookieToCloud();
    EXPECT_FALSE(cloud->objectForKey(kVTOCookieStoreKey));
    const auto properties = loginCookie(kVTOLoginCookieName, 3600);
    VTOUserStore::saveLoginCookieProperties(properties);
    VTOAppDelegate::shared()->saveLoggedInCookieToCloud();
    auto shared = cloud->dictionaryForKey(kVTOCookieStoreKey);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->at(net::kHTTPCookieName).asString(), kVTOLoginCookieName);
}

}  // namespace
