/*
 * Ranks catalogue records by how many genre and topic tags they share with one record. tagsOf
 * turns a record's "genres" and "topics" arrays into one set of field-prefixed strings.
 * similarStations keeps the records of the same podcast-or-radio kind that share at least one tag,
 * skipping any with the same id. It then sorts them by shared count, most first, and by rank.
 */
#include "demo-service/DemoSimilar.h"

#include <algorithm>
#include <set>
#include <string>

namespace vantuo::demo {

namespace {

std::set<std::string> tagsOf(const ns::Value& record) {
    std::set<std::string> tags;
    // The field prefix keeps a genre and a topic of the same word apart, so "genres:jazz" never
    // matches "topics:jazz".
    for (const char* field : {"genres", "topics"})
        if (const ns::Array* values = record.get(field).getArray())
            for (const ns::Value& v : *values) tags.insert(std::string(field) + ":" + v.asString());
    return tags;
}

bool isPodcast(const ns::Value& record) { return record.get("stationType").asString() == "podcast"; }

}  // namespace

ns::Array similarStations(const ns::Array& catalogue, const ns::Value& of) {
    const std::set<std::string> wanted = tagsOf(of);
    const std::string id = of.get("id").asString();
    struct Match {
        std::size_t shared;
        long long rank;
        const ns::Value* record;
    };
    std::vector<Match> matches;
    for (const ns::Value& record : catalogue) {
        if (record.get("id").asString() == id || isPodcast(record) != isPodcast(of)) continue;
        std::size_t shared = 0;
        for (const std::string& tag : tagsOf(record)) shared += wanted.count(tag);
        // A record without a rank gets 1 << 30, which puts it after the ranked ones that share as
        // many tags.
        if (shared > 0) matches.push_back({shared, record.get("rank").asInt(1 << 30), &record});
    }
    // The sort is stable, so records equal in both count and rank stay in catalogue order.
    std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        return a.shared != b.shared ? a.shared > b.shared : a.rank < b.rank;
    });
    ns::Array out;
    for (const Match& m : matches) out.push_back(*m.record);
    return out;
}

}  // namespace vantuo::demo
