#pragma once

#include <cstdint>
#include <vector>

#include "audio/AudioTypes.h"

namespace vantuo {

// One audio packet waiting for a queue buffer: its bytes, its description
// and how much of it has already been copied out (a constant-bit-rate packet
// may be split across two buffers).
class QZAudioPacket {
public:
    explicit QZAudioPacket(std::vector<std::uint8_t> data) : data_(std::move(data)) {}
    QZAudioPacket(const std::uint8_t* bytes, std::size_t size) : data_(bytes, bytes + size) {}

    const std::vector<std::uint8_t>& data() const { return data_; }
    std::uint64_t length() const { return data_.size(); }
    std::uint64_t consumedLength() const { return consumedLength_; }
    std::uint64_t remainingLength() const { return length() - consumedLength_; }

    // Copies the next bytes, at most `size` and at most what remains, and
    // returns how many were copied.
    std::int64_t copyToBuffer(void* destination, std::int64_t size);

    const au::AudioStreamPacketDescription& audioDescription() const { return audioDescription_; }
    void setAudioDescription(const au::AudioStreamPacketDescription& d) { audioDescription_ = d; }

private:
    std::vector<std::uint8_t> data_;
    au::AudioStreamPacketDescription audioDescription_;
    std::uint64_t consumedLength_ = 0;
};

}  // namespace vantuo
