/*
 * Tests the decoding of podcast episode records from JSON values: single records through fromJSON,
 * lists through fromJSONArray, and the month-name lookup that the publication-date parser relies
 * on. A parsed date keeps only its day, so the tests compare it with local midnights built from
 * epoch seconds. The published helper wraps one value in a minimal record with episode 1, so a
 * date case never fails for lack of a number.
 */
#include "model/VTOPodcastEpisode.h"

#include <gtest/gtest.h>

#include "foundation/Calendar.h"
#include "model/VTOStation.h"
#include "support/TestEnvironment.h"

using namespace vantuo;

namespace {

ns::Value json(std::string_view text) { return *ns::Value::fromJSON(text); }

class VTOPodcastEpisodeTest : public vantuo::test::Sandbox {};

// Returns nullopt both when the record has no date and when decoding fails; the EXPECT_TRUE tells
// these two cases apart in the test output.
std::optional<ns::Date> published(const ns::Value& value) {
    ns::Value record = json(R"({"episode": 1})");
    record.set("published", value);
    auto e = VTOPodcastEpisode::fromJSON(record);
    EXPECT_TRUE(e);
    return e ? e->published() : std::nullopt;
}

// Midnight of the day in Europe/Berlin, the tests' time zone.
ns::Date berlinMidnight(double secondsSince1970) { return ns::Date(secondsSince1970); }

TEST_F(VTOPodcastEpisodeTest, DecodesAnEpisodeRecord) {
    auto e = VTOPodcastEpisode::fromJSON(json(R"({"title": "Folge 12", "description": "Über Radio",
        "streamUrl": "http://pod.example/12.mp3", "episode": 12, "published": "Mon, 05 Dec 2016 10:00:00 +0000",
        "duration": "00:42:10"})"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->title(), "Folge 12");
    EXPECT_EQ(e->episodeDescription(), "Über Radio");
    EXPECT_EQ(e->streamUrl(), "http://pod.example/12.mp3");
    EXPECT_EQ(e->episode(), 12u);
    EXPECT_EQ(e->duration(), "00:42:10");
    // The start of that day in local time, whatever the time and zone of the text.
    EXPECT_EQ(e->published(), berlinMidnight(1480892400));
    // Confirms in calendar terms that the stored time is the start of a day, whatever the epoch
    // value above.
    auto c = ns::Calendar::components(*e->published());
    EXPECT_EQ(c.hour, 0);
}

TEST_F(VTOPodcastEpisodeTest, PublicationDates) {
    ns::Date now = ns::Date::now();
    EXPECT_EQ(published(ns::Value("Thu, 7 Sept 2017")), berlinMidnight(1504735200));
    EXPECT_EQ(published(ns::Value("Sun, 26 Mar 2017 02:30:00 +0200")), berlinMidnight(1490482800));  // a DST day
    // Unknown month names, this lower-case one among them, map to month 1. The fifth part stands
    // where a time would and does not stop the parse, so the result is the first of January.
    EXPECT_EQ(published(ns::Value("Fri, 1 dec 2017 x")), berlinMidnight(1483225200));  // lower-case month: January
    // An ISO date, text with fewer than four parts, a null value and a number all fall back to the
    // current date, compared with the now read at the top of the test.
    EXPECT_EQ(published(ns::Value("2017-09-07")), now);
    EXPECT_EQ(published(ns::Value("Thu, 7 Sep")), now);  // three parts
    EXPECT_EQ(published(ns::Value()), now);
    EXPECT_EQ(published(ns::Value(1504742400)), now);

    // A record without the key differs from one with a null value: it has no date at all, not the
    // current one.
    auto missing = VTOPodcastEpisode::fromJSON(json(R"({"episode": 1})"));
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->published());
}

TEST_F(VTOPodcastEpisodeTest, MonthNumbers) {
    // Longer names such as February, June and Sept map like their three-letter forms; lower-case,
    // empty and too-short names all fall back to 1.
    const std::pair<const char*, int> months[] = {
        {"Jan", 1}, {"February", 2}, {"Mar", 3}, {"Apr", 4}, {"May", 5}, {"June", 6}, {"Jul", 7},
        {"Aug", 8}, {"Sept", 9}, {"Oct", 10}, {"Nov", 11}, {"Dec", 12}, {"dec", 1}, {"", 1}, {"De", 1}};
    for (auto [name, number] : months) EXPECT_EQ(VTOPodcastEpisode::monthNumberFromName(name), number) << name;
}

TEST_F(VTOPodcastEpisodeTest, UndecodableEpisodes) {
    // An episode number that is null, given as text or negative rejects the record, and so does a
    // top-level value that is not an object; a missing number is read as 0.
    for (const char* text : {R"({"episode": null})", R"({"episode": "3"})", R"({"episode": -3})", "null", "[]"})
        EXPECT_FALSE(VTOPodcastEpisode::fromJSON(json(text))) << text;
    auto noNumber = VTOPodcastEpisode::fromJSON(json(R"({"title": "t"})"));
    ASSERT_TRUE(noNumber);
    EXPECT_EQ(noNumber->episode(), 0u);
}

TEST_F(VTOPodcastEpisodeTest, ListIsSortedByEpisodeAndDropsWhatDoesNotDecode) {
    // Entries that are not objects, or whose episode does not decode, are dropped. The rest sort
    // by episode number, and the two with number 3 keep their input order.
    auto list = VTOPodcastEpisode::fromJSONArray(json(R"([
        {"title": "twelve", "episode": 12}, null, {"title": "three", "episode": 3},
        {"title": "bad", "episode": null}, {"title": "seven", "episode": 7}, "text",
        {"title": "three again", "episode": 3}])"));
    ASSERT_TRUE(list);
    std::vector<std::string> titles;
    for (const auto& e : *list) titles.push_back(e.title().value_or(""));
    EXPECT_EQ(titles, (std::vector<std::string>{"three", "three again", "seven", "twelve"}));

    auto empty = VTOPodcastEpisode::fromJSONArray(json("[]"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_FALSE(VTOPodcastEpisode::fromJSONArray(ns::Value()));
}

TEST_F(VTOPodcastEpisodeTest, RawEpisodesOfAStationDecodeOnDemand) {
    auto station = mapping::JSONAdapter::modelOfClass<VTOStation>(json(R"({"id": 1, "stationType": "podcast",
        "podcastUrls": [{"title": "c", "episode": 12}, {"title": "a", "episode": 3}, {"title": "b", "episode": 7}]})"));
    ASSERT_TRUE(station);
    // The play request's index counts raw positions; the list view sorts.
    EXPECT_EQ(VTOPodcastEpisode::fromJSON(station->podcastEpisodes()[0])->title(), "c");
    // Given an array rather than a value, fromJSONArray returns the list directly, with no
    // optional around it.
    auto sorted = VTOPodcastEpisode::fromJSONArray(station->podcastEpisodes());
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0].title(), "a");
    // The first two raw records, then sorted.
    ns::Array firstTwo(station->podcastEpisodes().begin(), station->podcastEpisodes().begin() + 2);
    auto shortList = VTOPodcastEpisode::fromJSONArray(firstTwo);
    ASSERT_EQ(shortList.size(), 2u);
    EXPECT_EQ(shortList[0].title(), "a");
    EXPECT_EQ(shortList[1].title(), "c");
}

}  // namespace
