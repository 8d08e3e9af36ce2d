#include "playback/engine/QZXSPFParser.h"

#include <gtest/gtest.h>

#include "PlaylistTestSupport.h"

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
             "http://latin1.example.net/live"}),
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
        Case{"bare_ampersand", bytes("<playlist><trackList><track><location>http://amp.example.net/?a=1&b=2"
                                     "</location></track></trackList></playlist>"),
             "http://amp.example.net/?a=1&b=2"},
        Case{"no_tracks", bytes("<playlist xmlns=\"http://xspf.org/ns/0/\"><trackList/></playlist>"), std::nullopt},
        Case{"not_xml", bytes("http://this.is.m3u/really\n"), std::nullopt}),
    playlist_test::caseName);

}  // namespace
