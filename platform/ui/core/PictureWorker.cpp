#include "ui/core/PictureWorker.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "foundation/Log.h"

namespace ui::picture_worker {

namespace {

std::mutex& poolMutex() {
    static std::mutex m;
    return m;
}

std::filesystem::path& chosenProgram() {
    static std::filesystem::path p;
    return p;
}

std::atomic<std::uint64_t> gWorkersStarted{0};
// Set as the program ends: a worker that dies then (its socket closed under
// it, the process torn down) says nothing of its picture.
std::atomic<bool> gEnding{false};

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
                      cpu = std::to_string(kLifetimeCPUSeconds), retire = std::to_string(kRetireAfterCPUSeconds);
    const char* const argv[] = {path.c_str(),    "--parent",  parent.c_str(),   "--address-space", as.c_str(),
                                "--cpu-seconds", cpu.c_str(), "--retire-after", retire.c_str(),    nullptr};
    const int failed = onLastingThread(
        [&] { return posix_spawn(&pid, path.c_str(), &actions, &attr, const_cast<char* const*>(argv), envp.data()); });
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return failed;
}

class Worker {
public:
    ~Worker() { end(); }

    static std::unique_ptr<Worker> start(const std::filesystem::path& program) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;
        pid_t pid = -1;
        const int failed = spawnConfined(program.string(), fds[1], pid);
        close(fds[1]);
        if (failed != 0) {
            close(fds[0]);
            return nullptr;
        }
        ++gWorkersStarted;
        static const bool endingNoted = [] { return std::atexit([] { gEnding = true; }) == 0; }();
        (void)endingNoted;
        auto worker = std::unique_ptr<Worker>(new Worker);
        worker->pid_ = pid;
        worker->fd_ = fds[0];
        clock_getcpuclockid(pid, &worker->clock_);
        return worker;
    }

    int pid() const { return pid_; }
    bool alive() const { return pid_ > 0; }

    Result decode(const Request& request, const std::uint8_t* bytes, std::size_t size, double cpuSeconds,
                  double wallSeconds) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                   std::chrono::duration<double>(wallSeconds));
        Result result;
        // A fresh worker's start (loading its decoders, fonts and their
        // configuration) is not the picture's to pay for: the picture's CPU
        // is counted from the worker's word that it is ready. Were it
        // counted, a fresh worker after forgeries (a halved budget) would
        // spend the budget on its own start and the next honest picture be
        // ended too, and so on down the list. A start that fails is no
        // picture's fault either.
        if (!ready_) {
            std::uint32_t word = 0;
            const double cpuAtLaunch = cpuUsed();
            if (!receive(&word, sizeof word, deadline, cpuAtLaunch, kStartCPUSeconds) || word != kReadyMagic) {
                diedOr(result, cpuAtLaunch, kStartCPUSeconds);
                const bool unconfinable = result.outcome == Outcome::Unavailable;
                result = {};
                result.outcome = unconfinable ? Outcome::Unavailable : Outcome::Stopped;
                return result;
            }
            ready_ = true;
        }
        const double cpuAtStart = cpuUsed();
        Reply reply;
        // The conversation broke off: why is for the worker's end to tell.
        auto failed = [&]() -> Result {
            result = {};
            return diedOr(result, cpuAtStart, cpuSeconds);
        };
        // An answer that breaks the protocol comes from a worker the picture
        // has taken over.
        auto violated = [&]() -> Result {
            end();
            result = {};
            result.outcome = Outcome::Killed;
            result.why = "the worker answered out of turn";
            return result;
        };
        if (!send(&request, sizeof request, deadline, cpuAtStart, cpuSeconds) ||
            !send(bytes, size, deadline, cpuAtStart, cpuSeconds))
            return failed();
        if (!receive(&reply, sizeof reply, deadline, cpuAtStart, cpuSeconds)) return failed();
        if (reply.magic != kReplyMagic) return violated();
        if (reply.retiring) retiring_ = true;
        switch (reply.status) {
            case Status::NotAPicture: result.outcome = Outcome::NotAPicture; return result;
            case Status::OverBound: result.outcome = Outcome::OverBound; return result;
            case Status::Decoded: break;
            default: return violated();
        }
        // Pixels of no more than the bounds the program set.
        if (reply.width == 0 || reply.height == 0 || reply.width > request.maxDimension ||
            reply.height > request.maxDimension ||
            std::uint64_t(reply.width) * reply.height > request.maxPixels) {
            end();
            result.outcome = Outcome::Killed;
            result.why = "it answered with a picture over the bounds";
            return result;
        }
        result.rgba.resize(std::size_t(reply.width) * reply.height * 4);
        if (!receive(result.rgba.data(), result.rgba.size(), deadline, cpuAtStart, cpuSeconds))
            return failed();
        result.outcome = Outcome::Decoded;
        result.width = int(reply.width);
        result.height = int(reply.height);
        result.sourceWidth = int(reply.sourceWidth ? reply.sourceWidth : reply.width);
        result.sourceHeight = int(reply.sourceHeight ? reply.sourceHeight : reply.height);
        return result;
    }

    // Done with: it said it retires, or it is gone.
    bool spent() const { return !alive() || retiring_; }

    // Ends the worker (if it still runs) and reaps it; the status it died
    // with, when it died on its own.
    void end() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        if (pid_ > 0) {
            // Its socket is closed: a worker between pictures ends on its
            // own; one still decoding is ended here.
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
        }
        pid_ = -1;
    }

private:
    Worker() = default;

    double cpuUsed() const {
        timespec t{};
        if (clock_gettime(clock_, &t) != 0) return 0;
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    }

    enum class Wait { Ready, Over, Gone };

    // Waits until the socket is ready, a bound is reached (the worker is
    // then ended) or the worker is gone.
    Wait await(short events, std::chrono::steady_clock::time_point deadline, double cpuAtStart, double cpuSeconds) {
        for (;;) {
            cpuUsedBeforeEnd_ = cpuUsed();
            if (cpuUsedBeforeEnd_ - cpuAtStart > cpuSeconds) {
                overCPU_ = true;
                return Wait::Over;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) return Wait::Over;
            pollfd p{fd_, events, 0};
            // Short slices, so the CPU bound is seen soon after it is reached.
            const int n = poll(&p, 1, int(std::min<long long>(left.count(), 50)));
            if (n < 0 && errno != EINTR) return gone();
            if (n > 0) return (p.revents & events) ? Wait::Ready : gone();
        }
    }

    Wait gone() {
        gone_ = true;
        return Wait::Gone;
    }

    bool send(const void* data, std::size_t size, std::chrono::steady_clock::time_point deadline, double cpuAtStart,
              double cpuSeconds) {
        auto* at = const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(data));
        return exchange(POLLOUT, at, size, deadline, cpuAtStart, cpuSeconds,
                        [this](std::uint8_t* p, std::size_t n) { return ::send(fd_, p, n, MSG_NOSIGNAL | MSG_DONTWAIT); });
    }

    bool receive(void* data, std::size_t size, std::chrono::steady_clock::time_point deadline, double cpuAtStart,
                 double cpuSeconds) {
        return exchange(POLLIN, static_cast<std::uint8_t*>(data), size, deadline, cpuAtStart, cpuSeconds,
                        [this](std::uint8_t* p, std::size_t n) { return ::recv(fd_, p, n, MSG_DONTWAIT); });
    }

    // Moves `size` bytes one way with `step` (a send or a receive that does
    // not block) whenever the socket is ready; a closed or broken socket
    // leaves the worker gone.
    template <typename Step>
    bool exchange(short events, std::uint8_t* at, std::size_t size, std::chrono::steady_clock::time_point deadline,
                  double cpuAtStart, double cpuSeconds, Step step) {
        while (size > 0) {
            if (await(events, deadline, cpuAtStart, cpuSeconds) != Wait::Ready) return false;
            const ssize_t n = step(at, size);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) {
                gone_ = true;
                return false;
            }
            at += n;
            size -= std::size_t(n);
        }
        return true;
    }

    // The conversation broke off: the worker is ended (when it still runs)
    // and reaped, and the way it went tells whether the picture is to blame.
    Result& diedOr(Result& result, double cpuAtStart, double cpuSeconds) {
        int status = 0;
        bool endedHere = false;
        if (pid_ > 0) {
            if (!gone_) {
                // A bound was reached while it still ran.
                kill(pid_, SIGKILL);
                endedHere = true;
                waitpid(pid_, &status, 0);
            } else {
                // It closed its end: it is dying. A worker that closed it and
                // ran on is ended after a second.
                for (int i = 0;; ++i) {
                    const pid_t r = waitpid(pid_, &status, WNOHANG);
                    if (r == pid_ || r < 0) break;
                    if (i == 1000) {
                        kill(pid_, SIGKILL);
                        waitpid(pid_, &status, 0);
                        break;
                    }
                    timespec pause{0, 1000000};
                    nanosleep(&pause, nullptr);
                }
            }
        }
        if (!overCPU_ && endedHere && cpuUsedBeforeEnd_ - cpuAtStart > cpuSeconds) overCPU_ = true;
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        pid_ = -1;
        result.outcome = Outcome::Stopped;
        if (gEnding) return result;
        if (overCPU_) {
            result.outcome = Outcome::Killed;
            result.why = "it took more than " + std::to_string(cpuSeconds) + " s of CPU";
        } else if (endedHere) {
            // The wall time ran out on a worker that had used little CPU:
            // the machine kept it waiting.
        } else if (WIFSIGNALED(status)) {
            result.outcome = Outcome::Killed;
            const int s = WTERMSIG(status);
            result.crashed = s != SIGXCPU && s != SIGKILL;
            result.why = result.crashed ? std::string("the worker died of ") + strsignal(s)
                                        : std::string("the worker's CPU time or memory ran out");
        } else if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotConfine) {
            // No picture's fault: this machine cannot confine a worker.
            result.outcome = Outcome::Unavailable;
            static std::once_flag told;
            std::call_once(told, [] {
                ns::Log::error("image", "the picture worker cannot confine itself (seccomp): pictures from outside "
                                        "are not shown");
            });
        } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
            result.outcome = Outcome::Killed;
            result.crashed = true;
            result.why = "the worker ended with status " + std::to_string(WEXITSTATUS(status));
        }
        return result;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    clockid_t clock_{};
    bool ready_ = false;
    bool retiring_ = false;
    bool overCPU_ = false;
    bool gone_ = false;
    double cpuUsedBeforeEnd_ = 0;
};

std::vector<std::unique_ptr<Worker>>& idle() {
    static auto* workers = new std::vector<std::unique_ptr<Worker>>();
    return *workers;
}

std::filesystem::path besideThisProgram() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return self.parent_path() / "vantuo-picture-worker";
}

}  // namespace

void setProgram(const std::filesystem::path& program) {
    std::lock_guard lock(poolMutex());
    chosenProgram() = program;
    idle().clear();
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
    std::vector<int> pids;
    for (const auto& w : idle()) pids.push_back(w->pid());
    return pids;
}

void prestart(int count) {
    const auto path = program();
    std::lock_guard lock(poolMutex());
    while (int(idle().size()) < count) {
        auto worker = Worker::start(path);
        if (!worker) return;
        idle().push_back(std::move(worker));
    }
}

Result decode(const Request& request, const std::uint8_t* bytes, std::size_t size, double cpuSeconds,
              double wallSeconds) {
    std::unique_ptr<Worker> worker;
    {
        std::lock_guard lock(poolMutex());
        if (!idle().empty()) {
            worker = std::move(idle().back());
            idle().pop_back();
        }
    }
    if (!worker) {
        const auto path = program();
        worker = Worker::start(path);
        if (!worker) {
            static std::once_flag told;
            std::call_once(told, [&] {
                ns::Log::error("image", "no picture worker could be started (" + path.string() +
                                            "): pictures from outside are not shown");
            });
            return {};
        }
    }
    Result result = worker->decode(request, bytes, size, cpuSeconds, wallSeconds);
    if (!worker->spent() && result.outcome != Outcome::Killed && result.outcome != Outcome::Stopped) {
        std::lock_guard lock(poolMutex());
        idle().push_back(std::move(worker));
    }
    return result;
}

}  // namespace ui::picture_worker
