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
        Unavailable,  // no lock can be had there (see Failure)
    };
    struct Holder {
        long pid = 0;      // 0 when unknown
        std::string what;  // what the holder said it is; may be empty
    };
    // Why no lock could be had, in a user's words: what is wrong ("the lock
    // file … is a symbolic link") and what the user can do about it.
    struct Failure {
        std::string reason;
        std::string remedy;
    };

    static constexpr const char* kFileName = "vantuo.lock";

    // Takes the home's lock for the rest of the process. `what` names this
    // program for another start's message. With Held, `holder` tells who
    // holds it; with Unavailable, `failure` says why.
    static Result acquire(const std::filesystem::path& home, const std::string& what, Holder* holder = nullptr,
                          Failure* failure = nullptr);
    // The same with a lock file of another name (a program beside the
    // application keeping a folder to itself).
    static Result acquireFile(const std::filesystem::path& lockFile, const std::string& what, Holder* holder = nullptr,
                              Failure* failure = nullptr);

    // The lock call (flock) of later acquisitions; null puts flock back.
    // Tests stand in for a file system that has no locks.
    using LockCall = int (*)(int fd, int operation);
    static void setLockCallForTesting(LockCall call);
};

}  // namespace ns
