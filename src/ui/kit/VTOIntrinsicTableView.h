#pragma once

#include <string>

#include "ui/core/UIScrollView.h"
#include "ui/lists/UITableView.h"

namespace vantuo {

// The height a list shows all its content at: content height plus the top
// and bottom insets; no width of its own.
ui::CGSize vto_intrinsicSizeOfContent(const ui::UIScrollView& view);

// Tells Auto Layout when a list's content height changed since it last
// told it; shared by the intrinsic table and collection views.
class VTOIntrinsicHeightTracker {
public:
    void layoutDidRun(ui::UIScrollView& view);

private:
    double reported_ = -1;
};

// A table that does not scroll by itself and asks its owner's Auto Layout
// for its whole content height, so it can be stacked in an outer scroller.
class VTOIntrinsicTableView : public ui::UITableView {
public:
    VTOIntrinsicTableView() : VTOIntrinsicTableView(ui::CGRect{}, ui::UITableViewStyle::Plain) {}
    VTOIntrinsicTableView(const ui::CGRect& frame, ui::UITableViewStyle style);
    std::string className() const override { return "VTOIntrinsicTableView"; }

    ui::CGSize intrinsicContentSize() const override { return vto_intrinsicSizeOfContent(*this); }
    void layoutSubviews() override;

private:
    VTOIntrinsicHeightTracker tracker_;
};

}  // namespace vantuo
