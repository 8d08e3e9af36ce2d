#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/AudioFileStream.h"
#include "audio/AudioQueue.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Timer.h"
#include "foundation/URL.h"
#include "playback/engine/QZAudioQueue.h"

namespace vantuo {

class QZRadio;

enum QZRadioState : int {
    kRadioStateStopped = 0,
    kRadioStateConnecting = 1,
    kRadioStateBuffering = 2,
    kRadioStatePlaying = 3,
    kRadioStateError = 4,
};

enum QZRadioError : int {
    kRadioErrorNone = 0,
    kRadioErrorPlaylistParsing = 1,
    kRadioErrorPlaylistMMSStreamDetected = 2,
    kRadioErrorFileStreamGetProperty = 3,
    kRadioErrorFileStreamOpen = 4,
    kRadioErrorAudioQueueCreate = 5,
    kRadioErrorAudioQueueBufferCreate = 6,
    kRadioErrorAudioQueueEnqueue = 7,
    kRadioErrorAudioQueueStart = 8,
    kRadioErrorDecoding = 9,
    kRadioErrorHostNotReachable = 10,
    kRadioErrorNetworkError = 11,
    // The stream's content type is not supported; it has no name of its
    // own and is reported as unknown.
    kRadioErrorUnknown = 12,
};

// The name under which logs report an error code; every value above 11 is
// "kRadioErrorUnknown".
std::string_view QZRadioErrorName(int error);

enum QZStreamImplementation : int {
    kStreamImplementationVBR = 0,      // buffers carry packet descriptions
    kStreamImplementationCBR = 1,
    kStreamImplementationUnknown = 2,  // no stream format known
};

// Follows a radio. Messages arrive on the main queue and carry only the
// radio: read its properties when the message arrives.
class QZRadioDelegate {
public:
    virtual ~QZRadioDelegate() = default;
    virtual void radioStateChanged(const std::shared_ptr<QZRadio>& radio) = 0;
    virtual void radioMetadataReady(const std::shared_ptr<QZRadio>&) {}
    virtual void radioTitleChanged(const std::shared_ptr<QZRadio>&) {}
};

// One output buffer of the audio queue with its packet descriptions.
struct QZQueueBuffer {
    static constexpr std::size_t kMaxPacketDescriptions = 256;  // 4096 bytes of descriptions

    au::AudioQueueBufferRef queueBuffer_ = nullptr;  // valid while its queue exists
    // kMaxPacketDescriptions entries for a variable-bit-rate stream, empty
    // (none) for constant bit rate.
    std::vector<au::AudioStreamPacketDescription> packetDescriptions_;
    std::uint32_t packetDescriptionCount_ = 0;
};

// The audio path's record. Flags and counters that the audio queue's thread
// reads are atomic.
struct QZPlayerState {
    std::unique_ptr<au::AudioFileStream> streamID_;
    au::AudioStreamBasicDescription audioFormat_;
    au::AudioQueueRef queue_;  // guarded by QZRadio's queue mutex
    std::array<std::unique_ptr<QZQueueBuffer>, 3> queueBuffers_;
    std::unique_ptr<QZAudioQueue> audioQueue_;
    std::atomic<bool> started_{false};
    std::atomic<bool> playing_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> buffering_{false};
    std::atomic<int> bufferSize_{0};
    std::atomic<std::uint64_t> bufferInSeconds_{4};
    std::atomic<std::uint64_t> totalBytes_{0};
    std::atomic<float> gain_{0.5f};
};

// The stream engine's abstract radio and its audio path: the accumulator
// that feeds the stream parser, the packet FIFO on the lock queue, the
// three-buffer audio queue with its start threshold, underrun and drain.
//
// A concrete radio (the HTTP reader) brings the bytes and the network rules:
//  - on a stream response: set buffering_, report state 2, then
//    openAudioFileStream(fileTypeHintForContentType(contentType)); false means
//    error 4;
//  - every audio byte: appendAudioData();
//  - the end of the stream: handleStreamEnd();
//  - in its pause and shutdown: pauseAudioPath() and stopAudioPath();
//  - it implements play, pause, shutdown and the buffer timer
//    (startBufferTimerWithTimeout, stopBufferTimer), and may override the
//    hooks below (tearDownConnectionForError, stateDidChange,
//    audioBufferFullChanged).
// States are reported with setState(); errors by setting radioError_ first.
class QZRadio : public std::enable_shared_from_this<QZRadio> {
public:
    // A radio for the address, in state 0. Held by std::shared_ptr.
    explicit QZRadio(ns::URL url);
    virtual ~QZRadio();
    QZRadio(const QZRadio&) = delete;
    QZRadio& operator=(const QZRadio&) = delete;

    // What a concrete radio provides; the base versions do nothing. The
    // owner calls shutdown once before it lets go of the radio.
    virtual void shutdown() {}
    virtual void play() {}
    virtual void pause() {}

    // The start threshold in buffer units of about half a second: 2 for 0
    // seconds, else twice the seconds, at most 60. Counts from the next
    // check of the threshold.
    void setBufferInSeconds(unsigned seconds);
    // Clamped to 0...1; applied at once to a running queue, else at start.
    void setVolume(float volume);
    float volume() const { return playerState_.gain_.load(); }
    std::uint64_t bufferInSeconds() const { return playerState_.bufferInSeconds_.load(); }

    const ns::URL& url() const { return url_; }
    int radioState() const { return radioState_.load(); }
    int radioError() const { return radioError_.load(); }
    int streamImplementation() const { return streamImplementation_.load(); }
    const std::optional<std::string>& radioTitle() const { return radioTitle_; }
    const std::optional<std::string>& radioName() const { return radioName_; }
    const std::optional<std::string>& radioGenre() const { return radioGenre_; }
    const std::optional<std::string>& radioUrl() const { return radioUrl_; }
    std::shared_ptr<QZRadioDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<QZRadioDelegate> delegate) { delegate_ = std::move(delegate); }

    // The parser hint for a content type: "audio/mpeg" gives MP3, "audio/aac"
    // and "audio/aacp" give ADTS (compared ignoring case), anything else 0.
    static au::AudioFileTypeID fileTypeHintForContentType(const std::optional<std::string>& contentType);

    // Bytes of packets waiting in the FIFO (tests, diagnostics).
    std::uint64_t queuedPacketBytes() const;

protected:
    // --- For the concrete radio -------------------------------------------

    // Opens (or replaces) the audio file stream parser; false when it could
    // not be opened.
    bool openAudioFileStream(au::AudioFileTypeID fileTypeHint);
    // The accumulator: bytes go to the parser in blocks of bufferSize_.
    void appendAudioData(const std::uint8_t* bytes, std::size_t size);
    // The server ended the stream: parse what is left, play it out, or pause;
    // a body from which the parser never made a packet is no audio (error 12).
    void handleStreamEnd();
    // Stops (draining: after what is queued has played) or disposes of the
    // audio queue.
    void dismissQueue();
    // Empties the packet FIFO on the lock queue and waits for it.
    void emptyPacketFifo();
    // The audio path's part of a pause: the playing flags are cleared
    // (unless the radio drains, when the end of the drain clears them) and a
    // queue that had started is taken down, its FIFO emptied unless
    // draining. True when the radio was draining.
    bool pauseAudioPath();
    // The audio path's part of a shutdown: as a pause, draining or not.
    void stopAudioPath();

    // Stores the state and tells the delegate on the main queue; state 4
    // clears the flags, tears the connection down and dismisses the queue.
    // Callable from any thread; the hooks it calls run on the main thread.
    void setState(int state);

    // Reader operations the audio path needs.
    virtual void startBufferTimerWithTimeout(unsigned /*seconds*/) {}
    virtual void stopBufferTimer() {}
    // Hooks, on the main thread: state 4 was entered (cancel the connection);
    // a state was entered; the FIFO went above its high-water mark (stop
    // reading) or back below it (read again).
    virtual void tearDownConnectionForError() {}
    virtual void stateDidChange(int /*state*/) {}
    virtual void audioBufferFullChanged(bool /*full*/) {}

    // Sends a message to the delegate on the main queue (when it is still
    // there then).
    void sendToDelegate(std::function<void(QZRadioDelegate&, const std::shared_ptr<QZRadio>&)> message);
    // A new title: set and told to the delegate together on the main queue,
    // so every title is read with its own message, in order.
    void publishTitle(std::string title);
    // Keeps the radio alive until every block already on the lock queue has
    // run; the last reference is then dropped on the main queue.
    void releaseAfterLockQueue();
    // Runs the block holding the lock queue and waits for it: on the calling
    // thread, excluding every other block of the queue (at once when the
    // thread already holds it).
    void withLock(const std::function<void()>& block);
    au::AudioQueueRef currentQueue() const;

    // --- The audio path ----------------------------------------------------
    void handlePropertyChange(au::AudioFileStream& stream, au::AudioFileStreamPropertyID property,
                              std::uint32_t& flags);
    void handlePacket(std::uint32_t numberBytes, std::uint32_t numberPackets, const void* inputData,
                      const au::AudioStreamPacketDescription* packetDescriptions);
    void handlePlayCallback(au::AudioQueue& queue, au::AudioQueueBufferRef buffer);
    void handleQueuePropertyChange(au::AudioQueue& queue, au::AudioQueuePropertyID property);
    void fillQueueBuffers();
    void startQueue();

    // --- Fields ------------------------------------------------------------
    ns::URL url_;
    std::optional<std::string> radioTitle_, radioName_, radioGenre_, radioUrl_;
    QZPlayerState playerState_;
    std::atomic<int> radioState_{kRadioStateStopped};
    std::atomic<int> radioError_{kRadioErrorNone};
    std::atomic<int> streamImplementation_{kStreamImplementationUnknown};
    std::weak_ptr<QZRadioDelegate> delegate_;
    bool waitingForReconnection_ = false;
    bool connectionError_ = false;
    std::atomic<int> buffersInUse_{0};
    std::uint64_t bgTask_ = 0;  // 0: no background task (the platform's invalid identifier)
    ns::TimerPtr bufferTimer_, reconnectTimer_;
    ns::DispatchQueuePtr lockQueue_;
    int connectionType_ = 0;  // QZNetworkStatus of the last play; 0 not yet known

    // Audio path state shared with the reader.
    std::vector<std::uint8_t> audioData_;  // the accumulator
    std::atomic<bool> connectionFinished_{false};
    // The parser opened last has produced a packet: the body is audio.
    std::atomic<bool> producedPackets_{false};
    std::atomic<bool> waitForEmptyBuffers_{false};
    bool highQualityFormat_ = false;
    au::AudioStreamBasicDescription hqASBD_;

private:
    void setQueue(au::AudioQueueRef queue);
    void freeDescriptionArrays();
    std::uint64_t highWaterMark() const;
    void updateFullness(std::uint64_t fifoBytes);

    class CallbackScope;
    mutable std::mutex queueMutex_;
    std::mutex lockQueueMutex_;  // held by every block of the lock queue
    std::atomic<int> callbacksRunning_{0};  // audio-queue callbacks inside the radio's code
    std::atomic<bool> fifoFull_{false};
    bool warnedFifoOverflow_ = false;  // lock queue only
};

}  // namespace vantuo
