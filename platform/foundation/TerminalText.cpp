#include "foundation/TerminalText.h"

#include <algorithm>
#include <vector>

#include "foundation/Codec.h"

namespace ns {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
constexpr std::string_view kFirstStrongIsolate = "\xE2\x81\xA8";
constexpr std::string_view kPopDirectionalIsolate = "\xE2\x81\xA9";

// What becomes of the direction controls in a text.
enum class DirectionControls {
    Kept,       // on the screen, which lays out isolates as they are meant
    Balanced,   // a line: only first-strong isolates with their closers stay
    Replaced,   // a quote: none stays
};

enum class CharacterKind { Plain, Control, Embedding, Isolate, FirstStrongIsolate, PopIsolate };

// The kind of the character at `i` of valid UTF-8 text, and its length.
// The line and paragraph separators (U+2028, U+2029) count as controls: a
// terminal may break the line there, and a paragraph's end closes every
// isolate the line opened.
CharacterKind kindAt(std::string_view text, std::size_t i, std::size_t& length) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
    length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (c < 0x20 || c == 0x7F) return CharacterKind::Control;
    if (c == 0xC2 && next(1) <= 0x9F) return CharacterKind::Control;  // U+0080..U+009F
    if (c != 0xE2) return CharacterKind::Plain;
    if (next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) return CharacterKind::Control;  // U+2028, U+2029
    if (next(1) == 0x80 && next(2) >= 0xAA && next(2) <= 0xAE) return CharacterKind::Embedding;  // U+202A..U+202E
    if (next(1) != 0x81) return CharacterKind::Plain;
    switch (next(2)) {
        case 0xA6:
        case 0xA7: return CharacterKind::Isolate;  // U+2066, U+2067
        case 0xA8: return CharacterKind::FirstStrongIsolate;
        case 0xA9: return CharacterKind::PopIsolate;
        default: return CharacterKind::Plain;
    }
}

// Where the first-strong isolates and closers of `text` without a partner
// are, in order.
std::vector<std::size_t> unpairedIsolates(std::string_view text) {
    std::vector<std::size_t> unpaired, open;
    for (std::size_t i = 0, length = 1; i < text.size(); i += length) {
        const CharacterKind kind = kindAt(text, i, length);
        if (kind == CharacterKind::FirstStrongIsolate) {
            open.push_back(i);
        } else if (kind == CharacterKind::PopIsolate) {
            if (open.empty())
                unpaired.push_back(i);
            else
                open.pop_back();
        }
    }
    unpaired.insert(unpaired.end(), open.begin(), open.end());
    std::sort(unpaired.begin(), unpaired.end());
    return unpaired;
}

// The first `maxCharacters` characters of the text made valid UTF-8 (every
// stray byte one U+FFFD), "…" for the rest. Made valid before it is cut, so
// that the bound counts the characters that are printed: four stray bytes
// count as one character of the bytes but print as four replacements. Only
// the beginning that can hold the bound is read (a character is at most four
// bytes), so a megabyte of text costs what its quote costs.
std::string validBeginning(std::string_view text, std::size_t maxCharacters) {
    const std::size_t enough = maxCharacters < text.size() / 4 ? (maxCharacters + 1) * 4 : text.size();
    return cutWithEllipsis(Codec::sanitizeUTF8(text.substr(0, enough)), maxCharacters);
}

std::string replaceControls(std::string_view text, DirectionControls directions) {
    // Valid UTF-8 first (every stray byte one U+FFFD), so that a C1 control
    // can only stand as its two-byte form.
    const std::string valid = Codec::sanitizeUTF8(text);
    const std::vector<std::size_t> unpaired =
        directions == DirectionControls::Balanced ? unpairedIsolates(valid) : std::vector<std::size_t>{};
    auto nextUnpaired = unpaired.begin();
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0, length = 1; i < valid.size(); i += length) {
        const CharacterKind kind = kindAt(valid, i, length);
        bool replace = kind == CharacterKind::Control;
        if (kind != CharacterKind::Plain && kind != CharacterKind::Control && directions != DirectionControls::Kept) {
            const bool pairable = kind == CharacterKind::FirstStrongIsolate || kind == CharacterKind::PopIsolate;
            const bool isUnpaired = nextUnpaired != unpaired.end() && *nextUnpaired == i;
            if (isUnpaired) ++nextUnpaired;
            replace = directions == DirectionControls::Replaced || !pairable || isUnpaired;
        }
        if (replace)
            out += kReplacementCharacter;
        else
            out.append(valid, i, length);
    }
    return out;
}

}  // namespace

std::string terminalSafe(std::string_view text) { return replaceControls(text, DirectionControls::Balanced); }

std::string terminalLine(std::string_view line) {
    return replaceControls(validBeginning(line, kLineCharacters), DirectionControls::Balanced);
}

std::string quotedInLog(std::string_view text, std::size_t maxCharacters) {
    std::string out(kFirstStrongIsolate);
    out += replaceControls(validBeginning(text, maxCharacters), DirectionControls::Replaced);
    out += kPopDirectionalIsolate;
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

std::string shownInSentence(std::string_view text, std::size_t maxCharacters) {
    return isolated(replaceControls(validBeginning(text, maxCharacters), DirectionControls::Kept));
}

}  // namespace ns
