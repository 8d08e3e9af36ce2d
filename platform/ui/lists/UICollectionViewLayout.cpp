/*
 * Supplies the base layout's default lookups and its invalidation. Both lookups ask the subclass
 * for every element within kEverywhere and return the first match by category, index path and, for
 * supplementary views, kind, which costs a full scan of the content. invalidateLayout sets the
 * invalid flag and asks any attached collection view for a layout pass.
 */
#include "ui/lists/UICollectionViewLayout.h"

#include "ui/lists/UICollectionView.h"

namespace ui {

namespace {

// Large enough for any content, small enough to stay finite in sums.
constexpr CGRect kEverywhere{{-1e9, -1e9}, {2e9, 2e9}};

}  // namespace

std::optional<UICollectionViewLayoutAttributes> UICollectionViewLayout::layoutAttributesForItemAtIndexPath(
    NSIndexPath ip) const {
    for (auto& a : layoutAttributesForElementsInRect(kEverywhere))
        if (a.representedElementCategory == UICollectionElementCategory::Cell && a.indexPath == ip) return a;
    return std::nullopt;
}

std::optional<UICollectionViewLayoutAttributes> UICollectionViewLayout::layoutAttributesForSupplementaryViewOfKind(
    const std::string& kind, NSIndexPath ip) const {
    for (auto& a : layoutAttributesForElementsInRect(kEverywhere))
        if (a.representedElementCategory == UICollectionElementCategory::SupplementaryView &&
            a.representedElementKind == kind && a.indexPath == ip)
            return a;
    return std::nullopt;
}

void UICollectionViewLayout::invalidateLayout() {
    invalid_ = true;
    if (collectionView_) collectionView_->setNeedsLayout();
}

}  // namespace ui
