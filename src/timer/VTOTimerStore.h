#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "foundation/Observable.h"
#include "timer/VTOTimer.h"

namespace vantuo {

// The one owner of the two current timers. Each lives in a file of its own
// in Documents ("alarmTimer", "sleeptimer"), rewritten whole and atomically
// on every edit. Observers follow each timer through its Observable: the
// current value at once, then every replacement (also one equal to the old
// value). Used on the main thread.
class VTOTimerStore {
public:
    static std::shared_ptr<VTOTimerStore> sharedStore();
    // Tests: the next sharedStore() loads the files again.
    static void resetSharedForTesting();

    // Loads both timers; a missing, undecodable or wrongly typed file gives
    // a fresh, inactive timer of that type (not written until edited).
    VTOTimerStore();

    const VTOTimerPtr& alarmTimer() const { return alarmTimer_.get(); }
    const VTOTimerPtr& sleepTimer() const { return sleepTimer_.get(); }
    ns::Observable<VTOTimerPtr>& alarmTimerObservable() { return alarmTimer_; }
    ns::Observable<VTOTimerPtr>& sleepTimerObservable() { return sleepTimer_; }

    // Null for a type other than alarm and sleep timer.
    VTOTimerPtr timerOfType(unsigned long type) const;
    // Replaces the timer of the type by a copy with the setting changed,
    // tells its observers and writes its file. Other types are ignored.
    void updateTimerOfType(unsigned long type, const ns::Value& object, std::string_view setting);

    // The stored timer of the type; absent when the file is missing, cannot
    // be decoded, or holds something other than a timer of that type.
    static VTOTimerPtr requestTimerOfType(unsigned long type);
    static VTOTimerPtr requestTimerClearingInvalidOfType(unsigned long type);
    // Writes the timer to the file of its own type; false when it could not.
    static bool storeTimer(const VTOTimer& timer);
    static std::optional<std::filesystem::path> filePathForType(unsigned long type);
    static void clearTimerOfType(unsigned long type);

private:
    ns::Observable<VTOTimerPtr>* observableOfType(unsigned long type);

    ns::Observable<VTOTimerPtr> alarmTimer_;
    ns::Observable<VTOTimerPtr> sleepTimer_;
};

}  // namespace vantuo
