/*
 * Checks that QZPLSParser::parseStreamUrl picks the http or https entry with the lowest FileN
 * number from PLS text, and returns no value when no entry qualifies. The last test drives both
 * QZPLSParser and QZM3UParser through QZPlaylistParserProtocol::streamURL with a playlist address.
 * That address is used to resolve relative entries, and the result is compared as an absolute
 * string.
 */
#include "playback/engine/QZPLSParser.h"

#include "playback/engine/QZM3UParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "PlaylistTestSupport.h"

using namespace vantuo;

namespace {

using playlist_test::bytes;
using playlist_test::Case;

// A value-parameterized fixture; each Case from the two suites below runs through
// GivesFirstStreamAddress.
class PLSFiles : public ::testing::TestWithParam<Case> {};

TEST_P(PLSFiles, GivesFirstStreamAddress) {
    // A new parser for each case; an expected nullopt requires an empty result, not just a
    // mismatch.
    EXPECT_EQ(QZPLSParser().parseStreamUrl(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    SharedSamples, PLSFiles,
    ::testing::Values(
        Case{"bom_crlf_lowercase_count", playlist_test::shared("bom-crlf-lowercase.pls"),
             "http://stream.example.net:8000/live.mp3"},
        // Entries are numbered; the order of the lines does not matter.
        Case{"no_count_out_of_order", playlist_test::shared("no-count-unordered.pls"), "http://a.example.net/one"},
        Case{"blanks_around_equals", playlist_test::shared("spaced-keys.pls"), "http://spaced.example.net/stream"},
        Case{"local_file_and_rtsp_refused", playlist_test::shared("no-http-entries.pls"), std::nullopt},
        Case{"utf16_with_byte_order_mark", playlist_test::fixture("utf16le-bom.pls"),
             "http://utf16.example.net/live"}),
    playlist_test::caseName);

// Rules these cases pin down: only keys of the form File<number> count, in any letter case, so
// Title1 and FileName are ignored. A refused scheme moves on to the next number. The value is
// everything after the first '='. A number too large for any integer sorts after File7 instead of
// failing the parse.
INSTANTIATE_TEST_SUITE_P(
    Inline, PLSFiles,
    ::testing::Values(
        Case{"lower_case_key", bytes("[playlist]\nfile1=http://lower.example.net/\n"), "http://lower.example.net/"},
        Case{"refused_entry_falls_through_to_next",
             bytes("[playlist]\nFile1=file:///etc/passwd\nFile2=https://two.example.net/\n"),
             "https://two.example.net/"},
        Case{"other_keys_are_not_entries",
             bytes("[playlist]\nTitle1=http://title.example.net/\nFileName=http://name.example.net/\n"),
             std::nullopt},
        Case{"value_keeps_everything_after_first_equals", bytes("File1=http://q.example.net/a?b=c&d=e\n"),
             "http://q.example.net/a?b=c&d=e"},
        Case{"number_beyond_any_integer_is_last",
             bytes("File99999999999999999999999=http://huge.example.net/\nFile7=http://seven.example.net/\n"),
             "http://seven.example.net/"},
        Case{"no_entries", bytes("[playlist]\nNumberOfEntries=0\n"), std::nullopt}),
    playlist_test::caseName);

// For the reader: the first entry that is an http(s) address or a relative
// reference, resolved against the playlist's address; other schemes are
// passed over.
TEST(LinePlaylistStreamURL, relativeEntriesResolveAgainstThePlaylist) {
    // The base address for resolution. "other.mp3" replaces the last path segment "list" to give
    // /dir/other.mp3. "/abs" replaces the whole path, and "../up.aac" climbs out of /dir to give
    // /up.aac.
    const ns::URL address = *ns::URL::parse("http://radio.example:8000/dir/list");
    // Each row holds a parser, the playlist text and the expected absolute address. In the second
    // row File1 is mms and is refused, so File2 "/abs" wins despite coming first in the text.
    // Spaces become %20, and the UTF-8 bytes C3 A9 are kept as %C3%A9. In the M3U rows, a Windows
    // path and a line with a space give no address.
    const std::tuple<std::shared_ptr<QZPlaylistParserProtocol>, std::string, std::optional<std::string>> cases[] = {
        {std::make_shared<QZPLSParser>(), "[playlist]\nFile1=other.mp3\n", "http://radio.example:8000/dir/other.mp3"},
        {std::make_shared<QZPLSParser>(), "[playlist]\nFile2=/abs\nFile1=mms://x/y\n", "http://radio.example:8000/abs"},
        {std::make_shared<QZPLSParser>(), "[playlist]\nFile1=https://s.example/a\n", "https://s.example/a"},
        {std::make_shared<QZPLSParser>(), "[playlist]\nFile1=javascript:alert(1)\nFile2=file:///etc/passwd\n", std::nullopt},
        // As other players request it: the blanks encoded.
        {std::make_shared<QZPLSParser>(), "[playlist]\nFile1=filename with spaces.mp3\n",
         "http://radio.example:8000/dir/filename%20with%20spaces.mp3"},
        {std::make_shared<QZPLSParser>(), "[playlist]\nFile1=/a b/c\xC3\xA9.mp3\n", "http://radio.example:8000/a%20b/c%C3%A9.mp3"},
        {std::make_shared<QZM3UParser>(), "#EXTM3U\n#EXTINF:-1,x\n../up.aac\n", "http://radio.example:8000/up.aac"},
        {std::make_shared<QZM3UParser>(), "#EXTM3U\nC:\\music\\a.mp3\nlive two\n", std::nullopt},
    };
    for (const auto& [parser, text, expected] : cases) {
        const auto url = parser->streamURL(bytes(text), address);
        // An absent URL maps to nullopt so that it compares against the expected optional.
        // Streaming the text names the failing row.
        EXPECT_EQ(url ? std::optional<std::string>(url->absoluteString()) : std::nullopt, expected) << text;
    }
}

}  // namespace
