#pragma once

// What the station, song, filter and user stores share: the session
// manager, reply checks and list decoding.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Value.h"
#include "mapping/JSONAdapter.h"
#include "rx/Signal.h"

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

// The service's error shape: an object with a non-zero "errorCode", or with
// a "success" that is not 1.
bool replyReportsFailure(const ns::Value& reply);

// The replies of a read, with the service's failure (whatever the HTTP
// status) as the error it is (vto_errorFromWebServiceResult): a list read
// from it would be no list at all, and shown as an empty one.
rx::Signal<ns::Value> failingOnServiceFailure(const rx::Signal<ns::Value>& replies);

// Cuts the station lists of a reply to the page of `limit` entries it asked
// for: the reply itself when it is a list, each of its "items",
// "pageItems", "matches" and "stations" and those of "stationBookmarks" and
// "podcastBookmarks"; and its categories (the reply's "categories", or the
// reply itself when it is a list of categories, as the highlights are): at
// most `limit` categories, whose lists together hold at most `limit`
// stations, in reply order. A list asks for a page, and what a reply holds
// beyond it would only cost memory and import time. Returns how many
// entries went.
std::size_t cutListsToPage(ns::Value& reply, std::size_t limit);

// A list of model values, all or nothing, of at most `limit` records (the
// page asked for); absent for anything that is not an array of decodable
// records.
template <mapping::JSONSerializing M>
std::optional<std::vector<M>> decodeList(const ns::Value& json, std::size_t limit = SIZE_MAX) {
    if (!json.isArray()) return std::nullopt;
    // The copy shares the reply's lists until a cut writes to one.
    ns::Value page = json;
    const bool cut = cutListsToPage(page, limit) > 0;
    auto models = mapping::JSONAdapter::modelsOfClass<M>(cut ? page : json);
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
