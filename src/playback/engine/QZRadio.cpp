#include "playback/engine/QZRadio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "foundation/Log.h"
#include "foundation/RunLoop.h"

namespace vantuo {

namespace {

constexpr std::string_view kErrorNames[] = {
    "kRadioErrorNone",
    "kRadioErrorPlaylistParsing",
    "kRadioErrorPlaylistMMSStreamDetected",
    "kRadioErrorFileStreamGetProperty",
    "kRadioErrorFileStreamOpen",
    "kRadioErrorAudioQueueCreate",
    "kRadioErrorAudioQueueBufferCreate",
    "kRadioErrorAudioQueueEnqueue",
    "kRadioErrorAudioQueueStart",
    "kRadioErrorDecoding",
    "kRadioErrorHostNotReachable",
    "kRadioErrorNetworkError",
};

// The radio whose lock queue the calling thread holds, if any.
thread_local const QZRadio* t_lockHolder = nullptr;
// The radio whose audio-queue callback this thread is running, if any, and
// how many of its callbacks are nested here.
thread_local const QZRadio* t_callbackRadio = nullptr;
thread_local int t_callbackDepth = 0;
// A radio destroyed from inside one of its own callbacks on this thread: the
// callbacks still on the stack must not touch it any more.
thread_local const QZRadio* t_destroyedRadio = nullptr;

// Hooks of a concrete radio run on the main thread, and never inside a
// block of the lock queue (they may take the queue down).
bool hooksRunHere() { return ns::RunLoop::isMainThread() && t_lockHolder == nullptr; }

// PCM arrives without packet descriptions; the FIFO keeps it in packets of
// whole frames of about this size.
constexpr std::uint32_t kPcmPacketBytes = 4096;
// The FIFO's high-water mark lies this many buffer units above the start
// threshold; the reader is asked to read again this many units below it.
constexpr std::uint64_t kHeadroomUnits = 20;
constexpr std::uint64_t kResumeUnits = 4;
// Past this many high-water marks the oldest packets are dropped, so that a
// reader that does not slow down cannot fill memory.
constexpr std::uint64_t kHardLimitFactor = 4;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

void runOnMain(std::weak_ptr<QZRadio> weak, std::function<void(QZRadio&)> block) {
    ns::DispatchQueue::main()->async([weak = std::move(weak), block = std::move(block)] {
        if (auto self = weak.lock()) {
            try {
                block(*self);
            } catch (const std::exception& e) {
                ns::Log::error("radio", std::string("main-queue block threw: ") + e.what());
            }
        }
    });
}

// Fills a queue buffer of a format with packet descriptions with whole
// packets from the head of the FIFO, as many as fit.
void fillWithPackets(QZQueueBuffer& record, QZAudioQueue& fifo, au::AudioQueueBuffer& buffer) {
    auto* data = static_cast<std::uint8_t*>(buffer.mAudioData);
    const std::uint32_t capacity = buffer.mAudioDataBytesCapacity;
    while (record.packetDescriptionCount_ < QZQueueBuffer::kMaxPacketDescriptions) {
        QZAudioPacket* packet = fifo.peak();
        if (!packet) break;
        if (packet->length() + buffer.mAudioDataByteSize >= capacity) {
            if (buffer.mAudioDataByteSize == 0) {
                // It can never fit: left in place it would stall the stream
                // for good.
                ns::Log::warning("radio", "a packet larger than a queue buffer was dropped");
                fifo.pop();
                continue;
            }
            break;
        }
        std::memcpy(data + buffer.mAudioDataByteSize, packet->data().data(), packet->length());
        au::AudioStreamPacketDescription d = packet->audioDescription();
        d.mStartOffset = buffer.mAudioDataByteSize;
        record.packetDescriptions_[record.packetDescriptionCount_++] = d;
        buffer.mAudioDataByteSize += std::uint32_t(packet->length());
        fifo.pop();
    }
}

// Fills a queue buffer of a constant-rate format with bytes from the head of
// the FIFO, splitting the last packet.
void fillWithBytes(QZAudioQueue& fifo, au::AudioQueueBuffer& buffer) {
    auto* data = static_cast<std::uint8_t*>(buffer.mAudioData);
    const std::uint32_t capacity = buffer.mAudioDataBytesCapacity;
    while (buffer.mAudioDataByteSize < capacity) {
        QZAudioPacket* packet = fifo.peak();
        if (!packet) break;
        const std::uint64_t before = packet->remainingLength();
        const std::int64_t n = packet->copyToBuffer(data + buffer.mAudioDataByteSize, capacity - buffer.mAudioDataByteSize);
        buffer.mAudioDataByteSize += std::uint32_t(n);
        if (std::uint64_t(n) == before)
            fifo.pop();
        else
            fifo.consumedFromHead(std::uint64_t(n));
    }
}

}  // namespace

std::string_view QZRadioErrorName(int error) {
    if (error >= 0 && error <= kRadioErrorNetworkError) return kErrorNames[error];
    return "kRadioErrorUnknown";
}

QZRadio::QZRadio(ns::URL url) : url_(std::move(url)) {
    playerState_.audioQueue_ = std::make_unique<QZAudioQueue>();
    for (auto& record : playerState_.queueBuffers_) record = std::make_unique<QZQueueBuffer>();
    lockQueue_ = ns::DispatchQueue::serial("lockQueue");
}

QZRadio::~QZRadio() {
    // Nothing may refill any more; then the queue's thread ends before the
    // fields it reads go away.
    playerState_.paused_ = true;
    au::AudioQueueRef queue;
    {
        std::lock_guard lock(queueMutex_);
        queue = std::move(playerState_.queue_);
    }
    if (queue) queue->dispose(true);
    // A queue the radio has already let go of (stopped at the end of a drain,
    // or disposed of from its own thread) may still be inside one of the
    // radio's callbacks on its thread: wait until it has left.
    const int own = t_callbackRadio == this ? t_callbackDepth : 0;
    for (int running = callbacksRunning_.load(); running > own; running = callbacksRunning_.load())
        callbacksRunning_.wait(running);
    if (own > 0) t_destroyedRadio = this;
}

// Marks a callback of an audio queue running the radio's code.
class QZRadio::CallbackScope {
public:
    explicit CallbackScope(QZRadio& radio)
        : radio_(radio), previous_(t_callbackRadio), previousDepth_(t_callbackDepth) {
        radio_.callbacksRunning_.fetch_add(1);
        t_callbackDepth = previous_ == &radio_ ? previousDepth_ + 1 : 1;
        t_callbackRadio = &radio_;
    }
    ~CallbackScope() {
        t_callbackRadio = previous_;
        t_callbackDepth = previousDepth_;
        if (t_destroyedRadio == &radio_) {
            // Gone while this callback ran; the outermost of its callbacks
            // forgets it, as the address may be reused.
            if (previous_ != &radio_) t_destroyedRadio = nullptr;
            return;
        }
        radio_.callbacksRunning_.fetch_sub(1);
        radio_.callbacksRunning_.notify_all();
    }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    QZRadio& radio_;
    const QZRadio* previous_;
    int previousDepth_;
};

au::AudioFileTypeID QZRadio::fileTypeHintForContentType(const std::optional<std::string>& contentType) {
    if (!contentType) return 0;
    if (equalsIgnoringCase(*contentType, "audio/mpeg")) return au::kAudioFileMP3Type;
    if (equalsIgnoringCase(*contentType, "audio/aac") || equalsIgnoringCase(*contentType, "audio/aacp"))
        return au::kAudioFileAAC_ADTSType;
    return 0;
}

void QZRadio::setBufferInSeconds(unsigned seconds) {
    playerState_.bufferInSeconds_ = seconds == 0 ? 2 : 2 * std::uint64_t(std::min(seconds, 30u));
}

void QZRadio::setVolume(float volume) {
    const float v = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    playerState_.gain_ = v;
    if (auto queue = currentQueue()) queue->setParameter(au::kAudioQueueParam_Volume, v);
}

au::AudioQueueRef QZRadio::currentQueue() const {
    std::lock_guard lock(queueMutex_);
    return playerState_.queue_;
}

void QZRadio::setQueue(au::AudioQueueRef queue) {
    std::lock_guard lock(queueMutex_);
    playerState_.queue_ = std::move(queue);
}

std::uint64_t QZRadio::queuedPacketBytes() const {
    std::uint64_t bytes = 0;
    const_cast<QZRadio*>(this)->withLock([&] { bytes = playerState_.audioQueue_->byteCount(); });
    return bytes;
}

void QZRadio::withLock(const std::function<void()>& block) {
    if (t_lockHolder == this || lockQueue_->isCurrent()) {
        block();
        return;
    }
    // As the platform does for a synchronous block on an idle serial queue,
    // the block runs on the calling thread while it holds the queue: a hand-
    // over to the queue's thread and back would cost two thread switches per
    // refill, several times a second for as long as a stream plays.
    std::lock_guard lock(lockQueueMutex_);
    const QZRadio* previous = t_lockHolder;
    t_lockHolder = this;
    try {
        block();
    } catch (...) {
        t_lockHolder = previous;
        throw;
    }
    t_lockHolder = previous;
}

void QZRadio::sendToDelegate(std::function<void(QZRadioDelegate&, const std::shared_ptr<QZRadio>&)> message) {
    std::weak_ptr<QZRadio> weak = weak_from_this();
    ns::DispatchQueue::main()->async([weak, message = std::move(message)] {
        auto self = weak.lock();
        if (!self) return;
        auto delegate = self->delegate_.lock();
        if (!delegate) return;
        try {
            message(*delegate, self);
        } catch (const std::exception& e) {
            ns::Log::error("radio", std::string("delegate threw: ") + e.what());
        }
    });
}

void QZRadio::publishTitle(std::string title) {
    runOnMain(weak_from_this(), [title = std::move(title)](QZRadio& r) {
        r.radioTitle_ = title;
        if (auto delegate = r.delegate_.lock()) delegate->radioTitleChanged(r.shared_from_this());
    });
}

void QZRadio::releaseAfterLockQueue() {
    auto self = shared_from_this();
    lockQueue_->async([self]() mutable {
        // The last reference goes on the main queue, never on the lock queue
        // itself, whose thread the radio's destructor must not be running on.
        ns::DispatchQueue::main()->async([self = std::move(self)]() mutable { self.reset(); });
    });
}

void QZRadio::setState(int state) {
    int previous = radioState_.load();
    do {
        if (previous == state) return;
    } while (!radioState_.compare_exchange_weak(previous, state));

    if (state == kRadioStateError) {
        playerState_.totalBytes_ = 0;
        playerState_.started_ = false;
        playerState_.playing_ = false;
        playerState_.paused_ = false;
        playerState_.buffering_ = false;
        if (hooksRunHere())
            tearDownConnectionForError();
        else
            runOnMain(weak_from_this(), [](QZRadio& r) { r.tearDownConnectionForError(); });
        dismissQueue();
    }
    sendToDelegate([](QZRadioDelegate& d, const std::shared_ptr<QZRadio>& r) { d.radioStateChanged(r); });
    if (hooksRunHere())
        stateDidChange(state);
    else
        runOnMain(weak_from_this(), [state](QZRadio& r) { r.stateDidChange(state); });
}

// --- Parser --------------------------------------------------------------

bool QZRadio::openAudioFileStream(au::AudioFileTypeID fileTypeHint) {
    std::unique_ptr<au::AudioFileStream> stream;
    const au::OSStatus rc = au::AudioFileStream::open(
        [this](au::AudioFileStream& s, au::AudioFileStreamPropertyID property, std::uint32_t& flags) {
            handlePropertyChange(s, property, flags);
        },
        [this](std::uint32_t numberBytes, std::uint32_t numberPackets, const void* inputData,
               const au::AudioStreamPacketDescription* descriptions) {
            handlePacket(numberBytes, numberPackets, inputData, descriptions);
        },
        fileTypeHint, &stream);
    if (rc != au::noErr) return false;
    playerState_.streamID_ = std::move(stream);
    producedPackets_ = false;
    // A new stream: a playable format chosen for the previous one no longer
    // applies.
    highQualityFormat_ = false;
    return true;
}

void QZRadio::appendAudioData(const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const auto blockSize = std::size_t(std::max(playerState_.bufferSize_.load(), 1));
        const std::size_t room = blockSize > audioData_.size() ? blockSize - audioData_.size() : 0;
        const std::size_t take = std::min(size, room);
        audioData_.insert(audioData_.end(), bytes, bytes + take);
        bytes += take;
        size -= take;
        if (audioData_.size() >= blockSize) {
            // Taken out first: the parser's callbacks may reach code that
            // looks at the accumulator.
            std::vector<std::uint8_t> block;
            block.swap(audioData_);
            if (playerState_.streamID_) playerState_.streamID_->parseBytes(block.data(), block.size(), 0);
            block.clear();
            if (audioData_.empty()) audioData_.swap(block);  // keep the allocation
        }
    }
}

void QZRadio::handlePropertyChange(au::AudioFileStream& stream, au::AudioFileStreamPropertyID property,
                                   std::uint32_t&) {
    if (property == au::kAudioFileStreamProperty_FormatList) {
        const auto list = stream.formatList();
        if (auto index = au::firstPlayableFormatFromList(list)) {
            highQualityFormat_ = true;
            hqASBD_ = list[*index].mASBD;
        }
        return;
    }
    if (property != au::kAudioFileStreamProperty_ReadyToProducePackets) return;

    const auto format = stream.dataFormat();
    if (!format) {
        radioError_ = kRadioErrorFileStreamGetProperty;
        setState(kRadioStateError);
        return;
    }
    playerState_.audioFormat_ = highQualityFormat_ ? hqASBD_ : *format;
    const au::AudioStreamBasicDescription& asbd = playerState_.audioFormat_;

    // A queue left by a pause before it started is replaced; it never ran,
    // so none of its callbacks can be running.
    if (auto old = currentQueue()) {
        setQueue(nullptr);
        old->dispose(true);
    }
    au::AudioQueueRef queue;
    au::OSStatus rc = au::AudioQueue::newOutput(
        asbd,
        [this](au::AudioQueue& q, au::AudioQueueBufferRef b) {
            CallbackScope scope(*this);
            handlePlayCallback(q, b);
        },
        &queue);
    if (rc == au::noErr)
        rc = queue->addPropertyListener(au::kAudioQueueProperty_IsRunning,
                                        [this](au::AudioQueue& q, au::AudioQueuePropertyID id) {
                                            CallbackScope scope(*this);
                                            handleQueuePropertyChange(q, id);
                                        });
    if (rc != au::noErr) {
        ns::Log::warning("radio", "no audio queue for the stream's format");
        radioError_ = kRadioErrorAudioQueueCreate;
        setState(kRadioStateError);
        return;
    }
    setQueue(queue);

    std::uint32_t packetSize = asbd.mBytesPerPacket;
    if (packetSize == 0) {
        if (auto bound = stream.packetSizeUpperBound())
            packetSize = *bound;
        else if (auto maximum = stream.maximumPacketSize(); maximum && *maximum != 0)
            packetSize = *maximum;
        else
            packetSize = 1024;
    }
    if (asbd.mFramesPerPacket != 0)
        playerState_.bufferSize_ =
            int(std::ceil(asbd.mSampleRate / asbd.mFramesPerPacket * 0.5) * double(packetSize));
    else
        playerState_.bufferSize_ = 32768;

    const bool constantBitRate = asbd.mBytesPerPacket != 0 && asbd.mFramesPerPacket != 0;
    bool allocated = true;
    withLock([&] {
        for (auto& record : playerState_.queueBuffers_) {
            record->packetDescriptionCount_ = 0;
            record->packetDescriptions_.clear();
            if (!constantBitRate) record->packetDescriptions_.resize(QZQueueBuffer::kMaxPacketDescriptions);
            record->queueBuffer_ = nullptr;
            if (queue->allocateBuffer(std::uint32_t(playerState_.bufferSize_.load()), &record->queueBuffer_) !=
                au::noErr)
                allocated = false;
        }
    });
    streamImplementation_ = constantBitRate ? kStreamImplementationCBR : kStreamImplementationVBR;
    if (!allocated) {
        radioError_ = kRadioErrorAudioQueueBufferCreate;
        setState(kRadioStateError);
        return;
    }
    const auto cookie = stream.magicCookieData();
    if (!cookie.empty()) queue->setMagicCookie(cookie.data(), cookie.size());
}

// --- Packets -------------------------------------------------------------

std::uint64_t QZRadio::highWaterMark() const {
    return (playerState_.bufferInSeconds_.load() + kHeadroomUnits) * std::uint64_t(playerState_.bufferSize_.load());
}

void QZRadio::updateFullness(std::uint64_t fifoBytes) {
    const std::uint64_t high = highWaterMark();
    const std::uint64_t low = high - kResumeUnits * std::uint64_t(playerState_.bufferSize_.load());
    bool changedTo;
    if (!fifoFull_ && fifoBytes > high) {
        fifoFull_ = true;
        changedTo = true;
    } else if (fifoFull_ && fifoBytes < low) {
        fifoFull_ = false;
        changedTo = false;
    } else {
        return;
    }
    if (hooksRunHere())
        audioBufferFullChanged(changedTo);
    else
        runOnMain(weak_from_this(), [changedTo](QZRadio& r) { r.audioBufferFullChanged(changedTo); });
}

void QZRadio::handlePacket(std::uint32_t numberBytes, std::uint32_t numberPackets, const void* inputData,
                           const au::AudioStreamPacketDescription* packetDescriptions) {
    const auto* bytes = static_cast<const std::uint8_t*>(inputData);
    if (numberBytes > 0) producedPackets_ = true;
    std::uint64_t fifoBytes = 0;
    withLock([&] {
        QZAudioQueue& fifo = *playerState_.audioQueue_;
        auto add = [&](std::int64_t offset, std::uint32_t size, std::uint32_t frames) {
            auto packet = std::make_unique<QZAudioPacket>(bytes + offset, size);
            packet->setAudioDescription({0, frames, size});
            fifo.addPacket(std::move(packet));
            playerState_.totalBytes_ += size;
        };
        if (packetDescriptions) {
            for (std::uint32_t i = 0; i < numberPackets; ++i) {
                const auto& d = packetDescriptions[i];
                if (d.mStartOffset < 0 || std::uint64_t(d.mStartOffset) + d.mDataByteSize > numberBytes) continue;
                add(d.mStartOffset, d.mDataByteSize, d.mVariableFramesInPacket);
            }
        } else {
            // Constant-size packets without descriptions: kept in pieces of
            // whole packets.
            const std::uint32_t packetBytes =
                std::max<std::uint32_t>(playerState_.audioFormat_.mBytesPerPacket, 1);
            const std::uint32_t piece = std::max(packetBytes, kPcmPacketBytes - kPcmPacketBytes % packetBytes);
            for (std::uint32_t at = 0; at < numberBytes; at += piece) add(at, std::min(piece, numberBytes - at), 0);
        }
        const std::uint64_t limit = kHardLimitFactor * highWaterMark();
        while (fifo.byteCount() > limit && fifo.count() > 1) {
            if (!warnedFifoOverflow_) {
                warnedFifoOverflow_ = true;
                ns::Log::warning("radio", "the packet queue overflowed: the oldest audio is dropped");
            }
            fifo.pop();
        }
        fifoBytes = fifo.byteCount();
    });
    updateFullness(fifoBytes);

    const std::uint64_t threshold =
        playerState_.bufferInSeconds_.load() * std::uint64_t(std::max(playerState_.bufferSize_.load(), 0));
    if (playerState_.paused_ || playerState_.totalBytes_ <= threshold) return;
    if (!playerState_.started_) {
        playerState_.buffering_ = false;
        fillQueueBuffers();
        startQueue();
    } else if (playerState_.buffering_) {
        playerState_.buffering_ = false;
        stopBufferTimer();
        fillQueueBuffers();
        startQueue();
    }
}

// --- Queue ---------------------------------------------------------------

void QZRadio::fillQueueBuffers() {
    auto queue = currentQueue();
    if (!queue) return;
    buffersInUse_ = 3;
    for (std::size_t i = 0; i < playerState_.queueBuffers_.size(); ++i) {
        au::AudioQueueBufferRef buffer = nullptr;
        withLock([&] { buffer = playerState_.queueBuffers_[i]->queueBuffer_; });
        if (buffer) handlePlayCallback(*queue, buffer);
    }
}

void QZRadio::startQueue() {
    auto queue = currentQueue();
    if (!queue) return;
    queue->setParameter(au::kAudioQueueParam_Volume, playerState_.gain_.load());
    // Started on the lock queue, so that a refill that finds the audio run
    // dry at once reports its state 2 after this state 3, not before.
    bool started = false;
    withLock([&] {
        started = queue->start() == au::noErr;
        if (!started) return;
        playerState_.started_ = true;
        playerState_.playing_ = true;
        setState(kRadioStatePlaying);
    });
    if (!started) {
        radioError_ = kRadioErrorAudioQueueStart;
        setState(kRadioStateError);
    }
}

void QZRadio::handlePlayCallback(au::AudioQueue& queue, au::AudioQueueBufferRef buffer) {
    if (playerState_.paused_) return;
    bool enqueueFailed = false, underrun = false, drain = false, restart = false;
    std::uint64_t fifoBytes = 0;
    withLock([&] {
        QZQueueBuffer* record = nullptr;
        for (auto& r : playerState_.queueBuffers_)
            if (r->queueBuffer_ == buffer) record = r.get();
        if (!record) return;
        QZAudioQueue& fifo = *playerState_.audioQueue_;
        buffer->mAudioDataByteSize = 0;
        record->packetDescriptionCount_ = 0;
        const bool variable = !record->packetDescriptions_.empty();

        if (variable)
            fillWithPackets(*record, fifo, *buffer);
        else
            fillWithBytes(fifo, *buffer);
        fifoBytes = fifo.byteCount();

        --buffersInUse_;
        if (buffer->mAudioDataByteSize > 0) {
            const au::OSStatus rc =
                queue.enqueueBuffer(buffer, variable ? record->packetDescriptionCount_ : 0,
                                    variable ? record->packetDescriptions_.data() : nullptr);
            if (rc != au::noErr) {
                enqueueFailed = true;
                return;
            }
            ++buffersInUse_;
            if (playerState_.buffering_ && buffersInUse_ >= 2) {
                playerState_.buffering_ = false;
                restart = true;
            }
        }
        if (buffersInUse_ == 0 && !playerState_.buffering_) {
            if (connectionFinished_) {
                waitForEmptyBuffers_ = true;
                drain = true;
            } else {
                queue.pause();
                playerState_.totalBytes_ = 0;
                playerState_.buffering_ = true;
                setState(kRadioStateBuffering);
                underrun = true;
            }
        }
    });
    updateFullness(fifoBytes);

    if (enqueueFailed) {
        // A queue being taken down by a pause or a new format refuses
        // buffers; that is no error of the stream.
        if (!playerState_.paused_ && currentQueue().get() == &queue) {
            radioError_ = kRadioErrorAudioQueueEnqueue;
            setState(kRadioStateError);
        }
        return;
    }
    if (!underrun && !drain && !restart) return;
    // What this refill saw is news only while its queue is still the radio's
    // and nothing paused it meanwhile: a pause that dismissed the queue (say,
    // for a dropped connection, to wait for the network) may have run on the
    // main queue between this refill and its blocks, and a stale underrun
    // timer or drain would then stop the radio while it waits.
    const au::AudioQueueRef current = currentQueue();
    if (current.get() != &queue) return;
    const std::weak_ptr<au::AudioQueue> refilled = current;
    auto onMainIfStillCurrent = [&](std::function<void(QZRadio&)> block) {
        runOnMain(weak_from_this(), [refilled, block = std::move(block)](QZRadio& r) {
            const au::AudioQueueRef now = r.currentQueue();
            if (r.playerState_.paused_ || !now || now != refilled.lock()) return;
            block(r);
        });
    };
    if (underrun) onMainIfStillCurrent([](QZRadio& r) { r.startBufferTimerWithTimeout(10); });
    if (drain) onMainIfStillCurrent([](QZRadio& r) { r.pause(); });
    if (restart) {
        // Filling all buffers runs each refill on the lock queue, which this
        // refill may be holding from the queue's thread: restart from the
        // main queue instead.
        onMainIfStillCurrent([](QZRadio& r) {
            r.stopBufferTimer();
            // Buffers still enqueued must not be filled again under the queue.
            if (r.buffersInUse_ == 0) r.fillQueueBuffers();
            r.startQueue();
        });
    }
}

void QZRadio::freeDescriptionArrays() {
    withLock([&] {
        for (auto& record : playerState_.queueBuffers_) {
            record->packetDescriptions_.clear();
            record->packetDescriptions_.shrink_to_fit();
            record->packetDescriptionCount_ = 0;
        }
    });
}

void QZRadio::dismissQueue() {
    auto queue = currentQueue();
    if (!queue) return;
    if (playerState_.playing_) {
        const bool draining = waitForEmptyBuffers_;
        queue->stop(!draining);
        if (draining) return;  // the end of the drain forgets the queue
    }
    setQueue(nullptr);
    queue->dispose(true);
    freeDescriptionArrays();
    streamImplementation_ = kStreamImplementationUnknown;
}

void QZRadio::handleQueuePropertyChange(au::AudioQueue& queue, au::AudioQueuePropertyID property) {
    if (property != au::kAudioQueueProperty_IsRunning) return;
    if (!waitForEmptyBuffers_ || !playerState_.playing_) return;
    if (queue.isRunning()) return;
    playerState_.playing_ = false;
    playerState_.paused_ = true;
    au::AudioQueueRef stopped;
    {
        std::lock_guard lock(queueMutex_);
        if (playerState_.queue_.get() == &queue) stopped = std::move(playerState_.queue_);
    }
    // This runs on the stopped queue's own thread: it is let go from the
    // main queue.
    if (stopped) ns::DispatchQueue::main()->async([stopped]() mutable { stopped.reset(); });
    freeDescriptionArrays();
    streamImplementation_ = kStreamImplementationUnknown;
    emptyPacketFifo();
    setState(kRadioStateStopped);
}

bool QZRadio::pauseAudioPath() {
    const bool draining = waitForEmptyBuffers_;
    if (!draining) {
        playerState_.playing_ = false;
        playerState_.paused_ = true;
    }
    if (playerState_.started_) {
        playerState_.started_ = false;
        playerState_.totalBytes_ = 0;
        dismissQueue();
        if (!draining) emptyPacketFifo();
    }
    return draining;
}

void QZRadio::stopAudioPath() {
    playerState_.playing_ = false;
    playerState_.paused_ = true;
    if (playerState_.started_) {
        playerState_.started_ = false;
        playerState_.totalBytes_ = 0;
        dismissQueue();
        emptyPacketFifo();
    }
}

void QZRadio::emptyPacketFifo() {
    std::uint64_t fifoBytes = 0;
    withLock([&] {
        playerState_.audioQueue_->removeAllPackets();
        fifoBytes = 0;
    });
    updateFullness(fifoBytes);
}

void QZRadio::handleStreamEnd() {
    connectionFinished_ = true;
    if (!playerState_.playing_) return;
    auto parseLeftover = [&] {
        if (audioData_.empty()) return;
        std::vector<std::uint8_t> rest;
        rest.swap(audioData_);
        if (playerState_.streamID_) playerState_.streamID_->parseBytes(rest.data(), rest.size(), 0);
    };
    if (playerState_.buffering_) {
        if (playerState_.started_) {
            pause();
            return;
        }
        parseLeftover();
        if (!producedPackets_ && playerState_.playing_) {
            // An HTML page, an unknown playlist, an empty body: ending it as
            // a station that finished would report a failure as success.
            ns::Log::warning("radio", "the stream ended without any audio");
            radioError_ = kRadioErrorUnknown;
            setState(kRadioStateError);
            return;
        }
        // What was left may have crossed the threshold and started playback.
        if (!playerState_.buffering_ || playerState_.started_ || !playerState_.playing_) return;
        bool haveBuffers = false;
        if (currentQueue()) {
            withLock([&] {
                haveBuffers = std::all_of(playerState_.queueBuffers_.begin(), playerState_.queueBuffers_.end(),
                                          [](const auto& r) { return r->queueBuffer_ != nullptr; });
            });
        }
        if (haveBuffers) {
            playerState_.buffering_ = false;
            fillQueueBuffers();
            startQueue();
        } else {
            pause();
        }
        return;
    }
    if (buffersInUse_ == 0) {
        pause();
        return;
    }
    parseLeftover();
}

}  // namespace vantuo
