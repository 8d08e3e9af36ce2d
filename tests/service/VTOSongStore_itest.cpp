// The song store against the fake web service: playlists, now playing,
// liked songs and their changes.

#include "service/VTOSongStore.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "service/NSError+Radio.h"
#include "service/StoreFixture.h"
#include "support/fakeservice/HostileFronts.h"

using namespace vantuo;

namespace {

using vantuo::test::FakeResponse;

// Fixture built on StoreTest, which supplies the fake service in service_ and the helpers valueOf,
// await and json used below. The store under test is the shared VTOSongStore.
class SongStoreTest : public vantuo::test::StoreTest {
protected:
    // Each call returns the shared store, so state such as the kept bookmark list carries across
    // calls within a test.
    std::shared_ptr<VTOSongStore> store() { return VTOSongStore::sharedStore(); }
    // Decodes a station from a dictionary that holds only an id, and falls back to a
    // default-constructed station if decoding fails.
    static VTOStation station(const std::string& uid) {
        auto s = mapping::JSONAdapter::modelOfClass<VTOStation>(ns::Value::dict({{"id", uid}}));
        return s ? *s : VTOStation();
    }
    // Gives one label per song: the stream title, else the artist name, else ?. A missing list
    // gives an empty vector.
    static std::vector<std::string> titles(const std::optional<VTOSongList>& songs) {
        std::vector<std::string> out;
        if (songs)
            for (const auto& s : *songs) out.push_back(s.streamTitle().value_or(s.artistName().value_or("?")));
        return out;
    }
};

// The playlist request names the station and the count, and sends the requested properties as one
// list separated by a comma and a space, so three names give exactly two commas.
TEST_F(SongStoreTest, PlaylistAsksForTheNamedPropertiesAndDropsSongsWithoutText) {
    auto songs = valueOf(store()->fetchPlaylistWithProperties({"songName", "artistName", "streamTitle"},
                                                              std::string("1001"), 20));
    auto sent = service_->lastRequest("search/nowPlaying");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->param("station"), "1001");
    EXPECT_EQ(sent->param("numberoftitles"), "20");
    std::string properties = sent->param("properties");
    for (const char* name : {"songName", "artistName", "streamTitle"})
        EXPECT_NE(properties.find(name), std::string::npos) << properties;
    EXPECT_EQ(std::count(properties.begin(), properties.end(), ','), 2);
    EXPECT_NE(properties.find(", "), std::string::npos);
    EXPECT_EQ(titles(songs).size(), 3u);

    // Songs whose text fields are all empty are dropped. A song with only an artist name is kept
    // and labelled by that name. An empty property set sends no properties parameter at all.
    service_->script("search/nowPlaying", FakeResponse::json(json(R"([
        {"id": 1, "songName": "", "artistName": "", "streamTitle": ""},
        {"id": 2, "artistName": "Only Artist"},
        {"id": 3, "streamTitle": "A - B"}])")), 1);
    songs = valueOf(store()->fetchPlaylistWithProperties({}, std::string("1001"), 100));
    EXPECT_EQ(titles(songs), (std::vector<std::string>{"Only Artist", "A - B"}));
    EXPECT_FALSE(service_->lastRequest("search/nowPlaying")->hasParam("properties"));

    // Without a station id, the fetch fails with VTOErrorCodeNoStationId instead of sending a
    // request.
    auto missing = await(store()->fetchPlaylistWithProperties({}, std::nullopt, 10));
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->code(), VTOErrorCodeNoStationId);
}

TEST_F(SongStoreTest, NowPlayingTakesTheFirstSongOfEveryStationThatHasOne) {
    // The reply maps station ids to song lists. Stations whose list is empty or null are left out
    // of the result; for each other station only the first song is taken.
    service_->script("search/nowplayingbystations", FakeResponse::json(json(R"({
        "1": [{"id": 11, "streamTitle": "One - Now"}, {"id": 12, "streamTitle": "One - Before"}],
        "2": [],
        "3": null,
        "4": [{"id": 41, "streamTitle": "Four - Now"}]})")), 1);
    // The default-constructed station contributes nothing to the stations parameter, which reads
    // 1,2,3,4, and one title per station is requested.
    auto playing = valueOf(store()->fetchNowPlayingForStations({station("1"), station("2"), VTOStation(), station("3"),
                                                                station("4")}));
    auto sent = service_->lastRequest("search/nowplayingbystations");
    EXPECT_EQ(sent->param("stations"), "1,2,3,4");
    EXPECT_EQ(sent->param("numberoftitles"), "1");
    ASSERT_EQ(playing.size(), 2u);
    EXPECT_EQ(playing.at("1").streamTitle(), "One - Now");
    EXPECT_EQ(playing.at("4").streamTitle(), "Four - Now");

    service_->clearRequests();
    // An empty station list completes with no values and sends no request.
    auto none = await(store()->fetchNowPlayingForStations({}));
    EXPECT_TRUE(none.completed);
    EXPECT_TRUE(none.values.empty());
    EXPECT_TRUE(service_->requests().empty());
}

TEST_F(SongStoreTest, LikedSongsRoundTrip) {
    // Records every value sent on the bookmarks-updated signal, in order.
    std::vector<bool> updates;
    store()->bookmarksUpdatedSignal().subscribe([&](const bool& v) { updates.push_back(v); });

    // Each successful add sends true on the signal, and the streamtitle parameter carries the text
    // exactly as given.
    EXPECT_TRUE(valueOf(store()->addSongBookmark(std::string("Queen - Bohemian Rhapsody"))));
    EXPECT_TRUE(valueOf(store()->addSongBookmark(std::string("Miles Davis - So What"))));
    EXPECT_EQ(service_->lastRequest("user/addsongbookmark")->param("streamtitle"), "Miles Davis - So What");

    // Liked songs are fetched as the SONG list, up to 1000 per page, in the service's own order
    // unless alphabetical order is asked for.
    auto liked = valueOf(store()->fetchBookmarkedSongs());
    auto sent = service_->lastRequest("user/bookmarks");
    EXPECT_EQ(sent->param("list"), "SONG");
    EXPECT_EQ(sent->param("sizeperpage"), "1000");
    EXPECT_EQ(sent->param("sortalphabetical"), "false");
    ASSERT_TRUE(liked);
    ASSERT_EQ(liked->size(), 2u);
    // The song's metadata over the bookmark's fields.
    EXPECT_EQ((*liked)[0].songName(), "Bohemian Rhapsody");
    EXPECT_EQ((*liked)[0].albumName(), "A Night at the Opera");

    // isSongBookmarked matches case-sensitively: the same title in capitals is not a match.
    VTOSongInfo queen = (*liked)[0];
    EXPECT_TRUE(store()->isSongBookmarked(queen));
    auto shouting = mapping::JSONAdapter::modelOfClass<VTOSongInfo>(json(R"({"streamTitle": "QUEEN - BOHEMIAN RHAPSODY"})"));
    EXPECT_FALSE(store()->isSongBookmarked(*shouting));

    const std::string second = (*liked)[1].songId().value_or("");
    // Moving a bookmark without an after id sends only songid, and the moved song becomes first in
    // the unsorted list fetched next.
    EXPECT_TRUE(valueOf(store()->reorderSongBookmark(second, std::nullopt)));
    sent = service_->lastRequest("user/movesongbookmark");
    EXPECT_EQ(sent->param("songid"), second);
    EXPECT_FALSE(sent->hasParam("after"));
    liked = valueOf(store()->fetchBookmarkedSongsAlphabetical(false));
    EXPECT_EQ(titles(liked), (std::vector<std::string>{"Miles Davis - So What", "Queen - Bohemian Rhapsody"}));

    EXPECT_TRUE(valueOf(store()->removeSongBookmark(std::string("Queen - Bohemian Rhapsody"))));
    // Three successful changes sent true and the removal sent false, one value per change.
    EXPECT_EQ(updates, (std::vector<bool>{true, true, true, false}));

    // The kept list changes only with the next fetch.
    EXPECT_TRUE(store()->isSongBookmarked(queen));
    // Fetching alphabetically sends sortalphabetical=true and replaces the kept list, so the
    // removed song no longer counts as bookmarked.
    valueOf(store()->fetchBookmarkedSongsAlphabetical(true));
    EXPECT_EQ(service_->lastRequest("user/bookmarks")->param("sortalphabetical"), "true");
    EXPECT_FALSE(store()->isSongBookmarked(queen));

    // A refused change fails and says nothing on the update signal.
    auto refused = await(store()->removeSongBookmark(std::string("Never Liked - This")));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->domain(), VTOErrorDomain);
    EXPECT_EQ(updates.size(), 4u);
}

TEST_F(SongStoreTest, BookmarkItemsWithoutSongInfoAndUndecodableLists) {
    // An item with no songInfo keeps the bookmark's id and title and has no song name. An item
    // with songInfo takes its name and purchase URL template from it, while id and title still
    // come from the bookmark.
    service_->script("user/bookmarks", FakeResponse::json(json(R"({"songBookmarks": {"pageItems": [
        {"songBookmark": {"id": 9, "streamTitle": "Band - Tune"}, "songInfo": null, "purchaseInfos": null},
        {"songBookmark": {"id": 10, "streamTitle": "Other - Song"},
         "songInfo": {"id": 777, "songName": "Song", "artistName": "Other", "streamTitle": "Other - Song [Edit]"},
         "purchaseInfos": {"iTunes": {"urlTemplate": "https://store.example.org/{term}"}}}]}})")), 1);
    auto liked = valueOf(store()->fetchBookmarkedSongs());
    ASSERT_TRUE(liked);
    ASSERT_EQ(liked->size(), 2u);
    EXPECT_EQ((*liked)[0].streamTitle(), "Band - Tune");
    EXPECT_EQ((*liked)[0].songId(), "9");
    EXPECT_FALSE((*liked)[0].songName());
    EXPECT_EQ((*liked)[1].songName(), "Song");
    // The bookmark keeps the id and title the service knows it by.
    EXPECT_EQ((*liked)[1].songId(), "10");
    EXPECT_EQ((*liked)[1].streamTitle(), "Other - Song");
    EXPECT_EQ((*liked)[1].iTunesUrlTemplate(), "https://store.example.org/{term}");

    // A streamTitle that is an array cannot decode. The fetch then delivers one empty value
    // instead of an error, and the kept list is cleared.
    service_->script("user/bookmarks", FakeResponse::json(json(R"({"songBookmarks": {"pageItems": [
        {"songBookmark": {"id": 9, "streamTitle": ["not", "text"]}}]}})")), 1);
    auto broken = await(store()->fetchBookmarkedSongs());
    ASSERT_EQ(broken.values.size(), 1u);
    EXPECT_FALSE(broken.values[0]);
    EXPECT_FALSE(store()->bookmarkList());

    // The service's failure, with status 200, is its error: the kept list stays.
    ASSERT_TRUE(valueOf(store()->fetchBookmarkedSongs()));
    // The scripted reply fails with a success status. The fetch yields no values and an error with
    // code 5, and bookmarkList stays set.
    service_->script("user/bookmarks", test::hostile::failureWithSuccessStatus(), 1);
    auto failed = await(store()->fetchBookmarkedSongs());
    EXPECT_TRUE(failed.values.empty());
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->code(), 5);
    EXPECT_TRUE(store()->bookmarkList());
}

// cslFromSet gives no value for an empty set. Otherwise it joins the names in sorted order with a
// comma and a space, so {b, a} gives a, b.
TEST_F(SongStoreTest, CommaListOfPropertyNames) {
    EXPECT_FALSE(VTOSongStore::cslFromSet({}));
    EXPECT_EQ(VTOSongStore::cslFromSet({"songName"}), "songName");
    EXPECT_EQ(VTOSongStore::cslFromSet({"b", "a"}), "a, b");
}

// After a liked song is added, the disk cache stops serving the user_mysongs entry it served
// before.
TEST_F(SongStoreTest, LikedSongChangesMakeTheCachedSongListStale) {
    auto cache = installDiskCacheWithOneResponse();
    ASSERT_TRUE(cache->useCacheForKey("user_mysongs"));
    valueOf(store()->addSongBookmark(std::string("Queen - Bohemian Rhapsody")));
    EXPECT_FALSE(cache->useCacheForKey("user_mysongs"));
}

// With the disk cache the launch installs, which on a new home is not
// online before an account refresh: the liked songs asked for before a like
// are kept, and asked again after it, the service answers.
TEST_F(SongStoreTest, LikedSongsAskedAgainAfterALikeHoldItOnANewHome) {
    ASSERT_TRUE(installLaunchDiskCache());
    auto liked = [&] { return titles(valueOf(store()->fetchBookmarkedSongs())); };
    const auto before = liked();
    settle();
    ASSERT_TRUE(valueOf(store()->addSongBookmark(std::string("Queen - Bohemian Rhapsody"))));
    const auto after = liked();
    // The second fetch has exactly one more title, and the liked title is among them, so the
    // second fetch does not repeat the earlier kept reply.
    EXPECT_EQ(after.size(), before.size() + 1);
    EXPECT_NE(std::find(after.begin(), after.end(), "Queen - Bohemian Rhapsody"), after.end());
}

}  // namespace
