#pragma once

#include <functional>
#include <vector>

namespace ui {

class HeadlessHost;

// What a drawn frame cost the main thread, in milliseconds of its CPU time
// (on a busy machine the wall clock counts the other programs too): all its
// work since the frame before (timers, animation steps, what started the
// change) and the drawing alone.
struct FrameCost {
    double whole = 0;
    double drawing = 0;
};

// Runs `start`, then the main loop for `seconds` of the clock in turns of at
// most 1/60 s, drawing after each; returns one cost per frame drawn, in
// order (none when nothing changed). The first frame's whole cost counts
// from before `start`.
std::vector<FrameCost> drawFor(HeadlessHost& host, double seconds, const std::function<void()>& start = {});

}  // namespace ui
