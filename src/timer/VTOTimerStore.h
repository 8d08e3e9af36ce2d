#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "foundation/Observable.h"
#include "timer/VTOTimer.h"
#include "ui/controllers/UIAlertController.h"

namespace vantuo {

// What loading a timer met when its file did not hold the timer as last
// written: it came back from the copy of the write before (as it was before
// the listener's last change), or nothing could be read and it is a fresh,
// inactive timer.
enum class VTOTimerFileDamage { None, RestoredFromCopy, Lost };

// The one owner of the two current timers. Each lives in a file of its own
// in Documents ("alarmTimer", "sleeptimer"), rewritten whole and atomically
// on every change; the file a write replaces stays as "<name>.previous"
// (when it held a timer), and a file that is damaged or missing beside it
// gives way to it. Observers follow each timer through its Observable: the
// current value at once, then every replacement (also one equal to the old
// value). Used on the main thread.
class VTOTimerStore {
public:
    static std::shared_ptr<VTOTimerStore> sharedStore();
    // Tests: the next sharedStore() loads the files again.
    static void resetSharedForTesting();

    // Loads both timers; a missing, undecodable or wrongly typed file gives
    // a fresh, inactive timer of that type (not written until edited), or
    // the copy's timer beside it. A timer that came from the copy, or
    // fresh in place of a file that could not be read, is written into the
    // file's place at once (fileDamageAtLoad tells which).
    VTOTimerStore();

    const VTOTimerPtr& alarmTimer() const { return alarmTimer_.get(); }
    const VTOTimerPtr& sleepTimer() const { return sleepTimer_.get(); }
    ns::Observable<VTOTimerPtr>& alarmTimerObservable() { return alarmTimer_; }
    ns::Observable<VTOTimerPtr>& sleepTimerObservable() { return sleepTimer_; }

    // Null for a type other than alarm and sleep timer.
    VTOTimerPtr timerOfType(unsigned long type) const;
    // Replaces the timer of the type by a copy with the setting changed,
    // tells its observers and writes its file. Other types are ignored. A
    // file that cannot be written keeps its old content while the new value
    // stands for the rest of the process; the listener is told once, with
    // an alert, until a write of that timer succeeds again. False when the
    // file was not written.
    bool updateTimerOfType(unsigned long type, const ns::Value& object, std::string_view setting);
    // Several settings of one change (VTOTimer::timerWithObjects): one new
    // timer, one notification and one write, so the copy a write keeps is
    // always a timer the listener set.
    bool updateTimerOfType(unsigned long type, const ns::Dictionary& settings);

    // What loading the timer of the type met (None for other types). For
    // the alarm, also what an earlier run met and did not tell: kept on
    // disk ("alarmTimer.damaged") until damageTold.
    VTOTimerFileDamage fileDamageAtLoad(unsigned long type) const;
    // The listener has been told of the alarm's damage: the notice goes.
    void damageTold(unsigned long type);
    // Where the notice of the timer's damage is kept (the alarm's only).
    static std::optional<std::filesystem::path> damageNoticeFile(unsigned long type);

    // How the alert of a timer that could not be saved is shown; the
    // application installs its own presenter at launch. Without one it goes
    // to the shared alert presenter.
    using AlertHandler = std::function<void(ui::UIAlertController)>;
    static void setAlertHandler(AlertHandler handler);

    // The stored timer of the type, from the previous copy (with an error
    // line) when the file is missing, cannot be decoded, or holds something
    // other than a timer of that type; absent when neither holds one.
    // `damage` says which of these it met.
    static VTOTimerPtr requestTimerOfType(unsigned long type, VTOTimerFileDamage* damage = nullptr);
    static VTOTimerPtr requestTimerClearingInvalidOfType(unsigned long type);
    // Writes the timer to the file of its own type; false when it could not.
    static bool storeTimer(const VTOTimer& timer);
    static std::optional<std::filesystem::path> filePathForType(unsigned long type);
    // Removes the timer's file and its previous copy.
    static void clearTimerOfType(unsigned long type);

private:
    ns::Observable<VTOTimerPtr>* observableOfType(unsigned long type);
    static void notSavedAlert(unsigned long type);

    // Set while the timers load: before them.
    VTOTimerFileDamage damageAtLoad_[2] = {VTOTimerFileDamage::None, VTOTimerFileDamage::None};
    ns::Observable<VTOTimerPtr> alarmTimer_;
    ns::Observable<VTOTimerPtr> sleepTimer_;
    // The last write of the timer of that type failed (the listener knows).
    bool unsaved_[2] = {false, false};
};

}  // namespace vantuo
