/*
 * Checks that the entity manager's imports, given malformed, mistyped or very large web-service
 * replies, store only the usable parts and leave the rows seeded before the test untouched. SetUp
 * seeds two stations through a private context and stores a genre list in user defaults. digest
 * turns everything a screen could read into one string, so a test can compare the store before and
 * after a reply. Every read goes through the fixture's fetch, which drains the dispatch queues
 * first, so background imports have merged into the main context before anything is compared.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "model/ImportFixture.h"

using namespace vantuo;

namespace {

using cd::key;
using vantuo::test::ImportTest;

class HostileImportsTest : public ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        // The seeded rows give imports something to overwrite: one fully filled station with a
        // stream, a genre and a favourite, and "100X_sure", which the imported "100%_sure" would
        // collide with if "%" or "_" were treated as wildcards.
        seed([&](auto& c) {
            auto rock = addStation(c, 1001, "vantuorock");
            rock->setValue("name", "Kept");
            rock->setValue("city", "Berlin");
            rock->setValue("local", 1);
            rock->setValue("editorTip", true);
            rock->setValue("nowPlaying", "Song");
            rock->setValue("sectionPosition", 2);
            rock->setValue("highlighted", true);
            auto stream = c->insertNewObject(model::kStreamEntity);
            stream->setValue("streamURL", "http://kept/1001");
            stream->setObject("station", rock);
            em_->entityNamed(model::kGenreEntity, ns::Value("Rock"), c)->addObject("stations", rock);
            // Adds the station to the favourites of the user looked up with a null id, so digest
            // prints fav=1 for it.
            em_->userWithID(ns::Value(), c)->addObject("favoriteStations", rock);
            auto other = addStation(c, 6000, "100X_sure");
            other->setValue("name", "Other");
            other->setValue("recommended", true);
            // The second station sits in the recommended section and owns the only seeded episode,
            // so list, recommendation and episode imports each have a stored row they could clear.
            other->setValue("sectionPosition", model::kSectionRecommended);
            auto episode = c->insertNewObject(model::kPodcastEpisodeEntity);
            episode->setValue("title", "Kept episode");
            episode->setObject("station", other);
        });
        // The genre list in defaults is part of digest, so a reply that rewrote or cleared it
        // would fail the comparison.
        ns::UserDefaults::standard().set("genres", ns::Value::array({"Rock"}));
    }

    // Everything a screen could show of the store and the filter lists.
    std::string digest() {
        std::ostringstream out;
        // Sorting by subdomain keeps the line order stable between two digests of the same store.
        for (const auto& s : fetch(model::kStationEntity, std::nullopt, {cd::SortDescriptor("subdomain")})) {
            // Relationships are reduced to counts below, so only the attributes named here are
            // compared value by value.
            for (const char* k : {"id", "subdomain", "name", "city", "local", "editorTip", "nowPlaying", "sectionPosition",
                                  "highlighted", "recommended"})
                out << k << "=" << s->value(k) << " ";
            out << "streams=" << s->countOf("streamURLs") << " genres=" << s->countOf("genres")
                << " episodes=" << s->countOf("podcastEpisodes") << " fav=" << s->countOf("favoritedBy") << "\n";
        }
        // A missing key prints as a null value, so a removed default also changes the digest.
        out << "genres=" << ns::UserDefaults::standard().objectForKey("genres").value_or(ns::Value());
        return out.str();
    }
};

TEST_F(HostileImportsTest, AHostileStationListImportsWhatIsValidAndLosesNothing) {
    em_->saveStationList(fixture("hostile_station_list.json"));
    // Seven rows: the two seeded stations plus five from the fixture, with no seeded row lost.
    // "100%_sure" sorts before "100X_sure" because '%' has a lower code than 'X'.
    EXPECT_EQ(subdomains(fetch(model::kStationEntity, std::nullopt, {cd::SortDescriptor("subdomain")})),
              (std::vector<std::string>{"100%_sure", "100X_sure", "deep", "huge", "percent%", "under_score", "vantuorock"}));

    // This imported row keeps its id, continent, one topic and one stream. The fields checked as
    // null below were not stored, yet the row itself was still created.
    auto odd = stationBySubdomain("100%_sure");
    EXPECT_EQ(odd->value("id"), ns::Value(5001));
    EXPECT_TRUE(odd->value("name").isNull());
    EXPECT_TRUE(odd->value("country").isNull());
    EXPECT_EQ(odd->value("continent"), ns::Value("Europe"));
    EXPECT_TRUE(odd->value("family").isNull());
    EXPECT_TRUE(odd->value("logo100x100").isNull());
    EXPECT_EQ(names(odd, "topics"), (std::vector<std::string>{"Talk"}));
    EXPECT_EQ(odd->countOf("genres"), 0u);
    auto streams = odd->objects("streamURLs");
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0]->value("streamURL"), ns::Value("http://ok/51"));
    EXPECT_TRUE(streams[0]->value("bitRate").isNull());
    EXPECT_EQ(streams[0]->value("sampleRate"), ns::Value(44100));

    EXPECT_EQ(stationBySubdomain("under_score")->value("id"), ns::Value(5002));
    EXPECT_EQ(stationBySubdomain("percent%")->value("id"), ns::Value(5003));
    // The row is still stored and found by its subdomain, even though no id was saved for it.
    EXPECT_TRUE(stationBySubdomain("huge")->value("id").isNull());
    EXPECT_TRUE(stationBySubdomain("deep")->value("continent").isNull());

    // What was stored stays: nulls and broken lists do not clear it, and a
    // name with "%" or "_" matches only itself.
    auto rock = station(1001);
    EXPECT_EQ(rock->value("name"), ns::Value("Kept"));
    EXPECT_EQ(rock->value("city"), ns::Value("Berlin"));
    EXPECT_EQ(rock->objects("streamURLs")[0]->value("streamURL"), ns::Value("http://kept/1001"));
    EXPECT_EQ(names(rock, "genres"), (std::vector<std::string>{"Rock"}));
    EXPECT_EQ(stationBySubdomain("100X_sure")->value("name"), ns::Value("Other"));
}

TEST_F(HostileImportsTest, RepliesOfTheWrongShapeChangeNothing) {
    // The snapshot is taken once, so each shape in the loop must leave the store exactly as it was
    // seeded.
    const std::string before = digest();
    // In order: null, an HTML string, a number, a bool, an empty object, an object whose expected
    // keys all hold the wrong type, and one whose arrays hold nulls and wrongly typed elements.
    const ns::Value shapes[] = {
        ns::Value(), ns::Value("<html>busy</html>"), ns::Value(42), ns::Value(true), json("{}"),
        json(R"({"items": 5, "categories": "x", "pageItems": {}, "podcastUrls": 7, "stationBookmarks": [],
                 "id": {"value": 1001}, "subdomain": 5})"),
        json(R"({"categories": [null, {"matches": "none"}], "items": [null], "podcastUrls": [1, "x", null]})"),
    };
    for (const auto& reply : shapes) {
        em_->saveStation(reply);
        em_->saveStationList(reply);
        em_->saveNowPlaying(reply);
        // The episode import is pointed at the seeded station 6000, so a reply that wiped its
        // episodes would change the episodes count in digest.
        em_->savePodcastEpisodes(reply, ns::Value(6000));
        em_->saveGenres(reply);
        em_->saveLocalStations(reply);
        em_->saveRecommendedStations(reply);
        em_->saveBookmarks(reply);
        // In this loop the editor-tip and highlight imports receive only the replies that are not
        // arrays.
        if (!reply.isArray()) {
            em_->saveEditorTips(reply);
            em_->saveHighlightStations(reply);
        }
        // Streaming the reply into the failure message shows which shape changed the store.
        EXPECT_EQ(digest(), before) << reply;
    }
    // No shape may start a lookup of a station by number, not even the one carrying "id":
    // {"value": 1001}.
    EXPECT_TRUE(rest_->calls("station").empty());
}

TEST_F(HostileImportsTest, AHostileSearchReplyKeepsTitlesWithTheirMatches) {
    // Of the six matches, the null, the bare string and the entry with a text id are dropped.
    // Subdomains given as {"value": ...} are accepted, and a non-text name or title is not stored.
    em_->handleSearchStationJSON(json(R"({"categories": [{"numberMatches": "many", "matches": [
        null, "x", {"id": "abc"},
        {"id": 7001, "subdomain": {"value": "notitle"}, "name": {"value": ["list"]}},
        {"id": 7002, "subdomain": "plain", "name": "Plain", "nowPlaying": {"title": "Right Title"}},
        {"id": 1001, "subdomain": {"value": "vantuorock"}, "nowPlaying": {"title": 5}}]}]})"),
                                 "q", "station");
    auto rows = fetch(model::kSearchResultEntity);
    ASSERT_EQ(rows.size(), 1u);
    // The match count is kept as the text it arrived as rather than being rejected.
    EXPECT_EQ(rows[0]->value("matchCount"), ns::Value("many"));
    EXPECT_EQ(subdomains(rows[0]->objects("stations")), (std::vector<std::string>{"notitle", "plain", "vantuorock"}));
    EXPECT_TRUE(stationBySubdomain("notitle")->value("nowPlaying").isNull());
    EXPECT_TRUE(stationBySubdomain("notitle")->value("name").isNull());
    EXPECT_EQ(stationBySubdomain("plain")->value("nowPlaying"), ns::Value("Right Title"));
    EXPECT_EQ(stationBySubdomain("plain")->value("name"), ns::Value("Plain"));
    // A numeric title does not overwrite the seeded "Song", and the missing name does not clear
    // "Kept".
    EXPECT_EQ(station(1001)->value("nowPlaying"), ns::Value("Song"));
    EXPECT_EQ(station(1001)->value("name"), ns::Value("Kept"));
}

TEST_F(HostileImportsTest, TenThousandListEntriesAreAllStored) {
    constexpr int kEntries = 10000;
    ns::Array items;
    items.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        const std::string n = std::to_string(i);
        items.push_back(ns::Value::dict({
            {"id", ns::Value(100000 + i)},
            {"subdomain", ns::Value("station_" + n + (i % 7 == 0 ? "%" : ""))},
            {"name", ns::Value("Station " + n)},
            {"country", ns::Value(i % 2 ? "Germany" : "Austria")},
            {"genres", ns::Value::array({ns::Value("Genre " + std::to_string(i % 20))})},
            {"streamUrls", ns::Value::array({ns::Value::dict({{"id", ns::Value(i + 1)},
                                                              {"streamUrl", ns::Value("http://s/" + n)},
                                                              {"bitRate", ns::Value(128)}})})},
        }));
    }
    em_->saveStationList(ns::Value::dict({{"items", ns::Value(std::move(items))}}));
    // countForFetchRequest below does not go through fetch, so the queues are drained here by
    // hand.
    ns::DispatchQueue::drainAll();
    runUntilIdle();
    cd::FetchRequest all(model::kStationEntity);
    // 10000 imported stations plus the two seeded ones.
    EXPECT_EQ(main_->countForFetchRequest(all), std::optional<std::size_t>(kEntries + 2));
    cd::FetchRequest streams(model::kStreamEntity);
    // One stream per entry plus the single seeded stream; "100X_sure" has none.
    EXPECT_EQ(main_->countForFetchRequest(streams), std::optional<std::size_t>(kEntries + 1));
    // The last entry has id 100000 + 9999 = 109999, and its genre is "Genre " + 9999 % 20, which
    // is "Genre 19".
    auto last = station(100000 + kEntries - 1);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->value("name"), ns::Value("Station 9999"));
    EXPECT_EQ(names(last, "genres"), (std::vector<std::string>{"Genre 19"}));
    // Exactly one row must match, or the lookup's last-in-id-order row could be another station.
    EXPECT_EQ(stationBySubdomain("station_7%")->value("id"), ns::Value(100007));
    EXPECT_EQ(station(1001)->value("name"), ns::Value("Kept"));
    // Each imported entry leads to exactly one image request.
    EXPECT_EQ(rest_->calls("images").size(), static_cast<std::size_t>(kEntries));
}

}  // namespace
