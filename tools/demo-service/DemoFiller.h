#pragma once

#include <cstddef>
#include <vector>

#include "foundation/Value.h"

namespace vantuo::demo {

// Generated stations that fill the demo catalogue's pop genre past a few
// pages, so the paged station lists page while the listener scrolls: each
// a playable station of its own name, city and rank, streaming the pop tone
// channel. Ids from 40000, ranks after the catalogue's.
struct DemoFiller {
    static constexpr std::size_t kCount = 260;
    static constexpr long long kFirstId = 40000;
    static constexpr const char* kGenre = "Pop";

    static std::vector<ns::Value> stations(std::size_t count = kCount);
};

}  // namespace vantuo::demo
