// The audio stream parser fed as the network feeds it: the stream cut into
// pieces of random size, now and then a discontinuity, with or without a
// format hint. Every packet batch must lie inside the bytes handed over.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/AudioFileStream.h"
#include "audio/AudioTypes.h"

// Each run parses one stream with one parser, so the callbacks below can share `bytesPerPacket`
// through their captures.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    static const au::AudioFileTypeID kHints[] = {0, au::kAudioFileMP3Type, au::kAudioFileAAC_ADTSType,
                                                 au::kAudioFileWAVEType};
    // Index 0 gives a hint of 0, so the parser also runs with no format hint at all.
    const auto hint = kHints[in.ConsumeIntegralInRange<int>(0, 3)];
    const auto chunkSeed = in.ConsumeIntegral<std::uint32_t>();
    std::vector<std::uint8_t> stream = in.ConsumeRemainingBytes<std::uint8_t>();

    std::unique_ptr<au::AudioFileStream> parser;
    // Stays 0 until the listener sees a data format, so any batch without descriptions that
    // arrives before then traps below.
    std::uint32_t bytesPerPacket = 0;
    const auto listener = [&](au::AudioFileStream& s, au::AudioFileStreamPropertyID property, std::uint32_t&) {
        if (property == au::kAudioFileStreamProperty_DataFormat) {
            auto format = s.dataFormat();
            if (format) bytesPerPacket = format->mBytesPerPacket;
        }
        (void)s.formatList();
        (void)s.magicCookieData();
    };
    const auto packets = [&](std::uint32_t numberBytes, std::uint32_t numberPackets, const void* input,
                             const au::AudioStreamPacketDescription* descriptions) {
        const auto* bytes = static_cast<const volatile std::uint8_t*>(input);
        // The volatile reads of the first and last byte let a memory sanitizer catch a batch whose
        // claimed length runs past its buffer.
        if (numberBytes > 0) (void)bytes[0], (void)bytes[numberBytes - 1];
        if (descriptions) {
            for (std::uint32_t i = 0; i < numberPackets; ++i) {
                const auto& d = descriptions[i];
                // The sum is taken in 64 bits, so a huge mDataByteSize cannot wrap around and pass
                // the bound check.
                if (d.mStartOffset < 0 || std::uint64_t(d.mStartOffset) + d.mDataByteSize > numberBytes)
                    __builtin_trap();
            }
        } else if (bytesPerPacket == 0 || std::uint64_t(numberPackets) * bytesPerPacket != numberBytes) {
            // Packets without descriptions are whole constant-size packets.
            __builtin_trap();
        }
    };
    if (au::AudioFileStream::open(listener, packets, hint, &parser) != 0 || !parser) return 0;

    // Xorshift state must be nonzero or it stays zero forever; OR-ing in 1 ensures that even for a
    // seed of 0.
    std::uint32_t seed = chunkSeed | 1;
    std::size_t at = 0;
    while (at < stream.size()) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        // Pieces run from 1 to 700 bytes, clipped to what is left; for example, seed % 700 == 699
        // gives a 700-byte piece.
        const std::size_t piece = std::min<std::size_t>(stream.size() - at, 1 + seed % 700);
        // The top byte of the state is zero for about one piece in 256, and that piece is marked
        // as a discontinuity.
        const std::uint32_t flags = (seed >> 24) == 0 ? au::kAudioFileStreamParseFlag_Discontinuity : 0;
        parser->parseBytes(stream.data() + at, piece, flags);
        at += piece;
    }
    (void)parser->packetSizeUpperBound();
    (void)parser->maximumPacketSize();
    return 0;
}
