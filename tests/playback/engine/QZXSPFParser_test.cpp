#include "playback/engine/QZXSPFParser.h"

#include <gtest/gtest.h>

#include "PlaylistFiles.h"

namespace {

using playlist_files::bytes;

struct Case {
    const char* name;
    std::vector<std::uint8_t> input;
    std::optional<std::string> expected;
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class XSPFFiles : public ::testing::TestWithParam<Case> {};

TEST_P(XSPFFiles, GivesFirstTrackLocation) {
    EXPECT_EQ(QZXSPFParser().parseStreamUrl(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    SharedSamples, XSPFFiles,
    ::testing::Values(
        Case{"namespaced_location_trimmed", playlist_files::shared("namespaced.xspf"),
             "http://stream.example.net/live.ogg"},
        Case{"without_namespace", playlist_files::shared("no-namespace.xspf"), "http://plain.example.net/stream.mp3"},
        // Nested entity declarations and an external entity naming a local
        // file: refused, neither expanded nor read.
        Case{"entity_declarations_refused", playlist_files::shared("entity-expansion.xspf"), std::nullopt},
        Case{"latin1_without_declared_encoding", playlist_files::fixture("latin1-undeclared.xspf"),
             "http://latin1.example.net/live"}),
    [](const auto& info) { return std::string(info.param.name); });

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
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
