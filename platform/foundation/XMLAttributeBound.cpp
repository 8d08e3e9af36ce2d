#include "foundation/XMLAttributeBound.h"

#include <optional>

#include "foundation/Codec.h"
#include "foundation/MarkupCounter.h"
#include "foundation/MarkupEncoding.h"

namespace ns {

namespace {

// The document from `at` decoded by `encoder`, after its bytes before
// `at` as they are: what the parser reads once it switches there.
std::optional<std::string> switchedAt(std::string_view document, std::size_t at, const std::string& encoder,
                                      std::size_t& steps) {
    std::optional<std::string> rest = markup::decodedAsTheParserReads(document.substr(at), encoder);
    if (!rest) return std::nullopt;
    steps += document.size();
    return std::string(document.substr(0, at)) + *rest;
}

// A document whose first bytes are read in `encoding` (the caller's, or
// the one those bytes show). An encoding the caller names is the one the
// parser reads every byte in, whatever the document names; one found in the
// first bytes it leaves where the declaration names another, somewhere in
// the bytes it decoded first, which the count cannot follow.
void countInEncoding(markup::Counter& counter, MarkupAttributeCount& result, std::string_view document,
                     MarkupSyntax syntax, const std::string& encoding, bool callers) {
    if (markup::readAsBytes(encoding)) {
        counter.document(document);
        return;
    }
    std::optional<std::string> decoded = markup::decodedAsTheParserReads(document, encoding);
    result.steps += document.size();
    const std::string_view text = decoded ? std::string_view(*decoded) : document;
    counter.document(text);
    if (callers || syntax != MarkupSyntax::XML) return;
    const std::optional<markup::DeclaredEncoding> declared = markup::xmlDeclaredEncoding(markup::Scan(text, result.steps));
    if (declared && !markup::declarationKeepsEncoding(declared->name, encoding) &&
        markup::parserReadsEncoding(declared->name))
        result.encodingProblem = "it is written in " + encoding + " but declares " + declared->name;
}

// XML read as bytes: a declaration naming an encoding switches the parser
// to it right after the name's closing quote.
void countXMLBytes(markup::Counter& counter, MarkupAttributeCount& result, std::string_view document) {
    const std::optional<markup::DeclaredEncoding> declared =
        markup::xmlDeclaredEncoding(markup::Scan(document, result.steps));
    if (declared && !markup::declarationKeepsEncoding(declared->name, {}) && !markup::readAsBytes(declared->name)) {
        if (const std::optional<std::string> switched = switchedAt(document, declared->end, declared->name, result.steps)) {
            counter.document(*switched);
            return;
        }
    }
    counter.document(document);
}

}  // namespace

MarkupAttributeCount countMarkupAttributes(std::string_view document, MarkupSyntax syntax, std::string_view encoding) {
    MarkupAttributeCount result;
    markup::Counter counter(syntax, result);
    if (const std::string caller(encoding); markup::parserReadsEncoding(caller)) {
        countInEncoding(counter, result, document, syntax, caller, true);
    } else if (const std::string shown = markup::encodingOfFirstBytes(document); !shown.empty()) {
        countInEncoding(counter, result, document, syntax, shown, false);
    } else if (syntax == MarkupSyntax::XML) {
        countXMLBytes(counter, result, document);
    } else {
        counter.document(document);
    }
    return result;
}

std::string markupOverAttributeBound(std::string_view document, MarkupSyntax syntax, std::string_view encoding) {
    const MarkupAttributeCount count = countMarkupAttributes(document, syntax, encoding);
    if (!count.encodingProblem.empty())
        return "its encoding cannot be followed: " + Codec::sanitizeUTF8(count.encodingProblem);
    if (count.most > kMaxAttributesPerElement)
        return "an element has more than " + std::to_string(kMaxAttributesPerElement) + " attributes";
    return {};
}

}  // namespace ns
