#pragma once

#include <functional>
#include <optional>

#include "foundation/Date.h"
#include "foundation/Timer.h"
#include "ui/settings/VTODockingModeSettings.h"

namespace vantuo {

// The docking-mode timer of the tab interface: after "VTODockingModeDelay"
// seconds without a reset it opens the full-screen player, when the phone
// plays to an output enabled for docking and is not unplugged from power.
// Resets closer than 2 seconds to the last one (made by any instance) are
// dropped, so a burst of touches arms the timer once. Main thread only.
class VTODockingModeTimer {
public:
    // presentsNothing: nothing is presented over the tab interface.
    // present: opens the full-screen player in docking mode.
    VTODockingModeTimer(std::function<bool()> presentsNothing, std::function<void()> present);
    ~VTODockingModeTimer();
    VTODockingModeTimer(const VTODockingModeTimer&) = delete;
    VTODockingModeTimer& operator=(const VTODockingModeTimer&) = delete;

    // resetFullScreenTimer
    void reset();
    // fullScreenTimerFired
    void fired();
    // The armed timer (nullptr before the first reset).
    const ns::TimerPtr& timer() const { return timer_; }

    // The delay in seconds: the stored value, 20 when absent or below 1.
    static double delay();
    // The first headphone, line-out or car-audio output of the current
    // route decides by its switch; no such output: false.
    static bool isHeadphonesPluggedIn();
    // Battery monitoring on; true unless the battery is unplugged.
    static bool isPhoneCharging();
    // The settings' master switch; on unless set off.
    static bool dockingModeEnabled();
    // Whether the fire conditions hold now (the presented-controller test
    // aside).
    static bool conditionsHold();

    // Tests: forgets the class-wide last-reset time.
    static void resetLastResetForTesting();

private:
    std::function<bool()> presentsNothing_;
    std::function<void()> present_;
    ns::TimerPtr timer_;
};

}  // namespace vantuo
