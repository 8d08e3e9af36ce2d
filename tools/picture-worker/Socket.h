#pragma once

// The worker's end of its socket to the program (standard input): whole
// messages each way, across short reads and writes and interruptions.

#include <cstddef>

namespace vantuo::worker {

// False when the socket closed or failed before `size` bytes came.
bool readAll(int fd, void* buffer, std::size_t size);
// False when the socket closed or failed before `size` bytes went.
bool writeAll(int fd, const void* buffer, std::size_t size);

}  // namespace vantuo::worker
