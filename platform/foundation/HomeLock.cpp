#include "foundation/HomeLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace ns {

namespace {

std::mutex gHomeLockMutex;
std::atomic<HomeLock::LockCall> gLockCall{nullptr};

// The lock files this process holds, by their resolved path, each open:
// never closed, so the lock lasts as long as the process.
std::map<std::string, int>& locksHeldByThisProcess() {
    static auto* held = new std::map<std::string, int>();
    return *held;
}

// The folder resolved, the file's own name kept: a lock file that is a
// link is not followed.
std::string lockFileKey(const std::filesystem::path& file) {
    std::error_code ec;
    const auto folder = std::filesystem::weakly_canonical(file.parent_path(), ec);
    return ec ? file.string() : (folder / file.filename()).string();
}

// "<pid>\n<what>\n", as the holder wrote it; what is missing stays empty.
HomeLock::Holder lockHolder(int fd) {
    HomeLock::Holder holder;
    char buffer[512];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return holder;
    const std::string text(buffer, static_cast<std::size_t>(n));
    const auto end = text.find('\n');
    if (end == std::string::npos) return holder;
    char* stop = nullptr;
    const long pid = std::strtol(text.c_str(), &stop, 10);
    if (stop == text.c_str() + end && pid > 0) holder.pid = pid;
    const auto next = text.find('\n', end + 1);
    if (next != std::string::npos) holder.what = text.substr(end + 1, next - end - 1);
    return holder;
}

// Why the lock file could not be opened, from what is in its place (the
// error alone does not tell a link from a missing folder).
HomeLock::Failure openFailure(const std::filesystem::path& file, int error) {
    const std::string name = file.filename().string();
    const std::string cause = std::strerror(error);
    struct stat in{};
    if (::lstat(file.c_str(), &in) != 0) {
        struct stat folder{};
        if (::stat(file.parent_path().c_str(), &folder) != 0)
            return {"it cannot be reached (" + std::string(std::strerror(errno)) + ")", ""};
        if (!S_ISDIR(folder.st_mode)) return {"it is not a folder", ""};
        return {"no lock file can be made in it (" + cause + ")", "Make the folder writable"};
    }
    if (S_ISLNK(in.st_mode)) return {"its lock file " + name + " is a symbolic link", "Remove that link"};
    if (S_ISDIR(in.st_mode)) return {"its lock file " + name + " is a folder", "Remove that folder"};
    const bool theirs = in.st_uid != ::geteuid();
    return {"its lock file " + name + " cannot be opened (" + cause + ")" +
                (theirs ? "; it belongs to another user" : ""),
            "Remove that file"};
}

HomeLock::Failure lockFailure(const std::filesystem::path& file, int error) {
    const std::string cause = std::strerror(error);
    switch (error) {
        case ENOLCK:
        case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
        case ENOTSUP:
#endif
        case ENOSYS:
        case EINVAL: return {"the file system it is on does not lock files (" + cause + ")", ""};
        default: return {"its lock file " + file.filename().string() + " cannot be locked (" + cause + ")", ""};
    }
}

int lockNow(int fd) {
    const HomeLock::LockCall call = gLockCall.load();
    int locked;
    do {
        locked = call ? call(fd, LOCK_EX | LOCK_NB) : ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    return locked;
}

}  // namespace

void HomeLock::setLockCallForTesting(LockCall call) { gLockCall.store(call); }

HomeLock::Result HomeLock::acquire(const std::filesystem::path& home, const std::string& what, Holder* holder,
                                   Failure* failure) {
    return acquireFile(home / kFileName, what, holder, failure);
}

HomeLock::Result HomeLock::acquireFile(const std::filesystem::path& file, const std::string& what, Holder* holder,
                                       Failure* failure) {
    std::lock_guard lock(gHomeLockMutex);
    const std::string key = lockFileKey(file);
    if (locksHeldByThisProcess().count(key)) return Result::Acquired;
    // Without waiting: a pipe in the lock file's place opens at once.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    const bool writable = fd >= 0;
    const int writeError = errno;
    // A home that cannot be written to still locks, through a lock file that
    // is there already.
    if (fd < 0) fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // No lock file to read in a home that cannot be written to: what
        // kept it from being made is the reason, not that it is missing.
        const int error = errno == ENOENT ? writeError : errno;
        if (failure) *failure = openFailure(file, error);
        return Result::Unavailable;
    }
    if (lockNow(fd) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            if (holder) *holder = lockHolder(fd);
            ::close(fd);
            return Result::Held;
        }
        ::close(fd);
        if (failure) *failure = lockFailure(file, error);
        return Result::Unavailable;
    }
    if (writable) {
        const std::string text = std::to_string(::getpid()) + "\n" + what + "\n";
        if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.data(), text.size(), 0) < 0) {
            // Only the other start's message loses its details.
        }
    }
    locksHeldByThisProcess().emplace(key, fd);
    return Result::Acquired;
}

}  // namespace ns
