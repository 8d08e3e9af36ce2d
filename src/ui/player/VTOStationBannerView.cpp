/*
 * Builds the station banner's child views (a logo, three labels, an image view, a play button and
 * a tap recognizer) and stores the station it is given. One fullscreen-player presenter is kept
 * for the whole process and shared by every banner.
 */
#include "ui/player/VTOStationBannerView.h"

namespace vantuo {

namespace {
// The presenter is a function-local static, created on first use, so one setter call replaces it
// for all banners, including existing ones.
VTOStationBannerView::FullscreenPlayerPresenter& presenter() {
    static VTOStationBannerView::FullscreenPlayerPresenter p;
    return p;
}
}  // namespace

void VTOStationBannerView::setFullscreenPlayerPresenter(FullscreenPlayerPresenter p) { presenter() = std::move(p); }

// The default constructor passes default-constructed icons on to the play button.
VTOStationBannerView::VTOStationBannerView() { build({}); }
VTOStationBannerView::VTOStationBannerView(const VTOPlayButtonIcons& icons) { build(icons); }
VTOStationBannerView::~VTOStationBannerView() = default;

void VTOStationBannerView::build(const VTOPlayButtonIcons& icons) {
    stationLogo_ = ui::UIView::make<ui::UIImageView>();
    stationLabel_ = ui::UIView::make<ui::UILabel>();
    descriptionLabel_ = ui::UIView::make<ui::UILabel>();
    eqView_ = ui::UIView::make<ui::UIImageView>();
    titleLabel_ = ui::UIView::make<ui::UILabel>();
    playButton_ = ui::UIView::make<VTOPlayButton>(icons);
    bannerTapRecognizer_ = std::make_shared<ui::UITapGestureRecognizer>();
}

void VTOStationBannerView::setStation(ns::Value station) { station_ = std::move(station); }
void VTOStationBannerView::handleTap(ui::UIGestureRecognizer&) {}
std::string VTOStationBannerView::descriptionLineForStation(const ns::Value&) { return {}; }
void VTOStationBannerView::setupSignals() {}
void VTOStationBannerView::restoreLabelColors() {}

}  // namespace vantuo
