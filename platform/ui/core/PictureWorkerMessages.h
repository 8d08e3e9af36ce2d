#pragma once

// One message over the zygote's datagram socket with a descriptor riding
// along (SCM_RIGHTS): the program's ask with the decoding process's socket,
// the zygote's news with the process's pidfd. Header only, shared by the
// program and the worker, as the protocol is.

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace ui::picture_worker {

// Sends `size` bytes as one message, with `descriptor` when it is one;
// true when the whole message went.
inline bool sendWithDescriptor(int socket, const void* data, std::size_t size, int descriptor, int flags) {
    iovec part{const_cast<void*>(data), size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
    if (descriptor >= 0) {
        message.msg_control = space;
        message.msg_controllen = sizeof space;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &descriptor, sizeof(int));
    }
    for (;;) {
        const ssize_t sent = sendmsg(socket, &message, flags | MSG_NOSIGNAL);
        if (sent >= 0) return std::size_t(sent) == size;
        if (errno != EINTR) return false;
    }
}

// Receives one message of at most `size` bytes: its length (0 once the
// other end closed, -1 with errno on a failure), the first descriptor that
// rode along in `descriptor` (-1 when none; any other is closed, close on
// exec), and whether it was cut short.
inline ssize_t receiveWithDescriptor(int socket, void* data, std::size_t size, int& descriptor, bool& truncated,
                                     int flags) {
    iovec part{data, size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char space[CMSG_SPACE(4 * sizeof(int))] = {};
    message.msg_control = space;
    message.msg_controllen = sizeof space;
    descriptor = -1;
    const ssize_t n = recvmsg(socket, &message, flags | MSG_CMSG_CLOEXEC);
    if (n < 0) return n;
    truncated = (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            if (descriptor < 0)
                descriptor = fd;
            else
                close(fd);
        }
    }
    return n;
}

}  // namespace ui::picture_worker
