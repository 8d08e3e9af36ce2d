#include "ui/core/PictureWorker.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "foundation/Log.h"

namespace ui::picture_worker {

namespace {

using Clock = std::chrono::steady_clock;

std::mutex& poolMutex() {
    static auto* m = new std::mutex;
    return *m;
}

std::filesystem::path& chosenProgram() {
    static std::filesystem::path p;
    return p;
}

std::atomic<std::uint64_t> gWorkersStarted{0};
std::atomic<std::uint64_t> gLastRequestId{0};
std::atomic<unsigned> gRestSeconds{kRestSeconds};
std::atomic<double> gStartWait{kStartWaitSeconds};
// Set as the program ends: a worker that dies then (its socket closed under
// it, the process torn down) says nothing of its picture.
std::atomic<bool> gEnding{false};

// The workers not yet reaped, idle or decoding. A pid is forgotten here
// under the lock before it is reaped, so ending them all from another
// thread (the program's exit) never signals a process that took a reaped
// worker's pid.
std::mutex& liveMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::unordered_set<pid_t>& live() {
    static auto* pids = new std::unordered_set<pid_t>;
    return *pids;
}

// The program's way out: every worker is ended, and none starts after.
void endAll() noexcept {
    std::lock_guard lock(liveMutex());
    gEnding = true;
    for (const pid_t pid : live()) kill(pid, SIGKILL);
}

// At exit and on std::terminate, so that no worker outlives the program
// (one decoding would run on to the end of its allowance).
void endAllAsTheProgramEnds() {
    static const bool installed = [] {
        std::atexit(endAll);
        static std::terminate_handler previous = std::set_terminate([] {
            endAll();
            if (previous) previous();
            std::abort();
        });
        return true;
    }();
    (void)installed;
}

// What a worker's death tells of the picture it was decoding: a signal it
// raised itself (a decoder's crash or abort, a call its confinement
// forbids, its address space or CPU allowance spent) or an exit status
// nothing expects (a sanitizer's finding, a decoder that exits) is the
// picture's doing. A SIGKILL comes from outside (the program's own are
// told apart before this is asked), an exit of 0 is a worker done with its
// socket, kBadRequest the program's own fault.
bool diedOfItsPicture(int status, std::string& why, bool& crashed) {
    if (WIFSIGNALED(status)) {
        const int s = WTERMSIG(status);
        switch (s) {
            case SIGSYS:
            case SIGABRT:
            case SIGSEGV:
            case SIGBUS:
            case SIGILL:
            case SIGFPE:
            case SIGTRAP:
                crashed = true;
                why = std::string("the worker died of ") + strsignal(s);
                return true;
            case SIGXCPU:
                crashed = false;
                why = "the worker spent its CPU allowance";
                return true;
            default: return false;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != kBadRequest &&
        WEXITSTATUS(status) != kCannotConfine) {
        crashed = true;
        why = "the worker ended with status " + std::to_string(WEXITSTATUS(status));
        return true;
    }
    return false;
}

// Why a reply is no answer to `request` (nullptr when it is one): of no
// known kind or status, another request's id, or pixels that do not fit
// the box for the source size it reports, or that size over the bounds.
const char* unfitAnswer(const Request& request, const Reply& reply) {
    if (reply.magic != kReplyMagic) return "bytes that are no answer";
    if (reply.id != request.id) return "an answer to another request";
    switch (reply.status) {
        case Status::NotAPicture:
        case Status::OverBound: return nullptr;
        case Status::Decoded: break;
        default: return "an answer of no known status";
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

// The bounds of one conversation with a worker.
struct Limits {
    double cpu = 0;        // the backstop: CPU past every honest picture's allowance
    double wall = 0;       // and wall time
    double startCPU = 0;   // a fresh worker's start
    double startWall = 0;
};

// The variables of the program's environment a worker is given, by name:
// none that it needs to decode (what its decoders read of the system, the
// fonts' configuration, it reads before it is confined), only the switch
// that keeps what a dying decoder says, and the test build's sanitizer
// options. Not the home, the display, the program's own settings or keys.
constexpr const char* kWorkerVariables[] = {"VANTUO_PICTURE_WORKER_STDERR", "UBSAN_OPTIONS", "ASAN_OPTIONS"};

// A worker asks for a signal as its parent ends, and the kernel takes for
// its parent the thread that started it, not the program: started from a
// pool's thread, which ends after a while of rest, a worker would end with
// it. Workers are started from one thread that lasts as long as the
// program (a process made by fork gets one of its own).
int onLastingThread(std::function<int()> call) {
    struct Lasting {
        pid_t owner = getpid();
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::packaged_task<int()>> calls;
    };
    static std::mutex made;
    static Lasting* lasting = nullptr;
    Lasting* thread = nullptr;
    {
        std::lock_guard lock(made);
        if (!lasting || lasting->owner != getpid()) {
            lasting = new Lasting;  // never ended: the program's end ends it
            std::thread([t = lasting] {
                std::unique_lock lock(t->mutex);
                for (;;) {
                    t->ready.wait(lock, [t] { return !t->calls.empty(); });
                    auto next = std::move(t->calls.front());
                    t->calls.pop_front();
                    lock.unlock();
                    next();
                    lock.lock();
                }
            }).detach();
        }
        thread = lasting;
    }
    std::packaged_task<int()> task(std::move(call));
    auto result = task.get_future();
    {
        std::lock_guard lock(thread->mutex);
        thread->calls.push_back(std::move(task));
    }
    thread->ready.notify_one();
    return result.get();
}

// Starts the worker program with `socket` as its standard input; 0, or
// posix_spawn's error. It starts in a session of its own (no controlling
// terminal, and the terminal's Ctrl-C, meant for the program, which ends
// its workers itself, never looks like a picture's fault), with the
// default signal mask and actions, standard output and error on /dev/null
// (standard error kept with $VANTUO_PICTURE_WORKER_STDERR), no other
// descriptor of the program's, the variables above and nothing else, and
// the program's process id, so that it ends with the program.
int spawnConfined(const std::string& path, int socket, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, socket, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (!std::getenv("VANTUO_PICTURE_WORKER_STDERR"))
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGXCPU, SIGABRT, SIGSEGV, SIGBUS, SIGSYS}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> environment;
    for (const char* name : kWorkerVariables)
        if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const std::string parent = std::to_string(getpid()), as = std::to_string(kAddressSpace),
                      cpu = std::to_string(kLifetimeCPUSeconds), retire = std::to_string(kRetireAfterCPUSeconds),
                      rest = std::to_string(gRestSeconds.load());
    const char* const argv[] = {path.c_str(),    "--parent",      parent.c_str(),  "--address-space",
                                as.c_str(),      "--cpu-seconds", cpu.c_str(),     "--retire-after",
                                retire.c_str(),  "--rest-seconds", rest.c_str(),   nullptr};
    const int failed = onLastingThread(
        [&] { return posix_spawn(&pid, path.c_str(), &actions, &attr, const_cast<char* const*>(argv), envp.data()); });
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return failed;
}

class Worker {
public:
    ~Worker() { end(); }

    // A worker running `program`; nullptr with the error when none could
    // be started.
    static std::unique_ptr<Worker> start(const std::filesystem::path& program, int& error) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            error = errno;
            return nullptr;
        }
        pid_t pid = -1;
        const int failed = spawnConfined(program.string(), fds[1], pid);
        close(fds[1]);
        if (failed != 0) {
            close(fds[0]);
            error = failed;
            return nullptr;
        }
        return adopt(pid, fds[0]);
    }

    int pid() const { return pid_; }
    // Done with: it said it retires, or it is gone.
    bool spent() const { return pid_ <= 0 || retiring_; }
    // It has never been sent a picture.
    bool fresh() const { return !served_; }
    int socket() const { return fd_; }
    // Whether an idle worker can still be sent a picture: it runs, and its
    // socket holds nothing but, from a worker still starting, its word that
    // it is ready (taken here). One that rested long enough, died, or sent
    // what nobody asked for cannot.
    bool fitWhileIdle() {
        if (pid_ <= 0) return false;
        if (!ready_) {
            std::uint32_t word = 0;
            const ssize_t n = recv(fd_, &word, sizeof word, MSG_PEEK | MSG_DONTWAIT);
            if (n == sizeof word && word == kReadyMagic) {
                ready_ = recv(fd_, &word, sizeof word, MSG_DONTWAIT) == sizeof word;
            } else if (n >= 0 || (errno != EAGAIN && errno != EINTR)) {
                return false;
            }
        }
        return unfitToAsk() == nullptr;
    }

    // How one conversation ended.
    enum class End {
        Answered,       // result holds the answer
        Unconfinable,   // it cannot take its rights away here
        StartFailed,    // it died before it was ready, or was slow to be
        Unfit,          // found dead or with stray bytes before the request
        Broke,          // its answer broke the protocol
        Died,           // it died during the decode: `status` says how
        OverBudget,     // the program's backstop ended it
        Cancelled,      // the caller stopped waiting, or the program ends
    };
    struct Attempt {
        End end = End::Died;
        Result result;
        int status = 0;
        bool killedHere = false;  // the program sent the SIGKILL it died of
        std::string why;
    };

    Attempt decode(const Request& request, const std::uint8_t* bytes, std::size_t size, const Limits& limits,
                   const Cancellation* cancellation) {
        Attempt attempt;
        cancellation_ = cancellation;
        // A fresh worker's start (loading its decoders, fonts and their
        // configuration) is not the picture's to pay for: the picture's CPU
        // is counted from the worker's word that it is ready.
        if (!ready_) {
            std::uint32_t word = 0;
            const Wait waited =
                receive(&word, sizeof word, {cpuUsed(), limits.startCPU, deadline(limits.startWall)});
            if (waited != Wait::Ready || word != kReadyMagic) {
                closeUp(waited == Wait::Gone ? 1.0 : 0.0);
                attempt.end = waited == Wait::Cancelled ? End::Cancelled
                              : WIFEXITED(status_) && WEXITSTATUS(status_) == kCannotConfine && !killedHere_
                                  ? End::Unconfinable
                                  : End::StartFailed;
                attempt.why = waited == Wait::Ready ? "it did not say it was ready" : describe(waited, "start");
                return attempt;
            }
            ready_ = true;
        }
        // Whatever waits in the socket before a request (an extra answer,
        // stray bytes, the end of a worker that died while idle) belongs
        // to no request: the worker is done with, and no picture is blamed.
        if (const char* unfit = unfitToAsk()) {
            closeUp(0);
            attempt.end = End::Unfit;
            attempt.why = unfit;
            return attempt;
        }
        served_ = true;
        const Watch watch{cpuUsed(), limits.cpu, deadline(limits.wall)};
        Reply reply;
        Wait waited = send(&request, sizeof request, watch);
        if (waited == Wait::Ready) waited = send(bytes, size, watch);
        if (waited == Wait::Ready) waited = receive(&reply, sizeof reply, watch);
        if (waited == Wait::Ready) {
            if (const char* unfit = unfitAnswer(request, reply)) {
                closeUp(0);
                attempt.end = End::Broke;
                attempt.why = std::string("it answered with ") + unfit;
                return attempt;
            }
            if (reply.status == Status::Decoded) {
                attempt.result.rgba.resize(std::size_t(reply.width) * reply.height * 4);
                waited = receive(attempt.result.rgba.data(), attempt.result.rgba.size(), watch);
            }
        }
        if (waited != Wait::Ready) return broken(waited, attempt);
        if (reply.retiring) retiring_ = true;
        attempt.end = End::Answered;
        auto& result = attempt.result;
        result.outcome = reply.status == Status::Decoded    ? Outcome::Decoded
                         : reply.status == Status::OverBound ? Outcome::OverBound
                                                             : Outcome::NotAPicture;
        if (result.outcome == Outcome::Decoded) {
            result.width = int(reply.width);
            result.height = int(reply.height);
            result.sourceWidth = int(reply.sourceWidth);
            result.sourceHeight = int(reply.sourceHeight);
        }
        return attempt;
    }

    // Ends the worker (if it still runs) and reaps it.
    void end() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        // Its socket is closed: a worker between pictures ends on its own;
        // one still decoding is ended here.
        reap(0);
    }

private:
    Worker() = default;

    // The worker just started as `pid`, talking over `fd`: known to the
    // program's way out (ended at once when the program is already on it),
    // its CPU clock taken.
    static std::unique_ptr<Worker> adopt(pid_t pid, int fd) {
        ++gWorkersStarted;
        endAllAsTheProgramEnds();
        auto worker = std::unique_ptr<Worker>(new Worker);
        worker->pid_ = pid;
        worker->fd_ = fd;
        {
            std::lock_guard lock(liveMutex());
            if (!gEnding) live().insert(pid);
        }
        if (gEnding) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            worker->pid_ = -1;
            return worker;
        }
        worker->watchCPU();
        return worker;
    }

    enum class Wait { Ready, Gone, OverCPU, OverWall, Cancelled };

    struct Watch {
        double cpuAtStart;
        double cpuBound;
        Clock::time_point deadline;
    };

    static Clock::time_point deadline(double seconds) {
        return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }

    static std::string describe(Wait waited, const char* what) {
        switch (waited) {
            case Wait::OverCPU: return std::string("its ") + what + " ran past its CPU bound";
            case Wait::OverWall: return std::string("its ") + what + " ran past its wall bound";
            case Wait::Cancelled: return "nobody waits for it any more";
            default: return std::string("it ended during its ") + what;
        }
    }

    // The worker's CPU clock; a machine that gives none leaves only the
    // wall bound to end a worker.
    void watchCPU() {
        timespec t{};
        cpuWatched_ = clock_getcpuclockid(pid_, &clock_) == 0 && clock_gettime(clock_, &t) == 0;
        if (!cpuWatched_) {
            static std::once_flag told;
            std::call_once(told, [] {
                ns::Log::warning("image", "the picture workers' CPU time cannot be read here: only the wall bound "
                                          "ends a runaway decode");
            });
        }
    }

    double cpuUsed() {
        timespec t{};
        if (!cpuWatched_ || clock_gettime(clock_, &t) != 0) return lastCPU_;
        lastCPU_ = double(t.tv_sec) + double(t.tv_nsec) / 1e9;
        return lastCPU_;
    }

    // Waits until the socket is ready, a bound is reached, the caller
    // cancels, or the worker is gone.
    Wait await(short events, const Watch& watch) {
        for (;;) {
            if (gEnding || (cancellation_ && cancellation_->cancelled())) return Wait::Cancelled;
            if (cpuUsed() - watch.cpuAtStart > watch.cpuBound) return Wait::OverCPU;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(watch.deadline - Clock::now());
            if (left.count() <= 0) return Wait::OverWall;
            pollfd p{fd_, events, 0};
            // Short slices, so a bound or a cancel is seen soon after.
            const int n = poll(&p, 1, int(std::min<long long>(left.count(), 50)));
            if (n < 0 && errno != EINTR) return Wait::Gone;
            if (n > 0) return (p.revents & events) ? Wait::Ready : Wait::Gone;
        }
    }

    Wait send(const void* data, std::size_t size, const Watch& watch) {
        auto* at = const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(data));
        return exchange(POLLOUT, at, size, watch,
                        [this](std::uint8_t* p, std::size_t n) { return ::send(fd_, p, n, MSG_NOSIGNAL | MSG_DONTWAIT); });
    }

    Wait receive(void* data, std::size_t size, const Watch& watch) {
        return exchange(POLLIN, static_cast<std::uint8_t*>(data), size, watch,
                        [this](std::uint8_t* p, std::size_t n) { return ::recv(fd_, p, n, MSG_DONTWAIT); });
    }

    // Moves `size` bytes one way with `step` (a send or a receive that does
    // not block) whenever the socket is ready; a closed or broken socket
    // leaves the worker gone.
    template <typename Step>
    Wait exchange(short events, std::uint8_t* at, std::size_t size, const Watch& watch, Step step) {
        while (size > 0) {
            if (const Wait w = await(events, watch); w != Wait::Ready) return w;
            const ssize_t n = step(at, size);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) return Wait::Gone;
            at += n;
            size -= std::size_t(n);
        }
        return Wait::Ready;
    }

    // Why the worker cannot be sent a request now (nullptr when it can).
    const char* unfitToAsk() {
        std::uint8_t byte;
        const ssize_t n = recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) return "it sent bytes nobody asked for";
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) return "it ended while idle";
        siginfo_t info{};
        if (waitid(P_PID, pid_, &info, WEXITED | WNOWAIT | WNOHANG) == 0 && info.si_pid == pid_)
            return "it ended while idle";
        return nullptr;
    }

    // The conversation broke off during the decode: how the worker ended
    // tells whether the picture is to blame.
    Attempt& broken(Wait waited, Attempt& attempt) {
        // A worker that closed its socket is dying; one that runs on past a
        // second is ended here.
        closeUp(waited == Wait::Gone ? 1.0 : 0.0);
        attempt.status = status_;
        attempt.killedHere = killedHere_;
        switch (waited) {
            case Wait::OverCPU:
            case Wait::OverWall:
                attempt.end = End::OverBudget;
                attempt.why = describe(waited, "decode");
                break;
            case Wait::Cancelled: attempt.end = End::Cancelled; break;
            default: attempt.end = End::Died; break;
        }
        return attempt;
    }

    // Closes the socket and reaps the worker, ending it if it still runs
    // `graceSeconds` later.
    void closeUp(double graceSeconds) {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        reap(graceSeconds);
    }

    // Waits for the worker's end (ending it past `graceSeconds`), forgets
    // its pid and reaps it.
    void reap(double graceSeconds) {
        if (pid_ <= 0) return;
        const auto until = deadline(graceSeconds);
        for (long pause = 100'000;;) {
            siginfo_t info{};
            if (waitid(P_PID, pid_, &info, WEXITED | WNOWAIT | WNOHANG) != 0) break;  // not ours to reap
            if (info.si_pid == pid_) break;
            if (Clock::now() >= until) {
                kill(pid_, SIGKILL);
                killedHere_ = true;
                waitid(P_PID, pid_, &info, WEXITED | WNOWAIT);
                break;
            }
            timespec t{0, pause};
            nanosleep(&t, nullptr);
            pause = std::min(pause * 2, 20'000'000L);
        }
        std::lock_guard lock(liveMutex());
        live().erase(pid_);
        if (waitpid(pid_, &status_, 0) != pid_) status_ = 0;
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    int status_ = 0;
    clockid_t clock_{};
    bool cpuWatched_ = false;
    double lastCPU_ = 0;
    bool ready_ = false;
    bool served_ = false;
    bool retiring_ = false;
    bool killedHere_ = false;
    const Cancellation* cancellation_ = nullptr;
};

std::vector<std::unique_ptr<Worker>>& idle() {
    static auto* workers = new std::vector<std::unique_ptr<Worker>>();
    return *workers;
}

// Ends and forgets the idle workers that can take no picture any more
// (rested long enough, died, or sent what nobody asked for); the pool's
// lock is held.
void sweepIdle() {
    auto& workers = idle();
    workers.erase(std::remove_if(workers.begin(), workers.end(), [](auto& w) { return !w->fitWhileIdle(); }),
                  workers.end());
}

// Reaps the idle workers as they end at rest (or die), so that none stays
// behind as a zombie while the window rests: a thread that waits in poll()
// on their sockets, and on a word that the idle workers changed. At rest
// it costs no wake-up.
int idleChanged() {
    static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

void watchIdle() {
    for (;;) {
        std::vector<pollfd> watched{{idleChanged(), POLLIN, 0}};
        {
            std::lock_guard lock(poolMutex());
            for (const auto& w : idle()) watched.push_back({w->socket(), POLLIN, 0});
        }
        if (poll(watched.data(), watched.size(), -1) < 0) continue;
        std::uint64_t changes;
        if (watched[0].revents && read(idleChanged(), &changes, sizeof changes) < 0) continue;
        if (std::any_of(watched.begin() + 1, watched.end(), [](const pollfd& p) { return p.revents != 0; })) {
            std::lock_guard lock(poolMutex());
            sweepIdle();
        }
    }
}

// Keeps `worker` for the next picture.
void keepIdle(std::unique_ptr<Worker> worker) {
    {
        std::lock_guard lock(poolMutex());
        idle().push_back(std::move(worker));
    }
    static const bool watching = [] {
        if (idleChanged() < 0) return false;
        try {
            std::thread(watchIdle).detach();
            return true;
        } catch (const std::system_error&) {
            return false;  // swept as pictures come instead
        }
    }();
    const std::uint64_t one = 1;
    if (watching && write(idleChanged(), &one, sizeof one) < 0) {
        // Already woken.
    }
}

std::unique_ptr<Worker> takeIdle() {
    std::lock_guard lock(poolMutex());
    sweepIdle();
    if (idle().empty()) return nullptr;
    auto worker = std::move(idle().back());
    idle().pop_back();
    return worker;
}

std::filesystem::path besideThisProgram() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return self.parent_path() / "vantuo-picture-worker";
}

// The bounds of a decode asked with `request`: the CPU the worker holds
// itself to for the largest picture the bounds let through, a quarter more
// and a quarter of a second for the worker's own reading and writing; ten
// times that in wall time (a machine at a load of 30 gives a decode a
// quarter of a core), at least 30 s.
Limits limitsFor(const Request& request, double startWait, int startTries) {
    Limits limits;
    const double pixels = double(std::max(request.maxPixels, std::uint64_t(kSVGPixelWeight) * request.maxSVGPixels));
    const double allowance = request.cpuBaseMillis / 1e3 + pixels * request.cpuNanosPerPixel / 1e9;
    limits.cpu = allowance * 1.25 + 0.25;
    limits.wall = std::max(30.0, limits.cpu * 10);
    const double twice = double(1 << std::min(startTries, 8));
    limits.startCPU = kStartCPUSeconds * twice;
    limits.startWall = startWait * twice;
    return limits;
}

// Ends on a worker that broke off for no fault of the picture's, before
// the picture is told Stopped (the first worker's end, when it came from
// the pool, is not counted).
constexpr int kBlamelessEnds = 3;

Result stopped(std::string why) {
    Result result;
    result.outcome = Outcome::Stopped;
    result.why = std::move(why);
    return result;
}

}  // namespace

void setProgram(const std::filesystem::path& program) {
    std::vector<std::unique_ptr<Worker>> ending;
    {
        std::lock_guard lock(poolMutex());
        chosenProgram() = program;
        ending.swap(idle());
    }
}

std::filesystem::path program() {
    {
        std::lock_guard lock(poolMutex());
        if (!chosenProgram().empty()) return chosenProgram();
    }
    if (const char* env = std::getenv("VANTUO_PICTURE_WORKER"); env && *env) return env;
    return besideThisProgram();
}

std::uint64_t workersStarted() { return gWorkersStarted.load(); }

std::vector<int> idleWorkers() {
    std::lock_guard lock(poolMutex());
    sweepIdle();
    std::vector<int> pids;
    for (const auto& w : idle()) pids.push_back(w->pid());
    return pids;
}

void setRestSeconds(unsigned seconds) { gRestSeconds = seconds; }
void setStartWait(double seconds) { gStartWait = seconds; }

void prestart(int count) {
    const auto path = program();
    int missing;
    {
        std::lock_guard lock(poolMutex());
        sweepIdle();
        missing = count - int(idle().size());
    }
    for (; missing > 0 && !gEnding; --missing) {
        int error = 0;
        auto worker = Worker::start(path, error);
        if (!worker || worker->spent()) return;
        keepIdle(std::move(worker));
    }
}

Result decode(const Request& asked, const std::uint8_t* bytes, std::size_t size, const Cancellation* cancellation) {
    Request request = asked;
    if (!request.cpuBaseMillis) request.cpuBaseMillis = kCPUBaseMillis;
    if (!request.cpuNanosPerPixel) request.cpuNanosPerPixel = kCPUNanosPerPixel;
    request.length = std::uint32_t(size);
    const double startWait = gStartWait.load();
    int deaths = 0, blameless = 0, startTries = 0;
    for (bool first = true;; first = false) {
        if (gEnding) return stopped("the program is ending");
        if (cancellation && cancellation->cancelled()) return stopped("nobody waits for it any more");
        // After any end, a fresh worker: one the picture has not met, and
        // one no earlier picture has touched.
        std::unique_ptr<Worker> worker = first ? takeIdle() : nullptr;
        const bool pooled = worker != nullptr;
        if (!worker) {
            const auto path = program();
            int error = 0;
            worker = Worker::start(path, error);
            if (!worker && (error == ENOENT || error == EACCES || error == ENOEXEC || error == ENOTDIR)) {
                static std::once_flag told;
                std::call_once(told, [&] {
                    ns::Log::error("image", "no picture worker could be started (" + path.string() +
                                                "): pictures from outside are not shown");
                });
                return {};
            }
            // Out of processes or memory for a moment.
            if (!worker && ++blameless > kBlamelessEnds) return stopped(std::string("no worker: ") + strerror(error));
            if (!worker) continue;
            if (worker->spent()) return stopped("the program is ending");
        }
        const bool fresh = worker->fresh();
        request.id = ++gLastRequestId;
        auto attempt = worker->decode(request, bytes, size, limitsFor(request, startWait, startTries), cancellation);
        using End = Worker::End;
        switch (attempt.end) {
            case End::Answered:
                if (!worker->spent()) keepIdle(std::move(worker));
                return std::move(attempt.result);
            case End::Unconfinable: {
                static std::once_flag told;
                std::call_once(told, [] {
                    ns::Log::error("image", "the picture worker cannot confine itself (seccomp or Landlock): pictures from "
                                            "outside are not shown");
                });
                return {};
            }
            case End::OverBudget: {
                Result result;
                result.outcome = Outcome::OverBudget;
                result.why = attempt.why;
                return result;
            }
            case End::Cancelled: return stopped(attempt.why);
            case End::Died: {
                Result blamed;
                if (!attempt.killedHere && diedOfItsPicture(attempt.status, blamed.why, blamed.crashed)) {
                    // Once may be a worker an earlier picture left broken,
                    // or its life bound; twice, the second time on a fresh
                    // worker, is the picture.
                    if (deaths++ > 0 && fresh) {
                        blamed.outcome = Outcome::Killed;
                        return blamed;
                    }
                    ns::Log::info("image", "a picture worker died during a decode (" + blamed.why +
                                               "): the picture goes to a fresh one");
                    continue;
                }
                attempt.why = attempt.killedHere ? "it closed its socket and ran on"
                              : WIFSIGNALED(attempt.status) && WTERMSIG(attempt.status) == SIGKILL
                                  ? "it was killed from outside"
                                  : "it ended during the decode";
                break;
            }
            case End::StartFailed: ++startTries; break;
            case End::Unfit:
            case End::Broke: break;
        }
        ns::Log::info("image", "a picture worker was set aside (" + attempt.why + "): the picture goes to a fresh one");
        if (!pooled && ++blameless > kBlamelessEnds) return stopped(attempt.why);
    }
}

}  // namespace ui::picture_worker
