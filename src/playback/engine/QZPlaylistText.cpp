/*
 * Turns playlist bytes into UTF-8 text and finds the stream entry in it for the playlist parsers.
 * decodeText picks the encoding from a byte-order mark or a UTF-8 check, else Latin-1; splitLines
 * and trim cut the text into the lines lowestNumberedEntry scans. streamURL asks the concrete
 * parser's firstEntry for an entry passing isStreamAddress or isRelativeReference, encodes it when
 * the format holds only addresses, and resolves it against the playlist's address.
 */
#include "playback/engine/QZPlaylistText.h"

#include <cctype>
#include <limits>

#include "foundation/URL.h"
#include "playback/engine/QZPlaylistParserProtocol.h"

namespace vantuo {

namespace qzplaylist {

namespace {

// Encodes by range in 1 to 4 bytes: U+00E9 gives 0xC0|3 and 0x80|0x29, that is C3 A9. Callers pass
// nothing above 0x10FFFF.
void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Joins a high surrogate with a following low one: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
// = 0x1F600. Any unpaired surrogate becomes U+FFFD, and a trailing odd byte is dropped by the loop
// condition.
std::string decodeUTF16(std::span<const std::uint8_t> bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](std::size_t i) -> char32_t {
        return bigEndian ? (char32_t(bytes[i]) << 8 | bytes[i + 1]) : (char32_t(bytes[i + 1]) << 8 | bytes[i]);
    };
    std::size_t i = 0;
    while (i + 1 < bytes.size()) {
        char32_t c = unit(i);
        i += 2;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < bytes.size()) {
            char32_t low = unit(i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUTF8(out, c);
    }
    return out;
}

// Each byte value is its own code point, so bytes from 0x80 take two UTF-8 bytes; the reserve adds
// an eighth for them.
std::string decodeLatin1(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (std::uint8_t b : bytes) appendUTF8(out, b);
    return out;
}

bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

// Only leads 0xC2 to 0xF4 start a multibyte sequence, which excludes two-byte overlongs; the
// decoded value then rejects longer overlongs, values past 0x10FFFF and surrogates: E0 80 80
// decodes to 0 and fails.
bool isValidUTF8(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        std::uint8_t b = bytes[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        char32_t c;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            c = b & 0x07;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            std::uint8_t cont = bytes[i + k];
            if ((cont & 0xC0) != 0x80) return false;
            c = (c << 6) | (cont & 0x3F);
        }
        if ((len == 3 && c < 0x800) || (len == 4 && c < 0x10000) || c > 0x10FFFF ||
            (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// A UTF-16 mark decides the encoding with no further check; a UTF-8 mark is only stripped, and the
// rest must still pass the UTF-8 test or is read as Latin-1.
std::optional<std::string> decodeText(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kQZPlaylistMaxBytes) return std::nullopt;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return decodeUTF16(bytes.subspan(2), false);
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return decodeUTF16(bytes.subspan(2), true);
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
    if (isValidUTF8(bytes)) return std::string(bytes.begin(), bytes.end());
    return decodeLatin1(bytes);
}

// Each break ends a line, so adjacent breaks give empty lines and a final break adds none:
// "a\r\nb\n" gives "a", "", "b". The views point into text, which must outlive them.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t breakLen = 0;
        if (b == '\n' || b == '\r' || b == '\v' || b == '\f') {
            breakLen = 1;
        } else if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            breakLen = 2;  // NEL
        } else if (b == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            breakLen = 3;  // line and paragraph separators
        }
        if (breakLen) {
            lines.push_back(text.substr(start, i - start));
            i += breakLen;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isAsciiSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isAsciiSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Folds with std::tolower on unsigned bytes, so in the C locale only ASCII letters match across
// case.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool isStreamAddress(std::string_view text) {
    for (std::string_view prefix : {std::string_view("http://"), std::string_view("https://")}) {
        if (startsWithIgnoringCase(text, prefix)) return text.size() > prefix.size();
    }
    return false;
}

// Refuses empty text, a bare fragment and any blank, control or DEL byte, so "a b.mp3" fails while
// bytes from 0x80 pass. Then "a:b" counts as a scheme but "a/b:c" does not, and the rest must
// parse as an ns::URL with an empty scheme.
bool isRelativeReference(std::string_view text) {
    if (text.empty() || text.front() == '#') return false;
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F) return false;
    // A colon before any "/", "?" or "#" makes a scheme.
    const std::size_t special = text.find_first_of(":/?#");
    if (special != std::string_view::npos && text[special] == ':') return false;
    const auto url = ns::URL::parse(text);
    return url && url->scheme().empty();
}

// Trims, drops tab, LF and CR anywhere, then writes each blank, control, non-ASCII or listed byte
// as "%" and two uppercase hex digits: "a b.mp3" becomes "a%20b.mp3", and the bytes C3 A9 become
// "%C3%A9". "%" is kept, so existing escapes are not encoded twice.
std::string encodedAddress(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string kept;
    for (char c : trim(text))
        if (c != '\t' && c != '\n' && c != '\r') kept.push_back(c);
    std::string out;
    out.reserve(kept.size());
    for (unsigned char c : kept) {
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
            c == '{' || c == '|' || c == '}') {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::optional<std::string> lowestNumberedEntry(std::string_view text, std::string_view key,
                                               const std::function<bool(std::string_view)>& accept) {
    std::optional<std::string> best;
    unsigned long long bestNumber = 0;
    for (std::string_view line : splitLines(text)) {
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view name = trim(line.substr(0, eq));
        if (!startsWithIgnoringCase(name, key)) continue;
        const std::string_view digits = name.substr(key.size());
        unsigned long long number = 0;
        bool numeric = true;
        for (char c : digits) {
            if (c < '0' || c > '9') {
                numeric = false;
                break;
            }
            constexpr auto kMax = std::numeric_limits<unsigned long long>::max();
            // Past (max − 9) / 10 another digit could overflow, so the number saturates at the
            // maximum and ranks after any ordinary entry.
            number = number > (kMax - 9) / 10 ? kMax : number * 10 + static_cast<unsigned>(c - '0');
        }
        if (!numeric) continue;
        const std::string_view value = trim(line.substr(eq + 1));
        // Filtered before ranking, so an unusable low-numbered entry does not hide a usable higher
        // one.
        if (!accept(value)) continue;
        if (!best || number < bestNumber) {
            best = std::string(value);
            bestNumber = number;
        }
    }
    return best;
}

}  // namespace qzplaylist

bool QZPlaylistParserProtocol::isAbsoluteEntry(std::string_view entry) { return qzplaylist::isStreamAddress(entry); }

bool QZPlaylistParserProtocol::isAbsoluteOrRelativeEntry(std::string_view entry) {
    return qzplaylist::isStreamAddress(entry) || qzplaylist::isRelativeReference(entry);
}

// Address-only formats judge each entry in encoded form, so "File1=a b.mp3" passes as "a%20b.mp3";
// firstEntry returns the raw trimmed value, so it is encoded again before resolving. Other formats
// are judged and resolved as written, so a blank there refuses the entry.
std::optional<ns::URL> QZPlaylistParserProtocol::streamURL(std::span<const std::uint8_t> bytes,
                                                           const ns::URL& playlistAddress) const {
    if (entriesAreAddresses()) {
        const auto entry = firstEntry(bytes, [](std::string_view e) {
            return isAbsoluteOrRelativeEntry(qzplaylist::encodedAddress(e));
        });
        if (!entry) return std::nullopt;
        return playlistAddress.resolve(qzplaylist::encodedAddress(*entry));
    }
    const auto entry = firstEntry(bytes, isAbsoluteOrRelativeEntry);
    if (!entry) return std::nullopt;
    return playlistAddress.resolve(*entry);
}

}  // namespace vantuo
