#include "ui/browse/StationTap.h"

#include "foundation/NotificationCenter.h"
#include "playback/NSManagedObject+PlayingInfo.h"
#include "playback/VTOAdScheduler.h"

namespace vantuo {

void postStationTapNotification(const ui::UIView* sender, const cd::ManagedObjectPtr& station) {
    ns::Dictionary userInfo;
    if (station) {
        if (auto info = playInfo(*station))
            if (const auto* s = ns::Value(*info).find(kPlayInfoStationKey)) userInfo[kPlayInfoStationKey] = *s;
    }
    ns::NotificationCenter::defaultCenter().post(kStationTapNotification, sender, ns::Value(std::move(userInfo)));
}

}  // namespace vantuo
