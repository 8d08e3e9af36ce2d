// The REST client without a server: request building, cookies, form POSTs,
// last-success dates, file languages and addresses, the configuration's
// rules, and how picture downloads are queued.

#include "service/RadioRestAPI.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/UserDefaults.h"
#include "model/PictureDecoder.h"
#include "net/HTTPCookie.h"
#include "net/HTTPCookieStorage.h"
#include "service/DownloadOperation.h"
#include "service/ImageDownloadOperation.h"
#include "service/VTOAPI.h"
#include "service/VTORadioSessionManager.h"
#include "support/TestEnvironment.h"
#include "ui/core/UIImage.h"

using namespace vantuo;

namespace {

// Base address that the shared session manager is built with in SetUp; every expected request
// address in these tests is this text, port and trailing slash included, followed by the path
// after it.
constexpr const char* kBase = "https://api.vantuo.test:4443/";

// Each test runs in the sandbox with the API host variable set, the web host variable cleared,
// VTOAPI and the shared cookie jar reset, and a new shared session manager and RadioRestAPI, so no
// address, cookie or default carries over from another test.
class RadioRestAPIUnitTest : public vantuo::test::Sandbox {
protected:
    // Order of steps: environment first, then the resets, then the shared manager, then the API
    // object, so each test builds its requests from the same base and an empty jar.
    void SetUp() override {
        Sandbox::SetUp();
        ::setenv("VANTUO_API_HOST", "vantuo.test:4443", 1);
        ::unsetenv("VANTUO_WEB_HOST");
        VTOAPI::resetForTesting();
        net::HTTPCookieStorage::resetSharedForTesting();
        VTORadioSessionManager::setSharedManager(VTORadioSessionManager::createWithServiceBaseAddress(kBase));
        api = RadioRestAPI::create();
        key = VTOAPI::APIKey().value_or("");
        // The key is put into expected addresses below; if it is not 40 characters the fatal
        // assertion ends SetUp and the test body does not run.
        ASSERT_EQ(key.size(), 40u);
        // As the window program: pictures are fetched for the screens.
        model::installPictureDecoder([](const ns::Data& bytes, double) { return ui::UIImage::imageWithData(bytes); });
    }
    // Undoes SetUp in reverse order: the API object is released before the shared manager is
    // cleared, then the jar, environment and VTOAPI state are reset before the sandbox itself.
    void TearDown() override {
        api.reset();
        VTORadioSessionManager::setSharedManager(nullptr);
        net::HTTPCookieStorage::resetSharedForTesting();
        ::unsetenv("VANTUO_API_HOST");
        ::unsetenv("VANTUO_WEB_HOST");
        VTOAPI::resetForTesting();
        Sandbox::TearDown();
    }

    // Dereferences the parse result, so it is only used with literal addresses that parse.
    ns::URL url(const std::string& text) { return *ns::URL::parse(text); }

    std::shared_ptr<RadioRestAPI> api;
    std::string key;
};

// The key is appended after any query the path already has, and "&version=3" follows it only when
// the version flag is set; e.g. "search/getgenres" without the flag gives the base plus
// "info/v2/search/getgenres?apikey=" and the key.
TEST_F(RadioRestAPIUnitTest, RequestAddressesCarryTheKeyAfterThePath) {
    struct Case {
        std::string path;
        bool version;
        std::string expected;  // after the base address
    };
    const std::vector<Case> cases = {
        {"search/station?station=42", false, "info/v2/search/station?station=42&apikey=KEY"},
        {"search/editorstips?enrich=false", true, "info/v2/search/editorstips?enrich=false&apikey=KEY&version=3"},
        {"search/getgenres", false, "info/v2/search/getgenres?apikey=KEY"},
        {"user/bookmarks", true, "info/v2/user/bookmarks?apikey=KEY&version=3"},
    };
    for (const auto& c : cases) {
        auto request = api->mutableRequestWithPath(c.path, c.version);
        ASSERT_TRUE(request) << c.path;
        std::string expected = std::string(kBase) + c.expected;
        // Each expected address holds "KEY" exactly once; the 3 characters are replaced by the
        // fixture's key.
        expected.replace(expected.find("KEY"), 3, key);
        EXPECT_EQ(request->url().absoluteString(), expected);
        EXPECT_EQ(request->httpMethod(), "GET");
        EXPECT_EQ(request->valueForHTTPHeaderField("Accept"), "application/json");
        // The jar was reset in SetUp, so no login cookie exists and the request carries no Cookie
        // header at all.
        EXPECT_FALSE(request->valueForHTTPHeaderField("Cookie")) << "no login cookie stored";
    }
    // No path gives no request, whatever the version flag.
    EXPECT_FALSE(api->mutableRequestWithPath(std::nullopt, true));
    // The space makes the text unparsable as an address, so the result is empty rather than a
    // request with a broken address.
    EXPECT_FALSE(api->mutableRequestWithPath(std::string("search/a b"))) << "not an address: nothing is sent";
}

// The jar holds a cookie for the API host and one for another host; only the API host's cookie is
// expected in the request.
TEST_F(RadioRestAPIUnitTest, LoginCookieTravelsAsAnExplicitHeader) {
    auto jar = net::HTTPCookieStorage::shared();
    auto login = net::HTTPCookie::parseSetCookie("vantuo-stay-loggedin=s3cr3t; Path=/; Secure; HttpOnly",
                                                 url(std::string(kBase) + "info/v2/user/login"));
    auto foreign = net::HTTPCookie::parseSetCookie("other=1; Path=/", url("https://www.elsewhere.test/"));
    ASSERT_TRUE(login && foreign);
    jar->setCookie(*login);
    jar->setCookie(*foreign);

    auto request = api->mutableRequestWithPath(std::string("user/bookmarks?enrich=false"), true);
    ASSERT_TRUE(request);
    // The header carries only name=value of the login cookie: its attributes are dropped and the
    // other host's cookie is absent.
    EXPECT_EQ(request->valueForHTTPHeaderField("Cookie"), "vantuo-stay-loggedin=s3cr3t");

    // The download sends exactly that header: the jar is not consulted again
    // and cookies of the reply are not stored.
    DownloadOperation op(*request, DownloadTypeBookmarks);
    // Cookie handling is off on the operation's copy of the request, while the header built by the
    // API is kept unchanged.
    EXPECT_FALSE(op.urlRequest().httpShouldHandleCookies());
    EXPECT_EQ(op.urlRequest().valueForHTTPHeaderField("Cookie"), "vantuo-stay-loggedin=s3cr3t");
}

// changeRequest turns the request into a form POST in place and returns a reference to the same
// object, not a copy.
TEST_F(RadioRestAPIUnitTest, FormPostCountsBodyBytes) {
    auto request = api->mutableRequestWithPath(std::string("user/addstationbookmark"));
    ASSERT_TRUE(request);
    // Counting bytes: "station=K" 9, ö 2, "ln" 2, "&note=" 6, € 3, which gives 22 bytes; counting
    // characters gives 9+1+2+6+1 = 19.
    const std::string body = "station=K\xC3\xB6ln&note=\xE2\x82\xAC";  // ö is 2 bytes, € 3
    auto& changed = api->changeRequest(*request, body);
    EXPECT_EQ(&changed, &*request);
    EXPECT_EQ(request->httpMethod(), "POST");
    EXPECT_EQ(request->valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request->valueForHTTPHeaderField("Content-Length"), "22") << "bytes, not the 19 characters";
    // The body is the UTF-8 bytes of the string, unchanged.
    EXPECT_EQ(std::string(request->httpBody().begin(), request->httpBody().end()), body);
}

TEST_F(RadioRestAPIUnitTest, LastSuccessDatesDecideWhatIsSkipped) {
    auto station = *api->mutableRequestWithPath(std::string("search/station?station=42"));
    auto stationV3 = *api->mutableRequestWithPath(std::string("search/station?station=42"), true);
    // Nothing has been recorded yet, so lastRequest reports no recent success and nothing would be
    // skipped.
    EXPECT_FALSE(api->lastRequest(station, 60));

    // Dates are stored in the defaults under the request's full absolute address, query and key
    // included.
    api->setLastSuccessfulRequestDateForURL(station.url());
    EXPECT_TRUE(api->lastSuccessfulRequestDateForURL(station.url()));
    EXPECT_FALSE(api->lastSuccessfulRequestDateForURL(stationV3.url())) << "\"&version=3\" is another address";
    // Age 59 s is below the 60 s interval, so the request still counts as recent.
    advance(59);
    EXPECT_TRUE(api->lastRequest(station, 60));
    // At an age of exactly 60 s it no longer counts: the age must stay strictly below the
    // interval.
    advance(1);
    EXPECT_FALSE(api->lastRequest(station, 60));

    // A date ahead of the clock (the clock was set back) counts by distance.
    ns::UserDefaults::standard().set(stationV3.url().absoluteString(), ns::Date::now().addingTimeInterval(10));
    // A date 10 s ahead of now is 10 s away, under 60, so it counts as recent rather than as
    // stale.
    EXPECT_TRUE(api->lastRequest(stationV3, 60));

    // With no address nothing is written and nothing is read back.
    api->setLastSuccessfulRequestDateForURL(std::nullopt);
    EXPECT_FALSE(api->lastSuccessfulRequestDateForURL(std::nullopt));

    using I = std::optional<ns::TimeInterval>;
    // Intervals in seconds: 60 for a station, 300 for editor tips, 604800 (7 × 86400, a week) for
    // the list types.
    EXPECT_EQ(RadioRestAPI::skipIntervalForDownloadType(DownloadTypeStation), I(60));
    EXPECT_EQ(RadioRestAPI::skipIntervalForDownloadType(DownloadTypeEditorTips), I(300));
    for (auto type : {DownloadTypeGenres, DownloadTypeTopics, DownloadTypeCountries, DownloadTypeLanguages,
                      DownloadTypeCities})
        EXPECT_EQ(RadioRestAPI::skipIntervalForDownloadType(type), I(604800)) << type;
    // These types have no interval, so their requests are never skipped by date.
    for (auto type : {DownloadTypeSearch, DownloadTypeLocalStations, DownloadTypeNowPlaying, DownloadTypeHighlights,
                      DownloadTypeStationList, DownloadTypeBookmarks, DownloadTypeAddBookmark})
        EXPECT_EQ(RadioRestAPI::skipIntervalForDownloadType(type), std::nullopt) << type;
}

// Recording a date also removes entries of API addresses that can no longer skip anything: those
// whose download type has no interval and those whose age has reached their interval; other keys
// in the defaults are left alone.
TEST_F(RadioRestAPIUnitTest, RecordingDropsEntriesThatCanSkipNothing) {
    auto& defaults = ns::UserDefaults::standard();
    // Addresses are built the same way the API builds its requests, so they match the keys it
    // records; the dereference relies on each path being valid.
    auto address = [&](const std::string& path, bool v3 = false) {
        return api->mutableRequestWithPath(path, v3)->url();
    };
    const auto station = address("search/station?station=42");
    const auto genres = address("search/getgenres");
    const auto tips = address("search/editorstips?enrich=false", true);
    // An entry from an older version that recorded every address.
    const auto search = address("search/stationsOnly?query=jazz&pageindex=1", true);
    const std::string foreign = "https://ads.vantuo.test/unit?id=7";
    api->setLastSuccessfulRequestDateForURL(station);
    api->setLastSuccessfulRequestDateForURL(genres);
    // Written directly into the defaults, bypassing the recording method, as an older entry would
    // be.
    defaults.set(search.absoluteString(), ns::Date::now());
    defaults.set(foreign, ns::Date::now());
    defaults.set("recentStationID", 42);

    // After 61 s the station entry (60 s interval) is stale and genres (one week) is not;
    // recording tips is what triggers the pruning.
    advance(61);
    api->setLastSuccessfulRequestDateForURL(tips);
    EXPECT_FALSE(defaults.objectForKey(station.absoluteString())) << "older than its 60 s";
    EXPECT_FALSE(defaults.objectForKey(search.absoluteString())) << "searches are never skipped";
    EXPECT_TRUE(defaults.objectForKey(genres.absoluteString()));
    EXPECT_TRUE(defaults.objectForKey(tips.absoluteString()));
    EXPECT_TRUE(defaults.objectForKey(foreign)) << "another writer's entry";
    EXPECT_TRUE(defaults.objectForKey("recentStationID"));

    // Now genres is 604861 s old, past its week, and tips exactly 604800 s, which already counts
    // as reached; station is recorded anew and survives.
    advance(604800);
    api->setLastSuccessfulRequestDateForURL(station);
    EXPECT_FALSE(defaults.objectForKey(genres.absoluteString()));
    EXPECT_FALSE(defaults.objectForKey(tips.absoluteString()));
    EXPECT_TRUE(defaults.objectForKey(station.absoluteString()));
    // The other host's entry and the plain key survive both pruning passes.
    EXPECT_TRUE(defaults.objectForKey(foreign));
}

// Language choice per file: exact codes such as "de", "pt", "zh-Hans" and "ja" get their own
// files; "de-AT" and "de_DE" map to "de" for the configuration but "en" for highlights, while
// "pt-BR", "tr" and the empty code give "en" for both.
TEST_F(RadioRestAPIUnitTest, FileLanguagesAndAddresses) {
    struct Case {
        const char* localization;
        const char* configuration;
        const char* highlights;
    };
    const Case cases[] = {
        {"de", "de", "de"},      {"de-AT", "de", "en"},   {"pt-BR", "en", "en"}, {"pt", "pt", "pt"},
        {"zh-Hans", "zh-Hans", "zh-Hans"}, {"de_DE", "de", "en"}, {"en", "en", "en"}, {"", "en", "en"},
        {"ja", "ja", "ja"},      {"tr", "en", "en"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RadioRestAPI::configurationFileLanguage(c.localization), c.configuration) << c.localization;
        EXPECT_EQ(RadioRestAPI::highlightsFileLanguage(c.localization), c.highlights) << c.localization;
    }

    // The hosts of the settings file, by environment; the interface
    // language of the test programs is English.
    EXPECT_EQ(RadioRestAPI::configurationURL()->absoluteString(),
              "https://static.vantuo.net/iOS_config/en/ios-app-configuration.json");
    // Beta mode switches both files to the stage host; the path and language stay the same.
    ns::UserDefaults::standard().set(kVTOAPIModeKey, VTOAPIEnvironmentBeta);
    EXPECT_EQ(RadioRestAPI::configurationURL()->absoluteString(),
              "https://static.vantuo-stage.net/iOS_config/en/ios-app-configuration.json");
    EXPECT_EQ(RadioRestAPI::highlightsURL()->absoluteString(),
              "https://static.vantuo-stage.net/iOS_config/en/highlights.json");
    ::setenv("VANTUO_WEB_HOST", "www.vantuo.test:4443", 1);
    EXPECT_EQ(RadioRestAPI::highlightsURL()->absoluteString(), "https://www.vantuo.test:4443/iOS_config/en/highlights.json");
    ::setenv("VANTUO_WEB_HOST", "evil.test/@x", 1);
    EXPECT_FALSE(RadioRestAPI::highlightsURL()) << "not a host name";
    ::unsetenv("VANTUO_WEB_HOST");

    // The configured highlights location, only when it is https.
    auto& defaults = ns::UserDefaults::standard();
    // A configured https location is used exactly as stored, ignoring host and language.
    defaults.set(kVTOHighlightsLocationKey, "https://cdn.vantuo.test/home/highlights-special.json");
    EXPECT_EQ(RadioRestAPI::highlightsURL()->absoluteString(), "https://cdn.vantuo.test/home/highlights-special.json");
    // Non-https or unparsable configured values are ignored and the environment default is used,
    // here the stage host because beta mode is still stored.
    for (const char* refused : {"http://cdn.vantuo.test/highlights.json", "ftp://cdn.vantuo.test/h.json", "no address"}) {
        defaults.set(kVTOHighlightsLocationKey, refused);
        EXPECT_EQ(RadioRestAPI::highlightsURL()->absoluteString(),
                  "https://static.vantuo-stage.net/iOS_config/en/highlights.json")
            << refused;
    }
}

// The keys a configuration file leaves in the defaults, with their values.
ns::Dictionary configurationDefaults(const ns::UserDefaults& defaults) {
    // The comparisons take the whole defaults, so any key a configuration writes shows up; only
    // the API mode key, which some tests store themselves, is removed.
    ns::Dictionary out = defaults.dictionaryRepresentation();
    out.erase(kVTOAPIModeKey);
    return out;
}

TEST_F(RadioRestAPIUnitTest, ConfigurationKeysFollowTheirRules) {
    auto& defaults = ns::UserDefaults::standard();
    // Parses the JSON text and fails the test if it is not an object, then applies that object to
    // the standard defaults.
    auto apply = [&](const char* json) {
        auto value = ns::Value::fromJSON(json);
        ASSERT_TRUE(value && value->getDictionary()) << json;
        RadioRestAPI::applyConfiguration(*value->getDictionary(), defaults);
    };

    // "unknownKey" must leave no entry: the expected dictionary has no key for it, and the full
    // comparison would catch one.
    apply(R"json({"noPrerollsBeforeNumberOfStreams": 3, "noPrerollsBeforeMinutesOfStreaming": 5,
              "alternativeUserAgent": "Mozilla/5.0 (Radio)", "reasonTitleForPushToShowToUser": "Stay tuned",
              "reasonTextForPushToShowToUser": "Shows", "noAskForPushBeforeNumberOfAppStarts": 3,
              "noAskForPushBeforeMinutesOfStreaming": 10, "noAskForPushBeforeNumberOfStreams": 2,
              "highlightsConfig": "https://cdn.vantuo.test/h.json", "skipLoginScreenAfterFirstTime": true,
              "velmoPromotion": 1, "velmoPromoStoreButton": "Get it", "velmoPromoClaim1": "One",
              "velmoPromoClaim2": "Two", "velmoPromoClaim3": "Three", "unknownKey": 7})json");
    // Minutes become seconds (5 → 300, 10 → 600); each push allowance writes both a default and a
    // remaining value from the same number.
    const ns::Dictionary first = {
        {kVTORegisterTokensKey, true},  // absent counts as YES
        {kVTORemainingAdFreeStreamStartsKey, 3},
        {kVTORemainingAdFreeStreamingSecondsKey, 300},
        {kVTOAlternativeUserAgentKey, "Mozilla/5.0 (Radio)"},
        {kVTOReasonTitleForPushToShowToUserKey, "Stay tuned"},
        {kVTOReasonTextForPushToShowToUserKey, "Shows"},
        {kVTODefaultPushFreeAppStartsKey, 3},
        {kVTORemainingPushFreeAppStartsKey, 3},
        {kVTODefaultPushFreeStreamingSecondsKey, 600},
        {kVTORemainingPushFreeStreamingSecondsKey, 600},
        {kVTODefaultPushFreeStreamStartsKey, 2},
        {kVTORemainingPushFreeStreamStartsKey, 2},
        {kVTOHighlightsLocationKey, "https://cdn.vantuo.test/h.json"},
        {kVTOSkipLoginScreenKey, false},  // absent gives NO
        {kVTOSkipLoginScreenAfterFirstTimeKey, true},
        {kVTOVelmoPromotionKey, true},
        {kVTOVelmoPromoStoreButtonKey, "Get it"},
        {kVTOVelmoPromoClaim1Key, "One"},
        {kVTOVelmoPromoClaim2Key, "Two"},
        {kVTOVelmoPromoClaim3Key, "Three"},
    };
    // Compared as whole values, so a missing key, an extra key or another type of value fails the
    // test.
    EXPECT_EQ(ns::Value(configurationDefaults(defaults)), ns::Value(first));

    // The consumers count the remaining values down; a later file with
    // other numbers leaves them alone and rewrites the defaults.
    defaults.set(kVTORemainingAdFreeStreamingSecondsKey, 120);
    defaults.set(kVTORemainingAdFreeStreamStartsKey, 1);
    defaults.set(kVTORemainingPushFreeAppStartsKey, 0);
    // The second file sets new numbers and only a few keys; the expected dictionary below shows
    // which absent keys are reset and which stay.
    apply(R"json({"registerTokens": false, "noPrerollsBeforeNumberOfStreams": 9, "noPrerollsBeforeMinutesOfStreaming": 10,
              "noAskForPushBeforeNumberOfAppStarts": 5, "skipLoginScreen": true, "velmoPromoClaim1": "Uno"})json");
    ns::Dictionary second = first;
    second[kVTORegisterTokensKey] = false;
    // The remaining ad-free values keep their counted-down 120 and 1 even though the file now
    // gives 10 minutes and 9 streams.
    second[kVTORemainingAdFreeStreamingSecondsKey] = 120;
    second[kVTORemainingAdFreeStreamStartsKey] = 1;
    // The push default takes the new 5 while its remaining value keeps the consumed 0.
    second[kVTODefaultPushFreeAppStartsKey] = 5;
    second[kVTORemainingPushFreeAppStartsKey] = 0;
    second[kVTOSkipLoginScreenKey] = true;
    // Absent booleans are written as NO here, while an absent "registerTokens" gave YES in the
    // first file.
    second[kVTOSkipLoginScreenAfterFirstTimeKey] = false;
    second[kVTOVelmoPromotionKey] = false;
    second[kVTOVelmoPromoClaim1Key] = "Uno";
    // Absent promotion texts are removed; absent user agent, reasons and
    // highlights location stay.
    second.erase(kVTOVelmoPromoStoreButtonKey);
    second.erase(kVTOVelmoPromoClaim2Key);
    second.erase(kVTOVelmoPromoClaim3Key);
    EXPECT_EQ(ns::Value(configurationDefaults(defaults)), ns::Value(second));
}

// Minutes of streaming become seconds within a bound: a number past it is
// "never" (the bound), a negative one no allowance, and neither wraps.
TEST_F(RadioRestAPIUnitTest, StreamingMinutesAreBoundedBeforeTheyBecomeSeconds) {
    // Traced from the table: 999999999 minutes gives largest − 60 and 1000000000 gives largest, so
    // the bound here is 1000000000 minutes; any larger number, including one in floating point, is
    // clamped to it.
    constexpr std::int64_t largest = RadioRestAPI::kLargestStreamingMinutes * 60;
    const std::pair<const char*, std::int64_t> cases[] = {
        {"5", 300},
        {"153722867280912931", largest},
        {"9223372036854775807", largest},
        {"1e300", largest},
        {"1000000000", largest},
        {"999999999", largest - 60},
        {"-5", 0},
        {"-153722867280912931", 0},
        {"\"12\"", 720},
    };
    auto& defaults = ns::UserDefaults::standard();
    for (const auto& [minutes, seconds] : cases) {
        SCOPED_TRACE(minutes);
        // The remaining values are removed each round, since a stored remaining value would not be
        // rewritten; the push default is rewritten every time and needs no removal.
        defaults.removeObjectForKey(kVTORemainingAdFreeStreamingSecondsKey);
        defaults.removeObjectForKey(kVTORemainingPushFreeStreamingSecondsKey);
        const std::string json = std::string(R"({"noPrerollsBeforeMinutesOfStreaming": )") + minutes +
                                 R"(, "noAskForPushBeforeMinutesOfStreaming": )" + minutes + "}";
        auto value = ns::Value::fromJSON(json);
        ASSERT_TRUE(value && value->getDictionary()) << json;
        RadioRestAPI::applyConfiguration(*value->getDictionary(), defaults);
        EXPECT_EQ(defaults.integerForKey(kVTORemainingAdFreeStreamingSecondsKey), seconds);
        EXPECT_EQ(defaults.integerForKey(kVTODefaultPushFreeStreamingSecondsKey), seconds);
        EXPECT_EQ(defaults.integerForKey(kVTORemainingPushFreeStreamingSecondsKey), seconds);
    }
}

TEST_F(RadioRestAPIUnitTest, QueuesAndPictureDownloads) {
    // The sequential, JSON saving, search and now-playing queues run one operation at a time; the
    // concurrent and image queues have no limit (-1).
    EXPECT_EQ(api->sequentialOperationQueue()->maxConcurrentOperationCount(), 1);
    EXPECT_EQ(api->jsonSaveOperationQueue()->maxConcurrentOperationCount(), 1);
    EXPECT_EQ(api->searchQueue()->maxConcurrentOperationCount(), 1);
    EXPECT_EQ(api->nowPlayingQueue()->maxConcurrentOperationCount(), 1);
    EXPECT_EQ(api->concurrentOperationQueue()->maxConcurrentOperationCount(), -1);
    EXPECT_EQ(api->imageOperationQueue()->maxConcurrentOperationCount(), -1);

    // Suspended so queued operations stay in the queue and can be inspected before any of them
    // starts.
    api->imageOperationQueue()->setSuspended(true);
    // An empty image list queues nothing.
    api->fetchMissingImages({}, cd::ObjectID());
    EXPECT_EQ(api->imageOperationQueue()->operationCount(), 0u);

    const ns::Array images = {
        ns::Value::dict({{"attributeName", "logo44x44"}, {"imageURL", "https://static.vantuo.test/logos/1.png"}}),
        ns::Value::dict({{"attributeName", "logo100x100"}, {"imageURL", "https://static.vantuo.test/logos/2.png"}}),
        ns::Value::dict({{"attributeName", "logo175x175"}}),  // no address: left out
        ns::Value::dict({{"attributeName", "logo300x300"}, {"imageURL", "https://static.vantuo.test/logos/3.png"}}),
    };
    // Only entries with an imageURL are queued, in list order, so three of the four.
    api->fetchMissingImages(images, cd::ObjectID());
    auto ops = api->imageOperationQueue()->operations();
    ASSERT_EQ(ops.size(), 3u);
    std::vector<std::string> names;
    std::vector<ns::DispatchQueue::QoS> qos;
    for (const auto& op : ops) {
        auto image = std::dynamic_pointer_cast<ImageDownloadOperation>(op);
        ASSERT_TRUE(image);
        names.push_back(image->imageName());
        qos.push_back(image->qualityOfService());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"logo44x44", "logo100x100", "logo300x300"}));
    // The 100x100 logo gets Utility and the others Background.
    EXPECT_EQ(qos, (std::vector<ns::DispatchQueue::QoS>{ns::DispatchQueue::QoS::Background,
                                                        ns::DispatchQueue::QoS::Utility,
                                                        ns::DispatchQueue::QoS::Background}));
    // One after the other: each waits for the one before it.
    EXPECT_TRUE(ops[0]->isReady());
    EXPECT_FALSE(ops[1]->isReady());
    EXPECT_FALSE(ops[2]->isReady());
    // The queued downloads are cancelled, then the queue is resumed and drained so nothing is left
    // running when the test ends.
    RadioRestAPI::cancelDownloads(api->imageOperationQueue());
    api->imageOperationQueue()->setSuspended(false);
    api->imageOperationQueue()->waitUntilAllOperationsAreFinished();

    // A program that shows no pictures (the terminal player) fetches none.
    model::installPictureDecoder({});
    api->imageOperationQueue()->setSuspended(true);
    api->fetchMissingImages(images, cd::ObjectID());
    EXPECT_EQ(api->imageOperationQueue()->operationCount(), 0u);
    // Resumed so the queue is not left suspended for the fixture's teardown.
    api->imageOperationQueue()->setSuspended(false);
}

// Each call to trackIdfaStatus sends one "AdvertisingTrackingEnabled" event with the current state
// of the check.
TEST_F(RadioRestAPIUnitTest, AdvertisingTrackingIsReportedOnce) {
    std::vector<std::pair<std::string, ns::Dictionary>> events;
    api->setCustomEventHandler([&](const std::string& name, const ns::Dictionary& a) { events.emplace_back(name, a); });
    // With no check installed, the status is reported as "NO".
    api->trackIdfaStatus();
    api->setAdvertisingTrackingEnabledCheck([] { return true; });
    api->trackIdfaStatus();
    // Two calls give two events; the second follows the installed check, which returns true, and
    // gives "YES".
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].first, "AdvertisingTrackingEnabled");
    EXPECT_EQ(ns::Value(events[0].second), ns::Value::dict({{"idfa", "NO"}}));
    EXPECT_EQ(ns::Value(events[1].second), ns::Value::dict({{"idfa", "YES"}}));
}

// How a download answers an authentication challenge: a server trust present is used as the
// credential, no trust rejects the protection space, and a basic-auth method is left to default
// handling.
TEST_F(RadioRestAPIUnitTest, ServerTrustOnlyWithoutExplicitUserTrust) {
    net::URLAuthenticationChallenge challenge;
    challenge.protectionSpace.host = "api.vantuo.test";
    challenge.protectionSpace.serverTrust = std::make_shared<net::ServerTrust>("api.vantuo.test", 443);
    auto reply = DownloadOperation::replyToChallenge(challenge);
    EXPECT_EQ(reply.disposition, net::URLSessionAuthChallengeDisposition::UseCredential);
    ASSERT_TRUE(reply.credential);
    EXPECT_EQ(reply.credential->trust(), challenge.protectionSpace.serverTrust);

    // Without a server trust there is nothing to evaluate, so the protection space is rejected.
    challenge.protectionSpace.serverTrust.reset();  // nothing to evaluate
    EXPECT_EQ(DownloadOperation::replyToChallenge(challenge).disposition,
              net::URLSessionAuthChallengeDisposition::RejectProtectionSpace);

    // With an authentication method other than server trust, the reply is default handling even
    // though no trust is present.
    challenge.protectionSpace.authenticationMethod = "NSURLAuthenticationMethodHTTPBasic";
    EXPECT_EQ(DownloadOperation::replyToChallenge(challenge).disposition,
              net::URLSessionAuthChallengeDisposition::PerformDefaultHandling);
}

}  // namespace
