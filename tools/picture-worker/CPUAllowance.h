#pragma once

// The CPU time one picture may take, enforced by the worker itself: a
// timer on the process's CPU clock, armed as the decode starts with the
// request's base, moved on by the request's share for each pixel once the
// decoder has read the picture's size, and disarmed after. Past it the
// kernel sends SIGXCPU, whose default action ends the worker: what a
// picture makes a decoder do (an endless loop in code it took over
// included) costs no more than its allowance.

#include <cstdint>

#include "ui/core/PictureWorkerProtocol.h"

namespace vantuo::worker::cpu_allowance {

// Makes the timer; false when the system has none. Before the confinement
// (timer_create is not among the calls the worker keeps).
bool prepare();

// The decode of `request` starts: it may take the request's base
// (kCPUBaseMillis when the request says 0).
void arm(const ui::picture_worker::Request& request);

// The picture has `pixels`: the allowance becomes the base and their share,
// both counted from the arming.
void grantPixels(std::uint64_t pixels);

void disarm();

}  // namespace vantuo::worker::cpu_allowance
