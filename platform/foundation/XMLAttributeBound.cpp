#include "foundation/XMLAttributeBound.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "foundation/Codec.h"
#include "foundation/XMLLibrary.h"

namespace ns {

namespace {

// libxml2's HTML parser reads a name of at most this many bytes and takes
// the rest for the next name.
constexpr std::size_t kHTMLNameBytes = 100;
// Text looked at again inside what a parser might take for something else
// (a quoted value, an entity's text): never deeper than this. Quotes of one
// kind cannot hold themselves, so the nesting ends by itself within three.
constexpr int kMaxNesting = 4;

bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHTMLNameStart(unsigned char c) { return isLetter(c) || c == '_' || c == ':' || c == '.'; }
bool isHTMLNameByte(unsigned char c) { return isHTMLNameStart(c) || isDigit(c) || c == '-'; }
bool isXMLNameStart(unsigned char c) { return isLetter(c) || c == '_' || c == ':' || c >= 0x80; }

bool startsWith(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.substr(at, prefix.size()) == prefix;
}

// Steps over the end of a tag at `at` ('>', or '/>' of an empty element,
// which sets `closed`); false when none is there.
bool passTagEnd(std::string_view text, std::size_t& at, bool& closed) {
    if (text[at] == '>') {
        ++at;
        return true;
    }
    if (!startsWith(text, at, "/>")) return false;
    at += 2;
    closed = true;
    return true;
}

bool markupNameEqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (isLetter(static_cast<unsigned char>(x)) ? (x | 0x20) : x) ==
                      (isLetter(static_cast<unsigned char>(y)) ? (y | 0x20) : y);
           });
}

std::size_t findIgnoringCase(std::string_view text, std::string_view word, std::size_t from = 0) {
    for (std::size_t i = from; i + word.size() <= text.size(); ++i)
        if (markupNameEqualsIgnoringCase(text.substr(i, word.size()), word)) return i;
    return std::string_view::npos;
}

// The text of an entity as the parser takes it: its character references
// replaced by what they stand for (other characters as 'x').
std::string withCharacterReferencesReplaced(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (startsWith(text, i, "&#")) {
            const bool hex = i + 2 < text.size() && (text[i + 2] == 'x');
            std::size_t j = i + (hex ? 3 : 2);
            std::uint32_t value = 0;
            const std::size_t digits = j;
            while (j < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[j]))
                                           : isDigit(static_cast<unsigned char>(text[j])))) {
                const auto c = static_cast<unsigned char>(text[j]);
                const std::uint32_t d = isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
                value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + d, 0x110000);
                ++j;
            }
            if (j > digits && j < text.size() && text[j] == ';') {
                out += value < 0x80 ? static_cast<char>(value) : 'x';
                i = j + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

// An encoding's name as compared here: letters in upper case and digits,
// nothing else ("utf-16le" and "UTF_16LE" alike).
std::string normalizedEncodingName(std::string_view name) {
    std::string n;
    for (const char c : name)
        if (isLetter(static_cast<unsigned char>(c)) || isDigit(static_cast<unsigned char>(c)))
            n += static_cast<char>(isLetter(static_cast<unsigned char>(c)) ? (c & ~0x20) : c);
    return n;
}

// Encodings whose bytes are the characters the parser reads wherever markup
// can stand: read as they are. (Any other is decoded first, the same way.)
bool readAsBytes(std::string_view name) {
    const std::string n = normalizedEncodingName(name);
    return n.empty() || n == "UTF8" || n == "ISO88591" || n == "LATIN1" || n == "USASCII" || n == "ASCII";
}

// Whether libxml2 has an encoder of that name (its own, iconv's or ICU's).
bool parserReadsEncoding(const std::string& name) {
    const XMLFunctions* f = xmlFunctions();
    if (!f || name.empty()) return false;
    xmlCharEncodingHandlerPtr handler = f->findCharEncodingHandler(name.c_str());
    if (!handler) return false;
    f->charEncCloseFunc(handler);
    return true;
}

// The bytes decoded to UTF-8 by the encoder libxml2 reads them with, up to
// where that encoder stops (where the parser's input ends too); nullopt
// when libxml2 has no encoder of that name.
std::optional<std::string> decodedAsTheParserReads(std::string_view bytes, const std::string& name) {
    const XMLFunctions* f = xmlFunctions();
    if (!f) return std::nullopt;
    // The encoder reports a broken sequence through the thread's handlers,
    // which print to stderr unless quietened: outside bytes would reach
    // the terminal.
    quietXMLReportsOnThisThread();
    xmlCharEncodingHandlerPtr handler = f->findCharEncodingHandler(name.c_str());
    if (!handler) return std::nullopt;
    xmlBufferPtr in = f->bufferCreate();
    xmlBufferPtr out = f->bufferCreate();
    std::string text;
    text.reserve(bytes.size());
    constexpr std::size_t kChunk = 64 * 1024;
    std::size_t fed = 0;
    while (in && out) {
        bool added = false;
        if (static_cast<std::size_t>(f->bufferLength(in)) < kChunk && fed < bytes.size()) {
            const std::size_t n = std::min(kChunk, bytes.size() - fed);
            f->bufferAdd(in, reinterpret_cast<const xmlChar*>(bytes.data() + fed), static_cast<int>(n));
            fed += n;
            added = true;
        }
        const int waiting = f->bufferLength(in);
        if (waiting == 0) break;
        f->charEncInFunc(handler, out, in);
        const int produced = f->bufferLength(out);
        text.append(reinterpret_cast<const char*>(f->bufferContent(out)), static_cast<std::size_t>(produced));
        f->bufferEmpty(out);
        // Bytes the encoder takes no further: a broken sequence, or an
        // unfinished one at the end.
        if (produced == 0 && f->bufferLength(in) == waiting && !added) break;
    }
    if (in) f->bufferFree(in);
    if (out) f->bufferFree(out);
    f->charEncCloseFunc(handler);
    return text;
}

bool startsWithBytes(std::string_view text, std::initializer_list<unsigned char> bytes) {
    if (text.size() < bytes.size()) return false;
    std::size_t i = 0;
    for (const unsigned char b : bytes)
        if (static_cast<unsigned char>(text[i++]) != b) return false;
    return true;
}

struct DeclaredEncoding {
    std::string name;
    std::size_t end = 0;  // after its closing quote
};

// The encoding an XML declaration at the start of the text names.
std::optional<DeclaredEncoding> declaredEncoding(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && static_cast<unsigned char>(text[start]) >= 0x80) ++start;  // a mark
    if (!startsWith(text, start, "<?xml")) return std::nullopt;
    const std::size_t close = text.find("?>", start);
    const std::string_view declaration = text.substr(0, close);
    std::size_t at = declaration.find("encoding", start);
    if (at == std::string_view::npos) return std::nullopt;
    at += 8;
    while (at < declaration.size() && (isBlank(static_cast<unsigned char>(declaration[at])) || declaration[at] == '='))
        ++at;
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return std::nullopt;
    const std::size_t end = declaration.find(declaration[at], at + 1);
    if (end == std::string_view::npos) return std::nullopt;
    return DeclaredEncoding{std::string(declaration.substr(at + 1, std::min<std::size_t>(end - at - 1, 64))), end + 1};
}

// The encoding libxml2 starts reading a document in: the caller's where it
// has an encoder of that name, else the one the first bytes show (empty:
// bytes, read as UTF-8).
std::string startingEncoding(std::string_view document, std::string_view callerEncoding) {
    if (const std::string caller(callerEncoding); parserReadsEncoding(caller)) return caller;
    if (startsWithBytes(document, {0x00, 0x00, 0x00, 0x3C})) return "UCS-4BE";
    if (startsWithBytes(document, {0x3C, 0x00, 0x00, 0x00})) return "UCS-4LE";
    if (startsWithBytes(document, {0x4C, 0x6F, 0xA7, 0x94})) {
        // EBCDIC: the parser reads the declaration for which one.
        const std::optional<std::string> head = decodedAsTheParserReads(document.substr(0, 200), "IBM037");
        const std::optional<DeclaredEncoding> declared = head ? declaredEncoding(*head) : std::nullopt;
        return declared && parserReadsEncoding(declared->name) ? declared->name : "IBM037";
    }
    if (startsWithBytes(document, {0x00, 0x3C, 0x00, 0x3F}) || startsWithBytes(document, {0xFE, 0xFF}))
        return "UTF-16BE";
    if (startsWithBytes(document, {0x3C, 0x00, 0x3F, 0x00}) || startsWithBytes(document, {0xFF, 0xFE}))
        return "UTF-16LE";
    return {};
}

// Whether libxml2 keeps reading in `current` when a declaration names
// `declared`: it passes over UTF-8 and UTF-16 named, and the same encoding.
bool declarationKeepsEncoding(const std::string& declared, const std::string& current) {
    for (const char* kept : {"UTF-8", "UTF8", "UTF-16", "UTF16"})
        if (markupNameEqualsIgnoringCase(declared, kept)) return true;
    const std::string d = normalizedEncodingName(declared);
    const std::string c = normalizedEncodingName(current);
    return d == c || (c.starts_with("UCS4") && (d == "UCS4" || d == "ISO10646UCS4"));
}

// A byte from which libxml2 may take a character for none (a control
// character, a surrogate, U+FFFE, U+FFFF, past U+10FFFF): it ends a
// comment, a CDATA section, an instruction or a value there and reads on
// from it as content.
bool markupSuspectAt(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20) return c != '\t' && c != '\n' && c != '\r';
    if (c < 0xED) return false;
    const auto next = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
    if (c == 0xED) return next(1) >= 0xA0 && next(1) <= 0xBF;
    if (c == 0xEF) return next(1) == 0xBF && (next(2) == 0xBE || next(2) == 0xBF);
    if (c == 0xF4) return next(1) >= 0x90;
    return c >= 0xF5;
}

bool markupSuspectIn(std::string_view text, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < text.size(); ++i)
        if (markupSuspectAt(text, i)) return true;
    return false;
}

// What an HTML meta element names for the page's encoding, and where the
// parser switches to it: after that tag.
struct MetaCharset {
    std::string name;
    std::size_t end = 0;
};

// Where the exact reading hands over to the reading that takes every tag.
constexpr std::size_t kShapeLost = std::string_view::npos;

class MarkupCounter {
public:
    MarkupCounter(MarkupSyntax syntax, MarkupAttributeCount& result) : syntax_(syntax), result_(result) {}

    // One reading of a whole document (in one encoding).
    void document(std::string_view text) {
        declaredAttributes_ = 0;
        parameterEntities_.clear();
        merged_ = {};
        scopes_.clear();
        inScope_ = 0;
        looseNamespaces_ = 0;
        metaCharsets_.clear();
        exact(text);
        parameterEntityReferences(text);
    }

    const std::vector<MetaCharset>& metaCharsets() const { return metaCharsets_; }

private:
    bool done() const {
        return result_.most > kMaxAttributesPerElement || result_.mostNamespacesInScope > kMaxNamespacesInScope;
    }
    bool html() const { return syntax_ == MarkupSyntax::HTML; }

    void counted(std::size_t attributes) { result_.most = std::max(result_.most, attributes); }
    void namespacesInScope(std::size_t declarations) {
        result_.mostNamespacesInScope = std::max(result_.mostNamespacesInScope, declarations);
    }

    static bool isDeclaration(std::string_view name) {
        return name.starts_with("xmlns") && (name.size() == 5 || name[5] == ':');
    }

    // The reading of markup of a known shape: comments, CDATA sections,
    // instructions, values and HTML scripts are passed over, and namespace
    // declarations leave scope with their element. At the first place the
    // parser might read otherwise, the rest is read taking every tag.
    void exact(std::string_view text) {
        std::size_t i = 0;
        while (i < text.size() && !done()) {
            i = text.find('<', i);
            if (i == std::string_view::npos) return;
            const std::size_t next = html() ? exactHTMLMarkup(text, i) : exactXMLMarkup(text, i);
            if (next == kShapeLost) {
                content(text, i, 0);
                return;
            }
            i = next;
        }
    }

    // From `at` to the terminator after `bodyStart` (or the end), unless a
    // character there could end it earlier.
    std::size_t passedOver(std::string_view text, std::size_t at, std::size_t bodyStart,
                           std::string_view terminator) const {
        const std::size_t end = text.find(terminator, std::min(bodyStart, text.size()));
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        if (markupSuspectIn(text, at, stop)) return kShapeLost;
        return end == std::string_view::npos ? text.size() : end + terminator.size();
    }

    std::size_t exactXMLMarkup(std::string_view text, std::size_t i) {
        if (startsWith(text, i, "<!--")) return passedOver(text, i, i + 4, "-->");
        if (startsWith(text, i, "<![CDATA[")) return passedOver(text, i, i + 9, "]]>");
        if (startsWith(text, i, "<?")) {
            const auto c = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
            return isLetter(c) || c == '_' || c == ':' ? passedOver(text, i, i + 2, "?>") : kShapeLost;
        }
        if (startsWith(text, i, "<!")) {
            for (const std::string_view word : {"ENTITY", "ATTLIST", "DOCTYPE", "ELEMENT", "NOTATION"})
                if (startsWith(text, i + 2, word)) {
                    const std::size_t end = declaration(text, i + 2, 0);
                    return markupSuspectIn(text, i, end) ? kShapeLost : end;
                }
            return kShapeLost;
        }
        if (startsWith(text, i, "</")) {
            std::size_t j = i + 2;
            while (j < text.size() && isXMLNameByte(static_cast<unsigned char>(text[j]))) ++j;
            if (j == i + 2) return kShapeLost;
            while (j < text.size() && isBlank(static_cast<unsigned char>(text[j]))) ++j;
            if (j >= text.size() || text[j] != '>') return kShapeLost;
            // The parser closes the open element at any end tag.
            if (!scopes_.empty()) {
                inScope_ -= scopes_.back();
                scopes_.pop_back();
            }
            return j + 1;
        }
        if (i + 1 < text.size() && isXMLNameStart(static_cast<unsigned char>(text[i + 1])))
            return exactXMLStartTag(text, i);
        return kShapeLost;
    }

    static bool isXMLNameByte(unsigned char c) {
        return isXMLNameStart(c) || isDigit(c) || c == '.' || c == '-';
    }

    std::size_t exactXMLStartTag(std::string_view text, std::size_t i) {
        std::size_t j = i + 1;
        while (j < text.size() && isXMLNameByte(static_cast<unsigned char>(text[j]))) ++j;
        std::size_t attributes = 0;
        std::size_t declarations = 0;
        bool closed = false;
        while (true) {
            const std::size_t blanks = j;
            while (j < text.size() && isBlank(static_cast<unsigned char>(text[j]))) ++j;
            if (j >= text.size()) return kShapeLost;
            if (passTagEnd(text, j, closed)) break;
            // An attribute: a name after a blank, '=', a quoted value of no
            // '<' and no character the parser would stop at.
            if (j == blanks || !isXMLNameStart(static_cast<unsigned char>(text[j]))) return kShapeLost;
            const std::size_t nameStart = j;
            while (j < text.size() && isXMLNameByte(static_cast<unsigned char>(text[j]))) ++j;
            const std::string_view name = text.substr(nameStart, j - nameStart);
            while (j < text.size() && isBlank(static_cast<unsigned char>(text[j]))) ++j;
            if (j >= text.size() || text[j] != '=') return kShapeLost;
            ++j;
            while (j < text.size() && isBlank(static_cast<unsigned char>(text[j]))) ++j;
            if (j >= text.size() || (text[j] != '"' && text[j] != '\'')) return kShapeLost;
            const std::size_t end = text.find(text[j], j + 1);
            if (end == std::string_view::npos) return kShapeLost;
            const std::string_view value = text.substr(j + 1, end - j - 1);
            if (value.find('<') != std::string_view::npos || markupSuspectIn(value, 0, value.size()))
                return kShapeLost;
            ++attributes;
            if (isDeclaration(name)) ++declarations;
            j = end + 1;
        }
        counted(attributes);
        // The element's own declarations are in scope for its own names.
        namespacesInScope(inScope_ + looseNamespaces_ + declarations);
        if (!closed) {
            scopes_.push_back(declarations);
            inScope_ += declarations;
        }
        return j;
    }

    std::size_t exactHTMLMarkup(std::string_view text, std::size_t i) {
        if (startsWith(text, i, "<!--")) {
            const std::size_t close = std::min(text.find("-->", i + 4), text.find("--!>", i + 4));
            if (markupSuspectIn(text, i, close)) return kShapeLost;
            return close == std::string_view::npos ? text.size() : close + (text[close + 2] == '!' ? 4 : 3);
        }
        if (startsWith(text, i, "<!")) return findIgnoringCase(text.substr(i + 2, 7), "DOCTYPE") == 0
                                                  ? exactHTMLDocumentType(text, i)
                                                  : kShapeLost;
        if (startsWith(text, i, "<?")) {
            // An instruction ends at its first '>'.
            const auto c = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
            if (!isHTMLNameStart(c)) return kShapeLost;
            const std::size_t close = text.find('>', i);
            if (markupSuspectIn(text, i, close)) return kShapeLost;
            return close == std::string_view::npos ? text.size() : close + 1;
        }
        if (startsWith(text, i, "</")) {
            std::size_t j = i + 2;
            if (j >= text.size() || !isLetter(static_cast<unsigned char>(text[j]))) return kShapeLost;
            while (j < text.size() && isHTMLNameByte(static_cast<unsigned char>(text[j]))) ++j;
            if (j - i - 2 > kHTMLNameBytes) return kShapeLost;
            // A recovering parser passes over what else an end tag holds,
            // quotes and all, up to its '>'.
            const std::size_t close = text.find('>', j);
            if (markupSuspectIn(text, j, close)) return kShapeLost;
            return close == std::string_view::npos ? text.size() : close + 1;
        }
        if (i + 1 < text.size() && isLetter(static_cast<unsigned char>(text[i + 1]))) return exactHTMLStartTag(text, i);
        // A '<' before no letter is text.
        return i + 1;
    }

    // <!DOCTYPE name [PUBLIC "id" ["uri"] | SYSTEM "uri"] ...>: the parser
    // reads the literals, then passes over everything up to a '>'.
    std::size_t exactHTMLDocumentType(std::string_view text, std::size_t i) {
        std::size_t j = i + 9;
        const auto blanks = [&] {
            while (j < text.size() && isBlank(static_cast<unsigned char>(text[j]))) ++j;
        };
        const auto literal = [&]() -> bool {
            if (j >= text.size() || (text[j] != '"' && text[j] != '\'')) return true;
            const std::size_t end = text.find(text[j], j + 1);
            if (end == std::string_view::npos || markupSuspectIn(text, j, end)) return false;
            j = end + 1;
            return true;
        };
        blanks();
        if (j < text.size() && static_cast<unsigned char>(text[j]) >= 0x80) return kShapeLost;
        while (j < text.size() && isHTMLNameByte(static_cast<unsigned char>(text[j]))) ++j;
        if (j < text.size() && static_cast<unsigned char>(text[j]) >= 0x80) return kShapeLost;
        blanks();
        const bool isPublic = findIgnoringCase(text.substr(j, 6), "PUBLIC") == 0;
        if (isPublic || findIgnoringCase(text.substr(j, 6), "SYSTEM") == 0) {
            j += 6;
            blanks();
            if (!literal()) return kShapeLost;
            if (isPublic) {
                blanks();
                if (!literal()) return kShapeLost;
            }
        }
        const std::size_t close = text.find('>', j);
        if (markupSuspectIn(text, j, close)) return kShapeLost;
        return close == std::string_view::npos ? text.size() : close + 1;
    }

    std::size_t exactHTMLStartTag(std::string_view text, std::size_t i) {
        std::size_t j = i + 1;
        while (j < text.size() && isHTMLNameByte(static_cast<unsigned char>(text[j]))) ++j;
        const std::string_view name = text.substr(i + 1, j - i - 1);
        if (name.size() > kHTMLNameBytes) return kShapeLost;
        std::size_t attributes = 0;
        bool closed = false;
        while (true) {
            while (j < text.size() && isBlank(static_cast<unsigned char>(text[j]))) ++j;
            if (j >= text.size()) return kShapeLost;
            if (passTagEnd(text, j, closed)) break;
            if (!isHTMLNameStart(static_cast<unsigned char>(text[j]))) return kShapeLost;
            const std::size_t nameStart = j;
            while (j < text.size() && isHTMLNameByte(static_cast<unsigned char>(text[j]))) ++j;
            if (j - nameStart > kHTMLNameBytes) return kShapeLost;
            ++attributes;
            std::size_t k = j;
            while (k < text.size() && isBlank(static_cast<unsigned char>(text[k]))) ++k;
            if (k >= text.size() || text[k] != '=') continue;
            ++k;
            while (k < text.size() && isBlank(static_cast<unsigned char>(text[k]))) ++k;
            if (k < text.size() && (text[k] == '"' || text[k] == '\'')) {
                const std::size_t end = text.find(text[k], k + 1);
                if (end == std::string_view::npos || markupSuspectIn(text, k, end)) return kShapeLost;
                j = end + 1;
            } else {
                while (k < text.size() && !isBlank(static_cast<unsigned char>(text[k])) && text[k] != '>') {
                    if (markupSuspectAt(text, k)) return kShapeLost;
                    ++k;
                }
                j = k;
            }
        }
        tagCounted(name, attributes, text.substr(i, j - i), j);
        // A script's or a style's text is no markup up to the end tag of its
        // name (a recovering parser reads no other end tag there).
        if (!closed && (markupNameEqualsIgnoringCase(name, "script") || markupNameEqualsIgnoringCase(name, "style"))) {
            std::size_t end = text.find("</", j);
            while (end != std::string_view::npos &&
                   !markupNameEqualsIgnoringCase(text.substr(end + 2, name.size()), name))
                end = text.find("</", end + 2);
            if (markupSuspectIn(text, j, end)) return kShapeLost;
            return end == std::string_view::npos ? text.size() : end;
        }
        return j;
    }

    // An HTML element's attributes counted; the attributes of a second
    // html, head or body tag are added to the first one's element, each
    // after a look through those it has. `end` is where the tag ends in the
    // document (npos inside a value or an entity's text).
    void tagCounted(std::string_view name, std::size_t attributes, std::string_view tag, std::size_t end) {
        counted(attributes);
        for (std::size_t k = 0; k < std::size(kMergedHTMLElements); ++k)
            if (markupNameEqualsIgnoringCase(name, kMergedHTMLElements[k])) {
                merged_[k] = std::min(merged_[k] + attributes, kMaxAttributesPerElement * 4);
                counted(merged_[k]);
            }
        if (markupNameEqualsIgnoringCase(name, "meta") && end != std::string_view::npos) metaCharset(tag, end);
    }

    // The reading that takes every '<' before a name for a tag, wherever it
    // stands: inside comments, CDATA sections, instructions, scripts and
    // declarations too. A parser that recovers from broken markup ends those
    // elsewhere than a reader of well-formed markup would (a comment at a
    // character it takes for none, an instruction without its target), and
    // what a reader passed over as a comment could be an element of
    // thousands of attributes to the parser. Namespace declarations read
    // here stay in scope to the end.
    void content(std::string_view text, std::size_t from, int depth) {
        std::size_t i = from;
        while (i < text.size() && !done()) {
            i = text.find('<', i);
            if (i == std::string_view::npos) return;
            if (!html() && (startsWith(text, i, "<!ENTITY") || startsWith(text, i, "<!ATTLIST"))) {
                i = declaration(text, i + 2, depth);
            } else if (i + 1 < text.size() && (html() ? isLetter(static_cast<unsigned char>(text[i + 1]))
                                                      : isXMLNameStart(static_cast<unsigned char>(text[i + 1])))) {
                i = startTag(text, i + 1, depth);
            } else {
                ++i;
            }
        }
    }

    // A quoted value or literal from `at` (its quote): the position after
    // it. A NUL ends it too, as it ends a value for libxml2. What it holds is
    // looked at for tags as well: a parser that gave up on the element
    // before it reads it as text.
    std::size_t quoted(std::string_view text, std::size_t at, int depth, bool entityText = false) {
        const char quote = text[at];
        std::size_t end = at + 1;
        while (end < text.size() && text[end] != quote && text[end] != '\0') ++end;
        if (depth < kMaxNesting) {
            const std::string_view inside = text.substr(at + 1, end - at - 1);
            content(inside, 0, depth + 1);
            // An entity's text as the parser takes it, its character
            // references replaced: "&#60;" is a '<' there.
            if (entityText && inside.find("&#") != std::string_view::npos)
                content(withCharacterReferencesReplaced(inside), 0, depth + 1);
        }
        return end < text.size() && text[end] == quote ? end + 1 : end;
    }

    // A start tag from its name at `at`: counts its attributes, returns the
    // position after it.
    std::size_t startTag(std::string_view text, std::size_t at, int depth) {
        std::size_t i = at;
        while (i < text.size() && (html() ? isHTMLNameByte(static_cast<unsigned char>(text[i]))
                                          : !isBlank(static_cast<unsigned char>(text[i])) && text[i] != '>' &&
                                                text[i] != '/'))
            ++i;
        const std::string_view name = text.substr(at, i - at);
        // What of an HTML name is past the parser's 100 bytes it reads as
        // attributes.
        std::size_t attributes = html() && !name.empty() ? (name.size() - 1) / kHTMLNameBytes : 0;
        while (i < text.size()) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (isBlank(c) || c == '/') {
                ++i;
                continue;
            }
            if (c == '>') {
                ++i;
                break;
            }
            if (html() && !isHTMLNameStart(c)) {
                // libxml2 drops what is no name up to the next blank or '>',
                // quotes and all.
                while (i < text.size() && !isBlank(static_cast<unsigned char>(text[i])) && text[i] != '>') ++i;
                continue;
            }
            const std::size_t nameStart = i;
            while (i < text.size() && (html() ? isHTMLNameByte(static_cast<unsigned char>(text[i]))
                                              : !isBlank(static_cast<unsigned char>(text[i])) && text[i] != '>' &&
                                                    text[i] != '='))
                ++i;
            attributes += html() ? (i - nameStart + kHTMLNameBytes - 1) / kHTMLNameBytes : 1;
            if (!html() && text.substr(nameStart, i - nameStart).starts_with("xmlns")) ++looseNamespaces_;
            if (attributes > kMaxAttributesPerElement) break;
            std::size_t j = i;
            while (j < text.size() && isBlank(static_cast<unsigned char>(text[j]))) ++j;
            if (j >= text.size() || text[j] != '=') continue;
            ++j;
            while (j < text.size() && isBlank(static_cast<unsigned char>(text[j]))) ++j;
            if (j < text.size() && (text[j] == '"' || text[j] == '\'')) {
                i = quoted(text, j, depth);
            } else {
                while (j < text.size() && !isBlank(static_cast<unsigned char>(text[j])) && text[j] != '>') ++j;
                i = j;
            }
        }
        if (html()) {
            tagCounted(name, attributes, text.substr(at - 1, i - at + 1), depth == 0 ? i : std::string_view::npos);
        } else {
            counted(attributes);
            namespacesInScope(inScope_ + looseNamespaces_);
        }
        return i;
    }

    // A meta element may switch the parser to the encoding it names.
    void metaCharset(std::string_view tag, std::size_t end) {
        for (std::size_t at = findIgnoringCase(tag, "charset"); at != std::string_view::npos;
             at = findIgnoringCase(tag, "charset", at + 7)) {
            std::size_t i = at + 7;
            while (i < tag.size() && (isBlank(static_cast<unsigned char>(tag[i])) || tag[i] == '=' ||
                                      tag[i] == '"' || tag[i] == '\''))
                ++i;
            const std::size_t start = i;
            while (i < tag.size() && (isLetter(static_cast<unsigned char>(tag[i])) ||
                                      isDigit(static_cast<unsigned char>(tag[i])) || tag[i] == '-' ||
                                      tag[i] == '_' || tag[i] == '.' || tag[i] == ':'))
                ++i;
            if (i > start && metaCharsets_.size() < kMaxMetaCharsets)
                metaCharsets_.push_back({std::string(tag.substr(start, i - start)), end});
        }
    }

    // A markup declaration after "<!", up to its '>' or to a '<' outside its
    // literals (which no declaration holds: a parser that reads it as text
    // reads a tag there). Every literal is looked at as an entity's text
    // (the parser may read it as markup where it is used); the attributes an
    // attribute-list declaration gives an element count with all others the
    // document declares, and with those a parameter entity brings each time
    // it is used.
    std::size_t declaration(std::string_view text, std::size_t i, int depth) {
        const std::size_t wordStart = i;
        while (i < text.size() && isLetter(static_cast<unsigned char>(text[i]))) ++i;
        const std::string_view word = text.substr(wordStart, i - wordStart);
        const bool attributeList = word == "ATTLIST";
        const bool entity = word == "ENTITY";
        std::string parameterEntity;
        std::size_t declared = 0;
        while (i < text.size() && text[i] != '>' && text[i] != '<') {
            const char c = text[i];
            if (c == '"' || c == '\'') {
                const std::size_t before = declaredAttributes_;
                i = quoted(text, i, depth, true);
                if (attributeList) ++declared;
                // What a parameter entity's text declares counts again at
                // each use.
                if (entity && !parameterEntity.empty())
                    parameterEntities_[parameterEntity] = declaredAttributes_ - before;
                continue;
            }
            if (entity && c == '%' && i + 1 < text.size() && isBlank(static_cast<unsigned char>(text[i + 1]))) {
                std::size_t j = i + 1;
                while (j < text.size() && isBlank(static_cast<unsigned char>(text[j]))) ++j;
                const std::size_t start = j;
                while (j < text.size() && !isBlank(static_cast<unsigned char>(text[j])) && text[j] != '"' &&
                       text[j] != '\'' && text[j] != '>')
                    ++j;
                parameterEntity = std::string(text.substr(start, j - start));
                i = j;
                continue;
            }
            if (attributeList && c == '#' && i + 1 < text.size() && (text[i + 1] == 'R' || text[i + 1] == 'I'))
                ++declared;
            ++i;
        }
        declare(declared);
        return i < text.size() && text[i] == '>' ? i + 1 : i;
    }

    void declare(std::size_t attributes) {
        declaredAttributes_ = std::min(declaredAttributes_ + attributes, kMaxAttributesPerElement * 4);
        counted(declaredAttributes_);
    }

    // The uses of parameter entities ("%name;"): each name read up to its
    // ';', so that a text of '%' after '%' costs what its bytes cost.
    void parameterEntityReferences(std::string_view text) {
        if (parameterEntities_.empty()) return;
        for (std::size_t at = text.find('%'); at != std::string_view::npos && !done(); at = text.find('%', at + 1)) {
            std::size_t end = at + 1;
            while (end < text.size() && text[end] != ';' && text[end] != '%' && !isBlank(static_cast<unsigned char>(text[end])))
                ++end;
            if (end >= text.size() || text[end] != ';') continue;
            const auto it = parameterEntities_.find(text.substr(at + 1, end - at - 1));
            if (it != parameterEntities_.end()) declare(it->second);
        }
    }


    const MarkupSyntax syntax_;
    MarkupAttributeCount& result_;
    std::size_t declaredAttributes_ = 0;
    static constexpr const char* kMergedHTMLElements[] = {"html", "head", "body"};
    std::array<std::size_t, 3> merged_{};
    std::map<std::string, std::size_t, std::less<>> parameterEntities_;
    // The declarations of each open element, and their sum.
    std::vector<std::size_t> scopes_;
    std::size_t inScope_ = 0;
    // Declarations read past the known shape: in scope to the end.
    std::size_t looseNamespaces_ = 0;
    static constexpr std::size_t kMaxMetaCharsets = 4;
    std::vector<MetaCharset> metaCharsets_;
};
}  // namespace

MarkupAttributeCount countMarkupAttributes(std::string_view document, MarkupSyntax syntax, std::string_view encoding) {
    MarkupAttributeCount result;
    MarkupCounter counter(syntax, result);
    std::string current = startingEncoding(document, encoding);
    std::optional<std::string> decoded;
    if (!readAsBytes(current)) decoded = decodedAsTheParserReads(document, current);
    const std::string_view start = decoded ? std::string_view(*decoded) : document;
    counter.document(start);
    // Where the parser switches to an encoding the document names, the rest
    // is read again in that one. Read as bytes so far, it switches right
    // after the name; from an encoder of its own, somewhere in the first
    // bytes it decoded: that cannot be followed.
    std::vector<MetaCharset> switches;
    if (syntax == MarkupSyntax::XML) {
        if (const std::optional<DeclaredEncoding> declared = declaredEncoding(start);
            declared && !declarationKeepsEncoding(declared->name, current) && parserReadsEncoding(declared->name)) {
            if (!current.empty()) {
                result.encodingProblem = "it is written in " + current + " but declares " + declared->name;
                return result;
            }
            switches.push_back({declared->name, declared->end});
        }
    } else if (current.empty()) {
        switches = counter.metaCharsets();
    }
    for (const MetaCharset& to : switches) {
        if (readAsBytes(to.name) || to.end > document.size()) continue;
        const std::optional<std::string> rest = decodedAsTheParserReads(document.substr(to.end), to.name);
        if (!rest) continue;
        std::string switched(document.substr(0, to.end));
        switched += *rest;
        counter.document(switched);
    }
    return result;
}

std::string markupOverAttributeBound(std::string_view document, MarkupSyntax syntax, std::string_view encoding) {
    const MarkupAttributeCount count = countMarkupAttributes(document, syntax, encoding);
    if (!count.encodingProblem.empty())
        return "its encoding cannot be followed: " + Codec::sanitizeUTF8(count.encodingProblem);
    if (count.most > kMaxAttributesPerElement)
        return "an element has more than " + std::to_string(kMaxAttributesPerElement) + " attributes";
    if (count.mostNamespacesInScope > kMaxNamespacesInScope)
        return "an element has more than " + std::to_string(kMaxNamespacesInScope) + " namespace declarations in scope";
    return {};
}

}  // namespace ns
