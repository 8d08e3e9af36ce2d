/*
 * Integration tests that run the session manager against a scripted local service from the
 * ServiceTest fixture, waiting in real time for each reply. Each request gets success and failure
 * closures that write into a shared Outcome. wait() polls until done is set and then checks that
 * no handler ran off the main run loop. The tests cover how parameters travel, how failures map to
 * errors, time-outs, unparseable addresses, the hooks that run on the session's queue, and that
 * the request log shows no secrets.
 */
#include "net/HTTPSessionManager.h"

#include <gtest/gtest.h>

#include "support/RealTime.h"
#include "support/LogCapture.h"
#include "ServiceFixture.h"

namespace {

using vantuo::test::FakeResponse;
using vantuo::test::ServiceTest;

// Shared through a shared_ptr that each closure captures, so the record stays valid for as long as
// any handler can still write to it.
struct Outcome {
    std::shared_ptr<net::URLSessionDataTask> task;
    ns::Value object;
    std::optional<ns::Error> error;
    bool done = false;
    bool offMain = false;
};

class HTTPSessionManagerTest : public ServiceTest {
protected:
    // The base address without its final slash: the manager adds it.
    std::shared_ptr<net::HTTPSessionManager> makeManager(
        net::URLSessionConfiguration config = net::URLSessionConfiguration::defaultSessionConfiguration()) {
        std::string base = service_->apiURL("");
        // apiURL("") ends in a slash, which is removed here. The string must not be empty.
        base.pop_back();
        return std::make_shared<net::HTTPSessionManager>(url(base), std::move(config));
    }

    std::shared_ptr<Outcome> outcome() { return std::make_shared<Outcome>(); }
    net::HTTPSessionManager::Success success(const std::shared_ptr<Outcome>& o) {
        return [o](const std::shared_ptr<net::URLSessionDataTask>& task, const ns::Value& object) {
            // The flag is ORed in, so one call off the main thread is remembered even if a later
            // call runs on it.
            o->offMain = o->offMain || !ns::RunLoop::isMainThread();
            o->task = task;
            o->object = object;
            o->done = true;
        };
    }
    net::HTTPSessionManager::Failure failure(const std::shared_ptr<Outcome>& o) {
        return [o](const std::shared_ptr<net::URLSessionDataTask>& task, const ns::Error& error) {
            o->offMain = o->offMain || !ns::RunLoop::isMainThread();
            o->task = task;
            o->error = error;
            o->done = true;
        };
    }
    // A failed ASSERT inside this void helper only leaves the helper, and the calling test carries
    // on.
    void wait(const std::shared_ptr<Outcome>& o, double seconds = vantuo::test::kRealTimeBound) {
        ASSERT_TRUE(waitFor([&] { return o->done; }, seconds));
        EXPECT_FALSE(o->offMain) << "handlers run on the main run loop";
    }
};

// The handler receives the same task object that GET returned. The query lists keys sorted, so
// locale comes before station.
TEST_F(HTTPSessionManagerTest, GETSendsTheParametersAndDecodesTheReply) {
    auto manager = makeManager();
    auto o = outcome();
    auto task = manager->GET("search/station", ns::Value::dict({{"station", "1001"}, {"locale", "de_DE"}}), success(o),
                             failure(o));
    ASSERT_TRUE(task);
    wait(o);
    ASSERT_FALSE(o->error) << o->error->localizedDescription();
    EXPECT_EQ(o->task, task);
    EXPECT_EQ(o->object.get("name").asString(), "Vantuo Rock");
    auto sent = service_->lastRequest("search/station");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->method, "GET");
    EXPECT_EQ(sent->query, "locale=de_DE&station=1001");
}

// The login form travels in the body with an empty query. The multipart upload with null
// parameters sends only the file part.
TEST_F(HTTPSessionManagerTest, POSTSendsAFormAndAMultipartBody) {
    auto manager = makeManager();
    auto [login, password] = service_->fixtureCredentials();
    auto o = outcome();
    manager->POST("user/login", ns::Value::dict({{"login", login}, {"password", password}}), success(o), failure(o));
    wait(o);
    ASSERT_FALSE(o->error);
    EXPECT_EQ(o->object.get("userType").asString(), "REGULAR");
    auto sent = service_->lastRequest("user/login");
    EXPECT_EQ(sent->header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(sent->param("password"), password);
    EXPECT_TRUE(sent->query.empty());

    const ns::Data jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0xFF, 0xD9};
    auto upload = outcome();
    // This POST overload takes a block that fills the multipart form before the request is sent.
    manager->POST(
        "user/update", ns::Value(),
        [&](net::MultipartFormData& form) { form.appendPartWithFileData(jpeg, "image", "image.jpg", "image/jpeg"); },
        success(upload), failure(upload));
    wait(upload);
    ASSERT_FALSE(upload->error) << upload->error->localizedDescription();
    EXPECT_EQ(upload->object.get("picture").asString(), "4711.jpg");
    auto update = service_->lastRequest("user/update");
    ASSERT_EQ(update->parts.size(), 1u);
    const auto& part = update->parts.at("image");
    EXPECT_EQ(part.filename, "image.jpg");
    EXPECT_EQ(part.contentType, "image/jpeg");
    EXPECT_EQ(part.data, std::string(jpeg.begin(), jpeg.end()));
    EXPECT_TRUE(update->params.empty());
}

// Each case scripts one reply for the path and checks the error's domain and code. A status of 0
// means there is no response and body to compare.
TEST_F(HTTPSessionManagerTest, FailedRepliesBecomeClearErrors) {
    auto manager = makeManager();
    const struct {
        const char* name;
        FakeResponse reply;
        const char* domain;
        long code;
        int status;
    } cases[] = {
        {"service error", FakeResponse::error(400, 311, "Invalid credentials"), net::kURLResponseSerializationErrorDomain,
         ns::kURLErrorBadServerResponse, 400},
        {"server page", FakeResponse::text(500, "<html>Internal error</html>"), net::kURLResponseSerializationErrorDomain,
         ns::kURLErrorBadServerResponse, 500},
        {"wrong content type", FakeResponse::text(200, R"({"errorCode": 304})"), net::kURLResponseSerializationErrorDomain,
         ns::kURLErrorCannotDecodeContentData, 200},
        {"malformed body", FakeResponse::malformed(), ns::kCocoaErrorDomain, net::kPropertyListReadCorruptError, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service_->script("search/station", c.reply, 1);
        auto o = outcome();
        manager->GET("search/station", ns::Value::dict({{"station", "1001"}}), success(o), failure(o));
        wait(o);
        ASSERT_TRUE(o->error);
        EXPECT_EQ(o->error->domain(), c.domain);
        EXPECT_EQ(o->error->code(), c.code);
        EXPECT_TRUE(o->task) << "the failed task is handed over";
        // Errors from a reply carry its response and raw body, which must match the scripted body
        // byte for byte.
        if (c.status) {
            auto response = net::responseOfError(*o->error);
            ASSERT_TRUE(response);
            EXPECT_EQ(response->statusCode(), c.status);
            const ns::Data* body = o->error->userInfo().at(net::kURLResponseSerializationErrorDataKey).getData();
            ASSERT_TRUE(body);
            EXPECT_EQ(std::string(body->begin(), body->end()), c.reply.body);
        }
    }
    // The service's own error reply is decoded, so callers can map its code.
    service_->script("user/login", FakeResponse::error(400, 311, "Invalid credentials"), 1);
    auto o = outcome();
    // Builds the request from the full service URL and dereferences the result, relying on it
    // parsing.
    manager->dataTaskWithRequest(
               *manager->requestSerializer()->requestWithMethod("POST", service_->apiURL("user/login"), ns::Value()),
               [o](const std::optional<net::HTTPURLResponse>&, const ns::Value& object, const std::optional<ns::Error>& e) {
                   o->object = object;
                   o->error = e;
                   o->done = true;
               })
        ->resume();
    wait(o);
    EXPECT_EQ(o->object.get("errorCode").asInt(), 311);
    EXPECT_TRUE(o->error);
}

// A one-second timeout set on the serializer applies to requests it builds afterwards. A stalled
// reply never arrives, so the failure must come from the URL domain with the timed-out code.
TEST_F(HTTPSessionManagerTest, AStalledServerFailsAfterTheConfiguredTimeOut) {
    auto manager = makeManager();
    manager->requestSerializer()->setTimeoutInterval(1);
    FakeResponse stall;
    stall.stall = true;
    service_->script("user/account", stall);
    auto o = outcome();
    manager->GET("user/account", ns::Value(), success(o), failure(o));
    wait(o);
    ASSERT_TRUE(o->error);
    EXPECT_EQ(o->error->domain(), ns::kURLErrorDomain);
    EXPECT_EQ(o->error->code(), ns::kURLErrorTimedOut);
}

// The space makes the address fail to parse. GET returns no task, but the failure handler still
// runs, with the bad-URL code and a null task.
TEST_F(HTTPSessionManagerTest, AnAddressThatDoesNotParseFailsWithoutATask) {
    auto manager = makeManager();
    auto o = outcome();
    EXPECT_FALSE(manager->GET("https://bad host/x", ns::Value(), success(o), failure(o)));
    wait(o);
    ASSERT_TRUE(o->error);
    EXPECT_EQ(o->error->code(), ns::kURLErrorBadURL);
    EXPECT_FALSE(o->task);
}

// Counts each store call and then forwards it to the base cache. The counter is atomic because the
// calls come from the session's queue.
class CountingURLCache : public net::URLCache {
public:
    CountingURLCache() : URLCache(1 << 20, 0) {}
    std::atomic<int> stores{0};
    void storeCachedResponse(const net::CachedURLResponse& c, const net::URLRequest& r) override {
        ++stores;
        URLCache::storeCachedResponse(c, r);
    }
};

// The challenge hook answers with default handling, the data hook adds up the received bytes, and
// the cache hook declines on the first run and accepts the proposal on the second.
TEST_F(HTTPSessionManagerTest, HooksRunOnTheSessionsQueue) {
    auto cache = std::make_shared<CountingURLCache>();
    net::URLSessionConfiguration config;
    config.setURLCache(cache);
    auto manager = makeManager(config);
    std::atomic<std::size_t> bytes{0};
    std::atomic<int> challenges{0}, offers{0};
    std::atomic<bool> hookOnMain{false};
    std::atomic<bool> store{false};
    manager->setSessionDidReceiveAuthenticationChallengeBlock(
        [&](net::URLSession&, const net::URLAuthenticationChallenge& c) {
            ++challenges;
            EXPECT_EQ(c.protectionSpace.authenticationMethod, net::kURLAuthenticationMethodServerTrust);
            hookOnMain = hookOnMain || ns::RunLoop::isMainThread();
            return net::URLSessionChallengeReply{net::URLSessionAuthChallengeDisposition::PerformDefaultHandling, {}};
        });
    manager->setDataTaskDidReceiveDataBlock([&](net::URLSession&, net::URLSessionDataTask&, const ns::Data& d) {
        bytes += d.size();
        hookOnMain = hookOnMain || ns::RunLoop::isMainThread();
    });
    manager->setDataTaskWillCacheResponseBlock(
        [&](net::URLSession&, net::URLSessionDataTask&,
            const net::CachedURLResponse& proposed) -> std::optional<net::CachedURLResponse> {
            ++offers;
            // Returning nothing tells the session to store nothing, so only the second run reaches
            // the cache.
            if (!store) return std::nullopt;
            return proposed;
        });

    for (bool keep : {false, true}) {
        store = keep;
        auto o = outcome();
        manager->GET("search/getgenres", ns::Value(), success(o), failure(o));
        wait(o);
        ASSERT_FALSE(o->error);
        // The bytes seen by the data hook must equal the task's received data. The count is reset
        // before the next run.
        EXPECT_EQ(bytes.load(), o->task->receivedData().size());
        bytes = 0;
    }
    // There is one server-trust challenge per request, and both requests offer a response for
    // caching.
    EXPECT_EQ(challenges.load(), 2);
    EXPECT_EQ(offers.load(), 2);
    EXPECT_EQ(cache->stores.load(), 1) << "the hook's nothing stores nothing";
    EXPECT_FALSE(hookOnMain.load());
}

// Sends five requests carrying credentials, keys, an email and a token, including a failed login.
// The captured request log must contain none of them and none of the cookie values the service
// set.
TEST_F(HTTPSessionManagerTest, TheRequestLogNeverShowsSecrets) {
    vantuo::test::RequestLogCapture capture;

    auto manager = makeManager();
    auto [login, password] = service_->fixtureCredentials();
    const std::string apikey = "0123456789abcdef0123456789abcdef01234567";
    auto run = [&](const char* method, const char* path, ns::Value parameters) {
        auto o = outcome();
        if (std::string(method) == "GET") manager->GET(path, parameters, success(o), failure(o));
        else manager->POST(path, parameters, success(o), failure(o));
        wait(o);
    };
    run("POST", "user/login", ns::Value::dict({{"login", login}, {"password", password}, {"apikey", apikey}}));
    run("GET", "user/account", ns::Value::dict({{"apikey", apikey}, {"locale", "en_US"}}));
    run("GET", "user/resetpassword", ns::Value::dict({{"email", "listener@example.org"}, {"apikey", apikey}}));
    run("POST", "user/login", ns::Value::dict({{"login", login}, {"password", "wrong-" + password}}));
    run("POST", "user/loginGP", ns::Value::dict({{"accesstoken", "google-token-secret"}, {"client", "ios"}}));

    // Stopping the capture first means the lines read below are complete and unchanged.
    capture.stop();

    const auto cookies = net::HTTPCookieStorage::shared()->cookies();
    ASSERT_FALSE(cookies.empty());
    std::string log;
    for (const auto& line : capture.lines())
        if (line.rfind("http: ", 0) == 0) log.append(line, 6).append("\n");
    ASSERT_NE(log.find("user/login"), std::string::npos) << log;
    // The failed login must still be logged, under an "[Error] POST" entry, so errors are logged
    // too, just without their secrets.
    ASSERT_NE(log.find("[Error] POST"), std::string::npos) << "the failed login is logged: " << log;
    std::vector<std::string> secrets = {password, apikey, "listener@example.org", "google.listener@example.org",
                                        "google-token-secret"};
    // Cookie values that the service set during the runs count as secrets as well.
    for (const auto& c : cookies) secrets.push_back(c.value());
    for (const std::string& secret : secrets) {
        EXPECT_EQ(log.find(secret), std::string::npos) << "'" << secret << "' leaked:\n" << log;
    }
}

}  // namespace
