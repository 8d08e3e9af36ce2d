#include "foundation/HTMLPageText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The encoding a page is read in, as a browser decides it: a byte-order
// mark, the response's charset, a meta element (charset, or the content of
// an http-equiv Content-Type) that the prescan of its bytes finds, else what
// its bytes are. A name of no encoding of the web (UTF-7, or one written with
// references) decides nothing.
TEST(HTMLPageTextTest, DecidesTheEncodingAsABrowserDoes) {
    const std::string padding(1100, ' ');
    const struct {
        const char* what;
        std::string page;
        const char* charset;
        const char* encoding;
    } cases[] = {
        {"a byte-order mark over the response", "\xEF\xBB\xBF<meta charset=koi8-r>", "latin1", "UTF-8"},
        {"the response over a meta element", "<meta charset=koi8-r>", " Latin1 ", "windows-1252"},
        {"a response's name of no encoding", "<meta charset=koi8-r>", "x-unknown", "KOI8-R"},
        {"charset", "<html><head><meta charset=\"Shift_JIS\">", "", "Shift_JIS"},
        {"content before its http-equiv",
         "<meta content='text/html; charset = \"windows-1251\"' http-equiv=Content-Type>", "", "windows-1251"},
        {"a content of no http-equiv", "<meta content='text/html; charset=koi8-r'>", "", "UTF-8"},
        {"a second charset attribute", "<meta charset=koi8-r charset=koi8-u>", "", "KOI8-R"},
        {"in a comment", "<!-- <meta charset=koi8-r> --><p>x", "", "UTF-8"},
        {"in a value", "<p title='<meta charset=koi8-r>'>x", "", "UTF-8"},
        {"UTF-16 named by a page read from bytes", "<meta charset=utf-16>", "", "UTF-8"},
        {"UTF-7", "<meta charset=utf-7>+ADw-p+AD4-", "", "UTF-8"},
        {"a name written with a reference", "<meta charset='&#117;tf-8'><p>\xE9t\xE9", "", "windows-1252"},
        {"past the first 1,024 bytes of the head", "<head>" + padding + "<meta charset=koi8-r>", "", "KOI8-R"},
        {"in the body", "<head>" + padding + "</head><body><meta charset=koi8-r><p>\xE9t\xE9", "", "windows-1252"},
        {"none, UTF-8", "<p>Grüße", "", "UTF-8"},
        {"none, UTF-8 cut inside a character", "<p>Grüße \xE2\x82", "", "UTF-8"},
        {"none, other bytes",
         "<p>Gr\xFC\xDF"
         "e",
         "", "windows-1252"},
    };
    for (const auto& c : cases) EXPECT_EQ(ns::htmlPageText(c.page, c.charset).encoding, c.encoding) << c.what;
}

// What cannot be decoded is U+FFFD; what libxml2 takes for no character is
// taken out (a form feed, a blank to HTML, is a space), so nothing in a
// comment or a script is a place the parser stops at.
TEST(HTMLPageTextTest, HandsOverCharactersTheParserReads) {
    const std::string nul(1, '\0');
    EXPECT_EQ(ns::htmlPageText("<p>a\fb\x1b" + nul + "c\xEF\xBF\xBE\xEF\xBF\xBF</p>").text, "<p>a bc</p>");
    EXPECT_EQ(ns::htmlPageText("<p>\x82\xA0\x82</p>", "Shift_JIS").text, "<p>\xE3\x81\x82\xEF\xBF\xBD</p>");
    EXPECT_EQ(ns::htmlPageText("<p>\xC3(</p>", "utf-8").text, "<p>\xEF\xBF\xBD(</p>");
    EXPECT_EQ(ns::htmlPageText(std::string("\xFF\xFE<\0p\0>\0\x3A\x04", 10)).text, "<p>\xD0\xBA");
    EXPECT_EQ(ns::htmlPageText("<p>x</p>", "iso-2022-kr").text, "\xEF\xBF\xBD");
}

}  // namespace
