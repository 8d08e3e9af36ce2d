#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/core/PictureWorkerProtocol.h"

namespace ui::picture_worker {

// What became of a picture sent to the workers. A picture is blamed (and
// may be recorded for good) only when it did the harm itself; whatever else
// ends a decoding process is retried on a fresh one, a few times, and then
// told as Stopped (PictureBlame.h holds the rule).
enum class Outcome {
    // Pixels came back, no larger than what just covers the box asked for.
    Decoded,
    // The worker read it and refused it: damaged, of no kind it decodes, or
    // over a bound of its size. Nothing to show, nothing to fear.
    NotAPicture,
    OverBound,
    // The picture made a decoding process die of its own bounds or faults
    // (a signal the process raised itself: SIGSYS, SIGABRT, SIGSEGV,
    // SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGXCPU for its CPU allowance or its
    // life bound; or an unexpected exit status, such as a sanitizer's
    // finding), and then a second process the same way. The only outcome a
    // caller may record for good.
    Killed,
    // The program's own backstop ended the decode: its process ran past
    // the longest CPU allowance any picture within the bounds could have,
    // or past the wall bound (a process a picture has taken over, which
    // ignores its own allowance). Not recorded; the caller does not decode
    // the picture again in this run.
    OverBudget,
    // Ended for no fault of the picture's, after the retries: its process
    // died before its request, was killed from outside (SIGKILL: the
    // kernel's OOM killer, someone's kill), started too slowly or not at
    // all, stalled, or answered out of turn (another request's id, a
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
    // The CPU the decoding process says it spent on the decode (from its
    // request to its answer) and in all (its start included): for
    // measures only, never a bound.
    double decodeCPUSeconds = 0, processCPUSeconds = 0;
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

// Decodes `bytes` in a process of its own, forked for it by the zygote
// (the worker program, started once and kept until it has rested
// kRestSeconds), which ends after its one answer: code a picture takes over
// forges no other picture. Blocks the calling thread for the outcome (see
// Outcome).
//
// The request's id is set here, a new one for each process the picture is
// sent to; its CPU allowance (cpuBaseMillis, cpuNanosPerPixel) is
// kCPUBaseMillis and kCPUNanosPerPixel where left 0. The process holds
// itself to that allowance; the program ends it past the largest allowance
// a picture within the request's bounds can have (with a margin) or ten
// times that in wall time, and when it spends no CPU and moves no byte for
// the stall bound. A start is waited for longer at each retry.
Result decode(const Request& request, const std::uint8_t* bytes, std::size_t size,
              const Cancellation* cancellation = nullptr);

// Starts the zygote, so that its warm-up (the decoders, fonts and
// configuration: a tenth of a second or so) runs while the program
// launches, not before its first picture.
void prestart();

// The worker's program: set here, else $VANTUO_PICTURE_WORKER, else
// vantuo-picture-worker beside the running program. Setting it retires the
// zygote (it ends once the decodes it serves are done); the next picture
// starts another.
void setProgram(const std::filesystem::path& program);
std::filesystem::path program();
// Decoding processes started so far in this process.
std::uint64_t processesStarted();
// Tests: the zygote's process id (-1 when none runs), and those of the
// processes decoding now.
int zygote();
std::vector<int> decodingProcesses();
// Retires the zygote and waits (a minute at most) until it has ended and
// been reaped, so that what it and its processes spent counts among this
// process's children (tests, benchmarks).
void endZygoteAndWait();

// Tests: the rest time of the zygotes started from now on (seconds with no
// picture before one ends), the first wait for a start (each retry waits
// twice as long as the one before), and the stall bound (seconds a decoding
// process may spend no CPU and move no byte).
void setRestSeconds(unsigned seconds);
void setStartWait(double seconds);
void setStallSeconds(double seconds);

// The CPU a decoding process may spend on its own start on the first try;
// each retry allows twice as much.
inline constexpr double kStartCPUSeconds = 5;
// The wall time the first try waits for a start (the zygote's own warm-up
// included, when it was just started).
inline constexpr double kStartWaitSeconds = 30;
// A decoding process that spends no CPU and moves no byte for so long
// stalls: an honest decode always spends, even on a machine at a load of
// 30. It is ended, and the picture goes to a fresh one.
inline constexpr double kStallSeconds = 5;

}  // namespace ui::picture_worker
