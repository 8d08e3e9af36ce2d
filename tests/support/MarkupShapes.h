/*
 * Builds, once, a list of named documents, each tagged with the markup syntax it is read under,
 * for cost tests and benchmarks of the markup count. Every document is a short head, one unit
 * repeated as often as fits, and an optional tail. The whole document stays within
 * kMarkupShapeBytes, so each shape costs the count as much as its unit can at the largest size the
 * program reads. Callers get the same list on every call and may keep references into it.
 */
#pragma once

// Pages and playlists of the shapes that cost, or could cost, the markup
// count a scan from each of many places to the end (comment after comment,
// comment openers, a '<' flood, ...), and an honest page and playlist of the
// same size, for the count's cost test and its benchmark. Header-only.

#include <string>
#include <string_view>
#include <vector>

#include "foundation/XMLAttributeBound.h"

namespace vantuo::test {

// One test input: a label, the syntax to read it under, and the text built for it.
struct MarkupShape {
    // A string literal naming the shape, with static storage, so it outlives the list.
    const char* what;
    // Whether the document is counted under HTML or XML rules, which decide how each opener is
    // read.
    ns::MarkupSyntax syntax;
    std::string document;
};

// The largest page the program reads (an episode's description).
inline constexpr std::size_t kMarkupShapeBytes = 256 * 1024;

// Built on the first call; later calls return the same vector.
inline const std::vector<MarkupShape>& markupShapes() {
    using ns::MarkupSyntax;
    // Adds whole units while head, units and tail still fit, and never cuts a unit. The unit must
    // not be empty, or the loop never ends. Example: head "<html><body>" (12 bytes) and unit
    // "<!---->" (7 bytes) take 37447 units, for 262141 bytes, because one more would reach 262148.
    const auto filled = [](std::string head, std::string_view unit, std::string_view tail = "") {
        while (head.size() + unit.size() + tail.size() <= kMarkupShapeBytes) head += unit;
        // The loop left room for the tail, so the result stays within kMarkupShapeBytes whenever
        // head and tail fit at the start.
        return head + std::string(tail);
    };
    // A function-local static, so the documents of about 256 KiB each are built only once, and C++
    // makes that first build happen only once even across threads.
    static const std::vector<MarkupShape> shapes = {
        {"an honest page", MarkupSyntax::HTML,
         filled("<!DOCTYPE html><html><head><script>if (a < b) f();</script></head><body>",
                "<p class='x' id=\"y\">Text <a href='/a?b=1&amp;c=2'>link</a>.</p>\n", "</body></html>")},
        {"HTML comments", MarkupSyntax::HTML, filled("<html><body>", "<!---->")},
        {"HTML comments after one the parser may end early", MarkupSyntax::HTML, filled("<!--\x01-->", "<!---->")},
        {"HTML comment openers", MarkupSyntax::HTML, filled("<html><body>", "<!--")},
        {"an HTML comment of dashes", MarkupSyntax::HTML, filled("<!--", "--!-")},
        {"HTML '<!' runs", MarkupSyntax::HTML, filled("", "<!")},
        {"an HTML '<' flood", MarkupSyntax::HTML, filled("", "<")},
        {"unended HTML end tags", MarkupSyntax::HTML, filled("", "</a")},
        {"unended HTML instructions", MarkupSyntax::HTML, filled("", "<?a")},
        {"HTML document types", MarkupSyntax::HTML, filled("", "<!DOCTYPE a '")},
        {"HTML scripts", MarkupSyntax::HTML, filled("", "<script></")},
        {"an HTML script of end tags", MarkupSyntax::HTML, filled("<script>", "</scrip")},
        {"HTML meta elements", MarkupSyntax::HTML,
         filled("", "<meta http-equiv=content-type content='charset charset charset'>")},
        {"HTML tags read on past the values they begin in", MarkupSyntax::HTML,
         filled("<!<?m", "<t e='<x b=' f='>'><t e='<x b' f>")},
        {"HTML tags read on past values nested in them", MarkupSyntax::HTML,
         filled("<!<?m", "<t e='<x b=\"<y c='\" d=\"'>\">")},
        {"an honest playlist", MarkupSyntax::XML,
         filled("<?xml version='1.0'?><playlist xmlns='http://xspf.org/ns/0/'><trackList>",
                "<track><location a='1'>http://a.example/live</location></track>\n", "</trackList></playlist>")},
        {"XML comments", MarkupSyntax::XML, filled("<r>", "<!---->")},
        {"XML comments after one the parser may end early", MarkupSyntax::XML, filled("<r><!--\x01-->", "<!---->")},
        {"XML comment openers", MarkupSyntax::XML, filled("<r>", "<!--")},
        {"XML '<!' runs", MarkupSyntax::XML, filled("", "<!")},
        {"an XML '<' flood", MarkupSyntax::XML, filled("", "<")},
        {"XML '</' runs", MarkupSyntax::XML, filled("<r>", "</")},
        {"XML instructions", MarkupSyntax::XML, filled("<r>", "<?a?>")},
        {"unended XML instructions", MarkupSyntax::XML, filled("<r>", "<?a")},
        {"XML instructions without a target", MarkupSyntax::XML, filled("<r>", "<? ")},
        {"CDATA openers", MarkupSyntax::XML, filled("<r>", "<![CDATA[")},
        {"a document type of entities", MarkupSyntax::XML, filled("<!DOCTYPE r [", "<!ENTITY % e '&#60;a b=&#34;")},
        {"parameter entity references", MarkupSyntax::XML, filled("<!DOCTYPE r [<!ENTITY % e ''>", "%e;")},
        {"elements past a lost shape", MarkupSyntax::XML, filled("<r><? x ?>", "<a xmlns='u'></a>")},
        {"XML tags read on past the values they begin in", MarkupSyntax::XML,
         filled("<r><? ", "<t e='<x b=' f='>'><t e='<x b' f>")},
    };
    // Each document stays alive for the rest of the program, so references and views into it never
    // dangle.
    return shapes;
}

}  // namespace vantuo::test
