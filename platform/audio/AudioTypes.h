#pragma once

#include <cstdint>

// Shared vocabulary of the audio layer: stream and packet descriptions,
// format and file-type codes, and status codes.
namespace au {

using OSStatus = std::int32_t;
using AudioFormatID = std::uint32_t;
using AudioFileTypeID = std::uint32_t;

constexpr std::uint32_t fourCC(const char (&s)[5]) {
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

// Status codes. 0 is success; the others tell what failed.
inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus kAudioErrUnsupportedFormat = fourCC("fmt?");
inline constexpr OSStatus kAudioErrInvalidParameter = -50;
inline constexpr OSStatus kAudioErrPropertyUnavailable = fourCC("unav");
inline constexpr OSStatus kAudioErrNotRunning = fourCC("stop");
inline constexpr OSStatus kAudioErrDisposed = fourCC("disp");
inline constexpr OSStatus kAudioErrBufferTooSmall = fourCC("bufs");
inline constexpr OSStatus kAudioErrNoDevice = fourCC("nodv");
inline constexpr OSStatus kAudioErrDecoder = fourCC("dcdr");

// Data formats.
inline constexpr AudioFormatID kAudioFormatLinearPCM = fourCC("lpcm");
inline constexpr AudioFormatID kAudioFormatMPEGLayer3 = fourCC(".mp3");
inline constexpr AudioFormatID kAudioFormatMPEG4AAC = fourCC("aac ");
inline constexpr AudioFormatID kAudioFormatMPEG4AAC_HE = fourCC("aach");
inline constexpr AudioFormatID kAudioFormatMPEG4AAC_HE_V2 = fourCC("aacp");

// Linear PCM flags (mFormatFlags of a PCM description).
inline constexpr std::uint32_t kAudioFormatFlagIsSignedInteger = 1u << 2;
inline constexpr std::uint32_t kAudioFormatFlagIsPacked = 1u << 3;

// MPEG-4 audio object types (mFormatFlags of an AAC description).
inline constexpr std::uint32_t kMPEG4Object_AAC_Main = 1;
inline constexpr std::uint32_t kMPEG4Object_AAC_LC = 2;
inline constexpr std::uint32_t kMPEG4Object_AAC_SSR = 3;
inline constexpr std::uint32_t kMPEG4Object_AAC_LTP = 4;
inline constexpr std::uint32_t kMPEG4Object_AAC_SBR = 5;

// File-type hints for the stream parser; 0 means "find out".
inline constexpr AudioFileTypeID kAudioFileMP3Type = fourCC("MPG3");
inline constexpr AudioFileTypeID kAudioFileAAC_ADTSType = fourCC("adts");
inline constexpr AudioFileTypeID kAudioFileWAVEType = fourCC("WAVE");

struct AudioStreamBasicDescription {
    double mSampleRate = 0;
    AudioFormatID mFormatID = 0;
    std::uint32_t mFormatFlags = 0;
    std::uint32_t mBytesPerPacket = 0;   // 0: packets vary in size
    std::uint32_t mFramesPerPacket = 0;  // 0: packets vary in duration
    std::uint32_t mBytesPerFrame = 0;
    std::uint32_t mChannelsPerFrame = 0;
    std::uint32_t mBitsPerChannel = 0;
    std::uint32_t mReserved = 0;
    bool operator==(const AudioStreamBasicDescription&) const = default;
};

// One packet inside a block of bytes: where it starts, how many frames it
// holds when that varies (else 0) and how many bytes it has.
struct AudioStreamPacketDescription {
    std::int64_t mStartOffset = 0;
    std::uint32_t mVariableFramesInPacket = 0;
    std::uint32_t mDataByteSize = 0;
    bool operator==(const AudioStreamPacketDescription&) const = default;
};

struct AudioFormatListItem {
    AudioStreamBasicDescription mASBD;
    std::uint32_t mChannelLayoutTag = 0;
    bool operator==(const AudioFormatListItem&) const = default;
};

}  // namespace au
