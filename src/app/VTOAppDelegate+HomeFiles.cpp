// Telling the listener about settings, an alarm and a saved login that
// could not be read as last written, and about a login that cannot be
// saved. The stores themselves fall back to the copy of the write before,
// or start afresh; the listener learns what that means where it matters to
// them: an alarm that rings, or stays silent, other than they last set it,
// settings back at their defaults, a login to give again. What is to be
// told stays on disk, beside the store's file, until the listener has
// tapped OK: a run that ends before (killed, or its window closed over the
// alert) leaves the telling to the next.

#include <filesystem>
#include <memory>

#include "app/VTOAppDelegate.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/TerminalText.h"
#include "foundation/UserDefaults.h"
#include "net/HTTPCookieStorage.h"
#include "sdk/Keychain.h"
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
constexpr const char* kLoginLostTitle = "vto_alert_loginLostTitle";
constexpr const char* kLoginLostMessage = "vto_alert_loginLostMessage";
constexpr const char* kLoginNotSavedTitle = "vto_alert_loginNotSavedTitle";
constexpr const char* kLoginNotSavedMessage = "vto_alert_loginNotSavedMessage";
// A path in a sentence: a home's path is long, but not this long.
constexpr std::size_t kShownFileCharacters = 400;

}  // namespace

void VTOAppDelegate::tellAboutDamagedHomeFiles() {
    if (ns::UserDefaults::standard().startedEmptyAfterDamage())
        tellAboutStore(kSettingsLostTitle, ns::localized(kSettingsLostMessage),
                       [] { ns::UserDefaults::standard().damageTold(); });
    // The copy holds the alarm as it was before the listener's last change,
    // which may have been the switch itself: whether it rings now is told
    // either way. The sleep timer's copy needs no word: it only ever ends
    // a play.
    const auto timers = VTOTimerStore::sharedStore();
    const auto alarmTold = [] { VTOTimerStore::sharedStore()->damageTold(VTOTimerTypeAlarm); };
    switch (timers->fileDamageAtLoad(VTOTimerTypeAlarm)) {
        case VTOTimerFileDamage::None: break;
        case VTOTimerFileDamage::RestoredFromCopy:
            tellAboutStore(kAlarmRestoredTitle,
                           ns::localized(timers->alarmTimer()->active() ? kAlarmRestoredOnMessage
                                                                        : kAlarmRestoredOffMessage),
                           alarmTold);
            break;
        case VTOTimerFileDamage::Lost: tellAboutStore(kAlarmLostTitle, ns::localized(kAlarmLostMessage), alarmTold); break;
    }
    if (sdk::Keychain::shared().lostItemsToTell())
        tellAboutStore(kLoginLostTitle, ns::localized(kLoginLostMessage), [] { sdk::Keychain::shared().lossTold(); });
    // The keychain and the cookie file hold the login; a save of either
    // that fails (a read-only home; a folder met at the start is moved
    // aside) is told once, over the tabs. Saves come on any thread, and
    // may have failed already during the launch.
    std::weak_ptr<VTOAppDelegate> weak = weak_from_this();
    const auto notSaved = [weak](const std::filesystem::path& file) {
        ns::DispatchQueue::main()->async([weak, file] {
            if (auto self = weak.lock())
                self->tellAboutStore(kLoginNotSavedTitle,
                                     ns::localizedFormatv(kLoginNotSavedMessage,
                                                          ns::shownInSentence(file.string(), kShownFileCharacters)));
        });
    };
    sdk::Keychain::setSaveFailureHandler(notSaved);
    net::HTTPCookieStorage::setSaveFailureHandler(notSaved);
}

}  // namespace vantuo
