#include "ui/core/PictureConversation.h"

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/Log.h"
#include "ui/core/PictureProcesses.h"

namespace ui::picture_worker {

namespace {

std::chrono::steady_clock::time_point conversationDeadline(double seconds) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// Why a reply is no answer to `request` (nullptr when it is one): of no
// known kind or status, another request's id, or pixels that do not fit
// the box for the source size it reports, or that size over the bounds.
const char* unfitAnswer(const Request& request, const Reply& reply) {
    if (reply.magic != kReplyMagic) return "bytes that are no answer";
    if (reply.id != request.id) return "an answer to another request";
    switch (reply.status) {
        case Status::NotAPicture:
        case Status::OverBound:
            return nullptr;
        case Status::Decoded:
            break;
        default:
            return "an answer of no known status";
    }
    const std::uint64_t sw = reply.sourceWidth, sh = reply.sourceHeight, w = reply.width, h = reply.height;
    const std::uint64_t maxPixels = request.kind == Kind::SVG ? request.maxSVGPixels : request.maxPixels;
    if (sw == 0 || sh == 0 || sw > request.maxDimension || sh > request.maxDimension || sw * sh > maxPixels)
        return "a source size over the bounds";
    // Brought down, never up, with the source's aspect (within what
    // rounding each side, and a JPEG's scaling as it decodes, can take).
    if (w == 0 || h == 0 || w > sw || h > sh) return "a picture larger than its source";
    const std::uint64_t across = w * sh > h * sw ? w * sh - h * sw : h * sw - w * sh;
    if (across > 2 * (sw + sh)) return "a picture of another shape than its source";
    const double f = coverFactor(double(sw), double(sh), double(request.boxPixels));
    if (w > coveredSide(double(sw), f) + 1u || h > coveredSide(double(sh), f) + 1u)
        return "a picture larger than its box";
    return nullptr;
}

}  // namespace

Conversation::Conversation(Zygote& zygote, const DecodingProcess& process, const Cancellation* cancellation)
    : zygote_(zygote), process_(process), cancellation_(cancellation) {
    timespec t{};
    cpuWatched_ = clock_getcpuclockid(process_.pid, &clock_) == 0 && clock_gettime(clock_, &t) == 0;
    if (!cpuWatched_) {
        static std::once_flag told;
        std::call_once(told, [] {
            ns::Log::warning("image",
                             "the picture workers' CPU time cannot be read here: only the wall bound "
                             "ends a runaway decode");
        });
    }
}

Conversation::~Conversation() {
    if (process_.socket >= 0) close(process_.socket);
    // One picture a process: whatever it does after its answer, it does
    // no more.
    if (!ended_ && (process_.pidfd >= 0 || !zygote_.endOf(process_.pid, 0)))
        processes::endProcess(process_.pid, process_.pidfd);
    zygote_.forget(process_.pid);
    if (process_.pidfd >= 0) close(process_.pidfd);
}

Ending Conversation::run(const Request& request, const std::uint8_t* bytes, std::size_t size,
                         const ConversationBounds& bounds, Result& result) {
    Ending ending;
    if (!started(bounds, ending)) return ending;
    // Whatever waits in the socket before a request (stray bytes, the end
    // of a process that died before it was asked) belongs to no request:
    // the process is done with, and no picture is blamed.
    if (const char* unfit = unfitToAsk()) {
        ending.way = Ending::Way::DiedIdle;
        ending.why = unfit;
        closeUp(0, ending);
        return ending;
    }
    const Watch watch{cpuUsed(), bounds.cpu, conversationDeadline(bounds.wall), bounds.stall};
    progressCPU_ = lastCPU_;
    lastProgress_ = Clock::now();
    Reply reply;
    Wait waited = send(&request, sizeof request, watch);
    if (waited == Wait::Ready) waited = send(bytes, size, watch);
    if (waited == Wait::Ready) waited = receive(&reply, sizeof reply, watch);
    if (waited == Wait::Ready) {
        if (const char* unfit = unfitAnswer(request, reply)) {
            ending.way = Ending::Way::Broke;
            ending.why = std::string("it answered with ") + unfit;
            closeUp(0, ending);
            return ending;
        }
        if (reply.status == Status::Decoded) {
            result.rgba.resize(std::size_t(reply.width) * reply.height * 4);
            waited = receive(result.rgba.data(), result.rgba.size(), watch);
        }
    }
    if (waited != Wait::Ready) return broken(waited, "decode");
    ending.way = Ending::Way::Answered;
    ending.answer = reply.status == Status::Decoded     ? Outcome::Decoded
                    : reply.status == Status::OverBound ? Outcome::OverBound
                                                        : Outcome::NotAPicture;
    result.outcome = ending.answer;
    if (result.outcome == Outcome::Decoded) {
        result.width = int(reply.width);
        result.height = int(reply.height);
        result.sourceWidth = int(reply.sourceWidth);
        result.sourceHeight = int(reply.sourceHeight);
        result.decodeCPUSeconds = reply.decodeMicros / 1e6;
        result.processCPUSeconds = reply.lifeMicros / 1e6;
    } else {
        result.rgba.clear();
    }
    return ending;
}

// A process's start (its fork and confinement) is not the picture's to pay
// for: the picture's CPU is counted from its word that it is ready.
bool Conversation::started(const ConversationBounds& bounds, Ending& ending) {
    std::uint32_t word = 0;
    const Wait waited =
        receive(&word, sizeof word, {cpuUsed(), bounds.startCPU, conversationDeadline(bounds.startWall), 0});
    if (waited == Wait::Ready && word == kReadyMagic) return true;
    ending.why = waited == Wait::Ready ? "it did not say it was ready" : describe(waited, "start");
    ending.way = waited == Wait::Cancelled ? Ending::Way::Cancelled
                 : waited == Wait::Gone    ? Ending::Way::DiedStarting
                 : waited == Wait::Ready   ? Ending::Way::Broke
                                           : Ending::Way::SlowStart;
    closeUp(waited == Wait::Gone ? 1.0 : 0.0, ending);
    if (ending.way == Ending::Way::DiedStarting && !ending.killedHere && WIFEXITED(ending.status) &&
        WEXITSTATUS(ending.status) == kCannotConfine)
        ending.way = Ending::Way::Unconfinable;
    return false;
}

std::string Conversation::describe(Wait waited, const char* what) {
    switch (waited) {
        case Wait::OverCPU:
            return std::string("its ") + what + " ran past its CPU bound";
        case Wait::OverWall:
            return std::string("its ") + what + " ran past its wall bound";
        case Wait::Stalled:
            return std::string("its ") + what + " stalled";
        case Wait::Cancelled:
            return "nobody waits for it any more";
        default:
            return std::string("it ended during its ") + what;
    }
}

double Conversation::cpuUsed() {
    timespec t{};
    if (!cpuWatched_ || clock_gettime(clock_, &t) != 0) return lastCPU_;
    lastCPU_ = double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    return lastCPU_;
}

// Waits until the socket is ready, a bound is reached, the caller cancels,
// or the process is gone.
Conversation::Wait Conversation::await(short events, const Watch& watch) {
    for (;;) {
        if (processes::ending() || (cancellation_ && cancellation_->cancelled())) return Wait::Cancelled;
        const double cpu = cpuUsed();
        if (cpu - watch.cpuAtStart > watch.cpuBound) return Wait::OverCPU;
        const auto now = Clock::now();
        if (cpu > progressCPU_) {
            progressCPU_ = cpu;
            lastProgress_ = now;
        }
        if (watch.stall > 0 && cpuWatched_ && now - lastProgress_ > std::chrono::duration<double>(watch.stall))
            return Wait::Stalled;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(watch.deadline - now);
        if (left.count() <= 0) return Wait::OverWall;
        pollfd p{process_.socket, events, 0};
        // Short slices, so that a bound or a cancel is seen soon after.
        const int n = poll(&p, 1, int(std::min<long long>(left.count(), 50)));
        if (n < 0 && errno != EINTR) return Wait::Gone;
        if (n > 0) return (p.revents & events) ? Wait::Ready : Wait::Gone;
    }
}

Conversation::Wait Conversation::send(const void* data, std::size_t size, const Watch& watch) {
    auto* at = const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(data));
    return exchange(POLLOUT, at, size, watch, [this](std::uint8_t* p, std::size_t n) {
        return ::send(process_.socket, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    });
}

Conversation::Wait Conversation::receive(void* data, std::size_t size, const Watch& watch) {
    return exchange(POLLIN, static_cast<std::uint8_t*>(data), size, watch,
                    [this](std::uint8_t* p, std::size_t n) { return ::recv(process_.socket, p, n, MSG_DONTWAIT); });
}

// Moves `size` bytes one way with `step` (a send or a receive that does not
// block) whenever the socket is ready; a closed or broken socket leaves the
// process gone.
template <typename Step>
Conversation::Wait Conversation::exchange(short events, std::uint8_t* at, std::size_t size, const Watch& watch,
                                          Step step) {
    while (size > 0) {
        if (const Wait w = await(events, watch); w != Wait::Ready) return w;
        const ssize_t n = step(at, size);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return Wait::Gone;
        at += n;
        size -= std::size_t(n);
        lastProgress_ = Clock::now();
    }
    return Wait::Ready;
}

// Why the process cannot be sent its request (nullptr when it can).
const char* Conversation::unfitToAsk() {
    std::uint8_t byte;
    const ssize_t n = recv(process_.socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return "it sent bytes nobody asked for";
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) return "it ended before its request";
    return nullptr;
}

// The conversation broke off during the decode: how the process ended
// tells whether the picture is to blame.
Ending Conversation::broken(Wait waited, const char* what) {
    Ending ending;
    ending.why = describe(waited, what);
    switch (waited) {
        case Wait::OverCPU:
            ending.way = Ending::Way::OverCPU;
            break;
        case Wait::OverWall:
            ending.way = Ending::Way::OverWall;
            break;
        case Wait::Stalled:
            ending.way = Ending::Way::Stalled;
            break;
        case Wait::Cancelled:
            ending.way = Ending::Way::Cancelled;
            break;
        default:
            ending.way = Ending::Way::Died;
            break;
    }
    // A process that closed its socket is dying; one that runs on past a
    // second is ended here.
    closeUp(waited == Wait::Gone ? 1.0 : 0.0, ending);
    return ending;
}

void Conversation::closeUp(double graceSeconds, Ending& ending) {
    if (process_.socket >= 0) close(process_.socket);
    process_.socket = -1;
    ended_ = true;
    if (graceSeconds > 0) {
        if (const auto status = zygote_.endOf(process_.pid, graceSeconds)) {
            ending.status = *status;
            return;
        }
    }
    processes::endProcess(process_.pid, process_.pidfd);
    ending.killedHere = true;
    // A zygote that does not tell the end of a process it was asked about
    // is set aside.
    if (graceSeconds > 0 && !zygote_.endOf(process_.pid, 1.0)) zygote_.retire();
}

}  // namespace ui::picture_worker
