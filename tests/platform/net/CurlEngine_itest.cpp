#include "net/CurlEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "foundation/RunLoop.h"
#include "support/RealTime.h"
#include "support/TestEnvironment.h"
#include "support/icy/ScriptedServer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vantuo::test::icy::Script;
using vantuo::test::icy::ScriptedServer;

// Every event of one transfer, with the time its data arrived.
struct Events : net::TransferHandler {
    std::optional<Clock::time_point> head;
    std::vector<Clock::time_point> deliveries;
    std::string body;
    bool complete = false;
    std::optional<ns::Error> error;

    void transferDidReceiveResponse(const net::HTTPURLResponse&) override { head = Clock::now(); }
    void transferDidReceiveData(const ns::Data& data) override {
        deliveries.push_back(Clock::now());
        body.append(data.begin(), data.end());
    }
    void transferDidComplete(const std::optional<ns::Error>& e) override {
        complete = true;
        error = e;
    }
};

class CurlEngineTest : public vantuo::test::Sandbox {
protected:
    net::URLRequest request(const std::string& path) {
        return net::URLRequest(*ns::URL::parse(server_.url(path)),
                               net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 10);
    }

    ScriptedServer server_;
    net::CurlEngine engine_;
};

// A live stream sends small pieces many times a second. Once it has run for
// a while its bytes are read in gathered rounds: nothing lost, nothing out of
// order, and a request started meanwhile still completes. How few the
// deliveries are depends on the machine's load: that figure is
// bench/curl_trickle_bench.cpp's.
TEST_F(CurlEngineTest, aTrickleIsGatheredWithoutLossOrReordering) {
    Script trickle = Script::icy();
    std::string expected;
    for (int i = 0; i < 175; ++i) {  // 3.5 s, 50 pieces a second
        std::string piece = std::to_string(i) + ":" + std::string(90, char('a' + i % 26)) + ";";
        expected += piece;
        trickle.send(piece).delay(20ms);
    }
    server_.on("/live", trickle.close());
    server_.on("/quick", Script::http().send("done").close());

    auto live = std::make_shared<Events>();
    engine_.start(request("/live"), live);
    auto quick = std::make_shared<Events>();
    bool quickStarted = false;
    ASSERT_TRUE(ns::RunLoop::main().runUntil(
        [&] {
            if (!quickStarted && live->head && Clock::now() - *live->head > 2500ms) {
                engine_.start(request("/quick"), quick);
                quickStarted = true;
            }
            return live->complete && quick->complete;
        },
        vantuo::test::kRealTimeBound));
    EXPECT_FALSE(live->error);
    EXPECT_EQ(live->body, expected);
    EXPECT_EQ(quick->body, "done");
}

}  // namespace

namespace {

// A server's head is outside input read on the network thread, inside a C
// callback: a line it cannot read, or header lines without end, fail that
// transfer with a bad-response error (the server answered: no lost
// connection), and the engine goes on serving the next one.
TEST_F(CurlEngineTest, anUnreadableHeadFailsOnlyItsTransfer) {
    std::string flood = "HTTP/1.1 200 OK\r\n";
    while (flood.size() < 400 * 1024)
        flood += "X-Filler-" + std::to_string(flood.size()) + ": " + std::string(100, 'a') + "\r\n";
    server_.on("/blank", Script()
                             .readRequest()
                             .send("ICY 200 OK\r\nicy-name: Test\r\n   \r\ncontent-type: audio/mpeg\r\n\r\nabc")
                             .close());
    server_.on("/flood", Script().readRequest().send(flood).close());
    server_.on("/quick", Script::http().send("done").close());

    for (const char* path : {"/blank", "/flood"}) {
        SCOPED_TRACE(path);
        auto failed = std::make_shared<Events>();
        engine_.start(request(path), failed);
        ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return failed->complete; }, vantuo::test::kRealTimeBound));
        ASSERT_TRUE(failed->error);
        EXPECT_EQ(failed->error->code(), ns::kURLErrorBadServerResponse) << failed->error->localizedDescription();
        EXPECT_FALSE(failed->head);

        auto quick = std::make_shared<Events>();
        engine_.start(request("/quick"), quick);
        ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return quick->complete; }, vantuo::test::kRealTimeBound));
        EXPECT_FALSE(quick->error);
        EXPECT_EQ(quick->body, "done");
    }
}

}  // namespace

namespace {

// A server closes the kept-alive connections it finds idle. When the pool
// holds many, all of them die at once, and libcurl's own retry takes the
// next pooled connection each time, dead too, until it gives up. The client
// cannot tell a connection the server closed as the request came (never
// read) from one that broke after the server read it. A request that may be
// repeated and got no byte of an answer goes out once more on a new
// connection. A POST is sent once and only once: it never goes on a pooled
// connection, so a dead pool costs it nothing, and a server that read it
// and broke the connection gets no second copy.
TEST_F(CurlEngineTest, aPoolOfDeadConnectionsFailsNoRequestAndRepeatsNoPost) {
    enum class Pool { BreaksUnread, BreaksAfterReading };
    enum class Answer { Ok, BreaksAfterReading };
    struct Case {
        const char* method;
        Pool pool;          // what a pooled connection does with the next request
        Answer answer;      // what a new connection does with the request
        std::size_t reads;  // how often the server may read the request; 0: not counted
    };
    const Case cases[] = {
        {"GET", Pool::BreaksAfterReading, Answer::Ok, 0},
        {"PUT", Pool::BreaksUnread, Answer::Ok, 0},
        {"POST", Pool::BreaksUnread, Answer::Ok, 1},
        {"POST", Pool::BreaksAfterReading, Answer::Ok, 1},
        {"POST", Pool::BreaksAfterReading, Answer::BreaksAfterReading, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + (c.pool == Pool::BreaksUnread ? ", pool breaks unread" : ", pool reads, breaks") +
                     (c.answer == Answer::Ok ? ", answered" : ", new connection breaks"));
        ScriptedServer server;
        net::CurlEngine engine;
        const std::string ok = Script::head("HTTP/1.1 200 OK", {"Content-Length: 2"}) + "ok";
        // Each pooled connection answers its first request, then dies at the
        // next, whatever its path.
        Script pooled = Script().readRequest().waitFor("answer").send(ok);
        server.on("/pool", c.pool == Pool::BreaksUnread ? pooled.dropUnread() : pooled.readRequest().drop());
        server.on("/next", c.answer == Answer::Ok ? Script().readRequest().send(ok) : Script().readRequest().drop());
        auto request = [&](const char* path, const char* method) {
            net::URLRequest r(*ns::URL::parse(server.url(path)), net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData,
                              10);
            r.setHTTPMethod(method);
            if (std::string(method) != "GET") r.setHTTPBody(ns::Data{'x'});
            return r;
        };

        constexpr std::size_t kPooled = 8;
        std::vector<std::shared_ptr<Events>> first;
        for (std::size_t i = 0; i < kPooled; ++i) {
            first.push_back(std::make_shared<Events>());
            engine.start(request("/pool", "GET"), first.back());
        }
        ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return server.requestCount() == kPooled; },
                                                 vantuo::test::kRealTimeBound));
        server.open("answer");
        ASSERT_TRUE(ns::RunLoop::main().runUntil(
            [&] { return std::all_of(first.begin(), first.end(), [](auto& e) { return e->complete; }); },
            vantuo::test::kRealTimeBound));
        ASSERT_EQ(server.connectionCount(), kPooled);

        auto next = std::make_shared<Events>();
        engine.start(request("/next", c.method), next);
        ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return next->complete; }, vantuo::test::kRealTimeBound));
        if (c.answer == Answer::Ok) {
            EXPECT_FALSE(next->error) << next->error->localizedDescription();
            EXPECT_EQ(next->body, "ok");
        } else {
            ASSERT_TRUE(next->error);
            EXPECT_EQ(next->error->code(), ns::kURLErrorNetworkConnectionLost);
        }
        EXPECT_EQ(server.connectionCount(), kPooled + 1) << "one new connection";
        if (c.reads) {
            const auto all = server.requests();
            EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto& r) { return r.target == "/next"; }),
                      static_cast<std::ptrdiff_t>(c.reads));
        }
    }
}

}  // namespace

namespace {

// Transfers in flight are counted per host and port, so a wait for the
// requests to one server is not held up by a stream to another; a transfer
// leaves the count when it completes and when it is cancelled.
TEST_F(CurlEngineTest, transfersInFlightAreCountedPerHostAndPort) {
    server_.on("/held", Script::http({"Content-Length: 2"}).waitFor("answer").send("ok").close());
    ScriptedServer stream;
    stream.setDefault(Script::http({"Content-Type: audio/mpeg"}).stall());

    auto answered = std::make_shared<Events>();
    engine_.start(request("/held"), answered);
    const auto cancelled = engine_.start(request("/held"), std::make_shared<Events>());
    const auto listening = engine_.start(net::URLRequest(*ns::URL::parse(stream.url("/live"))), std::make_shared<Events>());
    EXPECT_EQ(engine_.activeTransfersTo("127.0.0.1", server_.port()), 2u);
    EXPECT_EQ(engine_.activeTransfersTo("127.0.0.1", stream.port()), 1u);
    EXPECT_EQ(engine_.activeTransfersTo("localhost", server_.port()), 0u);

    engine_.cancel(cancelled);
    EXPECT_EQ(engine_.activeTransfersTo("127.0.0.1", server_.port()), 1u);
    EXPECT_EQ(engine_.waitForTransfersTo("127.0.0.1", server_.port(), 50ms), 1u) << "the answer is held";

    server_.open("answer");
    EXPECT_EQ(engine_.waitForTransfersTo("127.0.0.1", server_.port(), 10s), 0u);
    EXPECT_EQ(engine_.activeTransfersTo("127.0.0.1", stream.port()), 1u);
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return answered->complete; }, vantuo::test::kRealTimeBound));
    EXPECT_EQ(answered->body, "ok");

    engine_.cancel(listening);
    EXPECT_EQ(engine_.activeTransfersTo("127.0.0.1", stream.port()), 0u);
    EXPECT_EQ(engine_.activeTransfers(), 0u);
}

}  // namespace

namespace {

// The test programs' tripwire: a test reaches only the loopback servers it
// starts. A host counts as loopback by its address, as "localhost", or by a
// hosts map entry for the same port that sends it to a loopback address.
TEST_F(CurlEngineTest, onlyLoopbackHostsAreReachedWhenTheEngineIsToldSo) {
    const struct {
        const char* url;
        const char* map;
        bool loopback;
    } targets[] = {
        {"http://127.0.0.1:8000/", "", true},
        {"http://127.9.8.7/", "", true},
        {"http://[::1]:8000/", "", true},
        {"http://LOCALHOST:1/", "", true},
        {"https://api.vantuo.test/x", "api.vantuo.test:443:127.0.0.1", true},
        {"https://api.vantuo.test:8443/", "+API.vantuo.test:8443:[::1]", true},
        {"https://api.vantuo.test:8443/", "api.vantuo.test:443:127.0.0.1", false},
        {"https://api.vantuo.test/", "api.vantuo.test:443:10.0.0.1", false},
        {"https://api.vantuo.test/", "", false},
        {"http://127.0.0.1.example.org/", "", false},
        {"http://10.255.255.53/", "", false},
        {"http://0.0.0.0/", "", false},
    };
    for (const auto& t : targets) {
        SCOPED_TRACE(std::string(t.url) + " " + t.map);
        std::vector<std::string> map;
        if (*t.map) map.push_back(t.map);
        EXPECT_EQ(net::CurlEngine::isLoopbackTarget(*ns::URL::parse(t.url), map), t.loopback);
    }

    // 0.0.0.0 stands for an outside address: were it reached, it would land
    // on this machine and nowhere else.
    const std::string port = std::to_string(server_.port());
    server_.setDefault(Script::http({"Content-Length: 2"}).send("ok").close());
    engine_.setHostsMap("inside.test:" + port + ":127.0.0.1,outside.test:" + port + ":0.0.0.0");
    engine_.setReach(net::CurlEngine::Reach::LoopbackOnly);
    auto inside = std::make_shared<Events>();
    auto outside = std::make_shared<Events>();
    engine_.start(net::URLRequest(*ns::URL::parse("http://inside.test:" + port + "/")), inside);
    engine_.start(net::URLRequest(*ns::URL::parse("http://outside.test:" + port + "/")), outside);
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return inside->complete && outside->complete; },
                                             vantuo::test::kRealTimeBound));
    EXPECT_EQ(inside->body, "ok");
    ASSERT_TRUE(outside->error);
    EXPECT_EQ(outside->error->code(), ns::kURLErrorNotConnectedToInternet);
    EXPECT_EQ(server_.connectionCount(), 1u);

    // Every test program runs so, without asking: a request of the process's
    // own engine to any other host ends the program at once, naming the
    // address.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            net::CurlEngine& engine = net::CurlEngine::shared();
            engine.setHostsMap("outside.test:" + port + ":0.0.0.0");
            engine.start(net::URLRequest(*ns::URL::parse("http://outside.test:" + port + "/tripwire")),
                         std::make_shared<Events>());
            ns::RunLoop::main().runUntil([] { return false; }, 5);
        },
        "http://outside.test:[0-9]+/tripwire, which is not a loopback host");
}

}  // namespace
