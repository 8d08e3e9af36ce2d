#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

#include "ui/core/PictureBlame.h"
#include "ui/core/PictureZygote.h"

namespace ui::picture_worker {

// The bounds of one process's part of a decode.
struct ConversationBounds {
    double cpu = 0;       // the backstop: CPU past every honest picture's allowance
    double wall = 0;      // and wall time
    double stall = 0;     // no CPU spent and no byte moved for so long (0: never a stall)
    double startCPU = 0;  // its start, until its ready word
    double startWall = 0;
};

// The program's talk with one process a zygote forked for a picture: its
// ready word, the request and the picture's bytes, the answer; then the
// process is ended, whatever it does, and how it ended is asked of the
// zygote. An answer is taken only from a process whose socket held nothing
// but its ready word before the request, only with the request's id, and
// only when its pixels fit the box asked for and the source size it
// reports is within the bounds.
class Conversation {
public:
    Conversation(Zygote& zygote, const DecodingProcess& process, const Cancellation* cancellation);
    // Ends the process if it still runs and forgets it.
    ~Conversation();
    Conversation(const Conversation&) = delete;
    Conversation& operator=(const Conversation&) = delete;

    // How the process's part ended; `result` holds the answer when it
    // answered.
    Ending run(const Request& request, const std::uint8_t* bytes, std::size_t size, const ConversationBounds& bounds,
               Result& result);

private:
    enum class Wait { Ready, Gone, OverCPU, OverWall, Stalled, Cancelled };
    using Clock = std::chrono::steady_clock;
    struct Watch {
        double cpuAtStart;
        double cpuBound;
        Clock::time_point deadline;
        double stall;
    };

    bool started(const ConversationBounds& bounds, Ending& ending);
    Wait await(short events, const Watch& watch);
    Wait send(const void* data, std::size_t size, const Watch& watch);
    Wait receive(void* data, std::size_t size, const Watch& watch);
    template <typename Step>
    Wait exchange(short events, std::uint8_t* at, std::size_t size, const Watch& watch, Step step);
    const char* unfitToAsk();
    Ending broken(Wait waited, const char* what);
    // Closes the socket and asks the zygote how the process ended, ending
    // it when it still runs `graceSeconds` later.
    void closeUp(double graceSeconds, Ending& ending);
    double cpuUsed();
    static std::string describe(Wait waited, const char* what);

    Zygote& zygote_;
    DecodingProcess process_;
    const Cancellation* cancellation_;
    clockid_t clock_{};
    bool cpuWatched_ = false;
    double lastCPU_ = 0;
    // The last CPU it was seen to spend or byte it moved, for the stall
    // bound.
    double progressCPU_ = 0;
    Clock::time_point lastProgress_ = Clock::now();
    bool ended_ = false;
};

}  // namespace ui::picture_worker
