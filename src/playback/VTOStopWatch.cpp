/*
 * Measures elapsed seconds on the monotonic clock. Each pause adds the closed run into
 * accumulatedTime_, and a read adds the open run while the watch runs. A repeated start or pause
 * is ignored.
 */
#include "playback/VTOStopWatch.h"

#include "foundation/Clock.h"

namespace vantuo {

namespace {
double mediaTime() { return ns::Clock::current().monotonic(); }
}  // namespace

void VTOStopWatch::start() {
    if (isRunning_) return;
    lastStartTime_ = mediaTime();
    isRunning_ = true;
}

void VTOStopWatch::pause() {
    if (!isRunning_) return;
    accumulatedTime_ += mediaTime() - lastStartTime_;
    isRunning_ = false;
}

void VTOStopWatch::reset() {
    accumulatedTime_ = 0;
    isRunning_ = false;
}

double VTOStopWatch::timeSinceLastStart() const { return isRunning_ ? mediaTime() - lastStartTime_ : 0; }

double VTOStopWatch::elapsedTime() const { return accumulatedTime_ + timeSinceLastStart(); }

}  // namespace vantuo
