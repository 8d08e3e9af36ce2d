#include "audio/AudioQueue.h"

#include <gtest/gtest.h>

#include <cstdlib>

extern "C" {
#include <libavutil/md5.h>
}

#include "AudioPlayer.h"

using namespace au;
using namespace audiotest;

namespace {

std::string md5Of(const std::vector<std::int16_t>& s) {
    std::uint8_t digest[16];
    av_md5_sum(digest, reinterpret_cast<const std::uint8_t*>(s.data()), s.size() * 2);
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

// The reference decoders: the mpg123 tool for MP3 (the library the queue
// decodes MP3 with), ffmpeg for AAC (the module's libavcodec), each as signed
// 16-bit PCM, when the tool is installed.
struct Reference {
    const char* fixture;
    const char* command;  // %s: the fixture's path
    double tone;          // Hz
    int rate, channels;
};

class DecodesLikeTheReference : public OutputFixture, public ::testing::WithParamInterface<Reference> {};

TEST_P(DecodesLikeTheReference, bitExact) {
    const Reference r = GetParam();
    Parsed parsed = parse(r.fixture);
    const std::size_t packets = parsed.packets.size();
    const std::uint32_t framesPerPacket = parsed.format.mFramesPerPacket;
    Player player(std::move(parsed));
    ASSERT_EQ(player.play(), noErr);
    ASSERT_TRUE(player.waitStopped());
    player.queue.reset();
    const auto mine = samples();
    // Every packet plays, the last one included.
    ASSERT_EQ(mine.size(), packets * framesPerPacket * std::size_t(r.channels));
    EXPECT_NEAR(toneFrequency(mine, r.channels, r.rate), r.tone, 2.0);
    char command[512];
    std::snprintf(command, sizeof command, r.command, fixturePath(r.fixture).c_str());
    if (auto theirs = commandOutput(command)) {
        ASSERT_EQ(mine.size(), theirs->size());
        EXPECT_TRUE(mine == *theirs);
    } else {
        ADD_FAILURE() << "the reference decoder did not run: " << command;
    }
    // The reference's decode when the fixture was made: a change of the
    // installed libraries shows here.
    EXPECT_EQ(md5Of(mine), readText(fixturePath(std::string(r.fixture) + ".pcm.md5")).substr(0, 32));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, DecodesLikeTheReference,
    ::testing::Values(Reference{"tone440-128k.mp3", "mpg123 -q --no-gapless -s '%s'", 440, 44100, 2},
                      Reference{"tone1k-64k-22k.mp3", "mpg123 -q --no-gapless -s '%s'", 1000, 22050, 1},
                      Reference{"tone440-aac.aac", "ffmpeg -hide_banner -loglevel error -i '%s' -f s16le -", 440,
                                44100, 2}),
    [](const auto& info) {
        std::string n = info.param.fixture;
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

// Without fast mode an output without a device keeps real time (here ten
// times real time): all but its lead of 0.2 s of audio has played before the
// queue reports that it stopped.
TEST_F(OutputFixture, pacedOutputKeepsTime) {
    OutputConfiguration c = AudioOutput::configuration();
    c.fast = false;
    c.speed = 10;
    AudioOutput::setConfiguration(c);
    Parsed stream = parse("tone440-128k.mp3");
    const double seconds = stream.packets.size() * 1152 / 44100.0;
    Player player(std::move(stream));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(player.play(), noErr);
    ASSERT_TRUE(player.waitStopped());
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(elapsed, seconds / c.speed);
    player.queue.reset();
    EXPECT_EQ(samples().size(), std::size_t(std::lround(seconds * 44100)) * 2);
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

// A device output takes a period of about a quarter second per write, so
// the writer wakes a few times a second while someone listens (ALSA's own
// "null" device stands in for a sound card).
TEST_F(OutputFixture, aDeviceTakesLargePeriodsPerWrite) {
    OutputConfiguration c;
    c.kind = OutputConfiguration::Kind::Alsa;
    c.device = "null";
    AudioOutput::setConfiguration(c);
    std::unique_ptr<AudioSink> sink;
    if (AudioOutput::openSink({44100, 2}, &sink) != noErr) GTEST_SKIP() << "no ALSA null device";
    EXPECT_TRUE(sink->blocksWhileFull());
    EXPECT_GE(sink->writeSliceFrames(), std::size_t(44100 / 5));
    EXPECT_LE(sink->writeSliceFrames(), std::size_t(44100 / 2));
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
