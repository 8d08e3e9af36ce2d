/*
 * Draws a WebView's readable document as a vertical stack of text views inside a scroll view, with
 * tappable link controls over the linked words. The engine's document-changed handler calls
 * rebuild. rebuild styles each block into an attributed string, makes one TextBlockView per block
 * and records each link's byte range in that string. layoutSubviews then stacks the blocks at the
 * current width. It asks each block for the line rectangles of its link ranges and places one
 * WebLinkView per line a link covers. A tap goes back to the engine as clickLink with the link's
 * address.
 */
#include "web/views/WebPageView.h"

#include <cairo.h>
#include <pango/pango.h>

#include <algorithm>
#include <cmath>

#include "ui/core/TextContext.h"
#include "ui/core/TextLayout.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIFont.h"

namespace web {

namespace {

// Gaps in points: 12 between blocks and 4 between consecutive list items; then the indents for
// list nesting and quotes, and the padding inside a preformatted box.
constexpr double kBlockSpacing = 12;
constexpr double kListSpacing = 4;
constexpr double kListIndent = 22;
constexpr double kQuoteIndent = 14;
constexpr double kPrePadding = 8;

// Tries the names in order at this size and returns the first font found, else the fallback, which
// may be null.
ui::UIFontPtr firstFont(std::initializer_list<const char*> names, double size, ui::UIFontPtr fallback) {
    for (const char* name : names)
        if (auto font = ui::UIFont::fontWithName(name, size)) return font;
    return fallback;
}

ui::UIColorPtr textColor() { return ui::UIColor::colorWithWhite(0.13, 1); }
ui::UIColorPtr quoteColor() { return ui::UIColor::colorWithWhite(0.4, 1); }
ui::UIColorPtr linkColor() { return ui::UIColor::colorWithRGBA(0, 0.38, 0.85, 1); }

// Levels 4 to 6, and any other level, get 17, the body size; headings still differ by being bold.
double headingSize(int level) {
    switch (level) {
    case 1: return 26;
    case 2: return 22;
    case 3: return 19;
    default: return 17;
    }
}

// The block's text with its runs' styles; `links` gets each link run's
// byte range.
ui::NSAttributedString styledText(const TextBlock& block, std::vector<std::pair<std::size_t, std::size_t>>& links) {
    double size = 17;
    bool bold = false;
    auto colour = textColor();
    // Stays null unless a monospace font is found, so the system font fills in below.
    ui::UIFontPtr regular;
    switch (block.kind) {
    case TextBlock::Kind::Heading:
        size = headingSize(block.level);
        bold = true;
        break;
    case TextBlock::Kind::Quote: colour = quoteColor(); break;
    case TextBlock::Kind::Preformatted:
        size = 14;
        regular = firstFont({"DejaVu Sans Mono-Book", "DejaVuSansMono", "DejaVu Sans Mono", "Roboto Mono"}, size,
                            nullptr);
        break;
    default: break;
    }
    if (!regular) regular = ui::UIFont::systemFontOfSize(size);
    const auto boldFont = ui::UIFont::boldSystemFontOfSize(size);
    // Without an italic font, emphasis falls back to the regular face; without a bold-italic, it
    // falls back to bold.
    const auto italic = firstFont({"Roboto-Italic", "RadioSans-LightItalic"}, size, regular);
    const auto boldItalic = firstFont({"Roboto-BoldItalic"}, size, boldFont);

    ui::NSAttributedString text;
    for (const auto& run : block.runs) {
        ui::TextAttributes a;
        // In a heading every run is strong, so emphasis there uses bold-italic.
        const bool strong = bold || run.strong;
        a.font = strong && run.emphasis ? boldItalic : strong ? boldFont : run.emphasis ? italic : regular;
        a.foregroundColor = run.link ? linkColor() : colour;
        a.underline = run.link.has_value();
        ui::NSParagraphStyle paragraph;
        paragraph.lineBreakMode = ui::NSLineBreakMode::ByWordWrapping;
        // Headings keep single line height; other blocks get 1.15.
        paragraph.lineHeightMultiple = block.kind == TextBlock::Kind::Heading ? 1.0 : 1.15;
        a.paragraphStyle = paragraph;
        if (!run.link) {
            text.append(run.text, a);
            continue;
        }
        // The spaces around a link's words are not part of the link.
        const auto first = run.text.find_first_not_of(" \t\n");
        const auto last = run.text.find_last_not_of(" \t\n");
        ui::TextAttributes plain = a;
        plain.underline = false;
        // A link run of only spaces still records an empty (0, 0) range, so there stays one range
        // per link run, as rebuild indexes them.
        if (first == std::string::npos) {
            text.append(run.text, plain);
            links.emplace_back(0, 0);
            continue;
        }
        text.append(run.text.substr(0, first), plain);
        // Ranges are byte offsets in the whole block string. Example: after "Go " (3 bytes), a run
        // " Home " gives first 1 and last 4, a plain " " at byte 3, the link at bytes 4 to 8, then
        // a plain " ".
        const std::size_t begin = text.string().size();
        text.append(run.text.substr(first, last + 1 - first), a);
        links.emplace_back(begin, text.string().size());
        text.append(run.text.substr(last + 1), plain);
    }
    return text;
}

}  // namespace

// --- one block -----------------------------------------------------------------

TextBlockView::TextBlockView(const TextBlock& block, ui::NSAttributedString text)
    : kind_(block.kind), level_(block.level), text_(std::move(text)) {
    // Preformatted blocks sit on a light grey, rounded box; other blocks are transparent.
    setBackgroundColor(kind_ == TextBlock::Kind::Preformatted ? ui::UIColor::colorWithWhite(0.95, 1)
                                                              : ui::UIColor::clearColor());
    if (kind_ == TextBlock::Kind::Preformatted) layer().setCornerRadius(4);
    setAccessibilityLabel(block.kind == TextBlock::Kind::Heading ? "heading" : "text");
}

ui::CGRect TextBlockView::textFrame(double width) const {
    double left = 0, top = 0;
    switch (kind_) {
    // Levels 0 and 1 both indent one step of 22; level 3 indents 66.
    case TextBlock::Kind::ListItem: left = kListIndent * std::max(1, level_); break;
    case TextBlock::Kind::Quote: left = kQuoteIndent; break;
    case TextBlock::Kind::Preformatted: left = top = kPrePadding; break;
    default: break;
    }
    const double right = kind_ == TextBlock::Kind::Preformatted ? kPrePadding : 0;
    // Height is left 0 for the layout to give, and the width never drops below 1. Example: a
    // preformatted block 300 wide gets its text at (8, 8), 284 wide.
    return {left, top, std::max(1.0, width - left - right), 0};
}

// A new layout is made at the given width on each call, so sizing, drawing and link rectangles all
// wrap the text the same way.
std::shared_ptr<const ui::TextLayout> TextBlockView::layoutAt(double width) const {
    ui::TextLayoutParams params;
    params.numberOfLines = 0;
    params.lineBreakMode = ui::NSLineBreakMode::ByWordWrapping;
    params.width = textFrame(width).width();
    params.textColor = textColor();
    return ui::TextLayout::make(text_, params);
}

ui::CGSize TextBlockView::sizeThatFits(ui::CGSize size) const {
    const double pad = kind_ == TextBlock::Kind::Preformatted ? 2 * kPrePadding : 0;
    // Preformatted blocks add their top and bottom padding; the height is rounded up to whole
    // points.
    return {size.width, std::ceil(layoutAt(size.width)->size().height + pad)};
}

void TextBlockView::drawRect(cairo_t* cr, const ui::CGRect&) {
    const double width = bounds().width();
    const ui::CGRect frame = textFrame(width);
    auto laid = layoutAt(width);
    if (kind_ == TextBlock::Kind::ListItem) {
        // The bullet sits on the first line's baseline.
        ui::TextAttributes a;
        a.font = ui::UIFont::systemFontOfSize(17);
        a.foregroundColor = textColor();
        ui::TextLayoutParams params;
        // Items above level 1 get a white bullet and others a black one, placed 14 points left of
        // the text.
        auto bullet = ui::TextLayout::make(ui::NSAttributedString(level_ > 1 ? "\u25E6" : "\u2022", a), params);
        // Subtracting the two baselines lines the bullet up with the first text line whatever the
        // fonts' sizes.
        bullet->draw(cr, {frame.origin.x - 14, laid->firstBaseline() - bullet->firstBaseline()});
    } else if (kind_ == TextBlock::Kind::Quote) {
        // A quote gets a 3-point grey bar down its left edge.
        ui::UIColor::colorWithWhite(0.8, 1)->setSource(cr);
        cairo_rectangle(cr, 2, 0, 3, bounds().height());
        cairo_fill(cr);
    }
    laid->draw(cr, frame.origin);
}

std::vector<ui::CGRect> TextBlockView::rectsOfRange(std::size_t begin, std::size_t end) const {
    std::vector<ui::CGRect> rects;
    const double width = bounds().width();
    const ui::CGRect frame = textFrame(width);
    auto laid = layoutAt(width);
    // Pango calls on the shared layout are made under the text lock.
    std::lock_guard lock(ui::detail::textMutex());
    PangoLayoutIter* it = pango_layout_get_iter(laid->pangoLayout());
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
        const int lineBegin = line->start_index, lineEnd = line->start_index + line->length;
        // Clips the link's byte range to this line; lines it does not touch are skipped.
        const int from = std::max(static_cast<int>(begin), lineBegin), to = std::min(static_cast<int>(end), lineEnd);
        // continue in a do-while goes to the condition, so the iterator still moves on to the next
        // line.
        if (from >= to) continue;
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        int* ranges = nullptr;
        int count = 0;
        // Each pair of values is one horizontal stretch of the range on this line, in Pango units;
        // bidirectional text can give several.
        pango_layout_line_get_x_ranges(line, from, to, &ranges, &count);
        for (int i = 0; i < count; ++i) {
            const double x0 = ranges[2 * i] / double(PANGO_SCALE), x1 = ranges[2 * i + 1] / double(PANGO_SCALE);
            // Each rectangle takes the line's full logical height and lies in the block's own
            // space, shifted by the text frame.
            rects.push_back({frame.origin.x + x0, frame.origin.y + logical.y / double(PANGO_SCALE), x1 - x0,
                             logical.height / double(PANGO_SCALE)});
        }
        g_free(ranges);
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    return rects;
}

// --- a link ------------------------------------------------------------------

WebLinkView::WebLinkView(std::string text, std::string url) : url_(std::move(url)) {
    setAccessibilityLabel(std::move(text));
    // The accessibility label is the link's words and the value is its address.
    setAccessibilityValue(url_);
    setBackgroundColor(ui::UIColor::clearColor());
    layer().setCornerRadius(3);
}

void WebLinkView::setHighlighted(bool highlighted) {
    ui::UIControl::setHighlighted(highlighted);
    // The highlight tints with the link colour at low opacity.
    setBackgroundColor(highlighted ? ui::UIColor::colorWithRGBA(0, 0.38, 0.85, 0.15) : ui::UIColor::clearColor());
}

// --- the page ----------------------------------------------------------------

WebPageView::WebPageView() : engine_(WebView::create()) {
    setBackgroundColor(ui::UIColor::whiteColor());
    setAlwaysBounceVertical(true);
    setShowsHorizontalScrollIndicator(false);
    // The engine outlives no page view: it is owned here, and the handler
    // goes with the view.
    engine_->setDocumentChangedHandler([this] { rebuild(); });
}

// After this the engine holds no handler that refers to this view.
WebPageView::~WebPageView() { engine_->setDocumentChangedHandler(nullptr); }

void WebPageView::rebuild() {
    // Old block and link views leave the view tree before blocks_ is emptied.
    for (auto& block : blocks_) {
        block.view->removeFromSuperview();
        for (auto& link : block.linkViews) link->removeFromSuperview();
    }
    blocks_.clear();
    for (const auto& source : engine_->document().blocks) {
        std::vector<std::pair<std::size_t, std::size_t>> ranges;
        auto text = styledText(source, ranges);
        Block block;
        block.view = ui::UIView::make<TextBlockView>(source, text);
        // r steps through ranges, which holds one entry per link run, in step with the link runs
        // here; empty ranges, from whitespace-only links, get no link entry.
        std::size_t r = 0;
        for (const auto& run : source.runs) {
            if (!run.link) continue;
            const auto [begin, end] = ranges[r];
            // The link's text comes from the styled string, so it is the run's words without the
            // spaces around them.
            if (begin < end) block.links.push_back({begin, end, text.string().substr(begin, end - begin), *run.link});
            ++r;
        }
        addSubview(block.view);
        blocks_.push_back(std::move(block));
    }
    // -1 never equals a real width, so the next layout places the new blocks even if the width is
    // unchanged; the page also scrolls back to the top.
    laidOutWidth_ = -1;
    setContentOffset({0, 0});
    setNeedsLayout();
}

void WebPageView::layoutSubviews() {
    ui::UIScrollView::layoutSubviews();
    const double width = bounds().width();
    // Later calls at the same width do nothing.
    if (width == laidOutWidth_) return;
    laidOutWidth_ = width;
    const double textWidth = std::max(1.0, width - 2 * kMargin);
    double y = kMargin;
    TextBlock::Kind previous = TextBlock::Kind::Paragraph;
    bool first = true;
    const auto& sources = engine_->document().blocks;
    // Stops at the shorter of blocks_ and the document's blocks.
    for (std::size_t i = 0; i < blocks_.size() && i < sources.size(); ++i) {
        auto& block = blocks_[i];
        const auto kind = sources[i].kind;
        if (!first)
            y += kind == TextBlock::Kind::ListItem && previous == TextBlock::Kind::ListItem ? kListSpacing
                                                                                          : kBlockSpacing;
        first = false;
        previous = kind;
        // Height comes from wrapping at textWidth, which is the page width less both margins.
        const double height = block.view->sizeThatFits({textWidth, 0}).height;
        block.view->setFrame({kMargin, y, textWidth, height});
        y += height;

        // The link areas follow the text: one control per line a link spans,
        // over the text, in the page's space.
        for (auto& link : block.linkViews) link->removeFromSuperview();
        block.linkViews.clear();
        for (const auto& link : block.links) {
            for (const auto& rect : block.view->rectsOfRange(link.begin, link.end)) {
                auto control = ui::UIView::make<WebLinkView>(link.text, link.url);
                control->setFrame(rect.offsetBy(block.view->frame().origin.x, block.view->frame().origin.y));
                // The control holds the engine weakly and keeps its own copy of the address, so a
                // tap after the page is gone does nothing.
                std::weak_ptr<WebView> engine = engine_;
                const std::string url = link.url;
                control->addTarget([engine, url](ui::UIControl&, ui::UIEvent*) {
                    if (auto e = engine.lock()) e->clickLink(url);
                }, ui::UIControlEventTouchUpInside);
                addSubview(control);
                block.linkViews.push_back(control);
            }
        }
    }
    // Content height is the stacked blocks plus a bottom margin.
    setContentSize({width, y + kMargin});
}

// The pointers stay owned through blocks_, and they are replaced on each layout at a new width and
// on each rebuild.
std::vector<WebLinkView*> WebPageView::linkViews() const {
    std::vector<WebLinkView*> out;
    for (const auto& block : blocks_)
        for (const auto& link : block.linkViews) out.push_back(link.get());
    return out;
}

}  // namespace web
