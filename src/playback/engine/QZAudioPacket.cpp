/*
 * Copies up to size bytes of a packet's unread data into a caller's buffer and advances the read
 * position. A non-positive size or a null destination copies nothing.
 */
#include "playback/engine/QZAudioPacket.h"

#include <algorithm>
#include <cstring>

namespace vantuo {

std::int64_t QZAudioPacket::copyToBuffer(void* destination, std::int64_t size) {
    if (size <= 0 || !destination) return 0;
    const auto n = std::min<std::uint64_t>(std::uint64_t(size), remainingLength());
    std::memcpy(destination, data_.data() + consumedLength_, std::size_t(n));
    consumedLength_ += n;
    return std::int64_t(n);
}

}  // namespace vantuo
