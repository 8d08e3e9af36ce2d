#pragma once

#include <functional>
#include <memory>

#include "foundation/Date.h"

namespace ns {

// A timer on the main run loop (one-shot or repeating), on the process clock.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;

    // Scheduled at once on the main run loop; the run loop keeps the timer
    // until it is invalidated (or, one-shot, until it fired).
    static std::shared_ptr<Timer> scheduled(TimeInterval interval, bool repeats, Block block,
                                            TimeInterval tolerance = 0);
    ~Timer();

    void invalidate();
    bool isValid() const;
    TimeInterval interval() const { return interval_; }
    TimeInterval tolerance() const { return tolerance_; }
    void setTolerance(TimeInterval t) { tolerance_ = t; }
    // Monotonic time of the next firing.
    TimeInterval fireTime() const { return fireAt_; }
    // Fires now (the block runs, a one-shot timer becomes invalid).
    void fire();

private:
    Timer(TimeInterval interval, bool repeats, Block block, TimeInterval tolerance);
    void arm();

    TimeInterval interval_;
    bool repeats_;
    Block block_;
    TimeInterval tolerance_;
    TimeInterval fireAt_ = 0;
    unsigned long long timerId_ = 0;
    bool valid_ = true;
};

using TimerPtr = std::shared_ptr<Timer>;

}  // namespace ns
