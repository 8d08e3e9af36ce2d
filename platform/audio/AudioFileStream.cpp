/*
 * Splits audio bytes, pushed in pieces of any size, into packets: it finds an MP3, ADTS or 16-bit
 * PCM WAV stream, reports its format to a property listener, and hands whole packets to a packets
 * callback. Each parseBytes call appends to one buffer, then `run` loops over it: it skips ID3
 * tags, probes byte by byte until two frame headers in a row agree, then follows frames while they
 * keep agreeing. Found packets wait in `pending` until the stream is ready and are handed out in
 * one callback at the end of the call. `compact` then drops consumed bytes but keeps every byte a
 * held-back packet still points into. The listener is called from inside parseBytes, and a nested
 * parseBytes call is refused.
 */
#include "audio/AudioFileStream.h"

#include <algorithm>
#include <cstring>

#include "foundation/Log.h"

namespace au {
namespace {

// --- MPEG audio Layer III frame headers -----------------------------------

struct MpegHeader {
    int version = 0;  // 1: MPEG-1, 2: MPEG-2, 3: MPEG-2.5
    int bitrateKbps = 0;
    int sampleRate = 0;
    int padding = 0;
    int channels = 0;
    int frameSize = 0;
    int samplesPerFrame = 0;
    bool mono = false;
};

// Indexed by the four bitrate bits; parseMpegHeader rejects indexes 0 and 15, so their zero
// entries are never read.
constexpr int kMpeg1L3Bitrates[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr int kMpeg2L3Bitrates[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
// Indexed as [version - 1][rate bits]; rate bits 3 are rejected before lookup.
constexpr int kMpegSampleRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

// Reads exactly four bytes at p, so callers must have at least four available. False for anything
// but a Layer III header with a usable bitrate and sample rate.
bool parseMpegHeader(const std::uint8_t* p, MpegHeader& h) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    // Version bits 3, 2 and 0 give MPEG-1, MPEG-2 and MPEG-2.5; layer bits 1 mean Layer III.
    const int versionBits = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    if (versionBits == 1 || layerBits != 1) return false;  // reserved version; Layer III only
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    if (bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;  // free format, bad, reserved
    if ((p[3] & 3) == 2) return false;                                             // reserved emphasis
    h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 3;
    h.bitrateKbps = h.version == 1 ? kMpeg1L3Bitrates[bitrateIndex] : kMpeg2L3Bitrates[bitrateIndex];
    h.sampleRate = kMpegSampleRates[h.version - 1][rateIndex];
    h.padding = (p[2] >> 1) & 1;
    // Channel mode 3 is single channel; the other three modes all carry two channels.
    h.mono = (p[3] >> 6) == 3;
    h.channels = h.mono ? 1 : 2;
    h.samplesPerFrame = h.version == 1 ? 1152 : 576;
    const int coefficient = h.version == 1 ? 144000 : 72000;
    // Integer division truncates: MPEG-1 at 128 kbps and 44100 Hz gives 144000 * 128 / 44100 = 417
    // bytes, or 418 with the padding bit; MPEG-2 at 64 kbps and 22050 Hz gives 208.
    h.frameSize = coefficient * h.bitrateKbps / h.sampleRate + h.padding;
    return true;
}

// Bitrate, padding and channel mode may differ from frame to frame, so a variable-rate stream
// stays in sync.
bool sameMpegStream(const MpegHeader& a, const MpegHeader& b) {
    return a.version == b.version && a.sampleRate == b.sampleRate;
}

// The first frame of an encoded file may be an information frame (Xing, Info
// or VBRI) that carries no audio.
bool isInfoFrame(const std::uint8_t* frame, const MpegHeader& h) {
    // The tag follows the 4-byte header and the side information. MPEG-1 stereo puts "Xing" at 4 +
    // 32 = 36, the same fixed offset VBRI uses. The frameSize checks keep each comparison inside
    // the frame.
    const int sideInfo = h.version == 1 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
    const int xing = 4 + sideInfo;
    if (xing + 4 <= h.frameSize &&
        (std::memcmp(frame + xing, "Xing", 4) == 0 || std::memcmp(frame + xing, "Info", 4) == 0))
        return true;
    return 36 + 4 <= h.frameSize && std::memcmp(frame + 36, "VBRI", 4) == 0;
}

// --- ADTS frame headers -----------------------------------------------------

struct AdtsHeader {
    int mpegId = 0;
    int objectType = 0;  // profile + 1
    int rateIndex = 0;
    int channelConfig = 0;
    int frameLength = 0;
    int headerLength = 0;
    int rawBlocks = 0;
};

constexpr int kAdtsSampleRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                      22050, 16000, 12000, 11025, 8000, 7350};

bool parseAdtsHeader(const std::uint8_t* p, AdtsHeader& h) {
    // Mask 0xF6 checks the twelve sync bits and a layer of 0. A set protection-absent bit means no
    // CRC, so the header is 7 bytes instead of 9.
    if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return false;  // sync, layer 0
    h.mpegId = (p[1] >> 3) & 1;
    h.headerLength = (p[1] & 1) ? 7 : 9;
    // Profile bits 1 (LC) give object type 2.
    h.objectType = (p[2] >> 6) + 1;
    h.rateIndex = (p[2] >> 2) & 0xF;
    if (h.rateIndex > 12) return false;
    // The three channel bits straddle bytes 2 and 3.
    h.channelConfig = ((p[2] & 1) << 2) | (p[3] >> 6);
    // Thirteen bits spread over three bytes; the length counts the header as well, so it is at
    // most 8191.
    h.frameLength = ((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5);
    h.rawBlocks = (p[6] & 3) + 1;
    // Requiring more than the header keeps every packet non-empty and makes each frame advance the
    // position.
    return h.frameLength > h.headerLength;
}

// Unlike the MPEG check, the channel configuration must also stay the same.
bool sameAdtsStream(const AdtsHeader& a, const AdtsHeader& b) {
    return a.mpegId == b.mpegId && a.objectType == b.objectType && a.rateIndex == b.rateIndex &&
           a.channelConfig == b.channelConfig;
}

// RIFF fields are little-endian.
std::uint32_t readLE32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t readLE16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

enum class Kind { Unknown, Mp3, Adts, Wav };

// ADTS streams are looked at for this many frames before they are declared
// ready, so that the largest packet seen is a fair estimate of the stream's
// packet size (ADTS headers carry no bit rate).
constexpr std::size_t kAdtsLookaheadFrames = 8;
// A WAV header larger than this is not believed.
constexpr std::size_t kMaxWavHeader = 64 * 1024;

}  // namespace

// Parser state kept between parseBytes calls.
struct AudioFileStream::Impl {
    PropertyListener listener;
    PacketsProc packetsProc;
    AudioFileTypeID hint = 0;
    AudioFileStream* owner = nullptr;

    std::vector<std::uint8_t> buf;  // bytes not yet consumed, from buf[pos]
    std::size_t pos = 0;
    // May be larger than what is buffered, so a tag can be skipped across several calls.
    std::uint64_t skip = 0;  // bytes of a tag still to skip
    // Set for the length of parseBytes, so a callback that parses again is turned away.
    bool parsing = false;

    Kind kind = Kind::Unknown;  // the stream's format once sync was confirmed
    bool locked = false;        // the frame at pos is trusted to be a header
    bool ready = false;
    // Once set, a RIFF header is no longer looked for, so a "RIFF" inside audio data cannot switch
    // the stream to WAV.
    bool sawAudio = false;      // some frame was accepted (WAV is only looked for before)
    // Only the first MP3 frame is tested for an information frame.
    bool firstFrame = true;
    bool warnedMultiBlock = false;
    MpegHeader mpeg;            // the stream's first frame (its announced format)
    AdtsHeader adts;
    MpegHeader lockedMpeg;      // the frames now followed (a station may change rate)
    AdtsHeader lockedAdts;

    // WAV data.
    std::uint32_t blockAlign = 0;
    // Data chunk bytes not yet handed out; not counted down when wavUnbounded.
    std::uint64_t wavRemaining = 0;
    bool wavUnbounded = false;

    AudioStreamBasicDescription asbd;
    std::vector<AudioFormatListItem> formats;
    std::vector<std::uint8_t> cookie;
    // Reported through packetSizeUpperBound: the first MP3 frame's size plus one, the WAV block
    // size, or nothing for ADTS.
    std::optional<std::uint32_t> upperBound;
    // Largest packet added so far; for WAV, the block size.
    std::uint32_t maxPacket = 0;

    struct Pending {
        // Offset into buf, shifted down by compact.
        std::size_t start;  // index into buf
        std::uint32_t size;
    };
    std::vector<Pending> pending;  // packets found, not yet handed out
    std::vector<AudioStreamPacketDescription> descriptions;

    enum class Probe { NeedMore, NoMatch, Tag, Mp3, Adts, Wav };

    std::size_t available() const { return buf.size() - pos; }

    // MP3 and ADTS both begin with 0xFF, so the hint picks which header is tried first; without a
    // matching hint, MP3 is tried first.
    bool prefers(Kind k) const {
        return (k == Kind::Mp3 && hint == kAudioFileMP3Type) || (k == Kind::Adts && hint == kAudioFileAAC_ADTSType);
    }

    // Looks at the bytes at pos while sync is not established.
    Probe probe(std::uint64_t& tagSize) {
        const std::size_t avail = available();
        const std::uint8_t* p = buf.data() + pos;
        if (avail < 4) return Probe::NeedMore;
        // ID3v2 size bytes are synchsafe, seven bits each: 00 00 02 01 gives (2 << 7) | 1 = 257,
        // so 267 bytes are skipped with the header. Flag 0x10 adds a 10-byte footer.
        if (p[0] == 'I' && p[1] == 'D' && p[2] == '3') {
            if (avail < 10) return Probe::NeedMore;
            if (p[3] != 0xFF && p[4] != 0xFF && p[6] < 0x80 && p[7] < 0x80 && p[8] < 0x80 && p[9] < 0x80) {
                tagSize = 10 + ((std::uint64_t(p[6]) << 21) | (std::uint64_t(p[7]) << 14) |
                                (std::uint64_t(p[8]) << 7) | std::uint64_t(p[9]));
                if (p[5] & 0x10) tagSize += 10;  // footer
                return Probe::Tag;
            }
        }
        if (!sawAudio && kind == Kind::Unknown && p[0] == 'R' && p[1] == 'I' && p[2] == 'F' && p[3] == 'F') {
            if (avail < 12) return Probe::NeedMore;
            if (std::memcmp(p + 8, "WAVE", 4) == 0) return Probe::Wav;
        }
        if (p[0] != 0xFF) return Probe::NoMatch;
        const bool adtsFirst = prefers(Kind::Adts);
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Attempt 0 tries ADTS only when ADTS is preferred. Once a format is known, the other
            // is skipped, so resync only finds the same kind.
            const bool tryAdts = (attempt == 0) == adtsFirst;
            if (tryAdts) {
                if (kind == Kind::Mp3) continue;
                const Probe r = probeAdts();
                if (r != Probe::NoMatch) return r;
            } else {
                if (kind == Kind::Adts) continue;
                const Probe r = probeMpeg();
                if (r != Probe::NoMatch) return r;
            }
        }
        return Probe::NoMatch;
    }

    // A header counts only if another header of the same stream starts right after its frame,
    // which needs frameSize + 4 bytes. `mpeg` keeps the first frame found; `lockedMpeg` follows
    // the latest resync.
    Probe probeMpeg() {
        MpegHeader h, next;
        if (!parseMpegHeader(buf.data() + pos, h)) return Probe::NoMatch;
        if (available() < std::size_t(h.frameSize) + 4) return Probe::NeedMore;
        if (!parseMpegHeader(buf.data() + pos + h.frameSize, next) || !sameMpegStream(h, next)) return Probe::NoMatch;
        if (kind == Kind::Unknown) mpeg = h;
        lockedMpeg = h;
        return Probe::Mp3;
    }

    // Same two-header confirmation as MP3, needing frameLength + 7 bytes before it can decide.
    Probe probeAdts() {
        if (available() < 7) return Probe::NeedMore;
        AdtsHeader h, next;
        if (!parseAdtsHeader(buf.data() + pos, h)) return Probe::NoMatch;
        if (available() < std::size_t(h.frameLength) + 7) return Probe::NeedMore;
        if (!parseAdtsHeader(buf.data() + pos + h.frameLength, next) || !sameAdtsStream(h, next)) return Probe::NoMatch;
        if (kind == Kind::Unknown) adts = h;
        lockedAdts = h;
        return Probe::Adts;
    }

    // Parses the RIFF header at pos; NeedMore until the data chunk begins.
    Probe readWavHeader() {
        // Walks the chunks after the 12-byte RIFF/WAVE header. pos moves only once the data chunk
        // is found, so each call rereads the header from its start until then.
        const std::uint8_t* p = buf.data() + pos;
        const std::size_t avail = available();
        std::size_t at = 12;
        bool haveFormat = false;
        while (true) {
            if (at > kMaxWavHeader) return Probe::NoMatch;
            if (avail < at + 8) return Probe::NeedMore;
            const std::uint32_t size = readLE32(p + at + 4);
            if (std::memcmp(p + at, "data", 4) == 0) {
                if (!haveFormat) return Probe::NoMatch;
                // A size of 0 or 0xFFFFFFFF is taken as a data chunk without a known end.
                wavUnbounded = size == 0 || size == 0xFFFFFFFFu;
                wavRemaining = size;
                pos += at + 8;
                return Probe::Wav;
            }
            if (std::memcmp(p + at, "fmt ", 4) == 0) {
                if (size < 16 || size > 1024) return Probe::NoMatch;
                if (avail < at + 8 + size) return Probe::NeedMore;
                const std::uint8_t* f = p + at + 8;
                std::uint16_t tag = readLE16(f);
                const std::uint16_t channels = readLE16(f + 2);
                const std::uint32_t rate = readLE32(f + 4);
                const std::uint16_t align = readLE16(f + 12);
                const std::uint16_t bits = readLE16(f + 14);
                // In the extensible form, the sub-format GUID begins at offset 24, and its first
                // two bytes hold the format tag.
                if (tag == 0xFFFE && size >= 40) tag = readLE16(f + 24);  // extensible: sub-format GUID
                // Only 16-bit integer PCM is accepted, with one block being one sample per
                // channel: stereo needs an alignment of 4.
                if (tag != 1 || bits != 16 || channels == 0 || channels > 8 || rate == 0 || rate > 384000 ||
                    align != channels * 2)
                    return Probe::NoMatch;
                asbd = {};
                asbd.mSampleRate = rate;
                asbd.mFormatID = kAudioFormatLinearPCM;
                asbd.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
                asbd.mBytesPerPacket = align;
                asbd.mFramesPerPacket = 1;
                asbd.mBytesPerFrame = align;
                asbd.mChannelsPerFrame = channels;
                asbd.mBitsPerChannel = 16;
                blockAlign = align;
                haveFormat = true;
            }
            // In 64 bits: a chunk size near 4 GiB must step past the end,
            // not wrap around to the same chunk.
            at += 8 + std::size_t(size) + (size & 1);
        }
    }

    // ready is set before the listener runs, so the getters it calls already return the format.
    // Properties are sent in a fixed order, ending with ReadyToProducePackets.
    void announce() {
        ready = true;
        std::uint32_t flags = 0;
        listener(*owner, kAudioFileStreamProperty_FileFormat, flags);
        listener(*owner, kAudioFileStreamProperty_DataFormat, flags);
        listener(*owner, kAudioFileStreamProperty_FormatList, flags);
        if (!cookie.empty()) listener(*owner, kAudioFileStreamProperty_MagicCookieData, flags);
        listener(*owner, kAudioFileStreamProperty_ReadyToProducePackets, flags);
    }

    // Built from the first frame. The bound is that frame's size with its padding byte counted, so
    // it holds for frames at the same bitrate.
    void describeMpeg() {
        asbd = {};
        asbd.mSampleRate = mpeg.sampleRate;
        asbd.mFormatID = kAudioFormatMPEGLayer3;
        asbd.mFramesPerPacket = std::uint32_t(mpeg.samplesPerFrame);
        asbd.mChannelsPerFrame = std::uint32_t(mpeg.channels);
        formats = {AudioFormatListItem{asbd, 0}};
        cookie.clear();
        const int coefficient = mpeg.version == 1 ? 144000 : 72000;
        upperBound = std::uint32_t(coefficient * mpeg.bitrateKbps / mpeg.sampleRate + 1);
    }

    void describeAdts() {
        asbd = {};
        asbd.mSampleRate = kAdtsSampleRates[adts.rateIndex];
        asbd.mFormatID = kAudioFormatMPEG4AAC;
        asbd.mFormatFlags = std::uint32_t(adts.objectType);
        asbd.mFramesPerPacket = 1024;
        // Channel configuration 7 means eight channels.
        asbd.mChannelsPerFrame = std::uint32_t(adts.channelConfig == 7 ? 8 : adts.channelConfig);
        formats = {AudioFormatListItem{asbd, 0}};
        // AudioSpecificConfig: object type (5 bits), rate index (4), channel
        // configuration (4), then frame length, core coder and extension
        // flags, all 0.
        const unsigned config = (unsigned(adts.objectType) << 11) | (unsigned(adts.rateIndex) << 7) |
                                (unsigned(adts.channelConfig) << 3);
        // For object type 2, rate index 4 and configuration 2: (2 << 11) | (4 << 7) | (2 << 3) =
        // 0x1210, giving bytes 0x12 and 0x10.
        cookie = {std::uint8_t(config >> 8), std::uint8_t(config & 0xFF)};
        upperBound.reset();
    }

    // maxPacket also grows while ADTS frames are held back, which the lookahead relies on.
    void addPacket(std::size_t start, std::uint32_t size) {
        pending.push_back({start, size});
        maxPacket = std::max(maxPacket, size);
    }

    // Handles one locked frame at pos; false when more bytes are needed.
    bool takeFrame() {
        const std::uint8_t* p = buf.data() + pos;
        if (kind == Kind::Mp3) {
            if (available() < 4) return false;
            MpegHeader h;
            if (!parseMpegHeader(p, h) || !sameMpegStream(h, lockedMpeg)) {
                locked = false;
                // Returning true lets run probe again at this same position instead of waiting for
                // bytes.
                return true;
            }
            if (available() < std::size_t(h.frameSize)) return false;
            const bool info = firstFrame && isInfoFrame(p, h);
            firstFrame = false;
            // An information frame is skipped without becoming a packet, but its bytes are still
            // consumed.
            if (!info) addPacket(pos, std::uint32_t(h.frameSize));
            pos += std::size_t(h.frameSize);
            return true;
        }
        if (available() < 7) return false;
        AdtsHeader h;
        if (!parseAdtsHeader(p, h) || !sameAdtsStream(h, lockedAdts)) {
            locked = false;
            // Before the stream is ready the frames looked at are held back
            // (and with them every byte after the first). Sync lost there
            // means they were no stream: drop them, so what the parser keeps
            // stays bounded while it searches again.
            if (!ready) pending.clear();
            return true;
        }
        if (available() < std::size_t(h.frameLength)) return false;
        firstFrame = false;
        if (h.rawBlocks == 1) {
            // The packet excludes the ADTS header: only the raw block is described.
            addPacket(pos + std::size_t(h.headerLength), std::uint32_t(h.frameLength - h.headerLength));
        } else if (!warnedMultiBlock) {
            warnedMultiBlock = true;
            ns::Log::warning("audio", "ADTS frames with several raw data blocks are skipped");
        }
        pos += std::size_t(h.frameLength);
        return true;
    }

    // Hands out the PCM bytes that are whole frames.
    void takePcm() {
        // Rounded down to whole blocks: 10 bytes with blockAlign 4 gives 8, and the other 2 stay
        // buffered.
        std::uint64_t n = available() - available() % blockAlign;
        // A data chunk whose size is no whole number of frames ends at its
        // last whole frame.
        if (!wavUnbounded) n = std::min<std::uint64_t>(n, wavRemaining - wavRemaining % blockAlign);
        if (n == 0) return;
        std::uint32_t count = 0;
        const std::size_t start = pos;
        // Batches stay well inside 32 bits.
        n = std::min<std::uint64_t>(n, std::uint64_t(blockAlign) * (1u << 20));
        count = std::uint32_t(n / blockAlign);
        pos += std::size_t(n);
        if (!wavUnbounded) wavRemaining -= n;
        // PCM has a fixed packet size, so no packet descriptions are passed.
        packetsProc(std::uint32_t(n), count, buf.data() + start, nullptr);
    }

    // Hands out every pending packet in one call. The span runs from the first packet's start to
    // the last packet's end, so ADTS headers between packets are inside it, and each description's
    // offset is taken from that first start. Nothing goes out before ready, which is how ADTS
    // frames are held for the lookahead.
    void flushPackets() {
        if (!ready || pending.empty()) return;
        const std::size_t base = pending.front().start;
        descriptions.clear();
        descriptions.reserve(pending.size());
        std::size_t end = base;
        for (const Pending& pk : pending) {
            descriptions.push_back({std::int64_t(pk.start - base), 0, pk.size});
            end = pk.start + pk.size;
        }
        const auto count = std::uint32_t(pending.size());
        pending.clear();
        packetsProc(std::uint32_t(end - base), count, buf.data() + base, descriptions.data());
    }

    // Each pass does exactly one of these, in order: finish a tag skip, hand out PCM, follow a
    // locked frame, or probe. It stops when more bytes are needed.
    void run() {
        while (true) {
            if (skip > 0) {
                const std::uint64_t n = std::min<std::uint64_t>(skip, available());
                pos += std::size_t(n);
                skip -= n;
                if (skip > 0) break;
            }
            if (kind == Kind::Wav && ready) {
                takePcm();
                // Once fewer than one block of a bounded data chunk remains, every byte buffered
                // after it is dropped.
                if (!wavUnbounded && wavRemaining < blockAlign) pos = buf.size();  // whatever follows the data chunk
                break;
            }
            if (locked) {
                if (!takeFrame()) break;
                // ADTS is announced only after eight packets are held, so maximumPacketSize
                // already reflects them.
                if (!ready && kind == Kind::Adts && pending.size() >= kAdtsLookaheadFrames) announce();
                continue;
            }
            std::uint64_t tag = 0;
            const Probe r = probe(tag);
            if (r == Probe::NeedMore) break;
            if (r == Probe::NoMatch) {
                // No format starts here: move one byte and probe again.
                ++pos;
                continue;
            }
            if (r == Probe::Tag) {
                skip = tag;
                continue;
            }
            if (r == Probe::Wav) {
                const Probe header = readWavHeader();
                if (header == Probe::NeedMore) break;
                // A "RIFF"/"WAVE" start whose chunks do not read as usable PCM is passed over like
                // any other unmatched byte.
                if (header == Probe::NoMatch) {
                    ++pos;
                    continue;
                }
                kind = Kind::Wav;
                formats = {AudioFormatListItem{asbd, 0}};
                upperBound = blockAlign;
                maxPacket = blockAlign;
                announce();
                continue;
            }
            // Sync confirmed.
            const bool first = kind == Kind::Unknown;
            kind = r == Probe::Mp3 ? Kind::Mp3 : Kind::Adts;
            locked = true;
            sawAudio = true;
            // MP3 is announced at its first sync. ADTS is only described here and is announced
            // later, after the lookahead.
            if (first) {
                if (kind == Kind::Mp3) {
                    describeMpeg();
                    announce();
                } else {
                    describeAdts();
                }
            }
        }
        // Runs once per parseBytes, so each call makes at most one packet callback with
        // descriptions.
        flushPackets();
    }

    // The earliest held-back packet sets the cut. Bytes before it go, and every index is shifted
    // by the same amount.
    void compact() {
        std::size_t keep = pos;
        if (!pending.empty()) keep = std::min(keep, pending.front().start);
        if (keep == 0) return;
        buf.erase(buf.begin(), buf.begin() + std::ptrdiff_t(keep));
        pos -= keep;
        for (Pending& pk : pending) pk.start -= keep;
    }
};

AudioFileStream::AudioFileStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->owner = this; }
AudioFileStream::~AudioFileStream() = default;

OSStatus AudioFileStream::open(PropertyListener listener, PacketsProc packets, AudioFileTypeID fileTypeHint,
                               std::unique_ptr<AudioFileStream>* outStream) {
    // Without an output slot or both callbacks, nothing is created.
    if (!outStream || !listener || !packets) return kAudioErrInvalidParameter;
    // A hint of 0 means no preference; any other type outside these three is refused.
    if (fileTypeHint != 0 && fileTypeHint != kAudioFileMP3Type && fileTypeHint != kAudioFileAAC_ADTSType &&
        fileTypeHint != kAudioFileWAVEType)
        return kAudioErrUnsupportedFormat;
    auto impl = std::make_unique<Impl>();
    impl->listener = std::move(listener);
    impl->packetsProc = std::move(packets);
    impl->hint = fileTypeHint;
    outStream->reset(new AudioFileStream(std::move(impl)));
    return noErr;
}

OSStatus AudioFileStream::parseBytes(const void* data, std::size_t size, std::uint32_t flags) {
    Impl& s = *impl_;
    if (s.parsing) return kAudioErrInvalidParameter;
    if (size > 0 && !data) return kAudioErrInvalidParameter;
    s.parsing = true;
    // A discontinuity drops all buffered bytes, held packets and tag skips. MP3 and ADTS must find
    // sync again, but kind is kept, so only the same format is accepted and the stream is not
    // announced again.
    if (flags & kAudioFileStreamParseFlag_Discontinuity) {
        s.buf.clear();
        s.pos = 0;
        s.skip = 0;
        s.pending.clear();
        // WAV does not use locked: after a discontinuity, its new bytes are taken straight as PCM.
        if (s.kind != Kind::Wav) s.locked = false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    s.buf.insert(s.buf.end(), bytes, bytes + size);
    s.run();
    s.compact();
    s.parsing = false;
    return noErr;
}

bool AudioFileStream::readyToProducePackets() const { return impl_->ready; }

std::size_t AudioFileStream::bufferedByteCount() const { return impl_->buf.size(); }

// MP3 and ADTS are reported from their first sync, even during the ADTS lookahead before ready.
AudioFileTypeID AudioFileStream::fileFormat() const {
    switch (impl_->kind) {
        case Kind::Mp3: return kAudioFileMP3Type;
        case Kind::Adts: return kAudioFileAAC_ADTSType;
        case Kind::Wav: return impl_->ready ? kAudioFileWAVEType : 0;
        case Kind::Unknown: break;
    }
    return 0;
}

std::optional<AudioStreamBasicDescription> AudioFileStream::dataFormat() const {
    if (!impl_->ready) return std::nullopt;
    return impl_->asbd;
}

std::vector<AudioFormatListItem> AudioFileStream::formatList() const {
    if (!impl_->ready) return {};
    return impl_->formats;
}

std::vector<std::uint8_t> AudioFileStream::magicCookieData() const { return impl_->ready ? impl_->cookie : std::vector<std::uint8_t>{}; }

std::optional<std::uint32_t> AudioFileStream::packetSizeUpperBound() const {
    if (!impl_->ready) return std::nullopt;
    return impl_->upperBound;
}

// Unlike the other getters, this does not wait for ready: it is set once the first packet is seen.
std::optional<std::uint32_t> AudioFileStream::maximumPacketSize() const {
    if (impl_->maxPacket == 0) return std::nullopt;
    return impl_->maxPacket;
}

// Returns the index of the first entry with a positive rate, 1 to 8 channels and a MP3 or AAC
// format, or 16-bit PCM; nullopt when no entry qualifies.
std::optional<std::size_t> firstPlayableFormatFromList(const std::vector<AudioFormatListItem>& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        const AudioStreamBasicDescription& d = list[i].mASBD;
        if (d.mSampleRate <= 0 || d.mChannelsPerFrame == 0 || d.mChannelsPerFrame > 8) continue;
        switch (d.mFormatID) {
            case kAudioFormatMPEGLayer3:
            case kAudioFormatMPEG4AAC:
            case kAudioFormatMPEG4AAC_HE:
            case kAudioFormatMPEG4AAC_HE_V2:
                return i;
            case kAudioFormatLinearPCM:
                if (d.mBitsPerChannel == 16) return i;
                break;
            default:
                break;
        }
    }
    return std::nullopt;
}

}  // namespace au
