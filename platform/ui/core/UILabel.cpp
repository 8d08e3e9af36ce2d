/*
 * A label that lays out its plain or attributed text with TextLayout and draws it clipped to its
 * bounds. Setters store a property and then either redraw, or go through textChanged when the
 * text's size may change. params gathers the font, colour, alignment and line settings for each
 * layout, and content() supplies the string, building a plain attributed copy lazily.
 * currentLayout fits the bounds at effectiveFontSize, and textRectForBounds centres it vertically;
 * drawRect and the baseline queries both use these two.
 */
#include "ui/core/UILabel.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>

namespace ui {

namespace {
// The default font is built once and shared by every label that sets no font of its own.
UIFontPtr defaultFont() {
    static const UIFontPtr font = UIFont::systemFontOfSize(17);
    return font;
}
CGSize ceilSize(CGSize s) { return {std::ceil(s.width), std::ceil(s.height)}; }
}  // namespace

UILabel::UILabel() {
    setUserInteractionEnabled(false);
    setContentMode(UIViewContentMode::Redraw);
    setIsAccessibilityElement(true);
}

UILabel::UILabel(const CGRect& frame) : UILabel() { setFrame(frame); }

void UILabel::textChanged() {
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void UILabel::setText(std::string text) {
    // The text is bounded before the comparison, so a text equal to the current one after bounding
    // does nothing. The early return is skipped when attributed text is set, because plain text
    // replaces it.
    text = boundedForLayout(std::move(text));
    if (text == text_ && !attributedText_) return;
    text_ = std::move(text);
    attributedText_.reset();
    plainStale_ = true;
    textChanged();
}

void UILabel::setAttributedText(NSAttributedStringPtr text) {
    attributedText_ = boundedForLayout(std::move(text));
    // text_ mirrors the attributed string so that accessibilityLabel reads it. There is no
    // equality check here, so every call causes a new layout.
    text_ = attributedText_ ? attributedText_->string() : std::string();
    plainStale_ = true;
    textChanged();
}

void UILabel::setFont(UIFontPtr font) {
    font_ = std::move(font);
    textChanged();
}
void UILabel::setTextColor(UIColorPtr color) {
    textColor_ = std::move(color);
    setNeedsDisplay();
}
void UILabel::setHighlightedTextColor(UIColorPtr color) {
    highlightedTextColor_ = std::move(color);
    setNeedsDisplay();
}
void UILabel::setHighlighted(bool h) {
    highlighted_ = h;
    setNeedsDisplay();
}
void UILabel::setEnabled(bool e) {
    enabled_ = e;
    setNeedsDisplay();
}
void UILabel::setTextAlignment(NSTextAlignment a) {
    alignment_ = a;
    setNeedsDisplay();
}
void UILabel::setNumberOfLines(int n) {
    // A negative count is clamped to 0, the same as unlimited lines.
    numberOfLines_ = std::max(0, n);
    textChanged();
}
void UILabel::setLineBreakMode(NSLineBreakMode m) {
    lineBreakMode_ = m;
    textChanged();
}
void UILabel::setAdjustsFontSizeToFitWidth(bool a) {
    adjustsFontSize_ = a;
    setNeedsDisplay();
}
void UILabel::setMinimumScaleFactor(double f) {
    minimumScaleFactor_ = std::clamp(f, 0.0, 1.0);
    setNeedsDisplay();
}
void UILabel::setShadowColor(UIColorPtr color) {
    shadowColor_ = std::move(color);
    setNeedsDisplay();
}
void UILabel::setShadowOffset(CGSize offset) {
    shadowOffset_ = offset;
    setNeedsDisplay();
}
void UILabel::setPreferredMaxLayoutWidth(CGFloat w) {
    preferredMaxLayoutWidth_ = w;
    invalidateIntrinsicContentSize();
}

const NSAttributedString& UILabel::content() const {
    // Attributed text takes priority. plain_ is rebuilt only after a text change has set
    // plainStale_.
    if (attributedText_) return *attributedText_;
    if (plainStale_) {
        plain_ = NSAttributedString(text_);
        plainStale_ = false;
    }
    return plain_;
}

TextLayoutParams UILabel::params(CGFloat width, double fontScale) const {
    TextLayoutParams p;
    p.font = font_ ? font_ : defaultFont();
    UIColorPtr color = textColor_ ? textColor_ : UIColor::blackColor();
    if (highlighted_ && highlightedTextColor_) color = highlightedTextColor_;
    // A disabled label scales the colour's alpha by 0.45, so opaque black becomes alpha 0.45; this
    // applies after any highlighted colour.
    if (!enabled_) color = color->colorWithAlphaComponent(color->alpha() * 0.45);
    p.textColor = color;
    p.alignment = alignment_;
    p.lineBreakMode = lineBreakMode_;
    p.numberOfLines = numberOfLines_;
    p.width = width;
    p.fontScale = fontScale;
    return p;
}

CGSize UILabel::sizeThatFits(CGSize size) const {
    if (content().length() == 0) return {0, 0};
    // One line is as wide as its text; more lines wrap at the width offered.
    const CGFloat width = numberOfLines_ != 1 && size.width > 0 ? size.width : -1;
    TextLayoutParams p = params(width, 1.0);
    if (numberOfLines_ == 1) p.lineBreakMode = NSLineBreakMode::ByClipping;
    return ceilSize(TextLayout::make(content(), p)->size());
}

CGSize UILabel::intrinsicContentSize() const {
    CGFloat width = 0;
    // A multi-line label wraps at the preferred width, else at its current width; a width of 0
    // falls through to unbounded in sizeThatFits.
    if (numberOfLines_ != 1) width = preferredMaxLayoutWidth_ > 0 ? preferredMaxLayoutWidth_ : bounds().size.width;
    return sizeThatFits({width, 0});
}

double UILabel::effectiveFontSize() const {
    const UIFontPtr font = font_ ? font_ : defaultFont();
    const CGFloat width = bounds().size.width;
    if (!adjustsFontSize_ || numberOfLines_ != 1 || width <= 0 || content().length() == 0) return font->pointSize();
    TextLayoutParams p = params(-1, 1.0);
    const CGFloat natural = TextLayout::make(content(), p)->size().width;
    if (natural <= width) return font->pointSize();
    // Text width is close to proportional to the size: start from the ratio
    // and step down until it fits or reaches the minimum.
    const double minScale = minimumScaleFactor_ > 0 ? minimumScaleFactor_ : 0.0;
    // For example, with a 17-point font, a natural width of 200 and a width of 150, the first try
    // is 0.75. Each failing try drops by 0.5 / 17 (half a point), for at most 8 tries and never
    // below minimumScaleFactor_.
    double scale = std::max(minScale, width / natural);
    for (int i = 0; i < 8 && scale > minScale; ++i) {
        p.fontScale = scale;
        if (TextLayout::make(content(), p)->size().width <= width) break;
        scale = std::max(minScale, scale - 0.5 / font->pointSize());
    }
    return font->pointSize() * scale;
}

TextLayoutPtr UILabel::currentLayout() const {
    const UIFontPtr font = font_ ? font_ : defaultFont();
    // The scale is relative to the base size; a zero-size font keeps 1.0 and avoids dividing by
    // zero.
    const double fontScale = font->pointSize() > 0 ? effectiveFontSize() / font->pointSize() : 1.0;
    TextLayoutParams p = params(bounds().size.width, fontScale);
    p.height = bounds().size.height;
    return TextLayout::make(content(), p);
}

CGRect UILabel::textRectForBounds(const CGRect& b, int) const {
    const CGSize s = currentLayout()->size();
    // For example, a layout 40 high in bounds 100 high starts 30 down. A layout taller than the
    // bounds is cut to their height and starts at the top.
    const CGFloat h = std::min(s.height, b.size.height);
    return {b.origin.x, b.origin.y + std::max(0.0, (b.size.height - h) / 2), b.size.width, h};
}

CGFloat UILabel::firstBaselineOffsetFromTop() const {
    // With no height yet, the baseline comes from the intrinsic-size layout. An empty label
    // measures a single space, so it still has a baseline.
    if (bounds().size.height <= 0) {
        const CGSize s = intrinsicContentSize();
        TextLayoutParams p = params(numberOfLines_ != 1 ? s.width : -1, 1.0);
        return TextLayout::make(content().length() ? content() : NSAttributedString(" "), p)->firstBaseline();
    }
    const CGRect r = textRectForBounds(bounds(), numberOfLines_);
    return r.origin.y - bounds().origin.y + currentLayout()->firstBaseline();
}

CGFloat UILabel::lastBaselineOffsetFromBottom() const {
    if (bounds().size.height <= 0) {
        TextLayoutParams p = params(-1, 1.0);
        auto layout = TextLayout::make(content().length() ? content() : NSAttributedString(" "), p);
        return layout->size().height - layout->lastBaseline();
    }
    const CGRect r = textRectForBounds(bounds(), numberOfLines_);
    return bounds().maxY() - (r.origin.y + currentLayout()->lastBaseline());
}

void UILabel::drawRect(cairo_t* cr, const CGRect&) {
    if (content().length() == 0) return;
    const TextLayoutPtr layout = currentLayout();
    const CGRect r = textRectForBounds(bounds(), numberOfLines_);
    // The layout can be larger than the bounds, so drawing is clipped to them. The shadow is drawn
    // first so that the text paints over it.
    cairo_save(cr);
    cairo_rectangle(cr, bounds().origin.x, bounds().origin.y, bounds().size.width, bounds().size.height);
    cairo_clip(cr);
    if (shadowColor_)
        layout->drawInColor(cr, {r.origin.x + shadowOffset_.width, r.origin.y + shadowOffset_.height}, *shadowColor_);
    layout->draw(cr, r.origin);
    cairo_restore(cr);
}

void UILabel::boundsSizeDidChange(CGSize oldSize) {
    UIView::boundsSizeDidChange(oldSize);
    // A multi-line label with no preferred width wraps at its bounds width, so a width change
    // alters its intrinsic height.
    if (numberOfLines_ != 1 && preferredMaxLayoutWidth_ <= 0 && bounds().size.width != oldSize.width)
        invalidateIntrinsicContentSize();
}

std::string UILabel::accessibilityLabel() const {
    const std::string own = UIView::accessibilityLabel();
    // An accessibility label set on the view wins; otherwise the label's text is read.
    return own.empty() ? text_ : own;
}

UIAccessibilityTraits UILabel::accessibilityTraits() const {
    return UIView::accessibilityTraits() | UIAccessibilityTraitStaticText;
}

}  // namespace ui
