/*
 * Tests VTOSongInfo as JSONAdapter maps it from JSON: field decoding, the derived title, artist
 * and store-search text, query escaping, the sharing text, the rejection of mistyped fields, and
 * value equality. The song helper parses the text and maps it, and reports the error message of
 * whichever step fails. Every test goes through it except the mistyped-field test, which needs the
 * error object itself.
 */
#include "model/VTOSongInfo.h"

#include <gtest/gtest.h>

#include <optional>

#include "mapping/JSONAdapter.h"

using namespace vantuo;

namespace {

std::shared_ptr<VTOSongInfo> song(std::string_view text) {
    std::string error;
    auto v = ns::Value::fromJSON(text, &error);
    EXPECT_TRUE(v) << error;
    ns::Error mappingError;
    auto s = mapping::JSONAdapter::modelOfClass<VTOSongInfo>(*v, &mappingError);
    EXPECT_TRUE(s) << mappingError.localizedDescription();
    return s;
}

TEST(VTOSongInfo, DecodesEveryFieldIncludingTheNestedStoreTemplate) {
    auto s = song(R"({"id": 987654, "albumName": "A Night at the Opera", "artistName": "Queen",
        "coverImageUrl100": "https://c.example/100.jpg", "coverImageUrl30": "https://c.example/30.jpg",
        "coverImageUrl60": "https://c.example/60.jpg", "genre": "Rock", "idBroadcast": "b-1",
        "itunesPurchaseUrl": "https://store.example/buy/1", "mediaReleaseDate": "1975-10-31",
        "songName": "Bohemian Rhapsody", "streamTitle": "QUEEN - BOHEMIAN RHAPSODY",
        "purchaseInfos": {"iTunes": {"urlTemplate": "https://store.example/search?term={term}"}}})");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->songId(), "987654");  // a number id keeps its text
    EXPECT_EQ(s->albumName(), "A Night at the Opera");
    EXPECT_EQ(s->coverImageUrl30(), "https://c.example/30.jpg");
    EXPECT_EQ(s->idBroadcast(), "b-1");
    EXPECT_EQ(s->iTunesPurchaseUrl(), "https://store.example/buy/1");
    // The store URL template comes from the nested purchaseInfos.iTunes object; when purchaseInfos
    // is null the template is absent and the record still decodes.
    EXPECT_EQ(s->iTunesUrlTemplate(), "https://store.example/search?term={term}");
    EXPECT_EQ(s->mediaReleaseDate(), "1975-10-31");

    auto noStore = song(R"({"songName": "x", "purchaseInfos": null})");
    ASSERT_TRUE(noStore);
    EXPECT_FALSE(noStore->iTunesUrlTemplate());
}

// One row of expectations for the three derived accessors; nullopt means the accessor returns
// nothing.
struct TitleCase {
    const char* json;
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> search;
};

TEST(VTOSongInfo, TitleArtistAndSearchText) {
    // When songName is missing or empty, the stream title is split at its first " - ": the left
    // part becomes the artist and the rest becomes the title, even if it holds more separators. A
    // search string needs an artist and a title, joined by a space and then escaped, and an empty
    // artist gives none. A given songName and artistName win over the stream title.
    const TitleCase cases[] = {
        {R"({"songName": "", "streamTitle": "Queen - Bohemian Rhapsody"})", "Bohemian Rhapsody", "Queen",
         "Queen%20Bohemian%20Rhapsody"},
        {R"({"streamTitle": "A - B - C"})", "B - C", "A", "A%20B%20-%20C"},
        {R"({"streamTitle": "Das Beste am Morgen"})", "Das Beste am Morgen", std::nullopt, std::nullopt},
        {R"({"artistName": "", "streamTitle": "Slogan"})", "Slogan", "", std::nullopt},
        {R"({"songName": "Song", "artistName": "Artist", "streamTitle": "X - Y"})", "Song", "Artist",
         "Artist%20Song"},
        {R"({"songName": "Back in Black", "artistName": "AC/DC"})", "Back in Black", "AC/DC",
         "AC%2FDC%20Back%20in%20Black"},
        {R"({"streamTitle": "Simon & Garfunkel - The Boxer"})", "The Boxer", "Simon & Garfunkel",
         "Simon%20%26%20Garfunkel%20The%20Boxer"},
        {R"({"songName": "1+1=2?", "artistName": "Guns N' Roses #1 @home"})", "1+1=2?", "Guns N' Roses #1 @home",
         "Guns%20N%27%20Roses%20%231%20%40home%201%2B1%3D2%3F"},
        {R"({"songName": "Song only"})", "Song only", std::nullopt, std::nullopt},
        {R"({"artistName": "Artist only"})", std::nullopt, "Artist only", std::nullopt},
        {R"({"streamTitle": "Ärzte - Schrei nach Liebe"})", "Schrei nach Liebe", "Ärzte",
         "%C3%84rzte%20Schrei%20nach%20Liebe"},
        {R"({"streamTitle": " - "})", "", "", std::nullopt},
        {"{}", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto s = song(c.json);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->songNameOrStreamTitle(), c.title);
        EXPECT_EQ(s->artistNameFromRawInfoIfNecessary(), c.artist);
        EXPECT_EQ(s->iTunesSearchString(), c.search);
    }
}

TEST(VTOSongInfo, ReplaceCharactersKeepsOneQueryValue) {
    EXPECT_EQ(VTOSongInfo::replaceCharacters("a b"), "a%20b");
    // Reserved query characters, the slash and the apostrophe among them, are escaped; the cases
    // above also show a non-ASCII letter escaped byte by byte in UTF-8.
    EXPECT_EQ(VTOSongInfo::replaceCharacters("#?&=@+/'"), "%23%3F%26%3D%40%2B%2F%27");
    // What a query value may hold stays as it is.
    EXPECT_EQ(VTOSongInfo::replaceCharacters("Az09-._~!$()*,;:"), "Az09-._~!$()*,;:");
    // The percent sign itself is escaped, so text that already looks escaped is escaped again.
    EXPECT_EQ(VTOSongInfo::replaceCharacters("100%"), "100%25");
}

TEST(VTOSongInfo, SharingDescription) {
    auto s = song(R"({"songName": "S", "albumName": "Al", "artistName": "Ar"})");
    // Each field goes on its own line inside angle brackets, and a missing field leaves its
    // brackets empty.
    EXPECT_EQ(s->sharingDescription(), "Song:<S>\nAlbum:<Al>\nArtist:<Ar>\n");
    auto partial = song(R"({"songName": "S"})");
    EXPECT_EQ(partial->sharingDescription(), "Song:<S>\nAlbum:<>\nArtist:<>\n");
}

TEST(VTOSongInfo, RecordWithAValueOfTheWrongKindIsUndecodable) {
    auto v = ns::Value::fromJSON(R"({"songName": ["list"]})");
    ns::Error error;
    // One field of the wrong JSON kind fails the whole record, and the error's userInfo names that
    // field under the key property.
    EXPECT_FALSE(mapping::JSONAdapter::modelOfClass<VTOSongInfo>(*v, &error));
    EXPECT_EQ(error.userInfo().at("property"), ns::Value("songName"));
}

TEST(VTOSongInfo, EqualityIsPropertyWise) {
    auto a = song(R"({"songName": "S", "streamTitle": "x"})");
    auto b = song(R"({"songName": "S", "streamTitle": "x"})");
    auto c = song(R"({"songName": "S", "streamTitle": "y"})");
    EXPECT_EQ(*a, *b);
    // Equal records also hash equally, so they can serve as keys in hashed containers.
    EXPECT_EQ(std::hash<VTOSongInfo>()(*a), std::hash<VTOSongInfo>()(*b));
    EXPECT_FALSE(*a == *c);
}

}  // namespace
