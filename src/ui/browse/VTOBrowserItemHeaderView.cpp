/*
 * Builds the section header view. headerViewWithTitle creates the view and runs build once; build
 * makes the title label, a group holding the show-all label and arrow, their constraints, and a
 * tap recognizer that sends a unit into taps_ when a tap ends. setTitle and setShowAllHidden later
 * update those subviews, and each checks that the member exists, so before build they only set the
 * stored state and accessibility label. Hiding the link also disables the tap, so a title-only
 * header emits nothing.
 */
#include "ui/browse/VTOBrowserItemHeaderView.h"

#include "foundation/Bundle.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

std::shared_ptr<VTOBrowserItemHeaderView> VTOBrowserItemHeaderView::headerViewWithTitle(const std::string& title) {
    auto header = ui::UIView::make<VTOBrowserItemHeaderView>();
    header->build(title);
    return header;
}

void VTOBrowserItemHeaderView::build(const std::string& title) {
    setBackgroundColor(vto_viewBackgroundColor());

    title_ = ui::UIView::make<ui::UILabel>();
    if (auto font = vto_headerTextFont()) title_->setFont(font);
    title_->setTextColor(vto_bodyTextColor());
    title_->setText(title);
    addSubview(title_);

    group_ = ui::UIView::make<ui::UIView>();
    addSubview(group_);
    arrow_ = ui::UIView::make<ui::UIImageView>(ui::UIImage::imageNamed("arrow-right"));
    group_->addSubview(arrow_);
    showAll_ = ui::UIView::make<ui::UILabel>();
    if (auto font = vto_bodyTextFont()) showAll_->setFont(font);
    showAll_->setTextColor(vto_seeAllTextColor());
    showAll_->setText(ns::localized("vto_label_showAll"));
    group_->addSubview(showAll_);
    // The group's accessibility label is read back from the label, so it matches the localized
    // text actually shown.
    group_->setAccessibilityLabel(showAll_->text());

    for (ui::UIView* v : std::initializer_list<ui::UIView*>{title_.get(), group_.get(), arrow_.get(), showAll_.get()})
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
    ui::makeConstraints(*title_, [&](ui::ConstraintMaker& make) {
        make.leading().equalTo(*this).offset(10);
        make.bottom().equalTo(*this).offset(-5);
        // A long title gives way to the link.
        make.trailing().lessThanOrEqualTo(group_->leadingAnchor()).offset(-10).priorityHigh();
    });
    // Low horizontal compression resistance lets the title truncate before the link is squeezed,
    // together with the high-priority trailing limit above.
    title_->setContentCompressionResistancePriority(ui::UILayoutPriorityDefaultLow, ui::UILayoutConstraintAxis::Horizontal);
    ui::makeConstraints(*group_, [&](ui::ConstraintMaker& make) {
        make.trailing().equalTo(*this);
        // The link's bottom is tied to the title's last baseline rather than the header's edge,
        // placing the link 3 points below the title text line.
        make.bottom().equalTo(title_->lastBaselineAnchor()).offset(3);
    });
    ui::makeConstraints(*arrow_, [&](ui::ConstraintMaker& make) {
        make.trailing().equalTo(*group_).offset(-10);
        make.centerY().equalTo(*group_).offset(2);
    });
    ui::makeConstraints(*showAll_, [&](ui::ConstraintMaker& make) {
        make.trailing().equalTo(arrow_->leadingAnchor()).offset(-10);
        make.top().leading().bottom().equalTo(*group_);
    });

    // Only the Ended state emits, so one completed tap sends one value and began or changed states
    // send nothing.
    tap_ = std::make_shared<ui::UITapGestureRecognizer>([taps = taps_](ui::UIGestureRecognizer& g) {
        if (g.state() == ui::UIGestureRecognizerState::Ended) taps.sendNext(rx::Unit{});
    });
    addGestureRecognizer(tap_);
    setAccessibilityLabel(title);
}

void VTOBrowserItemHeaderView::setTitle(const std::string& title) {
    if (title_) title_->setText(title);
    setAccessibilityLabel(title);
}

void VTOBrowserItemHeaderView::setShowAllHidden(bool hidden) {
    showAllHidden_ = hidden;
    if (group_) group_->setHidden(hidden);
    if (tap_) tap_->setEnabled(!hidden);
}

}  // namespace vantuo
