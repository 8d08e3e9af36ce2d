#include "ui/browse/StationTap.h"

#include "foundation/NotificationCenter.h"
#include "playback/NSManagedObject+PlayingInfo.h"
#include "playback/VTOAdScheduler.h"

namespace vantuo {

void postStationTapNotification(const ui::UIView* sender, const cd::ManagedObjectPtr& station) {
    ns::Dictionary userInfo;
    if (station) {
        const auto info = playInfo(*station);
        const auto* full = info ? ns::Value(*info).find(kPlayInfoStationKey) : nullptr;
        if (full) {
            userInfo[kPlayInfoStationKey] = *full;
        } else {
            // A station without a stream still has a page to open.
            const auto id = station->value("id");
            userInfo[kPlayInfoStationKey] = ns::Value(ns::Dictionary{
                {"uid", ns::Value(id.isNull() ? std::string() : std::to_string(id.asInt()))},
                {"name", station->value("name")},
                {"subdomain", station->value("subdomain")}});
        }
    }
    ns::NotificationCenter::defaultCenter().post(kStationTapNotification, sender, ns::Value(std::move(userInfo)));
}

}  // namespace vantuo
