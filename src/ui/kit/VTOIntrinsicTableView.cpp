#include "ui/kit/VTOIntrinsicTableView.h"

namespace vantuo {

ui::CGSize vto_intrinsicSizeOfContent(const ui::UIScrollView& view) {
    const ui::UIEdgeInsets inset = view.contentInset();
    return {ui::UIViewNoIntrinsicMetric, view.contentSize().height + inset.top + inset.bottom};
}

// Only a changed height invalidates: the width never matches the bounds
// (there is none), so comparing sizes would ask for another layout pass
// after every pass.
void VTOIntrinsicHeightTracker::layoutDidRun(ui::UIScrollView& view) {
    const double height = view.intrinsicContentSize().height;
    if (height == reported_) return;
    reported_ = height;
    if (height != view.bounds().height()) view.invalidateIntrinsicContentSize();
}

VTOIntrinsicTableView::VTOIntrinsicTableView(const ui::CGRect& frame, ui::UITableViewStyle style)
    : ui::UITableView(frame, style) {
    setScrollEnabled(false);
}

void VTOIntrinsicTableView::layoutSubviews() {
    ui::UITableView::layoutSubviews();
    tracker_.layoutDidRun(*this);
}

}  // namespace vantuo
