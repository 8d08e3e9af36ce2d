#include "playback/engine/QZXSPFParser.h"

#include <gtest/gtest.h>

#include "PlaylistTestSupport.h"
#include "support/HonestMarkup.h"
#include "support/NamespacePlaylist.h"

using namespace vantuo;

namespace {

using playlist_test::bytes;
using playlist_test::Case;

class XSPFFiles : public ::testing::TestWithParam<Case> {};

TEST_P(XSPFFiles, GivesFirstTrackLocation) {
    EXPECT_EQ(QZXSPFParser().parseStreamUrl(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    SharedSamples, XSPFFiles,
    ::testing::Values(
        Case{"namespaced_location_trimmed", playlist_test::shared("namespaced.xspf"),
             "http://stream.example.net/live.ogg"},
        Case{"without_namespace", playlist_test::shared("no-namespace.xspf"), "http://plain.example.net/stream.mp3"},
        // Nested entity declarations and an external entity naming a local
        // file: refused, neither expanded nor read.
        Case{"entity_declarations_refused", playlist_test::shared("entity-expansion.xspf"), std::nullopt},
        Case{"latin1_without_declared_encoding", playlist_test::fixture("latin1-undeclared.xspf"),
             "http://latin1.example.net/live"},
        // Honest markup the bound once refused: UTF-16 whose characters
        // hold a 0x3C byte before hundreds of words, DOS and Mac code pages
        // libxml2 reads, a note of a script's '<' in CDATA.
        Case{"utf16le_characters_of_a_0x3c_byte", playlist_test::fixture("utf16le-bom-cjk.xspf"),
             "http://utf16.example.net/live"},
        Case{"utf16be_characters_of_a_0x3c_byte", playlist_test::fixture("utf16be-bom-cjk.xspf"),
             "http://utf16.example.net/live"},
        Case{"ibm437", playlist_test::fixture("ibm437.xspf"), "http://ibm437.example.net/live"},
        Case{"cp850", playlist_test::fixture("cp850.xspf"), "http://cp850.example.net/live"},
        Case{"cp866", playlist_test::fixture("cp866.xspf"), "http://cp866.example.net/live"},
        Case{"mac_roman", playlist_test::fixture("x-mac-roman.xspf"), "http://x-mac-roman.example.net/live"},
        Case{"cdata_note_of_a_script", playlist_test::fixture("cdata-note.xspf"),
             "http://cdata-note.example.net/live"}),
    playlist_test::caseName);

INSTANTIATE_TEST_SUITE_P(
    Inline, XSPFFiles,
    ::testing::Values(
        Case{"non_http_track_passed_over",
             bytes("<playlist xmlns=\"http://xspf.org/ns/0/\"><trackList>"
                   "<track><location>file:///etc/passwd</location></track>"
                   "<track><location>https://two.example.net/</location></track>"
                   "</trackList></playlist>"),
             "https://two.example.net/"},
        Case{"cdata_location",
             bytes("<playlist xmlns=\"http://xspf.org/ns/0/\"><trackList><track>"
                   "<location><![CDATA[http://cdata.example.net/?a=1&b=2]]></location>"
                   "</track></trackList></playlist>"),
             "http://cdata.example.net/?a=1&b=2"},
        Case{"bare_ampersand",
             bytes("<playlist><trackList><track><location>http://amp.example.net/?a=1&b=2"
                   "</location></track></trackList></playlist>"),
             "http://amp.example.net/?a=1&b=2"},
        Case{"no_tracks", bytes("<playlist xmlns=\"http://xspf.org/ns/0/\"><trackList/></playlist>"), std::nullopt},
        // libxml2 would check each of them against every other for
        // seconds: the playlist is refused before it is parsed.
        Case{"location_of_thousands_of_attributes", bytes([] {
                 std::string xml = "<playlist xmlns=\"http://xspf.org/ns/0/\"><trackList><track><location";
                 for (int i = 0; i < 20'000; ++i) xml += " a" + std::to_string(i) + "=\"\"";
                 return xml + ">http://many.example.net/live</location></track></trackList></playlist>";
             }()),
             std::nullopt},
        // 4 nested elements of 200 namespace declarations each, holding
        // prefixed names: libxml2 would look each name up through all of
        // them. Refused; the same playlist without prefixes plays.
        Case{"nested_namespace_declarations", bytes(vantuo::test::namespacePlaylist(true, 4, 200, 20)), std::nullopt},
        Case{"nested_attributes_without_prefixes", bytes(vantuo::test::namespacePlaylist(false, 4, 200, 20)),
             "http://ns.example.net/live"},
        Case{"not_xml", bytes("http://this.is.m3u/really\n"), std::nullopt}),
    playlist_test::caseName);

// For the reader: relative locations resolve against the xml:base of the
// track and its ancestors, then against the playlist's address.
TEST(XSPFStreamURL, relativeLocationsFollowXmlBase) {
    const ns::URL address = *ns::URL::parse("https://radio.example/lists/a.xspf");
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"<playlist><trackList><track><location>live.mp3</location></track></trackList></playlist>",
         "https://radio.example/lists/live.mp3"},
        {"<playlist xml:base=\"http://cdn.example/s/\"><trackList><track><location>live</location></track>"
         "</trackList></playlist>",
         "http://cdn.example/s/live"},
        {"<playlist xmlns=\"http://xspf.org/ns/0/\" xml:base=\"/r/\"><trackList xml:base=\"t/\"><track>"
         "<location>../live</location></track></trackList></playlist>",
         "https://radio.example/r/live"},
        {"<playlist><trackList><track><location>file:///etc/passwd</location></track>"
         "<track><location>//other.example/live</location></track></trackList></playlist>",
         "https://other.example/live"},
        {"<playlist><trackList><track><location>http://abs.example/x</location></track></trackList></playlist>",
         "http://abs.example/x"},
        // A track's xml:base is its own, not its sibling's; the location's
        // own xml:base counts last.
        {"<playlist xml:base=\"http://cdn.example/a/\"><trackList><track xml:base=\"b/\"><location>http://[</location>"
         "</track><track><location xml:base=\"c/\">live</location></track></trackList></playlist>",
         "http://cdn.example/a/c/live"},
        // A location that names its host takes the scheme of the nearest
        // base that resolves.
        {"<playlist><trackList xml:base=\"http://cdn.example/\"><track xml:base=\"ftp://[/\">"
         "<location>//other.example/live</location></track></trackList></playlist>",
         "http://other.example/live"},
        // A base that would make an address longer than 8 KiB is passed over.
        {"<playlist xml:base=\"http://cdn.example/\"><trackList xml:base=\"" + std::string(5000, 'a') +
             "/\"><track xml:base=\"" + std::string(5000, 'b') + "/\"><location>live</location></track>"
             "</trackList></playlist>",
         "http://cdn.example/" + std::string(5000, 'a') + "/live"},
        // A blank or a line break inside a location: encoded, or dropped.
        {"<playlist><trackList><track><location>my live.mp3</location></track></trackList></playlist>",
         "https://radio.example/lists/my%20live.mp3"},
        {"<playlist><trackList><track><location>http://abs.example/long\n   /path.mp3</location></track>"
         "</trackList></playlist>",
         "http://abs.example/long%20%20%20/path.mp3"},
    };
    for (const auto& [xml, expected] : cases) {
        const auto url = QZXSPFParser().streamURL(bytes(xml), address);
        EXPECT_EQ(url ? std::optional<std::string>(url->absoluteString()) : std::nullopt, expected) << xml;
    }
}

// A playlist in the encoding it declares, or undeclared in ISO-8859-1,
// with characters of that encoding and a note quoting a script's "n<b"
// before hundreds of words: the markup bound reads it as the parser does,
// and it plays.
TEST(XSPFEncodings, HonestPlaylistsInEveryEncodingPlay) {
    for (const vantuo::test::HonestText& t : vantuo::test::honestTexts())
        EXPECT_EQ(QZXSPFParser().parseStreamUrl(bytes(vantuo::test::honestPlaylist(t))),
                  "http://honest.example.net/live")
            << t.encoding;
    std::string undeclared = vantuo::test::honestPlaylist({"ISO-8859-1", "Grüße aus Köln"});
    undeclared.replace(0, undeclared.find("?>") + 2, "<?xml version=\"1.0\"?>");
    EXPECT_EQ(QZXSPFParser().parseStreamUrl(bytes(undeclared)), "http://honest.example.net/live");
}

}  // namespace
