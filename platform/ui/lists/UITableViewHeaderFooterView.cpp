/*
 * Section header or footer view: a full-size content view, an optional background view behind it,
 * and a multi-line text label made on first use whose font, colour and position follow the current
 * placement.
 */
#include "ui/lists/UITableViewHeaderFooterView.h"

#include <algorithm>

namespace ui {

UITableViewHeaderFooterView::UITableViewHeaderFooterView(std::string reuseIdentifier)
    : reuseIdentifier_(std::move(reuseIdentifier)) {
    contentView_ = UIView::make();
    addSubview(contentView_);
}

UILabel& UITableViewHeaderFooterView::textLabel() {
    if (!textLabel_) {
        textLabel_ = UIView::make<UILabel>();
        textLabel_->setNumberOfLines(0);
        contentView_->addSubview(textLabel_);
        // Re-applying the current placement gives the new label that placement's font and colour.
        setPlacement(placement_);
    }
    return *textLabel_;
}

void UITableViewHeaderFooterView::setBackgroundView(UIViewPtr view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    if (backgroundView_) insertSubviewAtIndex(backgroundView_, 0);
    setNeedsLayout();
}

// Plain uses bold 15-point black; both grouped placements use a 13-point grey. Without a label,
// only the placement is stored.
void UITableViewHeaderFooterView::setPlacement(Placement p) {
    placement_ = p;
    if (textLabel_) {
        if (p == Placement::Plain) {
            textLabel_->setFont(UIFont::boldSystemFontOfSize(15));
            textLabel_->setTextColor(UIColor::blackColor());
        } else {
            textLabel_->setFont(UIFont::systemFontOfSize(13));
            textLabel_->setTextColor(UIColor::colorWithRGBA(0.43, 0.43, 0.45, 1));
        }
    }
    setNeedsLayout();
}

void UITableViewHeaderFooterView::prepareForReuse() {
    if (textLabel_) textLabel_->setText("");
    setAlpha(1);
    setHidden(false);
}

void UITableViewHeaderFooterView::layoutSubviews() {
    const CGRect b = bounds();
    contentView_->setFrame(b);
    if (backgroundView_) backgroundView_->setFrame(b);
    if (textLabel_) {
        constexpr CGFloat kInset = 15;
        const CGFloat w = std::max<CGFloat>(0, b.width() - 2 * kInset);
        // Measured at the width minus two 15-point insets and capped at the view's height.
        const CGFloat h = std::min(b.height(), textLabel_->sizeThatFits({w, 1e5}).height);
        switch (placement_) {
            // Plain centres the label; a grouped header sits 7 points above the bottom and a
            // grouped footer 7 points below the top.
            case Placement::Plain: textLabel_->setFrame({kInset, (b.height() - h) / 2, w, h}); break;
            case Placement::GroupedHeader: textLabel_->setFrame({kInset, b.height() - h - 7, w, h}); break;
            case Placement::GroupedFooter: textLabel_->setFrame({kInset, 7, w, h}); break;
        }
    }
    UIView::layoutSubviews();
}

}  // namespace ui
