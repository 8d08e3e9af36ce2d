#include "ui/core/ImageBounds.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "foundation/XMLAttributeBound.h"
#include "foundation/XMLBuildBound.h"
#include "foundation/XMLLibrary.h"
#include "ui/core/SVGStyleSheet.h"

namespace ui {

PictureLimits PictureLimits::of(const picture_worker::Request& request) {
    PictureLimits limits;
    if (request.maxDimension) limits.maxDimension = request.maxDimension;
    if (request.maxPixels) limits.maxPixels = request.maxPixels;
    if (request.maxJPEGScans) limits.maxJPEGScans = request.maxJPEGScans;
    return limits;
}

namespace svg_weighing {

using Bytes = std::vector<std::uint8_t>;

// ---- values as the SVG library reads them -------------------------------------------

bool isCSSBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool isNameByte(char c) { return isLetter(c) || isDigit(c) || c == '-' || c == '_'; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (isLetter(x) ? (x | 0x20) : x) == (isLetter(y) ? (y | 0x20) : y);
           });
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isCSSBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isCSSBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The number written from `at` (a leading '+' allowed), past its end in
// `at`; nothing when none is written there. Independent of the locale; a
// number past the range of a double is infinite, or zero below it.
std::optional<double> readNumber(const char*& at, const char* end) {
    const char* from = at < end && *at == '+' ? at + 1 : at;
    double n = 0;
    const auto read = std::from_chars(from, end, n);
    if (read.ec == std::errc::invalid_argument) return std::nullopt;
    if (read.ec == std::errc::result_out_of_range) {
        const std::string_view written(from, static_cast<std::size_t>(read.ptr - from));
        const std::size_t exponent = written.find_first_of("eE");
        const bool tiny = exponent != std::string_view::npos && exponent + 1 < written.size() &&
                          written[exponent + 1] == '-';
        n = tiny ? 0 : (written.front() == '-' ? -HUGE_VAL : HUGE_VAL);
    }
    at = read.ptr;
    return n;
}

// A number as CSS writes it (sign, digits, a fraction, an exponent) at the
// front of `s`, which it then leaves; nothing when none is there. Stricter
// than strtod: no "inf", no hexadecimal, a digit after any point.
std::optional<double> cssNumber(std::string_view& s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t digits = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    bool any = i > digits;
    if (i + 1 < s.size() && s[i] == '.' && isDigit(s[i + 1])) {
        for (++i; i < s.size() && isDigit(s[i]);) ++i;
        any = true;
    }
    if (!any) return std::nullopt;
    if (i + 1 < s.size() && (s[i] | 0x20) == 'e') {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && isDigit(s[j])) {
            for (i = j; i < s.size() && isDigit(s[i]);) ++i;
        }
    }
    const char* at = s.data();
    const auto n = readNumber(at, s.data() + i);
    s.remove_prefix(i);
    return n;
}

// Every number of a value such as "21" or "3 21" or "1,2": read leniently,
// so that a value the library refuses may count here, never the reverse.
std::vector<double> numbers(std::string_view v) {
    std::vector<double> out;
    const char* at = v.data();
    const char* const end = v.data() + v.size();
    for (;;) {
        while (at < end && (isCSSBlank(*at) || *at == ',')) ++at;
        const auto n = readNumber(at, end);
        if (!n) break;
        out.push_back(*n);
    }
    return out;
}

struct Length {
    double number = 0;
    std::string_view unit;  // empty, "%", or letters
};

// A whole value read as a CSS length: a number, then a unit or '%' right
// after it, blanks around ("96px", " 72pt", "50%"; not "96 px").
std::optional<Length> cssLength(std::string_view text) {
    std::string_view s = trimmed(text);
    const auto number = cssNumber(s);
    if (!number) return std::nullopt;
    std::size_t unit = 0;
    if (!s.empty() && s[0] == '%') {
        unit = 1;
    } else {
        while (unit < s.size() && isLetter(s[unit])) ++unit;
    }
    if (unit != s.size()) return std::nullopt;
    return Length{*number, s};
}

// The library's resolution, in pixels per inch.
constexpr double kDotsPerInch = 90;
// Its font size where none is given, in pixels.
constexpr double kDefaultFontSize = 12;

// A length in pixels, em and ex against `fontSize`; nothing for a
// percentage or a unit the library does not know.
std::optional<double> pixels(const Length& length, double fontSize) {
    static constexpr struct {
        const char* unit;
        double pixels;
    } kUnits[] = {{"", 1},
                  {"px", 1},
                  {"in", kDotsPerInch},
                  {"cm", kDotsPerInch / 2.54},
                  {"mm", kDotsPerInch / 25.4},
                  {"pt", kDotsPerInch / 72},
                  {"pc", kDotsPerInch / 6}};
    for (const auto& u : kUnits)
        if (equalsIgnoringCase(length.unit, u.unit)) return length.number * u.pixels;
    if (equalsIgnoringCase(length.unit, "em")) return length.number * fontSize;
    if (equalsIgnoringCase(length.unit, "ex")) return length.number * fontSize / 2;
    return std::nullopt;
}

// A font size as a property value gives it, against the default one: a
// length, a percentage, a keyword. `inShorthand`: a bare number is no size
// there (it is a weight).
std::optional<double> fontSizeOf(std::string_view text, bool inShorthand = false) {
    text = trimmed(text);
    static constexpr struct {
        const char* name;
        double pixels;
    } kKeywords[] = {{"xx-small", 15 / 1.728}, {"x-small", 15 / 1.44}, {"small", 15 / 1.2}, {"medium", 15},
                     {"large", 18},             {"x-large", 21.6},     {"xx-large", 25.92}, {"larger", 12 * 1.2},
                     {"smaller", 12 / 1.2}};
    for (const auto& k : kKeywords)
        if (equalsIgnoringCase(text, k.name)) return k.pixels;
    const auto length = cssLength(text);
    if (!length || (inShorthand && length->unit.empty())) return std::nullopt;
    if (length->unit == "%") return length->number * kDefaultFontSize / 100;
    return pixels(*length, kDefaultFontSize);
}

// The size a `font` shorthand gives: the first of its words that reads as
// one (before a '/' of a line height), with a family after it.
std::optional<double> shorthandFontSize(std::string_view value) {
    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < value.size();) {
        while (i < value.size() && isCSSBlank(value[i])) ++i;
        const std::size_t start = i;
        while (i < value.size() && !isCSSBlank(value[i])) ++i;
        if (i > start) words.push_back(value.substr(start, i - start));
    }
    for (std::size_t w = 0; w + 1 < words.size(); ++w)
        if (const auto size = fontSizeOf(words[w].substr(0, words[w].find('/')), true)) return size;
    return std::nullopt;
}

// Each declaration of a style attribute: its name (comments taken out) and
// its value, split at the semicolons outside strings, parentheses and
// comments. Linear in the text.
template <typename Each>
void forEachDeclaration(std::string_view style, Each each) {
    std::size_t start = 0, colon = std::string_view::npos;
    int depth = 0;
    auto finish = [&](std::size_t end) {
        if (colon != std::string_view::npos && colon < end) {
            std::string name;
            const std::string_view raw = style.substr(start, colon - start);
            for (std::size_t i = 0; i < raw.size(); ++i) {
                if (raw.substr(i, 2) == "/*") {
                    const std::size_t close = raw.find("*/", i + 2);
                    i = close == std::string_view::npos ? raw.size() : close + 1;
                    continue;
                }
                name += raw[i];
            }
            each(trimmed(name), style.substr(colon + 1, end - colon - 1));
        }
        start = end + 1;
        colon = std::string_view::npos;
    };
    for (std::size_t i = 0; i < style.size(); ++i) {
        const char c = style[i];
        if (c == '"' || c == '\'') {
            for (++i; i < style.size() && style[i] != c; ++i)
                if (style[i] == '\\') ++i;
        } else if (c == '/' && i + 1 < style.size() && style[i + 1] == '*') {
            const std::size_t close = style.find("*/", i + 2);
            i = close == std::string_view::npos ? style.size() : close + 1;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            depth = std::max(depth - 1, 0);
        } else if (c == ':' && depth == 0 && colon == std::string_view::npos) {
            colon = i;
        } else if (c == ';' && depth == 0) {
            finish(i);
        }
    }
    finish(style.size());
}

// A property value without its "!important".
std::string_view withoutPriority(std::string_view value) {
    value = trimmed(value);
    const std::size_t bang = value.rfind('!');
    if (bang != std::string_view::npos && equalsIgnoringCase(trimmed(value.substr(bang + 1)), "important"))
        value = trimmed(value.substr(0, bang));
    return value;
}

// ---- data: addresses ------------------------------------------------------------------

// An address as the library's URL reader takes it: blanks and control
// characters around it dropped, tabs and line breaks inside it too.
std::string addressOf(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    return out;
}

bool isDataAddress(std::string_view address) {
    return address.size() >= 5 && equalsIgnoringCase(address.substr(0, 5), "data:");
}

// Base64 as the library decodes a data: address (the "forgiving" decoding
// of the web's standards): blanks anywhere are passed over, at most two
// '=' at the very end, any other character fails the whole address.
std::optional<Bytes> forgivingBase64(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (const char c : text)
        if (!isCSSBlank(c)) s += c;
    if (s.size() % 4 == 0 && !s.empty() && s.back() == '=') {
        s.pop_back();
        if (!s.empty() && s.back() == '=') s.pop_back();
    }
    if (s.size() % 4 == 1) return std::nullopt;
    Bytes out;
    out.reserve(s.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int held = 0;
    for (const char c : s) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else return std::nullopt;
        bits = (bits << 6) | std::uint32_t(v);
        if ((held += 6) >= 8) {
            held -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> held));
        }
    }
    return out;
}

// The bytes a data: address holds (an address from addressOf, without its
// fragment), decoded as the library decodes it: the escapes %XX first, then
// base64 where its type ends in ";base64". Nothing when it cannot be
// decoded (the library then loads nothing from it).
std::optional<Bytes> dataAddressBytes(std::string_view address) {
    if (!isDataAddress(address)) return std::nullopt;
    const std::size_t comma = address.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::string_view type = trimmed(address.substr(5, comma - 5));
    bool base64 = false;
    if (type.size() >= 6 && equalsIgnoringCase(type.substr(type.size() - 6), "base64")) {
        std::string_view rest = type.substr(0, type.size() - 6);
        while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
        base64 = !rest.empty() && rest.back() == ';';
    }
    const std::string_view body = address.substr(comma + 1);
    auto hex = [](char c) {
        if (isDigit(c)) return c - '0';
        const char lower = static_cast<char>(c | 0x20);
        return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
    };
    Bytes bytes;
    bytes.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '%' && i + 2 < body.size() && hex(body[i + 1]) >= 0 && hex(body[i + 2]) >= 0) {
            bytes.push_back(static_cast<std::uint8_t>(hex(body[i + 1]) * 16 + hex(body[i + 2])));
            i += 2;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(body[i]));
        }
    }
    if (!base64) return bytes;
    return forgivingBase64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}


// ---- references ---------------------------------------------------------------------

// The url(...) of a property value, each handed to `each` as written
// inside it (quotes and escapes taken off); `functions`, when given, counts
// the other functions at the value's top level (a filter property's blur(),
// drop-shadow(), ...). Strings and comments are passed over; each byte is
// looked at once or twice, however the value is shaped.
template <typename Each>
void scanFunctions(std::string_view v, Each each, long* functions) {
    const std::size_t n = v.size();
    auto quoted = [&](std::size_t i, std::string* out) {  // from the quote; after the closing one
        const char quote = v[i];
        for (++i; i < n && v[i] != quote; ++i) {
            if (v[i] == '\\' && i + 1 < n) ++i;
            if (out) *out += v[i];
        }
        return std::min(i + 1, n);
    };
    int depth = 0;
    for (std::size_t i = 0; i < n;) {
        const char c = v[i];
        if (c == '"' || c == '\'') {
            i = quoted(i, nullptr);
        } else if (c == '/' && i + 1 < n && v[i + 1] == '*') {
            const std::size_t close = v.find("*/", i + 2);
            i = close == std::string_view::npos ? n : close + 2;
        } else if (isLetter(c) || c == '-' || c == '_') {
            const std::size_t start = i;
            while (i < n && isNameByte(v[i])) ++i;
            if (i >= n || v[i] != '(') continue;
            if (!equalsIgnoringCase(v.substr(start, i - start), "url")) {
                if (depth == 0 && functions) ++*functions;
                ++depth;
                ++i;
                continue;
            }
            std::string address;
            for (++i; i < n && isCSSBlank(v[i]);) ++i;
            if (i < n && (v[i] == '"' || v[i] == '\'')) {
                i = quoted(i, &address);
            } else {
                for (; i < n && v[i] != ')' && !isCSSBlank(v[i]); ++i) {
                    if (v[i] == '\\' && i + 1 < n) ++i;
                    address += v[i];
                }
            }
            const std::size_t close = v.find(')', i);
            i = close == std::string_view::npos ? n : close + 1;
            each(std::string_view(address));
        } else {
            if (c == '(') ++depth;
            if (c == ')') depth = std::max(depth - 1, 0);
            ++i;
        }
    }
}

// What drawing a subtree costs: elements drawn and filter primitives run.
struct Cost {
    long drawn = 0;
    long filters = 0;
    Cost& operator+=(const Cost& o) {
        // Saturate well above the limits so no sum can overflow.
        drawn = std::min(drawn + o.drawn, ImageBounds::kMaxSVGDrawnElements * 4);
        filters = std::min(filters + o.filters, ImageBounds::kMaxSVGFilterPrimitives * 4);
        return *this;
    }
    // The cost of drawing it `times` times (saturated as a sum is).
    Cost times(long count) const {
        const auto scaled = [count](long n, long cap) {
            return n == 0 || count == 0 ? 0 : (count > cap * 4 / n ? cap * 4 : std::min(n * count, cap * 4));
        };
        return {scaled(drawn, ImageBounds::kMaxSVGDrawnElements), scaled(filters, ImageBounds::kMaxSVGFilterPrimitives)};
    }
    bool over() const {
        return drawn > ImageBounds::kMaxSVGDrawnElements || filters > ImageBounds::kMaxSVGFilterPrimitives;
    }
    static Cost overBound() { return {ImageBounds::kMaxSVGDrawnElements + 1, ImageBounds::kMaxSVGFilterPrimitives + 1}; }
};

// Where a marker property draws its marker on a shape: at its first
// vertex, at every one between, at its last, or all three (the `marker`
// shorthand).
enum class MarkerPlace : char { None, Start, Mid, End, All };

// What an element points at: an element of the drawn document by its id
// ("#id", wherever the element itself comes from), or one of a document a
// data: address holds ("data:...#id").
struct Reference {
    std::string id;
    int document = -1;  // -1: the drawn document
    bool appliesFilter = false;
    MarkerPlace marker = MarkerPlace::None;
};

// One element as the library builds it: one for each time an entity brings
// it in. The rules of a style sheet that may apply to elements of a name, a
// class or an id are an element of their own (`rules`), which each element
// they may apply to draws with itself.
struct Element {
    const xmlNode* node = nullptr;
    std::string_view name;  // its local name
    std::vector<int> children;
    std::vector<Reference> references;
    long filterFunctions = 0;
    bool rules = false;
    int group = 0;  // the document whose ids (and style sheets) it takes
    // A shape's vertices, where its markers are drawn.
    long vertices = 0;
    std::vector<std::string> ids;
    std::string classes;
    // The rules that may apply to it: their references and filters, and
    // their markers (kept apart: a shape draws those at its vertices).
    std::vector<int> sheets;
    std::vector<int> markerSheets;
};

// A morphology primitive's largest radius, checked once the drawn
// document's size is known.
struct Morphology {
    double radius = 0;
    bool inBoundingBoxUnits = false;
};

struct FreeDocument {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

struct Document {
    std::unique_ptr<xmlDoc, FreeDocument> doc;
    int root = -1;  // its root element
    int nesting = 0;
    // The document whose ids its elements take (a document included in
    // another is part of it).
    int idsOf = 0;
    // Its elements by id: the first of an id, as the library takes it.
    std::unordered_map<std::string, int> ids;
};

constexpr const char* kXLinkNamespace = "http://www.w3.org/1999/xlink";
constexpr const char* kXIncludeNamespace = "http://www.w3.org/2001/XInclude";
// How deep documents may sit inside each other (pictures an SVG embeds,
// documents its references and inclusions load).
constexpr int kMaxDocumentNesting = 4;
// How deep entities may bring in entities.
constexpr int kMaxEntityNesting = 16;

std::string_view nameOf(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }
std::string_view nameOf(const xmlAttr* a) { return reinterpret_cast<const char*>(a->name); }

bool inNamespace(const xmlNode* node, const char* uri) {
    return node->ns && node->ns->href && std::strcmp(reinterpret_cast<const char*>(node->ns->href), uri) == 0;
}

void readNoExternalSubset(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}
xmlParserInputPtr resolveNoEntity(void*, const xmlChar*, const xmlChar*) { return nullptr; }

// What the library reads each attribute as, told by the parser as it
// builds the element (ImageBounds' handler of XMLBuildBound): the tree loses
// the namespace of an attribute an entity's text brings, and the library
// takes the last of two attributes of a name.
char kNotReadByTheLibrary;
char kXIncludeElement;

void noteWhatTheLibraryReads(void*, xmlNode* element, const xmlChar* uri, int count, const xmlChar** attributes) {
    if (uri && std::strcmp(reinterpret_cast<const char*>(uri), kXIncludeNamespace) == 0)
        element->_private = &kXIncludeElement;
    int built = 0;
    for (const xmlAttr* a = element->properties; a; a = a->next) ++built;
    // Each attribute reported is one of the tree's, in order (defaults too:
    // the weighing's parser completes them). Where the tree holds others,
    // none is read as reported and the library's own namespaces decide.
    if (built != count) return;
    xmlAttr* a = element->properties;
    for (int i = 0; i < count; ++i, a = a->next) {
        const xmlChar* local = attributes[5 * i];
        const xmlChar* in = attributes[5 * i + 2];
        const bool href = in && std::strcmp(reinterpret_cast<const char*>(in), kXLinkNamespace) == 0 &&
                          std::strcmp(reinterpret_cast<const char*>(local), "href") == 0;
        // The parser's names live in the document's dictionary.
        a->_private = !in || href ? const_cast<xmlChar*>(local) : static_cast<void*>(&kNotReadByTheLibrary);
    }
}

// The name the library reads an attribute by: its local name where it has
// no namespace (or an undeclared prefix), "href" for the XLink href;
// nothing for any other namespace.
std::optional<std::string_view> libraryName(const xmlAttr* a) {
    if (a->_private == &kNotReadByTheLibrary) return std::nullopt;
    if (a->_private) return std::string_view(static_cast<const char*>(a->_private));
    if (!a->ns) return nameOf(a);
    if (a->ns->href && std::strcmp(reinterpret_cast<const char*>(a->ns->href), kXLinkNamespace) == 0 &&
        nameOf(a) == "href")
        return nameOf(a);
    return std::nullopt;
}

bool isXInclude(const xmlNode* node) {
    return nameOf(node) == "include" && (node->_private == &kXIncludeElement || inNamespace(node, kXIncludeNamespace));
}

MarkerPlace markerPlaceOf(std::string_view property) {
    if (equalsIgnoringCase(property, "marker-start")) return MarkerPlace::Start;
    if (equalsIgnoringCase(property, "marker-mid")) return MarkerPlace::Mid;
    if (equalsIgnoringCase(property, "marker-end")) return MarkerPlace::End;
    if (equalsIgnoringCase(property, "marker")) return MarkerPlace::All;
    return MarkerPlace::None;
}

bool drawsMarkers(std::string_view element) {
    return element == "path" || element == "line" || element == "polyline" || element == "polygon";
}

// The vertices of a path's data, at most: one for each number written (a
// segment takes one or more), one for each close, and the first.
long pathVertices(std::string_view d) {
    long count = 1;
    for (std::size_t i = 0; i < d.size();) {
        const char c = d[i];
        if (isDigit(c) || c == '.' || c == '+' || c == '-') {
            std::string_view rest = d.substr(i);
            if (cssNumber(rest)) {
                ++count;
                i = d.size() - rest.size();
                continue;
            }
        }
        if (c == 'z' || c == 'Z') ++count;
        ++i;
    }
    return count;
}

std::string embeddedOverBounds(const Bytes& bytes, const PictureLimits& limits, int nesting,
                               std::uint64_t& pixels);

// The weighing of one document that is drawn (a picture, or a picture it
// embeds), with the documents its references and inclusions load.
class Weighing {
public:
    Weighing(const PictureLimits& limits, int nesting, std::uint64_t& embeddedPixels)
        : limits_(limits), nesting_(nesting), embeddedPixels_(embeddedPixels) {}

    std::string run(std::span<const std::uint8_t> data);

private:
    bool fail(std::string why) {
        if (problem_.empty()) problem_ = std::move(why);
        return false;
    }

    xmlDoc* parse(std::span<const std::uint8_t> data);
    int load(std::span<const std::uint8_t> data, int nesting, bool drawn);
    int newElement(const xmlNode* node, int group, bool rules);
    void walk(const xmlNode* node, int document, int parent, int depth, int entities);
    void element(const xmlNode* node, int document, int parent, int depth, int entities);
    void attributes(const xmlNode* node, int document, int index, int parent);
    void include(const xmlNode* node, int document, int parent, int depth, int entities);
    void property(int index, int markers, int document, std::string_view name, std::string_view value);
    void reference(int index, int document, std::string_view written, bool appliesFilter,
                   bool inOtherDocuments = true, MarkerPlace marker = MarkerPlace::None);
    void embedded(std::string_view written, int document);
    int resource(const std::string& address, int nesting);
    std::string value(const xmlAttr* a);
    std::string attribute(const xmlNode* node, const char* name);
    bool expand(std::string& out, const xmlNode* list, int entities);
    bool countEntityNode();
    void applyStyleSheets(int group, const xmlDoc* doc, std::size_t firstStyle);
    void readStyleText(std::string text, svg_style::StyleSheet& sheet, int nesting);
    void addRules(int group, const svg_style::StyleSheet& sheet);
    int resolve(const Reference& reference) const;
    Cost cost(int index, int depth);
    void addMarker(std::array<Cost, 3>& markers, MarkerPlace place, int target, int depth);
    double rootFontSize(const xmlNode* root);
    std::optional<double> extent(const xmlNode* root);
    void checkMorphologies(const xmlNode* root);

    const PictureLimits& limits_;
    const int nesting_;
    std::uint64_t& embeddedPixels_;
    std::string problem_;

    std::vector<Document> documents_;  // the drawn one first
    std::unordered_map<std::string, int> resources_;  // data: addresses loaded, by their text
    std::vector<Element> elements_;
    long written_ = 0;  // elements of the documents, not rules
    std::vector<Morphology> morphologies_;
    // The <style> elements met (their document's index), the texts of the
    // style sheets read (which their rules view), and the drawn document's
    // rules (its own size in em depends on its font size).
    std::vector<std::pair<const xmlNode*, int>> styles_;
    std::vector<std::unique_ptr<std::string>> styleTexts_;
    svg_style::StyleSheet drawnSheet_;
    long entityNodes_ = 0;
    // Bytes of attribute values read, entities expanded: the document's own
    // a few times over, or the entities amplify it.
    std::size_t valueBytes_ = 0;
    std::size_t valueBudget_ = 0;

    enum class State : char { New, Weighing, Weighed };
    std::vector<State> states_;
    std::vector<Cost> costs_;
    // What the rules' markers cost (start, mid, end), once weighed.
    std::vector<std::array<Cost, 3>> markerCosts_;
    // Where each element being weighed stands on the stack of those being
    // weighed, and the lowest such place a weighing just done passed over a
    // marker at (a marker drawn inside itself, which the library draws not):
    // what it found holds only while that one is being drawn.
    std::vector<int> stackPlace_;
    int stackDepth_ = 0;
    int passedOverAt_ = 0;
};


// ---- reading the documents ------------------------------------------------------------

// A document's tree as libxml2 reads it: no network, no DTD loaded, the
// defaults its document type gives completed (the library reads them), and
// entities kept as references, expanded here as the library expands them
// and at what that costs. Nothing when it is not well-formed; over the
// markup bound, counted before the parser reads it and while it builds,
// the weighing fails.
xmlDoc* Weighing::parse(std::span<const std::uint8_t> data) {
    if (data.size() > ImageBounds::kMaxSVGBytes) {
        fail("more bytes than the bound");
        return nullptr;
    }
    // libxml2's own check of an element's attributes is quadratic in their
    // number: counted before it reads them.
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    if (std::string why = ns::markupOverAttributeBound(text, ns::MarkupSyntax::XML); !why.empty()) {
        fail(std::move(why));
        return nullptr;
    }
    ns::quietXMLReportsOnThisThread();
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context) {
        fail("out of memory");
        return nullptr;
    }
    // Completing defaults makes the parser read an external subset it is
    // named: none is read, nor any external entity.
    context->sax->externalSubset = readNoExternalSubset;
    context->sax->resolveEntity = resolveNoEntity;
    xmlDoc* doc = nullptr;
    {
        ns::XMLBuildBound bound(context, text.size(), ns::XMLBuildBound::Subset::CountDeclarations,
                                noteWhatTheLibraryReads);
        doc = xmlCtxtReadMemory(context, text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_DTDATTR);
        if (!bound.refusal().empty()) {
            fail(bound.refusal());
            if (doc) xmlFreeDoc(doc);
            doc = nullptr;
        }
    }
    xmlFreeParserCtxt(context);
    return doc;
}

// Reads a document and its elements; its index, or -1 when the library
// could load nothing from it (the drawn document is then refused).
int Weighing::load(std::span<const std::uint8_t> data, int nesting, bool drawn) {
    xmlDoc* doc = parse(data);
    const xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
    if (!root) {
        if (doc) xmlFreeDoc(doc);
        if (drawn) fail(doc ? "no root element" : "not a well-formed document");
        return -1;
    }
    const int index = static_cast<int>(documents_.size());
    documents_.push_back({std::unique_ptr<xmlDoc, FreeDocument>(doc), -1, nesting, index, {}});
    documents_[index].root = static_cast<int>(elements_.size());
    const std::size_t firstStyle = styles_.size();
    element(root, index, -1, 0, 0);
    // Its style sheets apply once all of it (and what it includes) is read.
    if (problem_.empty()) applyStyleSheets(index, doc, firstStyle);
    return problem_.empty() ? index : -1;
}

int Weighing::newElement(const xmlNode* node, int group, bool rules) {
    const int index = static_cast<int>(elements_.size());
    Element e;
    e.node = node;
    if (node) e.name = nameOf(node);
    e.rules = rules;
    e.group = group;
    elements_.push_back(std::move(e));
    return index;
}

bool Weighing::countEntityNode() {
    if (++entityNodes_ <= ImageBounds::kMaxSVGEntityNodes) return true;
    return fail("entities that bring in more nodes than the bound");
}

// The nodes from `node` on, as the library builds them: an internal
// entity's content at each reference to it (external entities it does not
// load).
void Weighing::walk(const xmlNode* node, int document, int parent, int depth, int entities) {
    for (; node && problem_.empty(); node = node->next) {
        if (node->type == XML_ELEMENT_NODE) {
            element(node, document, parent, depth, entities);
            continue;
        }
        if (entities > 0 && !countEntityNode()) return;
        if (node->type != XML_ENTITY_REF_NODE) continue;
        const auto* entity = reinterpret_cast<const xmlEntity*>(node->children);
        if (!entity || entity->type != XML_ENTITY_DECL || entity->etype != XML_INTERNAL_GENERAL_ENTITY) continue;
        if (entities >= kMaxEntityNesting) {
            fail("entities nested deeper than the bound");
            return;
        }
        walk(entity->children, document, parent, depth, entities + 1);
    }
}

void Weighing::element(const xmlNode* node, int document, int parent, int depth, int entities) {
    if (depth > ImageBounds::kMaxSVGDepth) {
        fail("nesting deeper than the bound");
        return;
    }
    if (written_++ >= ImageBounds::kMaxSVGElements) {
        fail("more elements than the bound");
        return;
    }
    if (isXInclude(node)) {
        include(node, document, parent, depth, entities);
        return;
    }
    const int index = newElement(node, documents_[document].idsOf, false);
    if (parent >= 0) elements_[parent].children.push_back(index);
    if (nameOf(node) == "style") styles_.emplace_back(node, document);
    attributes(node, document, index, parent);
    walk(node->children, document, index, depth + 1, entities);
}

// A document an XInclude element brings in as XML takes its place: its
// root becomes a child of the element's parent and its ids the including
// document's. Included as text, it is only text.
void Weighing::include(const xmlNode* node, int document, int parent, int depth, int entities) {
    std::string how, href;
    for (const xmlAttr* a = node->properties; a && problem_.empty(); a = a->next) {
        const auto name = libraryName(a);
        if (name == "parse") how = value(a);
        if (name == "href") href = value(a);
    }
    if (!problem_.empty() || how == "text") return;
    std::string address = addressOf(href);
    address.resize(std::min(address.size(), address.find('#')));
    const int nesting = documents_[document].nesting + 1;
    if (nesting > kMaxDocumentNesting) {
        fail("documents inside documents deeper than the bound");
        return;
    }
    // What cannot be loaded fails the library's reading of the whole
    // document: nothing is drawn.
    const auto bytes = dataAddressBytes(address);
    xmlDoc* doc = bytes ? parse(*bytes) : nullptr;
    const xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
    if (!root) {
        if (doc) xmlFreeDoc(doc);
        return;
    }
    const int included = static_cast<int>(documents_.size());
    documents_.push_back(
        {std::unique_ptr<xmlDoc, FreeDocument>(doc), -1, nesting, documents_[document].idsOf, {}});
    element(root, included, parent, depth, entities);
}

// An attribute's value with its entities expanded, every byte counted
// against the budget; empty once the weighing failed.
std::string Weighing::value(const xmlAttr* a) {
    std::string out;
    if (!expand(out, a->children, 0)) out.clear();
    return out;
}

bool Weighing::expand(std::string& out, const xmlNode* list, int entities) {
    auto append = [&](const xmlChar* text) {
        const std::size_t length = text ? std::strlen(reinterpret_cast<const char*>(text)) : 0;
        if ((valueBytes_ += length) > valueBudget_) return fail("attribute values entities expand past the bound");
        out.append(reinterpret_cast<const char*>(text), length);
        return true;
    };
    for (const xmlNode* n = list; n; n = n->next) {
        const bool text = n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE;
        if (text && !append(n->content)) return false;
        if (n->type != XML_ENTITY_REF_NODE) continue;
        const auto* entity = reinterpret_cast<const xmlEntity*>(n->children);
        if (!entity || entity->type != XML_ENTITY_DECL) continue;
        if (entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
            if (!append(entity->content)) return false;
        } else if (entity->etype == XML_INTERNAL_GENERAL_ENTITY) {
            if (entities >= kMaxEntityNesting) return fail("entities nested deeper than the bound");
            if (entity->children ? !expand(out, entity->children, entities + 1) : !append(entity->content))
                return false;
        }
    }
    return true;
}

// The value of an attribute as the library reads it (the last of its
// name), or empty.
std::string Weighing::attribute(const xmlNode* node, const char* name) {
    const xmlAttr* found = nullptr;
    for (const xmlAttr* a = node->properties; a; a = a->next)
        if (libraryName(a) == name) found = a;
    return found ? value(found) : std::string();
}

// What an element's attributes say the weighing needs: its id, what it
// points at, the pictures it embeds, the filter work it applies, and the
// parameters of a filter primitive.
void Weighing::attributes(const xmlNode* node, int document, int index, int parent) {
    const std::string_view name = nameOf(node);
    const bool picture = name == "image" || name == "feImage";
    std::vector<double> radius, order, kernel, octaves;
    for (const xmlAttr* a = node->properties; a && problem_.empty(); a = a->next) {
        const std::optional<std::string_view> attribute = libraryName(a);
        if (!attribute) continue;
        const std::string v = value(a);
        if (*attribute == "href") {
            // A picture's address is a picture to draw, not a document
            // to take an element of.
            if (picture) embedded(v, document);
            reference(index, document, v, false, !picture);
        } else if (*attribute == "id") {
            documents_[documents_[document].idsOf].ids.try_emplace(v, index);
            elements_[index].ids.push_back(v);
        } else if (*attribute == "class") {
            elements_[index].classes = v;
        } else if (*attribute == "style") {
            forEachDeclaration(v, [&](std::string_view property, std::string_view declared) {
                this->property(index, index, document, property, declared);
            });
        } else {
            property(index, index, document, *attribute, v);
            if (name == "path" && *attribute == "d") elements_[index].vertices = pathVertices(v);
            if ((name == "polyline" || name == "polygon") && *attribute == "points")
                elements_[index].vertices = static_cast<long>(numbers(v).size() / 2) + 1;
            if (name == "feMorphology" && *attribute == "radius") radius = numbers(v);
            if (name == "feConvolveMatrix" && *attribute == "order") order = numbers(v);
            if (name == "feConvolveMatrix" && *attribute == "kernelMatrix") kernel = numbers(v);
            if (name == "feTurbulence" && *attribute == "numOctaves") octaves = numbers(v);
        }
    }
    if (!problem_.empty()) return;
    if (name == "line") elements_[index].vertices = 2;
    if (name == "feMorphology") {
        // Each pixel takes the extreme of a square of (2r + 1)^2 around it.
        Morphology m;
        for (const double r : radius) m.radius = std::isnan(r) ? HUGE_VAL : std::max(m.radius, r);
        m.inBoundingBoxUnits = parent >= 0 && trimmed(attribute(elements_[parent].node, "primitiveUnits")) ==
                                                  "objectBoundingBox";
        if (m.radius > 0) morphologies_.push_back(m);
    } else if (name == "feConvolveMatrix" && kernel.size() >= ImageBounds::kSVGConvolveKernelThatAborts) {
        const double cells = order.size() == 1 ? order[0] * order[0] : order.size() == 2 ? order[0] * order[1] : 0;
        if (cells != double(ImageBounds::kSVGConvolveKernelThatAborts))
            fail("a convolution kernel the SVG library aborts on");
    } else if (name == "feTurbulence" && !octaves.empty() && !(octaves.front() <= ImageBounds::kMaxSVGTurbulenceOctaves)) {
        // Absent or unreadable: the decoder's default of one octave.
        fail("more noise octaves than the bound");
    }
}

// A property as an attribute, a style attribute or a style sheet's rule
// sets it: the references its value makes and the filter functions it
// applies, for the element (or the rules) at `index`; the markers it sets,
// for the one at `markers`. Counted as each reference is read: a reference
// may load a document, whose elements join (and may move) the list these
// are in.
void Weighing::property(int index, int markers, int document, std::string_view name, std::string_view value) {
    const bool filter = equalsIgnoringCase(name, "filter");
    const MarkerPlace marker = markerPlaceOf(name);
    long functions = 0;
    scanFunctions(
        value,
        [&](std::string_view url) {
            reference(marker == MarkerPlace::None ? index : markers, document, url, filter, true, marker);
        },
        filter ? &functions : nullptr);
    if (functions == 0) return;
    long& applied = elements_[index].filterFunctions;
    applied = std::min(applied + functions, ImageBounds::kMaxSVGFilterPrimitives * 4);
}

// A reference as written ("#id", or "data:...#id" for an element of the
// document the address holds, where `inOtherDocuments`), kept for the
// element at `index`.
void Weighing::reference(int index, int document, std::string_view written, bool appliesFilter,
                         bool inOtherDocuments, MarkerPlace marker) {
    const std::string address = addressOf(written);
    if (!address.empty() && address[0] == '#') {
        elements_[index].references.push_back({address.substr(1), -1, appliesFilter, marker});
        return;
    }
    const std::size_t hash = address.find('#');
    if (!inOtherDocuments || !isDataAddress(address) || hash == std::string::npos) return;
    const int loaded = resource(address.substr(0, hash), documents_[document].nesting + 1);
    if (loaded >= 0)
        elements_[index].references.push_back({address.substr(hash + 1), loaded, appliesFilter, marker});
}

// The document a data: address holds, loaded once however often it is
// referred to; -1 when the library loads nothing from it.
int Weighing::resource(const std::string& address, int nesting) {
    if (const auto it = resources_.find(address); it != resources_.end()) return it->second;
    resources_.emplace(address, -1);
    if (nesting > kMaxDocumentNesting) {
        fail("documents inside documents deeper than the bound");
        return -1;
    }
    const auto bytes = dataAddressBytes(address);
    const int loaded = bytes ? load(*bytes, nesting, false) : -1;
    resources_[address] = loaded;
    return loaded;
}

// A picture an <image> or <feImage> embeds in a data: address.
void Weighing::embedded(std::string_view written, int document) {
    std::string address = addressOf(written);
    address.resize(std::min(address.size(), address.find('#')));
    const auto bytes = dataAddressBytes(address);
    if (!bytes) return;  // the library loads nothing from it
    if (std::string why = embeddedOverBounds(*bytes, limits_, documents_[document].nesting, embeddedPixels_);
        !why.empty())
        fail(std::move(why));
}

// ---- style sheets -----------------------------------------------------------------------

// The value of a pseudo-attribute of an instruction's text (name="value"
// or name='value'), or empty.
std::string_view pseudoAttribute(std::string_view text, std::string_view name) {
    for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
        if (at > 0 && !isCSSBlank(text[at - 1])) continue;
        std::size_t i = at + name.size();
        while (i < text.size() && isCSSBlank(text[i])) ++i;
        if (i >= text.size() || text[i] != '=') continue;
        for (++i; i < text.size() && isCSSBlank(text[i]);) ++i;
        if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) continue;
        const std::size_t close = text.find(text[i], i + 1);
        if (close == std::string_view::npos) return {};
        return text.substr(i + 1, close - i - 1);
    }
    return {};
}

// The style sheets of a document just read (its <style> elements, those of
// what it includes, and an <?xml-stylesheet?> of a data: address), and
// their imports of data: addresses: each rule's references and filters
// join the elements it may apply to, as their own attributes' do.
void Weighing::applyStyleSheets(int group, const xmlDoc* doc, std::size_t firstStyle) {
    svg_style::StyleSheet sheet;
    for (std::size_t i = firstStyle; i < styles_.size() && problem_.empty(); ++i) {
        if (documents_[styles_[i].second].idsOf != group) continue;
        std::string text;
        if (expand(text, styles_[i].first->children, 0)) readStyleText(std::move(text), sheet, 0);
    }
    for (const xmlNode* n = doc->children; n && problem_.empty(); n = n->next) {
        if (n->type != XML_PI_NODE || nameOf(n) != "xml-stylesheet" || !n->content) continue;
        std::string address = addressOf(pseudoAttribute(reinterpret_cast<const char*>(n->content), "href"));
        address.resize(std::min(address.size(), address.find('#')));
        if (const auto bytes = dataAddressBytes(address))
            readStyleText(std::string(bytes->begin(), bytes->end()), sheet, 1);
    }
    if (!problem_.empty() || sheet.rules.empty()) return;
    addRules(group, sheet);
    if (group == 0) drawnSheet_ = std::move(sheet);
}

// A style sheet's text, kept while its rules are, and the sheets it imports
// from data: addresses; every byte of them counts against the budget of
// attribute values.
void Weighing::readStyleText(std::string text, svg_style::StyleSheet& sheet, int nesting) {
    if ((valueBytes_ += text.size()) > valueBudget_) {
        fail("style sheets past the bound");
        return;
    }
    styleTexts_.push_back(std::make_unique<std::string>(std::move(text)));
    const std::size_t firstImport = sheet.imports.size();
    svg_style::readStyleSheet(*styleTexts_.back(), sheet);
    const std::vector<std::string> imports(sheet.imports.begin() + static_cast<long>(firstImport), sheet.imports.end());
    for (const std::string& address : imports) {
        if (!problem_.empty()) return;
        if (nesting >= kMaxDocumentNesting) {
            fail("style sheets inside style sheets deeper than the bound");
            return;
        }
        std::string trimmedAddress = addressOf(address);
        trimmedAddress.resize(std::min(trimmedAddress.size(), trimmedAddress.find('#')));
        if (const auto bytes = dataAddressBytes(trimmedAddress))
            readStyleText(std::string(bytes->begin(), bytes->end()), sheet, nesting + 1);
    }
}

// The rules, gathered by the elements they may apply to into one element
// of rules each (and one of their markers), which every element of the
// document they may apply to draws with itself.
void Weighing::addRules(int group, const svg_style::StyleSheet& sheet) {
    using Subject = svg_style::StyleRule::Subject;
    std::unordered_map<std::string, std::pair<int, int>> bySubject;
    const int firstWritten = documents_[group].root;
    const int written = static_cast<int>(elements_.size());
    for (const svg_style::StyleRule& rule : sheet.rules) {
        const std::string key = std::to_string(static_cast<int>(rule.subject)) + ' ' + rule.name;
        std::pair<int, int>& nodes = bySubject.try_emplace(key, -1, -1).first->second;
        forEachDeclaration(rule.declarations, [&](std::string_view property, std::string_view declared) {
            // Only a value of a function (a reference, a filter's) weighs.
            if (!problem_.empty() || declared.find('(') == std::string_view::npos) return;
            int& node = markerPlaceOf(property) == MarkerPlace::None ? nodes.first : nodes.second;
            if (node < 0) node = newElement(nullptr, group, true);
            this->property(nodes.first, nodes.second, group, property, withoutPriority(declared));
        });
    }
    const auto join = [&](int index, Subject subject, std::string_view name) {
        const auto it = bySubject.find(std::to_string(static_cast<int>(subject)) + ' ' + std::string(name));
        if (it == bySubject.end()) return;
        if (it->second.first >= 0) elements_[index].sheets.push_back(it->second.first);
        if (it->second.second >= 0) elements_[index].markerSheets.push_back(it->second.second);
    };
    for (int index = firstWritten; index < written && problem_.empty(); ++index) {
        if (elements_[index].rules || elements_[index].group != group) continue;
        join(index, Subject::Any, "");
        join(index, Subject::Type, elements_[index].name);
        for (const std::string& id : elements_[index].ids) join(index, Subject::Id, id);
        const std::string classes = elements_[index].classes;
        for (std::size_t i = 0; i < classes.size();) {
            while (i < classes.size() && isCSSBlank(classes[i])) ++i;
            const std::size_t start = i;
            while (i < classes.size() && !isCSSBlank(classes[i])) ++i;
            if (i > start) join(index, Subject::Class, std::string_view(classes).substr(start, i - start));
        }
    }
}

// ---- weighing what is drawn -------------------------------------------------------------

int Weighing::resolve(const Reference& reference) const {
    const auto& ids = documents_[reference.document < 0 ? 0 : reference.document].ids;
    const auto it = ids.find(reference.id);
    return it == ids.end() ? -1 : it->second;
}

// What drawing the element at `index` costs with every reference expanded;
// memoised, so linear in the elements and references whatever the
// expansion amounts to. A shape draws its markers at its vertices.
Cost Weighing::cost(int index, int depth) {
    if (states_[index] == State::Weighed) return costs_[index];
    if (states_[index] == State::Weighing) {
        // A reference cycle: the library refuses it, so do we.
        fail("a reference cycle");
        return Cost::overBound();
    }
    // References chain: a chain longer than the nesting bound is as deep.
    if (depth > ImageBounds::kMaxSVGDepth * 2) {
        fail("references nested deeper than the bound");
        return Cost::overBound();
    }
    states_[index] = State::Weighing;
    const int place = stackPlace_[index] = ++stackDepth_;
    const int outerPassedOver = std::exchange(passedOverAt_, std::numeric_limits<int>::max());
    const Element& e = elements_[index];
    Cost total{e.rules ? 0 : 1, e.filterFunctions};
    for (const int child : e.children) {
        if (total.over()) break;
        total += cost(child, depth + 1);
    }
    for (const int sheet : e.sheets) {
        if (total.over()) break;
        total += cost(sheet, depth + 1);
    }
    std::array<Cost, 3> markers{};
    for (const Reference& r : e.references) {
        if (total.over()) break;
        const int target = resolve(r);
        if (target < 0) continue;
        if (r.marker != MarkerPlace::None) {
            addMarker(markers, r.marker, target, depth);
            continue;
        }
        // A filter applied costs its primitives (and what they draw);
        // merely naming one (a filter's href, a fill) draws nothing.
        const bool filter = elements_[target].name == "filter";
        if (filter && !r.appliesFilter) continue;
        Cost referenced = cost(target, depth + 1);
        if (filter) referenced += Cost{0, static_cast<long>(elements_[target].children.size())};
        total += referenced;
    }
    for (const int sheet : e.markerSheets) {
        if (states_[sheet] == State::Weighing) {
            passedOverAt_ = std::min(passedOverAt_, stackPlace_[sheet]);
            continue;
        }
        cost(sheet, depth + 1);
        for (int m = 0; m < 3; ++m) markers[m] += markerCosts_[sheet][m];
    }
    if (e.rules) markerCosts_[index] = markers;
    else if (drawsMarkers(e.name)) {
        Cost drawnMarkers = markers[0];
        drawnMarkers += markers[1].times(e.vertices);
        drawnMarkers += markers[2];
        total += drawnMarkers;
    }
    if (!problem_.empty()) total = Cost::overBound();
    --stackDepth_;
    // What passed over a marker drawn inside one still being weighed holds
    // while that one is drawn: weighed again where it is met elsewhere.
    const bool holdsEverywhere = passedOverAt_ >= place;
    states_[index] = holdsEverywhere ? State::Weighed : State::New;
    costs_[index] = total;
    passedOverAt_ = std::min(outerPassedOver, holdsEverywhere ? outerPassedOver : passedOverAt_);
    return total;
}

// A marker a shape draws, where it draws it: one the library is drawing
// already is not drawn again inside itself.
void Weighing::addMarker(std::array<Cost, 3>& markers, MarkerPlace place, int target, int depth) {
    if (states_[target] == State::Weighing) {
        passedOverAt_ = std::min(passedOverAt_, stackPlace_[target]);
        return;
    }
    const Cost drawn = cost(target, depth + 1);
    if (place == MarkerPlace::Start || place == MarkerPlace::All) markers[0] += drawn;
    if (place == MarkerPlace::Mid || place == MarkerPlace::All) markers[1] += drawn;
    if (place == MarkerPlace::End || place == MarkerPlace::All) markers[2] += drawn;
}

// The font size of the drawn document's root (what its em and ex are of), as
// the library cascades it: its style attribute over its style sheets' rules
// (but those marked important), those over its font-size attribute, and
// 12 px where none sets one. Where a rule may apply here and not in the
// library, the smallest size it might be.
double Weighing::rootFontSize(const xmlNode* root) {
    std::optional<double> styled;
    forEachDeclaration(attribute(root, "style"), [&](std::string_view property, std::string_view declared) {
        declared = withoutPriority(declared);
        std::optional<double> size;
        if (equalsIgnoringCase(property, "font-size")) size = fontSizeOf(declared);
        if (equalsIgnoringCase(property, "font")) size = shorthandFontSize(declared);
        if (size) styled = size;
    });
    std::vector<std::string> classes;
    const std::string classText = attribute(root, "class");
    for (std::size_t i = 0; i < classText.size();) {
        while (i < classText.size() && isCSSBlank(classText[i])) ++i;
        const std::size_t start = i;
        while (i < classText.size() && !isCSSBlank(classText[i])) ++i;
        if (i > start) classes.push_back(classText.substr(start, i - start));
    }
    const std::string id = attribute(root, "id");
    std::optional<double> ruled, important;
    // Whether every rule that sets it applies for certain (its selector is
    // the root's name, class or id alone): the attribute is then overruled.
    bool certain = true;
    const auto smallest = [](std::optional<double>& into, double size) { into = std::min(into.value_or(size), size); };
    for (const svg_style::StyleRule& rule : drawnSheet_.rules) {
        using Subject = svg_style::StyleRule::Subject;
        const bool applies = rule.subject == Subject::Any || (rule.subject == Subject::Type && rule.name == nameOf(root)) ||
                             (rule.subject == Subject::Id && rule.name == id) ||
                             (rule.subject == Subject::Class &&
                              std::find(classes.begin(), classes.end(), rule.name) != classes.end());
        if (!applies) continue;
        forEachDeclaration(rule.declarations, [&](std::string_view property, std::string_view declared) {
            const std::string_view value = withoutPriority(declared);
            std::optional<double> size;
            if (equalsIgnoringCase(property, "font-size")) size = fontSizeOf(value);
            if (equalsIgnoringCase(property, "font")) size = shorthandFontSize(value);
            if (!size) return;
            smallest(ruled, *size);
            certain = certain && rule.exact;
            if (value.size() != trimmed(declared).size()) smallest(important, *size);
        });
    }
    std::optional<double> size = styled ? styled : fontSizeOf(attribute(root, "font-size"));
    if (!size) size = kDefaultFontSize;
    if (important) size = std::min(*size, *important);
    if (ruled && !styled) size = certain ? *ruled : std::min(*size, *ruled);
    return *size;
}

// The drawn document's own extent in user units: the shorter side of its
// view box, else of its width and height in pixels as the library reads
// them (90 dots an inch, em and ex against its font size). Nothing when it
// gives none that can be read so: sized in percentages (the library draws
// it only with a view box).
std::optional<double> Weighing::extent(const xmlNode* root) {
    const std::string boxText = attribute(root, "viewBox");
    std::string_view box = boxText;
    double side[4];
    int read = 0;
    for (; read < 4; ++read) {
        box = trimmed(box);
        if (read > 0 && !box.empty() && box[0] == ',') box = trimmed(box.substr(1));
        const auto n = cssNumber(box);
        if (!n) break;
        side[read] = *n;
    }
    if (read == 4 && trimmed(box).empty() && side[2] > 0 && side[3] > 0) return std::min(side[2], side[3]);
    const double fontSize = rootFontSize(root);
    auto pixelsOf = [&](const char* which) -> std::optional<double> {
        const std::string written = attribute(root, which);
        const auto length = cssLength(written);
        return length ? pixels(*length, fontSize) : std::nullopt;
    };
    const auto w = pixelsOf("width"), h = pixelsOf("height");
    if (w && h && *w > 0 && *h > 0) return std::min(*w, *h);
    return std::nullopt;
}

// The morphologies of every document drawn, against the drawn document's
// extent (a filter from another document works in the user space of the
// element it is applied to); a radius given in the element's box is a share
// of it.
void Weighing::checkMorphologies(const xmlNode* root) {
    if (morphologies_.empty()) return;
    const auto documentExtent = extent(root);
    for (const Morphology& m : morphologies_) {
        if (m.inBoundingBoxUnits || documentExtent) {
            const double largest = (m.inBoundingBoxUnits ? 1 : *documentExtent) * ImageBounds::kMaxSVGMorphologyShare;
            if (!(m.radius <= largest)) fail("a morphology radius larger than the bound");
        } else {
            fail("a morphology radius in a document whose size cannot be read");
        }
    }
}

std::string Weighing::run(std::span<const std::uint8_t> data) {
    valueBudget_ = 8 * data.size() + (1u << 20);
    const int drawn = load(data, nesting_, true);
    if (drawn < 0) return problem_;
    states_.assign(elements_.size(), State::New);
    costs_.assign(elements_.size(), Cost{});
    markerCosts_.assign(elements_.size(), {});
    stackPlace_.assign(elements_.size(), 0);
    const Cost total = cost(documents_[drawn].root, 0);
    if (!problem_.empty()) return problem_;
    if (total.drawn > ImageBounds::kMaxSVGDrawnElements)
        return "more drawn elements than the bound once references are expanded";
    if (total.filters > ImageBounds::kMaxSVGFilterPrimitives) return "more filter work than the bound";
    checkMorphologies(xmlDocGetRootElement(documents_[drawn].doc.get()));
    return problem_;
}

// ---- pictures an SVG embeds -------------------------------------------------------------

// A picture's own size from its header: a PNG's IHDR, a JPEG's frame, a
// GIF's screen. False when the header is not there.
bool headerPixels(const Bytes& d, picture_worker::Kind kind, std::uint64_t& w, std::uint64_t& h) {
    auto be16 = [&](std::size_t at) { return (std::uint64_t(d[at]) << 8) | d[at + 1]; };
    switch (kind) {
        case picture_worker::Kind::PNG:
            if (d.size() < 24 || std::memcmp(d.data() + 12, "IHDR", 4) != 0) return false;
            w = (be16(16) << 16) | be16(18);
            h = (be16(20) << 16) | be16(22);
            return true;
        case picture_worker::Kind::GIF:
            if (d.size() < 10) return false;
            w = d[6] | (std::uint64_t(d[7]) << 8);
            h = d[8] | (std::uint64_t(d[9]) << 8);
            return true;
        case picture_worker::Kind::JPEG:
            // The first frame header among the marker segments; bytes
            // between segments are passed over, as the decoder passes them.
            for (std::size_t i = 2; i + 9 < d.size();) {
                const unsigned code = d[i + 1];
                if (d[i] != 0xFF || code == 0xFF) {
                    ++i;
                    continue;
                }
                if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
                    h = be16(i + 5);
                    w = be16(i + 7);
                    return true;
                }
                if (code == 0xDA || code == 0xD9) return false;
                i += 2 + be16(i + 2);
            }
            return false;
        default: return false;
    }
}

// Why a picture an SVG embeds is refused: of a kind no picture is served
// as, over the bounds a picture served by itself meets (its size, a JPEG's
// scans, a PNG's chunks), or an SVG over the weighing. `pixels` adds up the
// pictures of the whole drawing: the SVG library decodes each at its own
// size, whatever size it is drawn at.
std::string embeddedOverBounds(const Bytes& bytes, const PictureLimits& limits, int nesting,
                               std::uint64_t& pixels) {
    const auto kind = picture_worker::kindOf(bytes.data(), bytes.size());
    if (kind == picture_worker::Kind::None) return "an embedded picture of a kind no picture is served as";
    if (kind == picture_worker::Kind::SVG) {
        if (nesting >= kMaxDocumentNesting) return "SVG documents embedded deeper than the bound";
        std::string why = Weighing(limits, nesting + 1, pixels).run(bytes);
        return why.empty() ? why : "an embedded document: " + why;
    }
    if (kind == picture_worker::Kind::JPEG)
        if (std::string why = jpegOverBounds(bytes, limits.maxJPEGScans); !why.empty()) return "an embedded JPEG: " + why;
    if (kind == picture_worker::Kind::PNG)
        if (std::string why = pngOverBounds(bytes); !why.empty()) return "an embedded PNG: " + why;
    std::uint64_t w = 0, h = 0;
    if (!headerPixels(bytes, kind, w, h)) return {};  // the decoder finds no picture there
    if (w > limits.maxDimension || h > limits.maxDimension) return "an embedded picture larger than the bound";
    pixels += w * h;
    if (pixels > limits.maxPixels) return "embedded pictures larger than the bound";
    return {};
}

}  // namespace svg_weighing

std::string svgOverBounds(std::span<const std::uint8_t> data, const PictureLimits& limits) {
    std::uint64_t embeddedPixels = 0;
    return svg_weighing::Weighing(limits, 0, embeddedPixels).run(data);
}

std::string jpegOverBounds(std::span<const std::uint8_t> data, std::size_t maxScans) {
    const std::size_t n = data.size();
    if (n < 4 || data[0] != 0xFF || data[1] != 0xD8) return {};
    std::size_t scans = 0, segments = 0;
    for (std::size_t i = 2; i < n;) {
        // The next marker, as the decoder finds it after a scan's data:
        // the next 0xFF, past fill bytes, that is neither a stuffed zero
        // nor a restart. Bytes it would refuse between segments are passed
        // over here, which can only find more.
        if (data[i] != 0xFF) {
            ++i;
            continue;
        }
        std::size_t at = i + 1;
        while (at < n && data[at] == 0xFF) ++at;
        if (at >= n) break;
        const unsigned code = data[at];
        i = at + 1;
        if (code == 0x00 || code == 0x01 || code == 0xD8 || (code >= 0xD0 && code <= 0xD7)) continue;
        if (code == 0xD9) break;  // the end of the picture
        if (++segments > ImageBounds::kMaxJPEGSegments) return "more marker segments than the bound";
        if (code == 0xDA && ++scans > maxScans) return "more scans than the bound";
        if (i + 2 > n) break;
        // The segment's length counts its own two bytes; a scan's coded data
        // follows its header and is passed over byte by byte.
        i += (std::size_t(data[i]) << 8) | data[i + 1];
    }
    return {};
}

std::string pngOverBounds(std::span<const std::uint8_t> data) {
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (data.size() < 8 || !std::equal(kSignature, kSignature + 8, data.begin())) return {};  // not a PNG
    std::size_t at = 8;
    while (at + 8 <= data.size()) {
        const std::uint32_t length = (std::uint32_t(data[at]) << 24) | (std::uint32_t(data[at + 1]) << 16) |
                                     (std::uint32_t(data[at + 2]) << 8) | std::uint32_t(data[at + 3]);
        const bool end = std::equal(data.begin() + at + 4, data.begin() + at + 8, "IEND");
        // length, type, data, checksum
        if (length > data.size() - at - 8 || data.size() - at - 8 - length < 4) return "its chunks overrun its bytes";
        at += 12 + std::size_t(length);
        if (end) return {};
    }
    return at == data.size() ? std::string() : "its chunks overrun its bytes";
}

std::string overBoundsBeforeDecoding(const picture_worker::Request& request, const std::uint8_t* bytes,
                                     std::size_t size) {
    const std::span<const std::uint8_t> data(bytes, size);
    const PictureLimits limits = PictureLimits::of(request);
    switch (request.kind) {
        case picture_worker::Kind::SVG: return svgOverBounds(data, limits);
        case picture_worker::Kind::JPEG: return jpegOverBounds(data, limits.maxJPEGScans);
        case picture_worker::Kind::PNG: return pngOverBounds(data);
        default: return {};
    }
}

}  // namespace ui
