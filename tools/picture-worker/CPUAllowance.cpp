#include "CPUAllowance.h"

#include <csignal>
#include <ctime>

namespace vantuo::worker::cpu_allowance {

namespace pw = ui::picture_worker;

namespace {

bool gPrepared = false;
timer_t gTimer{};
std::uint64_t gArmedAtNanos = 0;
std::uint64_t gBaseNanos = 0;
std::uint64_t gNanosPerPixel = 0;

std::uint64_t nowNanos() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::uint64_t(t.tv_sec) * 1'000'000'000u + std::uint64_t(t.tv_nsec);
}

// The timer fires once the process's CPU clock reaches `at`; 0 stops it.
void fireAt(std::uint64_t at) {
    if (!gPrepared) return;
    itimerspec when{};
    when.it_value.tv_sec = time_t(at / 1'000'000'000u);
    when.it_value.tv_nsec = long(at % 1'000'000'000u);
    timer_settime(gTimer, TIMER_ABSTIME, &when, nullptr);
}

}  // namespace

bool prepare() {
    if (gPrepared) return true;
    // SIGXCPU's default action ends the process, as the kernel's own bound
    // on its CPU time does: the program tells both alike.
    std::signal(SIGXCPU, SIG_DFL);
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGXCPU;
    gPrepared = timer_create(CLOCK_PROCESS_CPUTIME_ID, &event, &gTimer) == 0;
    return gPrepared;
}

void arm(const pw::Request& request) {
    gBaseNanos = std::uint64_t(request.cpuBaseMillis ? request.cpuBaseMillis : pw::kCPUBaseMillis) * 1'000'000u;
    gNanosPerPixel = request.cpuNanosPerPixel ? request.cpuNanosPerPixel : pw::kCPUNanosPerPixel;
    gArmedAtNanos = nowNanos();
    fireAt(gArmedAtNanos + gBaseNanos);
}

void grantPixels(std::uint64_t pixels) {
    // Bounded pictures keep this far from overflowing; a share that would
    // overflow is no bound at all, and the program's own backstop holds.
    const std::uint64_t share =
        gNanosPerPixel && pixels > UINT64_MAX / 4 / gNanosPerPixel ? UINT64_MAX / 4 : pixels * gNanosPerPixel;
    fireAt(gArmedAtNanos + gBaseNanos + share);
}

void disarm() { fireAt(0); }

}  // namespace vantuo::worker::cpu_allowance
