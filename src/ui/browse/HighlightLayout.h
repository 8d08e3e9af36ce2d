#pragma once

#include "ui/lists/UICollectionViewFlowLayout.h"

namespace vantuo {

// The horizontal flow layout of the home carousels: a scroll comes to rest
// with an item's leading edge one spacing from the left edge, never between
// two items.
class HighlightLayout : public ui::UICollectionViewFlowLayout {
public:
    HighlightLayout();
    ui::CGPoint targetContentOffsetForProposedContentOffset(ui::CGPoint proposed, ui::CGPoint velocity) const override;
};

}  // namespace vantuo
