#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/core/PictureWorkerProtocol.h"

namespace ui::picture_worker {

// What became of a picture sent to a worker.
enum class Outcome {
    // Pixels came back.
    Decoded,
    // The worker read it and found it damaged, of no kind it decodes, or
    // over a bound of its size: nothing to show, nothing to fear.
    NotAPicture,
    OverBound,
    // The worker died of it: a crash, an abort, its address space or CPU
    // time spent, or its CPU bound for one picture reached (the program
    // ended it). The picture is refused for good.
    Killed,
    // The program's own backstop ended it: it ran past the longest any
    // picture within the bounds may take. Not the picture's fault for good.
    OverBudget,
    // Ended for no fault of the picture's: its wall time ran out while it
    // had used little CPU (a busy machine), or the program is ending.
    Stopped,
    // No worker could be started (its program is missing).
    Unavailable,
};

struct Result {
    Outcome outcome = Outcome::Unavailable;
    int width = 0, height = 0;
    int sourceWidth = 0, sourceHeight = 0;
    std::vector<std::uint8_t> rgba;
    std::string why;  // for the log, when the worker died
    // Killed by a crash, an abort or a failed check in the worker (not by a
    // bound of its time or memory).
    bool crashed = false;
};

// Decodes `bytes` in a worker process: one of the workers kept for it, or a
// fresh one when none is idle (each is started once and serves picture
// after picture until it dies or retires). The worker may spend `cpuSeconds`
// of CPU on this picture and `wallSeconds` in all; past either it is ended.
// Blocks the calling thread for the answer.
Result decode(const Request& request, const std::uint8_t* bytes, std::size_t size, double cpuSeconds,
              double wallSeconds);

// Lets a caller that no longer wants a decode end it.
class Cancellation {
public:
    void cancel() { cancelled_.store(true); }
    bool cancelled() const { return cancelled_.load(); }

private:
    std::atomic<bool> cancelled_{false};
};

// The same within the CPU the request allows (its base and share a pixel,
// as much as the largest picture within its bounds could take; the
// worker's default when it says none), ended early when `cancel` is.
Result decode(const Request& request, const std::uint8_t* bytes, std::size_t size, const Cancellation& cancel);

// Starts workers until `count` are idle, so that their start (loading the
// decoders, fonts and configuration: a tenth of a second or so) runs while
// the program launches, not before its first picture.
void prestart(int count);

// The worker's program: set here, else $VANTUO_PICTURE_WORKER, else
// vantuo-picture-worker beside the running program.
void setProgram(const std::filesystem::path& program);
std::filesystem::path program();
// Workers started so far in this process.
std::uint64_t workersStarted();
// The process id of each idle worker (tests).
std::vector<int> idleWorkers();

// The CPU a worker may spend on its own start (a tenth of a second or so).
inline constexpr double kStartCPUSeconds = 5;

}  // namespace ui::picture_worker
