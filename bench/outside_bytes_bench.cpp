// What outside bytes of a costly shape cost, and what their checks cost:
// a progressive JPEG whose last scan is written again (each repeat a pass of
// the decoder over every block), the worst JPEG the scan bound lets through,
// libxml2's parse of one element of many attributes (n * n) against the
// count that refuses it and the worst document the attribute bound lets
// through, a playlist of many namespace declarations in scope against
// its twin without prefixes, read by the playlist reader and checked as an
// SVG logo, a playlist whose document type defaults namespace declarations
// onto every element, the weighing of SVG logos of shapes that once made it
// quadratic and of style sheets that set filters and markers, and a list of 40 logos through the picture worker as a list's
// rows fetch them, honest, every logo of one hostile or large kind, or one
// among honest ones, each list in a process of its own (the program's CPU
// and memory with its workers', beside the goal the honest list sets), at a
// first start and at the next on the same caches; and a list of large valid
// logos through the program's whole path from the store (kept as the
// imports keep them, read as the home reads them, asked as its rows ask),
// beside the same logos at 175 pixels. Figures are in docs/reliability.md.

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <libxml/parser.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "data/FetchRequest.h"
#include "data/ManagedObjectContext.h"
#include "data/PersistentStoreCoordinator.h"
#include "foundation/Codec.h"
#include "foundation/XMLAttributeBound.h"
#include "playback/engine/QZXSPFParser.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Paths.h"
#include "foundation/RunLoop.h"
#include "model/EntityManager.h"
#include "model/Model.h"
#include "model/PictureDecoder.h"
#include "model/StoredStation.h"
#include "support/BlankGIF.h"
#include "support/DefaultedPlaylist.h"
#include "support/HonestPictures.h"
#include "support/NamespacePlaylist.h"
#include "support/InflatingPNG.h"
#include "support/ProgressiveJPEG.h"
#include "ui/core/ImageBounds.h"
#include "ui/core/OutsidePictures.h"
#include "ui/core/PictureWorker.h"
#include "ui/core/UIImage.h"
#include "ui/kit/VTORemotePictures.h"

namespace {

const std::vector<std::uint8_t>& logo() {
    static const auto bytes = vantuo::test::progressiveJPEG(2048, 1024);
    return bytes;
}

// libjpeg's decode of the whole picture, as the picture worker decodes one
// shown at its own size.
void decodeWhole(const std::vector<std::uint8_t>& jpeg) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    std::vector<unsigned char> pixels(std::size_t(cinfo.output_width) * cinfo.output_height * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &pixels[std::size_t(cinfo.output_scanline) * cinfo.output_width * 4];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(pixels.data());
}

void decode(benchmark::State& state, const std::vector<std::uint8_t>& jpeg) {
    for (auto _ : state) decodeWhole(jpeg);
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

// The playlist reader over the playlist whose document type gives each of
// its 16,000 (72 KB) or 62,000 (248 KB) empty elements 256 namespace
// declarations by default (1), refused at that declaration, against its twin
// without them (0); the same as an SVG logo's weighing, which counts what the
// parser builds (2); and libxml2 alone over it as the reader once read it
// (3).
void BM_DefaultedPlaylist(benchmark::State& state) {
    const int road = static_cast<int>(state.range(1));
    const std::string doc = vantuo::test::defaultedPlaylist(static_cast<int>(state.range(0)), road != 0);
    const std::vector<std::uint8_t> bytes(doc.begin(), doc.end());
    for (auto _ : state) {
        if (road <= 1) {
            benchmark::DoNotOptimize(vantuo::QZXSPFParser().parseStreamUrl(bytes));
        } else if (road == 2) {
            benchmark::DoNotOptimize(ui::svgOverBounds(bytes));
        } else {
            xmlDocPtr parsed = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr,
                                             XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR |
                                                 XML_PARSE_NOWARNING);
            xmlFreeDoc(parsed);
        }
    }
    state.counters["KB"] = static_cast<double>(doc.size()) / 1024;
}
BENCHMARK(BM_DefaultedPlaylist)
    ->ArgsProduct({{16'000, 62'000}, {0, 1, 2}})
    ->Args({16'000, 3})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The weighing of SVG logos of a megabyte whose shape once made it
// quadratic: (0) an attribute of 140,000 "url(#a" without an end, (1) a
// style of 120,000 references to a filter it does not apply, (2) 1,000
// references to an entity of ten elements, (3) a filter applied 5,000 times
// from one document in a data: address.
void BM_SVGWeighingByShape(benchmark::State& state) {
    const std::string svgRoot = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>";
    std::string doc;
    switch (state.range(0)) {
        case 0:
            doc = svgRoot + "<rect fill='";
            for (int i = 0; i < 140'000; ++i) doc += "url(#a";
            doc += "'/></svg>";
            break;
        case 1:
            doc = svgRoot + "<filter id='f'/><rect style='fill:";
            for (int i = 0; i < 120'000; ++i) doc += "url(#f) ";
            doc += "'/></svg>";
            break;
        case 2:
            doc = "<!DOCTYPE svg [<!ENTITY e '<g/><g/><g/><g/><g/><g/><g/><g/><g/><g/>'>]>" + svgRoot;
            for (int i = 0; i < 999; ++i) doc += "&e;";
            doc += "</svg>";
            break;
        default: {
            const std::string resource = "data:image/svg+xml,%3Csvg%20xmlns%3D%22http%3A%2F%2Fwww.w3.org%2F2000%2Fsvg"
                                         "%22%3E%3Cfilter%20id%3D%22f%22%3E%3CfeFlood%2F%3E%3C%2Ffilter%3E%3C%2Fsvg%3E";
            doc = svgRoot;
            for (int i = 0; i < 5'000; ++i) doc += "<g filter='url(" + resource + "#f)'/>";
            doc += "</svg>";
        }
    }
    const std::vector<std::uint8_t> data(doc.begin(), doc.end());
    for (auto _ : state) benchmark::DoNotOptimize(ui::svgOverBounds(data));
    state.counters["KB"] = static_cast<double>(doc.size()) / 1024;
}
BENCHMARK(BM_SVGWeighingByShape)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The weighing of SVG logos whose style sheets set what costs: (0) 2,000
// rects under a rule of two filter functions, (1) 9,000 rects of a class
// each under 20,000 rules of a reference each (600 KB), (2) a path of
// 60,000 vertices under a rule of markers, (3) 5,000 paths inside a marker
// a rule draws on every path (the marker drawn inside itself).
void BM_SVGWeighingOfStyleSheets(benchmark::State& state) {
    const std::string svgRoot = "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'>";
    std::string doc = svgRoot;
    switch (state.range(0)) {
        case 0:
            doc += "<style>rect{filter:blur(30px) drop-shadow(0 0 4px black)}</style>";
            for (int i = 0; i < 2'000; ++i) doc += "<rect width='8' height='8'/>";
            break;
        case 1:
            doc += "<linearGradient id='g'/><style>";
            for (int i = 0; i < 20'000; ++i) doc += ".c" + std::to_string(i) + "{fill:url(#g)}";
            doc += "</style>";
            for (int i = 0; i < 9'000; ++i) doc += "<rect class='c" + std::to_string(i) + "'/>";
            break;
        case 2:
            doc += "<style>path{marker-mid:url(#m)}</style><marker id='m'><circle r='1'/></marker><path d='M0 0";
            for (int i = 0; i < 60'000; ++i) doc += " L1 1";
            doc += "'/>";
            break;
        default:
            doc += "<style>path{marker-end:url(#m)}</style><marker id='m'>";
            for (int i = 0; i < 5'000; ++i) doc += "<path d='M0 0 L1 1'/>";
            doc += "</marker><path d='M0 0 L1 1'/>";
    }
    doc += "</svg>";
    const std::vector<std::uint8_t> data(doc.begin(), doc.end());
    std::string why;
    for (auto _ : state) benchmark::DoNotOptimize(why = ui::svgOverBounds(data));
    state.SetLabel(why.empty() ? "within the bounds" : why);
    state.counters["KB"] = static_cast<double>(doc.size()) / 1024;
}
BENCHMARK(BM_SVGWeighingOfStyleSheets)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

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

// ---- a list of logos through the picture worker ----------------------------------

ns::Data textBytes(const std::string& s) { return ns::Data(s.begin(), s.end()); }

// The kinds of logo of a list: 0 honest, then each hostile kind.
enum LogoKind {
    kHonest,
    kAbortingSVG,        // feConvolveMatrix of order 21 (the SVG library panics)
    kMorphology,         // feMorphology radius 400 on a 2048 x 2048 rect
    kTurbulence,         // feTurbulence of 100,000 octaves
    kEmbeddedScanBomb,   // a JPEG of 20,000 repeated scans as data: in an SVG
    kEmbeddedHugePNG,    // a 12000 x 12000 PNG as data: in an SVG
    kInflatingPNG,       // a 1x1 PNG whose data inflate to 2.5 GiB
    kJPEG23,             // the 23-byte JPEG
    kLargeJPEG,          // 2896 x 2896
    kLargeSVG,           // a plain 2048 x 2048 SVG
    kLargePNG,           // 2896 x 2896
    kWideGIF,            // 8192 x 2048
    kDeepPNG,            // 4096 x 4096, 16 bits a sample
    kLargeViewBoxSVG,    // a few hundred bytes drawing a view box of 100,000
    kCutJPEG,            // a 2896 x 2896 progressive JPEG cut after 437 bytes
    kSmallJPEG,          // the honest logos as a service would size them for a row: 175 x 175
    kLogoKinds
};

// Logo `i` of a list of one kind: each a few bytes different, so that none
// is refused for being the one before.
ns::Data listLogo(int kind, int i) {
    const std::string tag = "<!-- " + std::to_string(i) + " -->";
    auto embedded = [&](const char* type, const ns::Data& picture) {
        return textBytes("<svg xmlns='http://www.w3.org/2000/svg' width='512' height='512'>" + tag +
                         "<image width='512' height='512' href='data:" + type + ";base64," +
                         ns::Codec::base64Encode(picture.data(), picture.size()) + "'/></svg>");
    };
    switch (kind) {
        case kHonest: {
            const auto jpeg = vantuo::test::progressiveJPEG(1024 + i, 1024);
            return ns::Data(jpeg.begin(), jpeg.end());
        }
        case kAbortingSVG: {
            std::string ones;
            for (int k = 0; k < 441; ++k) ones += k ? " 1" : "1";
            return textBytes("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>" + tag +
                             "<filter id='f'><feConvolveMatrix order='21' kernelMatrix='" + ones +
                             "'/></filter><rect width='10' height='10' filter='url(#f)'/></svg>");
        }
        case kMorphology:
            return textBytes("<svg xmlns='http://www.w3.org/2000/svg' width='2048' height='2048'>" + tag +
                             "<filter id='m'><feMorphology radius='400'/></filter>"
                             "<rect width='2048' height='2048' filter='url(#m)'/></svg>");
        case kTurbulence:
            return textBytes("<svg xmlns='http://www.w3.org/2000/svg' width='256' height='256'>" + tag +
                             "<filter id='t'><feTurbulence baseFrequency='0.05' numOctaves='100000'/></filter>"
                             "<rect width='256' height='256' filter='url(#t)'/></svg>");
        case kEmbeddedScanBomb: {
            static const auto bomb = vantuo::test::withLastScanRepeated(logo(), 20'000);
            return embedded("image/jpeg", ns::Data(bomb.begin(), bomb.end()));
        }
        case kEmbeddedHugePNG: {
            static const ns::Data png = vantuo::test::blankPNG(12000, 12000);
            return embedded("image/png", png);
        }
        case kInflatingPNG: {
            static const ns::Data png = vantuo::test::inflatingPNG(std::uint64_t(2560) << 20);
            ns::Data copy = png;
            // A private chunk before the end makes each one different.
            copy.resize(copy.size() - 12);
            vantuo::test::appendPNGChunk(copy, "vnTo", textBytes(tag));
            vantuo::test::appendPNGChunk(copy, "IEND", {});
            return copy;
        }
        case kJPEG23: {
            // Its last bytes differ.
            ns::Data jpeg = {0xff, 0xd8, 0xff, 0xc4, 0x00, 0x13, 0x00, 0xff, 0x02, 0, 0, 0,
                             0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
            jpeg[21] = std::uint8_t(i);
            jpeg[22] = std::uint8_t(i >> 8);
            return jpeg;
        }
        case kLargeJPEG: {
            const auto jpeg = vantuo::test::progressiveJPEG(2896, 2896 - i);
            return ns::Data(jpeg.begin(), jpeg.end());
        }
        case kLargePNG: return vantuo::test::blankPNG(2896, std::uint32_t(2896 - i));
        case kWideGIF: return vantuo::test::blankGIF(8192, std::uint16_t(2048 - i));
        case kDeepPNG: return vantuo::test::blankPNG(4096, std::uint32_t(4096 - i), 16);
        case kLargeViewBoxSVG:
            return textBytes("<svg xmlns='http://www.w3.org/2000/svg' width='2048' height='2048' "
                             "viewBox='0 0 100000 100000'>" + tag +
                             "<circle cx='50000' cy='50000' r='40000' fill='#c33'/></svg>");
        case kCutJPEG: {
            const auto jpeg = vantuo::test::progressiveJPEG(2896, 2896 - i);
            return ns::Data(jpeg.begin(), jpeg.begin() + 437);
        }
        case kSmallJPEG: {
            const auto jpeg = vantuo::test::progressiveJPEG(175 + i % 2, 175 - i / 2);
            return ns::Data(jpeg.begin(), jpeg.end());
        }
        default:
            return textBytes("<svg xmlns='http://www.w3.org/2000/svg' width='2048' height='2048'>" + tag +
                             "<rect width='2048' height='2048' fill='#3a6'/></svg>");
    }
}

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// A line of /proc/self/status, such as "VmHWM" (the peak resident memory)
// or "VmRSS", in kB.
long statusKB(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    long kb = 0;
    char line[256];
    const std::string prefix = std::string(field) + ":";
    while (status && std::fgets(line, sizeof line, status))
        if (std::strncmp(line, prefix.c_str(), prefix.size()) == 0) {
            kb = std::atol(line + prefix.size());
            break;
        }
    if (status) std::fclose(status);
    return kb;
}

constexpr int kListRows = 40;

// Where a list's measure starts: its process's CPU then, and the memory it
// holds then, which becomes its peak's floor (what it made and holds
// before is not the list's).
struct ListStart {
    rusage before{};
    long heldKB = 0;
};
ListStart startListMeasure() {
    if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", clear);
        std::fclose(clear);
    }
    ListStart start;
    start.heldKB = statusKB("VmRSS");
    getrusage(RUSAGE_SELF, &start.before);
    return start;
}

// What a list cost its process, printed for the process that measures it
// (measureStarts): the pictures shown, the program's CPU since the start,
// its workers' CPU, the growth of its peak memory over what it held then,
// and its largest worker's peak. What is kept for the next start is written
// first, and the idle workers are ended, so that the kernel counts them.
void printListCost(int shown, const ListStart& start) {
    const rusage& before = start.before;
    const long heldKB = start.heldKB;
    // What is kept for the next start is written.
    ns::DispatchQueue::drainAll();
    // Ends the zygote, so that the kernel counts it and its processes.
    ui::picture_worker::endZygoteAndWait();
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("%d %.4f %.4f %.1f %.1f\n", shown,
                seconds(self.ru_utime) + seconds(self.ru_stime) - seconds(before.ru_utime) - seconds(before.ru_stime),
                seconds(children.ru_utime) + seconds(children.ru_stime), double(statusKB("VmHWM") - heldKB) / 1024,
                double(children.ru_maxrss) / 1024);
}

// One list in a process of its own (this program run with --logo-list KIND
// MIXED CACHES), so that its CPU and peak memory are its own: 40 rows' logos
// of one kind, or of honest logos with the one in the middle of the kind,
// fetched two at a time as a list's rows fetch them, each shown at 120
// pixels, with the refusals and the decoded pictures kept in CACHES as a
// start keeps them. Prints the program's CPU and the growth of its peak
// memory (making and holding the logos not counted), and its workers' CPU
// and the peak of the largest (all ended at the end, so that the kernel has
// counted them; a worker started again after one died counts the program's
// size at that moment as its own, as the kernel reckons it).
int runLogoList(int kind, bool mixed, const std::filesystem::path& caches) {
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!std::getenv("VANTUO_PICTURE_WORKER") && !ec)
        ui::picture_worker::setProgram(program.parent_path().parent_path() / "vantuo-picture-worker");
    ui::OutsidePictures::recordRefusalsIn(caches / "RefusedPictures");
    ui::OutsidePictures::keepThumbnailsIn(caches / "Pictures");
    // The workers start first, as the program starts them at its launch: a
    // worker's peak as the kernel reckons it is at least the program's
    // size when it was started, which here holds all the list's bytes.
    ui::picture_worker::prestart();
    std::vector<ns::Data> logos;
    for (int i = 0; i < kListRows; ++i) logos.push_back(listLogo(mixed && i != kListRows / 2 ? kHonest : kind, i));
    // What the list adds to the program: its peak from here on over what it
    // holds now (making the logos, and holding them, is not the list's).
    const ListStart measured = startListMeasure();
    std::atomic<int> next{0}, decoded{0};
    auto row = [&] {
        for (int i; (i = next++) < int(logos.size());)
            if (ui::UIImage::imageWithData(logos[std::size_t(i)], 1.0, 120)) ++decoded;
    };
    std::thread a(row), b(row);
    a.join();
    b.join();
    printListCost(decoded.load(), measured);
    return 0;
}

struct ListCost {
    int shown = 0;
    double cpu = 0, workersCPU = 0, peakMB = 0, workerPeakMB = 0;
    bool ok = false;
};

// This program run with `arguments` and a folder of its own (their last),
// `start` times, as the starts of one home; what the last start printed
// (printListCost).
ListCost measureStarts(const std::string& arguments, int start) {
    std::error_code ec;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    std::string folder = (std::filesystem::temp_directory_path() / "vantuo-logo-list-XXXXXX").string();
    if (!mkdtemp(folder.data())) return {};
    const std::string command = "'" + self + "' " + arguments + " '" + folder + "'";
    ListCost cost;
    for (int run = 1; run <= start; ++run) {
        cost = {};
        if (std::FILE* out = popen(command.c_str(), "r")) {
            cost.ok = std::fscanf(out, "%d %lf %lf %lf %lf", &cost.shown, &cost.cpu, &cost.workersCPU, &cost.peakMB,
                                  &cost.workerPeakMB) == 5;
            cost.ok = pclose(out) == 0 && cost.ok;
        }
    }
    std::filesystem::remove_all(folder, ec);
    return cost;
}

// The list at its `start`th start on caches of its own (1: the first).
ListCost measureLogoList(int kind, bool mixed, int start) {
    return measureStarts("--logo-list " + std::to_string(kind) + (mixed ? " 1" : " 0"), start);
}

// A list of logos of one kind (the first argument: 0 honest, then the
// hostile and large kinds of LogoKind), every logo of it (second argument 0)
// or one among honest ones (1), at a first start (third argument 1) or the
// next (2). Counters: the CPU of the program and of its workers together
// (cpu_s) and each, the memory the list added to the program and the peak
// of its largest worker together (MB) and each, and the goal for both:
// three times the CPU of a list of honest logos at the same start plus a
// second (at a next start, what the honest list costs then), 1.5 times
// their memory plus 150 MB.
void BM_ListOfLogos(benchmark::State& state) {
    const int start = int(state.range(2));
    static const ListCost honest[] = {measureLogoList(kHonest, false, 1), measureLogoList(kHonest, false, 2)};
    const ListCost& baseline = honest[start - 1];
    ListCost cost;
    for (auto _ : state) cost = measureLogoList(int(state.range(0)), state.range(1) == 1, start);
    if (!cost.ok || !baseline.ok) {
        state.SkipWithError("the list's process failed");
        return;
    }
    state.counters["shown"] = cost.shown;
    state.counters["cpu_s"] = cost.cpu + cost.workersCPU;
    state.counters["program_cpu_s"] = cost.cpu;
    state.counters["workers_cpu_s"] = cost.workersCPU;
    state.counters["cpu_goal_s"] =
        start == 1 ? 3 * (baseline.cpu + baseline.workersCPU) + 1 : baseline.cpu + baseline.workersCPU;
    state.counters["MB"] = cost.peakMB + cost.workerPeakMB;
    state.counters["program_MB"] = cost.peakMB;
    state.counters["worker_MB"] = cost.workerPeakMB;
    state.counters["MB_goal"] = 1.5 * (baseline.peakMB + baseline.workerPeakMB) + 150;
    // The same pictures at 175 pixels: what the honest 1024-pixel list costs
    // beside them, to be at most 1.5 in both.
    if (state.range(0) == kSmallJPEG) {
        state.counters["honest_over_this_cpu"] =
            (baseline.cpu + baseline.workersCPU) / std::max(1e-9, cost.cpu + cost.workersCPU);
        state.counters["honest_over_this_MB"] =
            (baseline.peakMB + baseline.workerPeakMB) / std::max(1e-9, cost.peakMB + cost.workerPeakMB);
    }
}
BENCHMARK(BM_ListOfLogos)
    ->ArgsProduct({{kHonest}, {0}, {1, 2}})
    ->ArgsProduct({benchmark::CreateDenseRange(kAbortingSVG, kJPEG23, 1), {0, 1}, {1}})
    ->ArgsProduct({{kLargeJPEG, kLargeSVG, kLargePNG, kWideGIF, kDeepPNG, kLargeViewBoxSVG, kCutJPEG}, {0}, {1, 2}})
    ->ArgsProduct({{kSmallJPEG}, {0}, {1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- a list of large logos from the store, through the program's path ------------

// The large valid logos of a catalogue, each list beside the same pictures
// at 175 pixels (the twin): what a service sizes for a row.
enum StoredKind { kStoredHugeJPEG, kStoredHonestJPEG, kStoredLargePNG, kStoredWideGIF, kStoredDeepPNG, kStoredPathsSVG };
struct StoredList {
    const char* name;
    int rows;
};
const StoredList kStoredLists[] = {{"4000 x 4000 JPEG", 114},  {"1024 x 1024 JPEG", 40},
                                   {"2896 x 2896 PNG", 114},   {"8192 x 2048 GIF", 114},
                                   {"4096 x 4096 PNG, 16 bits", 114}, {"SVG of 3,000 paths", 114}};

// A JPEG as a camera or an editor writes one: the honest pictures' samples,
// a little noise over gradients, at quality 85.
ns::Data noisyJPEG(int width, int height) {
    const vantuo::test::honest::Samples samples(std::uint32_t(width), std::uint32_t(height), 3);
    const auto jpeg = vantuo::test::progressiveJPEG(width, height, 0, 85, [&](unsigned y, unsigned char* row) {
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k) row[std::size_t(x) * 3 + k] = samples.at(std::uint32_t(x), y, k);
    });
    return ns::Data(jpeg.begin(), jpeg.end());
}

std::string pathsSVG(int side, const std::string& tag) {
    std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(side) + "' height='" +
                      std::to_string(side) + "' viewBox='0 0 1000 1000'>" + tag;
    for (int i = 0; i < 3000; ++i) {
        const int x = (i * 37) % 1000, y = (i * 91) % 1000;
        svg += "<path d='M" + std::to_string(x) + " " + std::to_string(y) + "l40 10l-10 40z' fill='#" +
               std::to_string(100 + i % 800) + "'/>";
    }
    return svg + "</svg>";
}

// The list's picture, or its twin at 175 pixels; made once.
const ns::Data& storedPicture(int kind, bool twin) {
    static std::map<std::pair<int, bool>, ns::Data> made;
    auto& picture = made[{kind, twin}];
    if (!picture.empty()) return picture;
    switch (kind) {
        case kStoredHugeJPEG: picture = noisyJPEG(twin ? 175 : 4000, twin ? 175 : 4000); break;
        case kStoredHonestJPEG: {
            const auto jpeg = vantuo::test::progressiveJPEG(twin ? 175 : 1024, twin ? 175 : 1024);
            picture.assign(jpeg.begin(), jpeg.end());
            break;
        }
        case kStoredLargePNG: picture = vantuo::test::honestPNG(twin ? 175 : 2896, twin ? 175 : 2896); break;
        case kStoredWideGIF: picture = vantuo::test::honestGIF(twin ? 175 : 8192, twin ? 44 : 2048); break;
        // Less noise than the honest default: within the 4 MiB a picture may have.
        case kStoredDeepPNG: picture = vantuo::test::honestPNG(twin ? 175 : 4096, twin ? 175 : 4096, 16, false, 640); break;
        default: picture = textBytes(pathsSVG(twin ? 175 : 2048, "")); break;
    }
    return picture;
}

// Logo `i` of the list: the picture with a few bytes of its own (a comment
// a decoder passes over), so that each station has a logo of its own.
ns::Data storedLogo(int kind, bool twin, int i) {
    const ns::Data& picture = storedPicture(kind, twin);
    const std::string tag = "logo " + std::to_string(i);
    ns::Data logo;
    switch (kind) {
        case kStoredHugeJPEG:
        case kStoredHonestJPEG:
            // A comment segment after the start of the picture.
            logo.assign(picture.begin(), picture.begin() + 2);
            logo.insert(logo.end(), {0xFF, 0xFE, 0, std::uint8_t(tag.size() + 2)});
            logo.insert(logo.end(), tag.begin(), tag.end());
            logo.insert(logo.end(), picture.begin() + 2, picture.end());
            return logo;
        case kStoredLargePNG:
        case kStoredDeepPNG:
            // A private chunk before the end.
            logo.assign(picture.begin(), picture.end() - 12);
            vantuo::test::appendPNGChunk(logo, "vnTo", textBytes(tag));
            vantuo::test::appendPNGChunk(logo, "IEND", {});
            return logo;
        case kStoredWideGIF:
            // A comment extension before the trailer.
            logo.assign(picture.begin(), picture.end() - 1);
            logo.insert(logo.end(), {0x21, 0xFE, std::uint8_t(tag.size())});
            logo.insert(logo.end(), tag.begin(), tag.end());
            logo.insert(logo.end(), {0x00, 0x3B});
            return logo;
        default: return textBytes(pathsSVG(twin ? 175 : 2048, "<!-- " + tag + " -->"));
    }
}

// One start of a list of stored logos in a process of its own (this
// program run with --stored-logo-list KIND TWIN HOME), on the program's
// path: the home's store opened and checked as a launch opens it; at the
// first start (no store yet) the stations and their logos arriving and
// kept as the imports keep them; then the stations read as the home's
// list reads them and every row's logo asked for its box (120 pixels) as
// the rows ask, through the copies kept at an earlier start where they
// serve. Prints what runLogoList prints; the pictures made for the first
// start, which the network would bring, are not counted.
int runStoredLogoList(int kind, bool twin, const std::filesystem::path& home) {
    ::setenv("VANTUO_HOME", home.c_str(), 1);
    ns::Paths::reset();
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!std::getenv("VANTUO_PICTURE_WORKER") && !ec)
        ui::picture_worker::setProgram(program.parent_path().parent_path() / "vantuo-picture-worker");
    ui::OutsidePictures::recordRefusalsIn(ns::Paths::caches() / "RefusedPictures");
    ui::OutsidePictures::keepThumbnailsIn(ns::Paths::caches() / "Pictures");
    ui::picture_worker::prestart();
    vantuo::model::installPictureDecoder([](const ns::Data& bytes, double points) {
        return ui::UIImage::imageWithData(bytes, 1.0, ui::UIImage::shownPixelsFor(points));
    });
    const int rows = kStoredLists[kind].rows;
    const auto storeFile = ns::Paths::documents() / "Model.sqlite";
    const bool firstStart = !std::filesystem::exists(storeFile);
    std::vector<ns::Data> arriving;
    if (firstStart)
        for (int i = 0; i < rows; ++i) arriving.push_back(storedLogo(kind, twin, i));
    const ListStart measured = startListMeasure();

    auto coordinator = cd::PersistentStoreCoordinator::create(vantuo::model::managedObjectModel());
    ns::Error error;
    if (!coordinator->addPersistentStore(cd::kSQLiteStoreType, "", ns::URL::fileURL(storeFile.string()),
                                         {{cd::kMigratePersistentStoresAutomaticallyOption, ns::Value(true)},
                                          {cd::kInferMappingModelAutomaticallyOption, ns::Value(true)}},
                                         &error))
        return 1;
    auto em = vantuo::EntityManager::sharedInstance();
    em->setPersistentStoreCoordinator(coordinator);
    auto main = cd::ManagedObjectContext::create(cd::ManagedObjectContext::ConcurrencyType::MainQueue);
    main->setPersistentStoreCoordinator(coordinator);
    em->setMainContext(main);
    if (firstStart) {
        auto context = em->createPrivateContext();
        std::vector<cd::ObjectID> ids;
        context->performAndWait([&] {
            std::vector<cd::ManagedObjectPtr> made;
            for (int i = 0; i < rows; ++i) {
                auto station = context->insertNewObject(vantuo::model::kStationEntity);
                station->setValue("id", ns::Value(1000 + i));
                station->setValue("subdomain", ns::Value("station" + std::to_string(i)));
                station->setValue("name", ns::Value("Station " + std::to_string(i)));
                made.push_back(station);
            }
            context->save();
            for (const auto& station : made) ids.push_back(station->objectID());
        });
        for (int i = 0; i < rows; ++i)
            em->saveImageData(arriving[std::size_t(i)], "http://logos.test/" + std::to_string(i), "logo100x100",
                              ids[std::size_t(i)]);
        // Let go of, as the downloads let go of them.
        arriving = {};
        ns::DispatchQueue::drainAll();
        ns::RunLoop::main().runUntilIdle();
    }
    cd::FetchRequest request(vantuo::model::kStationEntity);
    request.sortDescriptors = {cd::SortDescriptor("name")};
    const auto stations = main->executeFetchRequest(request);
    if (!stations || int(stations->size()) != rows) return 1;
    int answered = 0, shown = 0;
    std::vector<vantuo::VTORemotePictures::AskPtr> asks;
    for (const auto& station : *stations)
        asks.push_back(vantuo::VTORemotePictures::shared().pictureStored(
            vantuo::StoredStation(*station).logo100().digest, 120, [&](const ui::UIImagePtr& image) {
                ++answered;
                if (image) ++shown;
            }));
    ns::RunLoop::main().runUntil([&] { return answered == rows; }, 900);
    printListCost(shown, measured);
    std::fflush(stdout);
    std::_Exit(0);
}

// The list at its `start`th start in a home of its own (1: the first).
ListCost measureStoredLogoList(int kind, bool twin, int start) {
    return measureStarts("--stored-logo-list " + std::to_string(kind) + (twin ? " 1" : " 0"), start);
}

// A list of large valid logos from the store (the first argument, a
// StoredKind) at its first start or the next (the second), beside the same
// pictures at 175 pixels at the same start. Counters: the program's own CPU
// and the memory the list adds to it, each for the large logos, for the
// twins, and their ratio (the goal at the next start: 1.3 at most), and the
// workers' CPU of both.
void BM_ListOfLogosFromTheStore(benchmark::State& state) {
    const int kind = int(state.range(0)), start = int(state.range(1));
    ListCost large, small;
    for (auto _ : state) {
        large = measureStoredLogoList(kind, false, start);
        small = measureStoredLogoList(kind, true, start);
    }
    if (!large.ok || !small.ok) {
        state.SkipWithError("the list's process failed");
        return;
    }
    state.SetLabel(kStoredLists[kind].name);
    state.counters["shown"] = large.shown;
    state.counters["program_cpu_s"] = large.cpu;
    state.counters["twin_cpu_s"] = small.cpu;
    state.counters["cpu_ratio"] = large.cpu / std::max(1e-9, small.cpu);
    state.counters["program_MB"] = large.peakMB;
    state.counters["twin_MB"] = small.peakMB;
    state.counters["MB_ratio"] = large.peakMB / std::max(1e-9, small.peakMB);
    state.counters["workers_cpu_s"] = large.workersCPU;
    state.counters["twin_workers_cpu_s"] = small.workersCPU;
}
BENCHMARK(BM_ListOfLogosFromTheStore)
    ->ArgsProduct({benchmark::CreateDenseRange(kStoredHugeJPEG, kStoredPathsSVG, 1), {1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--logo-list")
        return runLogoList(std::atoi(argv[2]), argv[3][0] == '1', argv[4]);
    if (argc == 5 && std::string(argv[1]) == "--stored-logo-list")
        return runStoredLogoList(std::atoi(argv[2]), argv[3][0] == '1', argv[4]);
    // --logo-file KIND I: logo I of a list of KIND on standard output, for a
    // run of the window against a service that serves them.
    if (argc == 4 && std::string(argv[1]) == "--logo-file") {
        const ns::Data logo = listLogo(std::atoi(argv[2]), std::atoi(argv[3]));
        return std::fwrite(logo.data(), 1, logo.size(), stdout) == logo.size() ? 0 : 1;
    }
    // --stored-logo-files KIND TWIN COUNT DIR: logos 0 to COUNT - 1 of a
    // list from the store (a StoredKind; TWIN 1 for its 175-pixel twins) as
    // the files DIR/0, DIR/1, ..., for a run of the window against a
    // service that serves them.
    if (argc == 6 && std::string(argv[1]) == "--stored-logo-files") {
        for (int i = 0; i < std::atoi(argv[4]); ++i) {
            const ns::Data logo = storedLogo(std::atoi(argv[2]), argv[3][0] == '1', i);
            std::FILE* out = std::fopen((std::filesystem::path(argv[5]) / std::to_string(i)).c_str(), "wb");
            const bool written = out && std::fwrite(logo.data(), 1, logo.size(), out) == logo.size();
            if (out) std::fclose(out);
            if (!written) return 1;
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
