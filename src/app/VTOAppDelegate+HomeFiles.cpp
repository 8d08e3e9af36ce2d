// Telling the listener about settings and an alarm that could not be read
// as last written. The stores themselves fall back to the copy of the write
// before, or start afresh; the listener learns what that means where it
// matters to them: an alarm that rings, or stays silent, other than they
// last set it, and settings back at their defaults.

#include "app/VTOAppDelegate.h"
#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"
#include "timer/VTOTimerStore.h"

namespace vantuo {

namespace {

constexpr const char* kAlarmRestoredTitle = "vto_alert_alarmRestoredTitle";
constexpr const char* kAlarmRestoredOnMessage = "vto_alert_alarmRestoredOnMessage";
constexpr const char* kAlarmRestoredOffMessage = "vto_alert_alarmRestoredOffMessage";
constexpr const char* kAlarmLostTitle = "vto_alert_alarmLostTitle";
constexpr const char* kAlarmLostMessage = "vto_alert_alarmLostMessage";
constexpr const char* kSettingsLostTitle = "vto_alert_settingsLostTitle";
constexpr const char* kSettingsLostMessage = "vto_alert_settingsLostMessage";

}  // namespace

void VTOAppDelegate::tellAboutDamagedHomeFiles() {
    if (ns::UserDefaults::standard().startedEmptyAfterDamage())
        tellAboutStore(kSettingsLostTitle, ns::localized(kSettingsLostMessage));
    // The copy holds the alarm as it was before the listener's last change,
    // which may have been the switch itself: whether it rings now is told
    // either way. The sleep timer's copy needs no word: it only ever ends
    // a play.
    const auto timers = VTOTimerStore::sharedStore();
    switch (timers->fileDamageAtLoad(VTOTimerTypeAlarm)) {
        case VTOTimerFileDamage::None: break;
        case VTOTimerFileDamage::RestoredFromCopy:
            tellAboutStore(kAlarmRestoredTitle, ns::localized(timers->alarmTimer()->active() ? kAlarmRestoredOnMessage
                                                                                              : kAlarmRestoredOffMessage));
            break;
        case VTOTimerFileDamage::Lost: tellAboutStore(kAlarmLostTitle, ns::localized(kAlarmLostMessage)); break;
    }
}

}  // namespace vantuo
