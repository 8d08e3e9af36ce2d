#include "ui/player/VTOStickyPlayerStationBannerView.h"

namespace vantuo {

VTOStickyPlayerStationBannerView::VTOStickyPlayerStationBannerView() : VTOStationBannerView(stickyIcons()) {
    background_ = ui::UIView::make<ui::UIImageView>();
    fspButtonView_ = ui::UIView::make<ui::UIView>();
    fspImage_ = ui::UIView::make<ui::UIImageView>();
}
VTOStickyPlayerStationBannerView::~VTOStickyPlayerStationBannerView() = default;

double VTOStickyPlayerStationBannerView::barHeight() { return kPhoneHeight; }
ui::CGSize VTOStickyPlayerStationBannerView::intrinsicContentSize() const {
    return {ui::UIViewNoIntrinsicMetric, barHeight()};
}
VTOPlayButtonIcons VTOStickyPlayerStationBannerView::stickyIcons() {
    return {"sticky_play", "x_button", "sticky_play_pressed", "sticky_loading", "sticky_pause",
            "sticky_pause_pressed", "sticky_error"};
}
bool VTOStickyPlayerStationBannerView::shouldReceiveTouch(ui::UIGestureRecognizer&, ui::UITouch&) { return true; }
void VTOStickyPlayerStationBannerView::setupSignals2() {}
void VTOStickyPlayerStationBannerView::makeViewConstraints() {}
void VTOStickyPlayerStationBannerView::restoreLabelColors() {}
void VTOStickyPlayerStationBannerView::applyPlayState(int) {}

}  // namespace vantuo
