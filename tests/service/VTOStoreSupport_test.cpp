#include "service/VTOStoreSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/VTOStationGrouping.h"
#include "support/fakeservice/HostileFronts.h"

using namespace vantuo;

namespace {

// `count` entries of a few bytes.
ns::Value entries(int count) {
    ns::Array list;
    for (int i = 0; i < count; ++i) list.push_back(ns::Value::dict({{"id", 5000000 + i}}));
    return ns::Value(std::move(list));
}

ns::Value parsed(const std::string& text) {
    auto value = ns::Value::fromJSON(text);
    EXPECT_TRUE(value);
    return value.value_or(ns::Value());
}

// The size of the list at a path of keys and indexes ("categories.1.items").
std::size_t sizeAt(const ns::Value& reply, const std::string& path) {
    const ns::Value* value = &reply;
    std::stringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '.'))
        value = std::isdigit(static_cast<unsigned char>(part[0])) ? &(*value)[std::stoul(part)] : &value->get(part);
    return value->size();
}

// Every list a reply hands to an import holds at most the page asked for,
// whichever its place: the lists of a list of categories, a category's
// items, a bookmark list's items; and a reply's categories together hold
// at most a page. A list that fits is not copied.
TEST(VTOStoreSupport, EveryListOfAReplyIsCutToThePage) {
    struct Case {
        const char* what;
        ns::Value reply;
        std::size_t limit;
        std::vector<std::pair<std::string, std::size_t>> kept;  // list path, entries kept
        std::size_t dropped;
    };
    ns::Value highlights = parsed(test::hostile::manyHighlights(3, 600));
    ns::Value categoryItems = ns::Value::dict({{"categories", ns::Array{ns::Value::dict({{"items", entries(1500)}}),
                                                                        ns::Value::dict({{"items", entries(30)}})}}});
    ns::Value bookmarkItems =
        ns::Value::dict({{"stationBookmarks", ns::Value::dict({{"pageItems", entries(12)}, {"items", entries(1500)}})},
                         {"podcastBookmarks", ns::Value::dict({{"pageItems", entries(1001)}})}});
    ns::Value searchPage = ns::Value::dict({{"categories", ns::Array{ns::Value::dict({{"matches", entries(80)}}),
                                                                     ns::Value::dict({{"matches", entries(80)}})}}});
    std::vector<Case> cases = {
        {"highlights: a list of categories",
         highlights,
         1000,
         {{"@", 3}, {"0.stations", 600}, {"1.stations", 400}, {"2.stations", 0}},
         800},
        {"a category's items", categoryItems, 1000, {{"categories.0.items", 1000}, {"categories.1.items", 0}}, 530},
        {"a bookmark list's items",
         bookmarkItems,
         1000,
         {{"stationBookmarks.pageItems", 12}, {"stationBookmarks.items", 1000}, {"podcastBookmarks.pageItems", 1000}},
         501},
        {"the categories together", searchPage, 100, {{"categories.0.matches", 80}, {"categories.1.matches", 20}}, 60},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(stores::cutListsToPage(c.reply, c.limit), c.dropped);
        for (const auto& [path, size] : c.kept)
            EXPECT_EQ(path == "@" ? c.reply.size() : sizeAt(c.reply, path), size) << path;
    }
    // The stations kept are the reply's first.
    EXPECT_EQ(cases[0].reply[1].get("stations")[399].get("subdomain"), ns::Value("hl1x399"));

    // A reply within its page keeps its lists, shared with the caller's copy.
    ns::Value small = parsed(test::hostile::manyHighlights(2, 10));
    const ns::Value caller = small;
    EXPECT_EQ(stores::cutListsToPage(small, 1000), 0u);
    EXPECT_EQ(small.getArray(), caller.getArray());
}

// The store's lists decode at most their page also when the long list is
// inside a grouping.
TEST(VTOStoreSupport, AGroupingsStationsAreCutToThePage) {
    ns::Array matches;
    for (int i = 0; i < 300; ++i)
        matches.push_back(ns::Value::dict(
            {{"station", ns::Value::dict({{"id", 5000000 + i}, {"name", "S"}, {"stationType", "radio_station"}})}}));
    const ns::Value categories(ns::Array{ns::Value::dict({{"name", "G"}, {"matches", ns::Value(matches)}})});
    auto groupings = stores::decodeList<VTOStationGrouping>(categories, 20);
    ASSERT_TRUE(groupings);
    ASSERT_EQ(groupings->size(), 1u);
    EXPECT_EQ(groupings->front().stations().size(), 20u);
}

}  // namespace
