#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "AudioPlayer.h"
#include "audio/Decoder.h"

using namespace au;
using namespace audiotest;

namespace {

// Without the FFmpeg module an AAC stream cannot get a queue: a decoder
// error the radio reports (its queue-creation error), not a crash, and MP3
// still plays. The module is looked for once per process, so this program
// points the search at an empty folder before anything looks.
TEST_F(OutputFixture, aacWithoutTheModuleIsADecoderError) {
    const auto empty = dir_ / "no-module";
    std::filesystem::create_directories(empty);
    ::setenv(detail::kDecoderModuleDirVariable, empty.c_str(), 1);

    const Parsed aac = parse("tone440-aac.aac");
    AudioQueueRef q;
    EXPECT_EQ(AudioQueue::newOutput(aac.format, [](AudioQueue&, AudioQueueBufferRef) {}, &q), kAudioErrDecoder);
    EXPECT_EQ(q, nullptr);
    // Asked again, the answer stays the same without searching again.
    EXPECT_EQ(AudioQueue::newOutput(aac.format, [](AudioQueue&, AudioQueueBufferRef) {}, &q), kAudioErrDecoder);
    std::string why;
    EXPECT_EQ(detail::makeDecoder(aac.format, aac.cookie, {44100, 2}, &why), nullptr);
    EXPECT_NE(why.find(detail::kDecoderModuleFile), std::string::npos) << why;

    Player mp3(parse("tone440-128k.mp3"));
    ASSERT_EQ(mp3.play(), noErr);
    ASSERT_TRUE(mp3.waitStopped());
    mp3.queue.reset();
    EXPECT_FALSE(samples().empty());
    ::unsetenv(detail::kDecoderModuleDirVariable);
}

}  // namespace
