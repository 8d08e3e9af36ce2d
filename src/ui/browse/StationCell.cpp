/*
 * Builds the station row's views once and lays them out from the content bounds. A square logo
 * sits on the left, with the name and two-line details beside it. A 44-point play button sits on
 * the right, with the activity indicator on the same frame. prepareForReuse restores state a
 * previous row may have changed.
 */
#include "ui/browse/StationCell.h"

#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

StationCell::StationCell(ui::UITableViewCellStyle style, std::string reuseIdentifier)
    : ui::UITableViewCell(style, std::move(reuseIdentifier)) {
    auto& content = contentView();
    stationLogo_ = ui::UIView::make<VTORemoteImageView>();
    // Aspect fit keeps the whole logo visible inside its square, whatever its proportions.
    stationLogo_->setContentMode(ui::UIViewContentMode::ScaleAspectFit);
    content.addSubview(stationLogo_);
    titleLabel_ = ui::UIView::make<ui::UILabel>();
    titleLabel_->setFont(vto_stationTextFont());
    titleLabel_->setTextColor(vto_nameTitleTextColor());
    content.addSubview(titleLabel_);
    detailsLabel_ = ui::UIView::make<ui::UILabel>();
    detailsLabel_->setFont(vto_descriptionTextFont());
    detailsLabel_->setTextColor(vto_secondaryBodyTextColor());
    detailsLabel_->setNumberOfLines(2);
    content.addSubview(detailsLabel_);
    playButton_ = ui::UIButton::buttonWithType(ui::UIButtonType::Custom);
    content.addSubview(playButton_);
    activityIndicator_ = ui::UIView::make<ui::UIActivityIndicatorView>();
    content.addSubview(activityIndicator_);
}

void StationCell::prepareForReuse() {
    ui::UITableViewCell::prepareForReuse();
    detailsLabel_->setNumberOfLines(2);
    // Clears selection so that a recycled row does not appear selected for its new station.
    setSelected(false);
}

void StationCell::layoutSubviews() {
    ui::UITableViewCell::layoutSubviews();
    const auto b = contentView().bounds();
    // The logo keeps 5 points above and below. A 60-point row gives a 50-point logo.
    const double side = std::max(0.0, b.height() - 10);
    stationLogo_->setFrame(ui::CGRect(10, 5, side, side));
    // The text runs from 8 points past the logo to 50 points before the right edge, where the
    // button begins. A 320-wide row with a 50-point logo gives left 68, right 270 and 202 points
    // of text.
    const double left = 10 + side + 8, right = b.width() - 50;
    titleLabel_->setFrame(ui::CGRect(left, 5, std::max(0.0, right - left), 20));
    detailsLabel_->setFrame(ui::CGRect(left, 25, std::max(0.0, right - left), 32));
    playButton_->setFrame(ui::CGRect(right, (b.height() - 44) / 2, 44, 44));
    // The spinner takes exactly the button's place.
    activityIndicator_->setFrame(playButton_->frame());
}

}  // namespace vantuo
