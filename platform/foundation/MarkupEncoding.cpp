#include "foundation/MarkupEncoding.h"

#include <algorithm>
#include <initializer_list>

#include "foundation/XMLLibrary.h"

namespace ns::markup {

namespace {

// An encoding's name as compared here: letters in upper case and digits,
// nothing else ("utf-16le" and "UTF_16LE" alike).
std::string normalizedEncodingName(std::string_view name) {
    std::string n;
    for (const char c : name)
        if (isLetter(static_cast<unsigned char>(c)) || isDigit(static_cast<unsigned char>(c)))
            n += static_cast<char>(isLetter(static_cast<unsigned char>(c)) ? (c & ~0x20) : c);
    return n;
}

bool startsWithBytes(std::string_view text, std::initializer_list<unsigned char> bytes) {
    if (text.size() < bytes.size()) return false;
    std::size_t i = 0;
    for (const unsigned char b : bytes)
        if (static_cast<unsigned char>(text[i++]) != b) return false;
    return true;
}

// The encoding name an EBCDIC document's declaration holds: libxml2 looks
// for it in the first 200 bytes, decoded as IBM037, wherever "encoding"
// stands in them.
std::optional<std::string> ebcdicDeclaredEncoding(std::string_view head) {
    if (!head.starts_with("<?xml")) return std::nullopt;
    const std::string_view declaration = head.substr(0, head.find("?>"));
    std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) return std::nullopt;
    at += 8;
    while (at < declaration.size() && (isBlank(static_cast<unsigned char>(declaration[at])) || declaration[at] == '='))
        ++at;
    if (at >= declaration.size() || !isQuote(static_cast<unsigned char>(declaration[at]))) return std::nullopt;
    const std::size_t end = declaration.find(declaration[at], at + 1);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(declaration.substr(at + 1, std::min<std::size_t>(end - at - 1, 64)));
}

}  // namespace

bool parserReadsEncoding(const std::string& name) {
    const XMLFunctions* f = xmlFunctions();
    if (!f || name.empty()) return false;
    xmlCharEncodingHandlerPtr handler = f->findCharEncodingHandler(name.c_str());
    if (!handler) return false;
    f->charEncCloseFunc(handler);
    return true;
}

bool readAsBytes(std::string_view name) {
    const std::string n = normalizedEncodingName(name);
    return n.empty() || n == "UTF8";
}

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

std::string encodingOfFirstBytes(std::string_view document) {
    if (startsWithBytes(document, {0x00, 0x00, 0x00, 0x3C})) return "UCS-4BE";
    if (startsWithBytes(document, {0x3C, 0x00, 0x00, 0x00})) return "UCS-4LE";
    if (startsWithBytes(document, {0x4C, 0x6F, 0xA7, 0x94})) {
        // EBCDIC: the parser reads the declaration for which one.
        const std::optional<std::string> head = decodedAsTheParserReads(document.substr(0, 200), "IBM037");
        const std::optional<std::string> declared = head ? ebcdicDeclaredEncoding(*head) : std::nullopt;
        return declared && parserReadsEncoding(*declared) ? *declared : "IBM037";
    }
    if (startsWithBytes(document, {0x00, 0x3C, 0x00, 0x3F}) || startsWithBytes(document, {0xFE, 0xFF}))
        return "UTF-16BE";
    if (startsWithBytes(document, {0x3C, 0x00, 0x3F, 0x00}) || startsWithBytes(document, {0xFF, 0xFE}))
        return "UTF-16LE";
    return {};
}

// <?xml S (version S? = S? 'n.n')? S encoding S? = S? 'Name': the parser
// goes on past what it cannot read in a version (no quote, no digits) from
// where it stopped, and names an encoding only if "encoding" stands right
// there.
std::optional<DeclaredEncoding> xmlDeclaredEncoding(const Scan& text) {
    std::size_t i = text.startsWith(0, "\xEF\xBB\xBF") ? 3 : 0;
    if (!text.startsWith(i, "<?xml") || !isBlank(text.at(i + 5))) return std::nullopt;
    i = text.skipBlanks(i + 5);
    if (text.startsWith(i, "version")) {
        i = text.skipBlanks(i + 7);
        if (text.is(i, '=')) {
            i = text.skipBlanks(i + 1);
            if (const unsigned char quote = text.at(i); isQuote(quote)) {
                // A digit, then a dot and digits; a quote after what it read.
                ++i;
                if (isDigit(text.at(i)) && text.at(++i) == '.') i = text.skipWhile(i + 1, isDigit);
                if (text.at(i) == quote) ++i;
            }
        }
    }
    if (!isBlank(text.at(i)) && text.startsWith(i, "?>")) return std::nullopt;
    i = text.skipBlanks(i);
    if (!text.startsWith(i, "encoding")) return std::nullopt;
    i = text.skipBlanks(i + 8);
    if (!text.is(i, '=')) return std::nullopt;
    i = text.skipBlanks(i + 1);
    const unsigned char quote = text.at(i);
    if (!isQuote(quote) || !isLetter(text.at(i + 1))) return std::nullopt;
    const std::size_t start = i + 1;
    const std::size_t end = text.skipWhile(start, [](unsigned char c) {
        return isLetter(c) || isDigit(c) || c == '.' || c == '_' || c == '-';
    });
    if (text.at(end) != quote) return std::nullopt;
    return DeclaredEncoding{std::string(text.slice(start, end)), end + 1};
}

bool declarationKeepsEncoding(const std::string& declared, const std::string& current) {
    for (const std::string_view kept : {"UTF-8", "UTF8", "UTF-16", "UTF16"})
        if (equalIgnoringCase(declared, kept)) return true;
    const std::string d = normalizedEncodingName(declared);
    const std::string c = normalizedEncodingName(current);
    return d == c || (c.starts_with("UCS4") && (d == "UCS4" || d == "ISO10646UCS4"));
}

}  // namespace ns::markup
