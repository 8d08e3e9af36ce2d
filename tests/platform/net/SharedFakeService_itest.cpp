// A request one test starts and leaves on its way to the shared fake
// service lands before the next test's reset, not in the next test; a
// stream to another server, open across the two, is not waited for.
#include "support/RealTime.h"
#include "support/fakeservice/SharedFakeService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/RunLoop.h"
#include "net/CurlEngine.h"
#include "support/TestEnvironment.h"
#include "support/icy/ScriptedServer.h"

namespace {

using namespace std::chrono_literals;
using vantuo::test::FakeResponse;
using vantuo::test::RecordedRequest;
using vantuo::test::icy::Script;
using vantuo::test::icy::ScriptedServer;

class LateGate {
public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    bool waitFor(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// When the late reply may go: the next test's set-up has begun, and then
// has ended. With the set-up waiting for the reply, it cannot end first, so
// the reply goes a second later.
struct NextSetUp {
    LateGate begun, ended;
    LateGate answered;
};

struct Reply : net::TransferHandler {
    std::optional<int> status;
    bool complete = false;
    void transferDidReceiveResponse(const net::HTTPURLResponse& r) override { status = static_cast<int>(r.statusCode()); }
    void transferDidReceiveData(const ns::Data&) override {}
    void transferDidComplete(const std::optional<ns::Error>&) override { complete = true; }
};

class LateRequestTest : public vantuo::test::SharedFakeService<vantuo::test::Sandbox> {
protected:
    static void SetUpTestSuite() {
        SharedFakeService::SetUpTestSuite();
        stream_ = new ScriptedServer();
        stream_->setDefault(Script::http({"Content-Type: audio/mpeg"}).stall());
    }
    static void TearDownTestSuite() {
        if (next_) {
            next_->begun.open();
            next_->ended.open();
        }
        if (streamId_) net::CurlEngine::shared().cancel(streamId_);
        streamId_ = 0;
        delete stream_;
        stream_ = nullptr;
        SharedFakeService::TearDownTestSuite();
        next_.reset();
    }
    void SetUp() override {
        const auto next = next_;
        if (next) next->begun.open();
        SharedFakeService::SetUp();
        if (next) next->ended.open();
    }

    static std::shared_ptr<Reply> post(const std::string& route, const std::string& form) {
        net::URLRequest request(*ns::URL::parse(service_->apiURL(route)));
        request.setHTTPMethod("POST");
        request.setValue("application/x-www-form-urlencoded", "Content-Type");
        request.setHTTPBody(ns::Data(form.begin(), form.end()));
        auto reply = std::make_shared<Reply>();
        net::CurlEngine::shared().start(request, reply);
        return reply;
    }

    static inline ScriptedServer* stream_ = nullptr;
    static inline net::CurlEngine::TransferId streamId_ = 0;
    static inline std::shared_ptr<NextSetUp> next_;
};

// The last step registers an account and the test ends at once; the service
// has the request, its answer (which stores the account) is held.
TEST_F(LateRequestTest, aTestEndsWithARegistrationOnItsWay) {
    net::URLRequest listen(*ns::URL::parse(stream_->url("/live")));
    streamId_ = net::CurlEngine::shared().start(listen, std::make_shared<Reply>());

    next_ = std::make_shared<NextSetUp>();
    service_->setResponder([next = next_](const RecordedRequest& r, const auto& catalogue) -> std::optional<FakeResponse> {
        if (r.path.find("user/register") == std::string::npos) return std::nullopt;
        next->begun.waitFor(30s);
        next->ended.waitFor(1s);
        FakeResponse answer = catalogue(r);
        next->answered.open();
        return answer;
    });
    post("user/register", "email=late%40vantuo.test&login=late&password=secret1&termsofuse=true&dataprotect=true");
    ASSERT_TRUE(ns::RunLoop::main().runUntil([] { return service_->requestCount("user/register") == 1; },
                                             vantuo::test::kRealTimeBound));
}

// The account the previous test's late answer stored was gone with the
// reset, and the stream to the other server is still open.
TEST_F(LateRequestTest, theNextTestFindsTheServiceAsItsFixturesHaveIt) {
    if (!next_) GTEST_SKIP() << "runs after aTestEndsWithARegistrationOnItsWay";
    ASSERT_TRUE(next_->answered.waitFor(15s));
    service_->setResponder(nullptr);
    EXPECT_EQ(net::CurlEngine::shared().activeTransfersTo("127.0.0.1", stream_->port()), 1u);

    auto login = post("user/login", "login=late&password=secret1");
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return login->complete; }, vantuo::test::kRealTimeBound));
    EXPECT_EQ(login->status, 400) << "an account the previous test's request stored outlived the reset";
}

}  // namespace
