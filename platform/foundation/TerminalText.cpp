#include "foundation/TerminalText.h"

#include <cstdint>

namespace ns {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
constexpr std::string_view kFirstStrongIsolate = "\xE2\x81\xA8";
constexpr std::string_view kPopDirectionalIsolate = "\xE2\x81\xA9";

// The length of the valid UTF-8 sequence at `i` and its code point, or 0.
std::size_t utf8SequenceAt(std::string_view text, std::size_t i, char32_t& codePoint) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, codePoint = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string terminalSafe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t length = utf8SequenceAt(text, i, c);
        if (length == 0) {
            out += kReplacementCharacter;  // one lone or stray byte
            ++i;
        } else {
            if (isControl(c))
                out += kReplacementCharacter;
            else
                out.append(text.substr(i, length));
            i += length;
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
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // a continuation byte
        if (characters == maxCharacters) return std::string(text.substr(0, i)) + "\xE2\x80\xA6";
        ++characters;
    }
    return std::string(text);
}

std::string shownInSentence(std::string_view text, std::size_t maxCharacters) {
    return isolated(cutWithEllipsis(terminalSafe(text), maxCharacters));
}

}  // namespace ns
