/*
 * Checks that a station grouping decoded from JSON keeps only the match entries whose station
 * decodes, in their original order, and that a list of groupings decodes all or nothing, with the
 * error naming the failing index and property.
 */
#include "model/VTOStationGrouping.h"

#include <gtest/gtest.h>

#include "mapping/JSONAdapter.h"

using namespace vantuo;

namespace {

// Dereferences the parse result without a check, so this helper only takes literal JSON that
// parses.
ns::Value groupingJson(std::string_view text) { return *ns::Value::fromJSON(text); }

TEST(VTOStationGrouping, KeepsTheStationsThatDecodeInOrder) {
    // Of the six matches only the first and last give stations: the upper-case PODCAST type, a
    // missing station key, a null station and a non-object entry are all dropped, while the
    // lower-case podcast with a string id decodes.
    auto g = mapping::JSONAdapter::modelOfClass<VTOStationGrouping>(groupingJson(R"({"name": "Pop", "matches": [
        {"station": {"id": 1, "name": "One"}, "score": 3},
        {"station": {"id": 2, "stationType": "PODCAST"}},
        {"nostation": true},
        {"station": null},
        "text",
        {"station": {"id": "3", "name": "Three", "stationType": "podcast"}}]})"));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->name(), "Pop");
    ASSERT_EQ(g->stations().size(), 2u);
    EXPECT_EQ(g->stations()[0].name(), "One");
    EXPECT_EQ(g->stations()[1].uid(), "3");
    EXPECT_EQ(g->stations()[1].type(), VTOStationTypePodcast);
}

TEST(VTOStationGrouping, GroupedListIsAbsentWhenAGroupDoesNotDecode) {
    auto ok = mapping::JSONAdapter::modelsOfClass<VTOStationGrouping>(groupingJson(R"([
        {"name": "A", "matches": [{"station": {"id": 1}}]}, {"name": "B", "matches": []}, {"name": "C"}])"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->size(), 3u);
    // A grouping with no matches key still decodes, with an empty station list.
    EXPECT_TRUE((*ok)[2]->stations().empty());

    ns::Error error;
    // A null entry in matches, unlike the dropped string entry above, fails group B, so the whole
    // list fails and reports index 1 and property stations.
    EXPECT_FALSE(mapping::JSONAdapter::modelsOfClass<VTOStationGrouping>(groupingJson(R"([
        {"name": "A", "matches": [{"station": {"id": 1}}]},
        {"name": "B", "matches": [{"station": {"id": 2}}, null]}])"), &error));
    EXPECT_EQ(error.userInfo().at("index"), ns::Value(1));
    EXPECT_EQ(error.userInfo().at("property"), ns::Value("stations"));
    // A record whose matches is an object rather than an array, and which has no name, does not
    // decode.
    EXPECT_FALSE(mapping::JSONAdapter::modelOfClass<VTOStationGrouping>(groupingJson(R"({"matches": {"station": {}}})")));
}

}  // namespace
