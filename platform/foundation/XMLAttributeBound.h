#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ns {

// The most attributes one element of XML or HTML from outside may have.
// libxml2 checks each attribute of an element against every one before it
// (and each namespace declaration against those in scope), so one element
// of n attributes costs n * n: a playlist location of 143,312 attributes
// (a megabyte) took 12 s of CPU before the playlist's own checks ran, an SVG
// logo of as many 25 s. No playlist, logo, property list or page needs more
// than a few dozen; 256 a tag keeps the worst document of a megabyte (a tag
// after tag of 256 attributes each) to a fraction of a second.
inline constexpr std::size_t kMaxAttributesPerElement = 256;

enum class MarkupSyntax { XML, HTML };

struct MarkupAttributeCount {
    // The most attributes counted on one element. Every '<' before a name
    // is taken for a tag, inside comments, CDATA sections, instructions and
    // scripts as well (a parser recovering from broken markup ends those
    // elsewhere than a reader of good markup would); a quoted value may hold
    // '>' and '=', and what it holds is looked at for tags too. An HTML name
    // longer than the parser's 100-byte names counts once for each piece it
    // reads; the attributes a document type declares for its elements count
    // together, as if on one, and so do those of every html, head and body
    // tag of a page (the HTML parser adds a second one's to the first). So
    // the count errs high; where the parser's recovery splits the markup
    // otherwise, an element may hold up to twice what was counted
    // (fuzz/fuzz_markup_attributes.cpp).
    std::size_t most = 0;
    // An encoding the caller or the document names in which the markup is no
    // ASCII bytes (UTF-7, EBCDIC): the count cannot follow such a document,
    // and it is refused. UTF-16 and UTF-32 are read.
    std::string unreadableEncoding;
};

// Counts the attributes of each element of a document, linear in its
// bytes, before a parser reads it. `encoding` is what the caller tells the
// parser the document is in (empty when the parser finds out).
MarkupAttributeCount countMarkupAttributes(std::string_view document, MarkupSyntax syntax,
                                           std::string_view encoding = {});

// Why the document is refused before any XML or HTML reader of ours hands it
// to libxml2 (an element of more than kMaxAttributesPerElement attributes,
// or an encoding the count cannot read), or empty when it may be read.
std::string markupOverAttributeBound(std::string_view document, MarkupSyntax syntax,
                                     std::string_view encoding = {});

}  // namespace ns
