/*
 * Keeps attributed text as the string plus a list of runs, each a byte range with its attributes,
 * which only grows: runs are never split, trimmed or joined, so overlapping ranges stay as
 * separate entries. attributesAtIndex settles overlaps by merging the covering runs in list order.
 * hash and operator== both walk the runs in that same order, so two strings that look alike but
 * were built with different run lists count as different.
 */
#include "ui/core/NSAttributedString.h"

#include <functional>

namespace ui {

namespace {
// Mixes v into seed using a fixed constant and shifted copies of seed, so the result depends on
// the order in which values are combined.
void combine(std::size_t& seed, std::size_t v) { seed ^= v + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); }

// Fonts are hashed by name and point size and colours by hex string, so equal values held in
// different objects hash alike. The background term is multiplied by 3 so that one colour hashes
// differently as foreground than as background.
std::size_t hashAttributes(const TextAttributes& a) {
    std::size_t h = 0;
    if (a.font) {
        combine(h, std::hash<std::string>()(a.font->fontName()));
        combine(h, std::hash<double>()(a.font->pointSize()));
    }
    if (a.foregroundColor) combine(h, std::hash<std::string>()(a.foregroundColor->hexString()));
    if (a.backgroundColor) combine(h, std::hash<std::string>()(a.backgroundColor->hexString()) * 3);
    if (a.paragraphStyle) {
        const auto& p = *a.paragraphStyle;
        combine(h, std::size_t(p.alignment) * 31 + std::size_t(p.lineBreakMode));
        combine(h, std::hash<double>()(p.lineSpacing));
        combine(h, std::hash<double>()(p.lineHeightMultiple));
        combine(h, std::hash<double>()(p.minimumLineHeight) ^ std::hash<double>()(p.maximumLineHeight));
        combine(h, std::hash<double>()(p.firstLineHeadIndent));
    }
    if (a.kern) combine(h, std::hash<double>()(*a.kern));
    // Packed as 2×underline + strikethrough, so each of the four combinations gives its own value.
    combine(h, std::size_t(a.underline) * 2 + std::size_t(a.strikethrough));
    return h;
}

// Two nulls match; one null against a font does not; otherwise fonts compare by value.
bool sameFont(const UIFontPtr& a, const UIFontPtr& b) { return a == b || (a && b && *a == *b); }

bool sameAttributes(const TextAttributes& a, const TextAttributes& b) {
    return sameFont(a.font, b.font) && sameColor(a.foregroundColor, b.foregroundColor) &&
           sameColor(a.backgroundColor, b.backgroundColor) && a.paragraphStyle == b.paragraphStyle && a.kern == b.kern &&
           a.underline == b.underline && a.strikethrough == b.strikethrough;
}

// Each set field of `from` overrides the earlier value and unset ones keep it. Underline and
// strikethrough are ORed, so once any covering run sets them, a later run cannot clear them.
void merge(TextAttributes& into, const TextAttributes& from) {
    if (from.font) into.font = from.font;
    if (from.foregroundColor) into.foregroundColor = from.foregroundColor;
    if (from.backgroundColor) into.backgroundColor = from.backgroundColor;
    if (from.paragraphStyle) into.paragraphStyle = from.paragraphStyle;
    if (from.kern) into.kern = from.kern;
    into.underline = into.underline || from.underline;
    into.strikethrough = into.strikethrough || from.strikethrough;
}
}  // namespace

// Empty text gets no run, so attributes given with empty text are dropped.
NSAttributedString::NSAttributedString(std::string text, TextAttributes attributes) : text_(std::move(text)) {
    if (!text_.empty()) runs_.push_back({{0, text_.size()}, std::move(attributes)});
}

void NSAttributedString::addAttributes(const TextAttributes& attributes, NSRange range) {
    // The range is clamped to the text. With length 10, {8, 5} becomes {8, 2}; a start at or past
    // the end, or a zero length, adds nothing.
    if (range.location >= text_.size()) return;
    range.length = std::min(range.length, text_.size() - range.location);
    if (range.length == 0) return;
    // Appended last, so it wins where it overlaps earlier runs without splitting them.
    runs_.push_back({range, attributes});
}

void NSAttributedString::append(const NSAttributedString& other) {
    const std::size_t offset = text_.size();
    text_ += other.text_;
    // Runs of `other` are shifted by the old length: "ab" + "cd" moves cd's run {0, 2} to {2, 2}.
    for (auto run : other.runs_) {
        run.range.location += offset;
        runs_.push_back(std::move(run));
    }
}

void NSAttributedString::append(const std::string& text, const TextAttributes& attributes) {
    append(NSAttributedString(text, attributes));
}

TextAttributes NSAttributedString::attributesAtIndex(std::size_t index) const {
    TextAttributes out;
    // Linear in the number of runs; an index no run covers gives default attributes.
    for (const auto& run : runs_)
        if (index >= run.range.location && index < run.range.end()) merge(out, run.attributes);
    return out;
}

NSRange NSAttributedString::rangeOfString(const std::string& needle) const {
    const auto at = text_.find(needle);
    // An empty needle also gives {npos, 0}, although find would report 0.
    if (at == std::string::npos || needle.empty()) return {std::string::npos, 0};
    return {at, needle.size()};
}

std::size_t NSAttributedString::hash() const {
    std::size_t h = std::hash<std::string>()(text_);
    for (const auto& run : runs_) {
        // location×7919 + length keeps {1, 0} and {0, 1} apart.
        combine(h, run.range.location * 7919 + run.range.length);
        combine(h, hashAttributes(run.attributes));
    }
    return h;
}

bool NSAttributedString::operator==(const NSAttributedString& o) const {
    if (text_ != o.text_ || runs_.size() != o.runs_.size()) return false;
    // Runs are compared pairwise in list order.
    for (std::size_t i = 0; i < runs_.size(); ++i)
        if (!(runs_[i].range == o.runs_[i].range) || !sameAttributes(runs_[i].attributes, o.runs_[i].attributes))
            return false;
    return true;
}

}  // namespace ui
