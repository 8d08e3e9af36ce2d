/*
 * Decides a web page's encoding and turns its bytes into UTF-8 text. htmlPageText tries a
 * byte-order mark, then the given charset label, then a scan of the bytes for a meta element
 * (Prescan), and finally a UTF-8 validity check. Every label goes through htmlEncodingOfLabel and
 * the static table in pageEncodings, so the chosen name is always a table entry. decoded then
 * picks a path by that entry: built-in handling for four names, and iconv through converted for
 * the rest. withCharactersOfXML then filters the result before it is returned.
 */
#include "foundation/HTMLPageText.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/Codec.h"

namespace ns {

namespace {

// The web's encodings, each with the converter that decodes it here and
// the labels that name it.
struct PageEncoding {
    // The web name that htmlEncodingOfLabel returns and pageEncodingNamed matches.
    const char* name;
    // The iconv name used to decode; it may differ from the web name ("windows-1252" decodes with
    // "CP1252"). It is empty where decoded handles the encoding itself.
    const char* converter;
    // All lowercase, because htmlEncodingOfLabel lowers a label before comparing it.
    std::vector<std::string_view> labels;
};

// Built once, on first call. A lookup returns the first entry that matches, in table order.
const std::vector<PageEncoding>& pageEncodings() {
    static const std::vector<PageEncoding> encodings = {
        {"UTF-8", "UTF-8", {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
        {"IBM866", "IBM866", {"866", "cp866", "csibm866", "ibm866"}},
        {"ISO-8859-2",
         "ISO-8859-2",
         {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2", "iso_8859-2:1987", "l2",
          "latin2"}},
        {"ISO-8859-3",
         "ISO-8859-3",
         {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3", "iso_8859-3:1988", "l3",
          "latin3"}},
        {"ISO-8859-4",
         "ISO-8859-4",
         {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4", "iso_8859-4:1988", "l4",
          "latin4"}},
        {"ISO-8859-5",
         "ISO-8859-5",
         {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595", "iso_8859-5",
          "iso_8859-5:1988"}},
        {"ISO-8859-6",
         "ISO-8859-6",
         {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114", "iso-8859-6",
          "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596", "iso_8859-6", "iso_8859-6:1987"}},
        {"ISO-8859-7",
         "ISO-8859-7",
         {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126", "iso8859-7",
          "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
        {"ISO-8859-8",
         "ISO-8859-8",
         {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138", "iso8859-8",
          "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
        {"ISO-8859-8-I", "ISO-8859-8", {"csiso88598i", "iso-8859-8-i", "logical"}},
        {"ISO-8859-10",
         "ISO-8859-10",
         {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
        {"ISO-8859-13", "ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
        {"ISO-8859-14", "ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
        {"ISO-8859-15", "ISO-8859-15", {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
        {"ISO-8859-16", "ISO-8859-16", {"iso-8859-16"}},
        {"KOI8-R", "KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
        {"KOI8-U", "KOI8-U", {"koi8-ru", "koi8-u"}},
        {"macintosh", "MACINTOSH", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
        {"windows-874", "CP874", {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
        {"windows-1250", "CP1250", {"cp1250", "windows-1250", "x-cp1250"}},
        {"windows-1251", "CP1251", {"cp1251", "windows-1251", "x-cp1251"}},
        {"windows-1252",
         "CP1252",
         {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100",
          "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252",
          "x-cp1252"}},
        {"windows-1253", "CP1253", {"cp1253", "windows-1253", "x-cp1253"}},
        {"windows-1254",
         "CP1254",
         {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9", "iso_8859-9:1989",
          "l5", "latin5", "windows-1254", "x-cp1254"}},
        {"windows-1255", "CP1255", {"cp1255", "windows-1255", "x-cp1255"}},
        {"windows-1256", "CP1256", {"cp1256", "windows-1256", "x-cp1256"}},
        {"windows-1257", "CP1257", {"cp1257", "windows-1257", "x-cp1257"}},
        {"windows-1258", "CP1258", {"cp1258", "windows-1258", "x-cp1258"}},
        {"x-mac-cyrillic", "MAC-CYRILLIC", {"x-mac-cyrillic", "x-mac-ukrainian"}},
        {"GBK",
         "GBK",
         {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58", "x-gbk"}},
        {"gb18030", "GB18030", {"gb18030"}},
        {"Big5", "BIG5-HKSCS", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
        {"EUC-JP", "EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
        {"ISO-2022-JP", "ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
        {"Shift_JIS",
         "CP932",
         {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"}},
        {"EUC-KR",
         "CP949",
         {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989", "ksc5601",
          "ksc_5601", "windows-949"}},
        {"replacement",
         "",
         {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr", "replacement"}},
        {"UTF-16BE", "UTF-16BE", {"unicodefffe", "utf-16be"}},
        {"UTF-16LE",
         "UTF-16LE",
         {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
        {"x-user-defined", "", {"x-user-defined"}},
    };
    return encodings;
}

// The blanks the prescan and label trimming skip; a vertical tab is not one.
bool isPageBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
// Setting bit 0x20 folds case: 'A' (0x41) becomes 'a' (0x61), while '@' (0x40) becomes '`' (0x60)
// and fails the range.
bool isPageLetter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
// Lowers only ASCII letters, so bytes of multibyte encodings pass through unchanged.
char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

// Returns null only for a name outside the table.
const PageEncoding* pageEncodingNamed(std::string_view name) {
    for (const PageEncoding& e : pageEncodings())
        if (name == e.name) return &e;
    return nullptr;
}

// ---- the prescan of a page's bytes for a meta element -----------------------------------

// A page's bytes as the prescan reads them, from `at`.
class Prescan {
public:
    // Holds a view, so the bytes must outlive the scan; htmlPageText uses each Prescan within a
    // single expression.
    explicit Prescan(std::string_view bytes) : bytes_(bytes) {}

    // The encoding a meta element names, or empty; the prescan ends at the
    // end of the bytes, or at a body element where `toBody`.
    std::string encoding(bool toBody);

private:
    struct Attribute {
        std::string name, value;
    };
    bool within() const { return at_ < bytes_.size(); }
    // Only valid while within() holds.
    char here() const { return bytes_[at_]; }
    // `word` must be lowercase, because only the page's bytes are lowered before comparing.
    bool startsHere(std::string_view word) const {
        if (bytes_.size() - at_ < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (lowered(bytes_[at_ + i]) != word[i]) return false;
        return true;
    }
    std::optional<Attribute> attribute();
    std::string metaEncoding();
    void skipTag();

    std::string_view bytes_;
    std::size_t at_ = 0;
};

// The branches are tried in order: "<!--" must come before the plain "<!" case, and a tag with a
// letter must come before the "</" case.
std::string Prescan::encoding(bool toBody) {
    while (within()) {
        if (startsHere("<!--")) {
            // Ends at the first "-->" after its '<' (its own dashes count).
            const std::size_t close = bytes_.find("-->", at_ + 2);
            // "<!-->" closes itself, because the search starts at the first '-'. A comment with no
            // close takes the rest of the bytes.
            at_ = close == std::string_view::npos ? bytes_.size() : close + 3;
        } else if (startsHere("<meta") && at_ + 5 < bytes_.size() &&
                   (isPageBlank(bytes_[at_ + 5]) || bytes_[at_ + 5] == '/')) {
            // Skips "<meta" and the blank or '/' after it, which the test above required.
            at_ += 6;
            // A meta element that names no encoding does not end the scan. metaEncoding stops at
            // its '>', and the final branch below steps past it.
            if (std::string found = metaEncoding(); !found.empty()) return found;
        } else if (toBody && startsHere("<body") && at_ + 5 < bytes_.size() &&
                   (isPageBlank(bytes_[at_ + 5]) || bytes_[at_ + 5] == '>' || bytes_[at_ + 5] == '/')) {
            // Only the whole-page pass stops at body, so nothing found in the head yields empty.
            return {};
        } else if (here() == '<' && at_ + 1 < bytes_.size() &&
                   (isPageLetter(bytes_[at_ + 1]) ||
                    (bytes_[at_ + 1] == '/' && at_ + 2 < bytes_.size() && isPageLetter(bytes_[at_ + 2])))) {
            skipTag();
        } else if (startsHere("<!") || startsHere("</") || startsHere("<?")) {
            // Markup that is not a tag, such as "<!DOCTYPE", "</3" or "<?xml", is skipped to its
            // '>' without reading attributes.
            const std::size_t close = bytes_.find('>', at_ + 2);
            at_ = close == std::string_view::npos ? bytes_.size() : close + 1;
        } else {
            // Text between tags is passed one byte at a time.
            ++at_;
        }
    }
    return {};
}

// A tag other than meta: its name, then its attributes.
void Prescan::skipTag() {
    while (within() && !isPageBlank(here()) && here() != '>') ++at_;
    // attribute() does the consuming; the loop ends at '>' or at the end.
    while (attribute()) {
    }
    // Steps past the '>' that attribute() leaves in place.
    if (within()) ++at_;
}

// The next attribute of a tag, as the prescan reads one; nothing at the
// tag's '>' or the end.
std::optional<Prescan::Attribute> Prescan::attribute() {
    while (within() && (isPageBlank(here()) || here() == '/')) ++at_;
    // Leaves the '>' unconsumed, so a caller can tell where the tag ends.
    if (!within() || here() == '>') return std::nullopt;
    Attribute a;
    for (;; ++at_) {
        if (!within()) return std::nullopt;
        const char c = here();
        // An '=' in first place becomes part of the name: "==x" reads as name "=" with value "x".
        if (c == '=' && !a.name.empty()) break;
        if (isPageBlank(c)) {
            while (within() && isPageBlank(here())) ++at_;
            // "a b" gives a valueless "a"; "a = b" still pairs "a" with "b".
            if (!within() || here() != '=') return a;
            break;
        }
        // Both '/' and '>' end a valueless attribute and are left for the next call.
        if (c == '/' || c == '>') return a;
        a.name += lowered(c);
    }
    ++at_;  // the '='
    while (within() && isPageBlank(here())) ++at_;
    if (!within()) return std::nullopt;
    if (const char quote = here(); quote == '"' || quote == '\'') {
        for (++at_; within(); ++at_) {
            if (here() == quote) {
                ++at_;
                return a;
            }
            // Values are lowered as well, so labels and "content-type" compare in lowercase.
            a.value += lowered(here());
        }
        // An unclosed quote yields nothing, which ends the caller's attribute loop.
        return std::nullopt;
    }
    // In "a= >" the value is empty.
    if (here() == '>') return a;
    for (; within() && !isPageBlank(here()) && here() != '>'; ++at_) a.value += lowered(here());
    // An unquoted value that runs to the end of the bytes yields nothing.
    return within() ? std::optional<Attribute>(a) : std::nullopt;
}

// The charset a Content-Type's value names, or nothing.
std::optional<std::string> charsetOfContent(std::string_view value) {
    // A "charset" not followed by '=' (after blanks) is skipped, and the search moves on to the
    // next occurrence.
    for (std::size_t at = value.find("charset"); at != std::string_view::npos; at = value.find("charset", at)) {
        at += 7;
        std::size_t i = at;
        while (i < value.size() && isPageBlank(value[i])) ++i;
        if (i >= value.size() || value[i] != '=') continue;
        for (++i; i < value.size() && isPageBlank(value[i]);) ++i;
        // "charset=" with nothing after it ends the search with nothing.
        if (i >= value.size()) return std::nullopt;
        if (value[i] == '"' || value[i] == '\'') {
            const std::size_t close = value.find(value[i], i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            // "text/html; charset='utf-8'" gives "utf-8"; an unclosed quote gives nothing.
            return std::string(value.substr(i + 1, close - i - 1));
        }
        std::size_t end = i;
        while (end < value.size() && !isPageBlank(value[end]) && value[end] != ';') ++end;
        // Unquoted, the value ends at a blank or ';': "charset=latin1; x" gives "latin1".
        return std::string(value.substr(i, end - i));
    }
    return std::nullopt;
}

// The attributes of a meta element: the encoding its charset names, or its
// content where its http-equiv is Content-Type.
std::string Prescan::metaEncoding() {
    // Names already seen; a repeated attribute is ignored, so the first one wins.
    std::vector<std::string> seen;
    bool gotPragma = false;
    std::optional<bool> needPragma;
    std::string charset;
    while (const std::optional<Attribute> a = attribute()) {
        if (std::find(seen.begin(), seen.end(), a->name) != seen.end()) continue;
        seen.push_back(a->name);
        if (a->name == "http-equiv" && a->value == "content-type") {
            gotPragma = true;
        } else if (a->name == "content" && charset.empty()) {
            if (const auto named = charsetOfContent(a->value)) {
                charset = htmlEncodingOfLabel(*named);
                needPragma = true;
            }
        } else if (a->name == "charset") {
            // A charset attribute overrides what content gave, even an unknown label, which leaves
            // charset empty.
            charset = htmlEncodingOfLabel(a->value);
            needPragma = false;
        }
    }
    // Nothing comes back when no charset was named, when a content charset lacks
    // http-equiv="content-type", or when the label is unknown.
    if (!needPragma || (*needPragma && !gotPragma) || charset.empty()) return {};
    // A meta element that names UTF-16 is read as UTF-8, since the bytes it appears in were
    // readable as ASCII.
    if (charset == "UTF-16BE" || charset == "UTF-16LE") return "UTF-8";
    if (charset == "x-user-defined") return "windows-1252";
    return charset;
}

// ---- decoding -------------------------------------------------------------------------

// The bytes decoded by the C library's converter, U+FFFD for each byte it
// cannot decode; nothing when it has no converter of that name.
std::optional<std::string> converted(std::string_view bytes, const char* converter) {
    // Converts from `converter` to UTF-8; iconv_open signals an unknown name with (iconv_t)-1.
    iconv_t cd = iconv_open("UTF-8", converter);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    // A 64 KiB output buffer, reused for each call; whatever each call writes is appended to
    // `out`.
    std::string chunk(64 * 1024, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t left = bytes.size();
    while (true) {
        char* to = chunk.data();
        std::size_t room = chunk.size();
        // Once no input is left, the null-input form flushes the converter's state.
        const std::size_t done = left ? iconv(cd, &in, &left, &to, &room) : iconv(cd, nullptr, nullptr, &to, &room);
        // errno is saved before the append below, so that call cannot overwrite the error being
        // read.
        const int error = errno;
        out.append(chunk.data(), chunk.size() - room);
        if (done != static_cast<std::size_t>(-1)) {
            if (!left) break;
            continue;
        }
        // The buffer filled up; its contents are already appended, so the loop simply goes on.
        if (error == E2BIG) continue;
        // A byte it cannot decode, or a sequence the bytes end inside of.
        out += "\xEF\xBF\xBD";
        // EINVAL is a sequence cut short by the end of the bytes: one U+FFFD stands for the whole
        // tail.
        if (error == EINVAL) break;
        // EILSEQ: the one bad byte is skipped and the converter's shift state is reset before
        // going on.
        ++in;
        --left;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

std::string decoded(std::string_view bytes, const PageEncoding& encoding) {
    if (std::string_view(encoding.name) == "UTF-8") return Codec::sanitizeUTF8(bytes);
    // All of a non-empty input becomes a single U+FFFD.
    if (std::string_view(encoding.name) == "replacement") return bytes.empty() ? std::string() : "\xEF\xBF\xBD";
    if (std::string_view(encoding.name) == "x-user-defined") {
        std::string out;
        for (const char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            // ASCII stays as it is; bytes 0x80–0xFF map to U+F780–U+F7FF, so 0x80 gives 0xF700 +
            // 0x80 = U+F780.
            Codec::appendUTF8(out, b < 0x80 ? b : 0xF700u + b);
        }
        return out;
    }
    if (std::optional<std::string> text = converted(bytes, encoding.converter)) return *text;
    // When the C library has no converter by that name, the bytes are handled as UTF-8.
    return Codec::sanitizeUTF8(bytes);
}

// Characters libxml2 takes for none (and stops a comment, a script or a
// value at) taken out, as a browser shows them: as nothing; a form feed, a
// blank to HTML, as a space.
std::string withCharactersOfXML(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Only a form feed becomes a space; tab, LF and CR are kept, and other C0 controls are
        // dropped.
        if (c == '\f') {
            out += ' ';
        } else if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            continue;
        } else if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                   (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Whether the bytes are UTF-8, but for a sequence their end cuts short.
bool isUTF8BarTheEnd(std::string_view bytes) {
    if (Codec::isValidUTF8(bytes)) return true;
    // Looks at most three bytes back for a lead byte (0xC0 or above). For "ab\xE2\x82", the cut of
    // 2 finds 0xE2 and validates "ab".
    for (std::size_t cut = 1; cut <= 3 && cut <= bytes.size(); ++cut)
        if (static_cast<unsigned char>(bytes[bytes.size() - cut]) >= 0xC0)
            return Codec::isValidUTF8(bytes.substr(0, bytes.size() - cut));
    // No lead byte among the last three means the fault is not just a cut-short end.
    return false;
}

}  // namespace

// Surrounding blanks are trimmed and ASCII is lowered: " Latin1\n" gives "windows-1252".
std::string htmlEncodingOfLabel(std::string_view label) {
    while (!label.empty() && isPageBlank(label.front())) label.remove_prefix(1);
    while (!label.empty() && isPageBlank(label.back())) label.remove_suffix(1);
    std::string lower(label);
    std::transform(lower.begin(), lower.end(), lower.begin(), lowered);
    for (const PageEncoding& e : pageEncodings())
        if (std::find(e.labels.begin(), e.labels.end(), lower) != e.labels.end()) return e.name;
    return {};
}

HTMLPageText htmlPageText(std::string_view bytes, std::string_view charset) {
    std::string encoding;
    // The mark is removed so that it is not decoded as a character. It also outranks the `charset`
    // argument.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        encoding = "UTF-8";
        bytes.remove_prefix(3);
    } else if (bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE")) {
        // bytes[0] is read before the prefix is removed.
        encoding = bytes[0] == '\xFE' ? "UTF-16BE" : "UTF-16LE";
        bytes.remove_prefix(2);
    }
    if (encoding.empty()) encoding = htmlEncodingOfLabel(charset);
    // Scans the first 1,024 bytes first; if that finds nothing, the whole page is scanned,
    // stopping at body.
    if (encoding.empty()) encoding = Prescan(bytes.substr(0, 1024)).encoding(false);
    if (encoding.empty()) encoding = Prescan(bytes).encoding(true);
    if (encoding.empty()) encoding = isUTF8BarTheEnd(bytes) ? "UTF-8" : "windows-1252";
    // Never null: every name chosen above comes from the table, or is "UTF-8" or "windows-1252".
    const PageEncoding* page = pageEncodingNamed(encoding);
    // The filter runs after decoding, so characters that decoding produces are filtered too.
    return {withCharactersOfXML(decoded(bytes, *page)), encoding};
}

}  // namespace ns
