/*
 * Moves exactly `size` bytes each way, looping over partial reads and writes and retrying calls a
 * signal interrupted; any other failure ends in false.
 */
#include "Socket.h"

#include <cerrno>

#include <unistd.h>

namespace vantuo::worker {

bool readAll(int fd, void* buffer, std::size_t size) {
    auto* at = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t n = read(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        // A zero from read means the peer closed. On false, part of the buffer may already be
        // filled or sent.
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const void* buffer, std::size_t size) {
    const auto* at = static_cast<const unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t n = write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace vantuo::worker
