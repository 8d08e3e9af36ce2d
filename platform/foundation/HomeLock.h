#pragma once

#include <filesystem>
#include <string>

namespace ns {

// One program at a time on a home folder. Each program reads the settings
// once and rewrites the whole file, so two on one home would undo each
// other's changes. The lock is flock(2) on "vantuo.lock" in the home, held
// for the rest of the process: the kernel lets go of it when the process
// ends in any way (a crash, a kill), so a lock file left behind never keeps
// a later start out. The holder writes its process id and what it is into
// the file, for the message another start gives.
class HomeLock {
public:
    enum class Result {
        Acquired,     // this process holds the home (also when it already did)
        Held,         // another process holds it
        Unavailable,  // no lock can be had (the lock file cannot be opened)
    };
    struct Holder {
        long pid = 0;      // 0 when unknown
        std::string what;  // what the holder said it is; may be empty
    };

    static constexpr const char* kFileName = "vantuo.lock";

    // Takes the home's lock for the rest of the process. `what` names this
    // program for another start's message. With Held, `holder` tells who
    // holds it; with Unavailable, `error` says why.
    static Result acquire(const std::filesystem::path& home, const std::string& what, Holder* holder = nullptr,
                          std::string* error = nullptr);
};

}  // namespace ns
