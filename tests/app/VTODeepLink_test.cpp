// How links of the own scheme and of the web pages are read and what each
// opens (no network).

#include <gtest/gtest.h>

#include "app/VTODeepLink.h"

using namespace vantuo;

namespace vantuo {
// Found by the test printer through the metadata's namespace.
void PrintTo(const std::optional<VTODeepLinkMetadata>& m, std::ostream* os) {
    // A missing result prints as "none" and an absent identifier or title prints as "-", so a
    // failed comparison shows which side found no link and which field differed.
    if (!m) {
        *os << "none";
        return;
    }
    *os << "type " << m->type << " id " << m->identifier.value_or("-") << " title " << m->title.value_or("-");
}
}  // namespace vantuo

namespace {

using namespace vantuo::deeplink;

// Parses a link the test expects to be valid. A failed parse is recorded as a failure naming the
// text and yields a default URL, so the test goes on without reading an empty optional.
ns::URL url(const char* text) {
    auto parsed = ns::URL::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(ns::URL());
}

// One row of a table: a link's text and the metadata it must yield. Here nullopt covers both a URL
// that names nothing and text that does not parse as a URL.
struct LinkCase {
    const char* link;
    std::optional<VTODeepLinkMetadata> expected;
};

TEST(DeepLinkMetadata, EachFormReadsItsTypeIdentifierAndTitle) {
    const LinkCase cases[] = {
        // The own scheme carries identifier and title in the path.
        {"vantuo://list.stations.genre/Rock/Rock%20Music", VTODeepLinkMetadata{VTODeepLinkTypeGenre, "Rock", "Rock Music"}},
        {"vantuo://list.stations.language/German/Deutsch", VTODeepLinkMetadata{VTODeepLinkTypeLanguage, "German", "Deutsch"}},
        {"vantuo://list.stations.topic/News/Nachrichten", VTODeepLinkMetadata{VTODeepLinkTypeTopic, "News", "Nachrichten"}},
        {"vantuo://list.stations.city/Hamburg/Hamburg", VTODeepLinkMetadata{VTODeepLinkTypeCity, "Hamburg", "Hamburg"}},
        {"vantuo://list.stations.country/Austria/Österreich", std::nullopt},  // not a URL: unencoded letters
        {"vantuo://list.stations.country/Austria/%C3%96sterreich",
         VTODeepLinkMetadata{VTODeepLinkTypeCountry, "Austria", "Österreich"}},
        // A web page names the list once: identifier and title alike.
        {"https://www.vantuo.de/genre/rock", VTODeepLinkMetadata{VTODeepLinkTypeGenre, "rock", "rock"}},
        {"https://www.vantuo.fr/langue/francais", VTODeepLinkMetadata{VTODeepLinkTypeLanguage, "francais", "francais"}},
        {"https://www.vantuo.se/amne/nyheter", VTODeepLinkMetadata{VTODeepLinkTypeTopic, "nyheter", "nyheter"}},
        {"https://www.vantuo.pl/kraj/polska", VTODeepLinkMetadata{VTODeepLinkTypeCountry, "polska", "polska"}},
        // "/by/" is the Danish city page.
        {"https://www.vantuo.dk/by/aarhus", VTODeepLinkMetadata{VTODeepLinkTypeCity, "aarhus", "aarhus"}},
        // Fewer than three components name no list.
        {"https://www.vantuo.de/genre/", std::nullopt},
        {"vantuo://list.stations.genre/Rock", std::nullopt},
        // A list segment wins over a station segment.
        {"https://www.vantuo.de/genre/rock?next=vantuo://station/abc", VTODeepLinkMetadata{VTODeepLinkTypeGenre, "rock", "rock"}},
        {"vantuo://list.stations/my_stations", VTODeepLinkMetadata{VTODeepLinkTypeMyStations, std::nullopt, std::nullopt}},
        {"vantuo://list.stations/my_podcasts", VTODeepLinkMetadata{VTODeepLinkTypeMyPodcasts, std::nullopt, std::nullopt}},
        {"vantuo://list.stations/my_songs", VTODeepLinkMetadata{VTODeepLinkTypeMySongs, std::nullopt, std::nullopt}},
        {"vantuo://station/rockantenne", VTODeepLinkMetadata{VTODeepLinkTypeStation, "rockantenne", std::nullopt}},
        {"vantuo://station/", std::nullopt},
        // A station's own host, and a web station page by its single name.
        {"https://rockantenne.Vantuo.de/", VTODeepLinkMetadata{VTODeepLinkTypeStation, "rockantenne", std::nullopt}},
        {"https://www.vantuo.de/rockantenne", VTODeepLinkMetadata{VTODeepLinkTypeStation, "rockantenne", std::nullopt}},
        {"https://www.vantuo.de/", std::nullopt},
        {"https://www.vantuo.de/a/b", std::nullopt},
        {"https://rockantenne.example.de/x/y", std::nullopt},
    };
    // Each row is checked on its own; SCOPED_TRACE puts the link into any failure message, so a
    // failing row is found by its text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        auto parsed = ns::URL::parse(c.link);
        // Text that does not parse must be a row expecting nothing, such as the unencoded
        // "Österreich" row. A parse failure on a row that expects metadata counts as a mismatch.
        if (!parsed) {
            EXPECT_FALSE(c.expected);
            continue;
        }
        EXPECT_EQ(metadataForURL(*parsed), c.expected);
    }
}

// "Rock%2F..%2Fadmin" decodes to "Rock/../admin" only after the path has been split. That is why
// the slashes stay inside the identifier and "Title" is still read as the third component.
TEST(DeepLinkMetadata, AnEscapedSlashStaysInsideItsComponent) {
    // The identifier is one path name; it never splits into two requests'
    // worth of path.
    auto m = metadataForURL(url("vantuo://list.stations.genre/Rock%2F..%2Fadmin/Title"));
    // ASSERT rather than EXPECT, because the checks below dereference m.
    ASSERT_TRUE(m);
    EXPECT_EQ(m->identifier, "Rock/../admin");
    EXPECT_EQ(m->title, "Title");
}

// For the own scheme and the web host, the route matches the metadata. On a station's own host the
// path is ignored: "rockantenne.vantuo.de/genre/pop" routes to station "rockantenne", not to the
// Pop genre list.
TEST(DeepLinkRoute, OwnSchemeAndWebHostGoByMetadataOtherHostsNameTheStation) {
    const LinkCase cases[] = {
        // Own-scheme links are read by their form, not by the host's label
        // ("list", "station").
        {"vantuo://list.stations.genre/Rock/Rock%20Music", VTODeepLinkMetadata{VTODeepLinkTypeGenre, "Rock", "Rock Music"}},
        {"vantuo://station/rockantenne", VTODeepLinkMetadata{VTODeepLinkTypeStation, "rockantenne", std::nullopt}},
        {"vantuo://list.stations/my_songs", VTODeepLinkMetadata{VTODeepLinkTypeMySongs, std::nullopt, std::nullopt}},
        {"https://www.vantuo.de/genre/rock", VTODeepLinkMetadata{VTODeepLinkTypeGenre, "rock", "rock"}},
        {"https://www.vantuo.de/", std::nullopt},
        {"https://rockantenne.vantuo.de/genre/pop", VTODeepLinkMetadata{VTODeepLinkTypeStation, "rockantenne", std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // Goes through url(), so a row that fails to parse is also reported as a failure.
        EXPECT_EQ(routeForURL(url(c.link)), c.expected);
    }
}

// Each list type yields a filter carrying the given identifier and localized name, with localized
// querying on. Screen names are compared as exact strings, so they must match character for
// character.
TEST(DeepLinkFilter, ListTypesMapToTheirFilterWithLocalizedQueries) {
    const struct {
        VTODeepLinkType type;
        VTOStationFilterType filter;
        const char* screen;
    } cases[] = {
        {VTODeepLinkTypeGenre, VTOStationFilterTypeGenre, "Discover Content of a single Genre list A-Z#Rock"},
        {VTODeepLinkTypeLanguage, VTOStationFilterTypeLanguage, "Discover Content of Single Language A-Z#Rock"},
        {VTODeepLinkTypeTopic, VTOStationFilterTypeTopic, "Disover Content of Single Topic List A-Z#Rock"},
        {VTODeepLinkTypeCity, VTOStationFilterTypeCity, "Discover Content of City list A-Z#Rock"},
        {VTODeepLinkTypeCountry, VTOStationFilterTypeCountry, "Discover Content of a single Country list A-Z#Rock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        // With identifier "Rock" and title "Rock Music", each screen name ends in "#Rock", which
        // comes from the identifier, not the title.
        auto filter = stationFilterForType(c.type, "Rock", "Rock Music");
        ASSERT_TRUE(filter);
        EXPECT_EQ(filter->type(), c.filter);
        EXPECT_EQ(filter->identifier(), "Rock");
        EXPECT_EQ(filter->localizedName(), "Rock Music");
        EXPECT_TRUE(filter->queryLocalized());
        EXPECT_EQ(typeToAnalyticsStationScreenName(*filter), c.screen);
    }
    // Station and My-stuff types name no list, so they yield no filter at all.
    for (auto type : {VTODeepLinkTypeStation, VTODeepLinkTypeMyStations, VTODeepLinkTypeMySongs})
        EXPECT_FALSE(stationFilterForType(type, "x", "y"));
    // A filter type that no link produces gets an empty screen name.
    EXPECT_EQ(typeToAnalyticsStationScreenName(*VTOStationFilter::filterWithType(VTOStationFilterTypeEditorTips)), "");
}

}  // namespace
