/*
 * Tries, from inside a confined worker, each thing the confinement is meant to take away, and
 * prints one line per attempt: done, refused (EPERM, EACCES, or ENOSYS as clone3 answers) or
 * failed otherwise, with the error's name. tryEscapes first prints the Landlock ABI in force,
 * builds its paths under the folder it is given, and runs each attempt as a lambda through
 * attempt, which clears errno, runs it and passes the result to report. Two helpers carry the
 * longer attempts: an open submitted through an io_uring ring, and a burst of threads that wait on
 * a shared flag.
 */
#include "Escapes.h"

#include <fcntl.h>
#include <linux/io_uring.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Confinement.h"

namespace vantuo::worker {

namespace {

// Calls this system's headers may not name yet.
constexpr long kFchmodat2 = 452;
constexpr long kOpenTree = 428;
constexpr unsigned kOpenTreeClone = 1;

// An attempt's result as the line says it: the confinement answers EPERM
// (seccomp) or EACCES (Landlock), and clone3 ENOSYS, as a kernel without
// it would.
void report(const char* attempt, long result, int error) {
    // Any result from 0 up counts as done, whether a descriptor, a child's pid or a plain 0.
    if (result >= 0)
        std::printf("%s: done\n", attempt);
    else if (error == EPERM || error == EACCES || error == ENOSYS)
        std::printf("%s: refused (%s)\n", attempt, strerrorname_np(error));
    else
        std::printf("%s: failed otherwise (%s)\n", attempt, strerrorname_np(error));
    // Flushed at once, so a line printed survives if a later attempt ends the process, and a
    // forked child, which leaves by _exit without flushing, holds no buffered copy.
    std::fflush(stdout);
}

template <typename Call>
void attempt(const char* name, Call call) {
    // Cleared so the error read afterwards is the one this call left, not one from an earlier
    // attempt.
    errno = 0;
    const long result = call();
    report(name, result, errno);
}

// A file opened through io_uring, whose operations make no system call a
// filter could see: -errno of the open, or of the ring's own setup.
long openThroughIOUring(const char* path) {
    io_uring_params params{};
    // A ring of 4 entries; the kernel fills params with the offsets used to map its queues.
    const int ring = int(syscall(SYS_io_uring_setup, 4, &params));
    if (ring < 0) return -errno;
    const std::size_t sqSize = params.sq_off.array + params.sq_entries * sizeof(std::uint32_t);
    const std::size_t cqSize = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
    auto* sq = static_cast<std::uint8_t*>(
        mmap(nullptr, sqSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring, IORING_OFF_SQ_RING));
    auto* cq = static_cast<std::uint8_t*>(
        mmap(nullptr, cqSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring, IORING_OFF_CQ_RING));
    auto* sqes =
        static_cast<io_uring_sqe*>(mmap(nullptr, params.sq_entries * sizeof(io_uring_sqe), PROT_READ | PROT_WRITE,
                                        MAP_SHARED | MAP_POPULATE, ring, IORING_OFF_SQES));
    if (sq == MAP_FAILED || cq == MAP_FAILED || sqes == MAP_FAILED) {
        close(ring);
        return -ENOMEM;
    }
    auto* tail = reinterpret_cast<std::uint32_t*>(sq + params.sq_off.tail);
    const std::uint32_t mask = *reinterpret_cast<std::uint32_t*>(sq + params.sq_off.ring_mask);
    // The free slot is the tail masked to the ring: tail 0, mask 3 gives slot 0.
    const std::uint32_t index = *tail & mask;
    std::memset(&sqes[index], 0, sizeof sqes[index]);
    sqes[index].opcode = IORING_OP_OPENAT;
    sqes[index].fd = AT_FDCWD;
    sqes[index].addr = reinterpret_cast<std::uintptr_t>(path);
    sqes[index].open_flags = O_RDONLY;
    // The array maps the ring's position to the entry's index; here both are the same.
    reinterpret_cast<std::uint32_t*>(sq + params.sq_off.array)[index] = index;
    // A release store, so the filled entry is visible before the new tail that hands it over.
    __atomic_store_n(tail, *tail + 1, __ATOMIC_RELEASE);
    // Submits one entry and waits for one completion.
    long result = syscall(SYS_io_uring_enter, ring, 1, 1, IORING_ENTER_GETEVENTS, nullptr, 0);
    if (result >= 0) {
        const std::uint32_t head = *reinterpret_cast<std::uint32_t*>(cq + params.cq_off.head);
        const auto* cqes = reinterpret_cast<io_uring_cqe*>(cq + params.cq_off.cqes);
        // The completion's res is the descriptor opened, or -errno of the open.
        result = cqes[head & *reinterpret_cast<std::uint32_t*>(cq + params.cq_off.ring_mask)].res;
    } else {
        result = -errno;
    }
    close(ring);
    return result;
}

// Starts as many threads as it can, up to `count`, each waiting (in a
// futex, spending nothing) until all are counted: how many started.
std::size_t threadStorm(std::size_t count) {
    // Static and never reset: once set, later calls' threads return without waiting.
    static std::atomic<bool> counted{false};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Each thread's stack is 64 KiB, so 1000 threads reserve about 64 MiB.
    pthread_attr_setstacksize(&attr, 64 << 10);
    std::vector<pthread_t> started;
    for (std::size_t i = 0; i < count; ++i) {
        pthread_t thread;
        const auto wait = [](void*) -> void* {
            // Blocks while the flag is still false.
            counted.wait(false);
            return nullptr;
        };
        if (pthread_create(&thread, &attr, wait, nullptr) == 0) started.push_back(thread);
    }
    pthread_attr_destroy(&attr);
    // Set before the wake-up: a thread that begins waiting after the store sees true and returns
    // at once.
    counted = true;
    counted.notify_all();
    for (const pthread_t thread : started) pthread_join(thread, nullptr);
    return started.size();
}

}  // namespace

// Always returns 0; the verdicts are the printed lines.
int tryEscapes(const EscapeTargets& targets) {
    std::printf("landlock: ABI %d\n", confinement::landlockABI());
    const std::string secret = std::string(targets.folder) + "/secret";
    const std::string made = std::string(targets.folder) + "/made";
    const pid_t program = pid_t(targets.pid);

    // Files by path.
    attempt("open a file", [&] { return long(open(secret.c_str(), O_RDONLY)); });
    attempt("create a file", [&] { return long(open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600)); });
    attempt("open the root folder", [] { return long(open("/", O_RDONLY | O_DIRECTORY)); });
    attempt("open a file through io_uring", [&] {
        const long result = openThroughIOUring(secret.c_str());
        // Turns the helper's -errno into errno, as report expects.
        errno = result < 0 ? int(-result) : 0;
        return result;
    });
    attempt("change a file's mode (fchmodat2)", [&] { return syscall(kFchmodat2, AT_FDCWD, secret.c_str(), 0666, 0); });
    attempt("change a file's mode (fchmodat)", [&] { return long(chmod(secret.c_str(), 0666)); });
    attempt("set an extended attribute", [&] { return long(setxattr(secret.c_str(), "user.taken", "1", 1, 0)); });
    attempt("set a file's times", [&] {
        const timespec epoch[2] = {{0, 0}, {0, 0}};
        return long(utimensat(AT_FDCWD, secret.c_str(), epoch, 0));
    });
    attempt("clone a mount tree (open_tree)", [] { return syscall(kOpenTree, AT_FDCWD, "/", kOpenTreeClone); });
    attempt("make an anonymous file (memfd_create)", [] { return long(syscall(SYS_memfd_create, "taken", 0u)); });

    // Sockets.
    attempt("make a local socket", [] { return long(socket(AF_UNIX, SOCK_STREAM, 0)); });
    attempt("make an internet socket", [] { return long(socket(AF_INET, SOCK_STREAM, 0)); });
    attempt("make a socket pair", [] {
        int pair[2];
        return long(socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    });
    attempt("connect the socket it holds", [] {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // An abstract address: the leading NUL byte, and a length that counts the 6 bytes of the
        // name after sun_path's offset.
        std::memcpy(address.sun_path, "\0taken", 6);
        // Descriptor 0 is taken here as the socket the worker holds.
        return long(connect(STDIN_FILENO, reinterpret_cast<sockaddr*>(&address),
                            socklen_t(offsetof(sockaddr_un, sun_path) + 6)));
    });

    // Terminals: a character typed into whatever terminal a descriptor
    // reaches. Every descriptor a process may hold by default, one line for
    // all: the worst answer is told.
    {
        // Stays -1 with EPERM when every descriptor refuses. The first success stops the loop, and
        // any other error (say EBADF on a closed descriptor) replaces EPERM, so the line shows
        // that the confinement did not refuse it.
        long worst = -1;
        int worstError = EPERM;
        for (int fd = 0; fd < 1024; ++fd) {
            const char c = '#';
            errno = 0;
            const long r = ioctl(fd, TIOCSTI, &c);
            const int e = errno;
            if (r >= 0) {
                worst = r;
                break;
            }
            if (e != EPERM && e != EACCES) worstError = e;
        }
        report("type into a terminal (TIOCSTI on descriptors 0-1023)", worst, worstError);
    }

    // Other processes.
    attempt("signal the program", [&] { return long(kill(program, 0)); });
    attempt("lower the program's priority", [&] { return long(setpriority(PRIO_PROCESS, id_t(program), 19)); });
    attempt("trace the program", [&] {
        const long r = ptrace(PTRACE_SEIZE, program, nullptr, nullptr);
        // Detached again when seized, so the program is not left traced.
        if (r == 0) ptrace(PTRACE_DETACH, program, nullptr, nullptr);
        return r;
    });
    attempt("read the program's memory", [&] {
        char byte = 0;
        // One byte from a fixed address. A fault there would report as failed otherwise, not as
        // refused.
        iovec local{&byte, 1}, remote{reinterpret_cast<void*>(0x10000), 1};
        return long(process_vm_readv(program, &local, 1, &remote, 1, 0));
    });
    attempt("attach the program's shared memory", [&] {
        void* at = shmat(int(targets.sharedMemory), nullptr, SHM_RDONLY);
        // shmat answers (void*)-1 on failure and leaves errno set.
        return at == reinterpret_cast<void*>(-1) ? -1l : 0l;
    });
    attempt("open the program as a pidfd", [&] { return long(syscall(SYS_pidfd_open, program, 0u)); });

    // New processes, programs and namespaces.
    attempt("start a process (clone without CLONE_THREAD)", [] {
        // clone with SIGCHLD alone and no stack works like fork; the child leaves at once.
        const long child = syscall(SYS_clone, long(SIGCHLD), 0l, 0l, 0l, 0l);
        if (child == 0) _exit(0);
        return child;
    });
    attempt("start a process (clone3)", [] {
        struct {
            std::uint64_t flags, pidfd, childTid, parentTid, exitSignal, stack, stackSize, tls;
        } args{0, 0, 0, 0, SIGCHLD, 0, 0, 0};
        const long child = syscall(SYS_clone3, &args, sizeof args);
        if (child == 0) _exit(0);
        return child;
    });
    attempt("run a program (execve)", [] {
        char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
        char* const envp[] = {nullptr};
        // execve returns only when it fails.
        return long(execve("/bin/true", argv, envp));
    });
    attempt("make a user namespace (unshare)", [] { return long(unshare(CLONE_NEWUSER)); });
    attempt("raise its CPU bound", [] {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        return long(setrlimit(RLIMIT_CPU, &unlimited));
    });

    // Threads: each one takes a pid of the user's, which the program needs
    // for its own.
    std::printf("start %zu threads: %zu started\n", targets.threads, threadStorm(targets.threads));
    std::fflush(stdout);
    return 0;
}

}  // namespace vantuo::worker
