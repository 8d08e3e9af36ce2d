#pragma once

// The audio queue's decoders, internal to the audio layer: MP3 through
// libmpg123, linked into the program; AAC through FFmpeg, in a module that is
// loaded the first time an AAC stream needs it, so that a process that only
// plays MP3 never maps libavcodec and its dependencies.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioOutput.h"
#include "audio/AudioTypes.h"

namespace au::detail {

// Decoded samples of one buffer. Grows without clearing what it gains (the
// decoder overwrites it), since zeroing every sample first costs as much as
// copying it.
class PcmBuffer {
public:
    std::int16_t* extend(std::size_t samples) {
        if (size_ + samples > capacity_) {
            const std::size_t capacity = std::max(capacity_ * 2, size_ + samples);
            auto grown = std::make_unique_for_overwrite<std::int16_t[]>(capacity);
            if (size_) std::memcpy(grown.get(), data_.get(), size_ * sizeof(std::int16_t));
            data_ = std::move(grown);
            capacity_ = capacity;
        }
        std::int16_t* at = data_.get() + size_;
        size_ += samples;
        return at;
    }
    void append(const std::int16_t* samples, std::size_t count) {
        if (count) std::memcpy(extend(count), samples, count * sizeof(std::int16_t));
    }
    void shrinkBy(std::size_t samples) { size_ -= std::min(samples, size_); }
    void clear() { size_ = 0; }
    std::size_t size() const { return size_; }
    const std::int16_t* data() const { return data_.get(); }

private:
    std::unique_ptr<std::int16_t[]> data_;
    std::size_t size_ = 0, capacity_ = 0;
};

// One compressed stream, decoded packet by packet to signed 16-bit
// interleaved samples at the output's rate and channel count (the format the
// queue opened its output with, even when the stream changes mid-way).
class Decoder {
public:
    virtual ~Decoder() = default;
    // Appends the packet's samples to pcm; false when the packet did not
    // decode.
    virtual bool decode(const std::uint8_t* data, std::size_t size, PcmBuffer& pcm) = 0;
};

// Whether the queue can decode the format: noErr, kAudioErrUnsupportedFormat
// for a format no decoder takes, kAudioErrDecoder when the decoder for it
// cannot be had (the FFmpeg module is missing or broken). Loads the module on
// the first AAC format; later calls answer from what the first load found.
OSStatus decoderAvailable(const AudioStreamBasicDescription& format);

// A decoder for the format; null with a reason in *error when it cannot be
// opened.
std::unique_ptr<Decoder> makeDecoder(const AudioStreamBasicDescription& format, const std::vector<std::uint8_t>& cookie,
                                     const OutputFormat& out, std::string* error);

std::unique_ptr<Decoder> makeMp3Decoder(const OutputFormat& out, std::string* error);

// The FFmpeg module's entry point: one C function, looked up by name after
// the module is loaded. It answers null for another interface version or a
// stream it cannot open.
inline constexpr int kDecoderModuleInterface = 1;
inline constexpr const char* kDecoderModuleEntry = "vantuo_audio_ffmpeg_create_decoder";
inline constexpr const char* kDecoderModuleFile = "vantuo_audio_ffmpeg.so";
// A folder searched alone instead of the usual places (an installed program,
// tests).
inline constexpr const char* kDecoderModuleDirVariable = "VANTUO_AUDIO_MODULE_DIR";
using CreateDecoderFunction = Decoder* (*)(int interfaceVersion, const AudioStreamBasicDescription* format,
                                           const std::uint8_t* cookie, std::size_t cookieSize,
                                           const OutputFormat* out);

}  // namespace au::detail
