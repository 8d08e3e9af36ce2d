/*
 * Test harness that parses a fixture into its format, cookie and packets, plays them through an
 * output audio queue into the configured sink, and inspects what came out. parse feeds the whole
 * file to an AudioFileStream in one call. OutputFixture points the global AudioOutput
 * configuration at a per-test temporary WAV file and restores the old configuration afterwards.
 * Player primes three buffers, refills each one from the queue's callback, and stops the queue
 * once no buffer is left in flight. commandOutput and toneFrequency supply a reference decode and
 * a pitch estimate to compare against.
 */
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "audio/AudioFileStream.h"
#include "audio/AudioOutput.h"
#include "audio/AudioQueue.h"

// Plays fixtures through an audio queue into a WAV file, as the radio would.
namespace audiotest {

using namespace au;
using namespace std::chrono_literals;


// A parsed fixture: its format, cookie and packets.
struct Parsed {
    AudioStreamBasicDescription format;
    std::vector<std::uint8_t> cookie;
    std::vector<std::vector<std::uint8_t>> packets;
};

// The format and cookie are captured only when the ready property fires; a file that never becomes
// ready leaves them as constructed.
inline Parsed parse(const std::string& name) {
    Parsed p;
    std::unique_ptr<AudioFileStream> s;
    AudioFileStream::open(
        [&](AudioFileStream& st, AudioFileStreamPropertyID id, std::uint32_t&) {
            if (id == kAudioFileStreamProperty_ReadyToProducePackets) {
                p.format = *st.dataFormat();
                p.cookie = st.magicCookieData();
            }
        },
        [&](std::uint32_t n, std::uint32_t count, const void* data, const AudioStreamPacketDescription* d) {
            const auto* b = static_cast<const std::uint8_t*>(data);
            if (!d) {  // PCM: cut into pieces of 1024 frames
                // Data without descriptions is cut into 4096-byte pieces, with the last one
                // shorter. For example, n = 10000 gives pieces of 4096, 4096 and 1808 bytes.
                for (std::uint32_t at = 0; at < n; at += 4096) p.packets.emplace_back(b + at, b + std::min(n, at + 4096));
                return;
            }
            // Each description locates one compressed packet inside this batch's data.
            for (std::uint32_t i = 0; i < count; ++i)
                p.packets.emplace_back(b + d[i].mStartOffset, b + d[i].mStartOffset + d[i].mDataByteSize);
        },
        0, &s);
    const auto bytes = readFile(fixturePath(name));
    s->parseBytes(bytes.data(), bytes.size());
    return p;
}

class OutputFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep parallel runs and separate tests from sharing a file.
        dir_ = std::filesystem::temp_directory_path() /
               ("vantuo-audio-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        // The configuration is process-wide, so it is saved here and restored in TearDown.
        saved_ = AudioOutput::configuration();
        useWav(true);
    }
    void TearDown() override {
        AudioOutput::setConfiguration(saved_);
        std::filesystem::remove_all(dir_);
    }
    void useWav(bool fast) {
        OutputConfiguration c;
        c.kind = OutputConfiguration::Kind::WavFile;
        c.wavPath = wavPath();
        c.fast = fast;
        AudioOutput::setConfiguration(c);
    }
    std::string wavPath() const { return (dir_ / "out.wav").string(); }
    // The samples of the WAV output (after its 44-byte header).
    std::vector<std::int16_t> samples() const {
        const auto b = readFile(wavPath());
        // A file no longer than its header gives no samples, and an odd trailing byte is dropped.
        // For example, 44 + 201 bytes gives 100 samples.
        std::vector<std::int16_t> s(b.size() > 44 ? (b.size() - 44) / 2 : 0);
        if (!s.empty()) std::memcpy(s.data(), b.data() + 44, s.size() * 2);
        return s;
    }

    std::filesystem::path dir_;
    OutputConfiguration saved_;
};

// Plays a parsed stream through three buffers, as a client would, and
// waits until the queue has played out and stopped.
struct Player {
    Parsed stream;
    AudioQueueRef queue;
    std::mutex m;
    std::condition_variable cv;
    // next indexes the next packet to copy, and inUse counts buffers enqueued but not yet
    // returned. Both are guarded by m.
    std::size_t next = 0;
    int inUse = 0;
    bool stopped = false;
    std::vector<AudioQueueBufferRef> buffers;
    // This is reused by every fill and is valid only until the next one.
    std::vector<AudioStreamPacketDescription> descriptions;

    explicit Player(Parsed p, float volume = 1.0f) : stream(std::move(p)) {
        // Both callbacks capture this, so the queue has to be gone before the Player is.
        EXPECT_EQ(AudioQueue::newOutput(stream.format, [this](AudioQueue& q, AudioQueueBufferRef b) { refill(q, b); }, &queue), noErr);
        EXPECT_EQ(queue->addPropertyListener(kAudioQueueProperty_IsRunning,
                                             [this](AudioQueue& q, AudioQueuePropertyID) {
                                                 std::lock_guard l(m);
                                                 // Only a transition to not-running sets stopped, but
                                                 // every change wakes the waiters.
                                                 if (!q.isRunning()) stopped = true;
                                                 cv.notify_all();
                                             }),
                  noErr);
        if (!stream.cookie.empty()) queue->setMagicCookie(stream.cookie.data(), stream.cookie.size());
        queue->setParameter(kAudioQueueParam_Volume, volume);
        for (int i = 0; i < 3; ++i) {
            AudioQueueBufferRef b = nullptr;
            EXPECT_EQ(queue->allocateBuffer(16384, &b), noErr);
            buffers.push_back(b);
        }
    }

    // Fills the buffer with whole packets; false when none was left.
    bool fill(AudioQueue& q, AudioQueueBufferRef b) {
        std::lock_guard l(m);
        b->mAudioDataByteSize = 0;
        descriptions.clear();
        while (next < stream.packets.size() &&
               b->mAudioDataByteSize + stream.packets[next].size() <= b->mAudioDataBytesCapacity) {
            const auto& pk = stream.packets[next++];
            std::memcpy(static_cast<std::uint8_t*>(b->mAudioData) + b->mAudioDataByteSize, pk.data(), pk.size());
            // The offset is relative to the start of this buffer.
            descriptions.push_back({b->mAudioDataByteSize, 0, std::uint32_t(pk.size())});
            b->mAudioDataByteSize += std::uint32_t(pk.size());
        }
        // An empty buffer is not enqueued, so inUse counts only buffers the queue holds.
        if (b->mAudioDataByteSize == 0) return false;
        EXPECT_EQ(q.enqueueBuffer(b, std::uint32_t(descriptions.size()), descriptions.data()), noErr);
        ++inUse;
        return true;
    }
    void refill(AudioQueue& q, AudioQueueBufferRef b) {
        {
            std::lock_guard l(m);
            // The lock is released before fill, which takes the same non-recursive mutex.
            --inUse;
        }
        if (!fill(q, b)) {
            std::lock_guard l(m);
            // Stopping waits until every other buffer has come back, so the last packets are
            // heard.
            if (inUse == 0) q.stop(false);  // from inside the callback
        }
    }
    OSStatus play() {
        // With fewer packets than three buffers hold, the spare buffers are never enqueued.
        for (auto* b : buffers) fill(*queue, b);
        return queue->start();
    }
    bool waitStopped(std::chrono::seconds limit = 20s) {
        std::unique_lock l(m);
        // This returns false if the queue has not stopped within the limit.
        return cv.wait_for(l, limit, [&] { return stopped; });
    }
};

// The signed 16-bit output of a command (a reference decoder), or nothing
// when it did not run.
inline std::optional<std::vector<std::int16_t>> commandOutput(const std::string& command) {
    std::FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return std::nullopt;
    std::vector<std::int16_t> out;
    std::int16_t buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 2, 4096, p)) > 0) out.insert(out.end(), buf, buf + n);
    // Any non-zero exit status, such as a missing tool, discards whatever output was read.
    if (::pclose(p) != 0) return std::nullopt;
    return out;
}

// The frequency of a tone in one channel: rising crossings through a band
// around zero (so that quiet edges and noise do not count), from the first
// to the last one.
inline double toneFrequency(const std::vector<std::int16_t>& s, int channels, int rate) {
    constexpr int kBand = 1000;
    const std::size_t frames = s.size() / std::size_t(channels);
    int state = 0;  // -1 below the band, 1 above it
    std::size_t rises = 0, first = 0, last = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        // Only the first channel of each interleaved frame is examined.
        const int v = s[i * std::size_t(channels)];
        if (v < -kBand) {
            state = -1;
        } else if (v > kBand) {
            if (state == -1) {
                if (rises++ == 0) first = i;
                last = i;
            }
            state = 1;
        }
    }
    // Fewer than two rises span no full period.
    if (rises < 2) return 0;
    // rises − 1 periods over the time from the first rise to the last. For example, 441 rises
    // spanning 44100 frames at 44100 Hz give 440 Hz.
    return double(rises - 1) / (double(last - first) / rate);
}

}  // namespace audiotest
