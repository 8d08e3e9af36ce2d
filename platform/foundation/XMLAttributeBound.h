#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ns {

// The most attributes one element of XML or HTML from outside may have.
// libxml2 checks each attribute of an element against every one before it,
// so one element of n attributes costs n * n: a playlist location of
// 143,312 attributes (a megabyte) took 12 s of CPU before the playlist's own
// checks ran, an SVG logo of as many 25 s. No playlist, logo, property list
// or page needs more than a few dozen; 256 a tag keeps the worst document of
// a megabyte (a tag after tag of 256 attributes each) to a fraction of a
// second.
inline constexpr std::size_t kMaxAttributesPerElement = 256;

// The most namespace declarations (xmlns, xmlns:p) in scope at any element
// of XML from outside: the element's own and its ancestors'. libxml2 looks
// every prefixed name (and every name of no prefix, for a default) up
// through all the declarations in scope, one after another: a playlist of
// 120 nested elements declaring 250 prefixes each, then 195 elements of 250
// prefixed attributes, took 8.9 s of CPU against 0.44 s for the same
// without prefixes. Real documents declare a handful (an SVG editor's
// logo a dozen on its root). Counted as the parser builds the document
// (XMLBuildBound), defaults and entities included.
inline constexpr std::size_t kMaxNamespacesInScope = 256;

enum class MarkupSyntax { XML, HTML };

struct MarkupAttributeCount {
    // The most attributes counted on one element. A tag counts where one can
    // stand: not inside a comment, a CDATA section, an instruction, an
    // attribute's value, or an HTML script or style. Wherever the markup
    // leaves the shape a reader of good markup knows (a character the parser
    // ends a comment at, an attribute it gives up on, a bare '<' in XML),
    // every '<' before a name from there on is taken for a tag, inside
    // comments, scripts and values too: a parser recovering from broken
    // markup ends those elsewhere than a reader of good markup would. An
    // HTML name longer than the parser's 100-byte names counts once for each
    // piece it reads; the attributes a document type declares for its
    // elements count together, as if on one, and so do those of every html,
    // head and body tag of a page (the HTML parser adds a second one's to the
    // first). So the count errs high; where the parser's recovery splits the
    // markup otherwise, an element may hold up to twice what was counted
    // (fuzz/fuzz_markup_attributes.cpp).
    std::size_t most = 0;
    // Why the encoding of the document cannot be followed, or empty: a
    // document that starts in one encoding and declares another, which the
    // parser would switch to somewhere in its first bytes.
    std::string encodingProblem;
    // The bytes the count looked at, decoding included: a small multiple of
    // the document's size whatever its shape (what its tests hold it to).
    std::size_t steps = 0;
};

// Counts the attributes of each element of a document, linear in its
// bytes, before a parser reads it. The document is read in the characters
// the parser reads: in the encoding the caller names (`encoding`, empty
// when the parser finds out), which the parser keeps whatever the document
// names; else in the one its first bytes show (UTF-16, UCS-4, EBCDIC); else
// as bytes, up to where an XML declaration names another, and in that one
// from there. Every encoding but UTF-8 is decoded first, by libxml2's own
// encoders, so an ISO-8859-1 or Shift_JIS byte is the character the parser
// reads and never a stray one the count would take for broken markup. An
// HTML page is read in the encoding named, else as UTF-8: its readers
// decode it first (htmlPageText) and hand the parser UTF-8, so no meta
// element switches it.
MarkupAttributeCount countMarkupAttributes(std::string_view document, MarkupSyntax syntax,
                                           std::string_view encoding = {});

// Why the document is refused before any XML or HTML reader of ours hands it
// to libxml2 (an element of more than kMaxAttributesPerElement attributes,
// or an encoding that changes where the count cannot follow), or empty when
// it may be read. The namespace declarations in scope, and what a document
// type's defaults and entities bring, are counted where the parser builds
// them (XMLBuildBound).
std::string markupOverAttributeBound(std::string_view document, MarkupSyntax syntax,
                                     std::string_view encoding = {});

}  // namespace ns
