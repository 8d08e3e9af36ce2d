#pragma once

#include <memory>
#include <string>

#include "ui/kit/VTOIntrinsicTableView.h"
#include "ui/lists/UICollectionView.h"

namespace vantuo {

// A collection that asks its owner's Auto Layout for its whole content
// height (scrolling is left to its creator).
class VTOIntrinsicCollectionView : public ui::UICollectionView {
public:
    VTOIntrinsicCollectionView(const ui::CGRect& frame, std::shared_ptr<ui::UICollectionViewLayout> layout)
        : ui::UICollectionView(frame, std::move(layout)) {}
    std::string className() const override { return "VTOIntrinsicCollectionView"; }

    ui::CGSize intrinsicContentSize() const override { return vto_intrinsicSizeOfContent(*this); }
    void layoutSubviews() override;

private:
    VTOIntrinsicHeightTracker tracker_;
};

}  // namespace vantuo
