#include "foundation/XMLAttributeBound.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "foundation/HTMLPageText.h"
#include "support/HonestMarkup.h"
#include "support/MarkupShapes.h"

namespace {

using ns::MarkupSyntax;

// `count` attributes of distinct names, each with an empty value.
std::string attributes(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += " a" + std::to_string(i) + "=''";
    return out;
}

// Names alone, as HTML takes them.
std::string names(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += " n" + std::to_string(i);
    return out;
}

std::string utf16LittleEndian(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

struct Case {
    const char* what;
    MarkupSyntax syntax;
    std::string document;
    std::size_t most;  // the count, or anything above the bound
};

// The count takes every tag the parser might read, and no way of writing
// one hides its attributes: quoted values holding '>' and '=' are values
// (looked into for tags too); text a parser gives up on (a broken
// attribute, a bogus name, a comment or script it ends early) still counts;
// so do UTF-16, an entity's text and what a document type declares. A tag
// in a comment, CDATA or a script counts as well: the parser's recovery may
// read it as one.
TEST(XMLAttributeBoundTest, CountsWhatTheParserWouldReadAsOneElementsAttributes) {
    const std::size_t over = ns::kMaxAttributesPerElement + 1;
    const std::size_t many = 5000;
    const Case cases[] = {
        {"a plain element", MarkupSyntax::XML, "<r a='1' b=\"2\"><c d='3'/></r>", 2},
        {"quoted values holding '>' and '='", MarkupSyntax::XML, "<r a='x>y=z' b=\"<c d='1' e='2'>\" f = '3'/>", 3},
        {"comments, CDATA and instructions", MarkupSyntax::XML,
         "<?pi a='1'?><r><!-- <c a='1' b='2'> --><![CDATA[<d e='1'>]]><?pi <f g='1' h='2' i='3'>?></r>", 0},
        {"a CDATA note of words after a '<'", MarkupSyntax::XML,
         "<playlist><annotation><![CDATA[if (n<limit" + names(many) + " ]]></annotation></playlist>", 0},
        {"a comment the parser ends at a control character", MarkupSyntax::XML,
         "<r><!-- \x01 <c" + attributes(many) + "/> --></r>", over},
        {"a CDATA section the parser ends at U+FFFE", MarkupSyntax::XML,
         "<r><![CDATA[ \xEF\xBF\xBE <c" + attributes(many) + "/> ]]></r>", over},
        {"an instruction without its target", MarkupSyntax::XML, "<r><? <c" + attributes(many) + "/> ?></r>", over},
        {"a value holding '<'", MarkupSyntax::XML, "<r a='<c" + attributes(many) + "/>'/>", over},
        {"an XML declaration", MarkupSyntax::XML, "<?xml version='1.0' encoding='UTF-8'?><r a='1'/>", 1},
        {"thousands on one element", MarkupSyntax::XML, "<r" + attributes(many) + "/>", over},
        {"the bound itself", MarkupSyntax::XML, "<r" + attributes(ns::kMaxAttributesPerElement) + "/>",
         ns::kMaxAttributesPerElement},
        {"namespace declarations", MarkupSyntax::XML, "<r" + [] {
             std::string s;
             for (int i = 0; i < 5000; ++i) s += " xmlns:p" + std::to_string(i) + "='u" + std::to_string(i) + "'";
             return s;
         }() + "/>", over},
        {"after an attribute the parser gives up on", MarkupSyntax::XML,
         "<r><a 1x=\"  <d" + attributes(many) + "/> \"/></r>", over},
        {"in UTF-16", MarkupSyntax::XML, utf16LittleEndian("<r" + attributes(many) + "/>"), over},
        {"in an entity's text, written as character references", MarkupSyntax::XML,
         "<!DOCTYPE r [<!ENTITY e \"&#60;d" + attributes(many) + "/&#62;\">]><r>&e;</r>", over},
        {"declared by the document type", MarkupSyntax::XML, "<!DOCTYPE r [<!ATTLIST r" + [] {
             std::string s;
             for (int i = 0; i < 5000; ++i) s += " p" + std::to_string(i) + " CDATA 'v'";
             return s;
         }() + ">]><r/>", over},
        {"an HTML page", MarkupSyntax::HTML,
         "<!DOCTYPE html><html><head><meta charset='utf-8'></head><body><p class=a id=\"b\" hidden>x</p></body></html>",
         3},
        {"HTML names without values", MarkupSyntax::HTML, "<p" + names(many) + ">", over},
        {"after a bogus HTML name that swallows a quote", MarkupSyntax::HTML, "<p !a=\" " + names(many) + " \">", over},
        {"an HTML name longer than the parser reads at once", MarkupSyntax::HTML,
         "<p " + std::string(100 * 300, 'n') + ">", 300},
        {"a script", MarkupSyntax::HTML, "<script>if (a<b && c > d) { x = \"<p class='q'>\"; }</script><p a=1>", 1},
        {"a script of words after a '<', not ended by another end tag", MarkupSyntax::HTML,
         "<p>x</p><SCRIPT>if (n<limit" + names(many) + ") {}</a></SCRIPT><p a=1>", 1},
        {"a quoted HTML value of words after a '<'", MarkupSyntax::HTML, "<p title=\"<b" + names(many) + "\" a>", 2},
        {"a bogus name in HTML before a quote", MarkupSyntax::HTML, "<p /x=\"a <b" + names(many) + " c\">", over},
        {"after a bogus HTML name of a '/' that swallows a quote", MarkupSyntax::HTML,
         "<p /x='> <b c='v w='" + names(many) + ">", over},
        {"an HTML comment closed early", MarkupSyntax::HTML, "<!-- x --!><p" + names(many) + "> -->", over},
        {"a tag the parser begins inside what was read as a value", MarkupSyntax::HTML,
         "<!<?m<t e='><i c='>'y" + names(many) + ">", over},
        {"a value begun inside another's value and ended past it", MarkupSyntax::HTML,
         "<?<?_<r b=\"><c t='\">'y" + names(many) + ">", over},
        {"an HTML instruction whose target the parser gives up on", MarkupSyntax::HTML,
         "<?y\xB1<p" + names(many) + "> ?>", over},
        {"an end tag right after a document type amid the page", MarkupSyntax::HTML,
         "<p>x<!DOCTYPE r></x <b" + names(many) + ">", over},
        {"a document type right after one amid the page", MarkupSyntax::HTML,
         "<p>x<!DOCTYPE r><!DOCTYPE q <b" + names(many) + ">", over},
    };
    for (const Case& c : cases) {
        const ns::MarkupAttributeCount count = ns::countMarkupAttributes(c.document, c.syntax);
        EXPECT_EQ(count.encodingProblem, "") << c.what;
        if (c.most > ns::kMaxAttributesPerElement) {
            EXPECT_GT(count.most, ns::kMaxAttributesPerElement) << c.what;
            EXPECT_EQ(ns::markupOverAttributeBound(c.document, c.syntax), "an element has more than 256 attributes")
                << c.what;
        } else {
            EXPECT_EQ(count.most, c.most) << c.what;
            EXPECT_EQ(ns::markupOverAttributeBound(c.document, c.syntax), "") << c.what;
        }
    }
}

// A document is counted in its own characters, in every encoding libxml2
// reads (its own encoders, iconv's and ICU's): a UTF-16 character whose
// bytes hold a '<' is no tag, and markup written in UTF-7 or a DOS code
// page is counted as the parser reads it.
TEST(XMLAttributeBoundTest, CountsInTheDocumentsOwnCharacters) {
    std::string words;
    for (int i = 0; i < 400; ++i) words += " w" + std::to_string(i);
    // U+503C, and an emoji whose low surrogate ends in 0x3C.
    const std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><playlist><title>\u503C" +
                                std::u16string(words.begin(), words.end()) + u" \U0001F33C</title></playlist>";
    for (const bool big : {false, true}) {
        std::string bytes = big ? "\xFE\xFF" : "\xFF\xFE";
        for (const char16_t unit : text) {
            const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
            bytes += big ? high : low;
            bytes += big ? low : high;
        }
        EXPECT_EQ(ns::markupOverAttributeBound(bytes, MarkupSyntax::XML), "") << (big ? "UTF-16BE" : "UTF-16LE");
    }
    for (const char* encoding : {"IBM437", "CP850", "CP866", "x-mac-roman", "windows-1252", "Shift_JIS"}) {
        const std::string document = std::string("<?xml version='1.0' encoding='") + encoding +
                                     "'?><playlist><track a='1' b='2'/></playlist>";
        const ns::MarkupAttributeCount count = ns::countMarkupAttributes(document, MarkupSyntax::XML);
        EXPECT_EQ(count.encodingProblem, "") << encoding;
        EXPECT_EQ(count.most, 2u) << encoding;
    }
    // "+ADw-" is a '<' in UTF-7: an element of thousands of attributes there
    // is one to the parser.
    const std::string utf7 = "<?xml version='1.0' encoding='UTF-7'?><r>+ADw-c" + attributes(5000) + "/+AD4-</r>";
    EXPECT_EQ(ns::markupOverAttributeBound(utf7, MarkupSyntax::XML), "an element has more than 256 attributes");
    EXPECT_EQ(ns::markupOverAttributeBound("<r a='1'/>", MarkupSyntax::XML, "utf-7"), "");
}

// What the count cannot follow is refused for that: a document that starts
// in one encoding and declares another, which the parser switches to
// somewhere in the bytes it decoded first.
TEST(XMLAttributeBoundTest, ADocumentThatChangesItsEncodingWhereTheCountCannotFollowIsRefused) {
    std::string bytes = "\xFF\xFE";
    for (const char c : std::string("<?xml version='1.0' encoding='ISO-8859-1'?><r/>")) {
        bytes += c;
        bytes += '\0';
    }
    EXPECT_EQ(ns::markupOverAttributeBound(bytes, MarkupSyntax::XML),
              "its encoding cannot be followed: it is written in UTF-16LE but declares ISO-8859-1");
}

}  // namespace

// Every byte an encoding writes is a character to the parser, none a broken
// one that would make the count read a note of "n<b" and hundreds of words
// as a tag of hundreds of attributes.
TEST(XMLAttributeBoundTest, ReadsHonestDocumentsInTheEncodingTheyName) {
    using vantuo::test::honestPlaylist;
    for (const vantuo::test::HonestText& t : vantuo::test::honestTexts()) {
        const std::string document = honestPlaylist(t);
        EXPECT_EQ(ns::countMarkupAttributes(document, MarkupSyntax::XML).most, 2u) << t.encoding;
        EXPECT_EQ(ns::markupOverAttributeBound(document, MarkupSyntax::XML), "") << t.encoding;
    }
    // Undeclared, in the encoding the caller names.
    std::string latin1 = honestPlaylist({"ISO-8859-1", "Grüße aus Köln"});
    latin1.replace(0, latin1.find("?>") + 2, "<?xml version=\"1.0\"?>");
    EXPECT_EQ(ns::markupOverAttributeBound(latin1, MarkupSyntax::XML, "ISO-8859-1"), "");
    // A caller's encoding is the one the parser keeps, whatever the
    // document declares.
    EXPECT_EQ(ns::markupOverAttributeBound(honestPlaylist({"windows-1251", "Песня дня"}), MarkupSyntax::XML, "CP1251"),
              "");

    // A page as its readers hand it over: decoded, in UTF-8.
    for (const std::string& meta : vantuo::test::cyrillicPageMetas()) {
        const std::string page = ns::htmlPageText(vantuo::test::honestCyrillicPage(meta)).text;
        EXPECT_EQ(ns::countMarkupAttributes(page, MarkupSyntax::HTML, "UTF-8").most, 2u) << meta;
        EXPECT_EQ(ns::markupOverAttributeBound(page, MarkupSyntax::HTML, "UTF-8"), "") << meta;
    }
}

// The parser names an encoding only where its XML declaration reads one:
// after a version it cannot read it looks for "encoding" where it stopped.
// "+ADw-" is a '<' in UTF-7, so the hidden element counts exactly where the
// parser switches.
TEST(XMLAttributeBoundTest, FollowsTheDeclarationAsTheParserReadsIt) {
    const struct {
        const char* declaration;
        bool switches;
    } cases[] = {
        {"<?xml version='1.0' encoding='UTF-7'?>", true},
        {"\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-7'?>", true},
        {"<?xml encoding='UTF-7'?>", true},
        {"<?xml version='1.0'encoding='UTF-7'?>", true},
        {"<?xml version='1' encoding='UTF-7'?>", true},
        {"<?xml version=encoding='UTF-7'?>", true},
        {"<?xml version='1.x0' encoding='UTF-7'?>", false},
        {"<?xml version=\"1.0' encoding='UTF-7'?>", false},
        {"<?xml version='1.0' standalone='yes' encoding='UTF-7'?>", false},
        {"<?xml version='1.0' encoding='UTF-7 '?>", false},
        {" <?xml version='1.0' encoding='UTF-7'?>", false},
    };
    for (const auto& c : cases) {
        const std::string document = std::string(c.declaration) + "<r>+ADw-c" + attributes(300) + "/+AD4-</r>";
        EXPECT_EQ(ns::countMarkupAttributes(document, MarkupSyntax::XML).most > ns::kMaxAttributesPerElement, c.switches)
            << c.declaration;
    }
}

// The count takes a few steps a byte whatever the shape of the markup, as
// for an honest page: a scan from each of many places to the end would take
// their number times the size.
TEST(XMLAttributeBoundTest, CostsAFewStepsAByteWhateverTheShape) {
    constexpr std::size_t kMostStepsPerByte = 16;
    for (const vantuo::test::MarkupShape& s : vantuo::test::markupShapes()) {
        const ns::MarkupAttributeCount count = ns::countMarkupAttributes(s.document, s.syntax);
        EXPECT_LE(count.steps, kMostStepsPerByte * s.document.size()) << s.what;
        EXPECT_GE(count.steps, s.document.size()) << s.what;
    }
}
