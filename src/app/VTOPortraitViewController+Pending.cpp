// Stand-in bodies of the link, connectivity and docking-mode operations
// until their own files land; this file goes when they do.
#include "app/VTOPortraitViewController.h"

#include "foundation/Log.h"

// Every URL gets no metadata here.
std::optional<ns::Dictionary> VTOPortraitViewController::deeplinkMetadataForURL(const ns::URL&) const { return std::nullopt; }
// Only logs; a link opens nothing.
void VTOPortraitViewController::performDeepLinkingWithUrl(const ns::URL&) { ns::Log::info("tabs", "links are not opened yet"); }
// Every type gets a null filter, so callers see no list.
std::shared_ptr<VTOStationFilter> VTOPortraitViewController::stationFilterForType(VTODeepLinkType, const std::string&, const std::string&) const { return nullptr; }
// Only logs; no station is fetched.
void VTOPortraitViewController::showStationForIdentifier(const std::string&) { ns::Log::info("tabs", "station pages are not opened yet"); }
void VTOPortraitViewController::showFavorites(VTOFavoritesType) {}
void VTOPortraitViewController::showStationsList(const std::shared_ptr<VTOStationFilter>&) {}
std::string VTOPortraitViewController::typeToAnalyticsStationScreenName(const VTOStationFilter&) { return {}; }
void VTOPortraitViewController::searchForStreamItem(const std::string&) {}
// No radio error counts as a stream error.
bool VTOPortraitViewController::isRadioStreamError(int) { return false; }
void VTOPortraitViewController::presentWifiOnlyNotification() {}
// None of the docking-mode timer calls here arm, reset or fire anything.
void VTOPortraitViewController::setupAutoShowFullscreenPlayerTimer() {}
void VTOPortraitViewController::resetFullScreenTimer() {}
void VTOPortraitViewController::fullScreenTimerFired() {}
// Both report false, so docking checks never see headphones or charging.
bool VTOPortraitViewController::isHeadphonesPluggedIn() const { return false; }
bool VTOPortraitViewController::isPhoneCharging() const { return false; }
// No observations start, so no network or radio notices appear.
void VTOPortraitViewController::startConnectivityObservations() {}
void VTOPortraitViewController::offerDockingModeHint() {}
