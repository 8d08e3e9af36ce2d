#pragma once

#include <string>

#include "ui/core/Geometry.h"
#include "ui/lists/NSIndexPath.h"

namespace ui {

enum class UICollectionElementCategory { Cell, SupplementaryView, DecorationView };

inline constexpr const char* UICollectionElementKindSectionHeader = "UICollectionElementKindSectionHeader";
inline constexpr const char* UICollectionElementKindSectionFooter = "UICollectionElementKindSectionFooter";

// Where a layout puts one element of a collection (in content space) and how
// it shows. A value: layouts hand out copies.
struct UICollectionViewLayoutAttributes {
    NSIndexPath indexPath;
    UICollectionElementCategory representedElementCategory = UICollectionElementCategory::Cell;
    // The kind of a supplementary view (empty for cells).
    std::string representedElementKind;
    CGRect frame;
    double alpha = 1;
    int zIndex = 0;
    bool hidden = false;

    static UICollectionViewLayoutAttributes layoutAttributesForCellWithIndexPath(NSIndexPath ip) {
        UICollectionViewLayoutAttributes a;
        a.indexPath = ip;
        return a;
    }
    static UICollectionViewLayoutAttributes layoutAttributesForSupplementaryViewOfKind(std::string kind,
                                                                                        NSIndexPath ip) {
        UICollectionViewLayoutAttributes a;
        a.indexPath = ip;
        a.representedElementCategory = UICollectionElementCategory::SupplementaryView;
        a.representedElementKind = std::move(kind);
        return a;
    }

    CGPoint center() const { return {frame.midX(), frame.midY()}; }
    CGSize size() const { return frame.size; }

    friend bool operator==(const UICollectionViewLayoutAttributes&, const UICollectionViewLayoutAttributes&) = default;
};

}  // namespace ui
