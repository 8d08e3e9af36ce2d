/*
 * Table-driven tests run QZASXParser::parseStreamUrl over ASX bytes and compare the result with
 * the expected address, or nullopt for a refusal. Rows come from sample files and from inline
 * text. They cover the XML and INI-style forms, case in tags and keys, entity decoding and
 * rewriting http to mms. A separate test checks format detection.
 */
#include "playback/engine/QZASXParser.h"

#include <gtest/gtest.h>

#include "PlaylistTestSupport.h"

using namespace vantuo;

namespace {

using playlist_test::bytes;
using playlist_test::Case;

// Parameterised by playlist_test::Case; each instantiation names its tests after the rows.
class ASXFiles : public ::testing::TestWithParam<Case> {};

TEST_P(ASXFiles, GivesFirstReferenceClassifiedForTheReader) {
    EXPECT_EQ(QZASXParser().parseStreamUrl(GetParam().input), GetParam().expected);
}

// Of the fixture's references, the local file is passed over and the first network one is
// returned.
INSTANTIATE_TEST_SUITE_P(
    SharedSamples, ASXFiles,
    ::testing::Values(
        // Tags in mixed case, a mismatched closing tag and a bare "&" in the
        // address: the first reference comes back whole, with the mms scheme.
        Case{"xml_mixed_case_bare_ampersand", playlist_test::shared("mixed-case.asx"),
             "mms://stream.example.net/live.wma?a=1&b=2"},
        Case{"ini_form", playlist_test::shared("reference-ini.asx"), "mms://stream.example.net/live.asf?MSWMExt=.asf"},
        Case{"local_file_passed_over", playlist_test::fixture("schemes.asx"), "mmsh://wm.example.net/live"}),
    playlist_test::caseName);

// Every "http" in the address becomes "mms", query included, while https and mms stay as they are.
// A reference outside an entry, or one with no href, does not count.
INSTANTIATE_TEST_SUITE_P(
    Inline, ASXFiles,
    ::testing::Values(
        Case{"every_http_replaced",
             bytes("<asx><entry><ref href=\"http://a.example.net/?next=http://b.example.net/\"/></entry></asx>"),
             "mms://a.example.net/?next=mms://b.example.net/"},
        Case{"https_kept", bytes("<ASX><ENTRY><REF HREF=\"https://s.example.net/live\"/></ENTRY></ASX>"),
             "https://s.example.net/live"},
        Case{"mms_kept", bytes("<asx><Entry><REF href=\"mms://wm.example.net/live\"/></Entry></asx>"),
             "mms://wm.example.net/live"},
        Case{"escaped_ampersand_stays_single",
             bytes("<asx><entry><ref href=\"http://e.example.net/?a=1&amp;b=2&#38;c=3\"/></entry></asx>"),
             "mms://e.example.net/?a=1&b=2&c=3"},
        Case{"reference_outside_entry_ignored",
             bytes("<asx><ref href=\"http://stray.example.net/\"/><entry><ref href=\"http://in.example.net/\"/>"
                   "</entry></asx>"),
             "mms://in.example.net/"},
        Case{"reference_without_address", bytes("<asx><entry><ref/></entry></asx>"), std::nullopt},
        Case{"ini_lower_case_header_and_key", bytes("[reference]\r\nref1=http://ini.example.net/\r\n"),
             "mms://ini.example.net/"},
        Case{"ini_without_entries", bytes("[Reference]\nBandwidth=1\n"), std::nullopt},
        Case{"not_a_playlist", bytes("\x01\x02 this is no playlist"), std::nullopt}),
    playlist_test::caseName);

// The INI-style sample counts as the text form, while the XML sample and empty bytes do not.
TEST(ASXParser, TellsTextFormFromXmlForm) {
    QZASXParser parser;
    EXPECT_TRUE(parser.isInPLSFormat(playlist_test::shared("reference-ini.asx")));
    EXPECT_FALSE(parser.isInPLSFormat(playlist_test::shared("mixed-case.asx")));
    EXPECT_FALSE(parser.isInPLSFormat(bytes("")));
}

}  // namespace
