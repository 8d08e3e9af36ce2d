#pragma once

// What every line the programs print keeps to, whatever outside text it
// carries: a bounded length, no control characters, and no direction
// control but the first-strong isolates the program puts around outside
// text, each closed. A check for tests that read what a program printed,
// and for the log watch every test program keeps.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/TerminalText.h"

namespace vantuo::test {

struct PrintedLineRules {
    std::size_t maxCharacters = ns::kLineCharacters;
    // A log message before its writer makes it terminal-safe may hold
    // control characters; a printed line may not.
    bool controlsAllowed = false;
};

// Why `line` (without its line break) breaks the rules, or an empty string.
// `isolatedFrom`, when given, is text that must stand inside an isolate
// wherever the line carries it.
inline std::string printedLineFault(std::string_view line, PrintedLineRules rules = {},
                                    std::string_view isolatedFrom = {}) {
    std::size_t characters = 0, depth = 0;
    for (std::size_t i = 0; i < line.size();) {
        if (!isolatedFrom.empty() && depth == 0 && line.substr(i, isolatedFrom.size()) == isolatedFrom)
            return "outside text outside an isolate at byte " + std::to_string(i);
        const auto c = static_cast<unsigned char>(line[i]);
        const std::size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || i + length > line.size()) return "a byte that is no UTF-8 at byte " + std::to_string(i);
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(line[i + k]) & 0xC0) != 0x80)
                return "a byte that is no UTF-8 at byte " + std::to_string(i + k);
        char32_t code = length == 1 ? c : c & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(line[i + k]) & 0x3F);
        const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
        if (control && !rules.controlsAllowed)
            return "control character " + std::to_string(unsigned(code)) + " at byte " + std::to_string(i);
        if ((code >= 0x202A && code <= 0x202E) || code == 0x2066 || code == 0x2067)
            return "a direction control that reorders at byte " + std::to_string(i);
        if (code == 0x2068) ++depth;
        if (code == 0x2069) {
            if (depth == 0) return "an isolate closed that was not open at byte " + std::to_string(i);
            --depth;
        }
        ++characters;
        i += length;
    }
    if (depth != 0) return "an isolate left open";
    if (characters > rules.maxCharacters)
        return std::to_string(characters) + " characters, more than " + std::to_string(rules.maxCharacters);
    return {};
}

// Every fault of a program's output, line by line, each with the beginning
// of its line.
inline std::vector<std::string> printedLinesFaults(std::string_view output, std::string_view isolatedFrom = {}) {
    std::vector<std::string> faults;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        const std::string_view line = output.substr(start, end - start);
        if (const std::string fault = printedLineFault(line, {}, isolatedFrom); !fault.empty())
            faults.push_back(fault + ": " + std::string(line.substr(0, 160)));
        start = end + 1;
    }
    return faults;
}

}  // namespace vantuo::test
