// The filter store against the fake web service: filter values of each
// type, the short lists and the cities of a country.

#include "service/VTOStationFilterStore.h"

#include <gtest/gtest.h>

#include "service/StoreFixture.h"

using namespace vantuo;

namespace {

using vantuo::test::FakeResponse;

// Fixture over the shared filter store, with the fake service and helpers inherited from
// StoreTest.
class FilterStoreTest : public vantuo::test::StoreTest {
protected:
    std::shared_ptr<VTOStationFilterStore> store() { return VTOStationFilterStore::sharedStore(); }

    // Builds n genre records; record i has systemEnglish Genre i and localized Gattung i, so
    // record 0 identifies as Genre 0.
    static ns::Value records(int n) {
        ns::Array list;
        for (int i = 0; i < n; ++i)
            list.push_back(ns::Value::dict({{"systemEnglish", "Genre " + std::to_string(i)},
                                            {"localized", "Gattung " + std::to_string(i)}}));
        return ns::Value(std::move(list));
    }
};

// Each listed type maps to its lookup route. Every filter decoded from that route has the
// requested type, rank sorting and no localized matching.
TEST_F(FilterStoreTest, EveryTypeHasItsRouteAndGivesFiltersOfThatType) {
    const std::vector<std::pair<VTOStationFilterType, std::string>> routes = {
        {VTOStationFilterTypeCountry, "search/getcountries"}, {VTOStationFilterTypeCity, "search/getcities"},
        {VTOStationFilterTypeGenre, "search/getgenres"},      {VTOStationFilterTypeTopic, "search/getTopics"},
        {VTOStationFilterTypeLanguage, "search/getlanguages"},
    };
    for (const auto& [type, route] : routes) {
        SCOPED_TRACE(route);
        EXPECT_EQ(VTOStationFilterStore::typeToPath(type), route);
        auto filters = valueOf(store()->fetchAllFiltersFor(type));
        ASSERT_TRUE(filters);
        ASSERT_FALSE(filters->empty());
        for (const auto& f : *filters) {
            EXPECT_EQ(f->type(), type);
            EXPECT_EQ(f->sortOrder(), VTOStationSortOrderRank);
            EXPECT_FALSE(f->queryLocalized());
        }
        // A request without parameters of its own carries neither key nor
        // locale.
        auto sent = service_->lastRequest(route);
        ASSERT_TRUE(sent);
        EXPECT_FALSE(sent->hasParam("apikey"));
    }
    // The search type has no lookup route and gives an empty path; the topic type's list parameter
    // is topic.
    EXPECT_EQ(VTOStationFilterStore::typeToPath(VTOStationFilterTypeSearch), "");
    EXPECT_EQ(VTOStationFilterStore::typeToListParam(VTOStationFilterTypeTopic), "topic");
}

// The identifier is the record's systemEnglish and the localized name is its localized field; the
// extra field is ignored. The station store then sends the identifier as the genre parameter.
TEST_F(FilterStoreTest, IdentifierIsTheEnglishNameAndGoesOnToTheStationStore) {
    service_->script("search/getgenres",
                     FakeResponse::json(json(R"([{"systemEnglish": "Rock", "localized": "Felsen", "extra": 1}])")), 1);
    auto filters = valueOf(store()->fetchAllFiltersFor(VTOStationFilterTypeGenre));
    ASSERT_TRUE(filters);
    ASSERT_EQ(filters->size(), 1u);
    EXPECT_EQ((*filters)[0]->identifier(), "Rock");
    EXPECT_EQ((*filters)[0]->localizedName(), "Felsen");

    valueOf(VTOStationStore::sharedStore()->fetchStationsWithFilter((*filters)[0]));
    EXPECT_EQ(service_->lastRequest("search/stationsbygenre")->param("genre"), "Rock");
}

// The short list is requested with the list name genre and a page size of 12. With 20 records the
// result is cut to 12, with 5 all five are kept, and order is preserved because the first filter
// is Genre 0.
TEST_F(FilterStoreTest, TopListsKeepTheFirstNRecords) {
    for (int given : {20, 5}) {
        service_->script("search/getshortlist", FakeResponse::json(records(given)), 1);
        auto filters = valueOf(store()->fetchTopFiltersFor(VTOStationFilterTypeGenre, 12));
        auto sent = service_->lastRequest("search/getshortlist");
        EXPECT_EQ(sent->param("list"), "genre");
        EXPECT_EQ(sent->param("sizeperpage"), "12");
        ASSERT_TRUE(filters);
        EXPECT_EQ(filters->size(), static_cast<std::size_t>(std::min(given, 12)));
        EXPECT_EQ(filters->front()->identifier(), "Genre 0");
    }
}

// A country's cities are requested with the country's identifier and RANK sort, and every result
// is a city filter.
TEST_F(FilterStoreTest, CitiesOfACountry) {
    auto germany = VTOStationFilter::filterWithType(VTOStationFilterTypeCountry, std::string("Germany"));
    auto cities = valueOf(store()->fetchCitiesForCountryFilter(germany));
    auto sent = service_->lastRequest("search/getcities");
    EXPECT_EQ(sent->param("country"), "Germany");
    EXPECT_EQ(sent->param("sorttype"), "RANK");
    ASSERT_TRUE(cities);
    ASSERT_FALSE(cities->empty());
    for (const auto& c : *cities) EXPECT_EQ(c->type(), VTOStationFilterTypeCity);
}

// A reply that is not a list, that holds a non-record, or whose systemEnglish is not text delivers
// one empty value instead of an error. A 500 from the service fails with error code -1.
TEST_F(FilterStoreTest, RepliesThatDoNotDecodeGiveNoListAndFailuresPassThrough) {
    for (const char* body : {R"({"genres": []})", R"([{"systemEnglish": "Rock"}, "not a record"])",
                             R"([{"systemEnglish": ["Rock"]}])"}) {
        service_->script("search/getgenres", FakeResponse::json(json(body)), 1);
        auto o = await(store()->fetchAllFiltersFor(VTOStationFilterTypeGenre));
        ASSERT_EQ(o.values.size(), 1u) << body;
        EXPECT_FALSE(o.values[0]) << body;
    }
    service_->script("search/getgenres", FakeResponse::error(500, 0, "down"), 1);
    auto failed = await(store()->fetchAllFiltersFor(VTOStationFilterTypeGenre));
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->code(), -1);
}

}  // namespace
