#pragma once

// A station row of the local store that a list can play: a subdomain, a
// playable flag, a loaded record and one stream. The play-info the screens
// build from it is the real one, list context included.

#include <string>

#include "data/ManagedObject.h"
#include "data/ManagedObjectContext.h"
#include "foundation/Date.h"
#include "model/Model.h"

namespace vantuo::test {

inline cd::ManagedObjectPtr insertPlayableStation(const cd::ManagedObjectContextPtr& context, long long id,
                                                  const std::string& name, const std::string& streamAddress) {
    auto row = context->insertNewObject(model::kStationEntity);
    row->setValue("id", id);
    row->setValue("subdomain", "station" + std::to_string(id));
    row->setValue("name", name);
    row->setValue("playable", "PLAYABLE");
    row->setValue("lastModified", ns::Date::now());
    auto stream = context->insertNewObject(model::kStreamEntity);
    stream->setValue("streamURL", streamAddress);
    stream->setValue("original", false);
    stream->setValue("contentType", "audio/mpeg");
    row->addObject("streamURLs", stream);
    context->save();
    return row;
}

}  // namespace vantuo::test
