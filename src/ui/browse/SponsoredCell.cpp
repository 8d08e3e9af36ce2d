/*
 * Builds the sponsored card's views in back-to-front order and places them from the content
 * bounds. The background image and group view fill the card. A square logo sits on the left with
 * the name and description to its right. The sponsor's text sits near the bottom, and the spinner
 * is in the top-right corner.
 */
#include "ui/browse/SponsoredCell.h"

#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"
#include "ui/kit/UIView+Gradient.h"

namespace vantuo {

SponsoredCell::SponsoredCell() {
    auto& content = contentView();
    backgroundImage_ = ui::UIView::make<ui::UIImageView>();
    backgroundImage_->setContentMode(ui::UIViewContentMode::ScaleAspectFill);
    backgroundImage_->setClipsToBounds(true);
    // Added first, so every later view draws over it. Clipping keeps the aspect-fill picture
    // inside the card.
    content.addSubview(backgroundImage_);
    groupView_ = ui::UIView::make<ui::UIView>();
    content.addSubview(groupView_);
    stationLogo_ = ui::UIView::make<VTORemoteImageView>();
    stationLogo_->setContentMode(ui::UIViewContentMode::ScaleAspectFit);
    content.addSubview(stationLogo_);
    titleLabel_ = ui::UIView::make<ui::UILabel>();
    titleLabel_->setFont(vto_stationTextFont());
    titleLabel_->setTextColor(vto_nameTitleTextColor());
    content.addSubview(titleLabel_);
    descriptionLabel_ = ui::UIView::make<ui::UILabel>();
    descriptionLabel_->setFont(vto_descriptionTextFont());
    descriptionLabel_->setTextColor(vto_secondaryBodyTextColor());
    descriptionLabel_->setNumberOfLines(2);
    content.addSubview(descriptionLabel_);
    sponsoredTextView_ = ui::UIView::make<ui::UITextView>();
    sponsoredTextView_->setFont(vto_smallTextFont());
    sponsoredTextView_->setTextColor(vto_bodyTextColor());
    sponsoredTextView_->setBackgroundColor(ui::UIColor::clearColor());
    content.addSubview(sponsoredTextView_);
    activityIndicator_ = ui::UIView::make<ui::UIActivityIndicatorView>();
    content.addSubview(activityIndicator_);
}

void SponsoredCell::layoutSubviews() {
    ui::UICollectionViewCell::layoutSubviews();
    const auto b = contentView().bounds();
    const double w = b.width(), h = b.height();
    backgroundImage_->setFrame(b);
    groupView_->setFrame(b);
    // The logo fills the height less 20-point margins above and below. For example, h = 120 gives
    // an 80-point square at (15, 20). A card under 40 points high gets a zero-size logo.
    const double logo = std::max(0.0, h - 40);
    stationLogo_->setFrame(ui::CGRect(15, 20, logo, logo));
    // The text starts 12 points past the logo. With an 80-point logo, textLeft is 107, and w = 375
    // leaves 375 − 107 − 15 = 253 points of width.
    const double textLeft = 15 + logo + 12;
    const double textWidth = std::max(0.0, w - textLeft - 15);
    titleLabel_->setFrame(ui::CGRect(textLeft, 20, textWidth, 20));
    descriptionLabel_->setFrame(ui::CGRect(textLeft, 42, textWidth, 34));
    // The sponsor's text ends 20 points above the bottom edge and is never wider than 90 points.
    sponsoredTextView_->setFrame(ui::CGRect(textLeft, h - 20 - 22, std::min(textWidth, 90.0), 22));
    activityIndicator_->setFrame(ui::CGRect(w - 35, 10, 20, 20));
    // When the cell carries a gradient layer, it is resized to the cell's whole bounds on every
    // layout, so it follows size changes.
    if (auto* gradient = gradientLayer(*this)) gradient->setFrame(bounds());
}

}  // namespace vantuo
