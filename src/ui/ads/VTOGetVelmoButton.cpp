/*
 * Builds a control promoting another edition from an icon, a title, a wrapping hint, a disclosure
 * arrow and a divider. The constructor styles each view, sets content priorities and adds all five
 * subviews. Only then does it call makeLayoutConstraints, because the constraints tie the views to
 * this control and to each other's anchors, which needs a shared superview.
 */
#include "ui/ads/VTOGetVelmoButton.h"

#include "foundation/Bundle.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/UIImage.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

namespace {
// Margin in from the control's edges, used for the icon, the hint's trailing limit and the
// divider.
constexpr double kInset = 12;
constexpr double kIconCornerRadius = 10;
// Horizontal gap between the icon's trailing edge and the title.
constexpr double kTitleGap = 6;
// Vertical gap between the icon's bottom and the divider.
constexpr double kDividerGap = 6;
}  // namespace

VTOGetVelmoButton::VTOGetVelmoButton() {
    icon_ = ui::UIView::make<ui::UIImageView>(ui::UIImage::imageNamed("info_app_velmo_icon"));
    icon_->layer().setCornerRadius(kIconCornerRadius);
    icon_->setClipsToBounds(true);

    titleLabel_ = ui::UIView::make<ui::UILabel>();
    titleLabel_->setBackgroundColor(ui::UIColor::clearColor());
    // When no font is returned, the label keeps its default font.
    if (auto font = vto_headerTextFont()) titleLabel_->setFont(font);
    titleLabel_->setTextColor(ui::UIColor::blackColor());
    titleLabel_->setText(ns::localized("vto_label_velmo"));

    subTitleLabel_ = ui::UIView::make<ui::UILabel>();
    subTitleLabel_->setBackgroundColor(ui::UIColor::clearColor());
    if (auto font = vto_bodyTextFont()) subTitleLabel_->setFont(font);
    subTitleLabel_->setTextColor(vto_sectionHeaderTextColor());
    subTitleLabel_->setText(ns::localized("vto_label_velmoHint"));
    // Zero lines lets the hint wrap over as many lines as its text needs.
    subTitleLabel_->setNumberOfLines(0);
    subTitleLabel_->setLineBreakMode(ui::NSLineBreakMode::ByWordWrapping);

    divider_ = ui::UIView::make<ui::UIImageView>(ui::UIImage::imageNamed("list_divider"));
    disclosureIcon_ = ui::UIView::make<ui::UIImageView>(ui::UIImage::imageNamed("info_arrow_forward"));

    // The images keep their own size; the hint gives way and wraps.
    for (ui::UIView* fixed : {static_cast<ui::UIView*>(icon_.get()), static_cast<ui::UIView*>(disclosureIcon_.get())})
        for (auto axis : {ui::UILayoutConstraintAxis::Horizontal, ui::UILayoutConstraintAxis::Vertical}) {
            // Required hugging and compression resistance on both axes keep the icon and the arrow
            // at their image size when space runs short.
            fixed->setContentHuggingPriority(ui::UILayoutPriorityRequired, axis);
            fixed->setContentCompressionResistancePriority(ui::UILayoutPriorityRequired, axis);
        }
    // The hint's low horizontal resistance makes it the view that narrows; with word wrapping it
    // then grows in lines instead.
    subTitleLabel_->setContentCompressionResistancePriority(ui::UILayoutPriorityDefaultLow,
                                                            ui::UILayoutConstraintAxis::Horizontal);

    addSubview(icon_);
    addSubview(titleLabel_);
    addSubview(subTitleLabel_);
    addSubview(disclosureIcon_);
    addSubview(divider_);
    // Constraints are made only after every addSubview, since they reference this control and
    // sibling anchors.
    makeLayoutConstraints();
}

void VTOGetVelmoButton::makeLayoutConstraints() {
    ui::makeConstraints(*icon_, [&](ui::ConstraintMaker& make) {
        // The icon sits 12 points in from the top and leading edges, and the title and divider are
        // placed relative to it.
        make.top().leading().equalTo(*this).offset(kInset);
    });
    ui::makeConstraints(*titleLabel_, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(*icon_);
        make.leading().equalTo(icon_->trailingAnchor()).offset(kTitleGap);
    });
    ui::makeConstraints(*subTitleLabel_, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(titleLabel_->bottomAnchor());
        make.leading().equalTo(*titleLabel_);
        // Less-than-or-equal lets a short hint end early, while a long one stops 12 points before
        // the trailing edge and wraps.
        make.trailing().lessThanOrEqualTo(*this).offset(-kInset);
    });
    ui::makeConstraints(*divider_, [&](ui::ConstraintMaker& make) {
        // The divider's top is the icon's bottom plus 6 points, and it spans the width less 12
        // points on each side.
        make.top().equalTo(icon_->bottomAnchor()).offset(kDividerGap);
        make.leading().equalTo(*this).offset(kInset);
        make.trailing().equalTo(*this).offset(-kInset);
    });
    ui::makeConstraints(*disclosureIcon_, [&](ui::ConstraintMaker& make) {
        // The arrow is centred vertically on the whole control, not on the text beside it.
        make.centerY().equalTo(*this);
        make.trailing().equalTo(divider_->trailingAnchor()).offset(kInset);
    });
}

}  // namespace vantuo
