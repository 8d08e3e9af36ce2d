#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "audio/AudioTypes.h"

namespace au {

// What the stream parser can tell about the stream, announced through the
// property listener once it is known.
enum class AudioFileStreamPropertyID : std::uint32_t {
    ReadyToProducePackets,
    FileFormat,
    DataFormat,
    FormatList,
    MagicCookieData,
    PacketSizeUpperBound,
    MaximumPacketSize,
};
inline constexpr auto kAudioFileStreamProperty_ReadyToProducePackets = AudioFileStreamPropertyID::ReadyToProducePackets;
inline constexpr auto kAudioFileStreamProperty_FileFormat = AudioFileStreamPropertyID::FileFormat;
inline constexpr auto kAudioFileStreamProperty_DataFormat = AudioFileStreamPropertyID::DataFormat;
inline constexpr auto kAudioFileStreamProperty_FormatList = AudioFileStreamPropertyID::FormatList;
inline constexpr auto kAudioFileStreamProperty_MagicCookieData = AudioFileStreamPropertyID::MagicCookieData;
inline constexpr auto kAudioFileStreamProperty_PacketSizeUpperBound = AudioFileStreamPropertyID::PacketSizeUpperBound;
inline constexpr auto kAudioFileStreamProperty_MaximumPacketSize = AudioFileStreamPropertyID::MaximumPacketSize;

// The bytes handed to parseBytes do not follow the previous ones: partial
// data is dropped and sync is searched for again.
inline constexpr std::uint32_t kAudioFileStreamParseFlag_Discontinuity = 1;

// A push parser for audio streams: MP3 (MPEG-1, 2 and 2.5 Layer III), AAC in
// ADTS frames and 16-bit PCM in WAV. Bytes may be cut anywhere; a partial
// frame waits for the next call. ID3v2 tags are skipped and sync is confirmed
// by a second frame header before any packet is trusted. Everything is
// reported inside parseBytes, on the caller's thread, in this order: the
// stream's properties (file format, data format, format list, magic cookie,
// then ReadyToProducePackets), then batches of whole packets.
//
// Packets: MP3 frames whole (1152 frames per packet, 576 for MPEG-2/2.5);
// ADTS frames without their header (1024 frames per packet; the magic cookie
// is the AudioSpecificConfig that the header describes); PCM as constant-size
// packets without descriptions. MP3 and AAC packets carry descriptions and
// report 0 bytes per packet.
//
// The callbacks must not call parseBytes again or destroy the parser.
class AudioFileStream {
public:
    // ioFlags is for the listener to read and set; no flag is defined yet.
    using PropertyListener = std::function<void(AudioFileStream& stream, AudioFileStreamPropertyID property,
                                                std::uint32_t& ioFlags)>;
    // Start offsets of the descriptions are relative to inputData; without
    // descriptions (PCM) the bytes are numberPackets packets of the data
    // format's mBytesPerPacket each.
    using PacketsProc = std::function<void(std::uint32_t numberBytes, std::uint32_t numberPackets,
                                           const void* inputData,
                                           const AudioStreamPacketDescription* packetDescriptions)>;

    // A hint of 0 lets the parser find the format; a known hint is tried
    // first at every position. An unknown hint or a missing callback fails.
    static OSStatus open(PropertyListener listener, PacketsProc packets, AudioFileTypeID fileTypeHint,
                         std::unique_ptr<AudioFileStream>* outStream);

    ~AudioFileStream();
    AudioFileStream(const AudioFileStream&) = delete;
    AudioFileStream& operator=(const AudioFileStream&) = delete;

    OSStatus parseBytes(const void* data, std::size_t size, std::uint32_t flags = 0);

    // Bytes the parser holds between calls (a partial frame, the frames
    // looked at before the stream is ready); bounded whatever the input.
    std::size_t bufferedByteCount() const;

    // Properties; absent (or empty) until the stream has told them.
    bool readyToProducePackets() const;
    AudioFileTypeID fileFormat() const;  // 0 until known
    std::optional<AudioStreamBasicDescription> dataFormat() const;
    std::vector<AudioFormatListItem> formatList() const;
    std::vector<std::uint8_t> magicCookieData() const;  // empty when the format has none
    // Largest packet the stream can carry at its own bit rate and sample
    // rate (MP3: the padded frame; PCM: one frame). Absent for ADTS, which
    // has no bit rate in its headers.
    std::optional<std::uint32_t> packetSizeUpperBound() const;
    // Largest packet seen so far (for ADTS the first packets are looked at
    // before the stream is ready).
    std::optional<std::uint32_t> maximumPacketSize() const;

    struct Impl;

private:
    explicit AudioFileStream(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// kAudioFormatProperty_FirstPlayableFormatFromList: the index of the first
// item the audio queue can play, absent when none is.
std::optional<std::size_t> firstPlayableFormatFromList(const std::vector<AudioFormatListItem>& list);

}  // namespace au
