/*
 * Checks, in one process, that MP3 playback never pulls in FFmpeg and that the first AAC playback
 * loads the decoder module and its FFmpeg libraries. Loaded libraries are found by searching the
 * process's memory map text for their names, so the checks only hold in the order written.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "AudioPlayer.h"
#include "audio/Decoder.h"

using namespace au;
using namespace audiotest;

namespace {

// The shared objects mapped into this process.
std::string mappedFiles() {
    // Reads the Linux per-process mapping list as one string. Each mapped shared object shows up
    // by its path, so a substring search tells whether it is loaded.
    std::ifstream maps("/proc/self/maps");
    std::stringstream s;
    s << maps.rdbuf();
    return s.str();
}

// One test, in this order: the MP3 check holds only while nothing has
// loaded the FFmpeg module yet, and this program does not link FFmpeg.
TEST_F(OutputFixture, mp3NeverMapsFFmpegAndAacLoadsItOnFirstUse) {
    ASSERT_EQ(mappedFiles().find("libavcodec"), std::string::npos) << "the test program itself maps libavcodec";

    Player mp3(parse("tone440-128k.mp3"));
    ASSERT_EQ(mp3.play(), noErr);
    ASSERT_TRUE(mp3.waitStopped());
    mp3.queue.reset();
    const auto mp3Samples = samples();
    ASSERT_FALSE(mp3Samples.empty());
    EXPECT_NEAR(toneFrequency(mp3Samples, 2, 44100), 440, 2.0);
    std::string maps = mappedFiles();
    EXPECT_NE(maps.find("libmpg123"), std::string::npos);
    EXPECT_EQ(maps.find("libavcodec"), std::string::npos);
    EXPECT_EQ(maps.find("libswresample"), std::string::npos);
    EXPECT_EQ(maps.find(detail::kDecoderModuleFile), std::string::npos);

    const Parsed aacStream = parse("tone440-aac.aac");
    const std::size_t packets = aacStream.packets.size();
    Player aac(aacStream);
    ASSERT_EQ(aac.play(), noErr);
    ASSERT_TRUE(aac.waitStopped());
    EXPECT_EQ(aac.queue->statistics().decodeErrors, 0u);
    aac.queue.reset();
    const auto aacSamples = samples();
    // The check expects 1024 frames of two channels per AAC packet, so 100 packets would give
    // 204800 samples.
    EXPECT_EQ(aacSamples.size(), packets * 1024 * 2);
    EXPECT_NEAR(toneFrequency(aacSamples, 2, 44100), 440, 2.0);
    maps = mappedFiles();
    EXPECT_NE(maps.find(detail::kDecoderModuleFile), std::string::npos);
    EXPECT_NE(maps.find("libavcodec"), std::string::npos);
}

}  // namespace
