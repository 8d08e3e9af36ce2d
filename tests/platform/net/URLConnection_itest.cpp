#include "net/URLConnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "foundation/DispatchQueue.h"
#include "foundation/RunLoop.h"
#include "support/RealTime.h"
#include "support/TestEnvironment.h"
#include "support/icy/ScriptedServer.h"

namespace {

using namespace std::chrono_literals;
using vantuo::test::icy::Script;
using vantuo::test::icy::ScriptedServer;

// Records every delegate message in order, and where it ran.
struct Recorder : net::URLConnectionDelegate {
    std::vector<std::string> events;
    std::optional<net::HTTPURLResponse> response;
    std::string body;
    std::optional<ns::Error> error;
    bool finished = false;
    bool offMainThread = false;
    std::function<std::optional<net::URLRequest>(const net::URLRequest&, const net::HTTPURLResponse&)> onRedirect;
    std::function<void(net::URLConnection&)> onData;

    std::optional<net::URLRequest> willSendRequest(net::URLConnection&, const net::URLRequest& request,
                                                   const net::HTTPURLResponse* redirect) override {
        note();
        events.push_back("redirect " + std::to_string(redirect ? redirect->statusCode() : 0) + " " +
                         request.url().absoluteString());
        return onRedirect ? onRedirect(request, *redirect) : request;
    }
    void didReceiveResponse(net::URLConnection&, const net::HTTPURLResponse& r) override {
        note();
        events.push_back("response " + std::to_string(r.statusCode()));
        response = r;
    }
    void didReceiveData(net::URLConnection& c, const ns::Data& data) override {
        note();
        if (events.empty() || events.back() != "data") events.push_back("data");
        body.append(data.begin(), data.end());
        if (onData) onData(c);
    }
    void didFailWithError(net::URLConnection&, const ns::Error& e) override {
        note();
        events.push_back("fail " + std::to_string(e.code()));
        error = e;
    }
    void didFinishLoading(net::URLConnection&) override {
        note();
        events.push_back("finish");
        finished = true;
    }
    bool done() const { return finished || error.has_value(); }

private:
    void note() {
        if (!ns::RunLoop::isMainThread()) offMainThread = true;
    }
};

class URLConnectionTest : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        recorder_ = std::make_shared<Recorder>();
    }
    void TearDown() override {
        if (connection_) connection_->cancel();
        connection_.reset();
        Sandbox::TearDown();
    }

    net::URLRequest request(const std::string& path, double timeout = 10) {
        return net::URLRequest(*ns::URL::parse(server_.url(path)),
                               net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, timeout);
    }

    void load(const net::URLRequest& r) {
        connection_ = net::URLConnection::create(r, recorder_);
        connection_->start();
    }

    bool runUntil(const std::function<bool()>& pred, double seconds = vantuo::test::kRealTimeBound) {
        return ns::RunLoop::main().runUntil(pred, seconds);
    }

    bool runUntilDone(double seconds = vantuo::test::kRealTimeBound) {
        return runUntil([&] { return recorder_->done(); }, seconds);
    }

    ScriptedServer server_;
    std::shared_ptr<Recorder> recorder_;
    std::shared_ptr<net::URLConnection> connection_;
};

TEST_F(URLConnectionTest, IcyStatusLineIsAcceptedWithHeadersFoundInAnyCase) {
    server_.on("/live", Script::icy({"content-type: audio/mpeg", "ICY-METAINT: 16000", "icy-name: Test FM",
                                     "icy-url: http://test.example.net:8000/"})
                            .send("first")
                            .send("second")
                            .close());
    auto r = request("/live");
    r.setValue("1", "Icy-MetaData");
    r.setValue("no-cache", "Cache-Control");
    r.setValue("Vantuo-Test/1.0", "User-Agent");
    load(r);
    ASSERT_TRUE(runUntilDone());

    EXPECT_EQ(recorder_->events, (std::vector<std::string>{"response 200", "data", "finish"}));
    ASSERT_TRUE(recorder_->response);
    EXPECT_EQ(recorder_->response->httpVersion(), "ICY");
    EXPECT_EQ(recorder_->response->valueForHTTPHeaderField("icy-metaint"), "16000");
    EXPECT_EQ(recorder_->response->valueForHTTPHeaderField("Content-Type"), "audio/mpeg");
    EXPECT_EQ(recorder_->response->valueForHTTPHeaderField("ICY-URL"), "http://test.example.net:8000/");
    EXPECT_EQ(recorder_->response->url().absoluteString(), server_.url("/live"));
    EXPECT_EQ(recorder_->body, "firstsecond");
    EXPECT_FALSE(recorder_->offMainThread);

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].header("icy-metadata"), "1");
    EXPECT_EQ(requests[0].header("cache-control"), "no-cache");
    EXPECT_EQ(requests[0].header("user-agent"), "Vantuo-Test/1.0");
}

TEST_F(URLConnectionTest, InBandIcyHeaderBlockStaysInTheBody) {
    const std::string inBand = "ICY 200 OK\r\nicy-name: In Band FM\r\nicy-metaint: 8192\r\n\r\n";
    server_.on("/live", Script::http({"Content-Type: audio/mpeg"}).send(inBand).send("AUDIO").close());
    load(request("/live"));
    ASSERT_TRUE(runUntilDone());
    EXPECT_TRUE(recorder_->finished);
    EXPECT_EQ(recorder_->response->statusCode(), 200);
    EXPECT_EQ(recorder_->response->httpVersion(), "HTTP/1.0");
    EXPECT_EQ(recorder_->body, inBand + "AUDIO");
}

TEST_F(URLConnectionTest, ErrorStatusesOfBothFormsReachTheDelegate) {
    for (const char* statusLine : {"ICY 401 Service Unavailable", "HTTP/1.1 404 Not Found"}) {
        SCOPED_TRACE(statusLine);
        ScriptedServer server;
        server.on("/s", Script().readRequest().send(Script::head(statusLine, {"Content-Length: 4"})).send("gone").close());
        recorder_ = std::make_shared<Recorder>();
        connection_ = net::URLConnection::create(
            net::URLRequest(*ns::URL::parse(server.url("/s")), net::URLRequestCachePolicy::UseProtocolCachePolicy, 10),
            recorder_);
        connection_->start();
        ASSERT_TRUE(runUntilDone());
        ASSERT_TRUE(recorder_->response);
        EXPECT_EQ(recorder_->response->statusCode(), std::atoi(std::strchr(statusLine, ' ') + 1));
        connection_.reset();
    }
}

TEST_F(URLConnectionTest, RedirectIsReportedAndNotFollowedWhenTheDelegateDeclines) {
    server_.on("/old", Script::redirect(302, "/new.pls"));
    server_.on("/new.pls", Script::http().send("[playlist]").close());
    recorder_->onRedirect = [](const net::URLRequest&, const net::HTTPURLResponse&) { return std::nullopt; };
    load(request("/old"));
    ASSERT_TRUE(runUntilDone());
    EXPECT_EQ(recorder_->events,
              (std::vector<std::string>{"redirect 302 " + server_.url("/new.pls"), "response 302", "finish"}));
    EXPECT_EQ(recorder_->response->valueForHTTPHeaderField("location"), "/new.pls");
    EXPECT_EQ(server_.requestCount(), 1u) << "the engine never follows on its own";
}

TEST_F(URLConnectionTest, OwnerCanCancelInTheRedirectAndStartItsOwnRequest) {
    server_.on("/old", Script::redirect(301, "/stream"));
    server_.on("/stream", Script::icy().send("AUDIO").close());
    auto second = std::make_shared<Recorder>();
    std::shared_ptr<net::URLConnection> replacement;
    recorder_->onRedirect = [&](const net::URLRequest& proposed, const net::HTTPURLResponse&) {
        connection_->cancel();
        replacement = net::URLConnection::create(proposed, second);
        replacement->start();
        return std::nullopt;
    };
    load(request("/old"));
    ASSERT_TRUE(runUntil([&] { return second->done(); }, vantuo::test::kRealTimeBound));
    EXPECT_EQ(second->body, "AUDIO");
    EXPECT_EQ(recorder_->events.size(), 1u) << "nothing after the owner cancelled";
}

TEST_F(URLConnectionTest, FollowsRedirectTheDelegateAccepts) {
    server_.on("/form", Script::redirect(303, "http://127.0.0.1:" + std::to_string(server_.port()) + "/done"));
    server_.on("/done", Script::http({"Content-Length: 2"}).send("ok").close());
    auto r = request("/form");
    r.setHTTPMethod("POST");
    r.setHTTPBody({'a', '=', '1'});
    r.setValue("application/x-www-form-urlencoded", "Content-Type");
    load(r);
    ASSERT_TRUE(runUntilDone());
    EXPECT_EQ(recorder_->events,
              (std::vector<std::string>{"redirect 303 " + server_.url("/done"), "response 200", "data", "finish"}));
    EXPECT_EQ(recorder_->body, "ok");
    EXPECT_EQ(connection_->currentRequest().url().absoluteString(), server_.url("/done"));
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "a=1");
    EXPECT_EQ(requests[1].method, "GET") << "303 turns the follow-up into a GET";
}

TEST_F(URLConnectionTest, RedirectToAnotherSchemeIsNeverRequested) {
    for (const char* target : {"ftp://127.0.0.1/file.mp3", "file:///etc/passwd"}) {
        SCOPED_TRACE(target);
        ScriptedServer server;
        server.on("/r", Script::redirect(302, target));
        recorder_ = std::make_shared<Recorder>();
        connection_ = net::URLConnection::create(
            net::URLRequest(*ns::URL::parse(server.url("/r")), net::URLRequestCachePolicy::UseProtocolCachePolicy, 10),
            recorder_);
        connection_->start();
        ASSERT_TRUE(runUntilDone());
        EXPECT_EQ(recorder_->events, (std::vector<std::string>{std::string("redirect 302 ") + target,
                                                                "fail " + std::to_string(ns::kURLErrorUnsupportedURL)}));
        EXPECT_EQ(server.requestCount(), 1u);
        connection_.reset();
    }
}

TEST_F(URLConnectionTest, StartingWithAnotherSchemeFails) {
    for (const char* address : {"file:///etc/passwd", "ftp://127.0.0.1/x", "mms://127.0.0.1/live"}) {
        SCOPED_TRACE(address);
        recorder_ = std::make_shared<Recorder>();
        load(net::URLRequest(*ns::URL::parse(address)));
        EXPECT_TRUE(recorder_->events.empty()) << "reported asynchronously";
        ASSERT_TRUE(runUntilDone());
        EXPECT_EQ(recorder_->events, (std::vector<std::string>{"fail " + std::to_string(ns::kURLErrorUnsupportedURL)}));
    }
}

TEST_F(URLConnectionTest, RedirectChainStopsAfterTenHops) {
    server_.on("/loop", Script::redirect(302, "/loop"));
    load(request("/loop"));
    ASSERT_TRUE(runUntilDone());
    ASSERT_TRUE(recorder_->error);
    EXPECT_EQ(recorder_->error->code(), ns::kURLErrorHTTPTooManyRedirects);
    EXPECT_EQ(server_.requestCount(), 11u) << "the first request and ten followed hops";
}

TEST_F(URLConnectionTest, RefusedHeaderValueNeverReachesTheServer) {
    server_.on("/live", Script::icy().close());
    auto r = request("/live");
    EXPECT_FALSE(r.setValue("Vantuo\r\nX-Injected: yes", "User-Agent"));
    load(r);
    ASSERT_TRUE(runUntilDone());
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].header("X-Injected"));
    EXPECT_EQ(requests[0].raw.find("X-Injected"), std::string::npos);
}

TEST_F(URLConnectionTest, IdleTimeOutFiresOnAStalledServer) {
    // Once before the head and once in the middle of the body: a slow start
    // and a stream that stops.
    server_.on("/silent", Script().readRequest().stall());
    server_.on("/stops", Script::icy({"Content-Type: audio/mpeg"}).send(std::string(4096, 'x')).stall());
    for (const char* path : {"/silent", "/stops"}) {
        SCOPED_TRACE(path);
        recorder_ = std::make_shared<Recorder>();
        load(request(path, 1));
        ASSERT_TRUE(runUntilDone(vantuo::test::kRealTimeBound));
        ASSERT_TRUE(recorder_->error);
        EXPECT_EQ(recorder_->error->code(), ns::kURLErrorTimedOut);
        EXPECT_EQ(recorder_->error->domain(), ns::kURLErrorDomain);
    }
}

TEST_F(URLConnectionTest, ATrickleKeepsTheConnectionAliveBeyondTheTimeOut) {
    // Total time well over the 1-second time-out, but never idle for long.
    Script trickle = Script::icy();
    for (int i = 0; i < 12; ++i) trickle.send(std::string(64, 'a' + i)).delay(250ms);
    server_.on("/trickle", trickle.close());
    load(request("/trickle", 1));
    ASSERT_TRUE(runUntilDone(vantuo::test::kRealTimeBound));
    EXPECT_TRUE(recorder_->finished) << (recorder_->error ? recorder_->error->localizedDescription() : "");
    EXPECT_EQ(recorder_->body.size(), 12u * 64);
}

TEST_F(URLConnectionTest, CallbacksArriveInOrderOnTheMainLoop) {
    Script script = Script::icy();
    std::string expected;
    for (int i = 0; i < 5; ++i) {
        const std::string chunk = "chunk" + std::to_string(i) + ";";
        expected += chunk;
        script.waitFor("go" + std::to_string(i)).send(chunk);
    }
    server_.on("/live", script.close());
    load(request("/live"));
    ASSERT_TRUE(runUntil([&] { return recorder_->response.has_value(); }, vantuo::test::kRealTimeBound));
    for (int i = 0; i < 5; ++i) {
        server_.open("go" + std::to_string(i));
        // Each chunk arrives before the next is even sent.
        ASSERT_TRUE(runUntil([&] { return recorder_->body.size() == std::string("chunk0;").size() * (i + 1); },
                             vantuo::test::kRealTimeBound));
    }
    ASSERT_TRUE(runUntilDone());
    EXPECT_EQ(recorder_->body, expected);
    EXPECT_EQ(recorder_->events, (std::vector<std::string>{"response 200", "data", "finish"}));
    EXPECT_FALSE(recorder_->offMainThread);
}

TEST_F(URLConnectionTest, CallbacksGoToTheChosenQueue) {
    server_.on("/live", Script::icy().send("AUDIO").close());
    auto queue = ns::DispatchQueue::serial("net-test-delegate");
    struct QueueRecorder : net::URLConnectionDelegate {
        std::mutex mutex;
        std::vector<std::string> labels;
        std::atomic<bool> done{false};
        void record() {
            std::lock_guard lock(mutex);
            labels.push_back(ns::DispatchQueue::currentLabel());
        }
        void didReceiveResponse(net::URLConnection&, const net::HTTPURLResponse&) override { record(); }
        void didReceiveData(net::URLConnection&, const ns::Data&) override { record(); }
        void didFinishLoading(net::URLConnection&) override {
            record();
            done = true;
        }
        void didFailWithError(net::URLConnection&, const ns::Error&) override { done = true; }
    };
    auto delegate = std::make_shared<QueueRecorder>();
    connection_ = net::URLConnection::create(request("/live"), delegate, queue);
    queue->async([c = connection_] { c->start(); });
    ASSERT_TRUE(runUntil([&] { return delegate->done.load(); }, vantuo::test::kRealTimeBound));
    ns::DispatchQueue::drainAll();
    std::lock_guard lock(delegate->mutex);
    ASSERT_GE(delegate->labels.size(), 3u);
    for (const auto& label : delegate->labels) EXPECT_EQ(label, "net-test-delegate");
    queue->sync([&] { connection_.reset(); });
}

TEST_F(URLConnectionTest, CancelMidStreamStopsEverything) {
    server_.on("/live", Script::icy().send("first").waitFor("more").send("second").stall());
    recorder_->onData = [&](net::URLConnection& c) { c.cancel(); };
    load(request("/live"));
    ASSERT_TRUE(runUntil([&] { return !recorder_->body.empty(); }, vantuo::test::kRealTimeBound));
    server_.open("more");
    // The server notices the connection went away.
    ASSERT_TRUE(runUntil([&] { return server_.finishedConnections() == 1; }, vantuo::test::kRealTimeBound));
    ns::RunLoop::main().runUntilIdle();
    EXPECT_EQ(recorder_->body, "first");
    EXPECT_EQ(recorder_->events, (std::vector<std::string>{"response 200", "data"}));
    EXPECT_TRUE(connection_->isCancelled());
}

TEST_F(URLConnectionTest, PausedConnectionHoldsDataUntilResumed) {
    server_.on("/live", Script::icy().send("first").waitFor("more").send("second").close());
    recorder_->onData = [&](net::URLConnection& c) {
        if (recorder_->body == "first") c.pause();
    };
    load(request("/live"));
    ASSERT_TRUE(runUntil([&] { return !recorder_->body.empty(); }, vantuo::test::kRealTimeBound));
    server_.open("more");
    ASSERT_TRUE(runUntil([&] { return server_.finishedConnections() == 1; }, vantuo::test::kRealTimeBound));
    EXPECT_FALSE(runUntil([&] { return recorder_->done(); }, 0.3)) << "nothing is read while paused";
    EXPECT_EQ(recorder_->body, "first");
    connection_->resume();
    ASSERT_TRUE(runUntilDone());
    EXPECT_EQ(recorder_->body, "firstsecond");
    EXPECT_TRUE(recorder_->finished);
}

TEST_F(URLConnectionTest, DroppingTheLastReferenceCancels) {
    server_.on("/live", Script::icy().send("first").stall());
    load(request("/live"));
    ASSERT_TRUE(runUntil([&] { return !recorder_->body.empty(); }, vantuo::test::kRealTimeBound));
    connection_.reset();
    ASSERT_TRUE(runUntil([&] { return server_.finishedConnections() == 1; }, vantuo::test::kRealTimeBound));
    EXPECT_FALSE(recorder_->done());
}

TEST_F(URLConnectionTest, BrokenAndRefusedConnectionsFail) {
    server_.on("/drop", Script::icy().send(std::string(1000, 'x')).drop());
    load(request("/drop"));
    ASSERT_TRUE(runUntilDone());
    ASSERT_TRUE(recorder_->error);
    EXPECT_EQ(recorder_->error->code(), ns::kURLErrorNetworkConnectionLost);

    // A port nobody listens on: take one from a server that is gone.
    int closedPort;
    {
        ScriptedServer gone;
        closedPort = gone.port();
    }
    recorder_ = std::make_shared<Recorder>();
    load(net::URLRequest(*ns::URL::parse("http://127.0.0.1:" + std::to_string(closedPort) + "/")));
    ASSERT_TRUE(runUntilDone());
    ASSERT_TRUE(recorder_->error);
    EXPECT_EQ(recorder_->error->code(), ns::kURLErrorCannotConnectToHost);
}

TEST_F(URLConnectionTest, HostsMapSendsAServiceNameToLoopback) {
    net::CurlEngine engine;
    engine.setHostsMap("radio.vantuo.test:" + std::to_string(server_.port()) + ":127.0.0.1");
    server_.on("/live", Script::icy().send("mapped").close());
    connection_ = net::URLConnection::create(
        net::URLRequest(*ns::URL::parse("http://radio.vantuo.test:" + std::to_string(server_.port()) + "/live")),
        recorder_, nullptr, &engine);
    connection_->start();
    ASSERT_TRUE(runUntilDone());
    EXPECT_EQ(recorder_->body, "mapped");
    ASSERT_EQ(server_.requestCount(), 1u);
    EXPECT_EQ(server_.requests()[0].header("Host"), "radio.vantuo.test:" + std::to_string(server_.port()));
    connection_.reset();
    ns::RunLoop::main().runUntilIdle();
}

TEST_F(URLConnectionTest, ASlowReaderHoldsTheServerBackAndLosesNothing) {
    constexpr std::size_t kBody = 32u * 1024 * 1024;
    std::string payload(kBody, '\0');
    for (std::size_t i = 0; i < kBody; ++i) payload[i] = static_cast<char>('a' + (i * 7) % 26);
    server_.on("/big", Script::http({"Content-Length: " + std::to_string(kBody)}).send(payload).close());
    load(request("/big"));
    // Without running the main loop nothing is handed over; the engine must
    // stop reading instead of buffering the whole body.
    std::size_t last = 0;
    for (int quiet = 0, rounds = 0; quiet < 3 && rounds < 50; ++rounds) {
        std::this_thread::sleep_for(100ms);
        const std::size_t sent = server_.bytesSent();
        quiet = sent == last ? quiet + 1 : 0;
        last = sent;
    }
    EXPECT_LT(server_.bytesSent(), kBody);
    ASSERT_TRUE(runUntilDone(vantuo::test::kRealTimeBound));
    EXPECT_TRUE(recorder_->finished);
    EXPECT_EQ(recorder_->body.size(), kBody);
    EXPECT_TRUE(recorder_->body == payload);
}

}  // namespace
