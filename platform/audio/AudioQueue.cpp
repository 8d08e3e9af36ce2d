/*
 * Plays client buffers through one worker thread per queue, which takes enqueued buffers in order
 * and turns each into signed 16-bit samples. PCM is copied as is; other formats go through a
 * decoder opened on first use from the magic cookie. The thread writes the samples to the sink in
 * slices, scaled by volume, and hands each finished buffer back through the output callback.
 * Client calls (start, pause, stop, dispose) only change state under the mutex and notify the
 * condition variable. The thread acts on that state in a fixed order (disposal, dropping the
 * current buffer, sink operations, IsRunning events, then playback) and runs callbacks and
 * listeners with the mutex released, so they may call back into the queue.
 */
#include "audio/AudioQueue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <pthread.h>

#include "audio/AudioOutput.h"
#include "audio/Decoder.h"
#include "foundation/Log.h"
#include "media/MPVolumeView.h"

namespace au {
namespace {

bool isPcm(const AudioStreamBasicDescription& f) { return f.mFormatID == kAudioFormatLinearPCM; }

// `enqueued` is true while the buffer waits in the queue or is being played; enqueueBuffer refuses
// it until the thread or an immediate stop clears it. Each storage is held through a unique_ptr,
// so the buffer pointer handed to the client stays valid as `buffers` grows.
struct BufferStorage {
    AudioQueueBuffer buffer;
    std::vector<std::uint8_t> memory;
    bool enqueued = false;
};

// Sink calls requested by client methods but carried out by the queue's thread, outside the lock,
// in the order they were requested.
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
    // `run` is the play state the thread obeys. `running` is the IsRunning property, which turns
    // false only once a stop has completed.
    enum class Run { Stopped, Running, Paused } run = Run::Stopped;
    bool stopping = false;            // play out, then stop
    bool disposeWhenStopped = false;  // dispose(false)
    bool disposed = false;
    bool running = false;  // the IsRunning property
    // Changes of `running` not yet reported to listeners; the thread reports them one at a time.
    int runningEvents = 0;
    // Set by an immediate stop, so that the thread forgets its partly played buffer without
    // calling back with it.
    bool dropCurrent = false;
    std::deque<SinkOp> sinkOps;
    std::vector<std::uint8_t> cookie;
    std::atomic<float> volume{1.0f};
    std::unique_ptr<AudioSink> sink;
    Statistics stats;

    std::mutex threadMutex;
    std::thread thread;

    // Owned by the queue's thread.
    std::unique_ptr<detail::Decoder> decoder;
    bool decoderFailed = false;
    // The buffer being played. `pcm` holds its samples and `pcmFrame` the first frame not yet
    // written.
    std::optional<Enqueued> current;
    detail::PcmBuffer pcm;
    std::size_t pcmFrame = 0;
    std::vector<std::int16_t> scaled;

    ~Impl() {
        // The thread was joined or detached by release().
    }

    // Something for the thread to act on other than playing on: ends a
    // wait for the output's pacing.
    bool interrupted() const {
        // Unlike wakeable(), this is also true when `run` leaves Running, so a pause ends a pacing
        // wait at once.
        return disposed || runningEvents > 0 || !sinkOps.empty() || dropCurrent || run != Run::Running;
    }

    // Waits what the output asks before it takes more (outputs without a
    // device), waking early for control; true when it waited.
    bool waitForOutput(std::unique_lock<std::mutex>& lk, std::chrono::nanoseconds delay) {
        // A zero or negative delay returns false, and the caller writes without waiting.
        if (delay <= std::chrono::nanoseconds::zero()) return false;
        // This may return before the delay has passed; it still returns true, and the caller loops
        // to look at the state and ask for the delay again.
        cv.wait_for(lk, delay, [&] { return interrupted(); });
        return true;
    }

    // The loop's wait predicate. While paused or stopped with no control pending, the thread
    // sleeps even with buffers enqueued.
    bool wakeable() const {
        return disposed || runningEvents > 0 || !sinkOps.empty() || dropCurrent ||
               (run == Run::Running && (current || !queue.empty() || stopping));
    }

    // Sets `disposed` and empties the queue so that the loop breaks at its next wake.
    void release() {
        {
            std::lock_guard lock(m);
            disposed = true;
            queue.clear();
        }
        cv.notify_all();
        // threadMutex keeps two releases (dispose, then the destructor) from acting on the thread
        // at once; the second finds it no longer joinable.
        std::lock_guard lock(threadMutex);
        if (!thread.joinable()) return;
        // A thread cannot join itself, so a dispose from its own callback detaches it. The
        // thread's lambda keeps Impl alive until the loop returns.
        if (std::this_thread::get_id() == thread.get_id())
            thread.detach();  // disposed from its own callback: the loop ends when it returns
        else
            thread.join();
    }

    // Runs on the queue's thread without the mutex, taking it only to copy the cookie and add to
    // the statistics.
    void decodeCurrent() {
        pcm.clear();
        pcmFrame = 0;
        const auto* data = static_cast<const std::uint8_t*>(current->storage->buffer.mAudioData);
        const std::uint32_t size = current->storage->buffer.mAudioDataByteSize;
        std::uint64_t decoded = 0, errors = 0;
        if (isPcm(format)) {
            // PCM is copied sample by sample. For example, 4096 bytes of stereo gives 2048
            // samples, which is 1024 frames.
            std::memcpy(pcm.extend(size / 2), data, (size / 2) * 2);
            // Counts packets as bytes per packet, with a floor of 1 so that a zero field does not
            // divide by zero.
            decoded = size / std::max<std::uint32_t>(format.mBytesPerPacket, 1);
        } else {
            // The decoder is opened once. A failed open is remembered, so later packets count as
            // errors instead of retrying.
            if (!decoder && !decoderFailed) {
                std::vector<std::uint8_t> c;
                {
                    std::lock_guard lock(m);
                    c = cookie;
                }
                std::string why;
                decoder = detail::makeDecoder(format, c, outFormat, &why);
                if (!decoder) {
                    decoderFailed = true;
                    ns::Log::error("audio", "the decoder could not be opened: " + why);
                }
            }
            // Each packet is decoded on its own and appended to `pcm`. A packet that fails is
            // counted as an error, and its sound is skipped.
            for (const AudioStreamPacketDescription& d : current->descriptions) {
                if (decoder && decoder->decode(data + d.mStartOffset, d.mDataByteSize, pcm))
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
        // Scales each sample by the gain, rounds it and clamps it to the 16-bit range; for
        // example, 1000 at gain 0.25 becomes 250.
        const std::size_t ch = std::size_t(outFormat.channels);
        const std::int16_t* src = pcm.data() + pcmFrame * ch;
        // At a gain of exactly 1 the decoded samples go straight to the sink, without a copy.
        if (gain == 1.0f) return sink->write(src, frames);
        scaled.resize(frames * ch);
        for (std::size_t i = 0; i < frames * ch; ++i) {
            const long v = std::lrint(float(src[i]) * gain);
            scaled[i] = std::int16_t(std::clamp<long>(v, -32768, 32767));
        }
        return sink->write(scaled.data(), frames);
    }

    // Consumes one pending event. It copies the listeners and unlocks, so listeners may call queue
    // methods that take the mutex. If the queue is already destroyed, no listener runs. Only
    // exceptions derived from std::exception are caught and logged.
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
            // Handled before sink operations, so the current buffer is gone before the Discard
            // queued by the same stop runs.
            if (dropCurrent) {
                dropCurrent = false;
                if (current) current->storage->enqueued = false;
                current.reset();
                pcm.clear();
                continue;
            }
            // One operation per pass; each `continue` lets disposal and drops take precedence over
            // the next one.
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
            // Events come after sink operations, so listeners learn of a stop after the sink has
            // discarded.
            if (runningEvents > 0) {
                notifyRunning(lk);
                continue;
            }
            // Running from here on.
            if (!current) {
                // Decodes outside the lock, so client calls are not held up by decoding.
                if (!queue.empty()) {
                    current = std::move(queue.front());
                    queue.pop_front();
                    lk.unlock();
                    decodeCurrent();
                    lk.lock();
                    continue;
                }
                if (stopping) {
                    // For paced outputs, waits out the playout delay first. An early wake loops
                    // back, and once the delay is about zero the code goes on to drain.
                    if (sink && waitForOutput(lk, sink->playoutDelay())) continue;
                    AudioSink* s = sink.get();
                    lk.unlock();
                    if (s) s->drain();
                    lk.lock();
                    stopping = false;
                    // A pause made while draining leaves `run` at Paused.
                    if (run == Run::Running) run = Run::Stopped;
                    if (running) {
                        running = false;
                        ++runningEvents;
                    }
                    if (disposeWhenStopped) {
                        // Reports the event now, because `disposed` makes the next pass break
                        // before the event branch would run.
                        if (runningEvents > 0) notifyRunning(lk);
                        disposed = true;
                    }
                    continue;
                }
                // Running with nothing to play; wakeable() is now false, so the thread sleeps
                // until more arrives.
                continue;
            }
            const std::size_t ch = std::size_t(outFormat.channels);
            const std::size_t total = pcm.size() / ch;
            if (pcmFrame < total) {
                // After a pacing wait the state is looked at again, since control may have woken
                // it.
                if (waitForOutput(lk, sink->pacingDelay())) continue;
                std::size_t slice = total - pcmFrame;
                if (sink->blocksWhileFull()) {
                    const std::size_t period = sink->writeSliceFrames();
                    // A blocking output takes one period at a time, or a twentieth of a second
                    // when it reports no period: 2205 frames at 44100 Hz.
                    slice = std::min(slice, period > 0 ? period : std::size_t(std::max(outFormat.sampleRate / 20, 1)));
                }
                // The queue's own volume under the device's output volume (the
                // system mixer, which casting turns down).
                const float gain = volume.load() * media::SystemVolume::outputVolume();
                lk.unlock();
                const OSStatus rc = writeSlice(slice, gain);
                lk.lock();
                // A failed write is logged and the slice is still counted as played, so playback
                // moves on instead of retrying.
                if (rc != noErr) ns::Log::error("audio", "the output failed while playing");
                pcmFrame += slice;
                stats.framesOutput += slice;
                continue;
            }
            AudioQueueBuffer* done = &current->storage->buffer;
            // Cleared before the callback, so the callback can enqueue the same buffer again.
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

// Accepts 1000 to 384000 Hz and 1 to 8 channels. PCM must be 16-bit interleaved (4 bytes per frame
// for stereo); other formats must have a decoder available. The sink is not opened here but on the
// first start.
OSStatus AudioQueue::newOutput(const AudioStreamBasicDescription& format, OutputCallback callback,
                               std::shared_ptr<AudioQueue>* outQueue) {
    if (!outQueue || !callback) return kAudioErrInvalidParameter;
    if (format.mSampleRate < 1000 || format.mSampleRate > 384000 || format.mChannelsPerFrame == 0 ||
        format.mChannelsPerFrame > 8)
        return kAudioErrUnsupportedFormat;
    if (isPcm(format)) {
        if (format.mBitsPerChannel != 16 || format.mBytesPerFrame != 2 * format.mChannelsPerFrame)
            return kAudioErrUnsupportedFormat;
    } else if (const OSStatus rc = detail::decoderAvailable(format); rc != noErr) {
        return rc;
    }
    std::shared_ptr<AudioQueue> queue(new AudioQueue());
    auto impl = std::make_shared<Impl>();
    impl->format = format;
    // The output rate is the format's rate rounded, for example 44100.0 to 44100.
    impl->outFormat = {int(std::lround(format.mSampleRate)), int(format.mChannelsPerFrame)};
    impl->callback = std::move(callback);
    impl->handle = queue;
    queue->impl_ = impl;
    // The lambda holds a shared_ptr to Impl, so a detached thread keeps it alive after the
    // AudioQueue is gone.
    impl->thread = std::thread([impl] {
        // Named, so that profiles and /proc tell the audio thread apart.
        ::pthread_setname_np(::pthread_self(), "audio queue");
        impl->loop();
    });
    *outQueue = std::move(queue);
    return noErr;
}

AudioQueue::~AudioQueue() {
    if (impl_) impl_->release();
}

// Buffers are only freed with the Impl; a capacity of zero is refused.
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

// The buffer must belong to this queue, not be enqueued already, and carry between 1 byte and its
// capacity. Compressed data needs packet descriptions that each lie within that size; PCM must
// hold whole frames.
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
            // The 64-bit sum keeps offset plus size from overflowing. A packet at offset 4000 of
            // 200 bytes in a 4096-byte buffer is refused.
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
    // The sink is opened under the lock. If that fails, nothing else changes and a later start
    // tries again.
    if (!s.sink) {
        const OSStatus rc = AudioOutput::openSink(s.outFormat, &s.sink);
        if (rc != noErr) return rc;
    }
    if (s.run == Impl::Run::Running) return noErr;
    // A start from Paused queues Resume. `running` stayed true through the pause, so no event is
    // raised.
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
    // Only a running queue pauses; `running` stays true.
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
    // Only a running queue plays out. A stop while paused or stopped takes the immediate path,
    // even when not asked to.
    if (!immediate && s.run == Impl::Run::Running) {
        s.stopping = true;
    } else {
        s.queue.clear();
        // This also clears the current buffer's flag, since dropCurrent makes the thread forget it
        // without calling back.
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
        // Deferred only while Running; a paused or stopped queue is released at once.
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
    // The negated range test also refuses NaN.
    if (parameter != kAudioQueueParam_Volume || !(value >= 0.0f && value <= 1.0f)) return kAudioErrInvalidParameter;
    impl_->volume.store(value);
    return noErr;
}

// The parameter ID is not checked; the volume is always returned.
float AudioQueue::parameter(AudioQueueParameterID) const { return impl_->volume.load(); }

OSStatus AudioQueue::setMagicCookie(const void* data, std::size_t size) {
    if (size > 0 && !data) return kAudioErrInvalidParameter;
    std::lock_guard lock(impl_->m);
    if (impl_->disposed) return kAudioErrDisposed;
    const auto* p = static_cast<const std::uint8_t*>(data);
    // The cookie is read only when the decoder is first opened, so a change after the first
    // compressed buffer has no effect. A size of 0 empties it.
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

// True from a start until a stop has completed.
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
