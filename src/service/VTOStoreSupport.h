#pragma once

// What the station, song, filter and user stores share: the session
// manager, reply checks and list decoding.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Value.h"
#include "mapping/JSONAdapter.h"

namespace vantuo {
class DiskURLCache;
class VTORadioSessionManager;
}  // namespace vantuo

namespace vantuo::stores {

std::shared_ptr<VTORadioSessionManager> sessionManager();

// The process-wide URL cache when it is the application's disk cache.
std::shared_ptr<DiskURLCache> sharedDiskURLCache();

// "success" equal to the number 1 (JSON 1 or true).
bool replySucceeded(const ns::Value& reply);

// A list of model values, all or nothing; absent for anything that is not
// an array of decodable records.
template <mapping::JSONSerializing M>
std::optional<std::vector<M>> decodeList(const ns::Value& json) {
    if (!json.isArray()) return std::nullopt;
    auto models = mapping::JSONAdapter::modelsOfClass<M>(json);
    if (!models) return std::nullopt;
    std::vector<M> values;
    values.reserve(models->size());
    for (const auto& m : *models) values.push_back(*m);
    return values;
}

// A decimal integer text ("42", "-1"); absent for anything else.
std::optional<long long> integerValue(std::string_view text);

// Removes the user default "user_account_cache" and writes the defaults, so
// the next account read is not answered from the stored response.
void dropAccountCacheFlag();

}  // namespace vantuo::stores
