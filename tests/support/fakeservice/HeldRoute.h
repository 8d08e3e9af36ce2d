#pragma once

#include <functional>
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
    using Pick = std::function<bool(const RecordedRequest&)>;

    HeldRoute(FakeWebService& service, std::string route, std::optional<FakeResponse> answer = std::nullopt)
        : HeldRoute(service,
                    Pick([route = std::move(route)](const RecordedRequest& r) {
                        return r.path.find(route) != std::string::npos;
                    }),
                    std::move(answer)) {}
    // Holds the requests `holds` picks; `others` answers the rest (nothing:
    // the catalogue).
    HeldRoute(FakeWebService& service, Pick holds, std::optional<FakeResponse> answer,
              FakeWebService::Responder others = nullptr)
        : service_(service) {
        std::shared_future<void> opened = gate_.get_future().share();
        service_.setResponder([holds = std::move(holds), opened, answer = std::move(answer), others = std::move(others)](
                                  const RecordedRequest& request,
                                  const FakeWebService::CatalogueAnswer& catalogue) -> std::optional<FakeResponse> {
            if (!holds(request)) return others ? others(request, catalogue) : std::nullopt;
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
