#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/core/PictureWorkerProtocol.h"

namespace ui::picture_worker {

// What became of a picture sent to a worker. A picture is blamed (and may
// be recorded for good) only when it did the harm itself; whatever else
// ends a worker is retried on a fresh one, a few times, and then told as
// Stopped.
enum class Outcome {
    // Pixels came back, no larger than what just covers the box asked for.
    Decoded,
    // The worker read it and refused it: damaged, of no kind it decodes, or
    // over a bound of its size. Nothing to show, nothing to fear.
    NotAPicture,
    OverBound,
    // The picture made a worker die of its own bounds or faults (a signal
    // the worker raised itself: SIGSYS, SIGABRT, SIGSEGV, SIGBUS, SIGILL,
    // SIGFPE, SIGTRAP, SIGXCPU for its CPU allowance or its life bound; or
    // an unexpected exit status, such as a sanitizer's finding), and then a
    // fresh worker, which had decoded nothing before it, the same way. The
    // only outcome a caller may record for good.
    Killed,
    // The program's own backstop ended the decode: its worker ran past the
    // longest CPU allowance any picture within the bounds could have, or
    // past the wall bound (a worker a picture has taken over, which ignores
    // its own allowance). Not recorded; the caller does not decode the
    // picture again in this run.
    OverBudget,
    // Ended for no fault of the picture's, after the retries: its worker
    // died while idle, was killed from outside (SIGKILL: the kernel's OOM
    // killer, someone's kill), started too slowly or not at all, or
    // answered out of turn (stray or extra bytes, another request's id, a
    // picture larger than the box, a size over the bounds); or the program
    // is ending, or the caller cancelled. Never recorded, never refused for
    // the run: the picture is tried again when it is asked for again.
    Stopped,
    // No worker can run here: its program is missing or cannot confine
    // itself.
    Unavailable,
};

struct Result {
    Outcome outcome = Outcome::Unavailable;
    int width = 0, height = 0;
    int sourceWidth = 0, sourceHeight = 0;
    std::vector<std::uint8_t> rgba;
    std::string why;  // for the log, when the picture was blamed or ended
    // Killed by a crash, an abort or a failed check in the worker (not by its
    // CPU allowance or life bound).
    bool crashed = false;
};

// Lets a caller that stops waiting for a decode end it: the decode's worker
// is ended (a decode is no longer paid for once nobody waits for it) and
// decode() returns Stopped soon after. Shared between the caller and the
// thread that runs the decode; cancel() may be called from any thread, any
// number of times, before, during or after the decode.
class Cancellation {
public:
    void cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
    bool cancelled() const noexcept { return cancelled_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> cancelled_{false};
};

// Decodes `bytes` in a worker process: one of the workers kept for it, or a
// fresh one when none is idle (each is started once and serves picture
// after picture until it dies, retires or rests past kRestSeconds). Blocks
// the calling thread for the outcome (see Outcome).
//
// The request's id is set here, a new one for each worker the picture is
// sent to; its CPU allowance (cpuBaseMillis, cpuNanosPerPixel) is
// kCPUBaseMillis and kCPUNanosPerPixel where left 0. The worker holds
// itself to that allowance; the program ends it only past the largest
// allowance a picture within the request's bounds can have (with a margin)
// or ten times that in wall time.
//
// An answer is taken only from a worker whose socket was empty before the
// request, only with the request's id, and only when its pixels fit the box
// asked for and the source size it reports is within the bounds. A start
// is waited for longer at each retry.
Result decode(const Request& request, const std::uint8_t* bytes, std::size_t size,
              const Cancellation* cancellation = nullptr);

// Starts workers until `count` are idle, so that their start (loading the
// decoders, fonts and configuration: a tenth of a second or so) runs while
// the program launches, not before its first picture.
void prestart(int count);

// The worker's program: set here, else $VANTUO_PICTURE_WORKER, else
// vantuo-picture-worker beside the running program. Setting it ends the
// idle workers.
void setProgram(const std::filesystem::path& program);
std::filesystem::path program();
// Workers started so far in this process.
std::uint64_t workersStarted();
// The process id of each idle worker (tests).
std::vector<int> idleWorkers();

// Tests: the rest time the workers started from now on are given (seconds
// with no picture before a worker ends), and the first wait for a worker's
// start (each retry waits twice as long as the one before).
void setRestSeconds(unsigned seconds);
void setStartWait(double seconds);

// The CPU a worker may spend on its own start (a tenth of a second or so)
// on the first try; each retry allows twice as much.
inline constexpr double kStartCPUSeconds = 5;
// The wall time the first try waits for a start.
inline constexpr double kStartWaitSeconds = 30;

}  // namespace ui::picture_worker
