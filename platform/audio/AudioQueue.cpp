#include "audio/AudioQueue.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "audio/AudioOutput.h"
#include "foundation/Log.h"

namespace au {
namespace {

bool isPcm(const AudioStreamBasicDescription& f) { return f.mFormatID == kAudioFormatLinearPCM; }

AVCodecID codecFor(const AudioStreamBasicDescription& f) {
    switch (f.mFormatID) {
        case kAudioFormatMPEGLayer3: return AV_CODEC_ID_MP3;
        case kAudioFormatMPEG4AAC:
        case kAudioFormatMPEG4AAC_HE:
        case kAudioFormatMPEG4AAC_HE_V2: return AV_CODEC_ID_AAC;
        default: return AV_CODEC_ID_NONE;
    }
}

// An AudioSpecificConfig for an AAC format given without a cookie.
std::vector<std::uint8_t> configFor(const AudioStreamBasicDescription& f) {
    static constexpr int rates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                      22050, 16000, 12000, 11025, 8000, 7350};
    double rate = f.mSampleRate;
    unsigned objectType = f.mFormatFlags ? f.mFormatFlags : kMPEG4Object_AAC_LC;
    if (f.mFormatID != kAudioFormatMPEG4AAC) {
        rate /= 2;  // the core of a high-efficiency stream runs at half the rate
        objectType = kMPEG4Object_AAC_LC;
    }
    unsigned index = 4;
    for (unsigned i = 0; i < 13; ++i)
        if (std::lround(rate) == rates[i]) index = i;
    const unsigned channels = std::min<unsigned>(f.mChannelsPerFrame, 7);
    const unsigned config = (objectType << 11) | (index << 7) | (channels << 3);
    return {std::uint8_t(config >> 8), std::uint8_t(config & 0xFF)};
}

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
    void shrinkBy(std::size_t samples) { size_ -= std::min(samples, size_); }
    void clear() { size_ = 0; }
    std::size_t size() const { return size_; }
    const std::int16_t* data() const { return data_.get(); }

private:
    std::unique_ptr<std::int16_t[]> data_;
    std::size_t size_ = 0, capacity_ = 0;
};

// libavcodec for one stream, converting to signed 16-bit interleaved at the
// output's rate and channel count.
class Decoder {
public:
    ~Decoder() {
        swr_free(&swr_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&ctx_);
        av_channel_layout_uninit(&swrInLayout_);
    }

    bool open(const AudioStreamBasicDescription& format, std::vector<std::uint8_t> cookie) {
        const AVCodec* codec = avcodec_find_decoder(codecFor(format));
        if (!codec) return false;
        ctx_ = avcodec_alloc_context3(codec);
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (!ctx_ || !packet_ || !frame_) return false;
        if (cookie.empty() && codec->id == AV_CODEC_ID_AAC) cookie = configFor(format);
        if (!cookie.empty()) {
            ctx_->extradata = static_cast<std::uint8_t*>(av_mallocz(cookie.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!ctx_->extradata) return false;
            std::memcpy(ctx_->extradata, cookie.data(), cookie.size());
            ctx_->extradata_size = int(cookie.size());
        }
        ctx_->sample_rate = int(format.mSampleRate);
        av_channel_layout_default(&ctx_->ch_layout, int(format.mChannelsPerFrame));
        return avcodec_open2(ctx_, codec, nullptr) == 0;
    }

    // Appends the packet's samples at pcm[size...]; false when the packet did
    // not decode.
    bool decode(const std::uint8_t* data, std::size_t size, const OutputFormat& out, PcmBuffer& pcm) {
        // Not reference-counted: libavcodec copies the bytes into a padded
        // buffer of its own, so they need no padding here.
        packet_->data = const_cast<std::uint8_t*>(data);
        packet_->size = int(size);
        int rc = avcodec_send_packet(ctx_, packet_);
        if (rc == AVERROR(EAGAIN)) {
            receive(out, pcm);
            rc = avcodec_send_packet(ctx_, packet_);
        }
        packet_->data = nullptr;
        packet_->size = 0;
        if (rc < 0) return false;
        return receive(out, pcm) >= 0;
    }

private:
    int receive(const OutputFormat& out, PcmBuffer& pcm) {
        while (true) {
            const int rc = avcodec_receive_frame(ctx_, frame_);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return 0;
            if (rc < 0) return rc;
            const int converted = convert(out, pcm);
            av_frame_unref(frame_);
            if (converted < 0) return converted;
        }
    }

    int convert(const OutputFormat& out, PcmBuffer& pcm) {
        if (!swr_ || frame_->format != swrInFormat_ || frame_->sample_rate != swrInRate_ ||
            av_channel_layout_compare(&frame_->ch_layout, &swrInLayout_) != 0) {
            swr_free(&swr_);
            AVChannelLayout outLayout;
            av_channel_layout_default(&outLayout, out.channels);
            int rc = swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_S16, out.sampleRate, &frame_->ch_layout,
                                         AVSampleFormat(frame_->format), frame_->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&outLayout);
            if (rc < 0 || swr_init(swr_) < 0) {
                swr_free(&swr_);
                return -1;
            }
            swrInFormat_ = frame_->format;
            swrInRate_ = frame_->sample_rate;
            av_channel_layout_uninit(&swrInLayout_);
            av_channel_layout_copy(&swrInLayout_, &frame_->ch_layout);
        }
        const int capacity = swr_get_out_samples(swr_, frame_->nb_samples);
        if (capacity <= 0) return 0;
        auto* dst = reinterpret_cast<std::uint8_t*>(pcm.extend(std::size_t(capacity) * std::size_t(out.channels)));
        const int got = swr_convert(swr_, &dst, capacity, const_cast<const std::uint8_t**>(frame_->extended_data),
                                    frame_->nb_samples);
        pcm.shrinkBy(std::size_t(capacity - std::max(got, 0)) * std::size_t(out.channels));
        return got;
    }

    AVCodecContext* ctx_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwrContext* swr_ = nullptr;
    int swrInFormat_ = -1;
    int swrInRate_ = 0;
    AVChannelLayout swrInLayout_{};
};

struct BufferStorage {
    AudioQueueBuffer buffer;
    std::vector<std::uint8_t> memory;
    bool enqueued = false;
};

enum class SinkOp { Pause, Resume, Discard };

}  // namespace

struct AudioQueue::Impl {
    AudioStreamBasicDescription format;
    OutputFormat outFormat;
    OutputCallback callback;
    std::weak_ptr<AudioQueue> handle;

    mutable std::mutex m;
    std::condition_variable cv;
    std::vector<PropertyListener> listeners;
    std::vector<std::unique_ptr<BufferStorage>> buffers;
    struct Enqueued {
        BufferStorage* storage;
        std::vector<AudioStreamPacketDescription> descriptions;
    };
    std::deque<Enqueued> queue;
    enum class Run { Stopped, Running, Paused } run = Run::Stopped;
    bool stopping = false;            // play out, then stop
    bool disposeWhenStopped = false;  // dispose(false)
    bool disposed = false;
    bool running = false;  // the IsRunning property
    int runningEvents = 0;
    bool dropCurrent = false;
    std::deque<SinkOp> sinkOps;
    std::vector<std::uint8_t> cookie;
    std::atomic<float> volume{1.0f};
    std::unique_ptr<AudioSink> sink;
    Statistics stats;

    std::mutex threadMutex;
    std::thread thread;

    // Owned by the queue's thread.
    std::optional<Decoder> decoder;
    bool decoderFailed = false;
    std::optional<Enqueued> current;
    PcmBuffer pcm;
    std::size_t pcmFrame = 0;
    std::vector<std::int16_t> scaled;

    ~Impl() {
        // The thread was joined or detached by release().
    }

    bool wakeable() const {
        return disposed || runningEvents > 0 || !sinkOps.empty() || dropCurrent ||
               (run == Run::Running && (current || !queue.empty() || stopping));
    }

    void release() {
        {
            std::lock_guard lock(m);
            disposed = true;
            queue.clear();
        }
        cv.notify_all();
        std::lock_guard lock(threadMutex);
        if (!thread.joinable()) return;
        if (std::this_thread::get_id() == thread.get_id())
            thread.detach();  // disposed from its own callback: the loop ends when it returns
        else
            thread.join();
    }

    void decodeCurrent() {
        pcm.clear();
        pcmFrame = 0;
        const auto* data = static_cast<const std::uint8_t*>(current->storage->buffer.mAudioData);
        const std::uint32_t size = current->storage->buffer.mAudioDataByteSize;
        std::uint64_t decoded = 0, errors = 0;
        if (isPcm(format)) {
            std::memcpy(pcm.extend(size / 2), data, (size / 2) * 2);
            decoded = size / std::max<std::uint32_t>(format.mBytesPerPacket, 1);
        } else {
            if (!decoder && !decoderFailed) {
                std::vector<std::uint8_t> c;
                {
                    std::lock_guard lock(m);
                    c = cookie;
                }
                decoder.emplace();
                if (!decoder->open(format, std::move(c))) {
                    decoderFailed = true;
                    decoder.reset();
                    ns::Log::error("audio", "the decoder could not be opened");
                }
            }
            for (const AudioStreamPacketDescription& d : current->descriptions) {
                if (decoder && decoder->decode(data + d.mStartOffset, d.mDataByteSize, outFormat, pcm))
                    ++decoded;
                else
                    ++errors;
            }
        }
        std::lock_guard lock(m);
        stats.packetsDecoded += decoded;
        stats.decodeErrors += errors;
    }

    // Writes a slice of the current buffer's samples, with the volume.
    OSStatus writeSlice(std::size_t frames, float gain) {
        const std::size_t ch = std::size_t(outFormat.channels);
        const std::int16_t* src = pcm.data() + pcmFrame * ch;
        if (gain == 1.0f) return sink->write(src, frames);
        scaled.resize(frames * ch);
        for (std::size_t i = 0; i < frames * ch; ++i) {
            const long v = std::lrint(float(src[i]) * gain);
            scaled[i] = std::int16_t(std::clamp<long>(v, -32768, 32767));
        }
        return sink->write(scaled.data(), frames);
    }

    void notifyRunning(std::unique_lock<std::mutex>& lk) {
        --runningEvents;
        auto ls = listeners;
        lk.unlock();
        if (auto self = handle.lock()) {
            for (auto& l : ls) {
                try {
                    l(*self, kAudioQueueProperty_IsRunning);
                } catch (const std::exception& e) {
                    ns::Log::error("audio", std::string("queue listener threw: ") + e.what());
                }
            }
        }
        lk.lock();
    }

    void loop() {
        std::unique_lock lk(m);
        while (true) {
            cv.wait(lk, [&] { return wakeable(); });
            if (disposed) break;
            if (dropCurrent) {
                dropCurrent = false;
                if (current) current->storage->enqueued = false;
                current.reset();
                pcm.clear();
                continue;
            }
            if (!sinkOps.empty()) {
                const SinkOp op = sinkOps.front();
                sinkOps.pop_front();
                AudioSink* s = sink.get();
                lk.unlock();
                if (s) {
                    if (op == SinkOp::Pause) s->pause();
                    if (op == SinkOp::Resume) s->resume();
                    if (op == SinkOp::Discard) s->discard();
                }
                lk.lock();
                continue;
            }
            if (runningEvents > 0) {
                notifyRunning(lk);
                continue;
            }
            // Running from here on.
            if (!current) {
                if (!queue.empty()) {
                    current = std::move(queue.front());
                    queue.pop_front();
                    lk.unlock();
                    decodeCurrent();
                    lk.lock();
                    continue;
                }
                if (stopping) {
                    AudioSink* s = sink.get();
                    lk.unlock();
                    if (s) s->drain();
                    lk.lock();
                    stopping = false;
                    if (run == Run::Running) run = Run::Stopped;
                    if (running) {
                        running = false;
                        ++runningEvents;
                    }
                    if (disposeWhenStopped) {
                        if (runningEvents > 0) notifyRunning(lk);
                        disposed = true;
                    }
                    continue;
                }
                continue;
            }
            const std::size_t ch = std::size_t(outFormat.channels);
            const std::size_t total = pcm.size() / ch;
            if (pcmFrame < total) {
                std::size_t slice = total - pcmFrame;
                if (!sink->unpaced()) slice = std::min(slice, std::size_t(std::max(outFormat.sampleRate / 20, 1)));
                const float gain = volume.load();
                lk.unlock();
                const OSStatus rc = writeSlice(slice, gain);
                lk.lock();
                if (rc != noErr) ns::Log::error("audio", "the output failed while playing");
                pcmFrame += slice;
                stats.framesOutput += slice;
                continue;
            }
            AudioQueueBuffer* done = &current->storage->buffer;
            current->storage->enqueued = false;
            current.reset();
            ++stats.buffersConsumed;
            lk.unlock();
            if (auto self = handle.lock()) {
                try {
                    if (callback) callback(*self, done);
                } catch (const std::exception& e) {
                    ns::Log::error("audio", std::string("queue callback threw: ") + e.what());
                }
            }
            lk.lock();
        }
    }
};

OSStatus AudioQueue::newOutput(const AudioStreamBasicDescription& format, OutputCallback callback,
                               std::shared_ptr<AudioQueue>* outQueue) {
    if (!outQueue || !callback) return kAudioErrInvalidParameter;
    if (format.mSampleRate < 1000 || format.mSampleRate > 384000 || format.mChannelsPerFrame == 0 ||
        format.mChannelsPerFrame > 8)
        return kAudioErrUnsupportedFormat;
    if (isPcm(format)) {
        if (format.mBitsPerChannel != 16 || format.mBytesPerFrame != 2 * format.mChannelsPerFrame)
            return kAudioErrUnsupportedFormat;
    } else if (!avcodec_find_decoder(codecFor(format))) {
        return kAudioErrUnsupportedFormat;
    }
    std::shared_ptr<AudioQueue> queue(new AudioQueue());
    auto impl = std::make_shared<Impl>();
    impl->format = format;
    impl->outFormat = {int(std::lround(format.mSampleRate)), int(format.mChannelsPerFrame)};
    impl->callback = std::move(callback);
    impl->handle = queue;
    queue->impl_ = impl;
    impl->thread = std::thread([impl] { impl->loop(); });
    *outQueue = std::move(queue);
    return noErr;
}

AudioQueue::~AudioQueue() {
    if (impl_) impl_->release();
}

OSStatus AudioQueue::allocateBuffer(std::uint32_t capacity, AudioQueueBufferRef* outBuffer) {
    if (!outBuffer || capacity == 0) return kAudioErrInvalidParameter;
    std::lock_guard lock(impl_->m);
    if (impl_->disposed) return kAudioErrDisposed;
    auto storage = std::make_unique<BufferStorage>();
    storage->memory.resize(capacity);
    storage->buffer.mAudioDataBytesCapacity = capacity;
    storage->buffer.mAudioData = storage->memory.data();
    *outBuffer = &storage->buffer;
    impl_->buffers.push_back(std::move(storage));
    return noErr;
}

OSStatus AudioQueue::enqueueBuffer(AudioQueueBufferRef buffer, std::uint32_t numPacketDescriptions,
                                   const AudioStreamPacketDescription* packetDescriptions) {
    Impl& s = *impl_;
    std::lock_guard lock(s.m);
    if (s.disposed) return kAudioErrDisposed;
    auto it = std::find_if(s.buffers.begin(), s.buffers.end(), [&](auto& b) { return &b->buffer == buffer; });
    if (it == s.buffers.end() || (*it)->enqueued) return kAudioErrInvalidParameter;
    const std::uint32_t size = buffer->mAudioDataByteSize;
    if (size == 0 || size > buffer->mAudioDataBytesCapacity) return kAudioErrInvalidParameter;
    Impl::Enqueued e{it->get(), {}};
    if (!isPcm(s.format)) {
        if (numPacketDescriptions == 0 || !packetDescriptions) return kAudioErrInvalidParameter;
        for (std::uint32_t i = 0; i < numPacketDescriptions; ++i) {
            const AudioStreamPacketDescription& d = packetDescriptions[i];
            if (d.mStartOffset < 0 || d.mDataByteSize == 0 || std::uint64_t(d.mStartOffset) + d.mDataByteSize > size)
                return kAudioErrInvalidParameter;
        }
        e.descriptions.assign(packetDescriptions, packetDescriptions + numPacketDescriptions);
    } else if (size % s.format.mBytesPerFrame != 0) {
        return kAudioErrInvalidParameter;
    }
    (*it)->enqueued = true;
    s.queue.push_back(std::move(e));
    s.cv.notify_all();
    return noErr;
}

OSStatus AudioQueue::start() {
    Impl& s = *impl_;
    std::lock_guard lock(s.m);
    if (s.disposed) return kAudioErrDisposed;
    if (!s.sink) {
        const OSStatus rc = AudioOutput::openSink(s.outFormat, &s.sink);
        if (rc != noErr) return rc;
    }
    if (s.run == Impl::Run::Running) return noErr;
    if (s.run == Impl::Run::Paused) s.sinkOps.push_back(SinkOp::Resume);
    s.run = Impl::Run::Running;
    if (!s.running) {
        s.running = true;
        ++s.runningEvents;
    }
    s.cv.notify_all();
    return noErr;
}

OSStatus AudioQueue::pause() {
    Impl& s = *impl_;
    std::lock_guard lock(s.m);
    if (s.disposed) return kAudioErrDisposed;
    if (s.run == Impl::Run::Running) {
        s.run = Impl::Run::Paused;
        s.sinkOps.push_back(SinkOp::Pause);
        s.cv.notify_all();
    }
    return noErr;
}

OSStatus AudioQueue::stop(bool immediate) {
    Impl& s = *impl_;
    std::lock_guard lock(s.m);
    if (s.disposed) return kAudioErrDisposed;
    if (!immediate && s.run == Impl::Run::Running) {
        s.stopping = true;
    } else {
        s.queue.clear();
        for (auto& b : s.buffers) b->enqueued = false;
        s.dropCurrent = true;
        s.stopping = false;
        s.run = Impl::Run::Stopped;
        if (s.sink) s.sinkOps.push_back(SinkOp::Discard);
        if (s.running) {
            s.running = false;
            ++s.runningEvents;
        }
    }
    s.cv.notify_all();
    return noErr;
}

OSStatus AudioQueue::dispose(bool immediate) {
    Impl& s = *impl_;
    if (!immediate) {
        std::lock_guard lock(s.m);
        if (s.disposed) return kAudioErrDisposed;
        if (s.run == Impl::Run::Running) {
            s.stopping = true;
            s.disposeWhenStopped = true;
            s.cv.notify_all();
            return noErr;
        }
    }
    s.release();
    return noErr;
}

OSStatus AudioQueue::setParameter(AudioQueueParameterID parameter, float value) {
    if (parameter != kAudioQueueParam_Volume || !(value >= 0.0f && value <= 1.0f)) return kAudioErrInvalidParameter;
    impl_->volume.store(value);
    return noErr;
}

float AudioQueue::parameter(AudioQueueParameterID) const { return impl_->volume.load(); }

OSStatus AudioQueue::setMagicCookie(const void* data, std::size_t size) {
    if (size > 0 && !data) return kAudioErrInvalidParameter;
    std::lock_guard lock(impl_->m);
    if (impl_->disposed) return kAudioErrDisposed;
    const auto* p = static_cast<const std::uint8_t*>(data);
    impl_->cookie.assign(p, p + size);
    return noErr;
}

OSStatus AudioQueue::addPropertyListener(AudioQueuePropertyID property, PropertyListener listener) {
    if (property != kAudioQueueProperty_IsRunning || !listener) return kAudioErrInvalidParameter;
    std::lock_guard lock(impl_->m);
    if (impl_->disposed) return kAudioErrDisposed;
    impl_->listeners.push_back(std::move(listener));
    return noErr;
}

bool AudioQueue::isRunning() const {
    std::lock_guard lock(impl_->m);
    return impl_->running;
}

AudioQueue::Statistics AudioQueue::statistics() const {
    std::lock_guard lock(impl_->m);
    return impl_->stats;
}

const AudioStreamBasicDescription& AudioQueue::format() const { return impl_->format; }

}  // namespace au
