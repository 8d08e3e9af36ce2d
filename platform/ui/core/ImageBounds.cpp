#include "ui/core/ImageBounds.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <strings.h>
#include <string_view>
#include <unordered_map>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "foundation/XMLAttributeBound.h"
#include "foundation/XMLLibrary.h"
#include "ui/core/PictureWorkerProtocol.h"
#include "ui/core/UIImage.h"

namespace ui {

namespace svg_weighing {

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
    bool over() const {
        return drawn > ImageBounds::kMaxSVGDrawnElements || filters > ImageBounds::kMaxSVGFilterPrimitives;
    }
};

std::string_view name(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

std::string valueOf(const xmlNode* node, const xmlAttr* a) {
    xmlChar* v = xmlNodeListGetString(node->doc, a->children, 1);
    std::string out = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return out;
}

std::string attribute(const xmlNode* node, const char* local) {
    for (const xmlAttr* a = node->properties; a; a = a->next)
        if (std::strcmp(reinterpret_cast<const char*>(a->name), local) == 0) return valueOf(node, a);
    return {};
}

// The ids a node points at: href="#id" (also xlink:href, same local name)
// and every url(#id) in its attributes, style included.
std::vector<std::string> references(const xmlNode* node) {
    std::vector<std::string> ids;
    for (const xmlAttr* a = node->properties; a; a = a->next) {
        xmlChar* raw = xmlNodeListGetString(node->doc, a->children, 1);
        if (!raw) continue;
        const std::string v = reinterpret_cast<const char*>(raw);
        xmlFree(raw);
        if (std::strcmp(reinterpret_cast<const char*>(a->name), "href") == 0) {
            const auto start = v.find_first_not_of(" \t\r\n");
            if (start != std::string::npos && v[start] == '#') ids.push_back(v.substr(start + 1));
            continue;
        }
        for (std::size_t at = v.find("url("); at != std::string::npos; at = v.find("url(", at + 4)) {
            std::size_t i = at + 4;
            while (i < v.size() && (v[i] == ' ' || v[i] == '\'' || v[i] == '"')) ++i;
            if (i >= v.size() || v[i] != '#') continue;
            const std::size_t end = v.find_first_of(" '\")", i + 1);
            ids.push_back(v.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1));
        }
    }
    return ids;
}

bool appliesFilter(const xmlNode* node) {
    if (name(node) == "filter") return false;
    for (const xmlAttr* a = node->properties; a; a = a->next) {
        const std::string_view n = reinterpret_cast<const char*>(a->name);
        if (n == "filter") return true;
        if (n == "style") {
            xmlChar* raw = xmlNodeListGetString(node->doc, a->children, 1);
            const bool has = raw && std::strstr(reinterpret_cast<const char*>(raw), "filter");
            xmlFree(raw);
            if (has) return true;
        }
    }
    return false;
}

// Every number of a value such as "21" or "3 21".
std::vector<double> numbers(const std::string& v) {
    std::vector<double> out;
    const char* at = v.c_str();
    for (;;) {
        while (*at == ' ' || *at == '\t' || *at == '\r' || *at == '\n' || *at == ',') ++at;
        if (!*at) break;
        char* end = nullptr;
        const double n = std::strtod(at, &end);
        if (end == at) break;
        out.push_back(n);
        at = end;
    }
    return out;
}

// The document's own extent in user units (the shorter side of its view
// box, else of its width and height in pixels), or 0 when it gives none
// that can be read so.
double documentExtent(const xmlNode* root) {
    if (const auto box = numbers(attribute(root, "viewBox")); box.size() == 4)
        return box[2] > 0 && box[3] > 0 ? std::min(box[2], box[3]) : 0;
    auto pixels = [&](const char* which) {
        const std::string v = attribute(root, which);
        const char* at = v.c_str();
        char* end = nullptr;
        const double n = std::strtod(at, &end);
        if (end == at) return 0.0;
        const std::string_view unit(end);
        return unit.empty() || unit == "px" ? n : 0.0;
    };
    const double w = pixels("width"), h = pixels("height");
    return w > 0 && h > 0 ? std::min(w, h) : 0;
}

// A filter primitive's parameters the decoder cannot carry out, or those
// whose cost has no relation to the picture: why, or nothing. `extent` is
// the document's (documentExtent).
const char* filterParametersOverBounds(const xmlNode* node, double extent) {
    const std::string_view n = name(node);
    if (n == "feMorphology") {
        // Each pixel takes the extreme of a square of (2r + 1)^2 around it.
        // A radius given in the element's box is a share of it.
        const bool shares = node->parent && attribute(node->parent, "primitiveUnits") == "objectBoundingBox";
        const double largest = (shares ? 1 : extent) * ImageBounds::kMaxSVGMorphologyShare;
        if (shares || extent > 0)
            for (const double r : numbers(attribute(node, "radius")))
                if (!(r <= largest)) return "a morphology radius larger than the bound";
    } else if (n == "feConvolveMatrix") {
        for (const double order : numbers(attribute(node, "order")))
            if (!(order <= ImageBounds::kMaxSVGConvolveOrder)) return "a convolution matrix larger than the bound";
    } else if (n == "feTurbulence") {
        // Absent or unreadable: the decoder's default of one octave.
        const auto octaves = numbers(attribute(node, "numOctaves"));
        if (!octaves.empty() && !(octaves.front() <= ImageBounds::kMaxSVGTurbulenceOctaves))
            return "more noise octaves than the bound";
    }
    return nullptr;
}

// The bytes of a data: address (base64 or percent-encoded), or nothing for
// an address of another scheme. Characters outside the alphabet of base64
// are passed over, as lenient readers pass them over.
std::optional<ns::Data> dataAddressBytes(std::string_view uri) {
    while (!uri.empty() && (uri.front() == ' ' || uri.front() == '\t' || uri.front() == '\r' || uri.front() == '\n'))
        uri.remove_prefix(1);
    if (uri.size() < 5 || strncasecmp(uri.data(), "data:", 5) != 0) return std::nullopt;
    const std::size_t comma = uri.find(',');
    if (comma == std::string_view::npos) return ns::Data{};
    const std::string_view head = uri.substr(5, comma - 5), body = uri.substr(comma + 1);
    ns::Data out;
    const bool base64 = head.size() >= 7 && strncasecmp(head.data() + head.size() - 7, ";base64", 7) == 0;
    if (base64) {
        out.reserve(body.size() / 4 * 3);
        std::uint32_t bits = 0;
        int held = 0;
        for (const char c : body) {
            int v;
            if (c >= 'A' && c <= 'Z') v = c - 'A';
            else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
            else if (c >= '0' && c <= '9') v = c - '0' + 52;
            else if (c == '+' || c == '-') v = 62;
            else if (c == '/' || c == '_') v = 63;
            else continue;
            bits = (bits << 6) | std::uint32_t(v);
            if ((held += 6) >= 8) {
                held -= 8;
                out.push_back(static_cast<std::uint8_t>(bits >> held));
            }
        }
        return out;
    }
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        const char lower = static_cast<char>(c | 0x20);
        return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
    };
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '%' && i + 2 < body.size() && hex(body[i + 1]) >= 0 && hex(body[i + 2]) >= 0) {
            out.push_back(static_cast<std::uint8_t>(hex(body[i + 1]) * 16 + hex(body[i + 2])));
            i += 2;
        } else {
            out.push_back(static_cast<std::uint8_t>(body[i]));
        }
    }
    return out;
}

// A picture's own size from its header: a PNG's IHDR, a JPEG's frame, a
// GIF's screen. False when the header is not there.
bool headerPixels(const ns::Data& d, picture_worker::Kind kind, std::uint64_t& w, std::uint64_t& h) {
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

// How deep SVG documents may be embedded in each other as pictures.
constexpr int kMaxEmbeddedSVGNesting = 4;

std::string svgOverBoundsAt(const ns::Data& data, int nesting);

// Why a picture an SVG embeds (a data: address) is refused: of a kind no
// picture is served as, over the bounds a picture served by itself meets
// (its size, a JPEG's scans, a PNG's chunks), or an SVG over the weighing.
// `pixels` adds up the document's embedded pictures: the SVG library
// decodes each at its own size, whatever size it is drawn at.
std::string embeddedOverBounds(const ns::Data& bytes, int nesting, std::uint64_t& pixels) {
    const auto kind = picture_worker::kindOf(bytes.data(), bytes.size());
    if (kind == picture_worker::Kind::None) return "an embedded picture of a kind no picture is served as";
    if (kind == picture_worker::Kind::SVG) {
        if (nesting >= kMaxEmbeddedSVGNesting) return "SVG documents embedded deeper than the bound";
        std::string why = svgOverBoundsAt(bytes, nesting + 1);
        return why.empty() ? why : "an embedded document: " + why;
    }
    if (kind == picture_worker::Kind::JPEG)
        if (std::string why = jpegOverBounds(bytes); !why.empty()) return "an embedded JPEG: " + why;
    std::uint64_t w = 0, h = 0;
    if (!headerPixels(bytes, kind, w, h)) return {};  // the decoder finds no picture there
    if (w > std::uint64_t(UIImage::kMaxDimension) || h > std::uint64_t(UIImage::kMaxDimension))
        return "an embedded picture larger than the bound";
    pixels += w * h;
    if (pixels > std::uint64_t(UIImage::kMaxPixels)) return "embedded pictures larger than the bound";
    return {};
}

class Weigher {
public:
    Weigher(int nesting, double extent) : nesting_(nesting), extent_(extent) {}

    std::string problem;

    // Counts elements and depth and collects ids; false when over.
    bool survey(const xmlNode* node, int depth) {
        if (depth > ImageBounds::kMaxSVGDepth) return fail("nesting deeper than the bound");
        for (; node; node = node->next) {
            if (node->type != XML_ELEMENT_NODE) continue;
            if (++elements_ > ImageBounds::kMaxSVGElements) return fail("more elements than the bound");
            if (const char* why = filterParametersOverBounds(node, extent_)) return fail(why);
            if (!embeddedWithinBounds(node)) return false;
            const std::string id = attribute(node, "id");
            if (!id.empty()) ids_.emplace(id, node);
            if (!survey(node->children, depth + 1)) return false;
        }
        return true;
    }

    // What drawing `node` costs with every reference expanded; memoised, so
    // linear in the document whatever the expansion amounts to.
    Cost weigh(const xmlNode* node, int depth) {
        if (auto it = memo_.find(node); it != memo_.end()) {
            if (it->second.inProgress) {
                // A reference cycle: librsvg refuses it, so do we.
                fail("a reference cycle");
                return overCost();
            }
            return it->second.cost;
        }
        // References chain: a chain longer than the nesting bound is as deep.
        if (depth > ImageBounds::kMaxSVGDepth * 2) {
            fail("references nested deeper than the bound");
            return overCost();
        }
        memo_[node].inProgress = true;
        Cost cost;
        cost.drawn = 1;
        if (name(node) == "filter") {
            // A filter's cost is its primitives, counted where it is applied.
            for (const xmlNode* c = node->children; c; c = c->next)
                if (c->type == XML_ELEMENT_NODE) ++cost.filters;
        } else {
            for (const xmlNode* c = node->children; c && !cost.over(); c = c->next)
                if (c->type == XML_ELEMENT_NODE) cost += weigh(c, depth + 1);
            for (const auto& id : references(node)) {
                auto target = ids_.find(id);
                if (target == ids_.end() || cost.over()) continue;
                Cost referenced = weigh(target->second, depth + 1);
                // A filter applied costs its primitives; merely naming a
                // filter (from <filter href>) draws nothing.
                if (name(target->second) == "filter" && !appliesFilter(node)) referenced = {};
                cost += referenced;
            }
        }
        if (!problem.empty()) cost = overCost();
        memo_[node] = {cost, false};
        return cost;
    }

private:
    struct Entry {
        Cost cost;
        bool inProgress = false;
    };
    static Cost overCost() { return {ImageBounds::kMaxSVGDrawnElements + 1, ImageBounds::kMaxSVGFilterPrimitives + 1}; }
    bool fail(std::string why) {
        if (problem.empty()) problem = std::move(why);
        return false;
    }

    // The pictures an element embeds (<image>, <feImage>: a data: address
    // in its href) within their bounds.
    bool embeddedWithinBounds(const xmlNode* node) {
        for (const xmlAttr* a = node->properties; a; a = a->next) {
            if (std::strcmp(reinterpret_cast<const char*>(a->name), "href") != 0) continue;
            const auto bytes = dataAddressBytes(valueOf(node, a));
            if (!bytes) continue;
            if (std::string why = embeddedOverBounds(*bytes, nesting_, embeddedPixels_); !why.empty())
                return fail(std::move(why));
        }
        return true;
    }

    int nesting_ = 0;
    double extent_ = 0;
    std::uint64_t embeddedPixels_ = 0;

    long elements_ = 0;
    std::unordered_map<std::string, const xmlNode*> ids_;
    std::unordered_map<const xmlNode*, Entry> memo_;
};

}  // namespace svg_weighing

std::string svgOverBounds(const ns::Data& data) { return svg_weighing::svgOverBoundsAt(data, 0); }

namespace svg_weighing {

std::string svgOverBoundsAt(const ns::Data& data, int nesting) {
    if (data.size() > ImageBounds::kMaxSVGBytes) return "more bytes than the bound";
    // libxml2's own check of an element's attributes is quadratic in their
    // number: counted before it reads them.
    if (std::string why = ns::markupOverAttributeBound(
            std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), ns::MarkupSyntax::XML);
        !why.empty())
        return why;
    // No network, no entity expansion, no DTD loading: only the document.
    ns::quietXMLReportsOnThisThread();
    xmlDocPtr doc = xmlReadMemory(reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()), nullptr,
                                  nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return "not a well-formed document";
    const xmlNode* root = xmlDocGetRootElement(doc);
    Weigher weigher(nesting, root ? documentExtent(root) : 0);
    std::string problem;
    if (!root) {
        problem = "no root element";
    } else if (weigher.survey(root, 0)) {
        const Cost cost = weigher.weigh(root, 0);
        if (!weigher.problem.empty())
            problem = weigher.problem;
        else if (cost.drawn > ImageBounds::kMaxSVGDrawnElements)
            problem = "more drawn elements than the bound once references are expanded";
        else if (cost.filters > ImageBounds::kMaxSVGFilterPrimitives)
            problem = "more filter work than the bound";
    } else {
        problem = weigher.problem;
    }
    xmlFreeDoc(doc);
    return problem;
}

}  // namespace svg_weighing

std::string jpegOverBounds(const ns::Data& data) {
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
        if (code == 0xDA && ++scans > ImageBounds::kMaxJPEGScans) return "more scans than the bound";
        if (i + 2 > n) break;
        // The segment's length counts its own two bytes; a scan's coded data
        // follows its header and is passed over byte by byte.
        i += (std::size_t(data[i]) << 8) | data[i + 1];
    }
    return {};
}

}  // namespace ui
