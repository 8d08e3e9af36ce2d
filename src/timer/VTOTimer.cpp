/*
 * Converts a timer's settings to and from plain dictionary values: the weekday codec turns a set
 * of days into an array and back, and the property table names each field by its setting key.
 * timerWithObjects flattens the timer with dictionaryValue, patches that dictionary and decodes it
 * into a new VTOTimer, so a value the codec or table rejects yields an unchanged copy.
 * Registration at static initialisation lets archives name the class.
 */
#include "timer/VTOTimer.h"

#include "playback/VTOPlayInfo.h"

// An absent set is stored as null; std::set iterates in ascending order, so {4, 0} is written as
// [0, 4].
ns::Value mapping::FieldCodec<std::optional<std::set<int>>>::toValue(const std::optional<std::set<int>>& f) {
    if (!f) return ns::Value();
    ns::Array a;
    for (int d : *f) a.emplace_back(d);
    return ns::Value(std::move(a));
}

bool mapping::FieldCodec<std::optional<std::set<int>>>::fromValue(const ns::Value& v, std::optional<std::set<int>>& out,
                                                                  std::string* reason) {
    if (v.isNull()) {
        out.reset();
        return true;
    }
    const ns::Array* a = v.getArray();
    if (!a) return detail::setReason(reason, "expected an array of weekdays, got " + detail::kindName(v));
    std::set<int> days;
    for (const auto& e : *a) {
        // A single element that is not an integer from 0 to 6 fails the whole array, and out keeps
        // its old value.
        if (!e.isInteger() || *e.getInt() < 0 || *e.getInt() > 6)
            return detail::setReason(reason, "a weekday is a number from 0 to 6");
        // Duplicates collapse here: [1, 1, 3] decodes to {1, 3}.
        days.insert(static_cast<int>(*e.getInt()));
    }
    out = std::move(days);
    return true;
}

namespace vantuo {

namespace {
[[maybe_unused]] const bool registered = (mapping::registerArchivable<VTOTimer>(), true);
}

const mapping::PropertyTable& VTOTimer::properties() {
    // Built once, on the first call. Each name must equal its VTOTimerSettingKey string, because
    // timerWithObjects looks settings up by that name.
    static const mapping::PropertyTable table = mapping::PropertyTable::Builder<VTOTimer>()
                                                    .add("type", &VTOTimer::type_)
                                                    .add("station", &VTOTimer::station_)
                                                    .add("active", &VTOTimer::active_)
                                                    .add("scheduleOnce", &VTOTimer::scheduleOnce_)
                                                    .add("endDate", &VTOTimer::endDate_)
                                                    .add("alarmTime", &VTOTimer::alarmTime_)
                                                    .add("countdownTime", &VTOTimer::countdownTime_)
                                                    .add("weekdays", &VTOTimer::weekdays_)
                                                    .add("volume", &VTOTimer::volume_)
                                                    .build();
    return table;
}

VTOTimerPtr VTOTimer::timerOfType(VTOTimerType type) {
    auto timer = mapping::modelWithDictionary<VTOTimer>({{"type", ns::Value(static_cast<unsigned long>(type))}});
    // Decoding the dictionary can refuse it; a default-constructed timer then stands in.
    return timer ? timer : std::make_shared<VTOTimer>();
}

ns::Value VTOTimer::stationForTimer(const ns::Value& station) {
    const ns::Dictionary* fields = station.getDictionary();
    // A value that is not a dictionary, such as a VTOStation object, passes through unchanged, as
    // does a dictionary without the data-source key.
    if (!fields || !fields->count(kPlayInfoDataSourceKey)) return station;
    ns::Dictionary own = *fields;
    own.erase(kPlayInfoDataSourceKey);
    return ns::Value(std::move(own));
}

VTOTimerPtr VTOTimer::timerWithObject(const ns::Value& object, std::string_view setting) const {
    return timerWithObjects(ns::Dictionary{{std::string(setting), object}});
}

VTOTimerPtr VTOTimer::timerWithObjects(const ns::Dictionary& settings) const {
    ns::Dictionary values = dictionaryValue();
    for (const auto& [setting, object] : settings) {
        // An edit never changes the type, and keys the table lacks are skipped rather than failing
        // the change.
        if (setting == "type" || !properties().find(setting)) continue;
        if (object.isNull()) {
            values.erase(setting);
        } else {
            values[setting] = setting == VTOTimerSettingKey::kStation ? stationForTimer(object) : object;
        }
    }
    // A value the setting cannot hold must not lose the timer: the edit is
    // dropped and the timer stays as it was.
    auto edited = mapping::modelWithDictionary<VTOTimer>(values);
    if (!edited) return std::make_shared<VTOTimer>(*this);
    return edited;
}

}  // namespace vantuo
