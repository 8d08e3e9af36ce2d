#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ui/lists/UICollectionView.h"
#include "ui/lists/UICollectionViewLayout.h"

namespace ui {

enum class UICollectionViewScrollDirection { Vertical, Horizontal };

// Items in lines across the scroll direction (rows when vertical, columns
// when horizontal), sections one after the other with their insets, and a
// header and footer per section when their reference sizes are not zero.
//
// A line takes items while they fit with at least the inter-item spacing;
// the room left over is shared among its gaps, so full lines touch both
// insets. A section's last line keeps the gap of the line before it (at most
// what fits), starting at the leading inset. Items smaller than their line
// are centred across it. Lines are `minimumLineSpacing` apart.
class UICollectionViewFlowLayout : public UICollectionViewLayout {
public:
    UICollectionViewScrollDirection scrollDirection() const { return direction_; }
    void setScrollDirection(UICollectionViewScrollDirection d) { set(direction_, d); }
    CGSize itemSize() const { return itemSize_; }
    void setItemSize(CGSize s) { set(itemSize_, s); }
    double minimumLineSpacing() const { return lineSpacing_; }
    void setMinimumLineSpacing(double s) { set(lineSpacing_, s); }
    double minimumInteritemSpacing() const { return interitemSpacing_; }
    void setMinimumInteritemSpacing(double s) { set(interitemSpacing_, s); }
    UIEdgeInsets sectionInset() const { return sectionInset_; }
    void setSectionInset(const UIEdgeInsets& i) { set(sectionInset_, i); }
    // Only the height counts when vertical, only the width when horizontal.
    CGSize headerReferenceSize() const { return headerSize_; }
    void setHeaderReferenceSize(CGSize s) { set(headerSize_, s); }
    CGSize footerReferenceSize() const { return footerSize_; }
    void setFooterReferenceSize(CGSize s) { set(footerSize_, s); }

    void prepareLayout() override;
    CGSize collectionViewContentSize() const override { return contentSize_; }
    std::vector<UICollectionViewLayoutAttributes> layoutAttributesForElementsInRect(const CGRect& rect) const override;
    std::optional<UICollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(NSIndexPath ip) const override;
    std::optional<UICollectionViewLayoutAttributes> layoutAttributesForSupplementaryViewOfKind(
        const std::string& kind, NSIndexPath ip) const override;
    // A new size of the collection lays the lines out anew; a scroll does not.
    bool shouldInvalidateLayoutForBoundsChange(const CGRect& newBounds) const override;

private:
    template <class T>
    void set(T& field, const T& value) {
        if (field == value) return;
        field = value;
        invalidateLayout();
    }

    UICollectionViewScrollDirection direction_ = UICollectionViewScrollDirection::Vertical;
    CGSize itemSize_{50, 50};
    double lineSpacing_ = 10;
    double interitemSpacing_ = 10;
    UIEdgeInsets sectionInset_;
    CGSize headerSize_;
    CGSize footerSize_;

    CGSize contentSize_;
    CGSize preparedFor_;
    std::vector<std::vector<UICollectionViewLayoutAttributes>> items_;  // by section
    // Lines one after the other along the scroll direction, so a rectangle
    // finds its items by a binary search instead of a look at each.
    struct Line {
        double mainStart, mainEnd;
        int section, firstItem, endItem;
    };
    std::vector<Line> lines_;
    bool preparedVertical_ = true;
    std::map<std::pair<std::string, int>, UICollectionViewLayoutAttributes> supplementary_;  // (kind, section)
};

// Per-section and per-item values of a flow layout, asked of the
// collection's delegate when it derives from this class; the defaults give
// the layout's own properties.
class UICollectionViewDelegateFlowLayout : public UICollectionViewDelegate {
public:
    virtual CGSize sizeForItemAtIndexPath(UICollectionView&, UICollectionViewFlowLayout& layout, NSIndexPath) {
        return layout.itemSize();
    }
    virtual UIEdgeInsets insetForSectionAtIndex(UICollectionView&, UICollectionViewFlowLayout& layout, int) {
        return layout.sectionInset();
    }
    virtual double minimumLineSpacingForSectionAtIndex(UICollectionView&, UICollectionViewFlowLayout& layout, int) {
        return layout.minimumLineSpacing();
    }
    virtual double minimumInteritemSpacingForSectionAtIndex(UICollectionView&, UICollectionViewFlowLayout& layout,
                                                            int) {
        return layout.minimumInteritemSpacing();
    }
    virtual CGSize referenceSizeForHeaderInSection(UICollectionView&, UICollectionViewFlowLayout& layout, int) {
        return layout.headerReferenceSize();
    }
    virtual CGSize referenceSizeForFooterInSection(UICollectionView&, UICollectionViewFlowLayout& layout, int) {
        return layout.footerReferenceSize();
    }
};

}  // namespace ui
