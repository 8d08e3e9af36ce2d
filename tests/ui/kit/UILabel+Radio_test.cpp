#include "ui/kit/UILabel+Radio.h"

#include <gtest/gtest.h>

#include "foundation/Codec.h"

#include "ui/kit/NSString+Highlight.h"
#include "ui/kit/NSString+JsonSanitizer.h"

using namespace vantuo;

namespace {

// The byte ranges set in a bold face.
std::vector<ui::NSRange> boldRanges(const ui::NSAttributedString& text) {
    std::vector<ui::NSRange> out;
    for (const auto& run : text.runs())
        if (run.attributes.font && (run.attributes.font->fontDescriptor()->symbolicTraits() & ui::UIFontDescriptorTraitBold))
            out.push_back(run.range);
    return out;
}

TEST(HighlightTest, EverySearchWordIgnoringCase) {
    auto font = ui::UIFont::fontWithName("RadioSans", 14);
    ASSERT_TRUE(font);
    EXPECT_EQ(boldRanges(*vantuo::highlightedForString("The Beatles", "beat", font)),
              (std::vector<ui::NSRange>{{4, 4}}));
    EXPECT_EQ(boldRanges(*vantuo::highlightedForString("The Beatles", "the  beat", font)),
              (std::vector<ui::NSRange>{{0, 3}, {4, 4}}));
    // Every occurrence, and case-folding beyond ASCII.
    EXPECT_EQ(boldRanges(*vantuo::highlightedForString("Ölfm ölfm", "ÖLFM", font)),
              (std::vector<ui::NSRange>{{0, 5}, {6, 5}}));
    auto none = vantuo::highlightedForString("Radio", "", font);
    EXPECT_EQ(none->string(), "Radio");
    EXPECT_TRUE(boldRanges(*none).empty());
}

TEST(ControlCharactersTest, CcAndCfGoTheRestStays) {
    EXPECT_EQ(vantuo::stringByRemovingControlCharacters("a\tb\nc\x01" "d\u200Be\u202Ef Ä"), "abcdef Ä");
    EXPECT_EQ(vantuo::stringByRemovingControlCharacters("ok\xff"), "ok");
}

class HtmlLabelTest : public ::testing::Test {
protected:
    std::shared_ptr<ui::UILabel> label = ui::UIView::make<ui::UILabel>();
    ui::UIFontPtr font = ui::UIFont::fontWithName("RadioSans", 13);

    std::string shown() const { return label->attributedText() ? label->attributedText()->string() : label->text(); }
};

TEST_F(HtmlLabelTest, OnlyTextWithASelfClosingTagIsReadAsHtml) {
    vantuo::setHtml(*label, "Line one<br/>Line two", font);
    EXPECT_EQ(shown(), "Line one\nLine two");
    ASSERT_TRUE(label->attributedText());
    EXPECT_EQ(label->attributedText()->attributesAtIndex(0).font, font);

    vantuo::setHtml(*label, "<b>bold</b> only", font);
    EXPECT_FALSE(label->attributedText());
    EXPECT_EQ(label->text(), "<b>bold</b> only");

    vantuo::setHtml(*label, std::nullopt, font);
    EXPECT_EQ(shown(), "");
}

TEST_F(HtmlLabelTest, ParagraphsBoldItalicLinksAndEntities) {
    auto text = vantuo::attributedStringFromHTML(
        "<p>First &amp; <b>loud</b></p><p><i>Quiet</i> <a href=\"http://x.test/\">link</a>&nbsp;&#x263A;<br/></p>",
        font);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->string(), "First & loud\n\nQuiet link\u00A0\u263A");
    EXPECT_EQ(boldRanges(*text), (std::vector<ui::NSRange>{{8, 4}}));
    // With a font given, it is the one font of the whole text.
    vantuo::setHtml(*label, "<b>x</b><br/>", font);
    EXPECT_EQ(label->attributedText()->attributesAtIndex(0).font, font);
}

TEST_F(HtmlLabelTest, HostileInputGivesBoundedPlainText) {
    std::string nested;
    for (int i = 0; i < 100000; ++i) nested += "<div><b>";
    nested += "deep<br/>";
    struct Case {
        const char* name;
        std::string html;
        const char* mustNotContain;
        const char* mustContain = nullptr;
    };
    const Case cases[] = {
        {"script", "before<script>alert('x')</script><br/>after", "alert", "after"},
        {"style", "<style>body{color:red}</style>text<br/>", "color", "text"},
        {"external image", "<img src=\"http://127.0.0.1:1/track.png\"/>text<br/>", "track", "text"},
        {"entity bomb",
         "<!DOCTYPE html [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><p>&c;&c;&c;&c;</p><br/>",
         "aaaaaaaaaaaaaaaaaaaa"},
        {"external entity", "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><p>&e;</p><br/>", "root:"},
        {"nested", nested, nullptr},
        {"long", "<p>" + std::string(2 * 1024 * 1024, 'x') + "</p><br/>", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vantuo::setHtml(*label, c.html, font);
        const std::string text = shown();
        EXPECT_LE(text.size(), vantuo::kMaxHtmlTextBytes + 3);
        if (c.mustContain) {
            EXPECT_NE(text.find(c.mustContain), std::string::npos) << text;
        }
        if (c.mustNotContain) {
            EXPECT_EQ(text.find(c.mustNotContain), std::string::npos) << text.substr(0, 200);
        }
    }
}

// The parser checks each attribute of an element against every other: text
// with an element of thousands is not parsed (the label shows it as it is).
TEST_F(HtmlLabelTest, AnElementOfThousandsOfAttributesIsNotParsed) {
    std::string many = "<p";
    for (int i = 0; i < 20'000; ++i) many += " n" + std::to_string(i);
    EXPECT_FALSE(vantuo::attributedStringFromHTML(many + ">text</p><br/>", font));
    const auto few = vantuo::attributedStringFromHTML("<p class=\"a\" id=b>text</p><br/>", font);
    ASSERT_TRUE(few);
    EXPECT_NE(few->string().find("text"), std::string::npos);
    // A script's '<' before hundreds of words is no tag: the description is
    // read, its script left out.
    std::string script = "<p>Show notes</p><script>if (n<limit";
    for (int i = 0; i < 400; ++i) script += " w" + std::to_string(i);
    const auto described = vantuo::attributedStringFromHTML(script + ") { next(); }</script><br/>", font);
    ASSERT_TRUE(described);
    EXPECT_EQ(described->string().find("limit"), std::string::npos) << described->string();
    EXPECT_NE(described->string().find("Show notes"), std::string::npos);
}

// A text cut at the limit ends on a whole character, wherever in a
// character of two, three or four bytes the limit falls.
TEST_F(HtmlLabelTest, ATextCutAtTheLimitEndsOnAWholeCharacter) {
    for (const std::string character : {"\u00E9", "\u20AC", "\U0001F3B5"}) {
        for (std::size_t before = 1; before < character.size(); ++before) {
            SCOPED_TRACE(std::to_string(character.size()) + "-byte character, " + std::to_string(before) +
                         " of its bytes within the limit");
            std::string html = "<p>" + std::string(vantuo::kMaxHtmlTextBytes - before, 'x');
            for (int i = 0; i < 8; ++i) html += character;
            const auto text = vantuo::attributedStringFromHTML(html + "</p>", font);
            ASSERT_TRUE(text);
            EXPECT_TRUE(ns::Codec::isValidUTF8(text->string()));
            EXPECT_EQ(text->string(), std::string(vantuo::kMaxHtmlTextBytes - before, 'x') + "\u2026");
        }
    }
}

// A text that ends at the limit and then only in line breaks or spaces
// lost nothing, so it shows no "…"; text past the limit is cut and says so.
TEST_F(HtmlLabelTest, ATextEndingAtTheLimitIsNotMarkedAsCut) {
    const std::size_t limit = vantuo::kMaxHtmlTextBytes;
    struct Case {
        const char* what;
        std::size_t bytes;
        const char* after;
        bool cut;
    };
    const Case cases[] = {
        {"a line break after a text one byte short", limit - 1, "<br/></p>", false},
        {"a paragraph's end after a text one byte short", limit - 1, "</p><p></p>", false},
        {"a line break after a text at the limit", limit, "<br/>", false},
        {"paragraph ends and breaks after a text at the limit", limit, "</p><br/><br/>", false},
        {"a space after a text at the limit", limit, " </p>", false},
        {"a text one byte past the limit", limit + 1, "<br/>", true},
        {"a word after the breaks", limit, "<br/>more</p>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto text = vantuo::attributedStringFromHTML("<p>" + std::string(c.bytes, 'x') + c.after, font);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->string(), std::string(std::min(c.bytes, limit), 'x') + (c.cut ? "\u2026" : ""));
    }
}

// libxml2's HTML reader lets the byte after a malformed entity reference
// through as it came; a podcast description is shown as UTF-8 all the same.
TEST_F(HtmlLabelTest, StrayBytesAfterABrokenEntityNeverReachTheLabel) {
    auto text = vantuo::attributedStringFromHTML("<p>x &\x95\xea y \xff</p><br/>", font);
    ASSERT_TRUE(text);
    EXPECT_TRUE(ns::Codec::isValidUTF8(text->string())) << text->string();
    EXPECT_NE(text->string().find("x &"), std::string::npos) << text->string();
}

TEST(RtfLabelTest, ParagraphsAndCharactersOfARichTextDocument) {
    auto label = ui::UIView::make<ui::UILabel>();
    vantuo::setRTF(*label,
                   "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}{\\colortbl;\\red255\\green0\\blue0;}"
                   "\\f0 Gr\\'fc\\'dfe\\par {\\b bold} \\u8364? end\\}}");
    ASSERT_TRUE(label->attributedText());
    EXPECT_EQ(label->attributedText()->string(), "Grüße\nbold € end}");
    // A raw 8-bit byte of another code page is no UTF-8: it goes.
    EXPECT_EQ(vantuo::plainTextFromRTF("{\\rtf1 \xC7r\\'e9}"), "r\u00E9");
    vantuo::setRTF(*label, "plain text");
    EXPECT_EQ(label->text(), "plain text");
}

}  // namespace
