#include "playback/engine/QZRadio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

extern "C" {
#include <libavutil/md5.h>
}

#include "audio/AudioOutput.h"
#include "foundation/RunLoop.h"
#include "support/RealTime.h"
#include "support/TestEnvironment.h"

using namespace vantuo;

namespace {

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
std::string fixture(const std::string& name) { return std::string(VANTUO_TEST_FIXTURES) + "/audio/" + name; }

// The reader's side of a radio, reduced to what the audio path needs: play,
// a stream response, audio bytes, the end of the stream, pause and the
// buffer timer (on the run loop's clock).
class TestRadio : public QZRadio {
public:
    using QZRadio::QZRadio;

    std::vector<int> states;  // as entered, on the main thread
    std::vector<bool> fullChanges;
    int bufferTimerFirings = 0;
    int bufferTimerStarts = 0;

    void play() override {
        if (playerState_.playing_) return;
        playerState_.playing_ = true;
        playerState_.paused_ = false;
        buffersInUse_ = 0;
        connectionFinished_ = false;
        waitForEmptyBuffers_ = false;
        audioData_.clear();
        playerState_.bufferSize_ = 4096;
        playerState_.totalBytes_ = 0;
        setState(kRadioStateConnecting);
    }
    bool respond(std::optional<std::string> contentType) {
        playerState_.buffering_ = true;
        setState(kRadioStateBuffering);
        if (!openAudioFileStream(fileTypeHintForContentType(contentType))) {
            radioError_ = kRadioErrorFileStreamOpen;
            setState(kRadioStateError);
            return false;
        }
        audioData_.clear();
        return true;
    }
    void feed(const std::uint8_t* bytes, std::size_t size) {
        if (!playerState_.paused_) appendAudioData(bytes, size);
    }
    void feed(const std::vector<std::uint8_t>& bytes, std::size_t chunk = 4096) {
        for (std::size_t at = 0; at < bytes.size(); at += chunk) feed(bytes.data() + at, std::min(chunk, bytes.size() - at));
    }
    void finish() { handleStreamEnd(); }
    void fail(int error) {
        radioError_ = error;
        setState(kRadioStateError);
    }
    void pause() override {
        if (playerState_.paused_) return;
        const bool draining = pauseAudioPath();
        stopBufferTimer();
        if (!draining) setState(kRadioStateStopped);
    }
    void shutdown() override {
        stopAudioPath();
        stopBufferTimer();
        releaseAfterLockQueue();
    }
    void startBufferTimerWithTimeout(unsigned seconds) override {
        stopBufferTimer();
        if (!playerState_.buffering_) return;
        ++bufferTimerStarts;
        bufferTimer_ = ns::Timer::scheduled(seconds, false, [this](ns::Timer&) {
            bufferTimer_.reset();
            ++bufferTimerFirings;
        });
    }
    void stopBufferTimer() override {
        if (bufferTimer_) bufferTimer_->invalidate();
        bufferTimer_.reset();
    }
    void stateDidChange(int state) override { states.push_back(state); }
    void audioBufferFullChanged(bool full) override { fullChanges.push_back(full); }

    int bufferSize() const { return playerState_.bufferSize_; }
    std::uint64_t totalBytes() const { return playerState_.totalBytes_; }
    bool started() const { return playerState_.started_; }
    bool hasQueue() const { return currentQueue() != nullptr; }
    float queueVolume() const { auto q = currentQueue(); return q ? q->parameter(au::kAudioQueueParam_Volume) : -1; }
};

struct StateRecorder : QZRadioDelegate {
    std::vector<int> seen;  // radioState() when each message arrived
    void radioStateChanged(const std::shared_ptr<QZRadio>& radio) override { seen.push_back(radio->radioState()); }
};

class QZRadioTest : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        saved_ = au::AudioOutput::configuration();
        output(true);
    }
    void TearDown() override {
        if (radio) {
            radio->shutdown();
            radio.reset();
        }
        Sandbox::TearDown();
        au::AudioOutput::setConfiguration(saved_);
    }
    // WAV output: unpaced, or paced at `speed` times real time.
    void output(bool fast, double speed = 1.0) {
        au::OutputConfiguration c;
        c.kind = au::OutputConfiguration::Kind::WavFile;
        c.wavPath = (home() / "out.wav").string();
        c.fast = fast;
        c.speed = speed;
        au::AudioOutput::setConfiguration(c);
    }
    std::vector<std::int16_t> samples() const {
        const auto b = readFile((home() / "out.wav").string());
        std::vector<std::int16_t> s(b.size() > 44 ? (b.size() - 44) / 2 : 0);
        if (!s.empty()) std::memcpy(s.data(), b.data() + 44, s.size() * 2);
        return s;
    }
    std::shared_ptr<TestRadio> make() {
        radio = std::make_shared<TestRadio>(*ns::URL::parse("http://radio.test/stream"));
        recorder = std::make_shared<StateRecorder>();
        radio->setDelegate(recorder);
        return radio;
    }
    bool waitFor(const std::function<bool()>& pred) {
        return ns::RunLoop::main().runUntil(pred, vantuo::test::kRealTimeBound);
    }
    // The state as the main thread has seen it enter (state changes made on
    // the queue's thread reach the main thread a little later).
    bool waitForState(int state) {
        return waitFor([&] { return !radio->states.empty() && radio->states.back() == state; });
    }

    std::shared_ptr<TestRadio> radio;
    std::shared_ptr<StateRecorder> recorder;
    au::OutputConfiguration saved_;
};

TEST_F(QZRadioTest, aNewRadioIsStoppedWithoutErrorOrFormat) {
    make();
    EXPECT_EQ(radio->radioState(), kRadioStateStopped);
    EXPECT_EQ(radio->radioError(), kRadioErrorNone);
    EXPECT_EQ(radio->streamImplementation(), kStreamImplementationUnknown);
    EXPECT_FLOAT_EQ(radio->volume(), 0.5f);
    EXPECT_EQ(radio->bufferInSeconds(), 4u);
    EXPECT_FALSE(radio->radioTitle().has_value());
    EXPECT_EQ(radio->url().absoluteString(), "http://radio.test/stream");
}

TEST_F(QZRadioTest, bufferLengthAndVolumeAreKeptInRange) {
    make();
    const std::pair<unsigned, std::uint64_t> lengths[] = {{0, 2}, {1, 2}, {3, 6}, {30, 60}, {45, 60}};
    for (auto [seconds, units] : lengths) {
        radio->setBufferInSeconds(seconds);
        EXPECT_EQ(radio->bufferInSeconds(), units) << seconds;
    }
    const std::pair<float, float> volumes[] = {{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.3f, 0.3f}, {NAN, 0.0f}};
    for (auto [in, out] : volumes) {
        radio->setVolume(in);
        EXPECT_FLOAT_EQ(radio->volume(), out) << in;
    }
}

TEST_F(QZRadioTest, fileTypeHintFollowsTheContentType) {
    EXPECT_EQ(QZRadio::fileTypeHintForContentType("audio/mpeg"), au::kAudioFileMP3Type);
    EXPECT_EQ(QZRadio::fileTypeHintForContentType("Audio/MPEG"), au::kAudioFileMP3Type);
    EXPECT_EQ(QZRadio::fileTypeHintForContentType("audio/aacp"), au::kAudioFileAAC_ADTSType);
    EXPECT_EQ(QZRadio::fileTypeHintForContentType("audio/aac"), au::kAudioFileAAC_ADTSType);
    EXPECT_EQ(QZRadio::fileTypeHintForContentType("audio/mpeg; charset=x"), 0u);
    EXPECT_EQ(QZRadio::fileTypeHintForContentType(std::nullopt), 0u);
    EXPECT_EQ(QZRadioErrorName(8), "kRadioErrorAudioQueueStart");
    EXPECT_EQ(QZRadioErrorName(12), "kRadioErrorUnknown");
    EXPECT_EQ(QZRadioErrorName(-1), "kRadioErrorUnknown");
}

// A buffer unit is about half a second of audio, so the streamer's 3 seconds
// (6 units) start playback after about 3 seconds of audio. 128 kbit/s at
// 44.1 kHz: buffers of 20 padded frames of 418 bytes; 64 kbit/s at 22.05 kHz:
// 20 of 209; ADTS: 22 of the largest of the first frames.
TEST_F(QZRadioTest, startsOnceTheThresholdIsCrossed) {
    struct Case {
        const char* file;
        const char* contentType;
        double seconds;  // the fixture's length
        int bufferSize;  // 0: not fixed in advance
    };
    const Case cases[] = {
        {"tone440-128k.mp3", "audio/mpeg", 6, 8360},
        {"tone1k-64k-22k.mp3", "audio/mpeg", 4, 4180},
        {"tone440-aac.aac", "audio/aac", 5, 0},
    };
    output(false);  // real-time pace: nothing runs dry during the test
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        make();
        radio->setBufferInSeconds(3);
        radio->setVolume(0.7f);
        radio->play();
        ASSERT_TRUE(radio->respond(c.contentType));
        const auto bytes = readFile(fixture(c.file));
        std::uint64_t before = 0;
        std::size_t at = 0;
        for (; at < bytes.size() && !radio->started(); at += 500) {
            before = radio->totalBytes();
            radio->feed(bytes.data() + at, std::min<std::size_t>(500, bytes.size() - at));
            if (!radio->started()) {
                EXPECT_EQ(radio->radioState(), kRadioStateBuffering);
            }
        }
        ASSERT_TRUE(radio->started());
        if (c.bufferSize) {
            EXPECT_EQ(radio->bufferSize(), c.bufferSize);
        }
        const auto threshold = 6u * std::uint64_t(radio->bufferSize());
        EXPECT_LE(before, threshold);
        EXPECT_GT(radio->totalBytes(), threshold);
        const double secondsFed = c.seconds * double(at) / double(bytes.size());
        EXPECT_GT(secondsFed, 3.0);
        EXPECT_LT(secondsFed, 4.2);
        EXPECT_EQ(radio->streamImplementation(), kStreamImplementationVBR);
        EXPECT_FLOAT_EQ(radio->queueVolume(), 0.7f);  // the volume set before play
        runUntilIdle();
        EXPECT_EQ(radio->states, (std::vector<int>{kRadioStateConnecting, kRadioStateBuffering, kRadioStatePlaying}));
        ASSERT_FALSE(recorder->seen.empty());
        EXPECT_EQ(recorder->seen.back(), kRadioStatePlaying);
        radio->shutdown();
        radio.reset();
        runUntilIdle();
    }
}

std::string expectedMd5(const std::string& file) {
    const auto text = readFile(fixture(file + ".pcm.md5"));
    return std::string(text.begin(), text.begin() + long(std::min<std::size_t>(32, text.size())));
}

std::string md5(const std::vector<std::int16_t>& s) {
    std::uint8_t d[16];
    av_md5_sum(d, reinterpret_cast<const std::uint8_t*>(s.data()), s.size() * 2);
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return hex;
}

// A stream that ends plays out what it delivered and stops: state 0, not 4.
// Both ways: ending below the threshold (played at once) and ending while
// playing (paced at 5 times real time, so the queue never runs dry).
TEST_F(QZRadioTest, aStreamThatEndsPlaysOutAndStops) {
    struct Case {
        const char* file;
        const char* contentType;
        unsigned bufferSeconds;
        bool fast;
    };
    const Case cases[] = {
        {"tone440-128k.mp3", "audio/mpeg", 30, true},
        {"tone440-aac.aac", "audio/aacp", 30, true},
        {"tone1k-64k-22k.mp3", nullptr, 1, false},
        {"tone440-128k.mp3", "audio/mpeg", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.bufferSeconds));
        output(c.fast, 5);
        make();
        radio->setVolume(1.0f);
        radio->setBufferInSeconds(c.bufferSeconds);
        radio->play();
        ASSERT_TRUE(radio->respond(c.contentType ? std::optional<std::string>(c.contentType) : std::nullopt));
        radio->feed(readFile(fixture(c.file)));
        EXPECT_EQ(radio->started(), !c.fast);
        radio->finish();
        ASSERT_TRUE(waitForState(kRadioStateStopped));
        runUntilIdle();
        EXPECT_EQ(radio->radioError(), kRadioErrorNone);
        EXPECT_EQ(radio->states.back(), kRadioStateStopped) << ::testing::PrintToString(radio->states);
        EXPECT_EQ(std::count(radio->states.begin(), radio->states.end(), kRadioStateError), 0);
        EXPECT_EQ(std::count(radio->states.begin(), radio->states.end(), kRadioStatePlaying), 1);
        EXPECT_EQ(recorder->seen.back(), kRadioStateStopped);
        EXPECT_EQ(radio->streamImplementation(), kStreamImplementationUnknown);
        EXPECT_EQ(radio->queuedPacketBytes(), 0u);
        // Every sample came out, exactly as the decoder makes them.
        EXPECT_EQ(md5(samples()), expectedMd5(c.file));
        radio->shutdown();
        radio.reset();
        runUntilIdle();
    }
}

TEST_F(QZRadioTest, volumeQuarterGivesAQuarterOfTheAmplitude) {
    auto playAt = [&](float volume) {
        make();
        radio->setVolume(volume);
        radio->setBufferInSeconds(30);
        radio->play();
        radio->respond("audio/mpeg");
        radio->feed(readFile(fixture("tone440-128k.mp3")));
        radio->finish();
        EXPECT_TRUE(waitForState(kRadioStateStopped));
        radio->shutdown();
        radio.reset();
        runUntilIdle();
        const auto s = samples();
        double sum = 0;
        for (std::size_t i = 44100; i < s.size(); ++i) sum += double(s[i]) * s[i];
        return std::sqrt(sum / double(s.size() - 44100));
    };
    const double full = playAt(1.0f);
    const double quarter = playAt(0.25f);
    ASSERT_GT(full, 1000);
    EXPECT_NEAR(quarter / full, 0.25, 0.001);
}

// The stream stalls: the queue pauses, state 2, and the 10-second buffer
// timer runs; data in time resumes playback and cancels it, no data lets
// it fire.
TEST_F(QZRadioTest, underrunBuffersAndArmsTheBufferTimer) {
    make();
    radio->setBufferInSeconds(1);  // 2 units, about a second
    radio->play();
    radio->respond("audio/mpeg");
    const auto bytes = readFile(fixture("tone440-128k.mp3"));
    std::size_t at = 0;
    auto starts = [&] { return std::count(radio->states.begin(), radio->states.end(), kRadioStatePlaying); };
    auto feedUntilPlaying = [&] {
        const auto before = starts();
        while (at < bytes.size() && starts() == before) {
            radio->feed(bytes.data() + at, std::min<std::size_t>(1000, bytes.size() - at));
            at += 1000;
            runUntilIdle();
        }
        ASSERT_EQ(starts(), before + 1);
    };
    feedUntilPlaying();
    // The unpaced output plays what was queued at once and runs dry.
    ASSERT_TRUE(waitFor([&] { return radio->bufferTimerStarts == 1; }));
    runUntilIdle();
    advance(5);
    EXPECT_EQ(radio->bufferTimerFirings, 0);

    feedUntilPlaying();  // data in time: playback resumes
    ASSERT_TRUE(waitFor([&] { return radio->bufferTimerStarts == 2; }));
    runUntilIdle();
    advance(6);  // the first timer would have fired by now
    EXPECT_EQ(radio->bufferTimerFirings, 0);
    advance(5);
    EXPECT_EQ(radio->bufferTimerFirings, 1);
    EXPECT_EQ(radio->states, (std::vector<int>{1, 2, 3, 2, 3, 2}));
    EXPECT_EQ(radio->radioError(), kRadioErrorNone);
}

TEST_F(QZRadioTest, noOutputDeviceIsErrorEight) {
    au::OutputConfiguration c;
    c.kind = au::OutputConfiguration::Kind::Alsa;
    c.device = "vantuo_no_such_device";
    au::AudioOutput::setConfiguration(c);
    make();
    radio->setBufferInSeconds(1);
    radio->play();
    radio->respond("audio/mpeg");
    const auto bytes = readFile(fixture("tone440-128k.mp3"));
    radio->feed(bytes);
    EXPECT_EQ(radio->radioState(), kRadioStateError);
    EXPECT_EQ(radio->radioError(), kRadioErrorAudioQueueStart);
    EXPECT_FALSE(radio->started());
    EXPECT_FALSE(radio->hasQueue());
    EXPECT_EQ(radio->streamImplementation(), kStreamImplementationUnknown);
    runUntilIdle();
    EXPECT_EQ(recorder->seen.back(), kRadioStateError);

    // The error stays after a later play that works.
    output(true);
    radio->play();
    radio->respond("audio/mpeg");
    radio->feed(bytes);
    EXPECT_EQ(radio->radioState(), kRadioStatePlaying);
    EXPECT_EQ(radio->radioError(), kRadioErrorAudioQueueStart);
}

// Packets left by a connection that failed before the queue started wait in
// the FIFO for the next play.
TEST_F(QZRadioTest, packetsOfAFailedConnectionWaitForTheNextPlay) {
    make();
    radio->setBufferInSeconds(10);
    radio->play();
    radio->respond("audio/mpeg");
    const auto bytes = readFile(fixture("tone440-128k.mp3"));
    radio->feed(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 20000));
    const auto waiting = radio->queuedPacketBytes();
    EXPECT_GT(waiting, 10000u);
    radio->fail(kRadioErrorHostNotReachable);
    EXPECT_EQ(radio->radioState(), kRadioStateError);
    radio->play();
    radio->respond("audio/mpeg");
    EXPECT_EQ(radio->queuedPacketBytes(), waiting);
}

// A body the parser made no packet of (a page, junk, nothing at all) is no
// station that finished: it ends in the unknown/unsupported error.
TEST_F(QZRadioTest, aStreamEndingWithoutAnyAudioIsAnError) {
    const std::vector<std::uint8_t> html = {'<', 'h', 't', 'm', 'l', '>', '\n'};
    for (const auto& body : {std::vector<std::uint8_t>(300, 0x55), html, std::vector<std::uint8_t>{}}) {
        make();
        radio->play();
        radio->respond("audio/mpeg");
        radio->feed(body);
        radio->finish();
        EXPECT_EQ(radio->radioState(), kRadioStateError) << body.size();
        EXPECT_EQ(radio->radioError(), kRadioErrorUnknown) << body.size();
        radio->shutdown();
    }
}

// PCM is the constant-bit-rate path: buffers are filled to the brim and a
// packet is split across two buffers; the sound comes out unchanged.
TEST_F(QZRadioTest, constantBitRateBuffersSplitPacketsAndLoseNothing) {
    auto wav = readFile(fixture("tone440.wav"));
    ASSERT_EQ(wav.size(), 44u + 44100u);
    const std::vector<std::uint8_t> data(wav.begin() + 44, wav.end());
    std::vector<std::uint8_t> stream(wav.begin(), wav.begin() + 44);
    std::memset(stream.data() + 40, 0xFF, 4);  // a live stream: data of unknown length
    for (int i = 0; i < 3; ++i) stream.insert(stream.end(), data.begin(), data.end());

    make();
    radio->setVolume(1.0f);
    radio->setBufferInSeconds(30);
    radio->play();
    radio->respond("audio/wav");
    radio->feed(stream, 1000);
    EXPECT_EQ(radio->streamImplementation(), kStreamImplementationCBR);
    EXPECT_EQ(radio->bufferSize(), 44100);  // half a second of 22.05 kHz stereo
    radio->finish();
    ASSERT_TRUE(waitForState(kRadioStateStopped));
    const auto out = samples();
    ASSERT_EQ(out.size() * 2, 3 * data.size());
    EXPECT_EQ(std::memcmp(out.data(), stream.data() + 44, stream.size() - 44), 0);
}

// A server faster than the sound: the reader is asked to hold back above the
// high-water mark, and the FIFO never holds more than a bounded amount.
TEST_F(QZRadioTest, theFifoIsBounded) {
    output(false, 1);
    make();
    radio->setBufferInSeconds(1);
    radio->play();
    radio->respond("audio/mpeg");
    const auto bytes = readFile(fixture("tone440-128k.mp3"));
    std::uint64_t most = 0;
    for (int i = 0; i < 12; ++i) {
        radio->feed(bytes);
        most = std::max(most, radio->queuedPacketBytes());
    }
    runUntilIdle();
    const std::uint64_t highWater = (2 + 20) * 8360;
    ASSERT_FALSE(radio->fullChanges.empty());
    EXPECT_TRUE(radio->fullChanges.front());
    EXPECT_GT(most, highWater);
    EXPECT_LE(most, 4 * highWater + 8360);
    // Emptied on pause: the reader may read again.
    radio->pause();
    runUntilIdle();
    EXPECT_FALSE(radio->fullChanges.back());
}

}  // namespace
