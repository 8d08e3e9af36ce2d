#pragma once

#include <string>
#include <string_view>

namespace cd {

// Orders fetch results by an attribute or a to-one key path ("station.name").
// Nil sorts first when ascending. Default compares as the store does (numbers
// by value, texts byte by byte); LocalizedCaseInsensitive compares texts as
// the user's language sorts them, ignoring case (the platform's
// localizedCaseInsensitiveCompare:). Rows that compare equal on every
// descriptor keep the order in which they were inserted.
struct SortDescriptor {
    enum class Comparator { Default, LocalizedCaseInsensitive };

    std::string key;
    bool ascending = true;
    Comparator comparator = Comparator::Default;

    SortDescriptor(std::string k, bool asc = true, Comparator c = Comparator::Default)
        : key(std::move(k)), ascending(asc), comparator(c) {}
    static SortDescriptor localized(std::string k, bool asc = true) {
        return SortDescriptor(std::move(k), asc, Comparator::LocalizedCaseInsensitive);
    }
};

// The comparison behind Comparator::LocalizedCaseInsensitive: <0, 0 or >0.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

}  // namespace cd
