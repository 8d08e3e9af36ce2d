/*
 * Builds the location card's views once and sizes them from the content bounds on each layout: a
 * square icon on the enabled-button colour, a gradient over the icon's lower half, and a two-line
 * caption below.
 */
#include "ui/browse/LocationCVC.h"

#include <algorithm>

#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

LocationCVC::LocationCVC() {
    auto& content = contentView();
    locationImageView_ = ui::UIView::make<ui::UIImageView>(ui::UIImage::imageNamed("home_location"));
    locationImageView_->setContentMode(ui::UIViewContentMode::Center);
    locationImageView_->setBackgroundColor(vto_buttonEnabledBackgroundColor());
    content.addSubview(locationImageView_);
    gradientView_ = ui::UIView::make<ui::UIView>();
    // The gradient lies on top of the icon, so it lets touches pass through to the cell.
    gradientView_->setUserInteractionEnabled(false);
    content.addSubview(gradientView_);
    locationLabel_ = ui::UIView::make<ui::UILabel>();
    locationLabel_->setFont(vto_descriptionTextFont());
    locationLabel_->setTextColor(vto_bodyTextColor());
    locationLabel_->setNumberOfLines(2);
    content.addSubview(locationLabel_);
}

void LocationCVC::layoutSubviews() {
    ui::UICollectionViewCell::layoutSubviews();
    const auto b = contentView().bounds();
    const double w = b.width();
    // The icon is a square as wide as the cell but leaves 37 points below for the 3-point gap and
    // the 33-point label. A 100×150 cell gives min(100, 113) = 100, and a 100×120 cell gives 83. A
    // cell shorter than 37 points gives 0, not a negative size.
    const double side = std::max(0.0, std::min(w, b.height() - 37));
    // This centres the square. With w = 100 and side = 83, left is 8.5.
    const double left = (w - side) / 2;
    locationImageView_->setFrame(ui::CGRect(left, 0, side, side));
    gradientView_->setFrame(ui::CGRect(left, side / 2, side, side / 2));
    locationLabel_->setFrame(ui::CGRect(0, side + 3, w, 33));
}

}  // namespace vantuo
