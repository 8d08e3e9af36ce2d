// What the markup count costs on pages and playlists of the shapes that once
// made it start over from each of many places (a page of comment after
// comment, comment openers, a '<' flood, ...), beside an honest page of the
// same size: the count alone, and the page's road: decoded, counted, and
// read by libxml2 (262 KB, HTML).
// Figures are in docs/reliability.md.

#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include "foundation/HTMLPageText.h"
#include "foundation/XMLAttributeBound.h"
#include "foundation/XMLLibrary.h"
#include "support/MarkupShapes.h"

namespace {

const vantuo::test::MarkupShape& shape(const benchmark::State& state) {
    return vantuo::test::markupShapes()[static_cast<std::size_t>(state.range(0))];
}

int lastShape() { return static_cast<int>(vantuo::test::markupShapes().size()) - 1; }

// The count of each shape.
void BM_MarkupCount(benchmark::State& state) {
    const vantuo::test::MarkupShape& s = shape(state);
    state.SetLabel(s.what);
    std::size_t steps = 0;
    for (auto _ : state) {
        const ns::MarkupAttributeCount count = ns::countMarkupAttributes(s.document, s.syntax);
        steps = count.steps;
        benchmark::DoNotOptimize(count.most);
    }
    state.counters["KB"] = static_cast<double>(s.document.size()) / 1024;
    state.counters["steps/byte"] = static_cast<double>(steps) / static_cast<double>(s.document.size());
}
BENCHMARK(BM_MarkupCount)->DenseRange(0, lastShape())->Unit(benchmark::kMillisecond);

// The road of a page (the first 15 shapes), as its readers take it: the
// page decoded, the count, then libxml2's read of it.
void BM_MarkupCountAndHTMLRead(benchmark::State& state) {
    const vantuo::test::MarkupShape& s = shape(state);
    state.SetLabel(s.what);
    if (s.syntax != ns::MarkupSyntax::HTML) {
        state.SkipWithError("not a page");
        return;
    }
    ns::quietXMLReportsOnThisThread();
    const int options = HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER;
    for (auto _ : state) {
        const std::string text = ns::htmlPageText(s.document).text;
        if (!ns::markupOverAttributeBound(text, s.syntax, "UTF-8").empty()) continue;
        xmlDocPtr doc = htmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", options);
        xmlFreeDoc(doc);
    }
}
BENCHMARK(BM_MarkupCountAndHTMLRead)->DenseRange(0, 14)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
