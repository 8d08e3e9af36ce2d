/*
 * Keeps the latest-terms list in order and counts the characters of a UTF-8 term.
 */
#include "ui/search/SearchTerms.h"

#include <algorithm>

#include "ui/search/SearchNames.h"

namespace vantuo {

void recordSearchTerm(std::vector<std::string>& terms, const std::string& term) {
    // Every equal entry goes first, so [a, b, c] with b becomes [a, c, b].
    terms.erase(std::remove(terms.begin(), terms.end(), term), terms.end());
    terms.push_back(term);
    while (terms.size() > kMaxRecentSearchTerms) terms.erase(terms.begin());
}

std::size_t searchTermLength(const std::string& term) {
    // Counts the bytes that are not continuation bytes (10xxxxxx).
    return static_cast<std::size_t>(
        std::count_if(term.begin(), term.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace vantuo
