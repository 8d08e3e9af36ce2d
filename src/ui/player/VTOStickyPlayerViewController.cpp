/*
 * Hosts the sticky banner as a child view controller's whole view. Loading the view creates the
 * banner and publishes its taps; banner() forces that load.
 */
#include "ui/player/VTOStickyPlayerViewController.h"

namespace vantuo {

VTOStickyPlayerViewController::VTOStickyPlayerViewController() = default;

void VTOStickyPlayerViewController::loadView() {
    banner_ = ui::UIView::make<VTOStickyPlayerStationBannerView>();
    setView(banner_);
    // Only taps that carry a station are passed on: null values from the banner are filtered out
    // here.
    setTapSignal(banner_->tapSignal().filter([](const ns::Value& v) { return !v.isNull(); }));
}

void VTOStickyPlayerViewController::viewWillAppear(bool animated) {
    ui::UIViewController::viewWillAppear(animated);
    // Asks for a fresh layout each time it is about to appear, if the view is loaded.
    if (const auto& v = viewIfLoaded()) v->setNeedsLayout();
}

VTOStickyPlayerStationBannerView& VTOStickyPlayerViewController::banner() {
    loadViewIfNeeded();
    return *banner_;
}

}  // namespace vantuo
