/*
 * Builds the flat segmented switch. create() makes the view and runs build() once. build() adds an
 * inner UISegmentedControl, gives its titles the body and header colours, and fills normal and
 * selected segments with one-colour strips. It then pins the control 10 points inside the band
 * with makeViewConstraints(). The dividers are made from the same strips by
 * createDividerImageWithLeft, so each half of a divider matches the segment beside it. The view
 * keeps only a weak reference to the inner control.
 */
#include "ui/kit/VTOSegmentedControl.h"

#include "ui/core/ConstraintMaker.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"
#include "ui/kit/UIImage+Radio.h"

namespace vantuo {

std::shared_ptr<VTOSegmentedControl> VTOSegmentedControl::create() {
    auto view = ui::UIView::make<VTOSegmentedControl>();
    // Screens place it with constraints (its height is its own); a view
    // that starts out pinned to its frame keeps those pins for its first
    // layout pass.
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    view->build();
    return view;
}

void VTOSegmentedControl::build() {
    auto control = ui::UIView::make<ui::UISegmentedControl>();
    control->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(control);
    control_ = control;

    ui::TextAttributes normal;
    normal.foregroundColor = vto_bodyTextColor();
    normal.font = vto_bodyTextFont();
    ui::TextAttributes selected = normal;
    selected.foregroundColor = vto_headerTextColor();
    control->setTitleTextAttributes(normal, ui::UIControlStateNormal);
    control->setTitleTextAttributes(selected, ui::UIControlStateSelected);

    // The strips are 1 by 50 points; the same size feeds every divider below, so all dividers come
    // out 3 points wide.
    const ui::CGSize size{1, 50};
    auto item = vto_imageWithColor(*vto_itemBackgroundColor(), size);
    auto selection = vto_imageWithColor(*vto_selectionBackgroundColor(), size);
    control->setBackgroundImage(item, ui::UIControlStateNormal);
    control->setBackgroundImage(selection, ui::UIControlStateSelected);

    // There are three divider cases: neither side selected, the selected segment on the left, and
    // the selected segment on the right. Each one puts the selection colour on the side where the
    // selected segment sits.
    control->setDividerImage(createDividerImageWithLeft(*item, *item), ui::UIControlStateNormal,
                             ui::UIControlStateNormal);
    auto selectionThenItem = createDividerImageWithLeft(*selection, *item);
    auto itemThenSelection = createDividerImageWithLeft(*item, *selection);
    control->setDividerImage(selectionThenItem, ui::UIControlStateSelected, ui::UIControlStateNormal);
    control->setDividerImage(itemThenSelection, ui::UIControlStateNormal, ui::UIControlStateSelected);

    makeViewConstraints();
}

void VTOSegmentedControl::makeViewConstraints() {
    auto control = control_.lock();
    // The control is only weakly held; if it is gone there is nothing to constrain.
    if (!control) return;
    ui::makeConstraints(*control, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(*this).offset(10);
        make.height().equalTo(30);
        make.leading().equalTo(*this).offset(10);
        make.trailing().equalTo(*this).offset(-10);
    });
}

ui::UIImagePtr VTOSegmentedControl::createDividerImageWithLeft(const ui::UIImage& left, const ui::UIImage& right) {
    const ui::CGSize leftSize = left.size();
    const ui::CGSize rightSize = right.size();
    // For two 1×50 strips the result is 3×50. The left strip is at x 0, a gap is at x 1 and the
    // right strip is at x 2. The height follows the left image only.
    const ui::CGSize size{leftSize.width + 1 + rightSize.width, leftSize.height};
    // The image is drawn at the left image's scale and is not opaque, so the 1-point gap stays
    // transparent.
    return ui::UIImage::imageWithDrawing(size, left.scale(), false, [&](cairo_t* cr) {
        left.drawInRect(cr, {{0, 0}, leftSize});
        right.drawInRect(cr, {{leftSize.width + 1, 0}, rightSize});
    });
}

}  // namespace vantuo
