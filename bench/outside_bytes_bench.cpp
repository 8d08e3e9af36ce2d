// What outside bytes of a costly shape cost, and what their checks cost:
// a progressive JPEG whose last scan is written again (each repeat a pass of
// the decoder over every block), the worst JPEG the scan bound lets through,
// libxml2's parse of one element of many attributes (n * n) against the
// count that refuses it and the worst document the attribute bound lets
// through, and a playlist of many namespace declarations in scope against
// its twin without prefixes, read by the playlist reader and checked as an
// SVG logo. Figures are in docs/reliability.md.

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <stb/stb_image.h>

#include <string>
#include <vector>

#include "foundation/XMLAttributeBound.h"
#include "playback/engine/QZXSPFParser.h"
#include "support/NamespacePlaylist.h"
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

// The playlist of 120 nested elements declaring 250 prefixes each, then 195
// elements of 250 prefixed attributes inside them (a megabyte), or its twin
// without prefixes.
std::string namespacePlaylist(bool prefixed, const char* root = "playlist") {
    return vantuo::test::namespacePlaylist(prefixed, 120, 250, 195, root);
}

// libxml2 alone, as the playlist reader asks it: the namespace playlist
// (1) against its twin (0).
void BM_LibxmlNamespacePlaylist(benchmark::State& state) {
    const std::string doc = namespacePlaylist(state.range(0) == 1);
    for (auto _ : state) {
        xmlDocPtr parsed = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr,
                                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        xmlFreeDoc(parsed);
    }
    state.counters["KB"] = static_cast<double>(doc.size()) / 1024;
}
BENCHMARK(BM_LibxmlNamespacePlaylist)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The worst megabyte the namespace bound lets through: one element of 255
// declarations (and the default), holding elements of 256 attributes of the
// prefix declared first (each looked up through all of them), against the
// same without prefixes.
void BM_LibxmlMegabyteAtTheNamespaceBound(benchmark::State& state) {
    const bool prefixed = state.range(0) == 1;
    std::string doc = "<playlist xmlns=\"http://xspf.org/ns/0/\"><extension";
    for (std::size_t i = 0; i + 1 < ns::kMaxNamespacesInScope; ++i)
        doc += (prefixed ? " xmlns:p" : " d") + std::to_string(i) + "=\"u" + std::to_string(i) + "\"";
    doc += ">";
    std::string tag = "<meta";
    for (std::size_t i = 0; i < ns::kMaxAttributesPerElement; ++i)
        tag += (prefixed ? " p0:a" : " a") + std::to_string(i) + "=\"\"";
    tag += "/>";
    while (doc.size() + tag.size() < (1u << 20) - 32) doc += tag;
    doc += "</extension></playlist>";
    if (!ns::markupOverAttributeBound(doc, ns::MarkupSyntax::XML).empty()) state.SkipWithError("refused");
    for (auto _ : state) {
        xmlDocPtr parsed = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr,
                                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        xmlFreeDoc(parsed);
    }
}
BENCHMARK(BM_LibxmlMegabyteAtTheNamespaceBound)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The playlist reader, its bound first: the namespace playlist is refused
// at the count, its twin is read.
void BM_PlaylistReaderNamespacePlaylist(benchmark::State& state) {
    const std::string doc = namespacePlaylist(state.range(0) == 1);
    const std::vector<std::uint8_t> bytes(doc.begin(), doc.end());
    for (auto _ : state) benchmark::DoNotOptimize(vantuo::QZXSPFParser().parseStreamUrl(bytes));
}
BENCHMARK(BM_PlaylistReaderNamespacePlaylist)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same as an SVG logo's check before the decoder.
void BM_SVGCheckNamespacePlaylist(benchmark::State& state) {
    const std::string doc = namespacePlaylist(state.range(0) == 1, "svg");
    const ns::Data data(doc.begin(), doc.end());
    for (auto _ : state) benchmark::DoNotOptimize(ui::svgOverBounds(data));
}
BENCHMARK(BM_SVGCheckNamespacePlaylist)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The count of a megabyte in UTF-16 (decoded by libxml2's encoder first).
void BM_AttributeCountOfAMegabyteInUTF16(benchmark::State& state) {
    std::string ascii = "<x>";
    while (ascii.size() < (1u << 19)) ascii += "<track><location a='1'>http://a.example/live</location></track>";
    ascii += "</x>";
    std::string doc = "\xFF\xFE";
    for (const char c : ascii) {
        doc += c;
        doc += '\0';
    }
    for (auto _ : state) benchmark::DoNotOptimize(ns::countMarkupAttributes(doc, ns::MarkupSyntax::XML));
    state.counters["KB"] = static_cast<double>(doc.size()) / 1024;
}
BENCHMARK(BM_AttributeCountOfAMegabyteInUTF16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
