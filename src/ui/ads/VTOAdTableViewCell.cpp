/*
 * Makes a transparent list row that takes the banner view out of a VTOAdBannerItem and centres it
 * at the fixed banner size. The row's height and reuse identifier come from the VTOAdvertising row
 * constants.
 */
#include "ui/ads/VTOAdTableViewCell.h"

#include "service/VTOAdvertising.h"
#include "ui/core/ConstraintMaker.h"

namespace vantuo {

using Row = VTOAdvertising::AdTableViewCell;

std::string VTOAdTableViewCell::reuseIdentifier() { return Row::kReuseIdentifier; }

double VTOAdTableViewCell::cellHeight() { return Row::kCellHeight; }

VTOAdTableViewCell::VTOAdTableViewCell(ui::UITableViewCellStyle style, std::string reuseIdentifier)
    : ui::UITableViewCell(style, std::move(reuseIdentifier)) {
    // The cell and its content view are both cleared, so the table's background shows around the
    // banner.
    setBackgroundColor(ui::UIColor::clearColor());
    contentView().setBackgroundColor(ui::UIColor::clearColor());
}

void VTOAdTableViewCell::configureWithData(const ns::Value& data, long) {
    auto item = data.getObjectAs<VTOAdBannerItem>();
    if (!item || !item->view()) return;
    const std::shared_ptr<ui::UIView>& banner = item->view();
    auto previous = bannerView_.lock();
    // The same banner already in this row keeps its constraints instead of gaining a second set.
    if (previous == banner && banner->superview() == &contentView()) return;
    // A different banner replaces the earlier one, so the row holds one banner at a time.
    if (previous) previous->removeFromSuperview();
    ui::UIView& content = contentView();
    content.addSubview(banner);
    ui::makeConstraints(*banner, [&](ui::ConstraintMaker& make) {
        make.center().equalTo(content);
        make.width().equalTo(Row::kBannerWidth);
        make.height().equalTo(Row::kBannerHeight);
    });
    bannerView_ = banner;
}

}  // namespace vantuo
