// The markup bound that guards every XML and HTML reader: whatever the bytes
// (in whatever encoding they name), as XML and as an HTML page decoded as
// its readers decode it, no element libxml2 makes of them (recovering from
// errors) holds more than twice the most attributes the count found on one
// element, and a few. (Where the parser recovers from broken markup
// otherwise than the count reads it, one element's attributes may be
// counted in two parts.) So what the count lets through never gives libxml2
// an element of many times the bound to check against each other. Of XML,
// what the parser builds past the count is bounded while it builds
// (XMLBuildBound): a document it lets through has no element of more than
// the bound's namespace declarations in scope, and is refused again the
// same way.
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/HTMLPageText.h"
#include "foundation/XMLAttributeBound.h"
#include "foundation/XMLBuildBound.h"
#include "foundation/XMLLibrary.h"

namespace {

struct Most {
    std::size_t attributes = 0;
    std::size_t namespacesInScope = 0;
};

// An entity's text is built once, where it is first used: its elements'
// namespaces are those in scope there, not where each reference stands.
void walk(const xmlNode* node, int depth, std::size_t inScope, Most& most) {
    for (; node && depth < 300; node = node->next) {
        std::size_t declarations = 0;
        if (node->type == XML_ELEMENT_NODE) {
            std::size_t count = 0;
            for (const xmlAttr* a = node->properties; a; a = a->next) ++count;
            for (const xmlNs* n = node->nsDef; n; n = n->next) ++declarations;
            most.attributes = std::max(most.attributes, count + declarations);
            most.namespacesInScope = std::max(most.namespacesInScope, inScope + declarations);
        }
        if (node->type == XML_ENTITY_REF_NODE) walk(node->children, depth + 1, 0, most);
        if (node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE ||
            node->type == XML_HTML_DOCUMENT_NODE)
            walk(node->children, depth + 1, inScope + declarations, most);
    }
}

// The document as a reader of XML from outside parses it, or nullptr where
// the bound stopped the parser (`refusal` then says why).
xmlDocPtr boundedXML(std::string_view text, ns::XMLBuildBound::Subset subset, std::string& refusal) {
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context) return nullptr;
    xmlDocPtr doc = nullptr;
    {
        ns::XMLBuildBound bound(context, text.size(), subset);
        doc = xmlCtxtReadMemory(context, text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        refusal = bound.refusal();
    }
    xmlFreeParserCtxt(context);
    if (!refusal.empty() && doc) {
        xmlFreeDoc(doc);
        doc = nullptr;
    }
    return doc;
}

void checkXML(std::string_view text) {
    const ns::MarkupAttributeCount count = ns::countMarkupAttributes(text, ns::MarkupSyntax::XML);
    if (!count.encodingProblem.empty() || count.most > ns::kMaxAttributesPerElement) return;
    for (const auto subset : {ns::XMLBuildBound::Subset::CountDeclarations, ns::XMLBuildBound::Subset::RefuseDeclarations}) {
        std::string refusal;
        xmlDocPtr doc = boundedXML(text, subset, refusal);
        std::string again;
        if (xmlDocPtr twice = boundedXML(text, subset, again)) xmlFreeDoc(twice);
        // The same bytes are refused the same way every time.
        if (again != refusal) __builtin_trap();
        if (!doc) continue;
        Most most;
        walk(doc->children, 0, 0, most);
        xmlFreeDoc(doc);
        if (most.attributes > 2 * count.most + 4) __builtin_trap();
        if (most.namespacesInScope > ns::kMaxNamespacesInScope) __builtin_trap();
    }
}

void checkHTML(std::string_view bytes) {
    const std::string text = ns::htmlPageText(bytes).text;
    const ns::MarkupAttributeCount count = ns::countMarkupAttributes(text, ns::MarkupSyntax::HTML, "UTF-8");
    if (!count.encodingProblem.empty() || count.most > ns::kMaxAttributesPerElement) return;
    xmlDocPtr doc = htmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                   HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    if (!doc) return;
    Most most;
    walk(doc->children, 0, 0, most);
    xmlFreeDoc(doc);
    if (most.attributes > 2 * count.most + 4) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    ns::quietXMLReportsOnThisThread();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkXML(text);
    checkHTML(text);
    return 0;
}
