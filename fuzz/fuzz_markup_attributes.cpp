// The markup count that guards every XML and HTML reader before libxml2
// sees a document: whatever the bytes (in whatever encoding they name), no
// element libxml2 makes of them, as XML or as HTML, recovering from errors,
// holds more than twice the most the count found on one element, and a few,
// nor has more than twice the namespace declarations in scope the count
// found, and a few. (Where the parser recovers from broken markup otherwise
// than the count reads it, one element's attributes may be counted in two
// parts.) So what the count lets through never gives libxml2 an element of
// many times the bound to check against each other, nor many times the
// declarations to look each name up through.
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/XMLAttributeBound.h"
#include "foundation/XMLLibrary.h"

namespace {

struct Most {
    std::size_t attributes = 0;
    std::size_t namespacesInScope = 0;
};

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
        if (node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE ||
            node->type == XML_HTML_DOCUMENT_NODE || node->type == XML_ENTITY_REF_NODE)
            walk(node->children, depth + 1, inScope + declarations, most);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    ns::quietXMLReportsOnThisThread();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const ns::MarkupSyntax syntax : {ns::MarkupSyntax::XML, ns::MarkupSyntax::HTML}) {
        const ns::MarkupAttributeCount count = ns::countMarkupAttributes(text, syntax);
        if (!count.encodingProblem.empty() || count.most > ns::kMaxAttributesPerElement ||
            count.mostNamespacesInScope > ns::kMaxNamespacesInScope)
            continue;
        const int length = static_cast<int>(size);
        xmlDocPtr doc = syntax == ns::MarkupSyntax::XML
                            ? xmlReadMemory(text.data(), length, nullptr, nullptr,
                                            XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR |
                                                XML_PARSE_NOWARNING)
                            : htmlReadMemory(text.data(), length, nullptr, nullptr,
                                             HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                                                 HTML_PARSE_NOWARNING);
        if (!doc) continue;
        Most most;
        walk(doc->children, 0, 0, most);
        xmlFreeDoc(doc);
        if (most.attributes > 2 * count.most + 4) __builtin_trap();
        if (most.namespacesInScope > 2 * count.mostNamespacesInScope + 4) __builtin_trap();
    }
    return 0;
}
