/*
 * Builds a header row with a section title on the left and a right-aligned localised show-all
 * label, both placed by hand in layoutSubviews rather than by constraints.
 */
#include "ui/browse/StationListHeaderCell.h"

#include "foundation/Bundle.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

StationListHeaderCell::StationListHeaderCell(ui::UITableViewCellStyle style, std::string reuseIdentifier)
    : ui::UITableViewCell(style, std::move(reuseIdentifier)) {
    stationsSectionLabel_ = ui::UIView::make<ui::UILabel>();
    stationsSectionLabel_->setFont(vto_headerTextFont());
    stationsSectionLabel_->setTextColor(vto_bodyTextColor());
    contentView().addSubview(stationsSectionLabel_);
    showAllLabel_ = ui::UIView::make<ui::UILabel>();
    showAllLabel_->setFont(vto_descriptionTextFont());
    showAllLabel_->setTextColor(vto_seeAllTextColor());
    showAllLabel_->setTextAlignment(ui::NSTextAlignment::Right);
    showAllLabel_->setText(ns::localized("vto_label_showAll"));
    contentView().addSubview(showAllLabel_);
}

void StationListHeaderCell::layoutSubviews() {
    ui::UITableViewCell::layoutSubviews();
    const auto b = contentView().bounds();
    // For a 375-point-wide content view the title spans x 15 to 260 and show-all x 265 to 360,
    // leaving 15 points on the right; the max keeps the title's width at 0 below 130 points.
    stationsSectionLabel_->setFrame(ui::CGRect(15, 0, std::max(0.0, b.width() - 130), b.height()));
    showAllLabel_->setFrame(ui::CGRect(b.width() - 110, 0, 95, b.height()));
}

}  // namespace vantuo
