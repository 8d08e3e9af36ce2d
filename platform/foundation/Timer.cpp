#include "foundation/Timer.h"

#include <cmath>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"

namespace ns {

namespace {
// A repeating timer with no interval would fire forever at one instant.
constexpr TimeInterval kMinimumRepeatInterval = 0.0001;
}  // namespace

Timer::Timer(TimeInterval interval, bool repeats, Block block, TimeInterval tolerance)
    : interval_(repeats ? std::max(interval, kMinimumRepeatInterval) : std::max(interval, 0.0)),
      repeats_(repeats),
      block_(std::move(block)),
      tolerance_(std::max(tolerance, 0.0)) {}

std::shared_ptr<Timer> Timer::scheduled(TimeInterval interval, bool repeats, Block block, TimeInterval tolerance) {
    std::shared_ptr<Timer> timer(new Timer(interval, repeats, std::move(block), tolerance));
    timer->fireAt_ = Clock::current().monotonic() + timer->interval_;
    timer->arm();
    return timer;
}

Timer::~Timer() {
    if (timerId_) RunLoop::main().cancelTimer(timerId_);
}

// The run loop holds the timer until it fires or is invalidated.
void Timer::arm() {
    auto self = shared_from_this();
    timerId_ = RunLoop::main().scheduleTimer(fireAt_, tolerance_, [self] {
        self->timerId_ = 0;
        if (!self->valid_) return;
        if (self->repeats_) {
            // The next firing counts from this one's due time, so the period
            // does not drift; firings missed meanwhile are skipped.
            const TimeInterval now = Clock::current().monotonic();
            TimeInterval next = self->fireAt_ + self->interval_;
            if (next <= now) next += std::floor((now - next) / self->interval_ + 1) * self->interval_;
            self->fireAt_ = next;
            self->arm();
        }
        self->fire();
    });
}

void Timer::invalidate() {
    if (!valid_) return;
    valid_ = false;
    if (timerId_) RunLoop::main().cancelTimer(timerId_);
    timerId_ = 0;
    block_ = nullptr;  // releases what the block captured (the usual owner cycle)
}

bool Timer::isValid() const { return valid_; }

void Timer::fire() {
    if (!valid_) return;
    // A copy: the block may invalidate the timer, which drops block_.
    auto self = shared_from_this();
    Block block = block_;
    if (block) block(*this);
    if (!repeats_) invalidate();
}

}  // namespace ns
