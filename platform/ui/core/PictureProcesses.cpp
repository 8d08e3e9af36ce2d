#include "ui/core/PictureProcesses.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ui/core/PictureWorkerProtocol.h"

namespace ui::picture_worker::processes {

namespace {

// The groups not yet ended. A group is forgotten here under the lock before
// its leader is reaped, so that ending them all from another thread (the
// program's way out) never signals a group a reaped leader's pid now
// names.
std::mutex& groupsMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::unordered_set<int>& liveGroups() {
    static auto* groups = new std::unordered_set<int>;
    return *groups;
}
std::atomic<bool> gProgramEnding{false};

void endAllAsTheProgramEnds() {
    static const bool installed = [] {
        std::atexit([] { endAll(); });
        std::at_quick_exit([] { endAll(); });
        static std::terminate_handler previous = std::set_terminate([] {
            endAll();
            if (previous) previous();
            std::abort();
        });
        return true;
    }();
    (void)installed;
}

// The variables of the program's environment a zygote is given, by name:
// none that it needs to decode (what its decoders read of the system, the
// fonts' configuration, it reads as it warms up), only the switch that
// keeps what a dying decoder says, and the test build's sanitizer options.
constexpr const char* kZygoteVariables[] = {"VANTUO_PICTURE_WORKER_STDERR", "UBSAN_OPTIONS", "ASAN_OPTIONS"};

}  // namespace

int spawnZygote(const std::filesystem::path& program, int socket, unsigned restSeconds, int& pid) {
    endAllAsTheProgramEnds();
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
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGXCPU, SIGABRT, SIGSEGV, SIGBUS, SIGSYS, SIGCHLD})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> environment;
    for (const char* name : kZygoteVariables)
        if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const std::string path = program.string(), parent = std::to_string(getpid()), as = std::to_string(kAddressSpace),
                      cpu = std::to_string(kLifetimeCPUSeconds), rest = std::to_string(restSeconds);
    const char* const argv[] = {path.c_str(),    "--parent",  parent.c_str(),   "--address-space", as.c_str(),
                                "--cpu-seconds", cpu.c_str(), "--rest-seconds", rest.c_str(),      nullptr};
    pid_t started = -1;
    int failed;
    {
        // Known to the way out before it runs; ended at once when the
        // program is on it already.
        std::lock_guard lock(groupsMutex());
        failed = gProgramEnding ? ECANCELED
                                : posix_spawn(&started, path.c_str(), &actions, &attr, const_cast<char* const*>(argv),
                                              envp.data());
        if (failed == 0) liveGroups().insert(started);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    pid = started;
    return failed;
}

void endGroup(int group) {
    if (group <= 0) return;
    {
        std::lock_guard lock(groupsMutex());
        if (liveGroups().erase(group) == 0) return;
        kill(-group, SIGKILL);
    }
    while (waitpid(group, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void endProcess(int pid, int pidfd) {
    if (pidfd >= 0 && syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0u) == 0) return;
    if (pidfd < 0 && pid > 0) kill(pid, SIGKILL);
}

bool ending() { return gProgramEnding.load(); }

void endAll() noexcept {
    std::lock_guard lock(groupsMutex());
    gProgramEnding = true;
    for (const int group : liveGroups()) kill(-group, SIGKILL);
}

}  // namespace ui::picture_worker::processes
