/*
 * Keeps either a plain string or an attributed string, where setting one clears the other, and
 * builds a TextLayout from it on demand for a given width. The font falls back to a 12-point
 * system font and the color to black. Setters that can change line breaks go through textChanged,
 * which invalidates intrinsic size, layout and drawing. A color change only redraws.
 * layoutSubviews measures the text at the current width and uses that height as the scroll content
 * height, and drawRect draws the same layout.
 */
#include "ui/core/UITextView.h"

#include "ui/core/TextLayout.h"

#include <cmath>

namespace ui {

UITextView::UITextView() : UITextView(CGRectZero) {}

UITextView::UITextView(const CGRect& frame) : UIScrollView(frame) {
    setBackgroundColor(UIColor::whiteColor());
    setShowsHorizontalScrollIndicator(false);
}

// Attributed text wins whenever it is set; setAttributedText clears text_, so only one of them
// holds content.
const std::string& UITextView::text() const { return attributed_ ? attributed_->string() : text_; }

void UITextView::textChanged() {
    invalidateIntrinsicContentSize();
    setNeedsLayout();
    setNeedsDisplay();
}

void UITextView::setText(std::string text) {
    text_ = boundedForLayout(std::move(text));
    attributed_.reset();
    textChanged();
}

void UITextView::setAttributedText(NSAttributedStringPtr text) {
    attributed_ = boundedForLayout(std::move(text));
    text_.clear();
    textChanged();
}

void UITextView::setFont(UIFontPtr f) {
    font_ = std::move(f);
    textChanged();
}

void UITextView::setTextColor(UIColorPtr c) {
    textColor_ = std::move(c);
    setNeedsDisplay();
}

void UITextView::setTextAlignment(NSTextAlignment a) {
    alignment_ = a;
    textChanged();
}

void UITextView::setTextContainerInset(const UIEdgeInsets& i) {
    containerInset_ = i;
    textChanged();
}

TextLayoutPtr UITextView::layoutForWidth(double width) const {
    TextLayoutParams p;
    p.font = font_ ? font_ : UIFont::systemFontOfSize(12);
    p.textColor = textColor_ ? textColor_ : UIColor::blackColor();
    p.alignment = alignment_;
    p.numberOfLines = 0;
    p.lineBreakMode = NSLineBreakMode::ByWordWrapping;
    // The wrap width drops both insets and padding on both sides, e.g. width 320 with zero side
    // insets gives 320 - 10 = 310; a narrow view clamps to 0.
    p.width = std::max(0.0, width - containerInset_.left - containerInset_.right - 2 * kLineFragmentPadding);
    if (attributed_) return TextLayout::make(*attributed_, p);
    return TextLayout::make(text_, p);
}

TextLayoutPtr UITextView::textLayout() const { return layoutForWidth(bounds().width()); }

CGSize UITextView::sizeThatFits(CGSize size) const {
    // A non-positive width means the view's own width. The height is rounded up, e.g. 41.2 of text
    // plus insets 8 and 8 gives 58.
    const double w = size.width > 0 ? size.width : bounds().width();
    auto layout = layoutForWidth(w);
    return {w, std::ceil(layout->size().height + containerInset_.top + containerInset_.bottom)};
}

void UITextView::layoutSubviews() {
    // Only the width matters here; the passed height 0 is ignored by sizeThatFits.
    const CGSize fit = sizeThatFits({bounds().width(), 0});
    setContentSize({bounds().width(), fit.height});
    UIScrollView::layoutSubviews();
}

void UITextView::drawRect(cairo_t* cr, const CGRect&) {
    // The origin matches the width taken in layoutForWidth: left inset plus padding across, top
    // inset down.
    textLayout()->draw(cr, {containerInset_.left + kLineFragmentPadding, containerInset_.top});
}

}  // namespace ui
