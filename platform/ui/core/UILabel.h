#pragma once

#include <string>

#include "ui/core/NSAttributedString.h"
#include "ui/core/TextLayout.h"
#include "ui/core/UIView.h"

namespace ui {

// Read-only text. Plain text takes the label's font, colour and alignment;
// attributed text may override them per range. Size and drawing come from
// one cached TextLayout.
class UILabel : public UIView {
public:
    UILabel();
    explicit UILabel(const CGRect& frame);
    std::string className() const override { return "UILabel"; }

    const std::string& text() const { return text_; }
    void setText(std::string text);
    // The attributed text, or null when the label shows plain text.
    const NSAttributedStringPtr& attributedText() const { return attributedText_; }
    void setAttributedText(NSAttributedStringPtr text);

    const UIFontPtr& font() const { return font_; }
    void setFont(UIFontPtr font);
    const UIColorPtr& textColor() const { return textColor_; }
    void setTextColor(UIColorPtr color);
    const UIColorPtr& highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(UIColorPtr color);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e);
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment a);
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int n);
    NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(NSLineBreakMode m);
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool a);
    double minimumScaleFactor() const { return minimumScaleFactor_; }
    void setMinimumScaleFactor(double f);
    const UIColorPtr& shadowColor() const { return shadowColor_; }
    void setShadowColor(UIColorPtr color);
    CGSize shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(CGSize offset);
    // Width multi-line labels wrap at when laid out by constraints.
    CGFloat preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
    void setPreferredMaxLayoutWidth(CGFloat w);

    CGSize sizeThatFits(CGSize size) const override;
    CGSize intrinsicContentSize() const override;
    CGFloat firstBaselineOffsetFromTop() const override;
    CGFloat lastBaselineOffsetFromBottom() const override;
    // Where the text goes inside `bounds` (vertically centred, as the platform).
    virtual CGRect textRectForBounds(const CGRect& bounds, int numberOfLines) const;
    // The layout drawn for the current bounds (with any font shrink applied).
    TextLayoutPtr currentLayout() const;
    // The font size the label draws at after adjustsFontSizeToFitWidth.
    double effectiveFontSize() const;

    bool drawsContent() const override { return true; }
    void drawRect(cairo_t* cr, const CGRect& rect) override;
    std::string accessibilityLabel() const override;
    UIAccessibilityTraits accessibilityTraits() const override;

protected:
    // A multi-line label that wraps at its own width gets taller or shorter
    // with it.
    void boundsSizeDidChange(CGSize oldSize) override;

private:
    TextLayoutParams params(CGFloat width, double fontScale) const;
    const NSAttributedString& content() const;
    void textChanged();

    std::string text_;
    NSAttributedStringPtr attributedText_;
    mutable NSAttributedString plain_;
    mutable bool plainStale_ = true;
    UIFontPtr font_;
    UIColorPtr textColor_;
    UIColorPtr highlightedTextColor_;
    bool highlighted_ = false;
    bool enabled_ = true;
    NSTextAlignment alignment_ = NSTextAlignment::Natural;
    int numberOfLines_ = 1;
    NSLineBreakMode lineBreakMode_ = NSLineBreakMode::ByTruncatingTail;
    bool adjustsFontSize_ = false;
    double minimumScaleFactor_ = 0;
    UIColorPtr shadowColor_;
    CGSize shadowOffset_{0, -1};
    CGFloat preferredMaxLayoutWidth_ = 0;
};

}  // namespace ui
