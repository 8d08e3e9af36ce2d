#include "ui/player/VTOUtilityButton.h"

namespace vantuo {

VTOUtilityButton::VTOUtilityButton(unsigned long type) : type_(type) {
    backgroundImageView_ = ui::UIView::make<ui::UIImageView>();
    titleLabel_ = ui::UIView::make<ui::UILabel>();
}
std::shared_ptr<VTOUtilityButton> VTOUtilityButton::initWithUtilityType(unsigned long type) {
    return ui::UIView::make<VTOUtilityButton>(type);
}
VTOUtilityButton::~VTOUtilityButton() { subscriptions_.dispose(); }
void VTOUtilityButton::setStation(ns::Value station) { station_.set(std::move(station)); }
void VTOUtilityButton::setVisible(bool visible) { visible_.set(visible); }
ui::CGSize VTOUtilityButton::intrinsicContentSize() const { return {kWidth, ui::UIViewNoIntrinsicMetric}; }
void VTOUtilityButton::setHighlighted(bool highlighted) { ui::UIControl::setHighlighted(highlighted); }
void VTOUtilityButton::prepareForReuse() {}
void VTOUtilityButton::makeLayoutConstraints() {}
void VTOUtilityButton::setupSignals() {}
std::shared_ptr<ui::UILabel> VTOUtilityButton::setupButtonTitleWithText(const std::string&) { return titleLabel_; }
std::shared_ptr<ui::UIActivityIndicatorView> VTOUtilityButton::setupSpinnerInsideTheButtonImageView(ui::UIImageView&) {
    return spinner_;
}

}  // namespace vantuo
