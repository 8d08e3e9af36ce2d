#include "foundation/TerminalText.h"

#include "foundation/Codec.h"

namespace ns {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
constexpr std::string_view kFirstStrongIsolate = "\xE2\x81\xA8";
constexpr std::string_view kPopDirectionalIsolate = "\xE2\x81\xA9";

}  // namespace

std::string terminalSafe(std::string_view text) {
    // Valid UTF-8 first (every stray byte one U+FFFD), so that a C1 control
    // can only stand as its two-byte form.
    const std::string valid = Codec::sanitizeUTF8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto c = static_cast<unsigned char>(valid[i]);
        if (c < 0x20 || c == 0x7F) {
            out += kReplacementCharacter;
        } else if (c == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
            out += kReplacementCharacter;  // U+0080..U+009F
            ++i;
        } else {
            out.push_back(valid[i]);
        }
    }
    return out;
}

std::string isolated(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2 * kFirstStrongIsolate.size());
    out += kFirstStrongIsolate;
    std::size_t open = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // LRI, RLI, FSI and PDI are E2 81 A6..A9.
        if (text[i] == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x81') {
            const auto last = static_cast<unsigned char>(text[i + 2]);
            if (last >= 0xA6 && last <= 0xA8) {
                ++open;
            } else if (last == 0xA9) {
                if (open == 0) {
                    i += 2;  // would close the outer isolate
                    continue;
                }
                --open;
            }
        }
        out.push_back(text[i]);
    }
    for (; open > 0; --open) out += kPopDirectionalIsolate;
    out += kPopDirectionalIsolate;
    return out;
}

std::string terminalQuoted(std::string_view text) { return isolated(terminalSafe(text)); }

std::string cutWithEllipsis(std::string_view text, std::size_t maxCharacters) {
    std::size_t characters = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (characters == maxCharacters) return std::string(text.substr(0, i)) + "\xE2\x80\xA6";
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // A character is its lead byte and the continuation bytes that
        // follow it, so a cut never splits one; a stray byte counts as one,
        // so text that is no UTF-8 is cut too.
        std::size_t next = i + 1;
        while (next < text.size() && next < i + length && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
            ++next;
        i = next;
        ++characters;
    }
    return std::string(text);
}

std::string quotedInLog(std::string_view text, std::size_t maxCharacters) {
    return cutWithEllipsis(text, maxCharacters);
}

std::string shownInSentence(std::string_view text, std::size_t maxCharacters) {
    return isolated(cutWithEllipsis(terminalSafe(text), maxCharacters));
}

}  // namespace ns
