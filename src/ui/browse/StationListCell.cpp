/*
 * Builds and lays out a station list row. A group view sits behind everything. A square logo sits
 * on the left, beside three text lines: the name, the details, and the song with a volume icon. An
 * optional sponsor's text sits below them, and a play button sits on the right with its spinner on
 * the same frame. Whether the sponsor's text shows is fixed at construction by the reuse
 * identifier, and layout reads that to choose the vertical spacing.
 */
#include "ui/browse/StationListCell.h"

#include <algorithm>
#include <cmath>

#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

StationListCell::StationListCell(ui::UITableViewCellStyle style, std::string reuseIdentifier)
    : ui::UITableViewCell(style, std::move(reuseIdentifier)) {
    auto& content = contentView();
    groupView_ = ui::UIView::make<ui::UIView>();
    content.addSubview(groupView_);
    stationLogo_ = ui::UIView::make<VTORemoteImageView>();
    stationLogo_->setContentMode(ui::UIViewContentMode::ScaleAspectFit);
    content.addSubview(stationLogo_);
    titleLabel_ = ui::UIView::make<ui::UILabel>();
    titleLabel_->setFont(vto_stationTextFont());
    titleLabel_->setTextColor(vto_nameTitleTextColor());
    content.addSubview(titleLabel_);
    detailsLabel_ = ui::UIView::make<ui::UILabel>();
    detailsLabel_->setFont(vto_descriptionTextFont());
    detailsLabel_->setTextColor(vto_secondaryBodyTextColor());
    content.addSubview(detailsLabel_);
    volumeImage_ = ui::UIView::make<ui::UIImageView>();
    content.addSubview(volumeImage_);
    songLabel_ = ui::UIView::make<ui::UILabel>();
    songLabel_->setFont(vto_descriptionTextFont());
    songLabel_->setTextColor(vto_bodyTextColor());
    content.addSubview(songLabel_);
    sponsoredTextView_ = ui::UIView::make<ui::UITextView>();
    sponsoredTextView_->setFont(vto_smallTextFont());
    // Only cells created as "StationListCellSponsored" show the sponsor's text. The choice is made
    // once, so a cell keeps its look through every reuse.
    sponsoredTextView_->setHidden(this->reuseIdentifier() != "StationListCellSponsored");
    content.addSubview(sponsoredTextView_);
    playButton_ = ui::UIButton::buttonWithType(ui::UIButtonType::Custom);
    content.addSubview(playButton_);
    activityIndicator_ = ui::UIView::make<ui::UIActivityIndicatorView>();
    content.addSubview(activityIndicator_);
}

void StationListCell::layoutSubviews() {
    ui::UITableViewCell::layoutSubviews();
    const auto b = contentView().bounds();
    groupView_->setFrame(b);
    // The logo keeps 6 points above and below. A 72-point row gives a 60-point logo.
    const double side = std::max(0.0, b.height() - 12);
    stationLogo_->setFrame(ui::CGRect(10, 6, side, side));
    // This reserves 60 points on the right for the play button. For example, a 320-wide row with a
    // 60-point logo gives left = 78 and width = 182.
    const double left = 10 + side + 8, width = std::max(0.0, b.width() - 60 - left);
    // Each line as high as its font's line (the pad's fonts are a fifth
    // larger: fixed heights cut the descenders), the three centred on the
    // logo, or above the sponsor's text where it shows.
    auto lineOf = [](const ui::UILabel& label) {
        const auto& font = label.font();
        // A label without a font counts as 16 points. Rounding up keeps whole-point lines, so a
        // 16.7 line height becomes 17.
        return font ? std::ceil(font->lineHeight()) : 16.0;
    };
    const double title = lineOf(*titleLabel_), details = lineOf(*detailsLabel_), song = lineOf(*songLabel_);
    // Sponsored rows give the bottom 22 points to the sponsor's text before the lines are centred.
    const double room = sponsoredTextView_->isHidden() ? b.height() : b.height() - 22;
    // A room of 72 with lines of 17 + 16 + 16 gives top = 11.5. When the lines are taller than the
    // room, top is 0 and the text runs past the bottom instead of starting above the cell.
    const double top = std::max(0.0, (room - title - details - song) / 2);
    titleLabel_->setFrame(ui::CGRect(left, top, width, title));
    detailsLabel_->setFrame(ui::CGRect(left, top + title, width, details));
    const double songTop = top + title + details;
    // The 12-point volume icon is centred on the song line. The song text starts 16 points in,
    // after the icon and a 4-point gap.
    volumeImage_->setFrame(ui::CGRect(left, songTop + (song - 12) / 2, 12, 12));
    songLabel_->setFrame(ui::CGRect(left + 16, songTop, std::max(0.0, width - 16), song));
    // The sponsor's text is framed whether hidden or not, 2 points above the bottom and at most 90
    // wide.
    sponsoredTextView_->setFrame(ui::CGRect(left, b.height() - 22, std::min(width, 90.0), 20));
    // The button sits 55 points from the right edge, inside the 60-point reserve, and is centred
    // vertically.
    playButton_->setFrame(ui::CGRect(b.width() - 55, (b.height() - 44) / 2, 44, 44));
    activityIndicator_->setFrame(playButton_->frame());
}

}  // namespace vantuo
