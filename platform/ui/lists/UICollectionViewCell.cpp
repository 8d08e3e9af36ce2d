/*
 * Builds a cell with a content view added at construction, plus optional background and
 * selected-background views placed beneath it, all sized to the cell's bounds. The selected
 * background shows while either the selected or the highlighted flag is set: each setter stores
 * its flag and then calls updateSelectedBackground. Reuse clears both flags, and each layout pass
 * resizes the three views to the bounds again.
 */
#include "ui/lists/UICollectionViewCell.h"

namespace ui {

UICollectionViewCell::UICollectionViewCell() : UICollectionViewCell(CGRectZero) {}

UICollectionViewCell::UICollectionViewCell(const CGRect& frame) : UICollectionReusableView(frame) {
    contentView_ = UIView::make();
    contentView_->setFrame(bounds());
    addSubview(contentView_);
}

void UICollectionViewCell::setBackgroundView(UIViewPtr view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    if (backgroundView_) {
        backgroundView_->setFrame(bounds());
        // Index 0 puts the background behind every other subview, the selected background
        // included.
        insertSubviewAtIndex(backgroundView_, 0);
    }
}

void UICollectionViewCell::setSelectedBackgroundView(UIViewPtr view) {
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(view);
    if (selectedBackgroundView_) {
        selectedBackgroundView_->setFrame(bounds());
        // Placed just under the content view, so it stays above a background view, which goes to
        // index 0.
        insertSubviewBelow(selectedBackgroundView_, contentView_.get());
    }
    // Applies the current flags at once: a view set while the cell is selected shows at once, and
    // one set otherwise starts hidden.
    updateSelectedBackground();
}

void UICollectionViewCell::setSelected(bool selected) {
    selected_ = selected;
    updateSelectedBackground();
}

void UICollectionViewCell::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    updateSelectedBackground();
}

void UICollectionViewCell::updateSelectedBackground() {
    if (selectedBackgroundView_) selectedBackgroundView_->setHidden(!(selected_ || highlighted_));
}

void UICollectionViewCell::prepareForReuse() {
    UICollectionReusableView::prepareForReuse();
    setSelected(false);
    setHighlighted(false);
}

void UICollectionViewCell::layoutSubviews() {
    UICollectionReusableView::layoutSubviews();
    for (const UIViewPtr& v : {backgroundView_, selectedBackgroundView_, contentView_})
        if (v) v->setFrame(bounds());
}

}  // namespace ui
