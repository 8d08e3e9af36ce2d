#include "ui/browse/HighlightLayout.h"

#include <cmath>
#include <limits>

#include "ui/lists/UICollectionView.h"

namespace vantuo {

HighlightLayout::HighlightLayout() {
    setScrollDirection(ui::UICollectionViewScrollDirection::Horizontal);
}

ui::CGPoint HighlightLayout::targetContentOffsetForProposedContentOffset(ui::CGPoint proposed,
                                                                         ui::CGPoint /*velocity*/) const {
    const auto* cv = collectionView();
    if (!cv) return proposed;
    const double x = proposed.x;
    const double spacing = minimumInteritemSpacing();
    // The end of the content is in reach: the scroll view settles there.
    if (collectionViewContentSize().width - x - spacing <= cv->frame().width()) return proposed;

    const auto& bounds = cv->bounds();
    double correction = std::numeric_limits<float>::max();
    for (const auto& a : layoutAttributesForElementsInRect(ui::CGRect(x, 0, bounds.width(), bounds.height()))) {
        const double d = a.frame.origin.x - (x + spacing);
        if (std::fabs(d) < std::fabs(correction)) correction = d;
    }
    // No item in view: nothing to align to.
    if (correction == std::numeric_limits<float>::max()) return proposed;
    return ui::CGPoint{x + correction, proposed.y};
}

}  // namespace vantuo
