/*
 * A table row for one podcast episode: a title, a details text that can be collapsed or open, a
 * "more" line under it, and a 48-point button on the right with an activity indicator centred on
 * it. It starts collapsed. setOpen switches between the two layouts by turning distance_ on or off
 * and hiding the more line, and reuse always collapses it again. playButton_ and
 * activityIndicator_ are second handles to the same button and indicator.
 */
#include "ui/podcasts/PodcastEpisodeTableViewCell.h"

#include "ui/core/ConstraintMaker.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

namespace {
constexpr double kMoreLabelHeight = 16;
constexpr double kMargin = 10;
}  // namespace

PodcastEpisodeTableViewCell::PodcastEpisodeTableViewCell(ui::UITableViewCellStyle style, std::string reuseIdentifier)
    : ui::UITableViewCell(style, std::move(reuseIdentifier)) {
    // Touches never leave a selection highlight on the row.
    setSelectionStyle(ui::UITableViewCellSelectionStyle::None);
    ui::UIView& content = contentView();
    content.setClipsToBounds(true);

    titleLabel_ = ui::UIView::make<ui::UILabel>();
    if (auto font = vto_mediumBoldTextFont()) titleLabel_->setFont(font);
    titleLabel_->setTextColor(vto_bodyTextColor());
    titleLabel_->setNumberOfLines(0);
    content.addSubview(titleLabel_);

    detailsLabel_ = ui::UIView::make<ui::UILabel>();
    if (auto font = vto_bodyTextFont()) detailsLabel_->setFont(font);
    // Collapsed, the details stop after kCollapsedLines lines and end in an ellipsis.
    detailsLabel_->setNumberOfLines(kCollapsedLines);
    detailsLabel_->setLineBreakMode(ui::NSLineBreakMode::ByTruncatingTail);
    content.addSubview(detailsLabel_);

    moreLabel_ = ui::UIView::make<ui::UILabel>();
    if (auto font = vto_smallTextFont()) moreLabel_->setFont(font);
    moreLabel_->setTextColor(vto_highlightTextColor());
    content.addSubview(moreLabel_);

    button_ = ui::UIButton::buttonWithType(ui::UIButtonType::Custom);
    button_->setContentMode(ui::UIViewContentMode::ScaleAspectFit);
    content.addSubview(button_);
    // The same button under a second name.
    playButton_ = button_;

    indicator_ = ui::UIView::make<ui::UIActivityIndicatorView>();
    indicator_->setHidesWhenStopped(true);
    indicator_->setUserInteractionEnabled(false);
    indicator_->setColor(vto_bodyTextColor());
    content.addSubview(indicator_);
    activityIndicator_ = indicator_;

    ui::makeConstraints(*button_, [&](ui::ConstraintMaker& make) {
        make.width().height().equalTo(48);
        make.centerY().equalTo(content);
        make.trailing().equalTo(content).offset(-kMargin);
    });
    // The indicator sits over the button's centre and hides itself whenever it stops.
    ui::makeConstraints(*indicator_, [&](ui::ConstraintMaker& make) { make.center().equalTo(*button_); });
    ui::makeConstraints(*titleLabel_, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(content).offset(kMargin);
        make.leading().equalTo(content).offset(15);
        make.trailing().equalTo(button_->leadingAnchor()).offset(-kMargin);
    });
    ui::makeConstraints(*detailsLabel_, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(titleLabel_->bottomAnchor()).offset(4);
        make.leading().trailing().equalTo(*titleLabel_);
    });
    ui::makeConstraints(*moreLabel_, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(detailsLabel_->bottomAnchor()).offset(2);
        make.leading().trailing().equalTo(*titleLabel_);
        // The more line closes the row at priority 750. Collapsed, the row ends 28 points under
        // the details: 2 of space, 16 of label and a 10-point margin.
        make.bottom().equalTo(content).offset(-kMargin).priority(750);
    });
    // The 16-point height stays even while the label is hidden.
    heightConstraint_ = moreLabel_->heightAnchor().constraintEqualToConstant(kMoreLabelHeight);
    heightConstraint_->setActive(true);
    moreLabelHeight_ = heightConstraint_;
    // Made but not activated, so a new cell starts collapsed. When active at its default priority
    // it puts the details 10 points above the bottom. That beats the more line's 750 bottom pin,
    // and the open row ends 10 points under the details.
    distance_ = detailsLabel_->bottomAnchor().constraintEqualToAnchor(content.bottomAnchor(), -kMargin);
    distanceConstraint_ = distance_;
    // The row is at least as tall as its button and margins when it sizes
    // itself; a row not sized yet (the table's default height) lets the
    // button reach into the margins instead of leaving the layout without
    // a solution.
    ui::makeConstraints(*button_, [&](ui::ConstraintMaker& make) {
        // At 999 rather than required, these pins let the layout give way inside a row that is
        // still shorter than the button and its margins.
        make.top().greaterThanOrEqualTo(content.topAnchor()).offset(kMargin).priority(ui::UILayoutPriorityRequired - 1);
        make.bottom().lessThanOrEqualTo(content.bottomAnchor()).offset(-kMargin).priority(ui::UILayoutPriorityRequired - 1);
    });
}

void PodcastEpisodeTableViewCell::setOpen(bool open) {
    // Zero lines shows the whole text when open.
    detailsLabel_->setNumberOfLines(open ? 0 : kCollapsedLines);
    distance_->setActive(open);
    moreLabel_->setHidden(open);
    // Tells layout the cell's size may have changed.
    invalidateIntrinsicContentSize();
}

void PodcastEpisodeTableViewCell::prepareForReuse() {
    ui::UITableViewCell::prepareForReuse();
    // Deselects without animation, then collapses, so a reused cell never shows the previous row's
    // open state.
    setSelected(false, false);
    setOpen(false);
}

}  // namespace vantuo
