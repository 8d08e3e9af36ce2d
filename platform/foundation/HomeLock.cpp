#include "foundation/HomeLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace ns {

namespace {

std::mutex gHomeLockMutex;

// The homes this process holds, by their resolved path, each with its open
// lock file: never closed, so the lock lasts as long as the process.
std::map<std::string, int>& homesHeldByThisProcess() {
    static auto* held = new std::map<std::string, int>();
    return *held;
}

std::string homeLockKey(const std::filesystem::path& home) {
    std::error_code ec;
    const auto resolved = std::filesystem::weakly_canonical(home, ec);
    return (ec ? home : resolved).string();
}

// "<pid>\n<what>\n", as the holder wrote it; what is missing stays empty.
HomeLock::Holder homeLockHolder(int fd) {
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

}  // namespace

HomeLock::Result HomeLock::acquire(const std::filesystem::path& home, const std::string& what, Holder* holder,
                                   std::string* error) {
    std::lock_guard lock(gHomeLockMutex);
    const std::string key = homeLockKey(home);
    if (homesHeldByThisProcess().count(key)) return Result::Acquired;
    const auto file = home / kFileName;
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    const bool writable = fd >= 0;
    // A home that cannot be written to still locks, through a lock file that
    // is there already.
    if (fd < 0) fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (error) *error = "cannot open " + file.string() + ": " + std::strerror(errno);
        return Result::Unavailable;
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int failure = errno;
        if (failure == EWOULDBLOCK) {
            if (holder) *holder = homeLockHolder(fd);
            ::close(fd);
            return Result::Held;
        }
        ::close(fd);
        if (error) *error = "cannot lock " + file.string() + ": " + std::strerror(failure);
        return Result::Unavailable;
    }
    if (writable) {
        const std::string text = std::to_string(::getpid()) + "\n" + what + "\n";
        if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.data(), text.size(), 0) < 0) {
            // Only the other start's message loses its details.
        }
    }
    homesHeldByThisProcess().emplace(key, fd);
    return Result::Acquired;
}

}  // namespace ns
