/*
 * Checks that QZM3UParser::parseStreamUrl returns the first playable http or https address in an
 * M3U playlist, or no value when there is none. Each Case pairs a name, the input bytes and the
 * expected result. The bytes come either from a shared sample file or from inline text, and
 * caseName turns each Case into a test name.
 */
#include "playback/engine/QZM3UParser.h"

#include <gtest/gtest.h>

#include "PlaylistTestSupport.h"

using namespace vantuo;

namespace {

using playlist_test::bytes;
using playlist_test::Case;

// A value-parameterized fixture, so every Case in both suites below runs the same single check.
class M3UFiles : public ::testing::TestWithParam<Case> {};

TEST_P(M3UFiles, GivesFirstStreamAddress) {
    // A fresh parser is used for each case, and the std::optional result is compared whole, so an
    // expected nullopt must really be empty.
    EXPECT_EQ(QZM3UParser().parseStreamUrl(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    SharedSamples, M3UFiles,
    ::testing::Values(
        Case{"extended_header_and_info_line", playlist_test::shared("extm3u.m3u"),
             "http://stream.example.net/live.aac"},
        // Byte-order mark, CRLF, a comment, a blank line and blanks around the
        // first address: that first address, trimmed, is the one to play.
        Case{"bom_crlf_blanks", playlist_test::shared("bom-crlf.m3u"), "http://stream.example.net/with-spaces.mp3"},
        Case{"relative_paths_only", playlist_test::shared("relative-only.m3u"), std::nullopt},
        // A title in a single-byte encoding must not cost the station its stream.
        Case{"latin1_title", playlist_test::shared("latin1.m3u"), "http://latin1.example.net/caf%C3%A9.mp3"}),
    playlist_test::caseName);

INSTANTIATE_TEST_SUITE_P(
    Inline, M3UFiles,
    ::testing::Values(
        Case{"https_entry", bytes("https://secure.example.net/live\n"), "https://secure.example.net/live"},
        Case{"scheme_in_capitals", bytes("HTTP://loud.example.net/live\n"), "HTTP://loud.example.net/live"},
        Case{"other_schemes_passed_over",
             bytes("file:///etc/passwd\nrtsp://media.example.net/a\nftp://f.example.net/a\nhttp://ok.example.net/\n"),
             "http://ok.example.net/"},
        Case{"only_other_schemes", bytes("file:///etc/passwd\nmms://wm.example.net/\n"), std::nullopt},
        Case{"commented_address_ignored", bytes("#http://old.example.net/\nhttp://new.example.net/\n"),
             "http://new.example.net/"},
        Case{"word_starting_with_http_is_no_address", bytes("httpd.conf\nhttp://real.example.net/\n"),
             "http://real.example.net/"},
        Case{"scheme_without_host", bytes("http://\n"), std::nullopt},
        Case{"carriage_returns_only", bytes("#EXTM3U\rhttp://mac.example.net/a\rhttp://mac.example.net/b"),
             "http://mac.example.net/a"},
        Case{"unicode_line_separator", bytes("Title\xE2\x80\xA8http://sep.example.net/live"),
             "http://sep.example.net/live"},
        Case{"empty", bytes(""), std::nullopt}),
    playlist_test::caseName);

// The input is the valid address plus kQZPlaylistMaxBytes '#' characters. Its size therefore
// exceeds the limit by the address's length, and the good first line must still give nullopt.
TEST(M3UParser, RefusesInputLargerThanAnyPlaylist) {
    std::string big = "http://first.example.net/live\n";
    big.append(kQZPlaylistMaxBytes, '#');
    EXPECT_EQ(QZM3UParser().parseStreamUrl(bytes(big)), std::nullopt);
}

}  // namespace
