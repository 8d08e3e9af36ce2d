#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "support/RealTime.h"
#include "net/CurlEngine.h"
#include "support/fakeservice/FakeWebService.h"

namespace vantuo::test {

// How long a fixture lets requests of the test before land: the shared
// bound, as their answers come late on a busy machine.
inline constexpr std::chrono::milliseconds kLateRequestWait{static_cast<long>(kRealTimeBound * 1000)};

// Waits, up to kLateRequestWait in all, until the process's engine has no
// transfer in flight to any of the services; returns one line for each
// address something is still in flight to.
inline std::vector<std::string> requestsStillInFlight(std::initializer_list<const FakeWebService*> services) {
    const auto deadline = std::chrono::steady_clock::now() + kLateRequestWait;
    std::vector<std::string> left;
    for (const FakeWebService* service : services) {
        const auto remaining = std::max(std::chrono::milliseconds(0),
                                        std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now()));
        for (const auto& [address, count] : service->waitForTransfers(net::CurlEngine::shared(), remaining))
            left.push_back(std::to_string(count) + " request(s) to " + address);
    }
    return left;
}

// Fails the current test for each line of `left`.
inline void failForRequestsInFlight(const std::vector<std::string>& left, std::string_view when) {
    for (const std::string& line : left)
        ADD_FAILURE() << line << " still in flight " << kLateRequestWait.count() << " ms " << when;
}

// A request a test's last step started may still be on its way to a
// service. Dropping the screens, stores and session managers that own it
// cancels it, and a request cancelled after it was sent still lands, in the
// next test, where no count of transfers in flight sees it coming: so a
// fixture lets such requests land before its tear-down drops anything.
inline void letRequestsLand(std::initializer_list<const FakeWebService*> services) {
    failForRequestsInFlight(requestsStillInFlight(services), "at the end of the test");
}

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
// transfers (a suite's long-lived stream) are not waited for. A request the
// previous tear-down cancelled is not in flight any more: fixtures whose
// tear-down cancels call letRequestsLand first.
template <class Base>
class SharedFakeService : public Base {
protected:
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
        const auto left = requestsStillInFlight({service_});
        Base::SetUp();
        service_->reset();
        failForRequestsInFlight(left, "after the previous test ended");
    }

    static inline FakeWebService* service_ = nullptr;
};

}  // namespace vantuo::test
