/*
 * Copies a layout's frame, alpha and hidden state onto a reusable element view.
 */
#include "ui/lists/UICollectionReusableView.h"

namespace ui {

void UICollectionReusableView::applyLayoutAttributes(const UICollectionViewLayoutAttributes& attributes) {
    setFrame(attributes.frame);
    setAlpha(attributes.alpha);
    setHidden(attributes.hidden);
}

}  // namespace ui
