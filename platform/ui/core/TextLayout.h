#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "ui/core/Geometry.h"
#include "ui/core/NSAttributedString.h"

typedef struct _cairo cairo_t;
typedef struct _PangoLayout PangoLayout;

namespace ui {

// What a piece of text is laid out with; the label's own settings fill in
// what the attributed text leaves unset.
struct TextLayoutParams {
    UIFontPtr font;                 // default font (system 17 when null)
    UIColorPtr textColor;           // default colour (black when null)
    NSTextAlignment alignment = NSTextAlignment::Natural;
    NSLineBreakMode lineBreakMode = NSLineBreakMode::ByTruncatingTail;
    int numberOfLines = 1;          // 0 = as many as needed
    CGFloat width = -1;             // wrap/truncate width in points; < 0 = unbounded
    CGFloat height = -1;            // lines that would not fit are dropped; < 0 = unbounded
    double fontScale = 1.0;         // every font shrunk by this (fit-to-width labels)
};

// The most characters one text is laid out with. Text from outside (a
// description, a title) can be megabytes, and Pango's work and memory grow
// with it on the main thread; a screen shows a few thousand characters at
// most. Labels and text views keep their text cut to this, with an
// ellipsis, and every layout is made of at most this much, whatever view
// asks.
inline constexpr std::size_t kMaxLaidOutCharacters = 8000;
// The same for lines: a text of nothing but line breaks is short in
// characters and thousands of lines tall, each a line Pango lays out and a
// view draws. 250 lines are some four screens of the pad's text; the cut
// comes before the 251st.
inline constexpr std::size_t kMaxLaidOutLines = 250;
std::string boundedForLayout(std::string text);
// The same for attributed text: the kept part keeps its attributes, the
// ellipsis takes those where the cut is. The same pointer when it fits.
NSAttributedStringPtr boundedForLayout(NSAttributedStringPtr text);

// Text laid out by Pango in points. Measurement and drawing use the same
// object, so a label's size and what it paints agree at any scale: metrics
// are unhinted and glyph positions not rounded.
class TextLayout {
public:
    // Cached by text, attributes and parameters (a cache shared by layout
    // and drawing; main thread), bounded both by the layouts it keeps and by
    // the bytes they hold: a long text's layout holds a hundred kilobytes,
    // and a text field lays out every edit of what is typed into it.
    static std::shared_ptr<const TextLayout> make(const NSAttributedString& text, const TextLayoutParams& params);
    static std::shared_ptr<const TextLayout> make(const std::string& text, const TextLayoutParams& params);
    static constexpr std::size_t kCacheCountLimit = 1024;
    static constexpr std::size_t kCacheByteLimit = 8u << 20;
    // Number of layouts built (cache misses), for tests and benchmarks.
    static std::uint64_t buildCount();
    // Lines laid out by those builds, the beginnings of long texts tried
    // and the cut's own layouts included, for tests: a label that keeps a
    // few lines lays out about that many, whatever the text's length.
    static std::uint64_t linesLaidOut();
    // The bytes the cached layouts hold, as bytes() counts them.
    static std::size_t cachedBytes();
    static void clearCache();

    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    // The ink-independent size: widest line and total line height, in points.
    CGSize size() const { return size_; }
    int lineCount() const { return lineCount_; }
    // From the top of the layout to the first and last lines' baselines.
    CGFloat firstBaseline() const { return firstBaseline_; }
    CGFloat lastBaseline() const { return lastBaseline_; }
    bool isTruncated() const { return truncated_; }
    // The memory the layout holds (its text, glyphs, attributes and lines),
    // counted from what Pango keeps for it; what a cache weighs it by.
    std::size_t bytes() const { return bytes_; }
    // The visible text of each line (after truncation, with the ellipsis).
    std::vector<std::string> lines() const;

    // Draws with the layout's top-left at `origin` (text without a colour of
    // its own in the parameters' colour); `alpha` multiplies the colours.
    void draw(cairo_t* cr, CGPoint origin, double alpha = 1.0) const;
    // Draws every glyph in one colour (text shadows).
    void drawInColor(cairo_t* cr, CGPoint origin, const UIColor& color) const;

    PangoLayout* pangoLayout() const { return layout_; }

    explicit TextLayout(PangoLayout* layout, const TextLayoutParams& params, bool truncated);

private:
    // A layout of the text, its lines cut to the parameters and the bound.
    static std::shared_ptr<const TextLayout> build(const NSAttributedString& text, const TextLayoutParams& params);

    PangoLayout* layout_;
    CGSize size_;
    int lineCount_ = 0;
    CGFloat firstBaseline_ = 0;
    CGFloat lastBaseline_ = 0;
    bool truncated_ = false;
    std::size_t bytes_ = 0;
    UIColorPtr color_;  // for text without a colour of its own
};

using TextLayoutPtr = std::shared_ptr<const TextLayout>;

// One-line convenience: the size of `text` in `font`.
CGSize sizeOfText(const std::string& text, const UIFontPtr& font, CGFloat maxWidth = -1, int numberOfLines = 1);

}  // namespace ui
