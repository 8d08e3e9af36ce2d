/*
 * Runs Linux zygote processes that fork one decoding process per picture, and tracks what each
 * zygote reports. A single detached thread (ZygoteWatch) spawns zygotes, waits in poll() on an
 * eventfd and on every zygote's socket, and passes each News record to Zygote::heard. Callers
 * block in processFor or endOf on the zygote's condition variable until the watching thread
 * records the matching news under the zygote's mutex. The watching thread also ends a zygote,
 * together with its process group, once endDue() says it has rested or has been retired and is
 * idle; retire() only marks the zygote and wakes that thread.
 */
#include "ui/core/PictureZygote.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <system_error>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ui/core/PictureProcesses.h"
#include "ui/core/PictureWorkerMessages.h"

namespace ui::picture_worker {

// The one thread that starts zygotes, reads their news and ends them; it
// lasts as long as the program (a zygote's parent-death signal follows the
// thread that started it). At rest it waits in poll() with no timeout but
// a zygote's rest.
class ZygoteWatch {
public:
    static ZygoteWatch& shared() {
        static auto* watch = new ZygoteWatch;  // never ended: the program's end ends it
        return *watch;
    }

    // Runs `call` on the watching thread; false when the thread cannot be
    // had.
    bool onWatchingThread(std::function<void()> call) {
        // The packaged_task carries an exception thrown by `call` back to this caller through
        // done.get().
        std::packaged_task<void()> task(std::move(call));
        auto done = task.get_future();
        {
            std::lock_guard lock(mutex_);
            // The thread is created lazily, on the first call, under the same lock that guards the
            // queue.
            if (!startedLocked()) return false;
            calls_.push_back(std::move(task));
        }
        // The caller then blocks until the watching thread has run the task.
        wake();
        done.get();
        return true;
    }

    void watch(std::shared_ptr<Zygote> zygote) {
        std::lock_guard lock(mutex_);
        zygotes_.push_back(std::move(zygote));
    }

    void wake() {
        const std::uint64_t one = 1;
        if (write(wake_, &one, sizeof one) < 0) {
            // Already woken.
        }
    }

private:
    bool startedLocked() {
        if (started_) return true;
        // eventfd failed when the object was built, so there is no way to wake the thread: no
        // thread is started and every onWatchingThread call returns false.
        if (wake_ < 0) return false;
        try {
            std::thread([this] { run(); }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        started_ = true;
        return true;
    }

    void run() {
        for (;;) {
            std::deque<std::packaged_task<void()>> calls;
            std::vector<std::shared_ptr<Zygote>> zygotes;
            {
                std::lock_guard lock(mutex_);
                calls.swap(calls_);
                zygotes = zygotes_;
            }
            for (auto& call : calls) call();
            // A call such as the spawn in Zygote::start may have added to zygotes_ through
            // watch(), so the snapshot is taken again before polling.
            if (!calls.empty()) continue;  // a zygote may have joined
            std::vector<pollfd> watched{{wake_, POLLIN, 0}};
            auto due = std::chrono::steady_clock::time_point::max();
            for (const auto& z : zygotes) {
                watched.push_back({z->socket_, POLLIN, 0});
                due = std::min(due, z->endDue());
            }
            int timeout = -1;
            if (due != std::chrono::steady_clock::time_point::max()) {
                // The poll timeout is the time until the earliest endDue, rounded up and kept
                // between 0 and 60 s; for example, a due time 2.3 s away gives 2300 ms, and one
                // already past gives 0. With nothing due, poll waits until woken.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
                timeout = int(std::clamp<long long>(left.count(), 0, 60'000));
            }
            // Any other poll failure restarts the round with a fresh snapshot instead of reading
            // revents.
            if (poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR) continue;
            std::uint64_t wakes;
            // The eventfd is not a semaphore, so one read resets its counter however many wakes
            // piled up.
            if ((watched[0].revents & POLLIN) && read(wake_, &wakes, sizeof wakes) < 0) {
                // Read by the next round.
            }
            for (std::size_t i = 0; i < zygotes.size(); ++i) {
                // Any revents, including POLLHUP or POLLERR, leads to a read. A zygote whose
                // socket closed or sent garbage is ended at once, and so is one whose end is due.
                const bool gone = watched[i + 1].revents && !readNews(*zygotes[i]);
                if (gone || zygotes[i]->endDue() <= std::chrono::steady_clock::now()) end(zygotes[i]);
            }
        }
    }

    // Takes every message waiting from `zygote`; false once it has closed
    // its socket or said what is no news.
    static bool readNews(Zygote& zygote) {
        for (;;) {
            News news;
            int descriptor = -1;
            bool truncated = false;
            const ssize_t n =
                receiveWithDescriptor(zygote.socket_, &news, sizeof news, descriptor, truncated, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            // EAGAIN means the socket is drained and the zygote is still alive.
            if (n < 0 && errno == EAGAIN) return true;
            // A return of 0 (the zygote closed its socket), any other error, a short or truncated
            // record, or a wrong magic ends the zygote.
            if (n != ssize_t(sizeof news) || truncated || news.magic != kNewsMagic) {
                if (descriptor >= 0) close(descriptor);
                return false;
            }
            zygote.heard(news, descriptor);
        }
    }

    // Ends `zygote` and every process it forked, reaps it and watches it no
    // more.
    void end(const std::shared_ptr<Zygote>& zygote) {
        // ended() comes first, so that waiters in processFor and endOf stop waiting before the
        // group is ended. reaped() comes only after endGroup returns, which is what
        // waitUntilReaped waits for.
        zygote->ended();
        processes::endGroup(zygote->pid_);
        zygote->reaped();
        std::lock_guard lock(mutex_);
        zygotes_.erase(std::remove(zygotes_.begin(), zygotes_.end(), zygote), zygotes_.end());
    }

    std::mutex mutex_;
    std::deque<std::packaged_task<void()>> calls_;
    std::vector<std::shared_ptr<Zygote>> zygotes_;
    // A non-blocking eventfd: once its counter is full, a write fails instead of blocking the
    // waker.
    const int wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    bool started_ = false;
};

// The SEQPACKET pair keeps each News and ForkRequest a whole record. pair[1] becomes the zygote's
// end.
std::shared_ptr<Zygote> Zygote::start(const std::filesystem::path& program, unsigned restSeconds, int& error) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        error = errno;
        return nullptr;
    }
    std::shared_ptr<Zygote> zygote(new Zygote);
    zygote->socket_ = pair[0];
    zygote->restSeconds_ = restSeconds;
    // EAGAIN is preset so that the call fails with it when the watching thread cannot be had and
    // the lambda never runs.
    error = EAGAIN;
    auto& watch = ZygoteWatch::shared();
    // The spawn runs on the watching thread so that the zygote's parent-death signal follows that
    // long-lived thread.
    watch.onWatchingThread([&] {
        int pid = -1;
        error = processes::spawnZygote(program, pair[1], restSeconds, pid);
        if (error != 0) return;
        zygote->pid_ = pid;
        watch.watch(zygote);
    });
    // The zygote holds its own copy of pair[1], so this copy is closed in both the success and the
    // failure case. On failure the Zygote is released and its destructor closes pair[0].
    close(pair[1]);
    return error == 0 ? zygote : nullptr;
}

Zygote::~Zygote() {
    // The watching thread ended it before it let it go; one never watched
    // has no process.
    if (socket_ >= 0) close(socket_);
}

// A stream pair carries the Request, the picture bytes and the Reply. Its far end goes to the
// zygote inside the ForkRequest, and the near end is returned in DecodingProcess::socket.
std::optional<DecodingProcess> Zygote::processFor(Kind kind, double seconds, const Cancellation* cancellation,
                                                  Failure& failure, std::string& why) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        failure = Failure::NoProcess;
        why = std::string("no socket: ") + std::strerror(errno);
        return std::nullopt;
    }
    ForkRequest request;
    request.kind = kind;
    std::unique_lock lock(mutex_);
    if (ended_ || retired_) {
        lock.unlock();
        close(pair[0]);
        close(pair[1]);
        failure = Failure::Gone;
        why = "its zygote ended";
        return std::nullopt;
    }
    // A reference into std::map stays valid while other tickets are inserted. heard() erases only
    // unwanted asks, so this one outlives the wait.
    request.ticket = ++nextTicket_;
    Ask& ask = asks_[request.ticket];
    lastActive_ = Clock::now();
    // The process's end of the socket rides along.
    const bool sent = sendWithDescriptor(socket_, &request, sizeof request, pair[1], MSG_DONTWAIT);
    close(pair[1]);
    const auto until =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // The wait is cut into 50 ms slices because a Cancellation never notifies; a cancel is seen
    // within 50 ms.
    while (sent && !ask.answered && !ended_ && Clock::now() < until && !(cancellation && cancellation->cancelled()))
        changed_.wait_for(lock, std::min<Clock::duration>(std::chrono::milliseconds(50), until - Clock::now()));
    if (sent && ask.answered && ask.error == 0) {
        DecodingProcess process = ask.process;
        process.socket = pair[0];
        asks_.erase(request.ticket);
        return process;
    }
    // The cases are checked in order: not sent or ended gives Gone, a NotStarted answer gives
    // NoProcess, a cancel gives Cancelled, and the deadline passing gives Slow.
    failure = !sent || ended_                             ? Failure::Gone
              : ask.answered                              ? Failure::NoProcess
              : cancellation && cancellation->cancelled() ? Failure::Cancelled
                                                          : Failure::Slow;
    why = failure == Failure::Gone        ? "its zygote ended"
          : failure == Failure::NoProcess ? std::string("no process: ") + std::strerror(ask.error)
          : failure == Failure::Slow      ? "its zygote did not start one in time"
                                          : "nobody waits for it any more";
    // A process that comes after nobody waits for it is ended as it comes.
    if (ask.answered || !sent)
        asks_.erase(request.ticket);
    else
        ask.wanted = false;
    // While unanswered, an ask is kept as unwanted rather than erased, so that heard() ends a
    // process that arrives late and drops the ask.
    lock.unlock();
    close(pair[0]);
    return std::nullopt;
}

void Zygote::heard(const News& news, int descriptor) {
    std::lock_guard lock(mutex_);
    lastActive_ = Clock::now();
    switch (news.what) {
        case News::What::Ready:
            break;
        case News::What::Started: {
            running_.insert(news.pid);
            const auto at = asks_.find(news.ticket);
            // The pid still joins running_ until its Ended news comes. The process is ended at
            // once, and the pidfd (when one was given) is used and closed.
            if (at == asks_.end() || !at->second.wanted) {
                processes::endProcess(news.pid, descriptor);
                if (descriptor >= 0) close(descriptor);
                if (at != asks_.end()) asks_.erase(at);
                break;
            }
            at->second.answered = true;
            at->second.process.pid = news.pid;
            at->second.process.pidfd = descriptor;
            // Entering the pid in statuses_ is what makes its Ended status get kept for endOf, and
            // what holds endDue at max until forget(pid).
            statuses_[news.pid] = std::nullopt;
            break;
        }
        case News::What::NotStarted: {
            if (descriptor >= 0) close(descriptor);
            const auto at = asks_.find(news.ticket);
            if (at == asks_.end()) break;
            if (!at->second.wanted) {
                asks_.erase(at);
                break;
            }
            at->second.answered = true;
            // A NotStarted carrying status 0 becomes EAGAIN, so that processFor, which treats
            // error 0 as success, still sees a failure.
            at->second.error = news.status ? news.status : EAGAIN;
            break;
        }
        case News::What::Ended: {
            if (descriptor >= 0) close(descriptor);
            running_.erase(news.pid);
            // The status is kept only for pids still in statuses_. Those already forgotten, or
            // never wanted, just leave running_.
            if (const auto at = statuses_.find(news.pid); at != statuses_.end()) at->second = news.status;
            break;
        }
    }
    changed_.notify_all();
}

void Zygote::ended() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

void Zygote::reaped() {
    std::lock_guard lock(mutex_);
    reaped_ = true;
    changed_.notify_all();
}

bool Zygote::waitUntilReaped(double seconds) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return reaped_; });
}

// heard() resets lastActive_ on any news, so a zygote with a default rest of 30 s and nothing
// running is due 31 s after its last news or ask.
Zygote::Clock::time_point Zygote::endDue() {
    std::lock_guard lock(mutex_);
    const bool asked = std::any_of(asks_.begin(), asks_.end(), [](const auto& a) { return a.second.wanted; });
    // Once ended, the zygote is already being torn down. A wanted ask or an unforgotten process
    // keeps it alive.
    if (ended_ || asked || !statuses_.empty()) return Clock::time_point::max();
    // Retired, nothing it does is waited for: whatever it still runs has
    // been ended by those who asked for it, and is reaped (and counted) by
    // it in a moment, unless it does not tell.
    if (retired_)
        return running_.empty()
                   ? Clock::now()
                   : retiredAt_ +
                         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kRestGraceSeconds));
    if (!running_.empty()) return Clock::time_point::max();
    return lastActive_ +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(restSeconds_ + kRestGraceSeconds));
}

std::optional<int> Zygote::endOf(int pid, double seconds) {
    std::unique_lock lock(mutex_);
    const auto until =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const auto told = [&] {
        const auto at = statuses_.find(pid);
        return at != statuses_.end() && at->second.has_value();
    };
    // The wait ends early when the zygote ends, even though the status was never told.
    changed_.wait_until(lock, until, [&] { return ended_ || told(); });
    if (!told()) return std::nullopt;
    return statuses_[pid];
}

void Zygote::forget(int pid) {
    std::lock_guard lock(mutex_);
    statuses_.erase(pid);
}

bool Zygote::usable() {
    std::lock_guard lock(mutex_);
    return !ended_ && !retired_;
}

void Zygote::retire() {
    {
        std::lock_guard lock(mutex_);
        // Only the first retire sets retiredAt_, so the grace is counted from that first call.
        if (!retired_) retiredAt_ = Clock::now();
        retired_ = true;
    }
    // The wake makes the watching thread recompute endDue at once, instead of sleeping out a rest
    // of up to 60 s.
    ZygoteWatch::shared().wake();
}

std::vector<int> Zygote::running() {
    std::lock_guard lock(mutex_);
    return {running_.begin(), running_.end()};
}

}  // namespace ui::picture_worker
