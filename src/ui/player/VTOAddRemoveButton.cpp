#include "ui/player/VTOAddRemoveButton.h"

namespace vantuo {

VTOAddRemoveButton::VTOAddRemoveButton(std::string addNormal, std::string addPressed, std::string removeNormal,
                                       std::string removePressed) {
    spinner_ = ui::UIView::make<ui::UIActivityIndicatorView>();
    icons_ = {{0, addNormal}, {1, addPressed}, {2, removeNormal}, {3, removePressed}, {4, kLoadingIcon}};
}
std::shared_ptr<VTOAddRemoveButton> VTOAddRemoveButton::initWithIconsAddNormal(std::string addNormal,
                                                                               std::string addPressed,
                                                                               std::string removeNormal,
                                                                               std::string removePressed) {
    return ui::UIView::make<VTOAddRemoveButton>(std::move(addNormal), std::move(addPressed), std::move(removeNormal),
                                                std::move(removePressed));
}
VTOAddRemoveButton::~VTOAddRemoveButton() { subscriptions_.dispose(); }
void VTOAddRemoveButton::setStation(ns::Value station) { station_.set(std::move(station)); }
rx::Signal<bool> VTOAddRemoveButton::addStationBookmark() { return rx::Signal<bool>::empty(); }
rx::Signal<bool> VTOAddRemoveButton::removeStationBookmark() { return rx::Signal<bool>::empty(); }
rx::Signal<bool> VTOAddRemoveButton::isStationBookmarked(const ns::Value&) { return rx::Signal<bool>::just(false); }
void VTOAddRemoveButton::makeViewConstraints() {}
void VTOAddRemoveButton::setupSignals() {}

}  // namespace vantuo
