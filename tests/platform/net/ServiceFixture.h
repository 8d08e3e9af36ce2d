#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>

#include "foundation/DispatchQueue.h"
#include "foundation/Paths.h"
#include "foundation/RunLoop.h"
#include "net/CurlEngine.h"
#include "net/HTTPCookieStorage.h"
#include "net/URLCache.h"
#include "net/URLSession.h"
#include "support/RealTime.h"
#include "support/TestEnvironment.h"
#include "support/fakeservice/FakeWebService.h"
#include "support/fakeservice/SharedFakeService.h"

namespace vantuo::test {

// Two fake services on two ports (for redirects that change the port), both
// trusted by the process's engine; a fresh home, jar and cache per test.
class ServiceTest : public Sandbox {
protected:
    static void SetUpTestSuite() {
        service_ = new FakeWebService();
        other_ = new FakeWebService();
        ASSERT_TRUE(service_->start()) << service_->lastError();
        ASSERT_TRUE(other_->start()) << other_->lastError();
        // One bundle with both authorities; one map with both ports.
        bundle_ = new TempDir();
        const auto bundleFile = bundle_->path() / "authorities.pem";
        std::ofstream out(bundleFile);
        for (auto* s : {service_, other_}) out << std::ifstream(s->caBundlePath()).rdbuf();
        out.close();
        auto& engine = net::CurlEngine::shared();
        engine.setHostsMap(service_->hostsMap() + "," + other_->hostsMap());
        engine.setCABundle(bundleFile.string());
    }
    static void TearDownTestSuite() {
        delete service_;
        delete other_;
        delete bundle_;
        service_ = other_ = nullptr;
        bundle_ = nullptr;
    }

    void SetUp() override {
        // As SharedFakeService's set-up: the previous test's requests land
        // before the reset, and their replies with the old run loop.
        const auto left = requestsStillInFlight({service_, other_});
        Sandbox::SetUp();
        for (auto* s : {service_, other_}) s->reset();
        failForRequestsInFlight(left, "after the previous test ended");
        net::HTTPCookieStorage::resetSharedForTesting();
        net::URLCache::resetSharedForTesting();
    }
    void TearDown() override {
        net::HTTPCookieStorage::resetSharedForTesting();
        net::URLCache::resetSharedForTesting();
        Sandbox::TearDown();
    }

    static bool waitFor(const std::function<bool()>& done, double seconds = vantuo::test::kRealTimeBound) {
        return ns::RunLoop::main().runUntil(done, seconds);
    }

    static ns::URL url(const std::string& text) { return *ns::URL::parse(text); }

    // The outcome of a data task with a completion handler.
    struct Result {
        std::mutex mutex;
        ns::Data data;
        std::optional<net::HTTPURLResponse> response;
        std::optional<ns::Error> error;
        std::atomic<int> calls{0};
        std::string body() {
            std::lock_guard lock(mutex);
            return std::string(data.begin(), data.end());
        }
    };

    static std::shared_ptr<Result> load(const std::shared_ptr<net::URLSession>& session, const net::URLRequest& request,
                                        double seconds = vantuo::test::kRealTimeBound) {
        auto result = std::make_shared<Result>();
        auto task = session->dataTaskWithRequest(
            request, [result](const ns::Data& d, const std::optional<net::HTTPURLResponse>& r,
                              const std::optional<ns::Error>& e) {
                std::lock_guard lock(result->mutex);
                result->data = d;
                result->response = r;
                result->error = e;
                ++result->calls;
            });
        task->resume();
        EXPECT_TRUE(waitFor([&] { return result->calls.load() > 0; }, seconds)) << request.url().absoluteString();
        return result;
    }

    // A session whose messages arrive on the main run loop.
    static std::shared_ptr<net::URLSession> mainSession(
        net::URLSessionConfiguration config = net::URLSessionConfiguration::defaultSessionConfiguration(),
        std::weak_ptr<net::URLSessionDelegate> delegate = {}) {
        return net::URLSession::sessionWithConfiguration(std::move(config), std::move(delegate), ns::DispatchQueue::main());
    }

    static FakeWebService* service_;
    static FakeWebService* other_;
    static TempDir* bundle_;
};

inline FakeWebService* ServiceTest::service_ = nullptr;
inline FakeWebService* ServiceTest::other_ = nullptr;
inline TempDir* ServiceTest::bundle_ = nullptr;

}  // namespace vantuo::test
