#include "foundation/RunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/DispatchInternal.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"

namespace ns {

namespace {

// Static initialisation runs on the process's main thread.
std::atomic<std::thread::id> g_mainThread{std::this_thread::get_id()};

// How long the test drivers wait for a run loop that never settles before
// they give up loudly. Legitimate work can be slow: a sanitized program's
// first launch imports the catalogue and loads its fonts on background
// queues, and beside seven other copies of the suite on two busy cores
// that took more than 30 s. A loop that really never settles still shows
// within the two minutes.
constexpr double kSettleLimitSeconds = 120.0;

double realNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// An exception must not unwind through the loop: it is logged and the loop
// goes on with the next block.
template <class F>
void guarded(const char* what, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        Log::error("RunLoop", std::string("exception escaped a ") + what + ": " + e.what());
    } catch (...) {
        Log::error("RunLoop", std::string("unknown exception escaped a ") + what);
    }
}

[[noreturn]] void failToSettle(const char* driver) {
    std::string message = std::string("RunLoop::") + driver +
                          ": the run loop did not settle within 30 s of real time (a block that "
                          "re-posts itself, a source that stays ready or background work that never ends)";
    std::fprintf(stderr, "%s\n", message.c_str());
    throw std::runtime_error(message);
}

}  // namespace

struct RunLoop::Impl {
    struct TimerEntry {
        TimeInterval fireAt;
        TimeInterval tolerance;
        Block block;
    };
    struct Source {
        int fd;
        unsigned events;
        std::shared_ptr<std::function<void(unsigned)>> callback;
    };

    mutable std::mutex mutex;
    std::deque<Block> posted;
    std::deque<Block> idle;
    std::map<TimerId, TimerEntry> timers;
    std::set<std::pair<TimeInterval, TimerId>> timerOrder;  // due time, then scheduling order
    std::map<SourceId, Source> sources;
    TimerId nextTimer = 1;
    SourceId nextSource = 1;
    std::atomic<bool> stopRequested{false};
    int wakeFd = -1;

    Impl() {
        wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeFd < 0) {
            std::perror("RunLoop: eventfd");
            std::abort();
        }
    }
    ~Impl() { ::close(wakeFd); }

    void wake() {
        std::uint64_t one = 1;
        ssize_t n;
        do {
            n = ::write(wakeFd, &one, sizeof one);
        } while (n < 0 && errno == EINTR);
    }

    // One read takes the whole count (an eventfd without EFD_SEMAPHORE), so a
    // second would only fail with EAGAIN: a system call a wake-up for nothing.
    void drainWake() {
        std::uint64_t value;
        ssize_t n;
        do {
            n = ::read(wakeFd, &value, sizeof value);
        } while (n < 0 && errno == EINTR);
    }

    // Runs the blocks that were posted when the call began; blocks they post
    // wait for the next pass.
    bool runPosted() {
        std::size_t count;
        {
            std::lock_guard lock(mutex);
            count = posted.size();
        }
        bool ran = false;
        for (std::size_t i = 0; i < count; ++i) {
            Block block;
            {
                std::lock_guard lock(mutex);
                if (posted.empty()) break;
                block = std::move(posted.front());
                posted.pop_front();
            }
            if (block) guarded("posted block", block);
            ran = true;
        }
        return ran;
    }

    // Fires the timers due now, earliest first; timers that fall due while
    // these run (scheduled for "now" by a callback) wait for the next pass.
    bool fireDueTimers() {
        const TimeInterval now = Clock::current().monotonic();
        std::vector<TimerId> due;
        {
            std::lock_guard lock(mutex);
            for (auto& [at, id] : timerOrder) {
                if (at > now) break;
                due.push_back(id);
            }
        }
        bool fired = false;
        for (TimerId id : due) {
            Block block;
            {
                std::lock_guard lock(mutex);
                auto it = timers.find(id);
                if (it == timers.end()) continue;  // cancelled by an earlier callback
                block = std::move(it->second.block);
                timerOrder.erase({it->second.fireAt, id});
                timers.erase(it);
            }
            if (block) guarded("timer", block);
            fired = true;
        }
        return fired;
    }

    bool runOneIdle() {
        Block block;
        {
            std::lock_guard lock(mutex);
            if (idle.empty()) return false;
            block = std::move(idle.front());
            idle.pop_front();
        }
        if (block) guarded("idle block", block);
        return true;
    }

    // Polls the sources (and the wake-up descriptor) for at most timeoutMs
    // and calls back the ready ones. Returns whether a callback ran.
    bool pollSources(int timeoutMs) {
        std::vector<pollfd> fds;
        std::vector<SourceId> ids;
        fds.push_back({wakeFd, POLLIN, 0});
        {
            std::lock_guard lock(mutex);
            for (auto& [id, source] : sources) {
                if (source.events == 0) continue;
                short ev = 0;
                if (source.events & kReadable) ev |= POLLIN;
                if (source.events & kWritable) ev |= POLLOUT;
                fds.push_back({source.fd, ev, 0});
                ids.push_back(id);
            }
        }
        int n;
        do {
            n = ::poll(fds.data(), fds.size(), timeoutMs);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) return false;
        if (fds[0].revents) drainWake();
        bool ran = false;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            const short re = fds[i].revents;
            if (!re) continue;
            std::shared_ptr<std::function<void(unsigned)>> callback;
            unsigned ready = 0;
            {
                std::lock_guard lock(mutex);
                auto it = sources.find(ids[i - 1]);
                // Removed or changed by an earlier callback of this pass.
                if (it == sources.end() || it->second.fd != fds[i].fd) continue;
                Source& source = it->second;
                // A hang-up or error shows as whatever the owner waits for:
                // its read or write then reports it.
                if (re & (POLLIN | POLLHUP | POLLERR)) ready |= kReadable;
                if (re & (POLLOUT | POLLHUP | POLLERR)) ready |= kWritable;
                if (re & POLLNVAL) {
                    // The descriptor was closed under the source: tell the
                    // owner once (its read or write fails) and stop polling it.
                    ready = source.events;
                    source.events = 0;
                } else {
                    ready &= source.events;
                }
                callback = source.callback;
            }
            if (ready && callback && *callback) {
                guarded("source callback", [&] { (*callback)(ready); });
                ran = true;
            }
        }
        return ran;
    }

    bool hasPosted() const {
        std::lock_guard lock(mutex);
        return !posted.empty();
    }

    bool hasReadyWork() const {
        const TimeInterval now = Clock::current().monotonic();
        std::lock_guard lock(mutex);
        return !posted.empty() || !idle.empty() || (!timerOrder.empty() && timerOrder.begin()->first <= now);
    }

    // Real seconds until the loop must wake for a timer, or a negative value
    // when no timer can fall due by waiting (none, or a manual clock).
    double secondsToNextWake() const {
        const Clock& clock = Clock::current();
        if (clock.isManual()) return -1;
        const TimeInterval now = clock.monotonic();
        std::lock_guard lock(mutex);
        if (timers.empty()) return -1;
        double earliest = INFINITY;
        for (auto& [id, t] : timers) earliest = std::min(earliest, t.fireAt + std::max(0.0, t.tolerance));
        return std::max(0.0, earliest - now);
    }

    // One pass: posted blocks, due timers, ready sources; idle work only when
    // none of those ran; then, when nothing ran, a wait of at most maxWait
    // real seconds for a post, a source or a timer.
    bool pass(double maxWait) {
        bool did = runPosted();
        did |= fireDueTimers();
        did |= pollSources(0);
        if (did) return true;
        if (runOneIdle()) return true;
        if (!(maxWait > 0) || hasPosted()) return false;
        double wait = maxWait;
        const double toTimer = secondsToNextWake();
        if (toTimer >= 0) wait = std::min(wait, toTimer);
        const int ms = static_cast<int>(std::min(std::ceil(wait * 1000.0), 3600e3));
        did |= pollSources(ms);
        did |= runPosted();
        did |= fireDueTimers();
        return did;
    }

    TimeInterval earliestTimer() const {
        std::lock_guard lock(mutex);
        return timerOrder.empty() ? -1 : timerOrder.begin()->first;
    }

    void runUntilIdle() {
        const double limit = realNow() + kSettleLimitSeconds;
        for (;;) {
            if (pass(0)) {
                if (realNow() > limit) failToSettle("runUntilIdle");
                continue;
            }
            if (DispatchQueue::backgroundWork() > 0) {
                // Background queues may still post back: wait for them (the
                // last one to finish wakes us).
                if (realNow() > limit) failToSettle("runUntilIdle");
                pollSources(2);
                continue;
            }
            // Work posted by a background block is visible once its count
            // dropped, so this look closes the race with the check above.
            if (hasReadyWork()) continue;
            break;
        }
    }
};

namespace {
RunLoop::Impl* g_mainImpl = nullptr;
}  // namespace

namespace detail {
bool runMainPostedBlocks() {
    RunLoop::main();
    return g_mainImpl->runPosted();
}
}  // namespace detail

RunLoop::RunLoop() : impl_(std::make_unique<Impl>()) {}
RunLoop::~RunLoop() = default;

RunLoop& RunLoop::main() {
    // Never destroyed: background threads may still post while the process exits.
    static RunLoop* loop = [] {
        auto* l = new RunLoop();
        g_mainImpl = l->impl_.get();
        return l;
    }();
    return *loop;
}

void RunLoop::resetForTesting() {
    RunLoop& loop = main();
    std::deque<Block> posted, idle;
    std::map<TimerId, Impl::TimerEntry> timers;
    std::map<SourceId, Impl::Source> sources;
    {
        std::lock_guard lock(loop.impl_->mutex);
        posted.swap(loop.impl_->posted);
        idle.swap(loop.impl_->idle);
        timers.swap(loop.impl_->timers);
        loop.impl_->timerOrder.clear();
        sources.swap(loop.impl_->sources);
    }
    loop.impl_->stopRequested = false;
    loop.impl_->drainWake();
    g_mainThread.store(std::this_thread::get_id());
    // The dropped blocks are destroyed here, outside the lock: their
    // captures' destructors may post or schedule again.
}

bool RunLoop::isMainThread() { return std::this_thread::get_id() == g_mainThread.load(); }

void RunLoop::post(Block block) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->posted.push_back(std::move(block));
    }
    impl_->wake();
}

void RunLoop::postWhenIdle(Block block) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->idle.push_back(std::move(block));
    }
    impl_->wake();
}

RunLoop::TimerId RunLoop::scheduleTimer(TimeInterval fireAt, TimeInterval tolerance, Block block) {
    if (std::isnan(fireAt)) fireAt = 0;  // due at once rather than unordered
    TimerId id;
    {
        std::lock_guard lock(impl_->mutex);
        id = impl_->nextTimer++;
        impl_->timers.emplace(id, Impl::TimerEntry{fireAt, tolerance, std::move(block)});
        impl_->timerOrder.emplace(fireAt, id);
    }
    impl_->wake();
    return id;
}

void RunLoop::cancelTimer(TimerId id) {
    Block dropped;
    {
        std::lock_guard lock(impl_->mutex);
        auto it = impl_->timers.find(id);
        if (it == impl_->timers.end()) return;
        dropped = std::move(it->second.block);
        impl_->timerOrder.erase({it->second.fireAt, id});
        impl_->timers.erase(it);
    }
}

RunLoop::SourceId RunLoop::addSource(int fd, unsigned events, std::function<void(unsigned)> callback) {
    SourceId id;
    {
        std::lock_guard lock(impl_->mutex);
        id = impl_->nextSource++;
        impl_->sources.emplace(
            id, Impl::Source{fd, events, std::make_shared<std::function<void(unsigned)>>(std::move(callback))});
    }
    impl_->wake();
    return id;
}

void RunLoop::updateSource(SourceId id, unsigned events) {
    {
        std::lock_guard lock(impl_->mutex);
        auto it = impl_->sources.find(id);
        if (it == impl_->sources.end()) return;
        it->second.events = events;
    }
    impl_->wake();
}

void RunLoop::removeSource(SourceId id) {
    std::shared_ptr<std::function<void(unsigned)>> dropped;
    {
        std::lock_guard lock(impl_->mutex);
        auto it = impl_->sources.find(id);
        if (it == impl_->sources.end()) return;
        dropped = std::move(it->second.callback);
        impl_->sources.erase(it);
    }
}

void RunLoop::run() {
    impl_->stopRequested = false;
    while (!impl_->stopRequested) impl_->pass(60.0);
}

void RunLoop::stop() {
    impl_->stopRequested = true;
    impl_->wake();
}

void RunLoop::wakeUp() { impl_->wake(); }

void RunLoop::runFor(TimeInterval seconds) {
    if (Clock::current().isManual()) {
        advance(seconds);
        return;
    }
    const TimeInterval end = Clock::current().monotonic() + seconds;
    for (;;) {
        const TimeInterval left = end - Clock::current().monotonic();
        if (left <= 0) break;
        impl_->pass(left);
    }
    while (impl_->pass(0)) {
    }
}

bool RunLoop::runOnce(TimeInterval timeout) { return impl_->pass(timeout); }

void RunLoop::runUntilIdle() { impl_->runUntilIdle(); }

void RunLoop::advance(TimeInterval seconds) {
    Clock& clock = Clock::current();
    auto* manual = dynamic_cast<ManualClock*>(&clock);
    if (!manual) {
        runFor(seconds);
        return;
    }
    const TimeInterval target = manual->monotonic() + std::max(0.0, seconds);
    impl_->runUntilIdle();
    for (;;) {
        const TimeInterval next = impl_->earliestTimer();
        if (next < 0 || next > target) break;
        manual->advanceTo(next);  // each timer fires with the clock at its own due time
        impl_->runUntilIdle();
    }
    manual->advanceTo(target);
    impl_->runUntilIdle();
}

bool RunLoop::runUntil(const std::function<bool()>& pred, TimeInterval realSeconds) {
    const double end = realNow() + realSeconds;
    for (;;) {
        if (pred()) return true;
        const double left = end - realNow();
        if (left <= 0) return pred();
        impl_->pass(std::min(left, 0.05));
    }
}

TimeInterval RunLoop::nextTimerDue() const { return impl_->earliestTimer(); }

}  // namespace ns
