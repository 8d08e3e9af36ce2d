#pragma once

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
