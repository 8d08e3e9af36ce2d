#include "foundation/XMLAttributeBound.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "foundation/Codec.h"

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

// What an encoding's name says about where the markup's characters are.
enum class EncodingKind { Bytes, Wide16, Wide32, Unreadable };

EncodingKind kindOfEncoding(std::string_view name) {
    std::string n;
    for (const char c : name)
        if (isLetter(static_cast<unsigned char>(c)) || isDigit(static_cast<unsigned char>(c)))
            n += static_cast<char>(isLetter(static_cast<unsigned char>(c)) ? (c & ~0x20) : c);
    if (n.empty()) return EncodingKind::Bytes;
    const auto startsAs = [&](std::initializer_list<std::string_view> prefixes) {
        return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return n.starts_with(p); });
    };
    if (startsAs({"UTF16", "UCS2", "UNICODE", "ISO10646UCS2"})) return EncodingKind::Wide16;
    if (startsAs({"UTF32", "UCS4", "ISO10646UCS4"})) return EncodingKind::Wide32;
    // Encodings in which every byte below 0x80 is that ASCII character
    // wherever markup can stand.
    if (startsAs({"UTF8", "ASCII", "USASCII", "ANSIX3", "ISO8859", "ISOLATIN", "LATIN", "WINDOWS", "CP125", "CP874",
                  "CP932", "CP936", "CP949", "CP950", "MSKANJI", "KOI8", "SHIFTJIS", "SJIS", "EUC", "GB2312", "GBK",
                  "GB18030", "BIG5", "ISO2022", "TIS620", "MAC"}))
        return EncodingKind::Bytes;
    return EncodingKind::Unreadable;
}

// The ASCII characters of a document in UTF-16 or UTF-32, one byte each;
// every other character stands as 0x80, as a byte of it would in UTF-8.
std::string asciiOfWide(std::string_view bytes, std::size_t unit, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size() / unit);
    for (std::size_t i = 0; i + unit <= bytes.size(); i += unit) {
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < unit; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + (bigEndian ? k : unit - 1 - k)]);
            value = (value << 8) | b;
        }
        out += value < 0x80 ? static_cast<char>(value) : '\x80';
    }
    return out;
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

class Counter {
public:
    Counter(MarkupSyntax syntax, MarkupAttributeCount& result) : syntax_(syntax), result_(result) {}

    void encodingNamed(std::string_view name) {
        const EncodingKind kind = kindOfEncoding(name);
        if (kind == EncodingKind::Unreadable && result_.unreadableEncoding.empty())
            result_.unreadableEncoding = std::string(name.substr(0, 40));
        if (kind == EncodingKind::Wide16) wide16_ = true;
        if (kind == EncodingKind::Wide32) wide32_ = true;
    }
    bool namesWide16() const { return wide16_; }
    bool namesWide32() const { return wide32_; }

    // One reading of the whole document.
    void document(std::string_view text) {
        declaredAttributes_ = 0;
        parameterEntities_.clear();
        merged_ = {};
        if (syntax_ == MarkupSyntax::XML) xmlDeclaration(text);
        content(text, 0);
        parameterEntityReferences(text);
    }

private:
    bool done() const { return result_.most > kMaxAttributesPerElement || !result_.unreadableEncoding.empty(); }
    bool html() const { return syntax_ == MarkupSyntax::HTML; }

    void counted(std::size_t attributes) { result_.most = std::max(result_.most, attributes); }

    // The encoding an XML declaration names.
    void xmlDeclaration(std::string_view text) {
        std::size_t start = 0;
        while (start < text.size() && static_cast<unsigned char>(text[start]) >= 0x80) ++start;  // a mark
        if (!startsWith(text, start, "<?xml")) return;
        const std::string_view declaration = text.substr(start, text.find("?>", start) - start);
        std::size_t at = declaration.find("encoding");
        if (at == std::string_view::npos) return;
        at += 8;
        while (at < declaration.size() && (isBlank(static_cast<unsigned char>(declaration[at])) || declaration[at] == '='))
            ++at;
        if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return;
        const std::size_t end = declaration.find(declaration[at], at + 1);
        encodingNamed(declaration.substr(at + 1, end == std::string_view::npos ? end : end - at - 1));
    }

    // Every tag of the text, wherever it stands: inside comments, CDATA
    // sections, instructions, scripts and declarations too. A parser that
    // recovers from broken markup ends those elsewhere than a reader of
    // well-formed markup would (a comment inside a document type it gives
    // up on, an instruction without its target), and what a reader passed
    // over as a comment could be an element of thousands of attributes to
    // the parser. No real document has a run of hundreds of names after a
    // '<' in its comments or scripts, so nothing real is refused for it.
    void content(std::string_view text, int depth) {
        std::size_t i = 0;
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
            content(inside, depth + 1);
            // An entity's text as the parser takes it, its character
            // references replaced: "&#60;" is a '<' there.
            if (entityText && inside.find("&#") != std::string_view::npos)
                content(withCharacterReferencesReplaced(inside), depth + 1);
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
        counted(attributes);
        // The attributes of a second html, head or body tag are added to the
        // first one's element, each after a look through those it has.
        for (std::size_t k = 0; html() && k < std::size(kMergedHTMLElements); ++k)
            if (markupNameEqualsIgnoringCase(name, kMergedHTMLElements[k])) {
                merged_[k] = std::min(merged_[k] + attributes, kMaxAttributesPerElement * 4);
                counted(merged_[k]);
            }
        if (html() && markupNameEqualsIgnoringCase(name, "meta")) metaCharset(text.substr(at, i - at));
        return i;
    }

    // A meta element may switch the parser to the encoding it names.
    void metaCharset(std::string_view tag) {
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
            if (i > start) encodingNamed(tag.substr(start, i - start));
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
    bool wide16_ = false;
    bool wide32_ = false;
    std::size_t declaredAttributes_ = 0;
    static constexpr const char* kMergedHTMLElements[] = {"html", "head", "body"};
    std::array<std::size_t, 3> merged_{};
    std::map<std::string, std::size_t, std::less<>> parameterEntities_;
};

bool startsWithBytes(std::string_view text, std::initializer_list<unsigned char> bytes) {
    if (text.size() < bytes.size()) return false;
    std::size_t i = 0;
    for (const unsigned char b : bytes)
        if (static_cast<unsigned char>(text[i++]) != b) return false;
    return true;
}

}  // namespace

MarkupAttributeCount countMarkupAttributes(std::string_view document, MarkupSyntax syntax, std::string_view encoding) {
    MarkupAttributeCount result;
    Counter counter(syntax, result);
    counter.encodingNamed(encoding);
    // libxml2 tells the encoding by the first bytes; where they say nothing
    // a document is read as ASCII bytes.
    bool wide16 = startsWithBytes(document, {0xFF, 0xFE}) || startsWithBytes(document, {0xFE, 0xFF}) ||
                  startsWithBytes(document, {0x3C, 0x00, 0x3F, 0x00}) ||
                  startsWithBytes(document, {0x00, 0x3C, 0x00, 0x3F});
    bool wide32 = startsWithBytes(document, {0xFF, 0xFE, 0x00, 0x00}) ||
                  startsWithBytes(document, {0x00, 0x00, 0xFE, 0xFF}) ||
                  startsWithBytes(document, {0x3C, 0x00, 0x00, 0x00}) ||
                  startsWithBytes(document, {0x00, 0x00, 0x00, 0x3C});
    if (startsWithBytes(document, {0x4C, 0x6F, 0xA7, 0x94})) counter.encodingNamed("EBCDIC");
    if (startsWithBytes(document, {0x00, 0x00, 0x3C, 0x00}) || startsWithBytes(document, {0x00, 0x3C, 0x00, 0x00}))
        counter.encodingNamed("UCS-4 in an unusual byte order");
    // As bytes, and in every wide form the first bytes or a name suggest:
    // the most of all readings counts.
    counter.document(document);
    wide16 = wide16 || counter.namesWide16();
    wide32 = wide32 || counter.namesWide32();
    for (const bool big : {false, true}) {
        if (wide16) counter.document(asciiOfWide(document, 2, big));
        if (wide32) counter.document(asciiOfWide(document, 4, big));
    }
    return result;
}

std::string markupOverAttributeBound(std::string_view document, MarkupSyntax syntax, std::string_view encoding) {
    const MarkupAttributeCount count = countMarkupAttributes(document, syntax, encoding);
    if (!count.unreadableEncoding.empty())
        return "its encoding (" + Codec::sanitizeUTF8(count.unreadableEncoding) +
               ") writes markup in other than ASCII bytes, which cannot be checked";
    if (count.most > kMaxAttributesPerElement)
        return "an element has more than " + std::to_string(kMaxAttributesPerElement) + " attributes";
    return {};
}

}  // namespace ns
