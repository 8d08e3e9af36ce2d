/*
 * Checks the WAV-file sink of the audio output. A pipe must get a single 44-byte header whose RIFF
 * and data sizes hold the open length 0xFFFFFFFF, followed only by samples. A regular file must
 * have both sizes rewritten after every write, so it is valid at any point.
 */
#include "audio/AudioOutput.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "AudioPlayer.h"

using namespace au;

namespace {

// Each char is cast to uint8_t before widening, so a byte like 0xFF does not sign-extend into the
// higher bits.
std::uint32_t le32(const std::string& b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

using WavOutputTest = audiotest::OutputFixture;

// `--output wav:/dev/stdout | player`: the header comes once, with the open
// length, and then only samples.
TEST_F(WavOutputTest, aPipeGetsOneHeaderWithTheOpenLength) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    OutputConfiguration c;
    c.kind = OutputConfiguration::Kind::WavFile;
    // The pipe's write end is given as a path, so the sink opens its own descriptor for it, as it
    // would for /dev/stdout.
    c.wavPath = "/proc/self/fd/" + std::to_string(fds[1]);
    c.fast = true;
    AudioOutput::setConfiguration(c);
    std::unique_ptr<AudioSink> sink;
    ASSERT_EQ(AudioOutput::openSink({8000, 2}, &sink), noErr);
    ::close(fds[1]);
    std::vector<std::int16_t> samples(2 * 100);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::int16_t(i * 7);
    for (int write = 0; write < 3; ++write) ASSERT_EQ(sink->write(samples.data(), 100), noErr);
    sink.reset();

    std::string bytes;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, std::size_t(n));
    ::close(fds[0]);
    // 3 writes of 100 stereo frames at 2 bytes per sample come to 3 × 200 × 2 = 1200 bytes after
    // the header.
    const std::size_t data = 3 * samples.size() * 2;
    ASSERT_EQ(bytes.size(), 44 + data);
    EXPECT_EQ(bytes.compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(bytes.find("RIFF", 4), std::string::npos);
    EXPECT_EQ(le32(bytes, 4), 0xFFFFFFFFu);
    EXPECT_EQ(bytes.compare(36, 4, "data"), 0);
    EXPECT_EQ(le32(bytes, 40), 0xFFFFFFFFu);
    // The third write's samples start at 44 + 2 × 200 × 2 = 844.
    EXPECT_EQ(std::memcmp(bytes.data() + 44 + 2 * samples.size() * 2, samples.data(), samples.size() * 2), 0);
}

// A file keeps a header that tells its length after every write.
TEST_F(WavOutputTest, aFileHeaderTellsTheLengthAfterEveryWrite) {
    std::unique_ptr<AudioSink> sink;
    ASSERT_EQ(AudioOutput::openSink({8000, 1}, &sink), noErr);
    std::vector<std::int16_t> samples(50, 3);
    for (int write = 1; write <= 2; ++write) {
        ASSERT_EQ(sink->write(samples.data(), samples.size()), noErr);
        const auto b = audiotest::readFile(wavPath());
        const std::string bytes(b.begin(), b.end());
        ASSERT_EQ(bytes.size(), 44 + write * samples.size() * 2);
        EXPECT_EQ(le32(bytes, 40), write * samples.size() * 2);
        // The RIFF size counts everything after its own field, which is 44 − 8 = 36 header bytes
        // plus the data. After the second write that is 36 + 200 = 236.
        EXPECT_EQ(le32(bytes, 4), 36 + write * samples.size() * 2);
    }
}

}  // namespace
