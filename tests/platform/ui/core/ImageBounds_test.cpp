// The weighing of pictures from outside, which the picture worker runs
// before a decoder reads them: an SVG is weighed as the SVG library reads
// it (entities expanded, attributes by namespace, documents in data:
// addresses loaded, data: addresses decoded its way, lengths in every
// unit), never as another document.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Codec.h"
#include "support/ProgressiveJPEG.h"
#include "ui/core/ImageBounds.h"
#include "ui/core/PictureWorker.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::uint8_t> weighingBytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string weighed(const std::string& svg) { return ui::svgOverBounds(weighingBytes(svg)); }

constexpr const char* kWeighedNamespaces =
    "xmlns='http://www.w3.org/2000/svg' xmlns:x='urn:example' xmlns:xi='http://www.w3.org/2001/XInclude'";

// A document of `root` attributes (its size) whose one rect, as large as
// it, applies the filter #f made of `primitives`; `head` comes first in it.
std::string filteredDocument(const std::string& root, const std::string& primitives, const std::string& prolog = "",
                             const std::string& head = "") {
    return prolog + "<svg " + kWeighedNamespaces + " " + root + ">" + head + "<filter id='f'>" + primitives +
           "</filter><rect width='100%' height='100%' filter='url(#f)'/></svg>";
}

std::string squareDocument(const std::string& side, const std::string& body) {
    return std::string("<svg ") + kWeighedNamespaces + " width='" + side + "' height='" + side + "'>" + body + "</svg>";
}

std::string morphology(int radius) { return "<feMorphology radius='" + std::to_string(radius) + "'/>"; }

std::string kernelOf(int numbers) {
    std::string ones;
    for (int i = 0; i < numbers; ++i) ones += i ? " 1" : "1";
    return ones;
}

// Text as a data: address writes it without base64.
std::string percentEscaped(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        if (std::isalnum(static_cast<unsigned char>(c)))
            escaped += c;
        else
            escaped += std::string("%") + kHex[(c >> 4) & 15] + kHex[c & 15];
    }
    return escaped;
}

// A filter the drawn document applies from a document of its own in a
// data: address, then a filter function.
std::string filterFromADataDocument(int radius) {
    const std::string resource = "<svg xmlns='http://www.w3.org/2000/svg'><filter id='f'>" + morphology(radius) +
                                 "</filter></svg>";
    return squareDocument("2048", "<rect width='2048' height='2048' filter='url(data:image/svg+xml," +
                                      percentEscaped(resource) + "#f) blur(1)'/>");
}

// A JPEG embedded in base64 with an escaped space amid its tables, which the
// library's reading of the address drops (a reading that took the escape's
// digits for base64 would read another picture from there on).
std::string jpegWithAnEscapedSpace(const std::vector<std::uint8_t>& jpeg) {
    std::string text = ns::Codec::base64Encode(jpeg);
    text.insert(64, "%20");
    return squareDocument("64", "<image width='64' height='64' href='data:image/jpeg;base64," + text + "'/>");
}

std::string includedFilter(int radius) {
    const std::string included = "<g xmlns='http://www.w3.org/2000/svg'><filter id='f'>" + morphology(radius) +
                                 "</filter><rect width='2048' height='2048' filter='url(#f)'/></g>";
    return squareDocument("2048", "<xi:include parse='xml' href='data:text/xml," + percentEscaped(included) + "'/>");
}

// The same XInclude written in an internal entity's text (its '%' as a
// character reference there).
std::string includedFromAnEntity(int radius) {
    const std::string include = "<xi:include parse='xml' href='data:text/xml," +
                                percentEscaped("<g xmlns='http://www.w3.org/2000/svg'><filter id='f'>" +
                                               morphology(radius) +
                                               "</filter><rect width='2048' height='2048' filter='url(#f)'/></g>") +
                                "'/>";
    std::string text;
    for (const char c : include) text += c == '%' ? std::string("&#37;") : std::string(1, c);
    return "<!DOCTYPE svg [<!ENTITY i \"" + text + "\">]>" + squareDocument("2048", "&i;");
}

std::string filterFunctions(int count) {
    std::string functions;
    for (int i = 0; i < count; ++i) functions += "blur(1) ";
    return squareDocument("64", "<rect width='64' height='64' filter='" + functions + "'/>");
}

std::string elementsOfAnEntity(int references) {
    std::string uses;
    for (int i = 0; i < references; ++i) uses += "&ten;";
    return "<!DOCTYPE svg [<!ENTITY ten '<rect/><rect/><rect/><rect/><rect/><rect/><rect/><rect/><rect/><rect/>'>]>" +
           squareDocument("10", uses);
}

// A primitive an internal entity brings in, the entity's text given whole.
std::string primitiveOfAnEntity(const std::string& primitive) {
    return filteredDocument("width='2048' height='2048'", "&p;", "<!DOCTYPE svg [<!ENTITY p \"" + primitive + "\">]>");
}

// A path of `vertices` vertices.
std::string pathData(int vertices) {
    std::string d = "M0 0";
    for (int i = 1; i < vertices; ++i) d += i % 2 ? " L1 1" : " L0 0";
    return d;
}

// A document of `body` under a style sheet of `rules` (or none), with `defs`
// first.
std::string styledDocument(const std::string& rules, const std::string& defs, const std::string& body) {
    return squareDocument("64", (rules.empty() ? "" : "<style>" + rules + "</style>") + defs + body);
}

std::string repeated(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

constexpr const char* kThreePrimitives =
    "<filter id='f'><feGaussianBlur stdDeviation='3'/><feOffset dx='2'/><feMerge/></filter>";

ui::picture_worker::Outcome decodedInAWorker(const std::string& svg) {
    ui::picture_worker::Request request;
    request.kind = ui::picture_worker::Kind::SVG;
    request.boxPixels = 64;
    request.maxDimension = ui::ImageBounds::kMaxDimension;
    request.maxPixels = ui::ImageBounds::kMaxPixels;
    request.maxSVGPixels = ui::ImageBounds::kMaxSVGPixels;
    request.length = static_cast<std::uint32_t>(svg.size());
    return ui::picture_worker::decode(request, reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()).outcome;
}

}  // namespace

// Each document holds what the SVG library draws at a cost past the bounds
// (or aborts on) but a weighing of another reading let through; beside it
// its twin within the bounds, which passes.
TEST(ImageBounds, AnSVGIsWeighedAsTheSVGLibraryReadsIt) {
    const std::string side = "width='2048' height='2048'";
    const auto bomb = vantuo::test::withLastScanRepeated(vantuo::test::progressiveJPEG(256, 256), 5'000);
    const struct {
        const char* name;
        std::string hostile, honest;
    } cases[] = {
        {"a radius of another namespace before the SVG one",
         filteredDocument(side, "<feMorphology x:radius='1' radius='400'/>"),
         filteredDocument(side, "<feMorphology radius='20' x:radius='400'/>")},
        {"an order of another namespace first (the library aborts on the kernel)",
         filteredDocument(side, "<feConvolveMatrix x:order='3' order='21' kernelMatrix='" + kernelOf(441) + "'/>"),
         filteredDocument(side, "<feConvolveMatrix order='3' x:order='21' kernelMatrix='" + kernelOf(9) + "'/>")},
        {"a primitive an internal entity brings in",
         filteredDocument(side, "&m;", "<!DOCTYPE svg [<!ENTITY m \"" + morphology(400) + "\">]>"),
         filteredDocument(side, "&m;", "<!DOCTYPE svg [<!ENTITY m \"" + morphology(20) + "\">]>")},
        {"a filter from a document in a data: address", filterFromADataDocument(400), filterFromADataDocument(20)},
        {"an escaped space in a base64 address, before a scan bomb", jpegWithAnEscapedSpace(bomb),
         jpegWithAnEscapedSpace(vantuo::test::progressiveJPEG(32, 32))},
        {"a size in points (1920 pixels at the library's 90 dpi)",
         filteredDocument("width='1536pt' height='1536pt'", morphology(400)),
         filteredDocument("width='1536pt' height='1536pt'", morphology(150))},
        {"a document an XInclude brings in", includedFilter(400), includedFilter(20)},
        {"filter functions of a filter property", filterFunctions(65), filterFunctions(3)},
        {"a kernel of 400 numbers or more, whatever its order, unless it makes as many",
         filteredDocument(side, "<feConvolveMatrix order='3' kernelMatrix='" + kernelOf(441) + "'/>"),
         filteredDocument(side, "<feConvolveMatrix order='20' kernelMatrix='" + kernelOf(400) + "'/>")},
        {"elements an entity brings in, each time", elementsOfAnEntity(1001), elementsOfAnEntity(999)},
        // The tree keeps no namespace for an entity's attributes; the library
        // reads the one of no namespace.
        {"octaves from an entity, repeated in another namespace after the real ones",
         primitiveOfAnEntity("<feTurbulence numOctaves='1000' x:numOctaves='1'/>"),
         primitiveOfAnEntity("<feTurbulence numOctaves='2' x:numOctaves='1000'/>")},
        {"an order from an entity, repeated in another namespace after the real one",
         primitiveOfAnEntity("<feConvolveMatrix order='21' kernelMatrix='" + kernelOf(441) + "' x:order='20'/>"),
         primitiveOfAnEntity("<feConvolveMatrix order='3' kernelMatrix='" + kernelOf(9) + "' x:order='21'/>")},
        {"octaves a document type gives by default",
         filteredDocument(side, "<feTurbulence/>", "<!DOCTYPE svg [<!ATTLIST feTurbulence numOctaves CDATA '1000'>]>"),
         filteredDocument(side, "<feTurbulence/>", "<!DOCTYPE svg [<!ATTLIST feTurbulence numOctaves CDATA '2'>]>")},
        {"a document an XInclude of an entity's text brings in", includedFromAnEntity(400),
         includedFromAnEntity(20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(weighed(c.hostile), "");
        EXPECT_EQ(weighed(c.honest), "");
    }
}

// What a style sheet sets weighs as what attributes set: its filters (by
// function or by reference) on each element its rules may apply to (by
// name, class or id, in any selector, inside an at-rule too), a shape's
// markers at each of its vertices. Each shape is refused many times over
// and passes a few times, either way.
TEST(ImageBounds, FiltersAndMarkersOfAStyleSheetWeighAsThoseOfAttributes) {
    const std::string functions = "blur(30px) drop-shadow(0 0 4px black)";
    const struct {
        const char* name;
        std::string defs, rules;
        std::function<std::string(bool bySheet, int count)> body;
        int over, within;
    } cases[] = {
        {"filter functions", "", "rect{filter:" + functions + "}",
         [&](bool bySheet, int count) {
             return repeated("<rect width='8' height='8'" + (bySheet ? "" : " filter='" + functions + "'") + "/>",
                             count);
         },
         2000, 20},
        {"a filter by reference", kThreePrimitives, "rect{filter:url(#f)}",
         [](bool bySheet, int count) {
             return repeated(std::string("<rect width='8' height='8'") + (bySheet ? "" : " filter='url(#f)'") + "/>",
                             count);
         },
         2000, 10},
        {"by class, in a media rule, after other selectors", kThreePrimitives,
         "@media screen { circle, g > .glow:hover { filter: url(#f) } }",
         [](bool bySheet, int count) {
             return repeated(
                 std::string("<g><rect class='logo glow'") + (bySheet ? "" : " filter='url(#f)'") + "/></g>", count);
         },
         2000, 10},
        {"markers at a path's vertices", "<marker id='m'><circle r='1'/></marker>", "path{marker-mid:url(#m)}",
         [](bool bySheet, int vertices) {
             return "<path d='" + pathData(vertices) + "'" + (bySheet ? "" : " marker-mid='url(#m)'") + "/>";
         },
         60'000, 100},
        {"a marker of a filter at a polyline's vertices",
         std::string(kThreePrimitives) + "<marker id='m'><circle r='1' filter='url(#f)'/></marker>",
         "polyline{marker:url(#m)}",
         [](bool bySheet, int vertices) {
             return "<polyline points='" + repeated("1,1 ", vertices) + "'" +
                    (bySheet ? "" : " marker-start='url(#m)' marker-mid='url(#m)' marker-end='url(#m)'") + "/>";
         },
         100, 10},
    };
    for (const auto& c : cases) {
        for (const bool bySheet : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (bySheet ? ", by a style sheet" : ", by attributes"));
            const std::string rules = bySheet ? c.rules : "";
            EXPECT_NE(weighed(styledDocument(rules, c.defs, c.body(bySheet, c.over))), "");
            EXPECT_EQ(weighed(styledDocument(rules, c.defs, c.body(bySheet, c.within))), "");
        }
    }
}

// A morphology radius may be a tenth of the document's shorter side: read
// in pixels as the library reads its width and height, or refused when the
// weighing cannot read them so.
TEST(ImageBounds, AMorphologyRadiusIsAShareOfTheDocumentsSizeInEveryUnit) {
    // Each size is 1920 pixels: radius 150 within a tenth, 400 past it.
    const struct {
        std::string root;
        int radius;
        bool refused;
        const char* head = "";
    } cases[] = {
        {"width='1536pt' height='1536pt'", 400, true},
        {"width='1536pt' height='1536pt'", 150, false},
        {"width='128pc' height='128pc'", 400, true},
        {"width='54.1867cm' height='54.1867cm'", 400, true},
        {"width='541.867mm' height='541.867mm'", 400, true},
        {"width='21.3334in' height='21.3334in'", 400, true},
        {"width='21.3334in' height='21.3334in'", 150, false},
        {"width='1920PX' height='1920'", 150, false},
        // em against the default font of 12 pixels, or its own; ex half of it.
        {"width='160em' height='160em'", 400, true},
        {"width='160em' height='160em'", 150, false},
        {"width='320ex' height='320ex'", 400, true},
        {"width='16em' height='16em' font-size='120'", 400, true},
        {"width='16em' height='16em' font-size='120'", 150, false},
        {"width='16em' height='16em' style='font: italic 120px/2 serif'", 400, true},
        {"width='16em' height='16em' style='font-size:120px' font-size='1'", 150, false},
        // A style sheet's rule over its font-size attribute; under its style
        // attribute.
        {"width='16em' height='16em' font-size='120'", 150, true, "<style>svg{font-size:1px}</style>"},
        {"width='16em' height='16em' font-size='1'", 150, false, "<style>svg{font-size:120px}</style>"},
        {"width='16em' height='16em' style='font-size:120px'", 150, false, "<style>svg{font-size:1px}</style>"},
        {"width='16em' height='16em' style='font-size:120px'", 150, true,
         "<style>svg{font-size:1px !important}</style>"},
        // A rule that may apply where the library's does not: the smaller.
        {"width='16em' height='16em' font-size='1'", 150, true, "<style>g svg{font-size:120px}</style>"},
        // Percentages: the library draws it at its view box only.
        {"width='50%' height='50%'", 1, true},
        {"width='50%' height='50%' viewBox='0,0,1920,1920'", 150, false},
        {"width='1536pt' height='1536pt' viewBox='0 0 192 192'", 150, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root + ", radius " + std::to_string(c.radius) + c.head);
        const std::string why = weighed(filteredDocument(c.root, morphology(c.radius), "", c.head));
        EXPECT_EQ(why.empty(), !c.refused) << why;
    }
}

// The worker weighs each picture before its decoder reads it, and answers
// over a bound: the program need not read the bytes at all.
TEST(ImageBounds, TheWorkerWeighsAPictureBeforeItsDecoderReadsIt) {
    EXPECT_EQ(decodedInAWorker(filteredDocument("width='1536pt' height='1536pt'", morphology(400))),
              ui::picture_worker::Outcome::OverBound);
    EXPECT_EQ(decodedInAWorker(filteredDocument("width='1536pt' height='1536pt'", morphology(20))),
              ui::picture_worker::Outcome::Decoded);
}

// The program's own drawings, real documents of editors, are all within
// the weighing.
TEST(ImageBounds, TheProgramsOwnDrawingsAreWithinTheWeighing) {
    int documents = 0;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(std::filesystem::path(VANTUO_SOURCE_RESOURCES) / "images")) {
        if (entry.path().extension() != ".svg") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string svg((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(weighed(svg), "") << entry.path();
        ++documents;
    }
    EXPECT_GT(documents, 0);
}

// Honest documents an editor writes are SVGs, within the weighing, and
// drawn: a licence's comment or a document type of entities before the
// root, a size in em under a style sheet (at the font size it gives, else
// the library's 12 px), a root of a prefix.
TEST(ImageBounds, HonestSVGsAreTakenForSVGsWeighedAndDrawn) {
    std::string licence;
    while (licence.size() < 4500) licence += "Licensed to the station under the terms of its agreement. ";
    std::string entities;
    for (int i = 0; i < 100; ++i)
        entities += "<!ENTITY ns_" + std::to_string(i) + " 'http://ns.example.com/" + std::to_string(i) + "/'>";
    const std::string shape = "<rect width='100%' height='100%' filter='url(#f)'/>";
    const std::string filter = "<filter id='f'>" + morphology(15) + "</filter>";
    const std::string documents[] = {
        "<?xml version='1.0'?>\n<!-- " + licence + " -->\n" + squareDocument("64", shape),
        "<?xml version='1.0'?><!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' "
        "'http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd' [" +
            entities + "]>" + squareDocument("64", shape),
        filteredDocument("width='10em' height='10em'", morphology(15), "", "<style>svg{font-size:20px}</style>"),
        filteredDocument("width='10em' height='10em'", morphology(10), "", "<style>rect{fill:red}</style>"),
        "<svg:svg xmlns:svg='http://www.w3.org/2000/svg' width='64' height='64'><svg:rect width='64' "
        "height='64'/></svg:svg>",
    };
    for (const std::string& svg : documents) {
        SCOPED_TRACE(svg.substr(0, 60));
        EXPECT_EQ(ui::picture_worker::kindOf(reinterpret_cast<const unsigned char*>(svg.data()), svg.size()),
                  ui::picture_worker::Kind::SVG);
        EXPECT_EQ(weighed(svg), "");
        EXPECT_EQ(decodedInAWorker(svg), ui::picture_worker::Outcome::Decoded);
    }
    // What is no SVG stays none, and the root is looked for within a bound.
    for (const std::string& other : {std::string("<html><body><p>svg</p></body></html>"),
                                     "<!-- " + std::string(70'000, 'x') + " --><svg/>", std::string("svg")})
        EXPECT_EQ(ui::picture_worker::kindOf(reinterpret_cast<const unsigned char*>(other.data()), other.size()),
                  ui::picture_worker::Kind::None);
}
