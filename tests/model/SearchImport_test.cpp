#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>

#include "model/ImportFixture.h"
#include "support/WorkMeasures.h"
#include "support/fakeservice/HostileFronts.h"
#include "system/NSDate+Formatter.h"

using namespace vantuo;

namespace {

using cd::key;
using vantuo::test::ImportTest;

class SearchImportTest : public ImportTest {
protected:
    cd::ManagedObjectPtr searchRow(const std::string& term, const std::string& segment) {
        auto rows = fetch(model::kSearchResultEntity, key("term") == term && key("segment") == segment);
        return rows.empty() ? nullptr : rows.back();
    }
    std::vector<std::string> results(const std::string& term, const std::string& segment) {
        auto row = searchRow(term, segment);
        return row ? subdomains(row->objects("stations")) : std::vector<std::string>{"<no row>"};
    }
    std::vector<std::string> episodeTitles() {
        std::vector<std::string> out;
        for (const auto& e : fetch(model::kPodcastEpisodeEntity, std::nullopt, {cd::SortDescriptor("title", false)}))
            out.push_back(e->value("title").asString());
        return out;
    }
};

TEST_F(SearchImportTest, ASearchReplyStoresItsMatchesInOrderAndIsAnnouncedOnce) {
    auto saved = count(kSearchSavedNotification);
    em_->handleSearchStationJSON(fixture("search_page1.json"), "rock", "station");
    ns::DispatchQueue::drainAll();
    EXPECT_EQ(saved->count, 0);
    runUntilIdle();
    EXPECT_EQ(saved->count, 1);

    auto row = searchRow("rock", "station");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value("matchCount"), ns::Value(4));
    EXPECT_EQ(row->value("resultsAvailable"), ns::Value(true));
    EXPECT_EQ(results("rock", "station"), (std::vector<std::string>{"vantuorock", "vantuojazz"}));
    // Only the first category counts; the titles pair with their matches.
    EXPECT_FALSE(station(3003));
    EXPECT_EQ(station(1001)->value("nowPlaying"), ns::Value("Band - Song"));
    EXPECT_TRUE(station(1002)->value("nowPlaying").isNull());
    EXPECT_EQ(station(1002)->value("name"), ns::Value("Vantuo Jazz"));
    EXPECT_EQ(station(1002)->value("lastModified"), ns::Value());  // made from the match: keys only
    EXPECT_TRUE(rest_->calls("station").empty());

    // The next page within a day follows the first; a station already
    // listed keeps its place.
    advance(3600);
    em_->handleSearchStationJSON(fixture("search_page2.json"), "rock", "station");
    EXPECT_EQ(results("rock", "station"), (std::vector<std::string>{"vantuorock", "vantuojazz", "rockantenne"}));
    // The match's date is newer than none: stored, and the station is asked for.
    EXPECT_EQ(station(1001)->value("lastModified").getDate(),
              vantuo::dateForLastModifiedStringWithZeros("2017-05-01T10:00:00.000+0000"));
    EXPECT_EQ(rest_->arguments("station"), (std::vector<ns::Value>{ns::Value(1001)}));

    // A day later the list starts afresh.
    advance(86401);
    em_->handleSearchStationJSON(fixture("search_page2.json"), "rock", "station");
    EXPECT_EQ(results("rock", "station"), (std::vector<std::string>{"rockantenne", "vantuorock"}));
    runUntilIdle();
    EXPECT_EQ(saved->count, 3);
}

TEST_F(SearchImportTest, SongSearchesLastThirtySecondsAndCanBeCleared) {
    em_->handleSearchStationJSON(fixture("search_page1.json"), "song", "song");
    advance(30);
    em_->handleSearchStationJSON(fixture("search_page2.json"), "song", "song");
    EXPECT_EQ(results("song", "song"), (std::vector<std::string>{"vantuorock", "vantuojazz", "rockantenne"}));
    advance(31);
    em_->handleSearchStationJSON(fixture("search_page2.json"), "song", "song");
    EXPECT_EQ(results("song", "song"), (std::vector<std::string>{"rockantenne", "vantuorock"}));

    // The same term in another segment is its own row.
    em_->handleSearchStationJSON(fixture("search_page1.json"), "song", "station");
    em_->deleteSongSearchResults();
    EXPECT_EQ(results("song", "song"), std::vector<std::string>{});
    EXPECT_TRUE(searchRow("song", "song")->value("matchCount").isNull());
    EXPECT_EQ(results("song", "station"), (std::vector<std::string>{"vantuorock", "vantuojazz"}));
    EXPECT_EQ(stations().size(), 3u);  // the stations themselves stay
}

TEST_F(SearchImportTest, AReplyWithoutCategoriesClearsTheCountButStillAnswers) {
    em_->handleSearchStationJSON(fixture("search_page1.json"), "x", "podcast");
    runUntilIdle();
    auto saved = count(kSearchSavedNotification);
    for (const auto& reply : {ns::Value(), json(R"({"categories": []})"), json(R"({"categories": "none"})")}) {
        em_->handleSearchStationJSON(reply, "x", "podcast");
        auto row = searchRow("x", "podcast");
        EXPECT_TRUE(row->value("matchCount").isNull());
        EXPECT_EQ(row->value("resultsAvailable"), ns::Value(true));
        EXPECT_EQ(results("x", "podcast"), (std::vector<std::string>{"vantuorock", "vantuojazz"})) << reply;
    }
    runUntilIdle();
    EXPECT_EQ(saved->count, 3);
}

TEST_F(SearchImportTest, NowPlayingTitlesReachStoredStationsOnly) {
    seed([&](auto& c) {
        addStation(c, 1001, "vantuorock");
        addStation(c, 1002, "vantuojazz")->setValue("nowPlaying", "Kept");
        addStation(c, 1003, "popmuenchen")->setValue("nowPlaying", "Also kept");
    });
    auto saved = count(kNowPlayingSavedNotification);
    em_->saveNowPlaying(fixture("now_playing.json"));
    em_->saveNowPlaying(ns::Value());  // announced also when nothing was stored
    runUntilIdle();
    EXPECT_EQ(saved->count, 1);
    EXPECT_EQ(station(1001)->value("nowPlaying"), ns::Value("Band - New Song"));
    EXPECT_EQ(station(1002)->value("nowPlaying"), ns::Value("Kept"));  // empty title
    EXPECT_EQ(station(1003)->value("nowPlaying"), ns::Value("Also kept"));
    EXPECT_FALSE(station(4711));
    EXPECT_EQ(stations().size(), 3u);
}

TEST_F(SearchImportTest, EpisodesAreAddedUpToTheFirstOneAlreadyStored) {
    em_->saveStation(fixture("podcast.json"));
    seed([&](auto& c) {
        auto episode = em_->podcastEpisodeWithTitle(ns::Value("Episode 40"),
                                                    vantuo::dateForRFC12234String("Tue, 27 May 2003 04:00:00 GMT"),
                                                    ns::Value(3003), c, true);
        ASSERT_TRUE(episode);
        episode->setValue("contentDescription", "Stored earlier");
    });
    em_->savePodcastEpisodes(fixture("podcast_episodes.json"), ns::Value(3003));
    EXPECT_EQ(episodeTitles(), (std::vector<std::string>{"Episode 42", "Episode 41", "Episode 40"}));
    auto newest = fetch(model::kPodcastEpisodeEntity, key("title") == "Episode 42")[0];
    EXPECT_EQ(newest->value("contentDescription"), ns::Value("The newest one"));
    EXPECT_EQ(newest->value("streamURL"), ns::Value("http://pod.example.org/42.mp3"));
    EXPECT_EQ(newest->value("published").getDate(), vantuo::dateForRFC12234String("Tue, 10 Jun 2003 04:00:00 GMT"));
    EXPECT_EQ(newest->value("duration"), ns::Value("45:10"));
    EXPECT_EQ(newest->value("episode"), ns::Value(42));
    EXPECT_EQ(newest->value("contentType"), ns::Value("audio/mpeg"));
    EXPECT_EQ(newest->value("streamStatus"), ns::Value("ok"));
    EXPECT_EQ(newest->object("station")->value("id"), ns::Value(3003));
    // Stored episodes are never updated.
    EXPECT_EQ(fetch(model::kPodcastEpisodeEntity, key("title") == "Episode 40")[0]->value("contentDescription"),
              ns::Value("Stored earlier"));
    // A second delivery adds nothing.
    em_->savePodcastEpisodes(fixture("podcast_episodes.json"), ns::Value(3003));
    EXPECT_EQ(station(3003)->countOf("podcastEpisodes"), 3u);
}

// An episode reply costs in proportion to its length: eight times the
// episodes, about eight times the work, where a walk over what the import
// has made so far would cost sixty-four. The walk still stops at the first
// episode of this podcast already stored, and only there.
TEST_F(SearchImportTest, AnEpisodeReplyCostsInProportionToItsLength) {
    // The same title and date under another podcast stops nothing.
    em_->savePodcastEpisodes(json(test::hostile::manyEpisodes(1, 10)), ns::Value(7000));
    const auto importCPU = [&](int count, int podcast) {
        const ns::Value reply = json(test::hostile::manyEpisodes(count));
        const double before = test::processCPUSeconds();
        em_->savePodcastEpisodes(reply, ns::Value(podcast));
        ns::DispatchQueue::drainAll();
        runUntilIdle();
        return test::processCPUSeconds() - before;
    };
    // The heap grown first and kept (large blocks too, which the C library
    // would map and unmap each time), so that neither size pays for pages
    // the other found ready; then each size twice, in turns, the least of
    // each kept: a busy machine can slow one measure, not both. The sizes lie
    // far apart because on shared cores the larger reply also loses more of
    // the cache: twice the episodes have cost four times the CPU there.
    ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
    importCPU(8000, 7099);
    const double small1 = importCPU(1000, 7003);
    const double large1 = importCPU(8000, 7006);
    const double small = std::min(small1, importCPU(1000, 7013));
    const double large = std::min(large1, importCPU(8000, 7016));
    EXPECT_EQ(station(7003)->countOf("podcastEpisodes"), 1000u);
    EXPECT_EQ(station(7006)->countOf("podcastEpisodes"), 8000u);
    EXPECT_EQ(station(7016)->countOf("podcastEpisodes"), 8000u);
    EXPECT_LT(large / small, 24.0) << "1,000 episodes: " << small << " s (first " << small1 << "), 8,000: " << large
                                   << " s (first " << large1 << ") of CPU";

    // Two new ones ahead of the stored ones, the first of them again after
    // them, then one more: the walk adds the two and stops at the
    // repetition as at a stored one.
    ns::Array entries = *json(test::hostile::manyEpisodes(2, -2)).get("podcastUrls").getArray();
    entries.push_back(entries.front());
    entries.push_back(json(test::hostile::manyEpisodes(1, -3)).get("podcastUrls")[0]);
    em_->savePodcastEpisodes(ns::Value::dict({{"podcastUrls", ns::Value(entries)}}), ns::Value(7006));
    EXPECT_EQ(station(7006)->countOf("podcastEpisodes"), 8002u);
}

TEST_F(SearchImportTest, EpisodesOfAnUnknownPodcastCreateAndRequestIt) {
    em_->savePodcastEpisodes(json(R"({"podcastUrls": [
        {"title": "Undated", "published": "sometime", "streamUrl": "http://pod/u.mp3"},
        {"title": "Dated", "published": "Mon, 02 Jun 2003 04:00:00 +0200"}]})"),
                             ns::Value("3004"));
    auto podcast = station(3004);
    ASSERT_TRUE(podcast);
    EXPECT_EQ(rest_->arguments("station"), (std::vector<ns::Value>{ns::Value(3004)}));
    EXPECT_EQ(podcast->countOf("podcastEpisodes"), 2u);
    auto undated = fetch(model::kPodcastEpisodeEntity, key("title") == "Undated");
    ASSERT_EQ(undated.size(), 1u);
    EXPECT_TRUE(undated[0]->value("published").isNull());
    // Without a podcast id there is nowhere to put them.
    em_->savePodcastEpisodes(fixture("podcast_episodes.json"), ns::Value());
    EXPECT_EQ(fetch(model::kPodcastEpisodeEntity).size(), 2u);
}

TEST_F(SearchImportTest, FilterListsAreKeptInTheDefaultsAsDelivered) {
    struct Case {
        void (EntityManager::*save)(const ns::Value&);
        const char* key;
    };
    const Case cases[] = {{&EntityManager::saveGenres, "genres"},
                          {&EntityManager::saveTopics, "topics"},
                          {&EntityManager::saveCountries, "countries"},
                          {&EntityManager::saveLanguages, "languages"},
                          {&EntityManager::saveCities, "cities"}};
    auto& defaults = ns::UserDefaults::standard();
    for (const auto& c : cases) {
        auto list = json(R"([{"name": "Rock", "count": 12, "localized": "Rock"}, {"name": "Jazz", "sub": {"x": 1}}])");
        ((*em_).*c.save)(list);
        EXPECT_EQ(defaults.objectForKey(c.key), list) << c.key;
        // An empty reply keeps the last list; a stray null is dropped.
        ((*em_).*c.save)(ns::Value());
        EXPECT_EQ(defaults.objectForKey(c.key), list) << c.key;
        ((*em_).*c.save)(json(R"(["Rock", null, "Jazz"])"));
        EXPECT_EQ(defaults.objectForKey(c.key), ns::Value::array({"Rock", "Jazz"})) << c.key;
    }
    EXPECT_TRUE(defaults.synchronize());
}

}  // namespace
