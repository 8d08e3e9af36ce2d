/*
 * Integration tests drive a URL session against fake web services from the ServiceTest fixture and
 * check cookie scoping, credential stripping on redirects, redirect limits, cache policy,
 * time-outs, body limits, delegate message order, TLS verification, download handoff and session
 * invalidation. Each test scripts replies on service_ (and on other_), loads through mainSession
 * or a session built with its own configuration or delegate, and then inspects both the result and
 * the requests the fake services recorded. The helper delegates and CountingCache record what the
 * session asks of them, so tests can assert on call counts and order. Cookie storage is shared, so
 * steps within a test that build on earlier ones, such as login before account, must keep their
 * order.
 */
#include "net/URLSession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/Calendar.h"
#include "ServiceFixture.h"

namespace {

using vantuo::test::FakeResponse;
using vantuo::test::ServiceTest;

// Adds only a login-request builder to the fixture.
class URLSessionTest : public ServiceTest {
protected:
    // Builds a form-encoded POST to user/login from the fixture's credentials. The values are
    // joined without percent-encoding, so this works only while they contain no '&' or '='.
    net::URLRequest loginRequest() {
        auto [login, password] = service_->fixtureCredentials();
        net::URLRequest r(url(service_->apiURL("user/login")));
        r.setHTTPMethod("POST");
        r.setValue("application/x-www-form-urlencoded", "Content-Type");
        const std::string body = "login=" + login + "&password=" + password;
        r.setHTTPBody(ns::Data(body.begin(), body.end()));
        return r;
    }
};

// Logs in, then checks three things: the cookie is stored for the API host only and sent on the
// next account request; it is withheld from another host and from a request that opts out of
// cookie handling; and logout removes it.
TEST_F(URLSessionTest, LoginCookieGoesBackToItsHostOnly) {
    auto session = mainSession();
    auto login = load(session, loginRequest());
    ASSERT_FALSE(login->error);
    ASSERT_EQ(login->response->statusCode(), 200);
    // rfind with start position 0 can only match at index 0, so this checks that the version
    // begins with "HTTP/".
    EXPECT_EQ(login->response->httpVersion().rfind("HTTP/", 0), 0u);
    EXPECT_TRUE(login->response->valueForHTTPHeaderField("content-TYPE")) << "header names ignore case";

    // Reads the shared storage rather than the response, so the check covers what the session
    // actually stored.
    auto jar = net::HTTPCookieStorage::shared()->cookiesForURL(url(service_->apiURL("user/account")));
    ASSERT_EQ(jar.size(), 1u);
    EXPECT_EQ(jar[0].name(), vantuo::test::FakeWebService::kSessionCookie);

    auto account = load(session, net::URLRequest(url(service_->apiURL("user/account"))));
    EXPECT_NE(account->body().find("\"REGULAR\""), std::string::npos) << account->body();
    // The recorded cookie must equal the stored value, showing that the jar supplied it.
    EXPECT_EQ(service_->lastRequest("user/account")->cookie(vantuo::test::FakeWebService::kSessionCookie), jar[0].value());

    // webBaseURL is a different host from apiURL (the redirect test treats it as "other host"), so
    // a host-only cookie must not travel there.
    load(session, net::URLRequest(url(service_->webBaseURL() + "/iOS_config/de/highlights.json")));
    EXPECT_FALSE(service_->lastRequest("/iOS_config/de/highlights.json")->header("Cookie")) << "host-only cookie";

    net::URLRequest without(url(service_->apiURL("user/account")));
    // With cookie handling off, no Cookie header is added even though the jar still holds one.
    without.setHTTPShouldHandleCookies(false);
    load(session, without);
    EXPECT_FALSE(service_->lastRequest("user/account")->header("Cookie"));

    // Logging out expires the cookie.
    net::URLRequest logout(url(service_->apiURL("user/logout")));
    logout.setHTTPMethod("POST");
    load(session, logout);
    // Checks the whole shared storage, so a cookie left by any earlier step would also fail this.
    EXPECT_TRUE(net::HTTPCookieStorage::shared()->cookies().empty());
}

// Each case redirects service_'s "go" to a target. Only a same-origin target, absolute or
// relative, may keep the Cookie and Authorization headers; another host or another port loses
// both.
TEST_F(URLSessionTest, RedirectsDropCredentialsWhenTheyLeaveTheOrigin) {
    const std::string sameOrigin = service_->apiURL("landing");
    const std::string otherHost = service_->webBaseURL() + "/info/v2/landing";
    const std::string otherPort = other_->apiURL("landing");
    const struct {
        const char* name;
        std::string target;
        // The fake service expected to record the landing request.
        vantuo::test::FakeWebService* lands;
        bool keepsCredentials;
    } cases[] = {
        {"same origin", sameOrigin, service_, true},
        {"relative", "/info/v2/landing", service_, true},
        {"other host", otherHost, service_, false},
        {"other port", otherPort, other_, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both services are cleared so that lastRequest("landing") can only find this case's
        // request.
        for (auto* s : {service_, other_}) s->clearRequests();
        FakeResponse redirect = FakeResponse::text(302, "moved");
        redirect.headers.emplace_back("Location", c.target);
        service_->script("go", redirect, 1);

        // Credentials set on the request itself, as the REST client does.
        net::URLRequest request(url(service_->apiURL("go")));
        // With the jar kept out, any Cookie header that arrives must have come from the request's
        // own headers.
        request.setHTTPShouldHandleCookies(false);
        request.setValue("vantuo-stay-loggedin=explicit-secret", "Cookie");
        request.setValue("Bearer token-secret", "Authorization");
        auto result = load(mainSession(), request);
        ASSERT_FALSE(result->error) << result->error->localizedDescription();
        auto landed = c.lands->lastRequest("landing");
        ASSERT_TRUE(landed);
        // Comparing has_value with the flag checks both directions: the headers are kept where
        // expected and stripped everywhere else.
        EXPECT_EQ(landed->header("Cookie").has_value(), c.keepsCredentials);
        EXPECT_EQ(landed->header("Authorization").has_value(), c.keepsCredentials);
    }
}

// A delegate that puts the credentials back on every redirect.
struct Stubborn : net::URLSessionDelegate {
    std::vector<std::string> redirects;
    // When false, the redirect is refused by returning nullopt.
    bool follow = true;
    // Puts the cookie back on the already-stripped proposal, so the test can check that the
    // session strips it again after the delegate answers.
    std::optional<net::URLRequest> willPerformHTTPRedirection(net::URLSession&, net::URLSessionTask&,
                                                              const net::HTTPURLResponse& response,
                                                              const net::URLRequest& proposed) override {
        redirects.push_back(std::to_string(response.statusCode()) + " " + proposed.url().absoluteString());
        EXPECT_FALSE(proposed.valueForHTTPHeaderField("Cookie")) << "the proposal is stripped already";
        if (!follow) return std::nullopt;
        // Copies the proposal so the URL and method the session chose are kept.
        net::URLRequest again = proposed;
        again.setValue("vantuo-stay-loggedin=explicit-secret", "Cookie");
        return again;
    }
};

// A 307 to another host is followed, but the cookie the delegate restores must not arrive. Once
// follow is off, the 307 itself becomes the result and the target is never contacted.
TEST_F(URLSessionTest, TheDelegateCannotSendCredentialsToAnotherOriginButMayStopARedirect) {
    auto delegate = std::make_shared<Stubborn>();
    auto session = mainSession(net::URLSessionConfiguration::defaultSessionConfiguration(), delegate);
    FakeResponse redirect = FakeResponse::text(307, "moved");
    redirect.headers.emplace_back("Location", service_->webBaseURL() + "/info/v2/landing");
    service_->script("go", redirect);

    net::URLRequest request(url(service_->apiURL("go")));
    request.setValue("vantuo-stay-loggedin=explicit-secret", "Cookie");
    auto followed = load(session, request);
    ASSERT_FALSE(followed->error);
    // One hop means exactly one delegate call.
    ASSERT_EQ(delegate->redirects.size(), 1u);
    EXPECT_FALSE(service_->lastRequest("landing")->header("Cookie"));

    delegate->follow = false;
    // Cleared so that requestCount("landing") counts only the second load.
    service_->clearRequests();
    auto stopped = load(session, request);
    ASSERT_FALSE(stopped->error);
    EXPECT_EQ(stopped->response->statusCode(), 307) << "the redirect is the answer";
    EXPECT_EQ(stopped->body(), "moved");
    EXPECT_EQ(service_->requestCount("landing"), 0u);
}

// The redirect points at the same host and port over plain http. The session must refuse it with a
// URL-domain error before any request reaches the target.
TEST_F(URLSessionTest, RedirectFromHttpsToHttpIsRefused) {
    FakeResponse redirect = FakeResponse::text(301, "moved");
    redirect.headers.emplace_back("Location", "http://" + std::string(vantuo::test::FakeWebService::kAPIHost) + ":" +
                                                  std::to_string(service_->port()) + "/info/v2/landing");
    service_->script("go", redirect);
    auto result = load(mainSession(), net::URLRequest(url(service_->apiURL("go"))));
    ASSERT_TRUE(result->error);
    EXPECT_EQ(result->error->domain(), ns::kURLErrorDomain);
    EXPECT_EQ(result->error->code(), net::kURLErrorAppTransportSecurityRequiresSecureConnection);
    EXPECT_EQ(service_->requestCount("landing"), 0u);
}

// The scripted reply redirects "loop" to itself, so only the hop limit can end the load.
TEST_F(URLSessionTest, RedirectLoopsEnd) {
    FakeResponse redirect = FakeResponse::text(302, "again");
    redirect.headers.emplace_back("Location", "/info/v2/loop");
    service_->script("loop", redirect);
    auto result = load(mainSession(), net::URLRequest(url(service_->apiURL("loop"))));
    ASSERT_TRUE(result->error);
    EXPECT_EQ(result->error->code(), ns::kURLErrorHTTPTooManyRedirects);
    // The first request plus kMaxHops followed hops reach the service; if kMaxHops were 5 that
    // makes 6 requests, and the next hop fails with too-many-redirects.
    EXPECT_EQ(service_->requestCount("loop"), static_cast<std::size_t>(net::RedirectChain::kMaxHops) + 1);
}

// A cache that counts what the session asks of it.
class CountingCache : public net::URLCache {
public:
    CountingCache() : URLCache(1 << 20, 0) {}
    // Atomic because the session may call the cache from its own threads while the test reads the
    // counts.
    std::atomic<int> lookups{0}, stores{0};
    // Counts each call, then defers to the base, so caching behaves exactly as in URLCache.
    std::optional<net::CachedURLResponse> cachedResponseForRequest(const net::URLRequest& r) override {
        ++lookups;
        return URLCache::cachedResponseForRequest(r);
    }
    // Counts only stores that go through this override; direct base calls bypass it.
    void storeCachedResponse(const net::CachedURLResponse& c, const net::URLRequest& r) override {
        ++stores;
        URLCache::storeCachedResponse(c, r);
    }
};

// Builds a 200 JSON answer dated now, so max-age is measured from this moment. The body {"from":
// "cache"} lets tests tell a cached reply from a network one. Without etag there is no validator,
// so a stale copy cannot be revalidated.
net::CachedURLResponse cachedAnswer(const ns::URL& address, const std::string& cacheControl, const char* etag = nullptr) {
    net::HTTPHeaders headers{{"Content-Type", "application/json"},
                             {"Date", ns::DateFormat::formatHTTPDate(ns::Date::now())},
                             {"Cache-Control", cacheControl}};
    if (etag) headers.set("ETag", etag);
    const std::string body = R"({"from": "cache"})";
    return net::CachedURLResponse(net::HTTPURLResponse(address, 200, "HTTP/1.1", headers), ns::Data(body.begin(), body.end()));
}

// In each case, consulted says whether the session asked the cache at all, and fromCache says
// whether the reply body came from it.
TEST_F(URLSessionTest, TheCacheIsConsultedOnlyForGETsWhosePolicyAllowsIt) {
    const ns::URL address = url(service_->apiURL("search/station?station=1001"));
    using Policy = net::URLRequestCachePolicy;
    const struct {
        const char* name;
        const char* method;
        Policy policy;
        std::string cacheControl;  // of the stored answer; "" for none stored
        bool consulted;
        bool fromCache;
    } cases[] = {
        {"fresh GET", "GET", Policy::UseProtocolCachePolicy, "max-age=600", true, true},
        {"stale GET without validator", "GET", Policy::UseProtocolCachePolicy, "max-age=0", true, false},
        {"GET that ignores the cache", "GET", Policy::ReloadIgnoringLocalCacheData, "max-age=600", false, false},
        {"GET that ignores every cache", "GET", Policy::ReloadIgnoringLocalAndRemoteCacheData, "max-age=600", false, false},
        {"stale GET that takes any copy", "GET", Policy::ReturnCacheDataElseLoad, "max-age=0", true, true},
        {"GET that takes any copy, none there", "GET", Policy::ReturnCacheDataElseLoad, "", true, false},
        {"POST", "POST", Policy::UseProtocolCachePolicy, "max-age=600", false, false},
        {"DELETE", "DELETE", Policy::ReturnCacheDataElseLoad, "max-age=600", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh cache per case keeps a previous case's stored network answer out.
        auto cache = std::make_shared<CountingCache>();
        // Seeds through the base method, so the seeding leaves both counters at zero.
        if (!c.cacheControl.empty()) cache->URLCache::storeCachedResponse(cachedAnswer(address, c.cacheControl), net::URLRequest(address));
        net::URLSessionConfiguration config;
        config.setURLCache(cache);
        service_->clearRequests();
        net::URLRequest request(address, c.policy);
        request.setHTTPMethod(c.method);
        auto result = load(mainSession(config), request);
        ASSERT_FALSE(result->error);
        EXPECT_EQ(cache->lookups.load() > 0, c.consulted);
        EXPECT_EQ(result->body() == R"({"from": "cache"})", c.fromCache);
        // The network is used exactly once whenever the cache did not answer, including the
        // stale-without-validator and empty-cache cases.
        EXPECT_EQ(service_->requestCount("search/station"), c.fromCache ? 0u : 1u);
    }
}

TEST_F(URLSessionTest, CachePolicyEdges) {
    const ns::URL address = url(service_->apiURL("search/station?station=1001"));
    auto cache = std::make_shared<CountingCache>();
    net::URLSessionConfiguration config;
    config.setURLCache(cache);

    // Only the cache: nothing there is an error, and nothing is sent.
    auto onlyCache = load(mainSession(config), net::URLRequest(address, net::URLRequestCachePolicy::ReturnCacheDataDontLoad));
    // The cache was just created, so it holds nothing for this address.
    ASSERT_TRUE(onlyCache->error);
    EXPECT_EQ(onlyCache->error->code(), ns::kURLErrorResourceUnavailable);
    EXPECT_EQ(service_->requestCount("search/station"), 0u);

    // A network answer to a GET is stored; the next fresh lookup is served from it... unless the
    // answer says max-age=0 (the service's default), in which case the copy is revalidated.
    auto first = load(mainSession(config), net::URLRequest(address));
    ASSERT_FALSE(first->error);
    EXPECT_EQ(cache->stores.load(), 1);
    auto stored = cache->URLCache::cachedResponseForRequest(net::URLRequest(address));
    ASSERT_TRUE(stored);
    // The service's answer must carry an ETag, or the later revalidation would have nothing to
    // send.
    const std::string etag = stored->response().valueForHTTPHeaderField("ETag").value_or("");
    ASSERT_FALSE(etag.empty());
    auto second = load(mainSession(config), net::URLRequest(address));
    // The second load sends the stored ETag as If-None-Match instead of using the stale copy
    // directly.
    EXPECT_EQ(service_->lastRequest("search/station")->header("If-None-Match"), etag);
    EXPECT_EQ(second->response->statusCode(), 200) << "a 304 serves the stored answer";
    EXPECT_EQ(second->body(), first->body());

    // The configuration's policy stands for requests that keep the protocol policy.
    net::URLSessionConfiguration reload = config;
    reload.setRequestCachePolicy(net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
    const int lookups = cache->lookups.load();
    load(mainSession(reload), net::URLRequest(address));
    // An unchanged count shows the configuration's reload policy applied to a request built with
    // the default policy.
    EXPECT_EQ(cache->lookups.load(), lookups);

    // "no-store" answers are never offered.
    FakeResponse noStore = FakeResponse::json(ns::Value::dict({{"x", 1}}));
    noStore.headers.emplace_back("Cache-Control", "no-store");
    service_->script("search/nostore", noStore);
    // Baseline, so only stores caused by the next load are counted.
    const int stores = cache->stores.load();
    load(mainSession(config), net::URLRequest(url(service_->apiURL("search/nostore"))));
    EXPECT_EQ(cache->stores.load(), stores);
}

// Counts each response the session offers for caching and refuses every one.
struct CacheVeto : net::URLSessionDelegate {
    std::atomic<int> offers{0};
    std::optional<net::CachedURLResponse> willCacheResponse(net::URLSession&, net::URLSessionDataTask&,
                                                            const net::CachedURLResponse& proposed) override {
        ++offers;
        // An offered response carries its body.
        EXPECT_FALSE(proposed.data().empty());
        return std::nullopt;
    }
};

TEST_F(URLSessionTest, TheDelegateDecidesWhatIsCached) {
    auto cache = std::make_shared<CountingCache>();
    net::URLSessionConfiguration config;
    config.setURLCache(cache);
    auto veto = std::make_shared<CacheVeto>();
    auto session = mainSession(config, veto);
    // Uses a bare task and polls its state instead of load, so only the delegate sees the
    // response.
    auto task = session->dataTaskWithRequest(net::URLRequest(url(service_->apiURL("search/getgenres"))));
    task->resume();
    ASSERT_TRUE(waitFor([&] { return task->state() == net::URLSessionTaskState::Completed; }));
    EXPECT_EQ(veto->offers.load(), 1);
    // The delegate's nullopt keeps the response out, so storeCachedResponse is never reached.
    EXPECT_EQ(cache->stores.load(), 0);
}

// Stalls once before any head and once after the head. With a 1 s idle time-out, each round must
// end in a time-out delivered once.
TEST_F(URLSessionTest, AStalledServerTimesOut) {
    for (bool afterHead : {false, true}) {
        SCOPED_TRACE(afterHead ? "head sent" : "nothing sent");
        FakeResponse stall;
        // Exactly one of the two stall flags is set in each round.
        stall.stall = !afterHead;
        stall.stallAfterHead = afterHead;
        service_->script("search/station", stall);
        net::URLSessionConfiguration config;
        config.setTimeoutIntervalForRequest(1);
        auto result = load(mainSession(config), net::URLRequest(url(service_->apiURL("search/station?station=1001"))));
        ASSERT_TRUE(result->error);
        EXPECT_EQ(result->error->code(), ns::kURLErrorTimedOut);
        // A count of 1 checks that the time-out completes the load once and only once.
        EXPECT_EQ(result->calls.load(), 1);
    }
}

// One endless fast body must hit the 1 MiB body limit, and one endless trickle must hit the total
// time-out.
TEST_F(URLSessionTest, RepliesWithoutEndStopAtTheBodyLimitOrTheTotalTimeOut) {
    FakeResponse flood;
    flood.endless = true;
    // If this 64 KiB body is sent over and over, the 1 MiB limit is passed after 16 copies.
    flood.body = std::string(64 * 1024, '{');
    FakeResponse trickle;
    trickle.endless = true;
    trickle.body = "[";
    trickle.endlessInterval = 0.2;  // never idle long enough for the idle time-out
    // The fast body's time-outs are far off: a busy machine can starve the
    // sender for a second, and the limit must be what stops it.
    const struct {
        const char* name;
        FakeResponse reply;
        // idleTimeout becomes the request time-out and totalTimeout the resource time-out.
        double idleTimeout, totalTimeout;
        long code;
    } cases[] = {
        {"an endless fast body", flood, 60, 120, net::kURLErrorDataLengthExceedsMaximum},
        {"an endless trickle", trickle, 1, 2, ns::kURLErrorTimedOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service_->script("search/station", c.reply);
        net::URLSessionConfiguration config;
        config.setTimeoutIntervalForRequest(c.idleTimeout);
        config.setTimeoutIntervalForResource(c.totalTimeout);
        // 1 << 20 is 1,048,576 bytes.
        config.setMaximumBodyBytes(1 << 20);
        auto result = load(mainSession(config), net::URLRequest(url(service_->apiURL("search/station?station=1001"))));
        ASSERT_TRUE(result->error);
        EXPECT_EQ(result->error->code(), c.code);
        // The handler hears of the failure with nothing of the refused body.
        EXPECT_TRUE(result->data.empty());
        EXPECT_EQ(result->calls.load(), 1);
    }
}

// Records delegate callbacks as strings in arrival order. The mutex guards events and error,
// because callbacks run on the session's queue while the test thread reads them.
struct Recorder : net::URLSessionDelegate {
    std::mutex mutex;
    std::vector<std::string> events;
    std::atomic<bool> done{false};
    // Set if any callback ran on the main thread.
    std::atomic<bool> onMain{false};
    std::atomic<int> challenges{0};
    // The disposition returned to every trust challenge; the default leaves evaluation to the
    // session.
    net::URLSessionAuthChallengeDisposition answer = net::URLSessionAuthChallengeDisposition::PerformDefaultHandling;
    std::optional<ns::Error> error;

    // Consecutive "data" events collapse into one, so the expected sequence does not depend on how
    // the body was chunked; any other repeat is kept.
    void note(std::string e) {
        if (ns::RunLoop::isMainThread()) onMain = true;
        std::lock_guard lock(mutex);
        if (events.empty() || events.back() != e || e != "data") events.push_back(std::move(e));
    }
    // Each challenge must be a server-trust check for the API host carrying a trust object. The
    // reply pairs answer with a credential for that trust.
    net::URLSessionChallengeReply didReceiveChallenge(net::URLSession&, const net::URLAuthenticationChallenge& c) override {
        ++challenges;
        EXPECT_EQ(c.protectionSpace.authenticationMethod, net::kURLAuthenticationMethodServerTrust);
        EXPECT_EQ(c.protectionSpace.host, vantuo::test::FakeWebService::kAPIHost);
        EXPECT_TRUE(c.protectionSpace.serverTrust);
        EXPECT_EQ(c.protectionSpace.serverTrust->evaluate(), net::TrustResult::Unspecified);
        note("challenge");
        return {answer, net::URLCredential::credentialForTrust(c.protectionSpace.serverTrust)};
    }
    net::URLSessionResponseDisposition didReceiveResponse(net::URLSession&, net::URLSessionDataTask&,
                                                          const net::HTTPURLResponse& r) override {
        note("response " + std::to_string(r.statusCode()));
        return net::URLSessionResponseDisposition::Allow;
    }
    void didReceiveData(net::URLSession&, net::URLSessionDataTask&, const ns::Data&) override { note("data"); }
    // Records the outcome, then sets error and done under the lock, so a waiter that sees done
    // also finds error set.
    void didCompleteWithError(net::URLSession&, net::URLSessionTask&, const std::optional<ns::Error>& e) override {
        note(e ? "fail " + std::to_string(e->code()) : "complete");
        std::lock_guard lock(mutex);
        error = e;
        done = true;
    }
    // Returns a copy taken under the lock, so the comparison cannot race later callbacks.
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return events;
    }
};

// The session is built directly with sessionWithConfiguration rather than through mainSession. The
// test expects exactly challenge, response, data, complete, with none of them on the main thread.
TEST_F(URLSessionTest, DelegateMessagesArriveInOrderOnTheDelegateQueue) {
    auto recorder = std::make_shared<Recorder>();
    auto session = net::URLSession::sessionWithConfiguration(net::URLSessionConfiguration::defaultSessionConfiguration(),
                                                             recorder);
    session->dataTaskWithRequest(net::URLRequest(url(service_->apiURL("search/getcountries"))))->resume();
    ASSERT_TRUE(waitFor([&] { return recorder->done.load(); }));
    EXPECT_EQ(recorder->snapshot(), (std::vector<std::string>{"challenge", "response 200", "data", "complete"}));
    EXPECT_FALSE(recorder->onMain.load()) << "a session's own serial queue, not the main thread";
}

// Rejecting the protection space ends the task right after the challenge, with no response or
// data. Cancelling twice before a reply delayed by 2 s must likewise yield a single failure event.
TEST_F(URLSessionTest, RejectedTrustAndCancelEndTheTaskOnce) {
    auto recorder = std::make_shared<Recorder>();
    recorder->answer = net::URLSessionAuthChallengeDisposition::RejectProtectionSpace;
    auto session = mainSession(net::URLSessionConfiguration::defaultSessionConfiguration(), recorder);
    session->dataTaskWithRequest(net::URLRequest(url(service_->apiURL("search/getcountries"))))->resume();
    ASSERT_TRUE(waitFor([&] { return recorder->done.load(); }));
    EXPECT_EQ(recorder->snapshot(), (std::vector<std::string>{"challenge", "fail -999"}));

    auto cancelled = std::make_shared<Recorder>();
    auto second = mainSession(net::URLSessionConfiguration::defaultSessionConfiguration(), cancelled);
    FakeResponse slow = FakeResponse::json(ns::Value::dict({{"late", true}}));
    slow.delay = 2;
    service_->script("search/slow", slow);
    auto task = second->dataTaskWithRequest(net::URLRequest(url(service_->apiURL("search/slow"))));
    task->resume();
    task->cancel();
    // The second cancel must add no second failure.
    task->cancel();
    ASSERT_TRUE(waitFor([&] { return cancelled->done.load(); }));
    // Lets any late duplicate callback land before the snapshot is checked.
    runUntilIdle();
    EXPECT_EQ(cancelled->snapshot(), (std::vector<std::string>{"fail -999"}));
    EXPECT_EQ(task->state(), net::URLSessionTaskState::Completed);
}

TEST_F(URLSessionTest, VerificationStaysOnWithoutTheTestAuthority) {
    // No CA bundle is set, unlike in the next test, so the fixture's test authority is not
    // trusted.
    net::CurlEngine engine;  // system authorities only
    // The hosts map still routes the API host to the fake server, so only the certificate can
    // fail.
    engine.setHostsMap(service_->hostsMap());
    net::URLSessionConfiguration config;
    config.setEngine(&engine);
    auto result = load(mainSession(config), net::URLRequest(url(service_->apiURL("search/getgenres"))));
    ASSERT_TRUE(result->error);
    EXPECT_TRUE(result->error->code() == ns::kURLErrorServerCertificateUntrusted ||
                result->error->code() == ns::kURLErrorSecureConnectionFailed)
        << result->error->code();
    // No request reached the service, showing the failure happened during the handshake.
    EXPECT_EQ(service_->requestCount("search/getgenres"), 0u);
}

// A refused certificate says why, so that the listener reads more than
// "cannot connect": a name the certificate does not carry, or a chain that
// no trusted authority signed.
TEST_F(URLSessionTest, ARefusedCertificateSaysWhy) {
    struct Case {
        const char* name;
        bool trustAuthority;
        std::string host;
        const char* problem;
    };
    // The first case trusts the test authority but connects under another name, and must report
    // "host". The second uses a known name without the authority, and must report "untrusted".
    for (const Case& c : {Case{"another host", true, "elsewhere.vantuo.test", "host"},
                          Case{"unknown authority", false, "api.vantuo.test", "untrusted"}}) {
        SCOPED_TRACE(c.name);
        net::CurlEngine engine;
        const std::string port = std::to_string(service_->port());
        engine.setHostsMap(service_->hostsMap() + "," + c.host + ":" + port + ":127.0.0.1");
        if (c.trustAuthority) engine.setCABundle(service_->caBundlePath().string());
        net::URLSessionConfiguration config;
        config.setEngine(&engine);
        auto result = load(mainSession(config), net::URLRequest(url("https://" + c.host + ":" + port + "/")));
        ASSERT_TRUE(result->error);
        // Stays null if userInfo lacks the key; the assert message then shows the code and
        // description.
        const ns::Value* problem = nullptr;
        if (auto it = result->error->userInfo().find(net::kCertificateProblemKey); it != result->error->userInfo().end())
            problem = &it->second;
        ASSERT_TRUE(problem) << result->error->code() << " " << result->error->localizedDescription();
        EXPECT_EQ(problem->asString(), c.problem);
    }
    // What the verification results stand for.
    EXPECT_STREQ(net::certificateProblemForVerifyResult(10), "expired");      // X509_V_ERR_CERT_HAS_EXPIRED
    EXPECT_STREQ(net::certificateProblemForVerifyResult(9), "notYetValid");   // X509_V_ERR_CERT_NOT_YET_VALID
}

// The handler must read the downloaded file while it runs, because once the task finishes the file
// must be gone.
TEST_F(URLSessionTest, DownloadTaskHandsOverAFileAndRemovesIt) {
    std::filesystem::path seen;
    std::string content;
    std::atomic<bool> done{false};
    auto task = mainSession()->downloadTaskWithURL(
        url(service_->staticBaseURL() + "/logos/vantuorock-100.png"),
        [&](const std::optional<std::filesystem::path>& location, const std::optional<net::HTTPURLResponse>& response,
            const std::optional<ns::Error>& error) {
            EXPECT_FALSE(error);
            ASSERT_TRUE(location);
            EXPECT_EQ(response->statusCode(), 200);
            seen = *location;
            std::ifstream in(*location, std::ios::binary);
            // Reads the whole file as raw bytes into content.
            content.assign(std::istreambuf_iterator<char>(in), {});
            done = true;
        });
    task->resume();
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    // Bytes 1 to 3 of a PNG signature spell "PNG".
    EXPECT_EQ(content.substr(1, 3), "PNG");
    EXPECT_FALSE(std::filesystem::exists(seen));
}

TEST_F(URLSessionTest, InvalidatedSessionCancelsAndLetsItsDelegateGo) {
    // Recorder plus a flag set when the session reports itself invalid.
    struct Invalidation : Recorder {
        std::atomic<bool> invalid{false};
        void didBecomeInvalid(net::URLSession&, const std::optional<ns::Error>&) override { invalid = true; }
    };
    auto delegate = std::make_shared<Invalidation>();
    auto session = mainSession(net::URLSessionConfiguration::defaultSessionConfiguration(), delegate);
    FakeResponse slow = FakeResponse::json(ns::Value::dict({{"late", true}}));
    slow.delay = 2;
    service_->script("search/slow", slow);
    session->dataTaskWithRequest(net::URLRequest(url(service_->apiURL("search/slow"))))->resume();
    // Invalidates right after resume, well before the reply delayed by 2 s.
    session->invalidateAndCancel();
    ASSERT_TRUE(waitFor([&] { return delegate->invalid.load(); }));
    EXPECT_EQ(delegate->snapshot(), (std::vector<std::string>{"fail -999"}));
    // After invalidation the session holds no delegate and no tasks.
    EXPECT_FALSE(session->delegate());
    EXPECT_TRUE(session->allTasks().empty());

    // A load on an invalidated session still completes, with the cancelled error.
    auto late = load(session, net::URLRequest(url(service_->apiURL("search/getgenres"))));
    ASSERT_TRUE(late->error);
    EXPECT_EQ(late->error->code(), ns::kURLErrorCancelled);
}

}  // namespace
