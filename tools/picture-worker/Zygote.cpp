#include "Zygote.h"

#include <cerrno>
#include <csignal>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ui/core/PictureWorkerMessages.h"

namespace vantuo::worker::zygote {

namespace {

// Interrupts the wait for the next request; the loop reaps.
void onChildEnded(int) {}

// One message to the program, with `descriptor` riding along when it is
// one. False when the program is gone.
bool tell(int control, const pw::News& news, int descriptor = -1) {
    return pw::sendWithDescriptor(control, &news, sizeof news, descriptor, 0);
}

enum class Received { Request, Interrupted, Closed, Bad };

// The next ForkRequest and the socket it carries.
Received receive(int control, pw::ForkRequest& request, int& socket) {
    bool truncated = false;
    const ssize_t n = pw::receiveWithDescriptor(control, &request, sizeof request, socket, truncated, 0);
    if (n < 0) return errno == EINTR ? Received::Interrupted : Received::Closed;
    if (n == 0) {
        if (socket >= 0) close(socket);
        return Received::Closed;
    }
    if (n != ssize_t(sizeof request) || truncated || request.magic != pw::kForkMagic || socket < 0) {
        if (socket >= 0) close(socket);
        return Received::Bad;
    }
    return Received::Request;
}

// The forked process: its socket as its standard input, nothing else of
// the zygote's (the zygote's own socket included), the zygote's signal
// mask and actions undone, and an end with the zygote.
[[noreturn]] void becomeChild(pid_t zygote, int socket, const sigset_t& mask, pw::Kind kind, ChildBody body) {
    std::signal(SIGCHLD, SIG_DFL);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    if (socket != STDIN_FILENO && dup2(socket, STDIN_FILENO) != STDIN_FILENO) _exit(0);
    syscall(SYS_close_range, 3u, ~0u, 0u);
    // Gone before the signal was asked for: the zygote, and the program
    // with it, ended already.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || getppid() != zygote) _exit(0);
    body(kind);
    _exit(0);
}

// Reaps every process that ended and tells the program how; false when
// the program is gone.
bool reapEnded(int control, int& running) {
    for (;;) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid <= 0) return true;
        --running;
        pw::News news;
        news.what = pw::News::What::Ended;
        news.pid = pid;
        news.status = status;
        if (!tell(control, news)) return false;
    }
}

}  // namespace

int serve(int control, unsigned restSeconds, ChildBody body) {
    // SIGCHLD is taken only while waiting for a request, so that a process
    // that ends at any other moment is reaped at the next wait, never lost.
    struct sigaction action {};
    action.sa_handler = onChildEnded;
    action.sa_flags = SA_NOCLDSTOP;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, nullptr);
    sigset_t childEnds, original;
    sigemptyset(&childEnds);
    sigaddset(&childEnds, SIGCHLD);
    sigprocmask(SIG_BLOCK, &childEnds, &original);
    sigset_t waiting = original;
    sigdelset(&waiting, SIGCHLD);

    pw::News ready;
    ready.what = pw::News::What::Ready;
    if (!tell(control, ready)) return 0;
    for (int running = 0;;) {
        if (!reapEnded(control, running)) return 0;
        const timespec rest{time_t(restSeconds), 0};
        pollfd next{control, POLLIN, 0};
        const int woken = ppoll(&next, 1, running == 0 && restSeconds > 0 ? &rest : nullptr, &waiting);
        if (woken < 0 && errno == EINTR) continue;
        if (woken <= 0) return 0;  // rested long enough, or the socket failed
        pw::ForkRequest request;
        int socket = -1;
        switch (receive(control, request, socket)) {
            case Received::Request:
                break;
            case Received::Interrupted:
                continue;
            case Received::Closed:
                return 0;
            case Received::Bad:
                return pw::kBadRequest;
        }
        const pid_t zygote = getpid();
        const pid_t pid = fork();
        if (pid == 0) becomeChild(zygote, socket, original, request.kind, body);
        const int forkError = errno;
        close(socket);
        pw::News news;
        news.ticket = request.ticket;
        if (pid < 0) {
            news.what = pw::News::What::NotStarted;
            news.status = forkError;
            if (!tell(control, news)) return 0;
            continue;
        }
        ++running;
        news.what = pw::News::What::Started;
        news.pid = pid;
        // A handle on the process that no reuse of its pid can mislead: the
        // program ends it through this.
        const int pidfd = int(syscall(SYS_pidfd_open, pid, 0u));
        const bool told = tell(control, news, pidfd);
        if (pidfd >= 0) close(pidfd);
        if (!told) return 0;
    }
}

}  // namespace vantuo::worker::zygote
