// What the markup count costs on pages and playlists of the shapes that once
// made it start over from each of many places (a page of comment after
// comment, comment openers, a '<' flood, ...), beside an honest page of the
// same size: the count alone, and the count with libxml2's read of the page
// that follows it on the episode description's road (262 KB, HTML, UTF-8).
// Figures are in docs/reliability.md.

#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <string>
#include <string_view>
#include <vector>

#include "foundation/XMLAttributeBound.h"
#include "foundation/XMLLibrary.h"

namespace {

constexpr std::size_t kPageBytes = 256 * 1024;

std::string filled(std::string head, std::string_view unit, std::string_view tail = "") {
    while (head.size() + unit.size() + tail.size() <= kPageBytes) head += unit;
    return head + std::string(tail);
}

struct Shape {
    const char* name;
    ns::MarkupSyntax syntax;
    std::string document;
};

const std::vector<Shape>& shapes() {
    using ns::MarkupSyntax;
    static const std::vector<Shape> all = {
        {"honest page", MarkupSyntax::HTML,
         filled("<!DOCTYPE html><html><head><script>if (a < b) f();</script></head><body>",
                "<p class='x' id=\"y\">Text <a href='/a?b=1&amp;c=2'>link</a>.</p>\n", "</body></html>")},
        {"comments", MarkupSyntax::HTML, filled("<html><body>", "<!---->")},
        {"comment openers", MarkupSyntax::HTML, filled("<html><body>", "<!--")},
        {"comments after a lost shape", MarkupSyntax::HTML, filled("<!--\x01-->", "<!---->")},
        {"'<' flood", MarkupSyntax::HTML, filled("", "<")},
        {"script of end tags", MarkupSyntax::HTML, filled("<script>", "</scrip")},
        {"honest playlist", MarkupSyntax::XML,
         filled("<?xml version='1.0'?><playlist xmlns='http://xspf.org/ns/0/'><trackList>",
                "<track><location a='1'>http://a.example/live</location></track>\n", "</trackList></playlist>")},
        {"XML comments", MarkupSyntax::XML, filled("<r>", "<!---->")},
        {"XML '<' flood", MarkupSyntax::XML, filled("", "<")},
        {"instructions without a target", MarkupSyntax::XML, filled("<r>", "<? ")},
    };
    return all;
}

// The count of each shape.
void BM_MarkupCount(benchmark::State& state) {
    const Shape& shape = shapes()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(shape.name);
    std::size_t steps = 0;
    for (auto _ : state) {
        const ns::MarkupAttributeCount count = ns::countMarkupAttributes(shape.document, shape.syntax);
        steps = count.steps;
        benchmark::DoNotOptimize(count.most);
    }
    state.counters["KB"] = static_cast<double>(shape.document.size()) / 1024;
    state.counters["steps/byte"] = static_cast<double>(steps) / static_cast<double>(shape.document.size());
}
BENCHMARK(BM_MarkupCount)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

// The episode description's road for the HTML shapes: the count, then
// libxml2's read of the page as the label's import asks it.
void BM_MarkupCountAndHTMLRead(benchmark::State& state) {
    const Shape& shape = shapes()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(shape.name);
    ns::quietXMLReportsOnThisThread();
    const int options = HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER;
    for (auto _ : state) {
        if (!ns::markupOverAttributeBound(shape.document, shape.syntax, "UTF-8").empty()) continue;
        xmlDocPtr doc = htmlReadMemory(shape.document.data(), static_cast<int>(shape.document.size()), nullptr,
                                       "UTF-8", options);
        xmlFreeDoc(doc);
    }
}
BENCHMARK(BM_MarkupCountAndHTMLRead)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
