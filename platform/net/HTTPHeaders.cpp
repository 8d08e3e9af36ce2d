/*
 * Keeps header fields in a std::map ordered by CaseInsensitiveLess, so lookups by any spelling
 * find the one entry. set and add check that the name is an HTTP token and the value has no CR, LF
 * or NUL before touching the map, so refused input leaves every field as it was. Equality compares
 * the counts, then walks both maps side by side in their shared order.
 */
#include "net/HTTPHeaders.h"

#include <algorithm>

namespace net {

namespace {

// Only ASCII 'A' to 'Z' are folded; bytes above 127 compare unchanged, so non-ASCII letters of
// different case stay distinct names.
unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

bool isTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    // OR-ing 0x20 maps 'A'..'Z' onto 'a'..'z' and leaves lowercase as it is, so one range test
    // covers both cases.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return lower(static_cast<unsigned char>(x)) < lower(static_cast<unsigned char>(y));
    });
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
           });
}

HTTPHeaders::HTTPHeaders(std::initializer_list<std::pair<std::string, std::string>> fields) {
    for (const auto& [name, value] : fields) set(name, value);
}

bool HTTPHeaders::isValidName(std::string_view name) {
    return !name.empty() &&
           std::all_of(name.begin(), name.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); });
}

bool HTTPHeaders::isValidValue(std::string_view value) {
    // The explicit length 3 makes the NUL part of the searched set; built from the literal alone,
    // the view would stop at the NUL and test only CR and LF.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool HTTPHeaders::set(std::string_view name, std::string_view value) {
    if (!isValidName(name) || !isValidValue(value)) return false;
    // On a hit only the value is replaced, so the name keeps its first spelling: setting
    // "content-type" after "Content-Type" still stores "Content-Type".
    auto it = fields_.find(name);
    if (it != fields_.end()) {
        it->second = std::string(value);
    } else {
        fields_.emplace(std::string(name), std::string(value));
    }
    return true;
}

bool HTTPHeaders::add(std::string_view name, std::string_view value) {
    if (!isValidName(name) || !isValidValue(value)) return false;
    auto it = fields_.find(name);
    if (it == fields_.end()) return set(name, value);
    // For example, add("Accept", "a") then add("accept", "b") leaves "Accept" holding "a, b".
    it->second.append(", ").append(value);
    return true;
}

void HTTPHeaders::remove(std::string_view name) {
    auto it = fields_.find(name);
    if (it != fields_.end()) fields_.erase(it);
}

std::optional<std::string> HTTPHeaders::value(std::string_view name) const {
    auto it = fields_.find(name);
    if (it == fields_.end()) return std::nullopt;
    return it->second;
}

bool HTTPHeaders::operator==(const HTTPHeaders& o) const {
    if (fields_.size() != o.fields_.size()) return false;
    // Both maps are sorted by the same comparator, so walking them in step pairs up entries with
    // matching names; names match ignoring case, values must match exactly.
    for (auto a = fields_.begin(), b = o.fields_.begin(); a != fields_.end(); ++a, ++b) {
        if (!equalsIgnoringCase(a->first, b->first) || a->second != b->second) return false;
    }
    return true;
}

}  // namespace net
