#include "ui/browse/StationTap.h"

#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SingletonResets.h"
#include "model/EntityManager.h"
#include "model/PlayRequest.h"
#include "model/StoredStation.h"
#include "playback/NSManagedObject+PlayingInfo.h"
#include "ui/kit/VTOPlayerSupport.h"

namespace vantuo {

namespace {

StoredStationPageOpener& storedStationPageOpener() {
    static StoredStationPageOpener opener;
    return opener;
}
const bool kResetStoredStationPageOpener = ns::SingletonResets::add(
    "StationTap.storedStationPageOpener", [] { storedStationPageOpener() = nullptr; });

}  // namespace

void setStoredStationPageOpener(StoredStationPageOpener opener) { storedStationPageOpener() = std::move(opener); }

void openStoredStationPage(const ui::UIView* sender, const cd::ManagedObjectPtr& station) {
    const auto subdomain = station ? station->value("subdomain") : ns::Value();
    const auto& open = storedStationPageOpener();
    if (open && subdomain.getString() && !subdomain.getString()->empty()) {
        const auto opener = open;
        opener(*subdomain.getString());
        return;
    }
    postStationTapNotification(sender, station);
}

void postStationTapNotification(const ui::UIView* sender, const cd::ManagedObjectPtr& station) {
    PlayRequest tap;
    if (station) {
        const auto info = playInfo(*station);
        if (auto full = info ? PlayRequest::fromPlayInfo(*info) : std::nullopt) {
            tap = PlayRequest(full->station());
        } else {
            // A station without a stream still has a page to open.
            const auto id = station->value("id");
            tap = PlayRequest(ns::Value(ns::Dictionary{
                {"uid", ns::Value(id.isNull() ? std::string() : std::to_string(id.asInt()))},
                {"name", station->value("name")},
                {"subdomain", station->value("subdomain")}}));
        }
    }
    tap.post(kStationTapNotification, sender);
}

std::optional<PlayRequest> playButtonRequest(const cd::ManagedObject& station,
                                             const std::function<std::optional<VTOPlayInfo>()>& build) {
    bool told = false;
    std::optional<VTOPlayInfo> info;
    {
        auto listening = ns::NotificationCenter::defaultCenter().addObserver(
            kErrorNotification, nullptr, nullptr, [&told](const ns::Notification&) { told = true; });
        info = build();
    }
    if (auto request = info ? PlayRequest::fromPlayInfo(*info) : std::nullopt) return request;
    if (!told) player::postOverlayMessage(false, ns::localized("vto_msg_error_stream_status_is_invalid"));
    if (StoredStation(station).playStatus() != PlayStatus::Error) {
        if (auto manager = EntityManager::sharedInstance())
            manager->setStreamPlayingStatusForStationId(static_cast<unsigned long>(PlayStatus::Error), station.value("id"));
    }
    return std::nullopt;
}

}  // namespace vantuo
