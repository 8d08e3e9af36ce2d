#pragma once

#include <memory>
#include <vector>

#include "ui/core/NSLayoutConstraint.h"
#include "ui/core/UIScrollView.h"
#include "ui/core/UIView.h"

namespace vantuo {

// The scrolling column of the composite pages (discover, for you): a
// scroll view that always bounces vertically, pinned to the page's root
// view, holding a column as wide as the root from the scroll view's top.
// The column's height, which its sections make, is the scroll view's
// content size, also when a section grows after the page was laid out.
// `edgePriority` is the priority of the scroll view's pins to the root.
struct VTOScrollingColumn {
    std::shared_ptr<ui::UIScrollView> scrollView;
    std::shared_ptr<ui::UIView> contentView;

    static VTOScrollingColumn addToRoot(ui::UIView& root, float edgePriority = 1000);
};

// Stacks sections in a column from the top down: the first under `above`
// (the column's top when there is none), each under the one before, each
// as high as what it shows and no higher, the last `bottomMargin` above the
// column's bottom. Missing sections are skipped. Returns the constraints.
std::vector<ui::NSLayoutConstraintPtr> vto_stackSections(ui::UIView& column, ui::UIView* above,
                                                         const std::vector<ui::UIView*>& sections, double bottomMargin);

}  // namespace vantuo
