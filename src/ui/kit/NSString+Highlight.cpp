/*
 * Builds an attributed copy of a text with the words of a search set in bold. highlightedForString
 * splits the search at spaces. For each word it walks the text one code point at a time, asking
 * matchAt for a case-folded match there. Each match gets the bold face that boldVariant derives
 * from the given font, and the scan resumes after the match. boldVariant keeps one derived
 * descriptor per font name in a function-local map, so every size of a face shares one lookup.
 */
#include "ui/kit/NSString+Highlight.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <map>
#include <optional>

namespace vantuo {

namespace {

// The bold face of a font, found once per font name.
ui::UIFontPtr boldVariant(const ui::UIFont& font) {
    // A failed derivation is stored as null too, so later calls for that name go straight to the
    // bold system font.
    static std::map<std::string, ui::UIFontDescriptorPtr> descriptors;
    auto it = descriptors.find(font.fontName());
    if (it == descriptors.end()) {
        auto base = font.fontDescriptor();
        auto bold = base ? base->fontDescriptorWithSymbolicTraits(base->symbolicTraits() | ui::UIFontDescriptorTraitBold)
                         : nullptr;
        it = descriptors.emplace(font.fontName(), std::move(bold)).first;
    }
    if (!it->second) return ui::UIFont::boldSystemFontOfSize(font.pointSize());
    return ui::UIFont::fontWithDescriptor(*it->second, font.pointSize());
}

// The byte length of `needle` matched at `at` in `text`, comparing case-
// folded code points; nullopt when it does not match there.
std::optional<std::size_t> matchAt(const std::string& text, std::size_t at, const std::string& needle) {
    const auto* t = reinterpret_cast<const uint8_t*>(text.data());
    const auto* n = reinterpret_cast<const uint8_t*>(needle.data());
    int32_t ti = static_cast<int32_t>(at), ni = 0;
    const int32_t tl = static_cast<int32_t>(text.size()), nl = static_cast<int32_t>(needle.size());
    while (ni < nl) {
        if (ti >= tl) return std::nullopt;
        UChar32 a = 0, b = 0;
        U8_NEXT(t, ti, tl, a);
        U8_NEXT(n, ni, nl, b);
        if (a < 0 || b < 0) return std::nullopt;
        // Folding compares whole code points, so the text and the needle may differ in bytes: the
        // needle "k" matches the Kelvin sign, giving a length of 3.
        if (u_foldCase(a, U_FOLD_CASE_DEFAULT) != u_foldCase(b, U_FOLD_CASE_DEFAULT)) return std::nullopt;
    }
    return static_cast<std::size_t>(ti) - at;
}

}  // namespace

ui::NSAttributedStringPtr highlightedForString(const std::string& text, const std::string& search,
                                               const ui::UIFontPtr& font) {
    auto result = std::make_shared<ui::NSAttributedString>(text);
    if (!font) return result;
    ui::TextAttributes bold;
    bold.font = boldVariant(*font);
    std::size_t start = 0;
    while (start <= search.size()) {
        const auto space = search.find(' ', start);
        const std::string word = search.substr(start, space == std::string::npos ? std::string::npos : space - start);
        start = space == std::string::npos ? search.size() + 1 : space + 1;
        // Doubled or edge spaces give empty words; matchAt would match those with length 0, and
        // the scan would never advance.
        if (word.empty()) continue;
        for (std::size_t at = 0; at < text.size();) {
            if (auto length = matchAt(text, at, word)) {
                result->addAttributes(bold, ui::NSMakeRange(at, *length));
                at += *length;
            } else {
                // Next character start.
                ++at;
                while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
            }
        }
    }
    return result;
}

}  // namespace vantuo
