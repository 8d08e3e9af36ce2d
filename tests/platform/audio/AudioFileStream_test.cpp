#include "audio/AudioFileStream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "AudioFixtures.h"

using namespace au;
using audiotest::fixturePath;
using audiotest::readFile;
using audiotest::readPacketList;

namespace {

struct Packet {
    std::vector<std::uint8_t> bytes;
};

// Everything a parser reported, in order.
struct Recorder {
    std::vector<std::string> events;  // property names and "packets"
    std::vector<Packet> packets;
    bool sawNullDescriptions = false;
    std::uint32_t bytesPerPacket = 0;
    std::unique_ptr<AudioFileStream> stream;

    explicit Recorder(AudioFileTypeID hint = 0) {
        const OSStatus rc = AudioFileStream::open(
            [this](AudioFileStream& s, AudioFileStreamPropertyID id, std::uint32_t&) {
                switch (id) {
                    case kAudioFileStreamProperty_FileFormat: events.push_back("FileFormat"); break;
                    case kAudioFileStreamProperty_DataFormat:
                        events.push_back("DataFormat");
                        bytesPerPacket = s.dataFormat()->mBytesPerPacket;
                        break;
                    case kAudioFileStreamProperty_FormatList: events.push_back("FormatList"); break;
                    case kAudioFileStreamProperty_MagicCookieData: events.push_back("MagicCookieData"); break;
                    case kAudioFileStreamProperty_ReadyToProducePackets: events.push_back("Ready"); break;
                    default: events.push_back("other"); break;
                }
            },
            [this](std::uint32_t numberBytes, std::uint32_t numberPackets, const void* data,
                   const AudioStreamPacketDescription* descriptions) {
                if (events.empty() || events.back() != "packets") events.push_back("packets");
                const auto* p = static_cast<const std::uint8_t*>(data);
                if (!descriptions) {
                    sawNullDescriptions = true;
                    ASSERT_GT(bytesPerPacket, 0u);
                    ASSERT_EQ(numberBytes, numberPackets * bytesPerPacket);
                    for (std::uint32_t i = 0; i < numberPackets; ++i)
                        packets.push_back({{p + i * bytesPerPacket, p + (i + 1) * bytesPerPacket}});
                    return;
                }
                for (std::uint32_t i = 0; i < numberPackets; ++i) {
                    const auto& d = descriptions[i];
                    ASSERT_LE(std::uint64_t(d.mStartOffset) + d.mDataByteSize, numberBytes);
                    packets.push_back({{p + d.mStartOffset, p + d.mStartOffset + d.mDataByteSize}});
                }
            },
            hint, &stream);
        EXPECT_EQ(rc, noErr);
    }

    // Feeds the bytes in pieces of the given sizes (cycled).
    void feed(const std::vector<std::uint8_t>& bytes, const std::vector<std::size_t>& sizes) {
        std::size_t at = 0, i = 0;
        while (at < bytes.size()) {
            const std::size_t n = std::min(sizes[i++ % sizes.size()], bytes.size() - at);
            ASSERT_EQ(stream->parseBytes(bytes.data() + at, n), noErr);
            at += n;
        }
    }
};

std::vector<std::size_t> randomSizes(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::size_t> d(1, 3000);
    std::vector<std::size_t> s(97);
    for (auto& x : s) x = d(rng);
    return s;
}

struct ChunkCase {
    std::string name;
    std::vector<std::size_t> sizes;
};

const std::vector<ChunkCase> kChunkings = {
    {"1", {1}}, {"417", {417}}, {"4096", {4096}}, {"random", randomSizes(7)}};

struct FixtureCase {
    const char* file;
    bool adts;
};

// The packets must be the very bytes that ffprobe lists (ADTS without the
// header), whatever the cut.
class ParserMatchesProbe : public ::testing::TestWithParam<std::tuple<FixtureCase, ChunkCase>> {};

TEST_P(ParserMatchesProbe, samePacketsAsTheListing) {
    const auto& [fixture, chunking] = GetParam();
    const auto bytes = readFile(fixturePath(fixture.file));
    const auto listed = readPacketList(fixturePath(std::string(fixture.file) + ".packets.txt"));
    ASSERT_FALSE(bytes.empty());
    ASSERT_GT(listed.size(), 100u);

    Recorder r;
    r.feed(bytes, chunking.sizes);
    ASSERT_EQ(r.packets.size(), listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        std::size_t offset = listed[i].offset, size = listed[i].size;
        if (fixture.adts) {
            const std::size_t header = (bytes[offset + 1] & 1) ? 7 : 9;
            offset += header;
            size -= header;
        }
        ASSERT_EQ(r.packets[i].bytes.size(), size) << "packet " << i;
        ASSERT_TRUE(std::equal(r.packets[i].bytes.begin(), r.packets[i].bytes.end(), bytes.begin() + long(offset)))
            << "packet " << i;
    }
    // Properties come first, once, in order; packets after them.
    std::vector<std::string> expected = {"FileFormat", "DataFormat", "FormatList"};
    if (fixture.adts) expected.push_back("MagicCookieData");
    expected.push_back("Ready");
    expected.push_back("packets");
    EXPECT_EQ(r.events, expected);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ParserMatchesProbe,
                         ::testing::Combine(::testing::Values(FixtureCase{"tone440-128k.mp3", false},
                                                              FixtureCase{"tone1k-64k-22k.mp3", false},
                                                              FixtureCase{"tone440-aac.aac", true}),
                                            ::testing::ValuesIn(kChunkings)),
                         [](const auto& info) {
                             std::string n = std::get<0>(info.param).file;
                             for (auto& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n + "_" + std::get<1>(info.param).name;
                         });

struct FormatCase {
    const char* file;
    AudioFileTypeID hint;
    AudioFileTypeID fileFormat;
    AudioStreamBasicDescription format;
    std::optional<std::uint32_t> upperBound;
    std::vector<std::uint8_t> cookie;
};

TEST(AudioFileStream, reportsTheStreamsFormat) {
    const std::vector<FormatCase> cases = {
        // 128 kbit/s at 44.1 kHz: 417 bytes per frame, 418 with padding.
        {"tone440-128k.mp3", kAudioFileMP3Type, kAudioFileMP3Type, {44100, kAudioFormatMPEGLayer3, 0, 0, 1152, 0, 2, 0, 0}, 418, {}},
        // MPEG-2: 576 frames per packet, 64 kbit/s at 22.05 kHz: 209 padded.
        {"tone1k-64k-22k.mp3", 0, kAudioFileMP3Type, {22050, kAudioFormatMPEGLayer3, 0, 0, 576, 0, 1, 0, 0}, 209, {}},
        // AAC-LC (object type 2), rate index 4, two channels.
        {"tone440-aac.aac", 0, kAudioFileAAC_ADTSType, {44100, kAudioFormatMPEG4AAC, 2, 0, 1024, 0, 2, 0, 0}, std::nullopt, {0x12, 0x10}},
        {"tone440.wav", 0, kAudioFileWAVEType,
         {22050, kAudioFormatLinearPCM, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked, 4, 1, 4, 2, 16, 0}, 4, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Recorder r(c.hint);
        r.feed(readFile(fixturePath(c.file)), {4096});
        ASSERT_TRUE(r.stream->readyToProducePackets());
        EXPECT_EQ(r.stream->fileFormat(), c.fileFormat);
        EXPECT_EQ(*r.stream->dataFormat(), c.format);
        ASSERT_EQ(r.stream->formatList().size(), 1u);
        EXPECT_EQ(r.stream->formatList()[0].mASBD, c.format);
        EXPECT_EQ(r.stream->packetSizeUpperBound(), c.upperBound);
        EXPECT_EQ(r.stream->magicCookieData(), c.cookie);
        EXPECT_TRUE(r.stream->maximumPacketSize().has_value());
    }
}

TEST(AudioFileStream, pcmComesAsConstantSizePacketsWithoutDescriptions) {
    const auto bytes = readFile(fixturePath("tone440.wav"));
    for (const auto& chunking : kChunkings) {
        SCOPED_TRACE(chunking.name);
        Recorder r;
        r.feed(bytes, chunking.sizes);
        EXPECT_TRUE(r.sawNullDescriptions);
        ASSERT_EQ(r.packets.size(), 11025u);  // half a second at 22.05 kHz
        // The data chunk starts after the 44-byte header here.
        EXPECT_TRUE(std::equal(r.packets[100].bytes.begin(), r.packets[100].bytes.end(), bytes.begin() + 44 + 400));
    }
}

// Garbage in front, a false sync word, an ID3v2 tag in the middle and junk
// between two frames: the same packets come out, and nothing from the junk.
TEST(AudioFileStream, findsAndConfirmsSyncAfterGarbage) {
    const auto clean = readFile(fixturePath("tone1k-64k-22k.mp3"));
    const auto listed = readPacketList(fixturePath("tone1k-64k-22k.mp3.packets.txt"));

    std::vector<std::uint8_t> garbage(3000);
    std::mt19937 rng(3);
    for (auto& b : garbage) b = std::uint8_t(rng() & 0xFF);
    // A plausible header that is not followed by another one.
    const std::uint8_t falseHeader[] = {0xFF, 0xF3, 0x80, 0xC4};
    std::copy(std::begin(falseHeader), std::end(falseHeader), garbage.begin() + 100);
    // An ID3v2.4 tag of 20 bytes of body, whose body looks like a frame.
    std::vector<std::uint8_t> tag = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
    for (int i = 0; i < 20; ++i) tag.push_back(i % 2 ? 0xF3 : 0xFF);

    const std::size_t cut = listed[50].offset;  // a frame boundary
    std::vector<std::uint8_t> stream(garbage.begin(), garbage.end());
    stream.insert(stream.end(), clean.begin(), clean.begin() + long(cut));
    stream.insert(stream.end(), tag.begin(), tag.end());
    stream.insert(stream.end(), garbage.begin(), garbage.begin() + 777);
    stream.insert(stream.end(), clean.begin() + long(cut), clean.end());

    for (const auto& chunking : kChunkings) {
        SCOPED_TRACE(chunking.name);
        Recorder r;
        r.feed(stream, chunking.sizes);
        ASSERT_EQ(r.packets.size(), listed.size());
        for (std::size_t i = 0; i < listed.size(); ++i) {
            ASSERT_EQ(r.packets[i].bytes.size(), listed[i].size);
            ASSERT_TRUE(std::equal(r.packets[i].bytes.begin(), r.packets[i].bytes.end(),
                                   clean.begin() + long(listed[i].offset)));
        }
    }
}

// A station that switches to another rate and channel count mid-stream (an
// ID3 tag in between) goes on: every frame of both parts comes out.
TEST(AudioFileStream, followsAChangeOfRateMidStream) {
    const auto first = readFile(fixturePath("tone1k-64k-22k.mp3"));
    const auto second = readFile(fixturePath("tone440-128k.mp3"));
    auto joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    const auto listed1 = readPacketList(fixturePath("tone1k-64k-22k.mp3.packets.txt"));
    const auto listed2 = readPacketList(fixturePath("tone440-128k.mp3.packets.txt"));
    for (const auto& chunking : kChunkings) {
        SCOPED_TRACE(chunking.name);
        Recorder r;
        r.feed(joined, chunking.sizes);
        ASSERT_EQ(r.packets.size(), listed1.size() + listed2.size());
        const auto& last = listed2.back();
        EXPECT_TRUE(std::equal(r.packets.back().bytes.begin(), r.packets.back().bytes.end(),
                               second.begin() + long(last.offset)));
        EXPECT_EQ(r.packets.back().bytes.size(), last.size);
        // The stream keeps the format it announced first.
        EXPECT_EQ(r.stream->dataFormat()->mSampleRate, 22050);
    }
}

// A server that says audio/mpeg and sends AAC still plays: the hint is a
// preference, not a limit.
TEST(AudioFileStream, aWrongHintStillFindsTheFormat) {
    Recorder r(kAudioFileMP3Type);
    r.feed(readFile(fixturePath("tone440-aac.aac")), {4096});
    EXPECT_EQ(r.stream->fileFormat(), kAudioFileAAC_ADTSType);
    EXPECT_EQ(r.packets.size(), readPacketList(fixturePath("tone440-aac.aac.packets.txt")).size());
}

TEST(AudioFileStream, noiseNeverBecomesAStream) {
    Recorder r;
    std::vector<std::uint8_t> noise(200000);
    std::mt19937 rng(11);
    for (auto& b : noise) b = std::uint8_t(rng() & 0xFF);
    r.feed(noise, {4096});
    EXPECT_FALSE(r.stream->readyToProducePackets());
    EXPECT_TRUE(r.packets.empty());
    EXPECT_FALSE(r.stream->dataFormat().has_value());
}

TEST(AudioFileStream, openRejectsUnknownHintsAndMissingCallbacks) {
    std::unique_ptr<AudioFileStream> s;
    auto listener = [](AudioFileStream&, AudioFileStreamPropertyID, std::uint32_t&) {};
    auto packets = [](std::uint32_t, std::uint32_t, const void*, const AudioStreamPacketDescription*) {};
    EXPECT_NE(AudioFileStream::open(listener, packets, fourCC("OggS"), &s), noErr);
    EXPECT_NE(AudioFileStream::open(nullptr, packets, 0, &s), noErr);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(AudioFileStream::open(listener, packets, 0, &s), noErr);
}

TEST(AudioFileStream, firstPlayableFormatSkipsWhatCannotBePlayed) {
    AudioFormatListItem he{{44100, kAudioFormatMPEG4AAC_HE, 0, 0, 2048, 0, 2, 0, 0}, 0};
    AudioFormatListItem lc{{22050, kAudioFormatMPEG4AAC, 2, 0, 1024, 0, 2, 0, 0}, 0};
    AudioFormatListItem unknown{{44100, fourCC("opus"), 0, 0, 960, 0, 2, 0, 0}, 0};
    EXPECT_EQ(firstPlayableFormatFromList({he, lc}), 0u);
    EXPECT_EQ(firstPlayableFormatFromList({unknown, lc}), 1u);
    EXPECT_EQ(firstPlayableFormatFromList({unknown}), std::nullopt);
    EXPECT_EQ(firstPlayableFormatFromList({}), std::nullopt);
}

}  // namespace

namespace {

std::vector<std::uint8_t> wavHeader(std::uint32_t dataSize, std::uint16_t channels = 2) {
    std::vector<std::uint8_t> h;
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) h.push_back(std::uint8_t(v >> (8 * i)));
    };
    auto put16 = [&](std::uint16_t v) { h.push_back(std::uint8_t(v)), h.push_back(std::uint8_t(v >> 8)); };
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    put32(0);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(16);
    put16(1), put16(channels), put32(8000), put32(8000u * channels * 2), put16(std::uint16_t(channels * 2)), put16(16);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    put32(dataSize);
    return h;
}

}  // namespace

// Headers a server controls: a chunk size near 4 GiB once wrapped the walk
// back onto the same chunk and froze the caller.
TEST(AudioFileStream, aHugeWavChunkSizeEndsTheHeaderWalk) {
    const std::uint8_t stream[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                                   'a', 'b', 'c', 'd', 0xF8, 0xFF, 0xFF, 0xFF};
    for (AudioFileTypeID hint : {AudioFileTypeID(0), kAudioFileWAVEType, kAudioFileMP3Type}) {
        Recorder r(hint);
        EXPECT_EQ(r.stream->parseBytes(stream, sizeof stream), noErr);
        EXPECT_FALSE(r.stream->readyToProducePackets());
    }
}

// A data chunk of 10 frames and 2 bytes, followed by more bytes: 10 whole
// frames come out, in batches of whole frames, whatever the cut.
TEST(AudioFileStream, aWavDataChunkEndsAtItsLastWholeFrame) {
    auto stream = wavHeader(10 * 4 + 2);
    for (int i = 0; i < 200; ++i) stream.push_back(std::uint8_t(i));
    for (const auto& chunking : kChunkings) {
        SCOPED_TRACE(chunking.name);
        Recorder r;
        r.feed(stream, chunking.sizes);  // the recorder checks every batch is whole packets
        EXPECT_EQ(r.packets.size(), 10u);
        EXPECT_EQ(r.stream->bufferedByteCount(), 0u);
    }
}

// An AAC stream that loses sync before the parser has looked at enough
// frames to call it ready: what the parser keeps stays bounded, and a stream
// that comes back afterwards still plays.
TEST(AudioFileStream, adtsThatLosesSyncBeforeReadyKeepsBoundedMemory) {
    const auto aac = readFile(fixturePath("tone440-aac.aac"));
    std::vector<std::uint8_t> stream(aac.begin(), aac.begin() + 1500);  // a few frames, the last cut
    Recorder r(kAudioFileAAC_ADTSType);
    r.feed(stream, {4096});
    const std::vector<std::uint8_t> silence(64 * 1024, 0);
    std::size_t most = 0;
    for (int i = 0; i < 64; ++i) {  // 4 MiB that are no stream
        r.feed(silence, {4096});
        most = std::max(most, r.stream->bufferedByteCount());
    }
    EXPECT_LT(most, 64u * 1024);
    EXPECT_FALSE(r.stream->readyToProducePackets());
    r.feed(aac, {4096});
    EXPECT_TRUE(r.stream->readyToProducePackets());
    EXPECT_GT(r.packets.size(), 100u);
}
