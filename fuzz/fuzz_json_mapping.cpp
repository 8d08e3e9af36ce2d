// A service response: JSON text, then the station, user and episode models
// built from it (one object or a list, as the endpoints return them).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/Value.h"
#include "mapping/JSONAdapter.h"
#include "model/VTOPodcastEpisode.h"
#include "model/VTOStation.h"
#include "model/VTOUser.h"

using namespace vantuo;

namespace {
template <class M>
void map(const ns::Value& json) {
    ns::Error error;
    if (json.isArray())
        (void)mapping::JSONAdapter::modelsOfClass<M>(json, &error);
    else
        (void)mapping::JSONAdapter::modelOfClass<M>(json, &error);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto json = ns::Value::fromJSON(text);
    if (!json) return 0;
    // What was read writes back as JSON that reads back.
    if (!ns::Value::fromJSON(json->toJSON())) __builtin_trap();
    map<VTOStation>(*json);
    map<VTOUser>(*json);
    map<VTOPodcastEpisode>(*json);
    return 0;
}
