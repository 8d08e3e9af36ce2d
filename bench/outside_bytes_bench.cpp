// What outside bytes of a costly shape cost, and what their checks cost:
// a progressive JPEG whose last scan is written again (each repeat a pass of
// the decoder over every block), the worst JPEG the scan bound lets through,
// and libxml2's parse of one element of many attributes (n * n) against the
// count that refuses it and the worst document the attribute bound lets
// through. Figures are in docs/reliability.md.

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <stb/stb_image.h>

#include <string>
#include <vector>

#include "foundation/XMLAttributeBound.h"
#include "support/ProgressiveJPEG.h"
#include "ui/core/ImageBounds.h"

namespace {

const std::vector<std::uint8_t>& logo() {
    static const auto bytes = vantuo::test::progressiveJPEG(2048, 1024);
    return bytes;
}

void decode(benchmark::State& state, const std::vector<std::uint8_t>& jpeg) {
    for (auto _ : state) {
        int w = 0, h = 0, channels = 0;
        stbi_uc* pixels = stbi_load_from_memory(jpeg.data(), static_cast<int>(jpeg.size()), &w, &h, &channels, 4);
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
    state.counters["scans"] = static_cast<double>(vantuo::test::jpegScans(jpeg));
    state.counters["KB"] = static_cast<double>(jpeg.size()) / 1024;
}

// The decoder alone, by how often the last scan is written again: the cost
// grows with the scans, not the bytes.
void BM_JPEGDecodeByScans(benchmark::State& state) {
    decode(state, vantuo::test::withLastScanRepeated(logo(), static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_JPEGDecodeByScans)->Arg(0)->Arg(54)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

// The costliest JPEG the bounds let through: 8192 x 2048 in 64 scans.
void BM_JPEGDecodeLargestWithinTheBound(benchmark::State& state) {
    static const auto jpeg = vantuo::test::progressiveJPEG(8192, 2048, 21);
    decode(state, jpeg);
}
BENCHMARK(BM_JPEGDecodeLargestWithinTheBound)->Unit(benchmark::kMillisecond);

// The walk of the segments that refuses the bomb of 20,000 repeats (293 KB).
void BM_JPEGScanBombRefused(benchmark::State& state) {
    const auto bomb = vantuo::test::withLastScanRepeated(logo(), 20'000);
    const ns::Data data(bomb.begin(), bomb.end());
    for (auto _ : state) benchmark::DoNotOptimize(ui::jpegOverBounds(data));
}
BENCHMARK(BM_JPEGScanBombRefused)->Unit(benchmark::kMicrosecond);

std::string element(std::size_t attributes) {
    std::string out = "<r";
    for (std::size_t i = 0; i < attributes; ++i) out += " a" + std::to_string(i) + "=''";
    return out + "/>";
}

// libxml2's parse of one element, by its attributes: n * n.
void BM_LibxmlOneElementByAttributes(benchmark::State& state) {
    const std::string doc = element(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        xmlDocPtr parsed = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr,
                                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        xmlFreeDoc(parsed);
    }
    state.counters["KB"] = static_cast<double>(doc.size()) / 1024;
}
BENCHMARK(BM_LibxmlOneElementByAttributes)->Arg(256)->Arg(4000)->Arg(16000)->Arg(32000)->Unit(benchmark::kMillisecond);

// The worst megabyte the bound lets through: element after element of 256.
void BM_LibxmlMegabyteOfElementsAtTheBound(benchmark::State& state) {
    const std::string tag = element(ns::kMaxAttributesPerElement);
    std::string doc = "<x>";
    while (doc.size() + tag.size() < (1u << 20) - 4) doc += tag;
    doc += "</x>";
    for (auto _ : state) {
        xmlDocPtr parsed = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr,
                                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        xmlFreeDoc(parsed);
    }
}
BENCHMARK(BM_LibxmlMegabyteOfElementsAtTheBound)->Unit(benchmark::kMillisecond);

// The count over a megabyte: of ordinary elements (read whole), and of one
// element of 143,312 attributes (refused at the 257th).
void BM_AttributeCountOfAMegabyte(benchmark::State& state) {
    std::string doc;
    if (state.range(0) == 0) {
        doc = "<x>";
        while (doc.size() < (1u << 20)) doc += "<track><location a='1'>http://a.example/live</location></track>";
        doc += "</x>";
    } else {
        doc = element(143'312);
    }
    for (auto _ : state) benchmark::DoNotOptimize(ns::countMarkupAttributes(doc, ns::MarkupSyntax::XML));
    state.counters["KB"] = static_cast<double>(doc.size()) / 1024;
}
BENCHMARK(BM_AttributeCountOfAMegabyte)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
