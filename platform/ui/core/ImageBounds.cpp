#include "ui/core/ImageBounds.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "foundation/XMLAttributeBound.h"
#include "foundation/XMLLibrary.h"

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

std::string attribute(const xmlNode* node, const char* local) {
    for (const xmlAttr* a = node->properties; a; a = a->next) {
        if (std::strcmp(reinterpret_cast<const char*>(a->name), local) != 0) continue;
        xmlChar* v = xmlNodeListGetString(node->doc, a->children, 1);
        std::string out = v ? reinterpret_cast<const char*>(v) : "";
        xmlFree(v);
        return out;
    }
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

class Weigher {
public:
    std::string problem;

    // Counts elements and depth and collects ids; false when over.
    bool survey(const xmlNode* node, int depth) {
        if (depth > ImageBounds::kMaxSVGDepth) return fail("nesting deeper than the bound");
        for (; node; node = node->next) {
            if (node->type != XML_ELEMENT_NODE) continue;
            if (++elements_ > ImageBounds::kMaxSVGElements) return fail("more elements than the bound");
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
    bool fail(const char* why) {
        if (problem.empty()) problem = why;
        return false;
    }

    long elements_ = 0;
    std::unordered_map<std::string, const xmlNode*> ids_;
    std::unordered_map<const xmlNode*, Entry> memo_;
};

}  // namespace svg_weighing

std::string svgOverBounds(const ns::Data& data) {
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
    svg_weighing::Weigher weigher;
    std::string problem;
    if (!root) {
        problem = "no root element";
    } else if (weigher.survey(root, 0)) {
        const svg_weighing::Cost cost = weigher.weigh(root, 0);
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
