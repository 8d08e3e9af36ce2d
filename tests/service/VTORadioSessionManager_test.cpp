/*
 * Unit tests for the radio session manager and for the request and response serializers it uses.
 * They run inside a sandbox fixture that resets the API settings, the shared URL cache and the
 * bundle around each test. The manager's static helpers are checked directly: the
 * language-to-locale table, the key and locale merged into parameter dictionaries, the User-Agent
 * string and error wrapping. Creating a manager is checked for its base address and headers, for
 * the user-defaults entries it removes, and for the disk cache it installs when a setting asks for
 * one. The last two tests cover query encoding in the request serializer and how the JSON response
 * serializer maps failed replies.
 */
#include "service/VTORadioSessionManager.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <regex>
#include <vector>

#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"
#include "net/HTTPURLResponse.h"
#include "net/URLCache.h"
#include "sdk/Device.h"
#include "service/DiskURLCache.h"
#include "service/NSError+Radio.h"
#include "service/VTOAPI.h"
#include "service/VTOHTTPRequestSerializer.h"
#include "service/VTOJSONResponseSerializer.h"
#include "support/TestEnvironment.h"

using namespace vantuo;

namespace {

// Fixture for tests that change process-wide state: the API mode, the shared URL cache, the shared
// manager and the language environment variables. SetUp and TearDown put each of these back, so
// the tests do not depend on the order they run in.
class VTORadioSessionManagerTest : public vantuo::test::Sandbox {
protected:
    // The API settings and shared URL cache are reset after the sandbox is ready, so each test
    // starts from the default environment and sees no cache left by an earlier test.
    void SetUp() override {
        Sandbox::SetUp();
        VTOAPI::resetForTesting();
        net::URLCache::resetSharedForTesting();
    }
    // Clears the shared cache and shared manager, drops the resource override and sets the
    // language list back to English. The bundle is then reset so it reads the restored variables
    // before the sandbox is torn down.
    void TearDown() override {
        net::URLCache::resetSharedForTesting();
        VTORadioSessionManager::setSharedManager(nullptr);
        ::unsetenv("VANTUO_RESOURCES");
        ::setenv("VANTUO_LANGUAGES", "en", 1);
        ns::Bundle::resetForTesting();
        Sandbox::TearDown();
    }
    // A bundle with these localizations, the user preferring `languages`.
    void useLanguages(const std::string& languages) {
        // The resource copy is made only on the first call; later calls in the same test change
        // only the preferred languages. The main bundle's resources are copied and an empty .lproj
        // folder is added for each of seven languages, so the bundle offers those localizations.
        if (!resources_) {
            resources_ = std::make_unique<vantuo::test::TempDir>();
            std::filesystem::copy(ns::Bundle::main().resourcePath(), resources_->path(),
                                  std::filesystem::copy_options::recursive);
            for (const char* lang : {"en", "de", "pt", "zh-Hant", "ja", "nb", "sv"})
                std::filesystem::create_directories(resources_->path() / (std::string(lang) + ".lproj"));
            ::setenv("VANTUO_RESOURCES", resources_->path().c_str(), 1);
        }
        ::setenv("VANTUO_LANGUAGES", languages.c_str(), 1);
        // Resets the bundle so it reads the VANTUO_LANGUAGES value just set.
        ns::Bundle::resetForTesting();
    }

    // Null until useLanguages is first called. It keeps the copied resources alive for as long as
    // VANTUO_RESOURCES points at them.
    std::unique_ptr<vantuo::test::TempDir> resources_;
};

// Each listed two-letter language gets its own country locale. Any other value falls back to
// en_US, including nb, the empty string and upper-case DE, so the lookup is exact and
// case-sensitive.
TEST_F(VTORadioSessionManagerTest, LocaleParameterTable) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"de", "de_DE"}, {"da", "da_DK"}, {"es", "es_ES"}, {"fr", "fr_FR"}, {"it", "it_IT"}, {"pl", "pl_PL"},
        {"pt", "pt_PT"}, {"sv", "sv_SE"}, {"ja", "ja_JP"}, {"ko", "ko_KR"}, {"nl", "nl_NL"}, {"zh", "zh_CN"},
        {"ru", "ru_RU"}, {"en", "en_US"}, {"nb", "en_US"}, {"", "en_US"},   {"DE", "en_US"},
    };
    for (const auto& [language, locale] : table)
        EXPECT_EQ(VTORadioSessionManager::languageParameterFromAppLanguage(language), locale) << language;
}

// enhancedParametersFromParameters adds apikey and locale to a dictionary, overwrites caller
// entries of those names and keeps all other entries, such as query.
TEST_F(VTORadioSessionManagerTest, EnhancedParametersCarryKeyAndLocaleOfTheInterfaceLanguage) {
    const auto key = VTOAPI::APIKey();
    ASSERT_TRUE(key);
    // A null value has no dictionary to merge into, so it comes back null instead of becoming a
    // new dictionary.
    EXPECT_TRUE(VTORadioSessionManager::enhancedParametersFromParameters(ns::Value()).isNull());
    EXPECT_EQ(VTORadioSessionManager::enhancedParametersFromParameters(ns::Value(ns::Dictionary{})),
              ns::Value::dict({{"apikey", *key}, {"locale", "en_US"}}));
    // A caller's own entries of those names do not win.
    EXPECT_EQ(VTORadioSessionManager::enhancedParametersFromParameters(
                  ns::Value::dict({{"apikey", "mine"}, {"locale", "xx"}, {"query", "Rock"}})),
              ns::Value::dict({{"apikey", *key}, {"locale", "en_US"}, {"query", "Rock"}}));

    // Preferred languages that carry a region or script are matched on their language part. pt-BR
    // gives pt_PT and zh-Hant gives zh_CN; en-GB and the unlisted nb give en_US. In the list
    // de-AT,en the first entry decides, giving de_DE.
    const std::vector<std::pair<std::string, std::string>> languages = {
        {"pt-BR", "pt_PT"}, {"zh-Hant", "zh_CN"}, {"en-GB", "en_US"}, {"nb", "en_US"}, {"de-AT,en", "de_DE"}};
    for (const auto& [preferred, locale] : languages) {
        useLanguages(preferred);
        EXPECT_EQ(VTORadioSessionManager::enhancedParametersFromParameters(ns::Value(ns::Dictionary{})).get("locale"),
                  ns::Value(locale))
            << preferred;
    }
}

// userAgent is the app name and the bundle's short version string, followed in parentheses by the
// device model, the literal iPhone OS with the system version, and the locale. With model iPad and
// system 11.2 this gives Vantuo <release> (iPad; iPhone OS 11.2; en_US); the system name field is
// not used.
TEST_F(VTORadioSessionManagerTest, UserAgentNamesApplicationReleaseDeviceSystemAndLocale) {
    const std::string release = ns::Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString")->asString();
    sdk::Device::setCurrentForTesting(sdk::DeviceInfo{"Kim's phone", "iPad", "iOS", "11.2"});
    EXPECT_EQ(VTORadioSessionManager::userAgent(), "Vantuo " + release + " (iPad; iPhone OS 11.2; en_US)");
    // With the override cleared, the real device is used. Model and version vary between machines,
    // so only the shape of the string is checked.
    sdk::Device::setCurrentForTesting(std::nullopt);
    // The machine itself, never its owner's name for it.
    const std::string agent = VTORadioSessionManager::userAgent();
    EXPECT_TRUE(std::regex_match(agent, std::regex(R"(Vantuo \S+ \(.+; iPhone OS .+; en_US\))"))) << agent;
    // The device's given name followed by a semicolon must not appear, so it is not one of the
    // parenthesised fields.
    EXPECT_EQ(agent.find(sdk::Device::current().name + ";"), std::string::npos);
}

// The interface language selects the API edition. With de-DE preferred, the base URL is the de
// edition's API URL plus info/v2/, and relative paths such as search/station resolve under it.
TEST_F(VTORadioSessionManagerTest, BaseAddressFollowsTheEditionOfTheInterfaceLanguage) {
    useLanguages("de-DE");
    auto manager = VTORadioSessionManager::create();
    ASSERT_TRUE(manager->baseURL());
    EXPECT_EQ(manager->baseURL()->absoluteString(), *VTOAPI::apiUrlForKey("de") + "info/v2/");
    EXPECT_EQ(manager->URLForString("search/station")->absoluteString(),
              *VTOAPI::apiUrlForKey("de") + "info/v2/search/station");
    // The manager's request serializer sends the same User-Agent that userAgent() returns.
    EXPECT_EQ(manager->requestSerializer()->HTTPRequestHeaders().value("User-Agent"),
              VTORadioSessionManager::userAgent());

    // An environment without an address makes a manager without a base: its
    // requests fail instead of going somewhere else.
    VTOAPI::setAPIMode(static_cast<VTOAPIEnvironment>(8), true);
    EXPECT_FALSE(VTORadioSessionManager::create()->baseURL());
}

// sharedManager creates its instance on the first call and returns the same pointer after that;
// setSharedManager replaces it. A manager made from a service base address appends info/v2/ to
// that address and keeps its port.
TEST_F(VTORadioSessionManagerTest, SharedManagerIsMadeOnceAndReplaceable) {
    auto shared = VTORadioSessionManager::sharedManager();
    EXPECT_EQ(VTORadioSessionManager::sharedManager(), shared);
    auto mine = VTORadioSessionManager::createWithServiceBaseAddress("https://api.vantuo.test:4443/");
    VTORadioSessionManager::setSharedManager(mine);
    EXPECT_EQ(VTORadioSessionManager::sharedManager(), mine);
    EXPECT_EQ(mine->baseURL()->absoluteString(), "https://api.vantuo.test:4443/info/v2/");
}

// Without the URL-cache setting, creating a manager deletes two entries: the disk cache's
// OS-version key for the current build and the stored locale identifier. Unrelated defaults stay,
// and the shared URL cache object is not replaced.
TEST_F(VTORadioSessionManagerTest, WithoutTheURLCacheSettingTheCacheBookkeepingIsRemoved) {
    auto& defaults = ns::UserDefaults::standard();
    // The version key is a fixed prefix joined with CFBundleVersion, so it names the entry for
    // this build only.
    const std::string versionKey =
        "DiskUrlCacheOSVersion" + ns::Bundle::main().objectForInfoDictionaryKey("CFBundleVersion")->asString();
    defaults.set(versionKey, 6.1);
    defaults.set("VTOLocaleIdentifier", "en_US");
    defaults.set("unrelated", 1);
    const auto before = net::URLCache::shared();

    VTORadioSessionManager::create();
    EXPECT_FALSE(defaults.objectForKey(versionKey));
    EXPECT_FALSE(defaults.objectForKey("VTOLocaleIdentifier"));
    EXPECT_TRUE(defaults.objectForKey("unrelated"));
    EXPECT_EQ(net::URLCache::shared(), before);
    // Written through, as a new launch would read it.
    restart();
    EXPECT_FALSE(ns::UserDefaults::standard().objectForKey("VTOLocaleIdentifier"));
}

// With kVTOEnableURLCacheKey set, creating a manager installs a DiskURLCache as the shared cache.
// It has 4194304 bytes (4 MiB) of memory and 209715200 bytes (200 MiB) of disk, at the default
// cache path.
TEST_F(VTORadioSessionManagerTest, WithTheURLCacheSettingTheDiskCacheIsInstalled) {
    ns::UserDefaults::standard().set(kVTOEnableURLCacheKey, true);
    VTORadioSessionManager::create();
    // dynamic_pointer_cast yields null if the shared cache is any other URLCache type, and the
    // ASSERT then stops the test.
    auto cache = std::dynamic_pointer_cast<DiskURLCache>(net::URLCache::shared());
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->memoryCapacity(), 4194304u);
    EXPECT_EQ(cache->diskCapacity(), 209715200u);
    EXPECT_EQ(cache->diskCachePath(), DiskURLCache::defaultCachePath());
}

// With no task, errorWithTask returns an error equal to the one given in domain, code and user
// info. An error made without user info gains none.
TEST_F(VTORadioSessionManagerTest, ErrorWithTaskKeepsDomainCodeAndUserInfo) {
    ns::Error original(ns::kURLErrorDomain, ns::kURLErrorTimedOut, ns::Dictionary{{"a", 1}});
    ns::Error noTask = VTORadioSessionManager::errorWithTask(nullptr, original);
    EXPECT_EQ(noTask, original);
    ns::Error plain = VTORadioSessionManager::errorWithTask(nullptr, ns::Error(VTOErrorDomain, 5));
    EXPECT_TRUE(plain.userInfo().empty());
}

// queryString percent-encodes keys and values so that only unreserved characters stay literal: +
// becomes %2B and a space %20, not +. Non-ASCII text is encoded from its UTF-8 bytes, so ö becomes
// %C3%B6. Keys come out sorted, a double keeps its decimal, true becomes 1, and an array repeats
// its key with [] encoded as %5B%5D.
TEST(VTOHTTPRequestSerializer, EncodesEveryValueWithUnreservedCharactersOnly) {
    struct Case {
        ns::Value parameters;
        std::string query;
    };
    const std::vector<Case> cases = {
        {ns::Value::dict({{"query", "rock&roll"}}), "query=rock%26roll"},
        {ns::Value::dict({{"query", "a+b"}}), "query=a%2Bb"},
        {ns::Value::dict({{"query", "50/50? #1 = ok"}}), "query=50%2F50%3F%20%231%20%3D%20ok"},
        {ns::Value::dict({{"query", "Motörhead"}}), "query=Mot%C3%B6rhead"},
        {ns::Value::dict({{"b", 2}, {"a", 1.5}, {"c", true}}), "a=1.5&b=2&c=1"},
        {ns::Value::dict({{"a&b", "x"}}), "a%26b=x"},
        {ns::Value::dict({{"list", ns::Value::array({"x", "y"})}}), "list%5B%5D=x&list%5B%5D=y"},
        {ns::Value::dict({{"empty", ""}}), "empty="},
    };
    for (const auto& c : cases) EXPECT_EQ(VTOHTTPRequestSerializer::queryString(c.parameters), c.query) << c.parameters;

    auto serializer = VTOHTTPRequestSerializer::serializer();
    // For GET, the encoded parameters are appended after the URL's existing query x=1, joined with
    // &.
    auto get = serializer->requestWithMethod("GET", "https://api.vantuo.test/info/v2/search/stations?x=1",
                                             ns::Value::dict({{"query", "a+b"}}));
    ASSERT_TRUE(get);
    EXPECT_EQ(get->url().absoluteString(), "https://api.vantuo.test/info/v2/search/stations?x=1&query=a%2Bb");
    // For POST, the parameters go into the body with the same encoding, and the content type is
    // form-urlencoded.
    auto post = serializer->requestWithMethod("POST", "https://api.vantuo.test/info/v2/user/login",
                                              ns::Value::dict({{"password", "p&ss=word+"}}));
    ASSERT_TRUE(post);
    EXPECT_EQ(std::string(post->httpBody().begin(), post->httpBody().end()), "password=p%26ss%3Dword%2B");
    EXPECT_EQ(post->valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded");
}

// A 400 reply whose body carries errorCode 311 becomes a VTOErrorDomain invalid-credentials error,
// but the decoded body is still returned to the caller.
TEST(VTOJSONResponseSerializer, MapsFailedRepliesAndKeepsTheDecodedObject) {
    auto serializer = VTOJSONResponseSerializer::serializer();
    // Builds a response for the login URL with the given status and Content-Type.
    auto response = [](int status, const char* type) {
        return net::HTTPURLResponse(*ns::URL::parse("https://api.vantuo.test/info/v2/user/login"), status, "HTTP/1.1",
                                    net::HTTPHeaders{{"Content-Type", type}});
    };
    // Copies the text's bytes into a Data body.
    auto data = [](std::string_view text) { return ns::Data(text.begin(), text.end()); };

    ns::Error error;
    const auto r400 = response(400, "application/json");
    const ns::Data body = data(R"({"success": 0, "errorCode": 311})");
    ns::Value object = serializer->responseObjectForResponse(&r400, &body, &error);
    EXPECT_EQ(error.domain(), VTOErrorDomain);
    EXPECT_EQ(error.code(), VTOErrorCodeInvalidCredentials);
    EXPECT_EQ(object.get("errorCode"), ns::Value(311));  // still decoded

    // No body at all: the HTTP client's error stands.
    error = ns::Error();
    // The error is cleared before each call so each check sees only what that call set.
    serializer->responseObjectForResponse(&r400, nullptr, &error);
    EXPECT_EQ(error.domain(), net::kURLResponseSerializationErrorDomain);

    // Success is untouched.
    error = ns::Error();
    // A 200 reply typed text/javascript is still decoded as JSON and leaves the error with an
    // empty domain.
    const auto r200 = response(200, "text/javascript");
    const ns::Data ok = data(R"({"success": 1})");
    EXPECT_EQ(serializer->responseObjectForResponse(&r200, &ok, &error), ns::Value::dict({{"success", 1}}));
    EXPECT_TRUE(error.domain().empty());
}

}  // namespace
