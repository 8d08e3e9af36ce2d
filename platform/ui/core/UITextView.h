#pragma once

#include "ui/core/NSAttributedString.h"
#include "ui/core/TextLayout.h"
#include "ui/core/UIScrollView.h"

namespace ui {

// Read-only rich text that wraps to the view's width and scrolls when it is
// taller than the view. The text sits inside textContainerInset plus
// kLineFragmentPadding on each side.
class UITextView : public UIScrollView {
public:
    static constexpr double kLineFragmentPadding = 5;

    UITextView();
    explicit UITextView(const CGRect& frame);
    std::string className() const override { return "UITextView"; }

    const std::string& text() const;
    void setText(std::string text);
    const NSAttributedStringPtr& attributedText() const { return attributed_; }
    void setAttributedText(NSAttributedStringPtr text);
    const UIFontPtr& font() const { return font_; }
    void setFont(UIFontPtr f);
    const UIColorPtr& textColor() const { return textColor_; }
    void setTextColor(UIColorPtr c);
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment a);
    UIEdgeInsets textContainerInset() const { return containerInset_; }
    void setTextContainerInset(const UIEdgeInsets& i);
    // Kept for callers; the view never edits.
    bool isEditable() const { return false; }
    void setEditable(bool) {}
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool s) { selectable_ = s; }

    // The layout for the current width.
    TextLayoutPtr textLayout() const;
    CGSize sizeThatFits(CGSize size) const override;
    void layoutSubviews() override;
    bool drawsContent() const override { return true; }
    void drawRect(cairo_t* cr, const CGRect& rect) override;
    std::string accessibilityValue() const override { return text(); }

private:
    TextLayoutPtr layoutForWidth(double width) const;
    void textChanged();

    std::string text_;
    NSAttributedStringPtr attributed_;
    UIFontPtr font_;
    UIColorPtr textColor_;
    NSTextAlignment alignment_ = NSTextAlignment::Natural;
    UIEdgeInsets containerInset_{8, 0, 8, 0};
    bool selectable_ = true;
};

}  // namespace ui
