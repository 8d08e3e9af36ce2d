/*
 * Integration tests run VTORadioSessionManager over real connections against a shared fake web
 * service, on real time bounded by kRealTimeBound. Each test subscribes to the signal a vto_GET or
 * vto_POST returns through subscribe, which records values, error, completion and whether any
 * delivery came off the main thread, then spins the main run loop until the signal ends. The
 * fixture resets the API settings, shared cookie storage and shared URL cache before building a
 * manager for the service's base address, and keeps the API key requests are expected to carry.
 * Tests then inspect what the service received, or what a recording cache was handed.
 */
#include "service/VTORadioSessionManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Bundle.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "net/CurlEngine.h"
#include "net/HTTPCookieStorage.h"
#include "net/URLCache.h"
#include "net/URLSession.h"
#include "service/DiskURLCache.h"
#include "service/NSError+Radio.h"
#include "service/VTOAPI.h"
#include "support/RealTime.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/fakeservice/FakeWebService.h"
#include "support/fakeservice/SharedFakeService.h"

using namespace vantuo;

namespace {

using vantuo::test::FakeResponse;
using vantuo::test::FakeWebService;

// What a signal sent to one subscriber.
struct Received {
    std::vector<ns::Value> values;
    std::optional<ns::Error> error;
    bool completed = false;
    // Sticky: once any value or error arrives off the main thread it stays true; completion is not
    // checked.
    bool offMain = false;
    bool ended() const { return completed || error.has_value(); }
};

// The Received is shared with the three callbacks, so it stays valid whatever the subscription's
// lifetime; the disposable is handed out only when a pointer is given, for tests that cancel.
std::shared_ptr<Received> subscribe(const rx::Signal<ns::Value>& signal, rx::Disposable* disposable = nullptr) {
    auto r = std::make_shared<Received>();
    auto d = signal.subscribe(
        [r](const ns::Value& v) {
            r->offMain = r->offMain || !ns::RunLoop::isMainThread();
            r->values.push_back(v);
        },
        [r](const ns::Error& e) {
            r->offMain = r->offMain || !ns::RunLoop::isMainThread();
            r->error = e;
        },
        [r] { r->completed = true; });
    if (disposable) *disposable = d;
    return r;
}

// Takes the response by value, so the caller's copy keeps its own delay.
FakeResponse delayed(FakeResponse response, double seconds) {
    response.delay = seconds;
    return response;
}

// The shared fake web service (one per program), trusted by the process's
// engine and reached through its hosts map, as a demo would reach it.
class SessionManagerServiceTest : public vantuo::test::SharedFakeService<vantuo::test::Sandbox> {
protected:
    // The base is set up first so service_ exists; the API settings, cookie storage and URL cache
    // are reset before the manager is built, and apiKey is read after that.
    void SetUp() override {
        SharedFakeService::SetUp();
        VTOAPI::resetForTesting();
        net::HTTPCookieStorage::resetSharedForTesting();
        net::URLCache::resetSharedForTesting();
        manager = VTORadioSessionManager::createWithServiceBaseAddress(service_->apiBaseURL());
        apiKey = *VTOAPI::APIKey();
    }
    void TearDown() override {
        // The manager is released before the shared stores are reset.
        manager.reset();
        net::HTTPCookieStorage::resetSharedForTesting();
        net::URLCache::resetSharedForTesting();
        Sandbox::TearDown();
    }

    // Signals deliver on the main thread, so the main run loop must run for callbacks to fire;
    // returns false if the bound passes first.
    static bool waitFor(const std::function<bool()>& done, double seconds = vantuo::test::kRealTimeBound) {
        return ns::RunLoop::main().runUntil(done, seconds);
    }
    void waitEnded(const std::shared_ptr<Received>& r, double seconds = vantuo::test::kRealTimeBound) {
        // An ASSERT here only leaves this helper, so the calling test goes on after a time-out.
        ASSERT_TRUE(waitFor([&] { return r->ended(); }, seconds));
        EXPECT_FALSE(r->offMain) << "signals deliver on the main thread";
    }

    std::shared_ptr<VTORadioSessionManager> manager;
    std::string apiKey;
};

TEST_F(SessionManagerServiceTest, EveryRequestWithParametersCarriesKeyAndLocale) {
    // A GET with parameters gains apikey and locale next to its own, and the manager's User-Agent
    // is sent.
    auto get = subscribe(manager->vto_GET("search/station", ns::Value::dict({{"station", "1001"}})));
    waitEnded(get);
    ASSERT_FALSE(get->error) << get->error->localizedDescription();
    ASSERT_EQ(get->values.size(), 1u);
    EXPECT_EQ(get->values[0].get("name").asString(), "Vantuo Rock");
    auto sent = service_->lastRequest("search/station");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->param("apikey"), apiKey);
    EXPECT_EQ(sent->param("locale"), "en_US");
    EXPECT_EQ(sent->param("station"), "1001");
    EXPECT_EQ(sent->header("User-Agent"), VTORadioSessionManager::userAgent());

    auto [login, password] = service_->fixtureCredentials();
    // The POST body is form-encoded and holds key and locale, leaving the address without a query.
    auto post = subscribe(manager->vto_POST("user/login", ns::Value::dict({{"login", login}, {"password", password}})));
    waitEnded(post);
    ASSERT_FALSE(post->error) << post->error->localizedDescription();
    sent = service_->lastRequest("user/login");
    EXPECT_EQ(sent->method, "POST");
    EXPECT_EQ(sent->header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(sent->query, "");  // the key travels in the body, not the address
    EXPECT_EQ(sent->param("apikey"), apiKey);
    EXPECT_EQ(sent->param("locale"), "en_US");

    // A multipart upload built by the callback still carries key and locale next to the file part.
    auto upload = subscribe(manager->vto_POST("user/update", ns::Value::dict({{"userName", "Kim"}}),
                                              [](net::MultipartFormData& form) {
                                                  // A four-byte body suffices; only the part's name
                                                  // and filename are checked.
                                                  const ns::Data picture{0x89, 'P', 'N', 'G'};
                                                  form.appendPartWithFileData(picture, "picture", "me.png", "image/png");
                                              }));
    waitEnded(upload);
    sent = service_->lastRequest("user/update");
    ASSERT_TRUE(sent);
    // Matched with find because a boundary parameter follows the media type.
    EXPECT_NE(sent->header("Content-Type").value_or("").find("multipart/form-data"), std::string::npos);
    EXPECT_EQ(sent->param("apikey"), apiKey);
    EXPECT_EQ(sent->param("locale"), "en_US");
    ASSERT_TRUE(sent->parts.count("picture"));
    EXPECT_EQ(sent->parts.at("picture").filename, "me.png");
}

TEST_F(SessionManagerServiceTest, TheApplicationsOwnManagerReachesALocalServiceThroughTheSettings) {
    // As a demo runs the whole application: the service's host for every
    // edition, the engine's hosts map and CA bundle for the loopback port.
    ::setenv("VANTUO_API_HOST", ("vantuo.test:" + std::to_string(service_->port())).c_str(), 1);
    // Reset so the next create reads VANTUO_API_HOST.
    VTOAPI::resetForTesting();
    auto own = VTORadioSessionManager::create();
    ::unsetenv("VANTUO_API_HOST");
    // Reset again after unsetenv so the test's host does not leak into later tests.
    VTOAPI::resetForTesting();
    ASSERT_TRUE(own->baseURL());
    // The base URL built from the setting must be the fake service's API address.
    EXPECT_EQ(own->baseURL()->absoluteString(), service_->apiURL(""));
    auto r = subscribe(own->vto_GET("search/station", ns::Value::dict({{"station", "1001"}})));
    waitEnded(r);
    ASSERT_FALSE(r->error) << r->error->localizedDescription();
    EXPECT_EQ(r->values.at(0).get("name").asString(), "Vantuo Rock");
}

// A null parameters value sends no query at all, while an empty dictionary still gains apikey and
// locale.
TEST_F(SessionManagerServiceTest, NoParametersMeansNoKeyAndNoLocale) {
    auto bare = subscribe(manager->vto_GET("search/editorstips", ns::Value()));
    waitEnded(bare);
    auto sent = service_->lastRequest("search/editorstips");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->query, "");

    auto empty = subscribe(manager->vto_GET("search/editorstips", ns::Value(ns::Dictionary{})));
    waitEnded(empty);
    sent = service_->lastRequest("search/editorstips");
    EXPECT_EQ(sent->param("apikey"), apiKey);
    EXPECT_EQ(sent->param("locale"), "en_US");
}

TEST_F(SessionManagerServiceTest, SearchTextsReachTheServiceAsTyped) {
    // Texts with &, +, /, ?, =, spaces and non-ASCII letters must reach the service unchanged, and
    // the caller's own apikey of x is replaced by the real key.
    for (const std::string query : {"rock&roll", "a+b", "50/50?", "AC/DC & friends=1", "Motörhead"}) {
        auto r = subscribe(manager->vto_GET("search/stations", ns::Value::dict({{"query", query}, {"apikey", "x"}})));
        waitEnded(r);
        auto sent = service_->lastRequest("search/stations");
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->param("query"), query);
        EXPECT_EQ(sent->param("apikey"), apiKey);  // no value smuggles a parameter in
        // No '+' in the raw query means spaces and plus signs are both percent-encoded, so the
        // service cannot read a plus as a space.
        EXPECT_EQ(sent->query.find('+'), std::string::npos) << sent->query;
    }
}

// A GET signal sends nothing until subscribed, shares one request between concurrent subscribers
// and replays its result to later ones; each POST subscription sends its own request.
TEST_F(SessionManagerServiceTest, AGETIsSharedAndAPOSTIsSentPerSubscription) {
    auto get = manager->vto_GET("search/station", ns::Value::dict({{"station", "1001"}}));
    EXPECT_EQ(service_->requestCount("search/station"), 0u);  // nothing before a subscription
    auto first = subscribe(get);
    auto second = subscribe(get);
    waitEnded(first);
    waitEnded(second);
    auto late = subscribe(get);
    EXPECT_TRUE(late->completed);  // replayed at once
    EXPECT_EQ(service_->requestCount("search/station"), 1u);
    ASSERT_EQ(first->values.size(), 1u);
    EXPECT_EQ(second->values, first->values);
    EXPECT_EQ(late->values, first->values);

    auto post = manager->vto_POST("user/addstationbookmark", ns::Value::dict({{"station", "1001"}}));
    auto a = subscribe(post);
    auto b = subscribe(post);
    waitEnded(a);
    waitEnded(b);
    EXPECT_EQ(service_->requestCount("user/addstationbookmark"), 2u);
}

TEST_F(SessionManagerServiceTest, UnsubscribingCancelsAPOSTButNotAGET) {
    // The four-second delay keeps the POST in flight while it is disposed.
    service_->script("user/addstationbookmark", delayed(FakeResponse::json(ns::Value::dict({{"success", 1}})), 4.0));
    rx::Disposable postSubscription;
    auto post = subscribe(manager->vto_POST("user/addstationbookmark", ns::Value::dict({{"station", "1"}})),
                          &postSubscription);
    // Waiting until the service has seen the request makes the dispose cancel a task that has
    // started.
    ASSERT_TRUE(waitFor([] { return service_->requestCount("user/addstationbookmark") == 1; }));
    postSubscription.dispose();
    // Well before the answer is due.
    EXPECT_TRUE(waitFor([&] { return manager->session()->allTasks().empty(); }, vantuo::test::kRealTimeBound))
        << "the POST's task was cancelled";
    // Cancelling delivers neither error nor completion to the subscriber.
    EXPECT_FALSE(post->ended());

    service_->script("search/station", delayed(FakeResponse::json(ns::Value::dict({{"id", 7}})), 0.5));
    auto get = manager->vto_GET("search/station", ns::Value::dict({{"station", "7"}}));
    rx::Disposable getSubscription;
    // Subscribing and disposing at once does not stop the shared GET; the later subscriber
    // receives its half-second-delayed reply, and only one request is counted.
    subscribe(get, &getSubscription);
    getSubscription.dispose();
    // The request goes on; a later subscriber gets its outcome.
    auto later = subscribe(get);
    waitEnded(later);
    ASSERT_EQ(later->values.size(), 1u);
    EXPECT_EQ(later->values[0].get("id"), ns::Value(7));
    EXPECT_EQ(service_->requestCount("search/station"), 1u);
}

TEST_F(SessionManagerServiceTest, ServiceErrorsBecomeApplicationErrors) {
    const std::string invalidCredentials = ns::Bundle::main().localizedString("vto_error_invalidCredentials");
    const std::string genericRetry = ns::Bundle::main().localizedString("vto_msg_error_genericRetry");
    struct Case {
        const char* name;
        FakeResponse response;
        long code;
    };
    // Service codes are read from a JSON object whatever the status and whether given as number or
    // text: 311 maps to invalid credentials, 1005 to an inactive account, and 304 to an existing
    // account even in a 200 reply typed text/html. An HTML page, an empty body, an array or an
    // unknown code like 999 gives generic retry.
    const std::vector<Case> cases = {
        {"400 with a service code", FakeResponse::error(400, 311, "wrong password"), VTOErrorCodeInvalidCredentials},
        {"403 with a code as text", FakeResponse::text(403, R"({"errorCode":"1005"})", "application/json"),
         VTOErrorCodeLoginAttemptForInactiveAccount},
        {"500 with an HTML page", FakeResponse::text(500, "<html><body>oops</body></html>"), VTOErrorCodeGenericRetry},
        {"200 with HTML type and a JSON code", FakeResponse::text(200, R"({"errorCode": 304})", "text/html"),
         VTOErrorCodeAccountAlreadyExists},
        {"500 with an empty body", FakeResponse::text(500, "", "application/json"), VTOErrorCodeGenericRetry},
        {"400 with an array", FakeResponse::text(400, R"([{"errorCode": 311}])", "application/json"),
         VTOErrorCodeGenericRetry},
        {"404 with an unknown code", FakeResponse::error(404, 999, "gone"), VTOErrorCodeGenericRetry},
    };
    for (const auto& c : cases) {
        service_->script("user/login", c.response, 1);
        auto r = subscribe(manager->vto_POST("user/login", ns::Value::dict({{"login", "a"}})));
        waitEnded(r);
        ASSERT_TRUE(r->error) << c.name;
        EXPECT_TRUE(r->values.empty()) << c.name;
        // Every mapped error is in the VTO domain and carries the failed data task, whose request
        // path shows the /info/v2 prefix.
        EXPECT_EQ(r->error->domain(), VTOErrorDomain) << c.name;
        EXPECT_EQ(r->error->code(), c.code) << c.name;
        auto task = r->error->userInfo().at(VTOErrorInfoTaskKey).getObjectAs<net::URLSessionDataTask>();
        ASSERT_TRUE(task) << c.name;
        EXPECT_EQ(task->originalRequest().url().path(), "/info/v2/user/login");
        // Descriptions are compared only for the two codes whose localized texts were loaded
        // above.
        if (c.code == VTOErrorCodeInvalidCredentials) {
            EXPECT_EQ(r->error->localizedDescription(), invalidCredentials);
        }
        if (c.code == VTOErrorCodeGenericRetry) {
            EXPECT_EQ(r->error->localizedDescription(), genericRetry) << c.name;
        }
    }

    // A failure reported with HTTP success is a value at this level.
    service_->script("user/login", FakeResponse::error(200, 311, "wrong password"), 1);
    auto value = subscribe(manager->vto_POST("user/login", ns::Value::dict({{"login", "a"}})));
    waitEnded(value);
    ASSERT_FALSE(value->error);
    ASSERT_EQ(value->values.size(), 1u);
    // Code 311 gives invalid credentials, and the service's message is wrapped in Unicode
    // directional isolate marks.
    const ns::Error fromResult = vantuo::vto_errorFromWebServiceResult(value->values[0]);
    EXPECT_EQ(fromResult.code(), VTOErrorCodeInvalidCredentials);
    EXPECT_EQ(fromResult.localizedDescription(), "Web service post failed: \u2068wrong password\u2069");
}

TEST_F(SessionManagerServiceTest, AMalformedBodyIsAClearErrorAndNoValue) {
    // A 200 reply whose body cannot be parsed must end with generic retry, no value and the task
    // attached.
    service_->script("search/stationsbygenre", FakeResponse::malformed(200));
    auto r = subscribe(manager->vto_GET("search/stationsbygenre", ns::Value::dict({{"genre", "Rock"}})));
    waitEnded(r);
    EXPECT_TRUE(r->values.empty());
    ASSERT_TRUE(r->error);
    EXPECT_EQ(r->error->domain(), VTOErrorDomain);
    EXPECT_EQ(r->error->code(), VTOErrorCodeGenericRetry);
    EXPECT_TRUE(r->error->userInfo().count(VTOErrorInfoTaskKey));
}

TEST_F(SessionManagerServiceTest, AStalledServiceTimesOut) {
    // The service's thirty seconds of silence against a short time-out.
    FakeResponse stalled;
    stalled.stall = true;
    service_->script("search/topstations", stalled, 1);
    // The one-second time-out is set on the serializer after the manager is built, so it applies
    // to the request made below.
    manager->requestSerializer()->setTimeoutInterval(1);
    auto r = subscribe(manager->vto_GET("search/topstations", ns::Value(ns::Dictionary{})));
    waitEnded(r, vantuo::test::kRealTimeBound);
    ASSERT_TRUE(r->error);
    // The time-out is not mapped into the VTO domain; it stays a URL error, though the task is
    // still attached.
    EXPECT_EQ(r->error->domain(), ns::kURLErrorDomain);
    EXPECT_EQ(r->error->code(), ns::kURLErrorTimedOut);
    EXPECT_TRUE(r->error->userInfo().count(VTOErrorInfoTaskKey));
    EXPECT_TRUE(r->values.empty());
}

TEST_F(SessionManagerServiceTest, RedirectsToAnotherHostLeaveTheLoginCookieBehind) {
    // Signing in first gives the API host a session cookie.
    auto [login, password] = service_->fixtureCredentials();
    auto signedIn = subscribe(manager->vto_POST("user/login", ns::Value::dict({{"login", login}, {"password", password}})));
    waitEnded(signedIn);
    ASSERT_FALSE(signedIn->error);

    // The account reply moved to the static host.
    FakeResponse moved;
    moved.status = 302;
    moved.contentType = "text/plain";
    // The redirect target is the static host's station route, so the followed request is counted
    // under search/station and its reply becomes the value.
    moved.headers.emplace_back("Location", service_->staticBaseURL() + "/info/v2/search/station?station=1001");
    service_->script("user/account", moved, 1);
    auto r = subscribe(manager->vto_GET("user/account", ns::Value(ns::Dictionary{})));
    waitEnded(r);
    ASSERT_FALSE(r->error) << r->error->localizedDescription();
    ASSERT_EQ(r->values.size(), 1u);
    EXPECT_EQ(r->values[0].get("name").asString(), "Vantuo Rock");

    auto first = service_->lastRequest("user/account");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->cookie(FakeWebService::kSessionCookie)) << "the API host gets its cookie";
    auto redirected = service_->lastRequest("search/station");
    ASSERT_TRUE(redirected);
    // rfind at position 0 is a prefix test, allowing a port after the host name.
    EXPECT_EQ(redirected->header("Host").value_or("").rfind(FakeWebService::kStaticHost, 0), 0u);
    EXPECT_FALSE(redirected->header("Cookie")) << "no cookie travels to another host";
}

TEST_F(SessionManagerServiceTest, TheRequestLogNeverShowsTheKeyOrPassword) {
    // Captures request log lines from here until stop.
    vantuo::test::RequestLogCapture log;

    auto [login, password] = service_->fixtureCredentials();
    auto get = subscribe(manager->vto_GET("search/station", ns::Value::dict({{"station", "1001"}})));
    auto post = subscribe(manager->vto_POST("user/login", ns::Value::dict({{"login", login}, {"password", password}})));
    waitEnded(get);
    waitEnded(post);
    // The logger hears of completions on the session's queue.
    waitFor(
        [&] {
            const auto lines = log.lines();
            return std::count_if(lines.begin(), lines.end(),
                                 [](const std::string& l) { return l.rfind("http:", 0) == 0; }) >= 4;
        },
        vantuo::test::kRealTimeBound);
    log.stop();

    bool sawRequest = false;
    for (const auto& line : log.lines()) {
        // No line may hold the API key or the login password.
        EXPECT_EQ(line.find(apiKey), std::string::npos) << line;
        EXPECT_EQ(line.find(password), std::string::npos) << line;
        sawRequest = sawRequest || line.find("search/station") != std::string::npos;
    }
    EXPECT_TRUE(sawRequest) << "the requests were logged";
}

// A cache that records what is stored in it.
class RecordingCache final : public net::URLCache {
public:
    // Only storing is overridden, so every other cache call keeps the base class behaviour.
    RecordingCache() : net::URLCache(1 << 20, 0) {}
    void storeCachedResponse(const net::CachedURLResponse& response, const net::URLRequest& request) override {
        // The mutex guards stored because stores arrive after the signal ends while the test polls
        // count, as the waits below show.
        std::lock_guard lock(mutex);
        stored.emplace_back(request.url().absoluteString(), response);
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return stored.size();
    }
    std::mutex mutex;
    std::vector<std::pair<std::string, net::CachedURLResponse>> stored;
};

TEST_F(SessionManagerServiceTest, CompleteBodiesWithAnETagAreHandedToTheCache) {
    // The setting is turned on and a new manager built, since the fixture's manager was created
    // before it; setShared then puts the recording cache in place.
    ns::UserDefaults::standard().set(kVTOEnableURLCacheKey, true);
    manager = VTORadioSessionManager::createWithServiceBaseAddress(service_->apiBaseURL());
    auto cache = std::make_shared<RecordingCache>();
    net::URLCache::setShared(cache);

    // "no-store" keeps the session's own caching out: what arrives is the
    // collector's.
    auto reply = [](std::vector<std::pair<std::string, std::string>> headers) {
        // Each reply has a 40000-character pad, with no-store added to the given headers.
        FakeResponse r = FakeResponse::json(ns::Value::dict({{"success", 1}, {"pad", std::string(40000, 'x')}}));
        headers.emplace_back("Cache-Control", "no-store");
        r.headers = std::move(headers);
        return r;
    };
    service_->script("user/addstationbookmark", reply({{"ETag", "\"a1\""}}), 1);
    auto collected = subscribe(manager->vto_POST("user/addstationbookmark", ns::Value::dict({{"station", "1"}})));
    waitEnded(collected);
    // The store lands after the signal ends, so the test waits for it.
    ASSERT_TRUE(waitFor([&] { return cache->count() == 1; }, vantuo::test::kRealTimeBound));
    {
        std::lock_guard lock(cache->mutex);
        EXPECT_NE(cache->stored[0].first.find("/info/v2/user/addstationbookmark"), std::string::npos);
        const ns::Data& body = cache->stored[0].second.data();
        EXPECT_EQ(ns::Value::fromJSON(std::string(body.begin(), body.end()))->get("success"), ns::Value(1));
    }
    // No data collector remains once the collected reply was stored.
    EXPECT_EQ(manager->dataCollectorCount(), 0u);

    // Never collected: now playing, no ETag, a reply the disk cache made.
    service_->script("search/nowplayingbystations", reply({{"ETag", "\"b2\""}}), 1);
    service_->script("user/removestationbookmark", reply({}), 1);
    service_->script("user/movestationbookmark", reply({{"ETag", "\"c3\""}, {DiskURLCache::kCacheHeader, "1"}}), 1);
    // None of these may reach the cache: now playing despite its ETag, a reply without an ETag,
    // and one marked with DiskURLCache::kCacheHeader.
    for (const char* route : {"search/nowplayingbystations", "user/removestationbookmark", "user/movestationbookmark"}) {
        auto r = subscribe(manager->vto_POST(route, ns::Value::dict({{"station", "1"}})));
        waitEnded(r);
    }
    // Running until idle gives any late store the chance to land before the count is checked.
    runUntilIdle();
    EXPECT_EQ(cache->count(), 1u);
    EXPECT_EQ(manager->dataCollectorCount(), 0u);
}

TEST_F(SessionManagerServiceTest, ARepliedFromCacheResponseIsNotStoredAgain) {
    ns::UserDefaults::standard().set(kVTOEnableURLCacheKey, true);
    manager = VTORadioSessionManager::createWithServiceBaseAddress(service_->apiBaseURL());
    auto cache = std::make_shared<RecordingCache>();
    net::URLCache::setShared(cache);

    FakeResponse fromCache = FakeResponse::json(ns::Value::dict({{"id", 1}}));
    // A reply marked with kCacheHeader must not be stored, not even under its max-age of 600.
    fromCache.headers = {{DiskURLCache::kCacheHeader, "1"}, {"Cache-Control", "max-age=600"}};
    service_->script("search/station", fromCache, 1);
    auto r = subscribe(manager->vto_GET("search/station", ns::Value::dict({{"station", "1"}})));
    waitEnded(r);
    runUntilIdle();
    EXPECT_EQ(cache->count(), 0u);

    // Another GET reply is stored (by the session and by the collector).
    service_->script("search/station", FakeResponse::json(ns::Value::dict({{"id", 2}})), 1);
    auto fresh = subscribe(manager->vto_GET("search/station", ns::Value::dict({{"station", "2"}})));
    waitEnded(fresh);
    EXPECT_TRUE(waitFor([&] { return cache->count() >= 1; }, vantuo::test::kRealTimeBound));
}

}  // namespace
