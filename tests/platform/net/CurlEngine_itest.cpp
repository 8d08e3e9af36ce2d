#include "net/CurlEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "foundation/RunLoop.h"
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
        30));
    EXPECT_FALSE(live->error);
    EXPECT_EQ(live->body, expected);
    EXPECT_EQ(quick->body, "done");
}

}  // namespace

namespace {

// A server's head is outside input read on the network thread, inside a C
// callback: a line it cannot read fails that transfer with a bad-response
// error, and the engine goes on serving the next one.
TEST_F(CurlEngineTest, aHeaderLineOfBlanksFailsOnlyItsTransfer) {
    server_.on("/blank", Script()
                             .readRequest()
                             .send("ICY 200 OK\r\nicy-name: Test\r\n   \r\ncontent-type: audio/mpeg\r\n\r\nabc")
                             .close());
    server_.on("/quick", Script::http().send("done").close());

    auto blank = std::make_shared<Events>();
    engine_.start(request("/blank"), blank);
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return blank->complete; }, 10));
    ASSERT_TRUE(blank->error);
    EXPECT_EQ(blank->error->code(), ns::kURLErrorBadServerResponse);
    EXPECT_FALSE(blank->head);

    auto quick = std::make_shared<Events>();
    engine_.start(request("/quick"), quick);
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return quick->complete; }, 10));
    EXPECT_FALSE(quick->error);
    EXPECT_EQ(quick->body, "done");
}

}  // namespace

namespace {

// A server closes the kept-alive connections it finds idle. When the pool
// holds many, all of them die at once, and libcurl's own retry takes the
// next pooled connection each time, dead too, until it gives up. A request
// that may be repeated and got no byte of an answer goes out once more on
// a new connection; a POST gets no such retry here.
TEST_F(CurlEngineTest, aRequestOutlivesAPoolOfDeadConnectionsWhenItMayBeRepeated) {
    struct Case {
        const char* method;
        bool repeated;
    };
    for (const Case& c : {Case{"GET", true}, Case{"PUT", true}, Case{"POST", false}}) {
        SCOPED_TRACE(c.method);
        ScriptedServer server;
        net::CurlEngine engine;
        const std::string ok = Script::head("HTTP/1.1 200 OK", {"Content-Length: 2"}) + "ok";
        // Each connection answers its first request, then breaks at the next.
        server.on("/kept", Script().readRequest().waitFor("answer").send(ok).readRequest().drop());
        auto request = [&](const char* method) {
            net::URLRequest r(*ns::URL::parse(server.url("/kept")),
                              net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 10);
            r.setHTTPMethod(method);
            if (std::string(method) != "GET") r.setHTTPBody(ns::Data{'x'});
            return r;
        };

        constexpr std::size_t kPooled = 8;
        std::vector<std::shared_ptr<Events>> first;
        for (std::size_t i = 0; i < kPooled; ++i) {
            first.push_back(std::make_shared<Events>());
            engine.start(request("GET"), first.back());
        }
        ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return server.requestCount() == kPooled; }, 10));
        server.open("answer");
        ASSERT_TRUE(ns::RunLoop::main().runUntil(
            [&] { return std::all_of(first.begin(), first.end(), [](auto& e) { return e->complete; }); }, 10));
        ASSERT_EQ(server.connectionCount(), kPooled);

        auto next = std::make_shared<Events>();
        engine.start(request(c.method), next);
        ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return next->complete; }, 10));
        if (c.repeated) {
            EXPECT_FALSE(next->error) << next->error->localizedDescription();
            EXPECT_EQ(next->body, "ok");
            EXPECT_EQ(server.connectionCount(), kPooled + 1) << "one new connection";
        } else {
            ASSERT_TRUE(next->error);
            EXPECT_EQ(next->error->code(), ns::kURLErrorNetworkConnectionLost);
            EXPECT_EQ(server.connectionCount(), kPooled) << "no new connection for a POST";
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
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return answered->complete; }, 10));
    EXPECT_EQ(answered->body, "ok");

    engine_.cancel(listening);
    EXPECT_EQ(engine_.activeTransfersTo("127.0.0.1", stream.port()), 0u);
    EXPECT_EQ(engine_.activeTransfers(), 0u);
}

}  // namespace
