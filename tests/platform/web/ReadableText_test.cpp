#include "foundation/Codec.h"
#include "web/ReadableText.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/HonestMarkup.h"
#include "support/TestEnvironment.h"

namespace {

const ns::URL kBase = *ns::URL::parse("https://www.vantuo.test/help/faq.html");

TEST(ReadableTextTest, ShowsTheTextOfThePageWithoutCodeOrStyling) {
    auto page = web::readableTextFromHTML(R"HTML(<!DOCTYPE html><html><head><title> Help &amp; FAQ </title>
        <style>body { color: red }</style><script>var secret = "SCRIPT";</script></head>
        <body><h2>Questions</h2>
        <p>Radio   on the
           <b>go</b>&nbsp;&ndash; always.<br>Second line</p>
        <script>document.write("WRITTEN")</script>
        <ul><li>One</li><li>Two <img src="x.png" alt="(logo)"></li></ul>
        <pre>  keep   this
  spacing</pre>
        <iframe src="https://ads.example/frame">FRAME</iframe>
        <noscript>Works without script</noscript>
        </body></html>)HTML",
                                             kBase);
    EXPECT_EQ(page.title, "Help & FAQ");
    EXPECT_EQ(page.plainText(),
              "Questions\n\nRadio on the go\u00a0\u2013 always.\nSecond line\n\nOne\nTwo (logo)\n\n"
              "  keep   this\n  spacing\n\nWorks without script");
    ASSERT_GE(page.blocks.size(), 2u);
    EXPECT_EQ(page.blocks[0].kind, web::TextBlock::Kind::Heading);
    EXPECT_EQ(page.blocks[0].level, 2);
    EXPECT_TRUE(page.blocks[1].runs[1].strong);
}

TEST(ReadableTextTest, LinksAreResolvedRunsAndScriptLinksArePlainText) {
    auto page = web::readableTextFromHTML(
        "<head><base href='/de/'></head><p>See <a href='terms.html?x=1'>the <i>terms</i></a>, "
        "<a href='https://other.example/'>elsewhere</a> and <a href='javascript:alert(1)'>this</a>.</p>",
        kBase);
    auto links = page.links();
    ASSERT_EQ(links.size(), 3u);  // "the " and "terms" are two runs of one link
    EXPECT_EQ(links[0].url, "https://www.vantuo.test/de/terms.html?x=1");
    EXPECT_EQ(links[1].url, "https://www.vantuo.test/de/terms.html?x=1");
    EXPECT_EQ(links[2].url, "https://other.example/");
    EXPECT_EQ(page.plainText(), "See the terms, elsewhere and this.");
}

// A base of another scheme would make every relative link on the page one of
// its own: it is ignored, and a script address is judged after resolution.
TEST(ReadableTextTest, AScriptBaseTurnsNoLinkIntoAScript) {
    auto page = web::readableTextFromHTML(
        "<head><base href='JavaScript:alert(1)//'></head><p><a href='x.html'>x</a> <a href=' JAVASCRIPT:y'>y</a></p>",
        kBase);
    auto links = page.links();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].url, "https://www.vantuo.test/help/x.html");
}

TEST(ReadableTextTest, ExternalEntitiesAreNeverRead) {
    vantuo::test::TempDir dir;
    auto secret = dir.path() / "secret.txt";
    std::ofstream(secret) << "SECRET-MARKER";
    for (const std::string& html :
         {"<!DOCTYPE html [<!ENTITY x SYSTEM \"file://" + secret.string() + "\">]><p>[&x;]</p>",
          "<!DOCTYPE html SYSTEM \"file://" + secret.string() + "\"><p>text</p>",
          "<p>before</p><xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" href=\"file://" + secret.string() +
              "\"/>"}) {
        auto text = web::readableTextFromHTML(html, kBase).plainText();
        EXPECT_EQ(text.find("SECRET-MARKER"), std::string::npos) << text;
    }
}

// The parser checks each attribute of an element against every other: a
// page with an element of thousands is not read (the page's screen says it
// failed), one of a few dozen is.
TEST(ReadableTextTest, APageWithAnElementOfThousandsOfAttributesIsNotRead) {
    const auto page = [](int count) {
        std::string html = "<html><body><p";
        for (int i = 0; i < count; ++i) html += " data-" + std::to_string(i);
        return html + ">Privacy</p></body></html>";
    };
    EXPECT_TRUE(web::readableTextFromHTML(page(60'000), kBase).empty());
    EXPECT_EQ(web::readableTextFromHTML(page(40), kBase).plainText(), "Privacy");
}

TEST(ReadableTextTest, CharsetOfTheResponseAndBrokenMarkup) {
    std::string latin1 = "<p>Gr\xfc\xdf Gott";  // unclosed, ISO-8859-1
    EXPECT_EQ(web::readableTextFromHTML(latin1, kBase, "iso-8859-1").plainText(), "Grüß Gott");
    EXPECT_TRUE(web::readableTextFromHTML("", kBase).empty());
    EXPECT_EQ(web::readableTextFromHTML(latin1, kBase, "no-such-charset").blocks.size(), 1u);
}

// A page in windows-1251 that names it in a meta element, either form, with
// a script quoting "n<limit" before hundreds of words: read in its own
// characters, by the markup bound too.
TEST(ReadableTextTest, APageInTheEncodingItsMetaElementNamesIsRead) {
    for (const std::string& meta : vantuo::test::cyrillicPageMetas()) {
        const web::ReadableText page = web::readableTextFromHTML(vantuo::test::honestCyrillicPage(meta), kBase);
        EXPECT_EQ(page.title, "Песня дня") << meta;
        EXPECT_EQ(page.plainText(), "Привет, мир!") << meta;
    }
}

// Honest pages are read as a browser decodes them (the response's charset,
// else a meta element of the head, else UTF-8 or windows-1252), and a
// script's "n<b" before hundreds of words, or a control byte in a comment or
// a script, is no tag of hundreds of attributes: each page shows its text.
TEST(ReadableTextTest, HonestPagesInTheirOwnEncodingsAreRead) {
    using vantuo::test::encoded;
    using vantuo::test::words;
    const std::string script = "<script>var s = 'я'; if (n<b" + words(257) + ") {}</script>";
    const std::string cyrillic = "<title>Песня дня</title>" + script;
    const std::string body = "</head><body><p>Привет, мир!</p></body></html>";
    const std::string nul(1, '\0');
    const struct {
        const char* what;
        std::string bytes;
        const char* charset;
        const char* title;
        const char* text;
    } cases[] = {
        {"windows-1251, its meta after the script",
         encoded("<html><head>" + cyrillic + "<meta charset='windows-1251'>" + body, "windows-1251"), "",
         "Песня дня", "Привет, мир!"},
        {"windows-1251 named by the response alone", encoded("<html><head>" + cyrillic + body, "windows-1251"),
         "windows-1251", "Песня дня", "Привет, мир!"},
        // Latin-1 as the web reads it (windows-1252: its quotes and euro).
        {"Latin-1, its title before its meta",
         encoded("<html><head><title>Café</title><script>if (n<b" + words(257) +
                     ") {}</script><meta http-equiv='Content-Type' content='text/html; charset=iso-8859-1'></head>"
                     "<body><p>“Crème brûlée” – 5 €</p></body></html>",
                 "windows-1252"),
         "", "Café", "“Crème brûlée” – 5 €"},
        {"Shift_JIS",
         encoded("<html><head><title>日本語の歌</title><meta charset=\"Shift_JIS\">" + script +
                     "</head><body><p>ラジオを聴く</p></body></html>",
                 "Shift_JIS"),
         "", "日本語の歌", "ラジオを聴く"},
        {"a response's charset over a meta element",
         encoded("<html><head><meta charset='utf-8'><title>Café</title></head><body><p>Crème</p></body></html>",
                 "ISO-8859-1"),
         "latin1", "Café", "Crème"},
        {"control bytes in a comment and a script",
         "<html><head><title>Radio</title><!-- \f \x1b " + nul + " <b" + words(257) + " --><script>\x1b\f" + nul +
             "<b" + words(257) + "</script></head><body><p>On\fair</p></body></html>",
         "", "Radio", "On air"},
    };
    for (const auto& c : cases) {
        const web::ReadableText page = web::readableTextFromHTML(c.bytes, kBase, c.charset);
        EXPECT_EQ(page.title, c.title) << c.what;
        EXPECT_EQ(page.plainText(), c.text) << c.what;
    }
}

// The HTML parser lets the byte after a malformed entity reference through
// as it came; what reaches the screen is UTF-8 all the same.
TEST(ReadableTextTest, StrayBytesAfterABrokenEntityBecomeReplacementCharacters) {
    auto page = web::readableTextFromHTML("<title>a &\x95 b</title><p>x &\x95\xea y <img alt=\"&\x95\"></p>", kBase);
    EXPECT_TRUE(ns::Codec::isValidUTF8(page.title)) << page.title;
    const std::string text = page.plainText();
    EXPECT_TRUE(ns::Codec::isValidUTF8(text)) << text;
    EXPECT_NE(text.find("x &"), std::string::npos) << text;
}

}  // namespace
