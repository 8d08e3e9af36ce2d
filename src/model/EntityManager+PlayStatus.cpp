// The station a play request starts, and the stations the listener stopped.

#include "model/EntityManager.h"
#include "model/ImportValues.h"
#include "model/StoreStack.h"

namespace vantuo {

// Looks the station up on the main context, creating the row when it is missing. Returns null when
// there is no main context.
cd::ManagedObjectPtr EntityManager::stationForID(const ns::Value& stationId) {
    if (!mainContext_) return nullptr;
    return stationWithId(stationId, mainContext_, true);
}

void EntityManager::setStreamPlayingStatusForStationId(unsigned long status, const ns::Value& stationId) {
    if (!mainContext_) return;
    // Runs before the given station is marked, so the reset cannot undo the new status.
    setAllStationsToNotPlaying();
    if (auto station = stationForID(stationId)) station->setValue("streamPlayingStatus", status);
    model::saveStoreStack();
    enqueueNotificationCoalescedOnName(kPlayStatusChangedNotification);
}

void EntityManager::userStoppedStation(const std::string& subdomain) {
    ensureLastPlayedSectionPlaceHolder();
    const ns::Value accountId = currentUserId();
    // Keeps the user ID only when it is a number or a string; anything else becomes null.
    const ns::Value userId = accountId.isNumber() || accountId.isString() ? accountId : ns::Value();
    performImport([&](const cd::ManagedObjectContextPtr& context) {
        auto station = stationWithSubdomain(ns::Value(subdomain), context, true, true, std::nullopt, false);
        if (!station) return;
        station->setValue("lastPlayed", ns::Date::now());
        if (auto user = userWithID(userId, context)) {
            // Removing and then re-adding moves the station to the end of recentStations instead
            // of listing it twice.
            user->removeObject("recentStations", station);
            user->addObject("recentStations", station);
        }
        saveLocalContext(context);
    });
}

}  // namespace vantuo
