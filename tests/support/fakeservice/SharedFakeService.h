#pragma once

#include <gtest/gtest.h>

#include <chrono>

#include "net/CurlEngine.h"
#include "support/fakeservice/FakeWebService.h"

namespace vantuo::test {

// A fixture whose test suite shares one fake web service: started (and
// trusted by the process's engine) before the suite's first test, stopped
// after its last, and reset before every test.
//
// A request the previous test's last step started may still be on its way
// to the service: before the reset, the set-up waits (bounded) until the
// engine has nothing in flight to the service's own address, so such a
// request lands, and changes the service's state, before the reset and not
// in this test. The wait comes before the base's set-up, so the reply is
// queued by then and a Sandbox's fresh run loop drops it. Other servers'
// transfers (a suite's long-lived stream) are not waited for.
template <class Base>
class SharedFakeService : public Base {
protected:
    static constexpr std::chrono::milliseconds kLateRequestWait{5000};

    static void SetUpTestSuite() {
        Base::SetUpTestSuite();
        service_ = new FakeWebService();
        ASSERT_TRUE(service_->start()) << service_->lastError();
        service_->installInEngine(net::CurlEngine::shared());
    }
    static void TearDownTestSuite() {
        delete service_;
        service_ = nullptr;
        Base::TearDownTestSuite();
    }

    void SetUp() override {
        const auto left = service_->waitForTransfers(net::CurlEngine::shared(), kLateRequestWait);
        Base::SetUp();
        service_->reset();
        for (const auto& [address, count] : left) {
            ADD_FAILURE() << count << " request(s) to " << address << " still in flight "
                          << kLateRequestWait.count() << " ms after the previous test ended";
        }
    }

    static inline FakeWebService* service_ = nullptr;
};

}  // namespace vantuo::test
