#include "ui/core/PictureWorker.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

#include "foundation/Log.h"
#include "ui/core/PictureBlame.h"
#include "ui/core/PictureConversation.h"
#include "ui/core/PictureProcesses.h"
#include "ui/core/PictureZygote.h"

namespace ui::picture_worker {

namespace {

// The pool: the zygote decodes are forked from, started when first needed
// and again once it has ended (rested, died, retired or set aside).
struct Pool {
    std::mutex mutex;
    std::filesystem::path chosenProgram;
    std::shared_ptr<Zygote> zygote;
};

Pool& pool() {
    static auto* p = new Pool;  // never destroyed: decodes may run at exit
    return *p;
}

std::atomic<std::uint64_t> gProcessesStarted{0};
std::atomic<std::uint64_t> gLastRequestId{0};
std::atomic<unsigned> gRestSeconds{kRestSeconds};
std::atomic<double> gStartWait{kStartWaitSeconds};
std::atomic<double> gStallSeconds{kStallSeconds};

std::filesystem::path besideThisProgram() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return self.parent_path() / "vantuo-picture-worker";
}

std::filesystem::path programLocked(const Pool& p) {
    if (!p.chosenProgram.empty()) return p.chosenProgram;
    if (const char* env = std::getenv("VANTUO_PICTURE_WORKER"); env && *env) return env;
    return besideThisProgram();
}

// The zygote to ask, started when there is none that may be asked; nullptr
// with the error when none could start.
std::shared_ptr<Zygote> usableZygote(int& error) {
    auto& p = pool();
    std::lock_guard lock(p.mutex);
    if (p.zygote && p.zygote->usable()) return p.zygote;
    if (p.zygote) p.zygote->retire();
    p.zygote.reset();
    if (processes::ending()) {
        error = ECANCELED;
        return nullptr;
    }
    p.zygote = Zygote::start(programLocked(p), gRestSeconds.load(), error);
    return p.zygote;
}

// The bounds of a process's part of a decode asked with `request`: the CPU
// the process holds itself to for the largest picture the bounds let
// through, a quarter more and a quarter of a second for its own reading
// and writing; ten times that in wall time (a machine at a load of 30
// gives a decode a quarter of a core), at least 30 s.
ConversationBounds boundsFor(const Request& request, double startWait, int startTries) {
    ConversationBounds bounds;
    const double pixels = double(std::max(request.maxPixels, std::uint64_t(kSVGPixelWeight) * request.maxSVGPixels));
    const double allowance = request.cpuBaseMillis / 1e3 + pixels * request.cpuNanosPerPixel / 1e9;
    bounds.cpu = allowance * 1.25 + 0.25;
    bounds.wall = std::max(30.0, bounds.cpu * 10);
    bounds.stall = gStallSeconds.load();
    const double twice = double(1 << std::min(startTries, 8));
    bounds.startCPU = kStartCPUSeconds * twice;
    bounds.startWall = startWait * twice;
    return bounds;
}

bool missingProgram(int error) { return error == ENOENT || error == EACCES || error == ENOEXEC || error == ENOTDIR; }

// One process's part of the decode: a process asked of the zygote, and the
// conversation with it.
Ending decodeInOneProcess(Request& request, const std::uint8_t* bytes, std::size_t size, const Tally& tally,
                          const Cancellation* cancellation, Result& result) {
    Ending ending;
    ending.way = Ending::Way::NoProcess;
    const double startWait = gStartWait.load();
    const double startCap = startWait * double(1 << std::min(tally.startTries, 8));
    int error = 0;
    auto zygote = usableZygote(error);
    if (!zygote) {
        ending.why = std::strerror(error);
        // No worker can run here, as if it could not confine itself.
        if (missingProgram(error)) ending.way = Ending::Way::Unconfinable;
        return ending;
    }
    Zygote::Failure failure = Zygote::Failure::None;
    const auto process = zygote->processFor(request.kind, startCap, cancellation, failure, ending.why);
    if (!process) {
        if (failure == Zygote::Failure::Cancelled) ending.way = Ending::Way::Cancelled;
        if (failure == Zygote::Failure::Slow) ending.way = Ending::Way::SlowStart;
        // A zygote that did not start a process in time, or could not, is
        // not asked again.
        if (failure == Zygote::Failure::Slow || failure == Zygote::Failure::Gone) zygote->retire();
        return ending;
    }
    ++gProcessesStarted;
    request.id = ++gLastRequestId;
    Conversation conversation(*zygote, *process, cancellation);
    return conversation.run(request, bytes, size, boundsFor(request, startWait, tally.startTries), result);
}

Result stopped(std::string why) {
    Result result;
    result.outcome = Outcome::Stopped;
    result.why = std::move(why);
    return result;
}

void tellUnavailable(const Ending& ending, bool started) {
    static std::once_flag told;
    std::call_once(told, [&] {
        ns::Log::error("image", started ? "the picture worker cannot confine itself (seccomp or Landlock): pictures "
                                          "from outside are not shown"
                                        : "no picture worker could be started (" + program().string() + ": " +
                                              ending.why + "): pictures from outside are not shown");
    });
}

}  // namespace

void setProgram(const std::filesystem::path& chosen) {
    auto& p = pool();
    std::lock_guard lock(p.mutex);
    p.chosenProgram = chosen;
    if (p.zygote) p.zygote->retire();
    p.zygote.reset();
}

std::filesystem::path program() {
    auto& p = pool();
    std::lock_guard lock(p.mutex);
    return programLocked(p);
}

std::uint64_t processesStarted() { return gProcessesStarted.load(); }

int zygote() {
    auto& p = pool();
    std::lock_guard lock(p.mutex);
    return p.zygote && p.zygote->usable() ? p.zygote->pid() : -1;
}

std::vector<int> decodingProcesses() {
    std::shared_ptr<Zygote> z;
    {
        auto& p = pool();
        std::lock_guard lock(p.mutex);
        z = p.zygote;
    }
    return z ? z->running() : std::vector<int>{};
}

void endZygoteAndWait() {
    std::shared_ptr<Zygote> ending;
    {
        auto& p = pool();
        std::lock_guard lock(p.mutex);
        ending.swap(p.zygote);
    }
    if (!ending) return;
    ending->retire();
    ending->waitUntilReaped(60);
}

void setRestSeconds(unsigned seconds) { gRestSeconds = seconds; }
void setStartWait(double seconds) { gStartWait = seconds; }
void setStallSeconds(double seconds) { gStallSeconds = seconds; }

void prestart() {
    int error = 0;
    usableZygote(error);
}

Result decode(const Request& asked, const std::uint8_t* bytes, std::size_t size, const Cancellation* cancellation) {
    Request request = asked;
    if (!request.cpuBaseMillis) request.cpuBaseMillis = kCPUBaseMillis;
    if (!request.cpuNanosPerPixel) request.cpuNanosPerPixel = kCPUNanosPerPixel;
    request.length = std::uint32_t(size);
    for (Tally tally;;) {
        if (processes::ending()) return stopped("the program is ending");
        if (cancellation && cancellation->cancelled()) return stopped("nobody waits for it any more");
        Result result;
        const auto started = gProcessesStarted.load();
        const Ending ending = decodeInOneProcess(request, bytes, size, tally, cancellation, result);
        const Verdict verdict = judge(tally, ending);
        if (verdict.finished) {
            if (verdict.outcome == Outcome::Unavailable) tellUnavailable(ending, gProcessesStarted.load() != started);
            if (ending.way == Ending::Way::Answered) return result;
            Result told;
            told.outcome = verdict.outcome;
            told.why = verdict.why;
            told.crashed = verdict.crashed;
            return told;
        }
        ns::Log::info("image", "a picture worker was set aside (" + verdict.why + "): the picture goes to a fresh one");
        tally = verdict.tally;
    }
}

}  // namespace ui::picture_worker
