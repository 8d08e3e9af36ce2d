#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/core/PictureWorker.h"

namespace ui::picture_worker {

// A process a zygote forked for one picture. The holder closes the
// descriptors.
struct DecodingProcess {
    int pid = -1;
    int pidfd = -1;   // -1 where the kernel gives none
    int socket = -1;  // the program's end of the process's socket
};

// One zygote the program started (tools/picture-worker/Zygote.h): the
// process that forks one decoding process a picture. Its news (each process
// it forked, and how each ended) is read by one thread of the program that
// lasts as long as the program, which also starts zygotes (so that a zygote
// ends with the program, not with a passing thread) and ends each one once
// it has rested for its rest time and a grace, whether or not it ended
// itself, or once it was retired and has nothing left running.
class Zygote {
public:
    // Starts `program` as a zygote that rests `restSeconds`; nullptr with
    // the error (posix_spawn's or the system's) when none could start.
    static std::shared_ptr<Zygote> start(const std::filesystem::path& program, unsigned restSeconds, int& error);
    ~Zygote();
    Zygote(const Zygote&) = delete;
    Zygote& operator=(const Zygote&) = delete;

    enum class Failure { None, Gone, Slow, NoProcess, Cancelled };
    // A fresh process for a picture of `kind`, waited for at most `seconds`
    // (a zygote still warming up is waited for within them). `why` tells a
    // failure.
    std::optional<DecodingProcess> processFor(Kind kind, double seconds, const Cancellation* cancellation,
                                              Failure& failure, std::string& why);
    // The wait status `pid` (one of its processes) ended with, waited for
    // at most `seconds`; none when the zygote did not tell it in time or
    // is gone.
    std::optional<int> endOf(int pid, double seconds);
    // Done with `pid`: its end is waited for no more.
    void forget(int pid);

    // It may be asked for processes: running, neither retired nor set
    // aside.
    bool usable();
    // No more processes are asked of it: it is ended once nothing it does
    // is waited for (its processes have been forgotten). Also for a zygote
    // set aside, one that did not start a process or tell an end in time.
    void retire();
    // Waits until it has ended and been reaped; false when it has not
    // within `seconds`.
    bool waitUntilReaped(double seconds);
    int pid() const { return pid_; }
    // Its processes still running (tests).
    std::vector<int> running();

    // How long past its rest the program waits for a zygote to end on its
    // own before it ends it.
    static constexpr double kRestGraceSeconds = 1;

private:
    friend class ZygoteWatch;
    Zygote() = default;

    struct Ask {
        bool answered = false;
        bool wanted = true;
        DecodingProcess process;
        int error = 0;
    };
    using Clock = std::chrono::steady_clock;

    // Called by the watching thread.
    void heard(const News& news, int descriptor);
    void ended();
    void reaped();
    // When it is to be ended (rested or retired and idle); max when not.
    Clock::time_point endDue();

    std::mutex mutex_;
    std::condition_variable changed_;
    int pid_ = -1;
    int socket_ = -1;
    unsigned restSeconds_ = 0;
    bool ended_ = false;
    bool retired_ = false;
    bool reaped_ = false;
    std::uint64_t nextTicket_ = 0;
    std::map<std::uint64_t, Ask> asks_;
    std::set<int> running_;
    std::map<int, std::optional<int>> statuses_;
    // The last ask, or the last end of one of its processes.
    Clock::time_point lastActive_ = Clock::now();
    Clock::time_point retiredAt_;
};

}  // namespace ui::picture_worker
