#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "audio/AudioTypes.h"

namespace au {

enum class AudioQueuePropertyID : std::uint32_t { IsRunning, MagicCookie };
inline constexpr auto kAudioQueueProperty_IsRunning = AudioQueuePropertyID::IsRunning;
inline constexpr auto kAudioQueueProperty_MagicCookie = AudioQueuePropertyID::MagicCookie;

enum class AudioQueueParameterID : std::uint32_t { Volume };
inline constexpr auto kAudioQueueParam_Volume = AudioQueueParameterID::Volume;

// A buffer allocated in a queue; the queue owns its memory, the client fills
// mAudioData and sets mAudioDataByteSize before enqueueing it.
struct AudioQueueBuffer {
    std::uint32_t mAudioDataBytesCapacity = 0;
    void* mAudioData = nullptr;
    std::uint32_t mAudioDataByteSize = 0;
};
using AudioQueueBufferRef = AudioQueueBuffer*;

// An output queue: the client enqueues buffers of encoded packets (MP3, AAC
// with its AudioSpecificConfig as magic cookie, or 16-bit PCM); the queue's
// own thread decodes them (MP3 with libmpg123, AAC with FFmpeg, loaded on
// first use) to signed 16-bit samples at the format's rate and channel count
// and plays them through the configured output (AudioOutput). When a buffer has
// been consumed the output callback runs on the queue's thread with it, so
// that the client can fill and enqueue it again. start, pause, stop and
// dispose may be called from inside the queue's own callbacks.
class AudioQueue {
public:
    using OutputCallback = std::function<void(AudioQueue& queue, AudioQueueBufferRef buffer)>;
    using PropertyListener = std::function<void(AudioQueue& queue, AudioQueuePropertyID property)>;

    // Fails with kAudioErrUnsupportedFormat for a format the queue cannot
    // decode, kAudioErrDecoder when its decoder cannot be loaded.
    static OSStatus newOutput(const AudioStreamBasicDescription& format, OutputCallback callback,
                              std::shared_ptr<AudioQueue>* outQueue);
    // Disposes of the queue immediately.
    ~AudioQueue();
    AudioQueue(const AudioQueue&) = delete;
    AudioQueue& operator=(const AudioQueue&) = delete;

    OSStatus allocateBuffer(std::uint32_t capacity, AudioQueueBufferRef* outBuffer);
    // Packet descriptions are required for formats whose packets vary in
    // size and ignored for PCM.
    OSStatus enqueueBuffer(AudioQueueBufferRef buffer, std::uint32_t numPacketDescriptions,
                           const AudioStreamPacketDescription* packetDescriptions);
    // Opens the output on first start; kAudioErrNoDevice when there is none.
    OSStatus start();
    OSStatus pause();
    // Immediately: enqueued buffers are dropped (without callbacks) and the
    // output is silenced. Otherwise the queue plays what is enqueued, then
    // stops. Either way the running state turns false when it has stopped.
    OSStatus stop(bool immediate);
    // Stops and releases the thread, the decoder and the output. Not
    // immediately: after what is enqueued has played.
    OSStatus dispose(bool immediate);

    OSStatus setParameter(AudioQueueParameterID parameter, float value);
    float parameter(AudioQueueParameterID parameter) const;
    OSStatus setMagicCookie(const void* data, std::size_t size);
    OSStatus addPropertyListener(AudioQueuePropertyID property, PropertyListener listener);
    bool isRunning() const;

    // Counters for tests and benchmarks.
    struct Statistics {
        std::uint64_t packetsDecoded = 0;
        std::uint64_t decodeErrors = 0;
        std::uint64_t framesOutput = 0;
        std::uint64_t buffersConsumed = 0;
    };
    Statistics statistics() const;
    const AudioStreamBasicDescription& format() const;

    struct Impl;

private:
    AudioQueue() = default;
    std::shared_ptr<Impl> impl_;
};

using AudioQueueRef = std::shared_ptr<AudioQueue>;

}  // namespace au
