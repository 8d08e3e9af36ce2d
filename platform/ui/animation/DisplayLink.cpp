#include "ui/animation/DisplayLink.h"

#include <cmath>

#include "foundation/Clock.h"

namespace ui {

DisplayLink::DisplayLink(Block block, double rate)
    : block_(std::move(block)), interval_(1.0 / (rate > 0 ? rate : 60)) {}

DisplayLink::~DisplayLink() {
    *alive_ = false;
    setPaused(true);
}

void DisplayLink::setPaused(bool paused) {
    if (paused) {
        if (timer_) ns::RunLoop::main().cancelTimer(timer_);
        timer_ = 0;
        return;
    }
    if (timer_) return;
    anchor_ = ns::Clock::current().monotonic();
    frame_ = 0;
    arm();
}

void DisplayLink::arm() {
    // The next grid point after now: a late wake-up skips frames rather
    // than firing a burst of them.
    const double now = ns::Clock::current().monotonic();
    auto next = static_cast<unsigned long long>(std::floor((now - anchor_) / interval_)) + 1;
    if (next <= frame_) next = frame_ + 1;
    frame_ = next;
    std::weak_ptr<bool> alive = alive_;
    timer_ = ns::RunLoop::main().scheduleTimer(anchor_ + static_cast<double>(frame_) * interval_, 0, [this, alive] {
        if (alive.expired() || !*alive.lock()) return;
        timer_ = 0;
        // Re-armed before the block so the block may pause the link.
        arm();
        block_(ns::Clock::current().monotonic());
    });
}

}  // namespace ui
