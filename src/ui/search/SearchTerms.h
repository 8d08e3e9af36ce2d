#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vantuo {

// The latest search terms, oldest first; one list shared by the search
// screen and its results list.
using RecentSearchTerms = std::shared_ptr<std::vector<std::string>>;

// Moves `term` to the newest place (an equal entry goes first) and drops
// the oldest beyond five.
void recordSearchTerm(std::vector<std::string>& terms, const std::string& term);

// Characters (not bytes) of a UTF-8 term: "Köln" has four.
std::size_t searchTermLength(const std::string& term);

}  // namespace vantuo
