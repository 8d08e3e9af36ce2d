/*
 * Builds a grid cell with one wrapping name label inset 5 points and a divider image on its bottom
 * edge, and fills the label with an item's name.
 */
#include "ui/kit/VTOCollectionViewCell.h"

#include "ui/core/ConstraintMaker.h"
#include "ui/core/UIImageView.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

VTOCollectionViewCell::VTOCollectionViewCell(const ui::CGRect& frame) : ui::UICollectionViewCell(frame) {
    setBackgroundColor(vto_itemBackgroundColor());
    ui::UIView& content = contentView();

    auto label = ui::UIView::make<ui::UILabel>();
    if (auto font = vto_bodyTextFont()) label->setFont(font);
    label->setTextColor(vto_bodyTextColor());
    label->setLineBreakMode(ui::NSLineBreakMode::ByWordWrapping);
    label->setNumberOfLines(0);
    content.addSubview(label);
    // The trailing and bottom edges are only upper bounds, so a short name sits at the top-left
    // while a long one wraps and stops 5 points inside.
    ui::makeConstraints(*label, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(content).offset(5);
        make.leading().equalTo(content).offset(5);
        make.trailing().lessThanOrEqualTo(content).offset(-5);
        make.bottom().lessThanOrEqualTo(content).offset(-5);
    });
    nameLabel_ = label;

    auto divider = ui::UIView::make<ui::UIImageView>(ui::UIImage::imageNamed("list_divider"));
    content.addSubview(divider);
    ui::makeConstraints(*divider, [&](ui::ConstraintMaker& make) {
        make.leading().trailing().equalTo(content);
        // The divider's top is one point above the content's bottom edge, so it starts inside the
        // content view rather than past it.
        make.top().equalTo(content.bottomAnchor()).offset(-1);
    });
}

void VTOCollectionViewCell::prepareForReuse() {
    ui::UICollectionViewCell::prepareForReuse();
    // A reused cell drops the old text's measured size so the next name is laid out afresh.
    if (auto label = nameLabel_.lock()) label->invalidateIntrinsicContentSize();
    setNeedsUpdateConstraints();
}

void VTOCollectionViewCell::configureWithData(const ns::Value& data, long) {
    auto name = vto_listCellNameForData(data);
    auto label = nameLabel_.lock();
    if (name && label) label->setText(*name);
}

}  // namespace vantuo
