/*
 * A table cell that shows a section title on the left and a black, template-rendered disclosure
 * arrow on the right; the constructor builds both subviews once and layoutSubviews places them.
 */
#include "ui/browse/HighlightHeaderCell.h"

#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

HighlightHeaderCell::HighlightHeaderCell(ui::UITableViewCellStyle style, std::string reuseIdentifier)
    : ui::UITableViewCell(style, std::move(reuseIdentifier)) {
    highlightSectionLabel_ = ui::UIView::make<ui::UILabel>();
    highlightSectionLabel_->setFont(vto_headerTextFont());
    contentView().addSubview(highlightSectionLabel_);
    disclosureIcon_ = ui::UIView::make<ui::UIImageView>(ui::UIImage::imageNamed("info_arrow_forward"));
    disclosureIcon_->setContentMode(ui::UIViewContentMode::Center);
    // Whatever colour the drawing has, the arrow is black.
    if (auto image = disclosureIcon_->image())
        disclosureIcon_->setImage(image->imageWithRenderingMode(ui::UIImageRenderingMode::AlwaysTemplate));
    disclosureIcon_->setTintColor(ui::UIColor::blackColor());
    contentView().addSubview(disclosureIcon_);
    setSelectionStyle(ui::UITableViewCellSelectionStyle::None);
}

void HighlightHeaderCell::layoutSubviews() {
    ui::UITableViewCell::layoutSubviews();
    const auto b = contentView().bounds();
    // The label starts 15 in and leaves 40 at the right for the arrow: with a 375-wide content
    // view it is 320 wide, and the 24-point arrow sits at x 340, centred vertically.
    highlightSectionLabel_->setFrame(ui::CGRect(15, 0, std::max(0.0, b.width() - 15 - 40), b.height()));
    disclosureIcon_->setFrame(ui::CGRect(b.width() - 35, (b.height() - 24) / 2, 24, 24));
}

}  // namespace vantuo
