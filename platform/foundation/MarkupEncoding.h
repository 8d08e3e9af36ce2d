#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/MarkupScan.h"

// The encodings the markup count reads a document in, found and decoded as
// libxml2 finds and decodes them (internal to XMLAttributeBound and
// MarkupCounter).
namespace ns::markup {

// Whether libxml2 has an encoder of that name (its own, iconv's or ICU's).
bool parserReadsEncoding(const std::string& name);

// Whether the parser reads bytes of that encoding as they are (UTF-8, or no
// name at all): every other is decoded first.
bool readAsBytes(std::string_view name);

// The bytes decoded to UTF-8 by the encoder libxml2 reads them with, up to
// where that encoder stops (where the parser's input ends too); nullopt
// when libxml2 has no encoder of that name.
std::optional<std::string> decodedAsTheParserReads(std::string_view bytes, const std::string& name);

// The encoding libxml2 starts reading a document in when its caller names
// none: the one its first bytes show (UTF-16, UCS-4, EBCDIC), or empty
// (bytes, read as UTF-8).
std::string encodingOfFirstBytes(std::string_view document);

struct DeclaredEncoding {
    std::string name;
    std::size_t end = 0;  // after its closing quote, where the parser switches
};

// The encoding named by an XML declaration at the start of the text (after
// a UTF-8 mark), read as libxml2 reads one: nothing where the parser finds
// no name, such as after a version it cannot read.
std::optional<DeclaredEncoding> xmlDeclaredEncoding(const Scan& text);

// Whether libxml2 keeps reading in `current` when a declaration names
// `declared`: it passes over UTF-8 and UTF-16 named, and the same encoding.
bool declarationKeepsEncoding(const std::string& declared, const std::string& current);

}  // namespace ns::markup
