// Stand-in bodies of the link, connectivity and docking-mode operations
// until their own files land (VTOPortraitViewController+DeepLinks.cpp and
// +Connectivity.cpp); this file goes when they do. The link forms are the
// ones the window's first screen understood before the tabs existed: a
// station link fetches the station, a list link fetches its first page.
#include "app/VTOPortraitViewController.h"

#include "foundation/Log.h"
#include "model/VTOStation.h"
#include "service/VTOStationStore.h"

namespace {

constexpr const char* kLog = "tabs";

struct ListLink {
    const char* host;
    VTOStationFilterType type;
};
constexpr ListLink kListLinks[] = {
    {"list.stations.genre", VTOStationFilterTypeGenre},     {"list.stations.language", VTOStationFilterTypeLanguage},
    {"list.stations.topic", VTOStationFilterTypeTopic},     {"list.stations.city", VTOStationFilterTypeCity},
    {"list.stations.country", VTOStationFilterTypeCountry},
};

std::vector<std::string> pathComponents(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty()) parts.push_back(std::move(part));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

}  // namespace

std::optional<ns::Dictionary> VTOPortraitViewController::deeplinkMetadataForURL(const ns::URL&) const { return std::nullopt; }

void VTOPortraitViewController::performDeepLinkingWithUrl(const ns::URL& url) {
    const std::string host = url.host();
    const auto parts = pathComponents(url.path());
    if (host == "station") {
        if (!parts.empty()) showStationForIdentifier(parts.front());
        return;
    }
    for (const auto& link : kListLinks) {
        if (host != link.host || parts.size() < 2) continue;
        auto filter = VTOStationFilter::filterWithType(link.type, parts[0], parts[1]);
        filter->setQueryLocalized(true);
        showStationsList(filter);
        return;
    }
    ns::Log::info(kLog, "link form not opened yet");
}

std::shared_ptr<VTOStationFilter> VTOPortraitViewController::stationFilterForType(VTODeepLinkType, const std::string&, const std::string&) const { return nullptr; }

void VTOPortraitViewController::showStationForIdentifier(const std::string& identifier) {
    subscriptions_.add(VTOStationStore::sharedStore()->fetchStationInfo(identifier).subscribe(
        [](const std::optional<VTOStation>& station) {
            if (station) ns::Log::info(kLog, "station from link: " + station->name().value_or(""));
        },
        [](const ns::Error&) {}));
}

void VTOPortraitViewController::showFavorites(VTOFavoritesType) {}

void VTOPortraitViewController::showStationsList(const std::shared_ptr<VTOStationFilter>& filter) {
    const std::string name = filter->localizedName().value_or("");
    subscriptions_.add(VTOStationStore::sharedStore()->fetchStationsWithFilter(filter, 1).subscribe(
        [name](const std::optional<VTOStationList>& list) {
            if (list) ns::Log::info(kLog, "list \"" + name + "\" with " + std::to_string(list->size()) + " stations");
        },
        [](const ns::Error&) {}));
}

std::string VTOPortraitViewController::typeToAnalyticsStationScreenName(const VTOStationFilter&) { return {}; }
void VTOPortraitViewController::searchForStreamItem(const std::string&) {}
bool VTOPortraitViewController::isRadioStreamError(int) { return false; }
void VTOPortraitViewController::presentWifiOnlyNotification() {}
void VTOPortraitViewController::setupAutoShowFullscreenPlayerTimer() {}
void VTOPortraitViewController::resetFullScreenTimer() {}
void VTOPortraitViewController::fullScreenTimerFired() {}
bool VTOPortraitViewController::isHeadphonesPluggedIn() const { return false; }
bool VTOPortraitViewController::isPhoneCharging() const { return false; }
void VTOPortraitViewController::startConnectivityObservations() {}
void VTOPortraitViewController::offerDockingModeHint() {}
