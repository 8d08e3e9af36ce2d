#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/core/Geometry.h"
#include "ui/lists/NSIndexPath.h"
#include "ui/lists/UICollectionViewLayoutAttributes.h"

namespace ui {

class UICollectionView;

// Decides where a collection's elements go. Subclasses compute in
// `prepareLayout` (the collection calls it after `invalidateLayout`, before
// asking anything else) and answer from what they computed. A layout serves
// one collection at a time.
class UICollectionViewLayout {
public:
    UICollectionViewLayout() = default;
    UICollectionViewLayout(const UICollectionViewLayout&) = delete;
    UICollectionViewLayout& operator=(const UICollectionViewLayout&) = delete;
    virtual ~UICollectionViewLayout() = default;

    // The collection this layout serves (null when it serves none).
    UICollectionView* collectionView() const { return collectionView_; }

    virtual void prepareLayout() {}
    virtual CGSize collectionViewContentSize() const { return {}; }
    // Every element whose frame meets `rect` (content space).
    virtual std::vector<UICollectionViewLayoutAttributes> layoutAttributesForElementsInRect(const CGRect& rect) const {
        (void)rect;
        return {};
    }
    // By default searched among the elements of the whole content.
    virtual std::optional<UICollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(NSIndexPath ip) const;
    virtual std::optional<UICollectionViewLayoutAttributes> layoutAttributesForSupplementaryViewOfKind(
        const std::string& kind, NSIndexPath ip) const;

    // Where a released drag comes to rest; velocity in points per
    // millisecond. By default where the fling would stop.
    virtual CGPoint targetContentOffsetForProposedContentOffset(CGPoint proposed, CGPoint velocity) const {
        (void)velocity;
        return proposed;
    }
    // The offset to show after this layout replaced another.
    virtual CGPoint targetContentOffsetForProposedContentOffset(CGPoint proposed) const { return proposed; }
    // Whether a change of the collection's bounds (a scroll, a resize) asks
    // for a new `prepareLayout`.
    virtual bool shouldInvalidateLayoutForBoundsChange(const CGRect& newBounds) const {
        (void)newBounds;
        return false;
    }

    // Marks the layout for `prepareLayout` at the collection's next layout pass.
    void invalidateLayout();
    bool isInvalid() const { return invalid_; }

private:
    friend class UICollectionView;
    UICollectionView* collectionView_ = nullptr;
    bool invalid_ = true;
};

}  // namespace ui
