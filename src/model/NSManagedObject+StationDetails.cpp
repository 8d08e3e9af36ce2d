/*
 * Collects the non-empty string names of a station's topics or genres, sorts them and joins them.
 * It then joins country, city and that list with ", ", skipping parts that are empty.
 */
#include "model/NSManagedObject+StationDetails.h"

#include <algorithm>
#include <vector>

#include "data/SortDescriptor.h"

namespace vantuo {

std::string detailsSummary(const cd::ManagedObject& station) {
    std::vector<std::string> names;
    // Only the exact type "podcast" picks topics; any other type, or none, uses genres.
    const char* grouping = station.value("type").asString() == "podcast" ? "topics" : "genres";
    for (const auto& g : station.objects(grouping)) {
        auto name = g->value("name");
        if (name.isString() && !name.getString()->empty()) names.push_back(*name.getString());
    }
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return cd::localizedCaseInsensitiveCompare(a, b) < 0;
    });
    std::string joinedNames;
    for (const auto& n : names) {
        if (!joinedNames.empty()) joinedNames += ", ";
        joinedNames += n;
    }
    std::string out;
    for (const std::string& part : {station.value("country").asString(), station.value("city").asString(), joinedNames}) {
        if (part.empty()) continue;
        if (!out.empty()) out += ", ";
        out += part;
    }
    return out;
}

}  // namespace vantuo
