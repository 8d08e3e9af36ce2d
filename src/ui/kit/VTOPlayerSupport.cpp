#include "ui/kit/VTOPlayerSupport.h"

#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "model/EntityManager.h"
#include "model/ImportValues.h"

namespace vantuo::player {

ns::Value valueOf(const ns::Value& station, std::string_view key) {
    if (station.isNull()) return {};
    auto v = station.valueForKey(key);
    return v ? *v : ns::Value();
}

std::string uidOf(const ns::Value& station) {
    const auto uid = valueOf(station, "uid");
    if (const auto* text = uid.getString()) return *text;
    if (uid.isInteger()) return std::to_string(*uid.getInt());
    return {};
}

std::string localizedWithName(const std::string& key, std::string_view name) {
    return imports::replacingAll(ns::localized(key), "%s", name);
}

std::string favouritesListNameFor(const ns::Value& station) {
    const ns::Value type = valueOf(station, "type");
    const bool podcast = !type.isNull() && type.asInt(0) != 0;
    return ns::localized(podcast ? "vto_label_myPodcasts" : "vto_label_myStations");
}

void postOverlayMessage(bool success, const std::string& message) {
    ns::NotificationCenter::defaultCenter().post(success ? kSuccessNotification : kErrorNotification, nullptr,
                                                 ns::Value::dict({{kNotificationOverlayMessageKey, message}}));
}

}  // namespace vantuo::player
