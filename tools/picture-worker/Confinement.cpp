#include "Confinement.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>

#include <linux/landlock.h>

namespace vantuo::worker::confinement {

namespace {

int gLandlockABI = 0;

// ---- Landlock ---------------------------------------------------------------------------
//
// Spelled out here: the system's header may be older than the kernel, and
// each right is handled only where the kernel's ABI knows it.
struct RulesetAttr {
    std::uint64_t handledAccessFS;
    std::uint64_t handledAccessNet;  // ABI 4
    std::uint64_t scoped;            // ABI 6
};
constexpr std::uint64_t kFSRightsABI1 = (1ull << 13) - 1;     // execute ... make symlink
constexpr std::uint64_t kFSRefer = 1ull << 13;                // ABI 2
constexpr std::uint64_t kFSTruncate = 1ull << 14;             // ABI 3
constexpr std::uint64_t kFSIoctlDev = 1ull << 15;             // ABI 5
constexpr std::uint64_t kNetBindAndConnectTCP = 3;            // ABI 4
constexpr std::uint64_t kScopeAbstractSocketsAndSignals = 3;  // ABI 6

// Every right Landlock governs, none granted: no path opens, reads,
// writes, makes or removes anything (io_uring's operations included, which
// check the same rights), no TCP port is bound or reached, no abstract
// socket and no process outside the worker is reached.
bool landlock() {
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 0) return errno == ENOSYS || errno == EOPNOTSUPP;  // not in this kernel: seccomp alone
    RulesetAttr attr{};
    attr.handledAccessFS = kFSRightsABI1;
    if (abi >= 2) attr.handledAccessFS |= kFSRefer;
    if (abi >= 3) attr.handledAccessFS |= kFSTruncate;
    if (abi >= 5) attr.handledAccessFS |= kFSIoctlDev;
    if (abi >= 4) attr.handledAccessNet = kNetBindAndConnectTCP;
    if (abi >= 6) attr.scoped = kScopeAbstractSocketsAndSignals;
    const std::size_t size = abi >= 6 ? sizeof attr : abi >= 4 ? 2 * sizeof(std::uint64_t) : sizeof(std::uint64_t);
    const int ruleset = int(syscall(SYS_landlock_create_ruleset, &attr, size, 0u));
    if (ruleset < 0) return false;
    const bool restricted = syscall(SYS_landlock_restrict_self, ruleset, 0u) == 0;
    close(ruleset);
    if (restricted) gLandlockABI = int(abi);
    return restricted;
}

int threadCount() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    int count = 0;
    while (const dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
    return count;
}

}  // namespace

// Landlock binds the calling thread alone (seccomp's filter is given to
// every thread), and a thread started later inherits both: the threads the
// warm-up started are waited for, so that none keeps its rights.
bool singleThreaded() {
    for (int waited = 0; waited < 5000; ++waited) {
        const int count = threadCount();
        if (count == 1) return true;
        if (count < 0) return false;
        const timespec pause{0, 1'000'000};
        nanosleep(&pause, nullptr);
    }
    return false;
}

namespace {

// ---- seccomp ----------------------------------------------------------------------------

// The calls the decoders make once warmed up (libpng, libjpeg, the bundled
// GIF decoder, the SVG library with its fonts and its thread, Cairo,
// glibc's allocator, the undefined-behaviour checks of the test build):
// memory, futexes, signals to itself, clocks, and reading and writing the
// descriptors it holds (its socket; standard output and error on
// /dev/null). No call that names a path, makes a descriptor (a socket, a
// pipe, io_uring, an eventfd, a memfd) or controls one (ioctl, fcntl), no
// new thread or process, nothing that reaches another process, and no new
// namespace.
// clang-format off
constexpr const char* kAllowed[] = {
    // Memory.
    "brk", "mmap", "munmap", "mremap", "mprotect", "madvise",
    // The waits of the threads it has.
    "futex", "set_robust_list", "rseq", "sched_yield", "sched_getaffinity", "membarrier",
    // Signals to itself (tgkill below), and its CPU allowance.
    "rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "sigaltstack", "restart_syscall", "timer_settime",
    "timer_gettime",
    // Clocks and waits.
    "clock_gettime", "clock_getres", "gettimeofday", "nanosleep", "clock_nanosleep",
    // Itself.
    "getpid", "gettid", "exit", "exit_group", "getrandom",
    // The descriptors it holds, and the wait for its next picture (it ends
    // after its rest time without one).
    "read", "write", "readv", "writev", "close", "poll", "ppoll",
};
// clang-format on

bool seccompAllowList() {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter) return false;
    bool ok = seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) == 0 &&
              seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0;
    for (const char* name : kAllowed) {
        const int call = seccomp_syscall_resolve_name(name);
        // A call this system's tables do not know is one no decoder here
        // makes.
        if (call == __NR_SCMP_ERROR) continue;
        ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
    }
    // A signal to itself (abort raises its signal with tgkill).
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
                                SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(getpid()))) == 0;
    // No thread, process or namespace: clone falls under the default
    // refusal; clone3 answers as a kernel without it would, so that the
    // threads library tries clone and is refused there.
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
    ok = ok && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok;
}

}  // namespace

bool followParent(long parent) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) return false;
    // Gone before the signal was asked for: the worker was handed to
    // another process already.
    return parent <= 0 || getppid() == pid_t(parent);
}

bool settle() {
    bool ok = setenv("RAYON_NUM_THREADS", "1", 1) == 0;
    // No local time: the libraries that ask for it would look for the
    // zone's file at every call, once it may no longer be opened.
    ok = setenv("TZ", "UTC", 1) == 0 && ok;
    ok = mallopt(M_ARENA_MAX, 1) == 1 && ok;
    // No core file for a decoder's crash.
    const rlimit none{0, 0};
    ok = setrlimit(RLIMIT_CORE, &none) == 0 && ok;
    // The program's terminal signals are not the worker's: it ends when its
    // socket closes.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    // Only the socket and the standard streams stay open, whoever started
    // it.
    ok = syscall(SYS_close_range, 3u, ~0u, 0u) == 0 && ok;
    // What a decoder says as it dies (the SVG library's panic) is no line
    // for the program's log: the program tells the refusal in its own
    // words. $VANTUO_PICTURE_WORKER_STDERR keeps it (a decoder's fault
    // looked into by hand).
    if (!std::getenv("VANTUO_PICTURE_WORKER_STDERR")) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        ok = null >= 0 && dup2(null, STDERR_FILENO) == STDERR_FILENO && ok;
        if (null >= 0) close(null);
    }
    return ok;
}

bool bound(unsigned long addressSpace, unsigned long cpuSeconds) {
    if (addressSpace) {
        const rlimit as{addressSpace, addressSpace};
        if (setrlimit(RLIMIT_AS, &as) != 0) return false;
    }
    if (cpuSeconds) {
        // SIGXCPU at the soft bound, SIGKILL a second later.
        const rlimit cpu{cpuSeconds, cpuSeconds + 1};
        if (setrlimit(RLIMIT_CPU, &cpu) != 0) return false;
    }
    return true;
}

bool confine(Layers layers, void (*startThreads)()) {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    if (!singleThreaded() || !landlock()) return false;
    if (startThreads) startThreads();
    return layers == Layers::LandlockOnly || seccompAllowList();
}

int landlockABI() { return gLandlockABI; }

}  // namespace vantuo::worker::confinement
