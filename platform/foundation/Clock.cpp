/*
 * Holds the process-wide clock behind Clock::current and Date::now: a leaked SystemClock by
 * default, or a clock installed through Clock::install. Readers load a raw pointer from an atomic
 * without locking. Installs take a mutex and keep each replaced clock in a retired list, so a
 * reference current() returned stays usable after another thread installs a new clock. ManualClock
 * keeps a monotonic and a wall time under its own mutex.
 */
#include "foundation/Clock.h"

#include <chrono>
#include <vector>

namespace ns {

namespace {

SystemClock& systemClock() {
    static SystemClock* clock = new SystemClock();  // never destroyed: threads may outlive main()
    return *clock;
}

struct Installed {
    std::mutex mutex;
    std::shared_ptr<Clock> clock;
    // Clocks replaced by a later install stay alive: another thread may still
    // hold the reference current() gave it. One small object per test.
    std::vector<std::shared_ptr<Clock>> retired;
    // Read without the mutex; it always mirrors clock.get(), and null selects the system clock.
    std::atomic<Clock*> current{nullptr};
};

Installed& installed() {
    static Installed* state = new Installed();
    return *state;
}

}  // namespace

Date Date::now() { return Clock::current().wallTime(); }

TimeInterval Date::timeIntervalSinceNow() const { return timeIntervalSince(Date::now()); }

Clock& Clock::current() {
    Clock* clock = installed().current.load(std::memory_order_acquire);
    return clock ? *clock : systemClock();
}

void Clock::install(std::shared_ptr<Clock> clock) {
    auto& state = installed();
    std::lock_guard lock(state.mutex);
    // Installing nullptr stores null in current, so current() falls back to the system clock; the
    // previous clock still moves to retired.
    if (state.clock) state.retired.push_back(state.clock);
    state.clock = std::move(clock);
    // Release pairs with the acquire in current(), so a thread that sees the new pointer also sees
    // the clock fully built.
    state.current.store(state.clock.get(), std::memory_order_release);
}

TimeInterval SystemClock::monotonic() const {
    using namespace std::chrono;
    // The epoch of steady_clock is unspecified, so only differences between monotonic values carry
    // meaning.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

Date SystemClock::wallTime() const {
    using namespace std::chrono;
    return Date(duration<double>(system_clock::now().time_since_epoch()).count());
}

ManualClock::ManualClock(Date start) : wall_(start) {}

std::shared_ptr<ManualClock> ManualClock::install(Date start) {
    auto clock = std::make_shared<ManualClock>(start);
    Clock::install(clock);
    return clock;
}

TimeInterval ManualClock::monotonic() const {
    std::lock_guard lock(mutex_);
    return monotonic_;
}

Date ManualClock::wallTime() const {
    std::lock_guard lock(mutex_);
    return wall_;
}

void ManualClock::advanceBy(TimeInterval seconds) {
    // The negated test also drops NaN, not only zero and negative steps, so monotonic_ never goes
    // backwards.
    if (!(seconds > 0)) return;
    std::lock_guard lock(mutex_);
    monotonic_ += seconds;
    wall_ = wall_.addingTimeInterval(seconds);
}

void ManualClock::advanceTo(TimeInterval monotonicTime) {
    std::lock_guard lock(mutex_);
    // The wall time moves by the same difference, so both times advance in step until setWallTime
    // jumps the calendar.
    if (!(monotonicTime > monotonic_)) return;
    wall_ = wall_.addingTimeInterval(monotonicTime - monotonic_);
    monotonic_ = monotonicTime;
}

void ManualClock::setWallTime(Date date) {
    std::lock_guard lock(mutex_);
    wall_ = date;
}

}  // namespace ns
