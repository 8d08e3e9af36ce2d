#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "foundation/Date.h"

namespace ns {

// The one clock behind every wait, timer and date of the process.
// monotonic() never goes backwards (timers, time-outs, stop watches);
// wallTime() is the calendar time (Date::now()).
class Clock {
public:
    virtual ~Clock() = default;
    virtual TimeInterval monotonic() const = 0;
    virtual Date wallTime() const = 0;
    // True for a manual clock: waits never block on real time, the run loop
    // fires timers only when the test advances the clock.
    virtual bool isManual() const { return false; }

    // The process clock (the system clock unless a test installed another).
    static Clock& current();
    // Installs a clock for the whole process; nullptr restores the system clock.
    static void install(std::shared_ptr<Clock> clock);
};

class SystemClock final : public Clock {
public:
    TimeInterval monotonic() const override;
    Date wallTime() const override;
};

// A clock that moves only when told. Tests install one (ManualClock::install)
// and move it through RunLoop::advance(), which fires the timers that fall
// due on the way in order.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Date start = Date(1765584000.0) /* 2025-12-13T00:00:00Z */);
    static std::shared_ptr<ManualClock> install(Date start = Date(1765584000.0));

    TimeInterval monotonic() const override;
    Date wallTime() const override;
    bool isManual() const override { return true; }

    // Moves time forward without running anything; RunLoop::advance() is what
    // tests normally call.
    void advanceBy(TimeInterval seconds);
    // Moves time forward to exactly this monotonic time (no-op when it lies
    // in the past); the wall time moves by the same amount. The run loop
    // steps to each timer's due time with it, so a timer sees its own time.
    void advanceTo(TimeInterval monotonicTime);
    void setWallTime(Date date);  // jumps the calendar, not the monotonic time

private:
    mutable std::mutex mutex_;
    TimeInterval monotonic_ = 1000.0;
    Date wall_;
};

}  // namespace ns
