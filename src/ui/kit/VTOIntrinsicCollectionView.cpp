/*
 * Runs the collection's layout, then reports any content height change.
 */
#include "ui/kit/VTOIntrinsicCollectionView.h"

namespace vantuo {

void VTOIntrinsicCollectionView::layoutSubviews() {
    ui::UICollectionView::layoutSubviews();
    tracker_.layoutDidRun(*this);
}

}  // namespace vantuo
