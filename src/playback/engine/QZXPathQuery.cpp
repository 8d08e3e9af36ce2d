#include "playback/engine/QZXPathQuery.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "foundation/Log.h"
#include "foundation/XMLAttributeBound.h"
#include "foundation/XMLBuildBound.h"
#include "foundation/XMLLibrary.h"
#include "playback/engine/QZPlaylistParserProtocol.h"
#include "playback/engine/QZPlaylistText.h"

namespace vantuo {

namespace {

bool isNameByte(unsigned char c, bool first) {
    if (c >= 0x80) return true;  // part of a non-ASCII name character
    if (std::isalpha(c) || c == '_' || c == ':') return true;
    return !first && (std::isdigit(c) || c == '-' || c == '.');
}

// Length of a well-formed reference ("amp;", "#38;", "#x26;", "name;") that
// starts right after an "&", or 0.
std::size_t referenceLength(std::string_view rest) {
    std::size_t i = 0;
    if (!rest.empty() && rest[0] == '#') {
        i = 1;
        bool hex = rest.size() > 1 && (rest[1] == 'x');
        if (hex) ++i;
        const std::size_t digitsStart = i;
        while (i < rest.size() && (hex ? std::isxdigit(static_cast<unsigned char>(rest[i]))
                                       : std::isdigit(static_cast<unsigned char>(rest[i]))))
            ++i;
        if (i == digitsStart) return 0;
    } else {
        while (i < rest.size() && isNameByte(static_cast<unsigned char>(rest[i]), i == 0)) ++i;
        if (i == 0) return 0;
    }
    return (i < rest.size() && rest[i] == ';') ? i + 1 : 0;
}

// Stations publish addresses with query strings written straight into the
// markup ("...?a=1&b=2"). Such an "&" is escaped so the address survives
// parsing intact; comments, CDATA sections and processing instructions are
// left alone.
std::string escapeBareAmpersands(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t i = 0;
    auto copyThrough = [&](std::string_view terminator) {
        const auto end = text.find(terminator, i);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end + terminator.size();
        out.append(text.substr(i, stop - i));
        i = stop;
    };
    while (i < text.size()) {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<!--")) {
            copyThrough("-->");
        } else if (rest.starts_with("<![CDATA[")) {
            copyThrough("]]>");
        } else if (rest.starts_with("<?")) {
            copyThrough("?>");
        } else if (rest[0] == '&') {
            out.push_back('&');
            if (referenceLength(rest.substr(1)) == 0) out.append("amp;");
            ++i;
        } else {
            out.push_back(rest[0]);
            ++i;
        }
    }
    return out;
}

bool declaresEncoding(std::string_view text) {
    if (!text.starts_with("<?xml")) return false;
    const auto end = text.find("?>");
    const std::string_view decl = text.substr(0, end);
    return decl.find("encoding") != std::string_view::npos;
}

// Parser state reached from the report handler below.
struct ReadState {
    bool undecodable = false;
};

// The layers under the parser report a sequence the document's encoding
// cannot decode, and reading ends there: what was read so far would make a
// document, and an address cut short at the damage.
void noteUndecodable(void* context, xmlErrorPtr error) {
    if (error && (error->domain == XML_FROM_I18N || (error->domain == XML_FROM_IO && error->code == XML_IO_ENCODER)))
        static_cast<ReadState*>(context)->undecodable = true;
}

xmlParserInputPtr resolveNothing(void*, const xmlChar*, const xmlChar*) { return nullptr; }

void ignoreExternalSubset(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}

void ignoreXPathError(void*, xmlErrorPtr) {}

// The functions, or nullptr when libxml2 is missing (said once in the log).
const ns::XMLFunctions* xmlFunctions() {
    static const ns::XMLFunctions* functions = [] {
        std::string failure;
        const ns::XMLFunctions* f = ns::xmlFunctions(&failure);
        if (!f) ns::Log::warning("playlist", "XML playlists cannot be read: " + failure);
        return f;
    }();
    return functions;
}

std::optional<std::string> utf8(const xmlChar* text) {
    if (!text) return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
    const std::span<const std::uint8_t> span(bytes, std::strlen(reinterpret_cast<const char*>(text)));
    if (!qzplaylist::isValidUTF8(span)) return std::nullopt;
    return std::string(span.begin(), span.end());
}

}  // namespace

void QZXMLDocumentFree::operator()(xmlDocPtr doc) const {
    // A document exists only if the library was loaded to parse it.
    xmlFunctions()->freeDoc(doc);
}

QZXMLDocument QZReadPlaylistXML(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > kQZPlaylistMaxBytes) return nullptr;
    const ns::XMLFunctions* xml = xmlFunctions();
    if (!xml) return nullptr;

    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string_view head = raw;
    if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
    const char* encoding = nullptr;
    const bool hasUTF16Mark = raw.starts_with("\xFF\xFE") || raw.starts_with("\xFE\xFF");
    if (!hasUTF16Mark && !declaresEncoding(head) &&
        !qzplaylist::isValidUTF8({reinterpret_cast<const std::uint8_t*>(head.data()), head.size()}))
        encoding = "ISO-8859-1";

    // libxml2 checks an element's attributes against each other, n * n for
    // n of them: counted first, so a location of 143,312 attributes is the
    // playlist's error at once instead of seconds of parsing.
    if (const std::string why = ns::markupOverAttributeBound(raw, ns::MarkupSyntax::XML, encoding ? encoding : "");
        !why.empty()) {
        ns::Log::info("playlist", "not read: " + why);
        return nullptr;
    }

    std::string text(raw);
    // Byte-wise repair only makes sense for ASCII-compatible encodings; UTF-16
    // carries NUL bytes and is passed as it stands.
    if (text.find('\0') == std::string::npos) text = escapeBareAmpersands(text);

    xmlParserCtxtPtr ctxt = xml->newParserCtxt();
    if (!ctxt) return nullptr;
    ReadState state;
    ctxt->sax->resolveEntity = resolveNothing;
    ctxt->sax->externalSubset = ignoreExternalSubset;
    const int options = XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                        XML_PARSE_NOCDATA;
    // The library's reports go to the read's state, not to the terminal: a
    // document that cannot be read is told as a playlist error.
    ns::quietXMLReportsOnThisThread();
    xml->setStructuredErrorFunc(&state, noteUndecodable);
    QZXMLDocument doc;
    std::string refusal;
    {
        // What the parser builds is counted as it builds it, and a document
        // type that declares entities or defaults stops it there.
        ns::XMLBuildBound bound(ctxt, text.size(), ns::XMLBuildBound::Subset::RefuseDeclarations);
        doc.reset(xml->ctxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), "", encoding, options));
        refusal = bound.refusal();
    }
    ns::quietXMLReportsOnThisThread();
    xml->freeParserCtxt(ctxt);
    if (!refusal.empty()) {
        ns::Log::info("playlist", "not read: " + refusal);
        return nullptr;
    }
    if (state.undecodable) {
        ns::Log::info("playlist", "not read: its text breaks off at a sequence its encoding cannot decode");
        return nullptr;
    }
    return doc;
}

std::optional<ns::Array> QZXMLXPathQuery(std::span<const std::uint8_t> bytes, const QZNamespaceMap* namespaces,
                                         std::string_view query) {
    QZXMLDocument doc = QZReadPlaylistXML(bytes);
    if (!doc) return std::nullopt;
    return QZXPathQueryDocument(doc.get(), namespaces, query);
}

bool QZXPathVisitNodes(xmlDocPtr document, const QZNamespaceMap* namespaces, std::string_view query,
                       const std::function<bool(xmlNodePtr)>& visit) {
    const ns::XMLFunctions* xml = document ? xmlFunctions() : nullptr;
    if (!xml) return false;
    xmlXPathContextPtr context = xml->xpathNewContext(document);
    if (!context) return false;
    context->error = ignoreXPathError;
    if (namespaces) {
        for (const auto& [prefix, address] : *namespaces) {
            xml->xpathRegisterNs(context, reinterpret_cast<const xmlChar*>(prefix.c_str()),
                               reinterpret_cast<const xmlChar*>(address.c_str()));
        }
    }
    const std::string expression(query);
    xmlXPathObjectPtr result = xml->xpathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context);
    const bool isNodeSet = result && result->type == XPATH_NODESET;
    if (isNodeSet) {
        if (xmlNodeSetPtr set = result->nodesetval) {
            for (int i = 0; i < set->nodeNr; ++i)
                if (visit(set->nodeTab[i])) break;
        }
    }
    if (result) xml->xpathFreeObject(result);
    xml->xpathFreeContext(context);
    return isNodeSet;
}

std::optional<ns::Array> QZXPathQueryDocument(xmlDocPtr document, const QZNamespaceMap* namespaces,
                                              std::string_view query) {
    ns::Array nodes;
    const bool isNodeSet = QZXPathVisitNodes(document, namespaces, query, [&](xmlNodePtr node) {
        if (auto dict = QZDictionaryForXMLNode(node, nullptr)) nodes.push_back(std::move(*dict));
        return false;
    });
    if (!isNodeSet) return std::nullopt;
    return nodes;
}

namespace {

// The text of a text child, trimmed, added to what the children before it
// gave; text that is not UTF-8 adds nothing. One string grows, so a node of
// many text children (a location cut by thousands of comments) costs what
// its text costs.
void foldTextChild(const xmlChar* content, std::optional<std::string>& folded) {
    const auto text = utf8(content);
    if (!text) return;
    if (!folded) folded.emplace();
    folded->append(qzplaylist::trim(*text));
}

// Text folded into a dictionary's "nodeContent", after what it holds.
void appendNodeContent(ns::Value& target, std::string text) {
    ns::Dictionary& dict = target.mutableDictionary();
    auto it = dict.find("nodeContent");
    if (it != dict.end() && it->second.isString()) {
        it->second = *it->second.getString() + text;
    } else {
        dict["nodeContent"] = std::move(text);
    }
}

// A dictionary's children and folded text: text children (with content) go
// into "nodeContent", the others into the array `children` that the caller
// stores.
void collectChildren(xmlNodePtr first, ns::Value& self, ns::Array* children) {
    std::optional<std::string> folded;
    for (xmlNodePtr child = first; child; child = child->next) {
        if (child->type == XML_TEXT_NODE && child->content) {
            foldTextChild(child->content, folded);
            continue;
        }
        auto childDict = QZDictionaryForXMLNode(child, &self);
        if (!childDict) continue;
        if (children) {
            children->push_back(std::move(*childDict));
        } else {
            self.set("attributeContent", std::move(*childDict));
        }
    }
    if (folded) appendNodeContent(self, std::move(*folded));
}

}  // namespace

ns::Value QZAttributesOfXMLNode(xmlNodePtr node) {
    ns::Value dict{ns::Dictionary{}};
    if (!node || node->type != XML_ELEMENT_NODE) return dict;
    ns::Array attributes;
    for (xmlAttrPtr attr = node->properties; attr; attr = attr->next) {
        ns::Value attribute{ns::Dictionary{}};
        if (attr->name) {
            if (auto name = utf8(attr->name)) attribute.set("attributeName", std::move(*name));
        }
        collectChildren(attr->children, attribute, nullptr);
        if (attribute.size() > 0) attributes.push_back(std::move(attribute));
    }
    if (!attributes.empty()) dict.set("nodeAttributeArray", std::move(attributes));
    return dict;
}

std::optional<ns::Value> QZDictionaryForXMLNode(xmlNodePtr node, ns::Value* parent) {
    if (!node) return std::nullopt;
    // A reference's children belong to the entity: walking them would expand
    // it. Namespace nodes are not node records at all.
    if (node->type == XML_ENTITY_REF_NODE || node->type == XML_ENTITY_DECL || node->type == XML_NAMESPACE_DECL)
        return std::nullopt;

    ns::Value self = QZAttributesOfXMLNode(node);
    if (node->name) {
        if (auto name = utf8(node->name)) self.set("nodeName", std::move(*name));
    }

    // Only these kinds carry their own content; the other records (documents,
    // DTDs, declarations, attributes) keep something else in that place.
    const bool hasContent = node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE ||
                            node->type == XML_COMMENT_NODE || node->type == XML_PI_NODE;
    if (hasContent && node->content) {
        auto content = utf8(node->content);
        if (!content) return std::nullopt;
        if (parent && node->type == XML_TEXT_NODE) {
            appendNodeContent(*parent, std::string(qzplaylist::trim(*content)));
            return std::nullopt;
        }
        self.set("nodeContent", std::move(*content));
    }

    ns::Array children;
    collectChildren(node->children, self, &children);
    if (!children.empty()) self.set("nodeChildArray", std::move(children));
    return self;
}

std::optional<std::string> QZContentOfXMLNode(xmlNodePtr node) {
    if (!node || node->type != XML_ELEMENT_NODE) {
        const auto dict = QZDictionaryForXMLNode(node, nullptr);
        const std::string* content = dict ? QZNodeContent(*dict) : nullptr;
        return content ? std::optional<std::string>(*content) : std::nullopt;
    }
    std::optional<std::string> folded;
    for (xmlNodePtr child = node->children; child; child = child->next)
        if (child->type == XML_TEXT_NODE && child->content) foldTextChild(child->content, folded);
    return folded;
}

const std::string* QZNodeContent(const ns::Value& node) {
    const ns::Value* content = node.find("nodeContent");
    return content ? content->getString() : nullptr;
}

const std::string* QZNodeAttributeContent(const ns::Value& node, std::string_view attributeName) {
    const ns::Value* attributes = node.find("nodeAttributeArray");
    if (!attributes || !attributes->isArray()) return nullptr;
    for (const ns::Value& attribute : *attributes->getArray()) {
        const ns::Value* name = attribute.find("attributeName");
        if (!name || !name->isString()) continue;
        if (qzplaylist::equalsIgnoringCase(*name->getString(), attributeName)) return QZNodeContent(attribute);
    }
    return nullptr;
}

}  // namespace vantuo
