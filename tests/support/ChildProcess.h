#pragma once

// A program a test starts and watches: what it writes is read as it comes
// (without blocking), its end is waited for with a limit, and a child still
// running when the object goes is stopped with the signal given.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// This test program again, running only the tests `filter` names: a child
// test that plays its part in a process of its own (one a test can kill).
inline std::vector<std::string> thisTestProgram(const std::string& filter, bool alsoDisabled = false) {
    std::vector<std::string> argv{std::filesystem::read_symlink("/proc/self/exe").string()};
    if (alsoDisabled) argv.push_back("--gtest_also_run_disabled_tests");
    argv.push_back("--gtest_filter=" + filter);
    return argv;
}

class ChildProcess {
public:
    struct Options {
        bool captureStdout = false;  // stderr is always read
        // Signals blocked in the child from its first instruction (a program
        // that blocks its stop signals before it starts threads).
        std::vector<int> blocked;
        int stopSignal = SIGTERM;
    };

    ChildProcess(std::vector<std::string> argv, std::vector<std::string> env, const Options& options)
        : stopSignal_(options.stopSignal) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (options.captureStdout) posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t mask;
        sigemptyset(&mask);
        for (int s : options.blocked) sigaddset(&mask, s);
        posix_spawnattr_setsigmask(&attributes, &mask);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), envp.data()) != 0) pid_ = 0;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        out_ = out[0];
        fcntl(out_, F_SETFL, O_NONBLOCK);
    }
    ~ChildProcess() {
        if (pid_ && !ended_) {
            kill(pid_, stopSignal_);
            waitpid(pid_, &status_, 0);
        }
        if (out_ >= 0) close(out_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ != 0; }
    const std::string& output() const { return output_; }
    void signal(int number) const {
        if (pid_) kill(pid_, number);
    }

    // Reads until the text has come or the seconds (real time) have passed.
    bool readUntil(const std::string& text, double seconds) {
        return readUntil([&text](const std::string& output) { return output.find(text) != std::string::npos; },
                         seconds);
    }
    // Reads until `done` holds of the output so far, or the seconds (real
    // time) have passed. `done` is asked again after every read and at
    // least every tenth of a second, so it may also look at what the child
    // changes outside its output (a file, a store).
    bool readUntil(const std::function<bool(const std::string& output)>& done, double seconds) {
        const auto end = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (!done(output_) && Clock::now() < end) {
            pollfd p{out_, POLLIN, 0};
            poll(&p, 1, 100);
            char buffer[4096];
            ssize_t n;
            while ((n = read(out_, buffer, sizeof buffer)) > 0) output_.append(buffer, static_cast<std::size_t>(n));
        }
        return done(output_);
    }
    // Waits for the end, reading on the way; false when it did not come.
    bool waitForEnd(double seconds) {
        const auto end = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        pid_t done = 0;
        while ((done = waitpid(pid_, &status_, WNOHANG)) == 0 && Clock::now() < end) readUntil("\x01", 0.1);
        readUntil("\x01", 0.2);
        ended_ = done == pid_;
        return ended_;
    }
    bool ended() const { return ended_; }
    int status() const { return status_; }

private:
    using Clock = std::chrono::steady_clock;
    pid_t pid_ = 0;
    int out_ = -1;
    int status_ = -1;
    int stopSignal_ = SIGTERM;
    bool ended_ = false;
    std::string output_;
};

}  // namespace testsupport
