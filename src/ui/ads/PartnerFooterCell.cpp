/*
 * Builds a cell whose content view is filled edge to edge by a single button.
 */
#include "ui/ads/PartnerFooterCell.h"

#include "ui/core/ConstraintMaker.h"

namespace vantuo {

PartnerFooterCell::PartnerFooterCell(ui::UITableViewCellStyle style, std::string reuseIdentifier)
    : ui::UITableViewCell(style, std::move(reuseIdentifier)) {
    auto button = ui::UIView::make<ui::UIButton>();
    ui::UIView& content = contentView();
    content.addSubview(button);
    ui::makeConstraints(*button, [&](ui::ConstraintMaker& make) { make.edges().equalTo(content); });
    // The content view owns the button; the cell holds it weakly, so the accessor returns null
    // once nothing else keeps it.
    partnerButton_ = button;
}

}  // namespace vantuo
