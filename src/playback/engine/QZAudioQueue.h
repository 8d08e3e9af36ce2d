#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "playback/engine/QZAudioPacket.h"

namespace vantuo {

// The radio's packet FIFO. It has no lock of its own: every access runs on
// the radio's lock queue.
class QZAudioQueue {
public:
    void addPacket(std::unique_ptr<QZAudioPacket> packet);
    // The oldest packet, left in place; nullptr when empty.
    QZAudioPacket* peak() const;
    // The oldest packet, removed; nullptr when empty.
    std::unique_ptr<QZAudioPacket> pop();
    void removeAllPackets();

    std::size_t count() const { return packets_.size(); }
    // Bytes of the waiting packets not yet copied out.
    std::uint64_t byteCount() const { return bytes_; }
    // Called when the oldest packet had bytes copied out of it in place.
    void consumedFromHead(std::uint64_t bytes) { bytes_ -= bytes; }

private:
    std::deque<std::unique_ptr<QZAudioPacket>> packets_;  // oldest first
    std::uint64_t bytes_ = 0;
};

}  // namespace vantuo
