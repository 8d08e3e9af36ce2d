#include "audio/AudioQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <mutex>

extern "C" {
#include <libavutil/md5.h>
}

#include "AudioFixtures.h"
#include "audio/AudioFileStream.h"
#include "audio/AudioOutput.h"

using namespace au;
using audiotest::fixturePath;
using audiotest::readFile;
using namespace std::chrono_literals;

namespace {

// A parsed fixture: its format, cookie and packets.
struct Parsed {
    AudioStreamBasicDescription format;
    std::vector<std::uint8_t> cookie;
    std::vector<std::vector<std::uint8_t>> packets;
};

Parsed parse(const std::string& name) {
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
                for (std::uint32_t at = 0; at < n; at += 4096) p.packets.emplace_back(b + at, b + std::min(n, at + 4096));
                return;
            }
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
        dir_ = std::filesystem::temp_directory_path() /
               ("vantuo-audio-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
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
    std::size_t next = 0;
    int inUse = 0;
    bool stopped = false;
    std::vector<AudioQueueBufferRef> buffers;
    std::vector<AudioStreamPacketDescription> descriptions;

    explicit Player(Parsed p, float volume = 1.0f) : stream(std::move(p)) {
        EXPECT_EQ(AudioQueue::newOutput(stream.format, [this](AudioQueue& q, AudioQueueBufferRef b) { refill(q, b); }, &queue), noErr);
        EXPECT_EQ(queue->addPropertyListener(kAudioQueueProperty_IsRunning,
                                             [this](AudioQueue& q, AudioQueuePropertyID) {
                                                 std::lock_guard l(m);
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
            descriptions.push_back({b->mAudioDataByteSize, 0, std::uint32_t(pk.size())});
            b->mAudioDataByteSize += std::uint32_t(pk.size());
        }
        if (b->mAudioDataByteSize == 0) return false;
        EXPECT_EQ(q.enqueueBuffer(b, std::uint32_t(descriptions.size()), descriptions.data()), noErr);
        ++inUse;
        return true;
    }
    void refill(AudioQueue& q, AudioQueueBufferRef b) {
        {
            std::lock_guard l(m);
            --inUse;
        }
        if (!fill(q, b)) {
            std::lock_guard l(m);
            if (inUse == 0) q.stop(false);  // from inside the callback
        }
    }
    OSStatus play() {
        for (auto* b : buffers) fill(*queue, b);
        return queue->start();
    }
    bool waitStopped(std::chrono::seconds limit = 20s) {
        std::unique_lock l(m);
        return cv.wait_for(l, limit, [&] { return stopped; });
    }
};

std::string md5Of(const std::vector<std::int16_t>& s) {
    std::uint8_t digest[16];
    av_md5_sum(digest, reinterpret_cast<const std::uint8_t*>(s.data()), s.size() * 2);
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

// ffmpeg's own decode as signed 16-bit PCM, when ffmpeg is installed.
std::optional<std::vector<std::int16_t>> ffmpegDecode(const std::string& file) {
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) return std::nullopt;
    const std::string cmd = "ffmpeg -hide_banner -loglevel error -i '" + file + "' -f s16le - 2>/dev/null";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return std::nullopt;
    std::vector<std::int16_t> out;
    std::int16_t buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 2, 4096, p)) > 0) out.insert(out.end(), buf, buf + n);
    ::pclose(p);
    return out;
}

class DecodesLikeFfmpeg : public OutputFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(DecodesLikeFfmpeg, bitExact) {
    const std::string name = GetParam();
    Player player(parse(name));
    ASSERT_EQ(player.play(), noErr);
    ASSERT_TRUE(player.waitStopped());
    player.queue.reset();
    const auto mine = samples();
    ASSERT_FALSE(mine.empty());
    if (auto theirs = ffmpegDecode(fixturePath(name))) {
        ASSERT_EQ(mine.size(), theirs->size());
        EXPECT_TRUE(mine == *theirs);
    }
    EXPECT_EQ(md5Of(mine), audiotest::readText(fixturePath(name + ".pcm.md5")).substr(0, 32));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DecodesLikeFfmpeg,
                         ::testing::Values("tone440-128k.mp3", "tone1k-64k-22k.mp3", "tone440-aac.aac"),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (auto& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

double rms(const std::vector<std::int16_t>& s, std::size_t from) {
    double sum = 0;
    for (std::size_t i = from; i < s.size(); ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(s.size() - from));
}

TEST_F(OutputFixture, volumeScalesTheAmplitude) {
    Player full(parse("tone440-128k.mp3"));
    ASSERT_EQ(full.play(), noErr);
    ASSERT_TRUE(full.waitStopped());
    full.queue.reset();
    const auto loud = samples();

    Player quiet(parse("tone440-128k.mp3"), 0.25f);
    ASSERT_EQ(quiet.play(), noErr);
    ASSERT_TRUE(quiet.waitStopped());
    quiet.queue.reset();
    const auto soft = samples();

    ASSERT_EQ(loud.size(), soft.size());
    EXPECT_NEAR(rms(soft, 10000) / rms(loud, 10000), 0.25, 0.001);
}

// After a change of rate and channels mid-stream the queue converts the new
// frames to the output it opened: about 4 s at 22.05 kHz mono, then about
// 6 s at 44.1 kHz stereo, all at 22.05 kHz mono.
TEST_F(OutputFixture, convertsWhenTheStreamChangesRate) {
    Parsed joined = parse("tone1k-64k-22k.mp3");
    Parsed second = parse("tone440-128k.mp3");
    const double expected = joined.packets.size() * 576 / 22050.0 + second.packets.size() * 1152 / 44100.0;
    joined.packets.insert(joined.packets.end(), second.packets.begin(), second.packets.end());
    Player player(std::move(joined));
    ASSERT_EQ(player.play(), noErr);
    ASSERT_TRUE(player.waitStopped());
    player.queue.reset();
    const double seconds = double(samples().size()) / 22050;  // mono
    EXPECT_NEAR(seconds, expected, 0.05);
}

TEST_F(OutputFixture, pcmPlaysUnchanged) {
    Player player(parse("tone440.wav"));
    ASSERT_EQ(player.play(), noErr);
    ASSERT_TRUE(player.waitStopped());
    player.queue.reset();
    const auto wav = readFile(fixturePath("tone440.wav"));
    const auto out = samples();
    ASSERT_EQ(out.size() * 2, wav.size() - 44);
    EXPECT_EQ(std::memcmp(out.data(), wav.data() + 44, wav.size() - 44), 0);
}

TEST_F(OutputFixture, noDeviceFailsToStartWithoutCrashing) {
    OutputConfiguration c;
    c.kind = OutputConfiguration::Kind::Alsa;
    c.device = "vantuo_no_such_device";
    AudioOutput::setConfiguration(c);
    Player player(parse("tone440-128k.mp3"));
    EXPECT_EQ(player.play(), kAudioErrNoDevice);
    EXPECT_FALSE(player.queue->isRunning());
}

TEST_F(OutputFixture, rejectsWhatItCannotPlay) {
    AudioQueueRef q;
    auto cb = [](AudioQueue&, AudioQueueBufferRef) {};
    EXPECT_EQ(AudioQueue::newOutput({44100, fourCC("opus"), 0, 0, 960, 0, 2, 0, 0}, cb, &q), kAudioErrUnsupportedFormat);
    ASSERT_EQ(AudioQueue::newOutput({44100, kAudioFormatMPEGLayer3, 0, 0, 1152, 0, 2, 0, 0}, cb, &q), noErr);
    AudioQueueBufferRef b = nullptr;
    ASSERT_EQ(q->allocateBuffer(1000, &b), noErr);
    b->mAudioDataByteSize = 500;
    // Compressed packets need descriptions, inside the buffer.
    EXPECT_NE(q->enqueueBuffer(b, 0, nullptr), noErr);
    AudioStreamPacketDescription outside{400, 0, 200};
    EXPECT_NE(q->enqueueBuffer(b, 1, &outside), noErr);
    AudioStreamPacketDescription inside{0, 0, 500};
    EXPECT_EQ(q->enqueueBuffer(b, 1, &inside), noErr);
    EXPECT_NE(q->enqueueBuffer(b, 1, &inside), noErr);  // already enqueued
    EXPECT_NE(q->setParameter(kAudioQueueParam_Volume, 1.5f), noErr);
}

// The client may start, pause, stop and dispose from inside the queue's own
// callbacks; a paced output keeps the queue running in real time meanwhile.
TEST_F(OutputFixture, controlFromInsideItsOwnCallbacks) {
    useWav(false);
    const Parsed stream = parse("tone440-128k.mp3");
    AudioQueueRef q;
    std::mutex m;
    std::condition_variable cv;
    int callbacks = 0;
    bool disposed = false;
    std::vector<bool> runningSeen;
    ASSERT_EQ(AudioQueue::newOutput(stream.format,
                                    [&](AudioQueue& queue, AudioQueueBufferRef b) {
                                        int n;
                                        {
                                            std::lock_guard l(m);
                                            n = ++callbacks;
                                        }
                                        if (n == 1) {
                                            EXPECT_EQ(queue.pause(), noErr);
                                            EXPECT_EQ(queue.start(), noErr);
                                            AudioStreamPacketDescription d{0, 0, std::uint32_t(stream.packets[5].size())};
                                            std::memcpy(b->mAudioData, stream.packets[5].data(), d.mDataByteSize);
                                            b->mAudioDataByteSize = d.mDataByteSize;
                                            EXPECT_EQ(queue.enqueueBuffer(b, 1, &d), noErr);
                                        } else if (n == 2) {
                                            EXPECT_EQ(queue.stop(true), noErr);
                                            EXPECT_EQ(queue.dispose(true), noErr);
                                            std::lock_guard l(m);
                                            disposed = true;
                                            cv.notify_all();
                                        }
                                    },
                                    &q),
              noErr);
    q->addPropertyListener(kAudioQueueProperty_IsRunning, [&](AudioQueue& queue, AudioQueuePropertyID) {
        std::lock_guard l(m);
        runningSeen.push_back(queue.isRunning());
    });
    for (int i = 0; i < 3; ++i) {
        AudioQueueBufferRef b = nullptr;
        ASSERT_EQ(q->allocateBuffer(4096, &b), noErr);
        AudioStreamPacketDescription d{0, 0, std::uint32_t(stream.packets[i].size())};
        std::memcpy(b->mAudioData, stream.packets[i].data(), d.mDataByteSize);
        b->mAudioDataByteSize = d.mDataByteSize;
        ASSERT_EQ(q->enqueueBuffer(b, 1, &d), noErr);
    }
    ASSERT_EQ(q->start(), noErr);
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, 10s, [&] { return disposed; }));
    EXPECT_EQ(callbacks, 2);
    l.unlock();
    q.reset();  // the disposed queue goes away quietly
    ASSERT_FALSE(runningSeen.empty());
    EXPECT_TRUE(runningSeen.front());
}

}  // namespace
