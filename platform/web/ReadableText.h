#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/URL.h"

namespace web {

// A stretch of text in one style; a link run carries its absolute address.
struct TextRun {
    std::string text;
    std::optional<std::string> link;
    bool strong = false;
    bool emphasis = false;
    bool operator==(const TextRun&) const = default;
};

// One block of the page, in reading order.
struct TextBlock {
    enum class Kind { Paragraph, Heading, ListItem, Preformatted, Quote };
    Kind kind = Kind::Paragraph;
    int level = 0;  // heading 1-6; list nesting depth
    std::vector<TextRun> runs;
    std::string text() const;
    bool operator==(const TextBlock&) const = default;
};

struct Link {
    std::string text;
    std::string url;
};

// A page as readable text: what the web view shows in its scroll view.
struct ReadableText {
    std::string title;
    std::vector<TextBlock> blocks;

    // Blocks separated by blank lines (list items by single lines).
    std::string plainText() const;
    std::vector<Link> links() const;
    bool empty() const { return blocks.empty(); }
};

// What a page shows at most: the view lays out every block on the main
// thread whenever its width changes, so a page of megabytes (a legal text
// served whole, or a hostile one) would stop the screen. A long privacy
// policy has some 60,000 characters in a few hundred blocks. Past either
// bound the text ends with a block "…".
inline constexpr std::size_t kMaxReadableBytes = 100'000;
inline constexpr std::size_t kMaxReadableBlocks = 1'000;
// Of a longer document only the first megabyte is parsed.
inline constexpr std::size_t kMaxParsedHTMLBytes = 1'000'000;

// Turns an HTML document into readable text with libxml2's HTML parser:
// no network access, no external entities, errors recovered. Scripts,
// styles, templates, embedded objects and frames are dropped (their
// addresses are never fetched); an image is shown by its alt text. Links
// are resolved against `base` (or the page's <base href>). `charset` is the
// response's, when it named one.
ReadableText readableTextFromHTML(std::string_view html, const ns::URL& base, const std::string& charset = {});
// Plain text shown as it is, one preformatted block.
ReadableText readableTextFromPlainText(std::string_view text);

}  // namespace web
