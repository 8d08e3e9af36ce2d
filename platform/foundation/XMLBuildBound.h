#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "foundation/XMLLibrary.h"

namespace ns {

// The markup bound of a document from outside, counted from what libxml2
// itself builds, while it builds it: each element's namespace declarations
// and attributes as its SAX2 handler reports them (those a document type
// defaults included, and those of an entity's text where the parser reads
// it), the declarations in scope, and all it builds together. The parser
// stops at the first element past a bound. A reading from outside that
// passes the markup count (markupOverAttributeBound) first keeps libxml2's
// own checks inside one start tag small; this keeps what the tags amount to
// small.
//
// Installed on a parser context before it reads (libxml2's tree builder
// still builds the tree), taken off again when it goes out of scope. It
// holds the context's `_private`.
class XMLBuildBound {
public:
    enum class Subset {
        // A document whose internal subset declares an entity or an
        // attribute's default is refused at that declaration: no honest
        // playlist or property list declares either, and libxml2 applies
        // every default namespace declaration to every element it names,
        // whatever the parse options (16,000 empty elements under 256 such
        // defaults, 72 KB, took 5 s of CPU and 539 MB).
        RefuseDeclarations,
        // Declarations are read, and what they bring counted where it is
        // built (an SVG's entities).
        CountDeclarations,
    };

    // Called with each element the tree builder has made (the context's
    // `node`), and the namespace and attributes the parser reported for it:
    // `attributes` holds five pointers for each (local name, prefix,
    // namespace, value, value's end), defaulted ones last.
    using ElementBuilt = void (*)(void* context, xmlNode* element, const xmlChar* uri, int count,
                                  const xmlChar** attributes);

    // At most this many namespace declarations and attributes in all, for a
    // document of `documentBytes`: each written one takes five bytes or more
    // (` a=""`), so an honest document stays well under it; what exceeds it
    // comes from defaults.
    static std::size_t buildBudget(std::size_t documentBytes) { return documentBytes / 4 + 4 * 256; }

    XMLBuildBound(xmlParserCtxtPtr context, std::size_t documentBytes, Subset subset, ElementBuilt built = nullptr,
                  void* builtContext = nullptr);
    ~XMLBuildBound();
    XMLBuildBound(const XMLBuildBound&) = delete;
    XMLBuildBound& operator=(const XMLBuildBound&) = delete;

    // Why the parser was stopped, or empty.
    const std::string& refusal() const { return refusal_; }
    // The most namespace declarations in scope at one element, and the most
    // attributes and declarations of one element, reported so far.
    std::size_t mostNamespacesInScope() const { return mostInScope_; }
    std::size_t mostAttributes() const { return mostAttributes_; }

private:
    static XMLBuildBound* of(void* parserContext);
    static void startElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                             int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaulted,
                             const xmlChar** attributes);
    static void endElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri);
    static void attributeDecl(void* ctx, const xmlChar* element, const xmlChar* name, int type, int def,
                              const xmlChar* defaultValue, xmlEnumerationPtr tree);
    static void entityDecl(void* ctx, const xmlChar* name, int type, const xmlChar* publicId, const xmlChar* systemId,
                           xmlChar* content);
    static void unparsedEntityDecl(void* ctx, const xmlChar* name, const xmlChar* publicId, const xmlChar* systemId,
                                   const xmlChar* notationName);
    // Records why and stops the parser reading now (an entity's text has a
    // context of its own) and the document's.
    void refuse(void* ctx, std::string why);

    xmlParserCtxtPtr context_;
    const XMLFunctions* functions_;
    void* savedPrivate_;
    xmlSAXHandler savedHandler_;
    const std::size_t budget_;
    const ElementBuilt built_;
    void* const builtContext_;
    std::string refusal_;
    // The declarations of each open element, and their sum.
    std::vector<std::size_t> scopes_;
    std::size_t inScope_ = 0;
    std::size_t total_ = 0;
    std::size_t mostInScope_ = 0;
    std::size_t mostAttributes_ = 0;
};

}  // namespace ns
