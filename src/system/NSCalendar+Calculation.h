#pragma once

#include <cstdint>

#include "foundation/Date.h"

namespace vantuo {

// Whole local calendar days from `from` to `to`, whatever the times of day
// (yesterday 23:59 to today 00:01 is 1). A negative difference wraps around
// as an unsigned number, so callers that compare it see a very large value.
std::uint64_t daysWithinEraFromDate(ns::Date from, ns::Date to);

}  // namespace vantuo
