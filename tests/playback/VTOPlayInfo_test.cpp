/*
 * Tests the functions that turn a stored station or podcast episode into a play-info map: the
 * address and content type to play, a no-preroll flag, and a station dictionary that playback
 * reads like a station. The PlayInfoTest fixture builds station, stream and episode rows in the
 * import fixture's main context. It records the overlay message of each error notification, so
 * tests can tell failures reported to the user from silent ones. Cases cover playability and type
 * read without regard to case, podcasts choosing their latest episode, and the list context the
 * caller passes. They also cover the request for a station never loaded in full, and each function
 * refusing the other's entity.
 */
#include "playback/VTOPlayInfo.h"

#include <gtest/gtest.h>

#include "foundation/Bundle.h"
#include "model/ImportFixture.h"
#include "model/PlayRequest.h"
#include "playback/NSManagedObject+PlayingInfo.h"
#include "playback/VTORadioStreamer.h"
#include "playback/VTOStreamerSession.h"
#include "playback/engine/QZAudioSession.h"
#include "ui/core/OutsidePictures.h"

using namespace vantuo;

namespace {

using vantuo::playInfo;
using vantuo::playInfoForPodcastEpisode;
using vantuo::playInfoWithStationListName;

class PlayInfoTest : public vantuo::test::ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        // The observer captures this; removing it in TearDown stops it from writing to a destroyed
        // fixture.
        overlays_ = ns::NotificationCenter::defaultCenter().addObserver(
            kErrorNotification, nullptr, nullptr,
            [this](const ns::Notification& n) { overlays.push_back(n.userInfo.get(kNotificationOverlayMessageKey).asString()); });
    }
    void TearDown() override {
        overlays_.remove();
        ImportTest::TearDown();
    }

    // A set lastModified marks the station as loaded in full, so by default no request by
    // subdomain is made. AStationNeverLoadedInFullIsAskedFor clears it to get the opposite.
    cd::ManagedObjectPtr addStation(long long id, const std::string& subdomain) {
        auto s = main_->insertNewObject(model::kStationEntity);
        s->setValue("id", id);
        s->setValue("subdomain", subdomain);
        s->setValue("name", "Station " + std::to_string(id));
        s->setValue("country", "Germany");
        s->setValue("lastModified", ns::Date::now());
        return s;
    }
    // Rows marked original are not what plays: a station whose only row is original has no
    // address. A nullopt content type stores a null value.
    cd::ManagedObjectPtr addStream(const cd::ManagedObjectPtr& station, const std::string& url, bool original,
                                   std::optional<std::string> contentType = "audio/mpeg") {
        auto row = main_->insertNewObject(model::kStreamEntity);
        row->setValue("streamURL", url);
        row->setValue("original", original);
        row->setValue("contentType", contentType ? ns::Value(*contentType) : ns::Value());
        row->setValue("bitRate", 128);
        station->addObject("streamURLs", row);
        return row;
    }
    cd::ManagedObjectPtr addEpisode(const cd::ManagedObjectPtr& station, const std::string& title, double published,
                                    std::optional<std::string> contentType = "audio/mpeg") {
        auto e = main_->insertNewObject(model::kPodcastEpisodeEntity);
        e->setValue("title", title);
        e->setValue("streamURL", "http://pod.test/" + title + ".mp3");
        e->setValue("contentType", contentType ? ns::Value(*contentType) : ns::Value());
        e->setValue("published", ns::Date(published));
        station->addObject("podcastEpisodes", e);
        return e;
    }
    // Rows must be saved before building play info so the functions read stored values.
    void save() { ASSERT_TRUE(main_->save()); }
    static ns::Value stationOf(const VTOPlayInfo& info) { return info.at(kPlayInfoStationKey); }

    std::vector<std::string> overlays;

private:
    ns::NotificationCenter::Token overlays_;
};

TEST_F(PlayInfoTest, AStationBecomesAPlayInfoWithItsStationDictionary) {
    auto s = addStation(42, "rock");
    s->setValue("logo100x100", "http://img.test/100.png");
    s->setValue("logo175x175", "http://img.test/175.png");
    // The stored logo bytes reach the station dictionary only as a digest, checked below.
    EntityManager::keepLogo(*s, model::kLogoAttributes[1], ns::Data{1, 2, 3});
    s->setValue("city", "Berlin");
    s->setValue("language", "German");
    s->setValue("playable", "Playable");
    s->setValue("hideReferer", true);
    s->setValue("nowPlaying", "Song - Artist");
    s->setValue("family", "Rock FM");
    s->setValue("type", "radio_station");
    s->setValue("adParams", ns::Data{9});
    for (const char* g : {"Rock", "Pop"}) {
        auto genre = main_->insertNewObject(model::kGenreEntity);
        genre->setValue("name", g);
        s->addObject("genres", genre);
    }
    // The original row is skipped. The other row's address, padded with spaces and a newline,
    // plays trimmed, with that row's type audio/aac.
    addStream(s, "http://original.test/", true);
    addStream(s, "  http://radio.test/rock\n", false, "audio/aac");
    save();

    // The trailing true sets the no-preroll flag; no predicate or sorts are given.
    auto info = playInfoWithStationListName(*s, "Top 100", std::nullopt, std::nullopt, true);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->at(kPlayInfoStreamURLKey).asString(), "http://radio.test/rock") << "trimmed";
    EXPECT_EQ(info->at(kPlayInfoStreamUrlKey).asString(), "http://radio.test/rock");
    EXPECT_EQ(info->at(kPlayInfoContentTypeKey).asString(), "audio/aac");
    EXPECT_TRUE(info->at(kPlayInfoNoPrerollAdKey).asBool());

    const ns::Value st = stationOf(*info);
    // The integer id 42 becomes the string "42".
    EXPECT_EQ(st.get("uid"), ns::Value("42"));
    EXPECT_EQ(st.get("name"), ns::Value("Station 42"));
    EXPECT_EQ(st.get("subdomain"), ns::Value("rock"));
    EXPECT_EQ(st.get("country"), ns::Value("Germany"));
    EXPECT_EQ(st.get("city"), ns::Value("Berlin"));
    // A single stored language or family becomes a one-element array.
    EXPECT_EQ(st.get("languageNames"), ns::Value::array({"German"}));
    EXPECT_EQ(st.get("familyNames"), ns::Value::array({"Rock FM"}));
    EXPECT_EQ(st.get("logo100URL"), ns::Value("http://img.test/100.png"));
    EXPECT_EQ(st.get("logo175URL"), ns::Value("http://img.test/175.png"));
    // An unset logo gives no key at all, not a null value.
    EXPECT_FALSE(st.contains("logo44URL"));
    // The stored logo by the digest of its bytes, not the bytes.
    EXPECT_EQ(st.get("logo175Digest"), ns::Value(ui::OutsidePictures::digestOf(ns::Data{1, 2, 3})));
    EXPECT_FALSE(st.contains("logo175Data"));
    EXPECT_EQ(st.get("isAllowed"), ns::Value(true));
    EXPECT_EQ(st.get("hideReferer"), ns::Value(true));
    EXPECT_EQ(st.get("isEnriched"), ns::Value(false));
    // A "radio_station" type maps to 0; podcasts map to 1.
    EXPECT_EQ(st.get("type").asInt(), 0);
    EXPECT_EQ(st.get("adParams"), ns::Value(ns::Data{9}));
    // The stream title is the station's name, and the stored now-playing text becomes the song
    // title.
    EXPECT_EQ(st.get("nowPlaying"), ns::Value::dict({{"streamTitle", "Station 42"}, {"songTitle", "Song - Artist"}}));
    EXPECT_EQ(st.get("genreNames").size(), 2u);
    EXPECT_EQ(st.get("topicNames"), ns::Value(ns::Array{}));
    const ns::Value stream = st.get("streams")[0];
    // Only the non-original row is listed among the streams.
    EXPECT_EQ(st.get("streams").size(), 1u);
    EXPECT_EQ(stream.get("streamURL"), ns::Value("http://radio.test/rock"));
    EXPECT_EQ(stream.get("contentType"), ns::Value("audio/aac"));
    EXPECT_EQ(stream.get("bitRate").asInt(), 128);
    EXPECT_TRUE(overlays.empty());
    EXPECT_TRUE(rest_->calls("subdomain").empty()) << "a station loaded in full is not asked for";

    // Playback reads the dictionary like a station.
    auto streamer = VTORadioStreamer::initWithStation(st);
    EXPECT_EQ(streamer->streamURL(), "http://radio.test/rock");
    EXPECT_EQ(VTOStreamerSession::userAgentForStation(st).has_value(), true);
    streamer.reset();
    // Creating a streamer and asking for a user agent may set up the process-wide session and
    // audio session; resetting them keeps that state out of the next test.
    VTOStreamerSession::resetSharedInstanceForTesting();
    QZAudioSession::resetForTesting();
}

TEST_F(PlayInfoTest, PlayabilityReadsIgnoringCase) {
    struct Case {
        std::optional<std::string> playable;
        bool allowed;
    };
    // Any case of "playable" allows; NOT_PLAYABLE and an absent value both refuse.
    const Case cases[] = {{"PLAYABLE", true}, {"Playable", true}, {"playable", true}, {"NOT_PLAYABLE", false},
                          {std::nullopt, false}};
    // A fresh id and subdomain per case keep the stations apart in one context.
    long long id = 1;
    for (const auto& c : cases) {
        auto s = addStation(id, "s" + std::to_string(id));
        ++id;
        if (c.playable) s->setValue("playable", *c.playable);
        addStream(s, "http://radio.test/", false);
        save();
        auto info = playInfo(*s);
        ASSERT_TRUE(info);
        EXPECT_EQ(stationOf(*info).get("isAllowed").asBool(), c.allowed) << c.playable.value_or("absent");
        // Defaults for a station that stores none: no referer hiding, no families, and an empty
        // song title rather than a missing one.
        EXPECT_EQ(stationOf(*info).get("hideReferer"), ns::Value(false));
        EXPECT_EQ(stationOf(*info).get("familyNames"), ns::Value(ns::Array{}));
        EXPECT_EQ(stationOf(*info).get("nowPlaying").get("songTitle"), ns::Value(""));
    }
}

// With only an original row there is no address: nothing is returned, one overlay is posted, and
// the stored station's playing status becomes 3.
TEST_F(PlayInfoTest, AStationWithoutAddressIsReportedAndMarkedFailed) {
    auto s = addStation(5, "broken");
    addStream(s, "http://original.test/", true);
    save();
    EXPECT_FALSE(playInfo(*s));
    ASSERT_EQ(overlays.size(), 1u);
    EXPECT_EQ(overlays[0], ns::localized("vto_msg_error_stream_status_is_invalid"));
    EXPECT_EQ(station(5)->value("streamPlayingStatus").asInt(), 3);
}

// The content type describes the stream; the address is what plays. A row
// without one plays as the station's page plays it.
TEST_F(PlayInfoTest, AStreamWithoutContentTypeStillPlaysItsAddress) {
    auto noType = addStation(6, "notype");
    addStream(noType, "http://radio.test/6", false, std::nullopt);
    save();
    auto info = playInfo(*noType);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->at(kPlayInfoStreamURLKey).asString(), "http://radio.test/6");
    // The content type is left out of both the map and the stream dictionary instead of being set
    // to null.
    EXPECT_FALSE(info->count(kPlayInfoContentTypeKey));
    const auto& streams = *stationOf(*info).get("streams").getArray();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].get("streamURL"), ns::Value("http://radio.test/6"));
    EXPECT_FALSE(streams[0].find("contentType"));
    EXPECT_TRUE(overlays.empty());
    // A play request can still be built from such a map.
    auto request = PlayRequest::fromPlayInfo(*info);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->streamURL().value_or(""), "http://radio.test/6");
}

// A null subdomain refuses without an overlay and leaves the status at 0, unlike a missing
// address.
TEST_F(PlayInfoTest, MissingPiecesGiveNothingSilently) {
    auto noSubdomain = addStation(7, "x");
    noSubdomain->setValue("subdomain", ns::Value());
    addStream(noSubdomain, "http://radio.test/7", false);
    save();
    EXPECT_FALSE(playInfo(*noSubdomain));
    EXPECT_TRUE(overlays.empty());
    EXPECT_EQ(station(7)->value("streamPlayingStatus").asInt(), 0);
}

// The latest episode by published date (3000) plays, not the feed row and not the last one
// inserted.
TEST_F(PlayInfoTest, APodcastPlaysItsLatestEpisode) {
    auto s = addStation(9, "talk");
    s->setValue("type", "podcast");
    addStream(s, "http://radio.test/feed", false, "audio/mpeg");
    addEpisode(s, "older", 1000);
    addEpisode(s, "latest", 3000);
    addEpisode(s, "middle", 2000);
    save();
    auto info = playInfo(*s);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->at(kPlayInfoStreamURLKey).asString(), "http://pod.test/latest.mp3");
    EXPECT_EQ(stationOf(*info).get("type").asInt(), 1);
    // What plays is named by the episode, not by the podcast record's last
    // now-playing, and the feed's rate is not the episode's.
    s->setValue("nowPlaying", "Morning Desk - The headlines");
    // Rebuilding after the change shows the record's now-playing text is not used for a podcast.
    info = playInfo(*s);
    ASSERT_TRUE(info);
    const ns::Value podcast = stationOf(*info);
    EXPECT_EQ(podcast.get("nowPlaying").get("songTitle"), ns::Value("latest"));
    EXPECT_EQ(podcast.get("podcastEpisodes")[0].get("title"), ns::Value("latest"));
    EXPECT_EQ(podcast.get("podcastEpisodes")[0].get("streamUrl"), ns::Value("http://pod.test/latest.mp3"));
    // The feed row's rate of 128 is not given to the episode's stream.
    EXPECT_TRUE(podcast.get("streams")[0].get("bitRate").isNull());

    // A podcast whose record lists no stream plays its latest episode too,
    // with the episode's content type.
    auto withoutRows = addStation(8, "pod8");
    withoutRows->setValue("type", "podcast");
    addEpisode(withoutRows, "e1", 1000);
    save();
    auto episodeInfo = playInfo(*withoutRows);
    ASSERT_TRUE(episodeInfo);
    EXPECT_EQ(episodeInfo->at(kPlayInfoStreamURLKey).asString(), "http://pod.test/e1.mp3");
    // The content type comes from the episode, since there is no row to take it from.
    EXPECT_EQ(episodeInfo->at(kPlayInfoContentTypeKey), ns::Value("audio/mpeg"));
}

TEST_F(PlayInfoTest, TheListContextCarriesWhatTheCallerGave) {
    auto s = addStation(10, "list");
    addStream(s, "http://radio.test/10", false);
    save();
    const auto predicate = cd::key("highlighted") == true;
    const std::vector<cd::SortDescriptor> sorts{cd::SortDescriptor("name")};
    struct Case {
        const char* what;
        std::optional<VTOPlayInfo> info;
        std::string listName;
        bool hasPredicate, hasSorts;
    };
    // Sorts are kept only alongside a predicate, so "sorts without predicate" carries none. A
    // missing name reads as "", the data array is always empty and the fetched-results flag always
    // true.
    const Case cases[] = {
        {"plain", playInfo(*s), "", false, false},
        {"name and predicate", playInfoWithStationListName(*s, "Highlights", predicate), "Highlights", true, false},
        {"sorts without predicate", playInfoWithStationListName(*s, "All", std::nullopt, sorts, false), "All", false, false},
        {"predicate and sorts", playInfoWithStationListName(*s, std::nullopt, predicate, sorts, false), "", true, true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.info) << c.what;
        const ns::Value source = stationOf(*c.info).get(kPlayInfoDataSourceKey);
        EXPECT_EQ(source.get(kDataSourceStationListNameKey).asString(), c.listName) << c.what;
        EXPECT_EQ(source.get(kDataSourceDataArrayKey), ns::Value(ns::Array{})) << c.what;
        EXPECT_TRUE(source.get(kDataSourceUseFetchedResultsControllerKey).asBool()) << c.what;
        EXPECT_EQ(source.contains(kDataSourceStationListPredicateKey), c.hasPredicate) << c.what;
        EXPECT_EQ(source.contains(kDataSourceStationListSortDescriptorsKey), c.hasSorts) << c.what;
        // No case asks for the no-preroll flag, so each map holds false.
        EXPECT_FALSE(c.info->at(kPlayInfoNoPrerollAdKey).asBool());
    }
    // The predicate travels wrapped in a VTOStationListPredicate object whose description matches
    // the one passed in.
    auto carried = stationOf(*cases[1].info).get(kPlayInfoDataSourceKey).get(kDataSourceStationListPredicateKey);
    ASSERT_TRUE(carried.getObjectAs<VTOStationListPredicate>());
    EXPECT_EQ(carried.getObjectAs<VTOStationListPredicate>()->predicate.description(), predicate.description());
}

// With no lastModified, play info is still built, and the station is requested once by its
// subdomain "partial".
TEST_F(PlayInfoTest, AStationNeverLoadedInFullIsAskedFor) {
    auto s = addStation(11, "partial");
    s->setValue("lastModified", ns::Value());
    addStream(s, "http://radio.test/11", false);
    save();
    EXPECT_TRUE(playInfo(*s));
    EXPECT_EQ(rest_->arguments("subdomain"), std::vector<ns::Value>{ns::Value("partial")});
}

TEST_F(PlayInfoTest, AnEpisodeBecomesAPlayInfoWithItsIndex) {
    auto s = addStation(12, "pod");
    s->setValue("type", "Podcast");
    s->setValue("logo44x44", "http://img.test/44.png");
    s->setValue("city", "Hamburg");
    auto episode = addEpisode(s, "ep", 1000);
    auto noType = addEpisode(s, "untyped", 2000, std::nullopt);
    save();

    // The index 4 is stored as given. The map carries no no-preroll key at all, not a false one.
    auto info = playInfoForPodcastEpisode(*episode, 4);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->at(kPlayInfoPodcastEpisodeKey).asInt(), 4);
    EXPECT_EQ(info->at(kPlayInfoStreamURLKey).asString(), "http://pod.test/ep.mp3");
    EXPECT_EQ(info->at(kPlayInfoContentTypeKey).asString(), "audio/mpeg");
    EXPECT_FALSE(info->count(kPlayInfoNoPrerollAdKey));
    const ns::Value st = stationOf(*info);
    // "Podcast" with a capital letter still maps to 1.
    EXPECT_EQ(st.get("type").asInt(), 1) << "the type is compared lower-cased";
    EXPECT_EQ(st.get("uid"), ns::Value("12"));
    EXPECT_EQ(st.get("logo44URL"), ns::Value("http://img.test/44.png"));
    // The now-playing holds only the episode's title as stream title, and the single stream
    // carries both URL spellings.
    EXPECT_EQ(st.get("nowPlaying"), ns::Value::dict({{"streamTitle", "ep"}}));
    EXPECT_EQ(st.get("streams")[0], ns::Value::dict({{"streamURL", "http://pod.test/ep.mp3"},
                                                      {"streamUrl", "http://pod.test/ep.mp3"},
                                                      {"contentType", "audio/mpeg"}}));
    for (const char* absent :
         {"city", "hideReferer", "isEnriched", "familyNames", "dataSource", "logo175Data", "logo175Digest"})
        EXPECT_FALSE(st.contains(absent)) << absent;

    // An episode without a content type is refused, unlike a station row without one.
    EXPECT_FALSE(playInfoForPodcastEpisode(*noType, 0));
}

// A station passed to the episode function, or an episode to the station function, gives nothing
// and posts no overlay.
TEST_F(PlayInfoTest, EachFormRefusesTheOtherEntity) {
    auto s = addStation(13, "thirteen");
    addStream(s, "http://radio.test/13", false);
    auto episode = addEpisode(s, "ep13", 1000);
    save();
    EXPECT_FALSE(playInfo(*episode));
    EXPECT_FALSE(playInfoForPodcastEpisode(*s, 0));
    EXPECT_TRUE(overlays.empty());
}

}  // namespace
