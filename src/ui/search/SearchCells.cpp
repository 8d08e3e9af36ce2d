/*
 * Defines three table cells for the search screens. Each builds its subviews in the constructor
 * and places them with frames in layoutSubviews, using the content view's bounds. The
 * recent-search header fits its text field beside an optional pill-shaped confirmation button. The
 * results header centres a spinner over a multi-line summary and reports its own height through
 * sizeThatFits. The station row lays out the logo, title, details, song icon and play button, with
 * shared margins taken from the constants below.
 */
#include "ui/search/SearchCells.h"

#include <algorithm>

#include "foundation/Bundle.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

namespace {
// Side margin, largest logo side, and play button side, in points.
constexpr double kSide = 10;
constexpr double kLogoSide = 72;
constexpr double kPlaySide = 44;
}  // namespace

RecentSearchHeaderCell::RecentSearchHeaderCell(ui::UITableViewCellStyle style, std::string reuseIdentifier)
    : ui::UITableViewCell(style, std::move(reuseIdentifier)) {
    // Tapping the header never highlights it.
    setSelectionStyle(ui::UITableViewCellSelectionStyle::None);
    textField_ = ui::UIView::make<ui::UITextField>();
    textField_->setFont(vto_headerTextFont());
    textField_->setTextColor(vto_sectionHeaderTextColor());
    contentView().addSubview(textField_);
    confirmationButton_ = ui::UIButton::buttonWithType(ui::UIButtonType::Custom);
    confirmationButton_->setBackgroundColor(vto_highlightTextColor());
    confirmationButton_->setTitleColor(ui::UIColor::whiteColor(), ui::UIControlStateNormal);
    confirmationButton_->titleLabel().setFont(vto_bodyTextFont());
    confirmationButton_->setContentEdgeInsets({0, 12, 0, 12});
    confirmationButton_->layer().setMasksToBounds(true);
    // Hidden until asked for; while hidden, layout gives it zero width so the field takes the
    // whole row.
    confirmationButton_->setHidden(true);
    contentView().addSubview(confirmationButton_);
}

void RecentSearchHeaderCell::layoutSubviews() {
    ui::UITableViewCell::layoutSubviews();
    const auto b = contentView().bounds();
    const double buttonHeight = 32;
    // The button gets its fitted width, capped at half the row: in a 320-wide row, a fitted width
    // of 180 becomes 160.
    const double buttonWidth =
        confirmationButton_->isHidden() ? 0 : std::min(b.width() / 2, confirmationButton_->sizeThatFits({0, 0}).width);
    // The button is right-aligned at the margin and vertically centred at 32 points high.
    confirmationButton_->setFrame({b.width() - kSide - buttonWidth, (b.height() - buttonHeight) / 2, buttonWidth,
                                   buttonHeight});
    // A corner radius of half the height gives a pill shape.
    confirmationButton_->layer().setCornerRadius(buttonHeight / 2);
    // The field ends 8 points before a visible button, else at the side margin.
    const double right = buttonWidth > 0 ? confirmationButton_->frame().minX() - 8 : b.width() - kSide;
    // The field starts 15 points in and never gets a negative width: a 320-wide row with a hidden
    // button gives right 310 and width 295.
    textField_->setFrame({kSide + 5, 0, std::max(0.0, right - kSide - 5), b.height()});
}

StationResultsHeaderCell::StationResultsHeaderCell(ui::UITableViewCellStyle style, std::string reuseIdentifier)
    : ui::UITableViewCell(style, std::move(reuseIdentifier)) {
    setSelectionStyle(ui::UITableViewCellSelectionStyle::None);
    textView_ = ui::UIView::make<ui::UILabel>();
    textView_->setFont(vto_bodyTextFont());
    textView_->setTextColor(vto_bodyTextColor());
    // Zero lines lets the summary wrap to any height.
    textView_->setNumberOfLines(0);
    contentView().addSubview(textView_);
    activityIndicator_ = ui::UIView::make<ui::UIActivityIndicatorView>();
    activityIndicator_->setColor(vto_bodyTextColor());
    // The spinner disappears whenever it is stopped, so only a running search shows it.
    activityIndicator_->setHidesWhenStopped(true);
    contentView().addSubview(activityIndicator_);
}

void StationResultsHeaderCell::layoutSubviews() {
    ui::UITableViewCell::layoutSubviews();
    const auto b = contentView().bounds();
    // The text is inset 4 points top and bottom and 15 points on each side.
    textView_->setFrame(b.insetBy(ui::UIEdgeInsets{4, kSide + 5, 4, kSide + 5}));
    // A 30 by 30 spinner centred in the row.
    activityIndicator_->setFrame({b.midX() - 15, b.midY() - 15, 30, 30});
}

// A hidden text gives 44 points. Otherwise the row is the text height at the width minus 30, plus
// 16, and at least 44: at width 320, a text of 40 points gives 56.
ui::CGSize StationResultsHeaderCell::sizeThatFits(ui::CGSize size) const {
    if (textView_->isHidden()) return {size.width, 44};
    const double width = std::max(0.0, size.width - 2 * (kSide + 5));
    return {size.width, std::max(44.0, textView_->sizeThatFits({width, 0}).height + 16)};
}

StationResultsCell::StationResultsCell(ui::UITableViewCellStyle style, std::string reuseIdentifier)
    : ui::UITableViewCell(style, std::move(reuseIdentifier)) {
    auto& content = contentView();
    stationLogo_ = ui::UIView::make<VTORemoteImageView>();
    stationLogo_->setContentMode(ui::UIViewContentMode::ScaleAspectFit);
    stationLogo_->layer().setBorderColor(vto_logoFrameColor());
    // A half-point border framed in the logo frame colour.
    stationLogo_->layer().setBorderWidth(0.5);
    content.addSubview(stationLogo_);
    titleLabel_ = ui::UIView::make<ui::UILabel>();
    titleLabel_->setFont(vto_stationTextFont());
    titleLabel_->setTextColor(vto_nameTitleTextColor());
    content.addSubview(titleLabel_);
    detailsLabel_ = ui::UIView::make<ui::UILabel>();
    detailsLabel_->setFont(vto_descriptionTextFont());
    detailsLabel_->setTextColor(vto_secondaryBodyTextColor());
    content.addSubview(detailsLabel_);
    equaliserView_ = ui::UIView::make<ui::UIImageView>();
    equaliserView_->setContentMode(ui::UIViewContentMode::ScaleAspectFit);
    content.addSubview(equaliserView_);
    playButton_ = ui::UIButton::buttonWithType(ui::UIButtonType::Custom);
    content.addSubview(playButton_);
    activityIndicator_ = ui::UIView::make<ui::UIActivityIndicatorView>();
    activityIndicator_->setHidesWhenStopped(true);
    content.addSubview(activityIndicator_);
    // Starts at two lines each; configureStation raises both to three.
    titleLabel_->setNumberOfLines(2);
    detailsLabel_->setNumberOfLines(2);
}

void StationResultsCell::prepareForReuse() {
    ui::UITableViewCell::prepareForReuse();
    // A reused row returns to two detail lines and is not left selected.
    detailsLabel_->setNumberOfLines(2);
    setSelected(false);
}

void StationResultsCell::layoutSubviews() {
    ui::UITableViewCell::layoutSubviews();
    const auto b = contentView().bounds();
    // The logo is at most 72 points and leaves 10 points above and below: a 92 row gives 72, a 60
    // row gives 40.
    const double logo = std::min(kLogoSide, std::max(0.0, b.height() - 2 * kSide));
    stationLogo_->setFrame({kSide, (b.height() - logo) / 2, logo, logo});
    // The play button is a 44 by 44 square at the right margin, vertically centred; the spinner
    // shares its frame.
    playButton_->setFrame({b.width() - kSide - kPlaySide, (b.height() - kPlaySide) / 2, kPlaySide, kPlaySide});
    activityIndicator_->setFrame(playButton_->frame());
    // The text column starts 10 points after the logo and ends 8 points before the play button.
    const double left = kSide + logo + 10;
    const double width = std::max(0.0, playButton_->frame().minX() - 8 - left);
    // The title is capped at 40 points high, whatever its line count.
    const double titleHeight = std::min(titleLabel_->sizeThatFits({width, 0}).height, 40.0);
    titleLabel_->setFrame({left, kSide, width, titleHeight});
    // The details start 2 points below the title.
    const double detailsTop = kSide + titleHeight + 2;
    // Top-aligned, so that the song icon stands beside the first line.
    const double room = std::max(0.0, b.height() - detailsTop - 6);
    detailsLabel_->setFrame({left, detailsTop, width, std::min(room, detailsLabel_->sizeThatFits({width, 0}).height)});
    // The song icon is 14 points square, centred on the first details line: with an 18-point line
    // it sits 2 points down. The line height falls back to 16 when there is no font.
    const double line = detailsLabel_->font() ? detailsLabel_->font()->lineHeight() : 16;
    equaliserView_->setFrame({left, detailsTop + (line - 14) / 2, 14, 14});
}

}  // namespace vantuo
