/*
 * Unit tests for VTOStationFilter, the value that describes one station query. For each filter
 * type they check the route, the key that carries the identifier and the request parameters; they
 * also cover sort orders, localized matching, family and station-based filters, decoding from
 * service records, equality, hashing, archiving and the podcast country facet. Filters come from
 * the filterWithType and stationFilterWithType factories and are then changed through setters.
 * parameters() is read after each change, so every check shows what one filter would send.
 */
#include "service/VTOStationFilter.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <vector>

#include "foundation/Archive.h"
#include "foundation/Bundle.h"
#include "model/VTOStation.h"
#include "support/TestEnvironment.h"

using namespace vantuo;

namespace {

using Params = ns::Dictionary;

// Builds a station dictionary with the given uid, numeric type and family names, plus a fixed
// name; the family tests read this shape.
ns::Value station(std::string uid, unsigned type, std::vector<std::string> families) {
    ns::Array names;
    for (auto& f : families) names.emplace_back(f);
    return ns::Value::dict({{"uid", uid}, {"type", type}, {"familyNames", names}, {"name", "A station"}});
}

// Each case pairs a type with its expected route, filter key and parameters for the identifier X.
// Types without a key drop the identifier. Values past the known types, such as 18 and 200, have
// no route or key and send only sorttype.
TEST(VTOStationFilter, RouteKeyAndParametersOfEveryType) {
    struct Case {
        VTOStationFilterType type;
        std::optional<std::string> route;
        std::optional<std::string> key;
        Params params;  // made with the identifier "X" and the default sort
    };
    // Family types made without a station ignore X and send the --NOFAMILY-- marker. The podcasts
    // type sends a fixed facet and an empty query. The two bookmark-list types send
    // sortalphabetical instead of sorttype.
    const std::vector<Case> cases = {
        {VTOStationFilterTypeCountry, "search/stationsbycountry", "country", {{"country", "X"}, {"sorttype", "RANK"}}},
        {VTOStationFilterTypeCity, "search/stationsbycity", "city", {{"city", "X"}, {"sorttype", "RANK"}}},
        {VTOStationFilterTypeGenre, "search/stationsbygenre", "genre", {{"genre", "X"}, {"sorttype", "RANK"}}},
        {VTOStationFilterTypeTopic, "search/stationsbytopic", "topic", {{"topic", "X"}, {"sorttype", "RANK"}}},
        {VTOStationFilterTypeLanguage, "search/stationsbylanguage", "language", {{"language", "X"}, {"sorttype", "RANK"}}},
        {VTOStationFilterTypeSearch, "search/stations", "query", {{"query", "X"}, {"sorttype", "RANK"}}},
        {VTOStationFilterTypeFamily, "search/stationsbyfamily", std::nullopt,
         {{"family", "--NOFAMILY--"}, {"stationtype", "radio_station"}, {"sorttype", "RANK"}}},
        {VTOStationFilterTypeFamilyPodcasts, "search/stationsbyfamily", std::nullopt,
         {{"family", "--NOFAMILY--"}, {"stationtype", "podcast"}, {"sorttype", "RANK"}}},
        {VTOStationFilterTypeSimilarStations, "search/othersbookmarked", "station", {{"station", "X"}, {"sorttype", "RANK"}}},
        {VTOStationFilterTypeSimilarPodcasts, "search/othersbookmarked", "station", {{"station", "X"}, {"sorttype", "RANK"}}},
        {VTOStationFilterTypeLocal, "search/localstations", std::nullopt, {{"sorttype", "RANK"}}},
        {VTOStationFilterTypeEditorTips, "search/editorstips", std::nullopt, {{"sorttype", "RANK"}}},
        {VTOStationFilterTypePodcasts, "search/stations", std::nullopt,
         {{"facets", "stationType:PODCAST,country:USA"}, {"query", ""}, {"sorttype", "RANK"}}},
        {VTOStationFilterTypeTopStations, "search/topstations", std::nullopt, {{"sorttype", "RANK"}}},
        {VTOStationFilterTypeRecents, "user/recents", std::nullopt, {{"sorttype", "RANK"}}},
        {VTOStationFilterTypeMyStations, "user/bookmarks", "list", {{"list", "STATION"}, {"sortalphabetical", "false"}}},
        {VTOStationFilterTypeMyPodcasts, "user/bookmarks", "list", {{"list", "PODCAST"}, {"sortalphabetical", "false"}}},
        {VTOStationFilterTypeRecommended, "search/recommended", std::nullopt, {{"sorttype", "RANK"}}},
        {static_cast<VTOStationFilterType>(18), std::nullopt, std::nullopt, {{"sorttype", "RANK"}}},
        {static_cast<VTOStationFilterType>(200), std::nullopt, std::nullopt, {{"sorttype", "RANK"}}},
    };
    for (const auto& c : cases) {
        auto filter = VTOStationFilter::filterWithType(c.type, "X");
        EXPECT_EQ(filter->route(), c.route) << c.type;
        EXPECT_EQ(filter->filterKey(), c.key) << c.type;
        EXPECT_EQ(filter->parameters(), c.params) << c.type;
        EXPECT_EQ(filter->sortOrder(), VTOStationSortOrderRank);
        EXPECT_FALSE(filter->queryLocalized());

        // Every type may ask for localized matching.
        filter->setQueryLocalized(true);
        Params localized = c.params;
        localized["islocalized"] = "true";
        EXPECT_EQ(filter->parameters(), localized) << c.type;
    }
}

// The two bookmark-list types always use their list name as identifier, whatever is passed, and
// the podcasts type uses Podcast. Other types keep the given identifier and have none when none is
// given.
TEST(VTOStationFilter, ListTypesCarryTheirFixedIdentifier) {
    EXPECT_EQ(VTOStationFilter::filterWithType(VTOStationFilterTypeMyStations, "anything")->identifier(), "STATION");
    EXPECT_EQ(VTOStationFilter::filterWithType(VTOStationFilterTypeMyPodcasts)->identifier(), "PODCAST");
    EXPECT_EQ(VTOStationFilter::filterWithType(VTOStationFilterTypePodcasts, "x", "Podcasts")->identifier(), "Podcast");
    EXPECT_EQ(VTOStationFilter::filterWithType(VTOStationFilterTypeGenre, "Rock")->identifier(), "Rock");
    EXPECT_FALSE(VTOStationFilter::filterWithType(VTOStationFilterTypeGenre)->identifier());
}

// Sort orders 0, 1 and 2 give DEFAULT, STATION_NAME and RANK. The unknown order 7 gives no value,
// and then no sorttype parameter is sent.
TEST(VTOStationFilter, SortOrders) {
    auto genre = VTOStationFilter::filterWithType(VTOStationFilterTypeGenre, "Rock");
    const std::vector<std::pair<unsigned long, std::optional<std::string>>> cases = {
        {0, "DEFAULT"}, {1, "STATION_NAME"}, {2, "RANK"}, {7, std::nullopt}};
    for (const auto& [order, value] : cases) {
        genre->setSortOrder(static_cast<VTOStationSortOrder>(order));
        EXPECT_EQ(genre->sortValue(), value) << order;
        Params expected{{"genre", "Rock"}};
        if (value) expected["sorttype"] = *value;
        EXPECT_EQ(genre->parameters(), expected) << order;
    }

    // A bookmark-list filter expresses station-name order as sortalphabetical=true instead of a
    // sorttype.
    auto mine = VTOStationFilter::filterWithType(VTOStationFilterTypeMyStations);
    mine->setSortOrder(VTOStationSortOrderStationName);
    EXPECT_EQ(mine->parameters(), (Params{{"list", "STATION"}, {"sortalphabetical", "true"}}));
}

// A search filter without an identifier sends no query parameter, only the sort.
TEST(VTOStationFilter, SearchWithoutIdentifierSendsNoQuery) {
    EXPECT_EQ(VTOStationFilter::filterWithType(VTOStationFilterTypeSearch)->parameters(), (Params{{"sorttype", "RANK"}}));
}

// The family is the station's first family name, or --NOFAMILY-- when there is none, when
// familyNames is not a list, or when there is no station. Station type 0 gives radio_station and
// types 1 and 2 give podcast; the podcasts variant always gives podcast. The station itself is
// never sent as a parameter.
TEST(VTOStationFilter, FamilyParametersComeFromTheStation) {
    struct Case {
        VTOStationFilterType type;
        ns::Value station;
        std::string family, stationType;
    };
    const std::vector<Case> cases = {
        {VTOStationFilterTypeFamily, station("1", 0, {}), "--NOFAMILY--", "radio_station"},
        {VTOStationFilterTypeFamily, station("1", 0, {"Antenne", "Other"}), "Antenne", "radio_station"},
        {VTOStationFilterTypeFamily, station("1", 1, {"Antenne"}), "Antenne", "podcast"},
        {VTOStationFilterTypeFamily, station("1", 2, {}), "--NOFAMILY--", "podcast"},
        {VTOStationFilterTypeFamilyPodcasts, station("1", 0, {"Antenne"}), "Antenne", "podcast"},
        {VTOStationFilterTypeFamily, ns::Value(), "--NOFAMILY--", "radio_station"},
        {VTOStationFilterTypeFamily, ns::Value::dict({{"familyNames", "not a list"}}), "--NOFAMILY--", "radio_station"},
    };
    for (const auto& c : cases) {
        auto filter = VTOStationFilter::stationFilterWithType(c.type, c.station);
        const Params params = filter->parameters();
        EXPECT_EQ(params.at("family"), ns::Value(c.family)) << c.station;
        EXPECT_EQ(params.at("stationtype"), ns::Value(c.stationType)) << c.station;
        EXPECT_FALSE(params.count("station"));
    }
}

// A station filter reads the uid either from a decoded VTOStation held in the value or from the
// uid entry of a dictionary. In the dictionary case the number 4711 becomes the text 4711.
TEST(VTOStationFilter, StationFiltersTakeTheUidOfAStationValueOrDictionary) {
    auto decoded = mapping::JSONAdapter::modelOfClass<VTOStation>(
        *ns::Value::fromJSON(R"({"id": 4711, "name": "Radio", "stationType": "podcast", "family": ["Fam"]})"));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->uid(), "4711");

    auto similar = VTOStationFilter::stationFilterWithType(VTOStationFilterTypeSimilarStations, ns::Value(decoded));
    EXPECT_EQ(similar->identifier(), "4711");
    EXPECT_EQ(similar->parameters(), (Params{{"station", "4711"}, {"sorttype", "RANK"}}));

    auto fromDictionary = VTOStationFilter::stationFilterWithType(VTOStationFilterTypeSimilarPodcasts,
                                                                  ns::Value::dict({{"uid", 4711}}));
    EXPECT_EQ(fromDictionary->identifier(), "4711");

    // The family filter takes its station type from the decoded station, here podcast.
    auto family = VTOStationFilter::stationFilterWithType(VTOStationFilterTypeFamily, ns::Value(decoded));
    EXPECT_EQ(family->parameters().at("stationtype"), ns::Value("podcast"));
}

// A service record decodes with type 2 as genre and systemEnglish as identifier; localized becomes
// both the localized name and the description. Extra fields such as count are ignored, and the
// result equals the same filter made by the factory.
TEST(VTOStationFilter, DecodesFilterValuesOfTheService) {
    ns::Error error;
    auto filter = mapping::JSONAdapter::modelOfClass<VTOStationFilter>(
        *ns::Value::fromJSON(R"({"type": 2, "systemEnglish": "Pop", "localized": "Popmusik", "count": 12})"), &error);
    ASSERT_TRUE(filter) << error.localizedDescription();
    EXPECT_EQ(filter->type(), VTOStationFilterTypeGenre);
    EXPECT_EQ(filter->identifier(), "Pop");
    EXPECT_EQ(filter->localizedName(), "Popmusik");
    EXPECT_EQ(filter->description(), "Popmusik");
    EXPECT_EQ(filter->sortOrder(), VTOStationSortOrderRank);
    EXPECT_FALSE(filter->queryLocalized());
    EXPECT_EQ(*filter, *VTOStationFilter::filterWithType(VTOStationFilterTypeGenre, "Pop", "Popmusik"));

    // A record without a usable type does not decode.
    for (const char* bad : {R"({"type": null, "systemEnglish": "Pop"})", R"({"type": -1})", R"({"type": "genre"})"})
        EXPECT_FALSE(mapping::JSONAdapter::modelOfClass<VTOStationFilter>(*ns::Value::fromJSON(bad))) << bad;
}

// A copy is equal to the original and hashes the same. Changing the sort order, localized matching
// or station makes it unequal, and an archived filter decodes back equal, station included.
TEST(VTOStationFilter, EqualityHashAndArchiveCoverAllProperties) {
    auto a = VTOStationFilter::filterWithType(VTOStationFilterTypeGenre, "Rock", "Rock");
    auto b = std::static_pointer_cast<VTOStationFilter>(a->copy());
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(std::hash<VTOStationFilter>()(*a), std::hash<VTOStationFilter>()(*b));
    b->setSortOrder(VTOStationSortOrderStationName);
    EXPECT_NE(*a, *b);
    b = std::static_pointer_cast<VTOStationFilter>(a->copy());
    b->setQueryLocalized(true);
    EXPECT_NE(*a, *b);
    b = std::static_pointer_cast<VTOStationFilter>(a->copy());
    b->setStation(station("9", 0, {}));
    EXPECT_NE(*a, *b);

    auto decoded = ns::Archive::decode(ns::Archive::encode(ns::Value(std::shared_ptr<const VTOStationFilter>(b))));
    ASSERT_TRUE(decoded);
    auto back = decoded->getObjectAs<VTOStationFilter>();
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *b);
}

// Adds localizations for ten languages and checks that the podcasts facet names the country of the
// preferred language. pt-BR gives Portugal, and ja, like en, gives USA.
TEST(VTOStationFilter, PodcastFacetFollowsTheInterfaceLanguage) {
    vantuo::test::TempDir resources;
    for (const char* lang : {"en", "de", "da", "es", "fr", "it", "pl", "pt", "sv", "ja"})
        std::filesystem::create_directories(resources.path() / (std::string(lang) + ".lproj"));
    ::setenv("VANTUO_RESOURCES", resources.path().c_str(), 1);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"de", "Germany"}, {"da", "Denmark"}, {"es", "Spain"},  {"fr", "France"}, {"it", "Italy"},
        {"pl", "Poland"},  {"pt-BR", "Portugal"}, {"sv", "Sweden"}, {"ja", "USA"},   {"en", "USA"},
    };
    for (const auto& [language, country] : cases) {
        ::setenv("VANTUO_LANGUAGES", language.c_str(), 1);
        // The bundle is reset after each language change so the next filter reads the new
        // preference.
        ns::Bundle::resetForTesting();
        const Params params = VTOStationFilter::filterWithType(VTOStationFilterTypePodcasts)->parameters();
        EXPECT_EQ(params.at("facets"), ns::Value("stationType:PODCAST,country:" + country)) << language;
        EXPECT_EQ(params.at("query"), ns::Value(""));
    }
    ::unsetenv("VANTUO_RESOURCES");
    ::setenv("VANTUO_LANGUAGES", "en", 1);
    // Puts back the default English environment, because these variables are process-wide and
    // later tests read them.
    ns::Bundle::resetForTesting();
}

}  // namespace
