#pragma once

#include "foundation/Value.h"

namespace vantuo::demo {

// The demo's "others also bookmarked": the stations of the same kind
// (radio or podcast) as `of` that share a genre or a topic with it, those
// sharing the most first, then by rank; never `of` itself.
ns::Array similarStations(const ns::Array& catalogue, const ns::Value& of);

}  // namespace vantuo::demo
