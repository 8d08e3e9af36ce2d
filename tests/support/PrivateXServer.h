#pragma once

// A private X server (Xvfb) for one test. The server picks a free display
// number itself and reports it through -displayfd: choosing the number here
// (first free lock file) raced with other test programs started at the same
// moment, and the loser's Xvfb failed while the winner's socket made it look
// ready.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace testsupport {

class PrivateXServer {
public:
    // `screen` is Xvfb's screen geometry, e.g. "1024x768x24".
    explicit PrivateXServer(const std::string& screen) {
        for (const char* candidate : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
            if (access(candidate, X_OK) == 0) path_ = candidate;
        if (path_.empty()) return;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        constexpr int kChildFd = 3;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // dup2 onto the child's descriptor clears close-on-exec for it alone.
        posix_spawn_file_actions_adddup2(&actions, fds[1], kChildFd);
        std::string geometry = screen;
        std::string fd = std::to_string(kChildFd);
        char* argv[] = {path_.data(),
                        const_cast<char*>("-displayfd"),
                        fd.data(),
                        const_cast<char*>("-screen"),
                        const_cast<char*>("0"),
                        geometry.data(),
                        const_cast<char*>("-nolisten"),
                        const_cast<char*>("tcp"),
                        nullptr};
        const int spawned = posix_spawn(&pid_, path_.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            pid_ = 0;
            close(fds[0]);
            return;
        }
        // The server writes the number and a newline once it accepts clients.
        // On a loaded machine it has written its number after 10 s of waiting
        // here had given up on it; a server that starts late is still a server.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && poll(&p, 1, 60000) > 0) {
            char buffer[16];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            number.append(buffer, static_cast<size_t>(n));
        }
        close(fds[0]);
        const auto end = number.find('\n');
        if (end == std::string::npos || end == 0) {
            stop();
            return;
        }
        display_ = ":" + number.substr(0, end);
        ready_ = true;
    }
    ~PrivateXServer() { stop(); }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
    }
    bool installed() const { return !path_.empty(); }
    bool ready() const { return ready_; }
    const std::string& display() const { return display_; }

private:
    std::string path_, display_;
    pid_t pid_ = 0;
    bool ready_ = false;
};

}  // namespace testsupport
