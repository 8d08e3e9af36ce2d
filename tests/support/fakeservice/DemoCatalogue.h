#pragma once

#include <string>

#include "foundation/Value.h"

namespace vantuo::test {

// The demo's own station, added to the fake service's catalogue by the demo
// service: a live station whose one stream is the demo tone station.
struct DemoCatalogue {
    static constexpr long long kStationID = 3001;
    static constexpr const char* kSubdomain = "vantuodemo";
    static constexpr const char* kName = "Vantuo Demo Radio";

    // The station record as the service answers it, streaming from
    // `streamURL`.
    static ns::Value station(const std::string& streamURL);
};

}  // namespace vantuo::test
