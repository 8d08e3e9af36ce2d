#pragma once

#include <gtest/gtest.h>

#include "net/CurlEngine.h"
#include "support/fakeservice/FakeWebService.h"

namespace vantuo::test {

// A fixture whose test suite shares one fake web service: started (and
// trusted by the process's engine) before the suite's first test, stopped
// after its last, and reset before every test.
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
        Base::SetUp();
        service_->reset();
    }

    static inline FakeWebService* service_ = nullptr;
};

}  // namespace vantuo::test
