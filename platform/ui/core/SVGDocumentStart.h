#pragma once

// Whether bytes begin an SVG document, for the kind of a picture from
// outside (picture_worker::kindOf). Header-only: the worker and the program
// both tell kinds.

#include <cstddef>
#include <cstring>
#include <string_view>

namespace ui::picture_worker {

// How far into a picture its root element is looked for: past comments,
// instructions and a document type (an editor's comment of licence text or
// an internal subset of entities is a few kilobytes).
inline constexpr std::size_t kSVGPrologBytes = 64 * 1024;

namespace svg_start {

inline bool isPrologBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Past a document type from its "<!DOCTYPE": its literals, and an internal
// subset's declarations, literals and comments, up to its '>'; npos when it
// does not end within the text.
inline std::size_t pastDocumentType(std::string_view text, std::size_t i) {
    bool subset = false;
    for (i += 9; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            i = text.find(c, i + 1);
            if (i == std::string_view::npos) return i;
        } else if (subset && text.compare(i, 4, "<!--") == 0) {
            i = text.find("-->", i + 4);
            if (i == std::string_view::npos) return i;
            i += 2;
        } else if (c == '[') {
            subset = true;
        } else if (c == ']') {
            subset = false;
        } else if (c == '>' && !subset) {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

}  // namespace svg_start

// The root element, past a byte-order mark, blanks, comments, instructions
// and a document type within kSVGPrologBytes, is <svg> (of any prefix); or
// "<svg" stands within 4 KB of the first markup.
inline bool startsAnSVGDocument(const unsigned char* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size < kSVGPrologBytes ? size : kSVGPrologBytes);
    std::size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const auto skipBlanks = [&] {
        while (i < text.size() && svg_start::isPrologBlank(text[i])) ++i;
    };
    skipBlanks();
    if (i >= text.size() || text[i] != '<') return false;
    const std::size_t first = i;
    const std::size_t rest = size - first > 4096 ? first + 4096 : size;
    for (std::size_t at = first; at + 4 <= rest; ++at)
        if (std::memcmp(data + at, "<svg", 4) == 0) return true;
    while (i != std::string_view::npos && i < text.size()) {
        if (text.compare(i, 2, "<?") == 0) {
            i = text.find("?>", i + 2);
            if (i != std::string_view::npos) i += 2;
        } else if (text.compare(i, 4, "<!--") == 0) {
            i = text.find("-->", i + 4);
            if (i != std::string_view::npos) i += 3;
        } else if (text.compare(i, 9, "<!DOCTYPE") == 0) {
            i = svg_start::pastDocumentType(text, i);
        } else {
            break;
        }
        if (i != std::string_view::npos) skipBlanks();
    }
    if (i == std::string_view::npos || i >= text.size() || text[i] != '<') return false;
    std::size_t end = i + 1;
    while (end < text.size() && !svg_start::isPrologBlank(text[end]) && text[end] != '>' && text[end] != '/') ++end;
    const std::string_view name = text.substr(i + 1, end - i - 1);
    const std::size_t colon = name.find(':');
    return (colon == std::string_view::npos ? name : name.substr(colon + 1)) == "svg";
}

}  // namespace ui::picture_worker
