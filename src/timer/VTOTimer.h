#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "foundation/Date.h"
#include "foundation/Value.h"
#include "mapping/ModelObject.h"

// Weekdays of an alarm: 0 Monday ... 6 Sunday. In a Value they are an array
// of numbers in ascending order; a number outside 0...6 does not decode.
template <>
struct mapping::FieldCodec<std::optional<std::set<int>>> {
    static constexpr bool scalar = false;
    static ns::Value toValue(const std::optional<std::set<int>>& f);
    static bool fromValue(const ns::Value& v, std::optional<std::set<int>>& out, std::string* reason);
    static bool equal(const std::optional<std::set<int>>& a, const std::optional<std::set<int>>& b) { return a == b; }
};

namespace vantuo {

enum VTOTimerType : unsigned long {
    VTOTimerTypeAlarm = 0,
    VTOTimerTypeSleep = 1,
};

// The names of a timer's settings, each its property's name.
namespace VTOTimerSettingKey {
inline constexpr const char* kStation = "station";
inline constexpr const char* kActive = "active";
inline constexpr const char* kScheduleOnce = "scheduleOnce";
inline constexpr const char* kAlarmTime = "alarmTime";
inline constexpr const char* kEndDate = "endDate";
inline constexpr const char* kCountdownTime = "countdownTime";
inline constexpr const char* kWeekdays = "weekdays";
inline constexpr const char* kVolume = "volume";
}  // namespace VTOTimerSettingKey

// The alarm clock or the sleep timer: an immutable value. Edits make a new
// timer (timerWithObject), which the timer store then keeps.
class VTOTimer : public mapping::ModelObject {
public:
    static constexpr const char* kClassName = "VTOTimer";

    VTOTimer() = default;
    // A fresh timer: only the type is set.
    static std::shared_ptr<const VTOTimer> timerOfType(VTOTimerType type);

    static const mapping::PropertyTable& properties();

    VTOTimerType type() const { return type_; }
    // A VTOStation object or a play-info station dictionary; read by key
    // ("name", "isAllowed"). Null when none.
    const ns::Value& station() const { return station_; }
    bool active() const { return active_; }
    bool scheduleOnce() const { return scheduleOnce_; }
    const std::optional<ns::Date>& endDate() const { return endDate_; }
    // Only its local hour and minute count.
    const std::optional<ns::Date>& alarmTime() const { return alarmTime_; }
    double countdownTime() const { return countdownTime_; }
    const std::optional<std::set<int>>& weekdays() const { return weekdays_; }
    // 0 leaves the output volume as it is.
    float volume() const { return volume_; }

    // A copy with one setting replaced; a null value clears it (nil, NO,
    // 0). A value the setting cannot hold (a text for a flag) or a key that
    // names no setting leaves the copy equal to this timer. A station is
    // taken as stationForTimer() gives it.
    std::shared_ptr<const VTOTimer> timerWithObject(const ns::Value& object, std::string_view setting) const;
    // The same for several settings of one change (an alarm's time with its
    // days): keys that name no setting are skipped, and a value a setting
    // cannot hold drops the whole change.
    std::shared_ptr<const VTOTimer> timerWithObjects(const ns::Dictionary& settings) const;

    // The station as a timer keeps it: the station's own fields, which are
    // what playing it again needs. A playing station's dictionary also
    // carries the context of the list it was picked from (the list's fetch
    // condition and order, for the full-screen player); that stays behind,
    // since it is no value a timer file can hold and no timer reads it.
    static ns::Value stationForTimer(const ns::Value& station);

    std::string className() const override { return kClassName; }
    const mapping::PropertyTable& propertyTable() const override { return properties(); }
    std::shared_ptr<mapping::ModelObject> copy() const override { return std::make_shared<VTOTimer>(*this); }

private:
    VTOTimerType type_ = VTOTimerTypeAlarm;
    ns::Value station_;
    bool active_ = false;
    bool scheduleOnce_ = false;
    std::optional<ns::Date> endDate_;
    std::optional<ns::Date> alarmTime_;
    double countdownTime_ = 0;
    std::optional<std::set<int>> weekdays_;
    float volume_ = 0;
};

using VTOTimerPtr = std::shared_ptr<const VTOTimer>;

}  // namespace vantuo
