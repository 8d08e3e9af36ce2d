#include "foundation/XMLAttributeBound.h"

#include <gtest/gtest.h>

#include <string>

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
         "<?pi a='1'?><r><!-- <c a='1' b='2'> --><![CDATA[<d e='1'>]]><?pi <f g='1' h='2' i='3'>?></r>", 3},
        {"thousands in a comment", MarkupSyntax::XML, "<r><!-- <c" + attributes(many) + "/> --></r>", over},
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
        {"a script ended by another end tag", MarkupSyntax::HTML, "<script></a><p" + names(many) + "></script>", over},
        {"an HTML comment closed early", MarkupSyntax::HTML, "<!-- x --!><p" + names(many) + "> -->", over},
    };
    for (const Case& c : cases) {
        const ns::MarkupAttributeCount count = ns::countMarkupAttributes(c.document, c.syntax);
        EXPECT_EQ(count.unreadableEncoding, "") << c.what;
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

// An encoding in which the markup is no ASCII bytes could hide the
// attributes from the count: such a document is refused, whoever names it.
TEST(XMLAttributeBoundTest, ADocumentInAnEncodingTheCountCannotFollowIsRefused) {
    const struct {
        const char* what;
        MarkupSyntax syntax;
        std::string document;
        std::string encoding;
    } refused[] = {
        {"UTF-7 declared", MarkupSyntax::XML, "<?xml version='1.0' encoding='UTF-7'?><r/>", ""},
        {"UTF-7 given by the caller", MarkupSyntax::XML, "<r/>", "utf-7"},
        {"EBCDIC by its first bytes", MarkupSyntax::XML, "\x4C\x6F\xA7\x94\x93\x40", ""},
        {"UTF-7 in a meta element", MarkupSyntax::HTML, "<meta http-equiv=Content-Type content='text/html; charset=utf-7'>",
         ""},
    };
    for (const auto& r : refused)
        EXPECT_NE(ns::markupOverAttributeBound(r.document, r.syntax, r.encoding).find("encoding"), std::string::npos)
            << r.what;
    for (const char* readable : {"UTF-8", "ISO-8859-1", "windows-1252", "Shift_JIS", "UTF-16", "us-ascii"})
        EXPECT_EQ(ns::markupOverAttributeBound("<r a='1'/>", MarkupSyntax::XML, readable), "") << readable;
}

}  // namespace
