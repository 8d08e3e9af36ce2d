/*
 * Guards libxml2 while it builds a tree. The constructor swaps the context's SAX element handlers,
 * and when asked its declaration handlers, for these; the destructor puts back the saved handlers
 * and `_private`, so the object must outlive the parse of that context. Each start tag is checked
 * against the per-element attribute cap, the namespace declarations in scope and a whole-document
 * total before it reaches the saved handler. The first refusal stops the parser and keeps its
 * reason. A stack of per-element declaration counts, pushed at each start and popped at each end,
 * keeps the in-scope total.
 */
#include "foundation/XMLBuildBound.h"

#include <algorithm>
#include <utility>

#include "foundation/XMLAttributeBound.h"

namespace ns {

XMLBuildBound::XMLBuildBound(xmlParserCtxtPtr context, std::size_t documentBytes, Subset subset, ElementBuilt built,
                             void* builtContext)
    : context_(context),
      functions_(xmlFunctions()),
      savedPrivate_(context->_private),
      savedHandler_(*context->sax),
      budget_(buildBudget(documentBytes)),
      built_(built),
      builtContext_(builtContext) {
    // `_private` is how the static handlers find this object again (see of()).
    context->_private = this;
    xmlSAXHandler& handler = *context->sax;
    handler.startElementNs = startElement;
    handler.endElementNs = endElement;
    if (subset == Subset::RefuseDeclarations) {
        handler.attributeDecl = attributeDecl;
        handler.entityDecl = entityDecl;
        handler.unparsedEntityDecl = unparsedEntityDecl;
    }
}

XMLBuildBound::~XMLBuildBound() {
    *context_->sax = savedHandler_;
    context_->_private = savedPrivate_;
}

// The parser hands its handlers the context reading now: the document's, or
// the one it made for an entity's text, which carries the document's
// `_private`.
XMLBuildBound* XMLBuildBound::of(void* parserContext) {
    return static_cast<XMLBuildBound*>(static_cast<xmlParserCtxtPtr>(parserContext)->_private);
}

void XMLBuildBound::refuse(void* ctx, std::string why) {
    // Only the first reason is kept; a later refusal still stops the parser.
    if (refusal_.empty()) refusal_ = std::move(why);
    if (!functions_) return;
    auto* reading = static_cast<xmlParserCtxtPtr>(ctx);
    functions_->stopParser(reading);
    // When an entity's context is reading, the document's context is stopped as well, so the outer
    // parse ends too.
    if (reading != context_) functions_->stopParser(context_);
}

void XMLBuildBound::startElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                                 int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaulted,
                                 const xmlChar** attributes) {
    XMLBuildBound* self = of(ctx);
    // After a refusal, elements are neither counted nor forwarded, so the saved handler builds
    // nothing more.
    if (!self->refusal_.empty()) return;
    const auto declarations = static_cast<std::size_t>(std::max(namespaceCount, 0));
    // Namespace declarations count as attributes of the element: 3 xmlns plus 2 attributes make 5.
    const auto own = declarations + static_cast<std::size_t>(std::max(attributeCount, 0));
    self->mostAttributes_ = std::max(self->mostAttributes_, own);
    // Ancestors' declarations add to this element's own: 250 in scope plus 7 declared here makes
    // 257, which is over kMaxNamespacesInScope.
    self->mostInScope_ = std::max(self->mostInScope_, self->inScope_ + declarations);
    self->total_ += own;
    if (own > kMaxAttributesPerElement)
        return self->refuse(ctx,
                            "an element has more than " + std::to_string(kMaxAttributesPerElement) + " attributes");
    if (self->inScope_ + declarations > kMaxNamespacesInScope)
        return self->refuse(ctx, "an element has more than " + std::to_string(kMaxNamespacesInScope) +
                                     " namespace declarations in scope");
    if (self->total_ > self->budget_)
        return self->refuse(ctx, "its elements have more attributes in all than its size allows");
    // A scope is pushed only for an accepted element, and endElement pops it when the element
    // closes.
    self->scopes_.push_back(declarations);
    self->inScope_ += declarations;
    if (self->savedHandler_.startElementNs)
        self->savedHandler_.startElementNs(ctx, localname, prefix, uri, namespaceCount, namespaces, attributeCount,
                                           defaulted, attributes);
    // The callback runs only when the saved handler made a node for this element.
    if (self->built_ && static_cast<xmlParserCtxtPtr>(ctx)->node)
        self->built_(self->builtContext_, static_cast<xmlParserCtxtPtr>(ctx)->node, uri, attributeCount, attributes);
}

void XMLBuildBound::endElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
    XMLBuildBound* self = of(ctx);
    if (self->savedHandler_.endElementNs) self->savedHandler_.endElementNs(ctx, localname, prefix, uri);
    // An end tag with no pushed scope leaves the in-scope count alone.
    if (self->scopes_.empty()) return;
    self->inScope_ -= self->scopes_.back();
    self->scopes_.pop_back();
}

void XMLBuildBound::attributeDecl(void* ctx, const xmlChar* element, const xmlChar* name, int type, int def,
                                  const xmlChar* defaultValue, xmlEnumerationPtr tree) {
    XMLBuildBound* self = of(ctx);
    // The declaration is kept (the handler takes the enumeration); its
    // default would be applied from here on.
    if (self->savedHandler_.attributeDecl)
        self->savedHandler_.attributeDecl(ctx, element, name, type, def, defaultValue, tree);
    // The declaration is forwarded first and then refused, so parsing stops before its default
    // reaches any element.
    if (defaultValue) self->refuse(ctx, "its document type declares an attribute's default");
}

void XMLBuildBound::entityDecl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    of(ctx)->refuse(ctx, "its document type declares an entity");
}

void XMLBuildBound::unparsedEntityDecl(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*, const xmlChar*) {
    of(ctx)->refuse(ctx, "its document type declares an entity");
}

}  // namespace ns
