#pragma once

#include <string>

#include "data/ManagedObject.h"

namespace vantuo {

// One line of text for list cells, from a "Station" object: its country, its
// city and the names of its topics (a podcast) or genres (any other
// station), sorted by localized case-insensitive comparison and joined with
// ", ". Parts that are absent or empty are left out; ", " stands between two
// parts. A station with none of them gives "".
std::string detailsSummary(const cd::ManagedObject& station);

}  // namespace vantuo
