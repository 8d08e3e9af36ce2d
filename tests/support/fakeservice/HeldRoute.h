#pragma once

#include <future>
#include <optional>
#include <string>

#include "FakeWebService.h"

namespace vantuo::test {

// Holds the service's answers to the requests whose path contains `route`
// until released: a loopback answer can arrive while the test is still
// looking at the state before it, however short a delay the service waits.
// The answer is the catalogue's, or `answer` when one is given.
class HeldRoute {
public:
    HeldRoute(FakeWebService& service, std::string route, std::optional<FakeResponse> answer = std::nullopt)
        : service_(service) {
        std::shared_future<void> opened = gate_.get_future().share();
        service_.setResponder(
            [route = std::move(route), opened, answer = std::move(answer)](
                const RecordedRequest& request, const auto& catalogue) -> std::optional<FakeResponse> {
                if (request.path.find(route) == std::string::npos) return std::nullopt;
                opened.wait();
                return answer ? *answer : catalogue(request);
            });
    }
    HeldRoute(const HeldRoute&) = delete;
    HeldRoute& operator=(const HeldRoute&) = delete;
    ~HeldRoute() {
        release();
        service_.setResponder(nullptr);
    }
    void release() {
        if (released_) return;
        released_ = true;
        gate_.set_value();
    }

private:
    FakeWebService& service_;
    std::promise<void> gate_;
    bool released_ = false;
};

}  // namespace vantuo::test
