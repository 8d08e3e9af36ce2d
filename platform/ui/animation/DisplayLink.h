#pragma once

#include <functional>
#include <memory>

#include "foundation/Date.h"
#include "foundation/RunLoop.h"

namespace ui {

// A frame tick on the main run loop: calls its block at up to `rate` times
// a second on the process clock while running, and arms no timer at all
// while paused, so an idle screen costs nothing. Ticks land on a fixed grid
// from the moment it was resumed, so they do not drift.
class DisplayLink {
public:
    using Block = std::function<void(ns::TimeInterval timestamp)>;

    explicit DisplayLink(Block block, double rate = 60);
    ~DisplayLink();
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    bool isPaused() const { return timer_ == 0; }
    void setPaused(bool paused);
    ns::TimeInterval frameInterval() const { return interval_; }
    // Forgets an armed timer without cancelling it (the run loop was reset).
    void forgetTimerForTesting() { timer_ = 0; }

private:
    void arm();

    Block block_;
    ns::TimeInterval interval_;
    ns::TimeInterval anchor_ = 0;
    unsigned long long frame_ = 0;
    ns::RunLoop::TimerId timer_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui
