/*
 * Turns the bundled Core Audio Format ringtone into interleaved 16-bit samples and plays it.
 * play() first checks for a player installed by setPlayerForTesting, kept in gPlayer under
 * gPlayerMutex. Without one it queues playOnOutput on the global queue. playOnOutput finds the
 * bundle path, loads and decodes the file, and writes the samples to a sink opened with the file's
 * rate and channel count.
 */
#include "timer/VTOAlarmRingtone.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>

#include "audio/AudioOutput.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"

namespace vantuo {

namespace VTOAlarmRingtone {
namespace {

constexpr int kRepeats = 3;
std::mutex gPlayerMutex;
Player gPlayer;

// Reads n bytes from the offset as one big-endian unsigned number; decode keeps every offset it
// passes within the view.
std::uint64_t be(std::string_view b, std::size_t at, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

void playOnOutput() {
    const auto path = bundlePath();
    const auto pcm = path ? load(*path) : std::nullopt;
    if (!pcm) {
        ns::Log::error("alarm", "the ringtone cannot be read");
        return;
    }
    std::unique_ptr<au::AudioSink> sink;
    if (au::AudioOutput::openSink({pcm->sampleRate, pcm->channels}, &sink) != 0 || !sink) {
        ns::Log::error("alarm", "no audio output for the ringtone");
        return;
    }
    // The sink counts frames, so a stereo file of 88200 samples is written as 44100 frames on each
    // pass.
    const std::size_t frames = pcm->samples.size() / static_cast<std::size_t>(pcm->channels);
    for (int i = 0; i < kRepeats; ++i) sink->write(pcm->samples.data(), frames);
    sink->drain();
}

}  // namespace

std::optional<PCM> decode(std::string_view b) {
    // The chunk list begins after an 8-byte file header; each chunk starts with a 4-byte type and
    // an 8-byte big-endian size.
    if (b.size() < 8 || b.substr(0, 4) != "caff") return std::nullopt;
    std::size_t at = 8;
    std::optional<PCM> pcm;
    bool bigEndian = true;
    while (at + 12 <= b.size()) {
        const auto type = b.substr(at, 4);
        const std::uint64_t size = be(b, at + 4, 8);
        at += 12;
        // A data chunk of size -1 runs to the end of the file.
        const std::uint64_t available = b.size() - at;
        const std::uint64_t length = size == ~0ULL ? available : size;
        if (length > available) return std::nullopt;
        const auto body = b.substr(at, static_cast<std::size_t>(length));
        if (type == "desc") {
            if (body.size() < 32) return std::nullopt;
            // The description body holds the sample rate at offset 0, as the big-endian bits of a
            // double, then the format code at 8, the flags at 12, the channel count at 24 and the
            // bits per channel at 28.
            std::uint64_t rateBits = be(body, 0, 8);
            double rate;
            static_assert(sizeof rate == sizeof rateBits);
            std::memcpy(&rate, &rateBits, sizeof rate);
            const auto format = be(body, 8, 4), flags = be(body, 12, 4), channels = be(body, 24, 4),
                       bits = be(body, 28, 4);
            if (format != 0x6C70636D || bits != 16 || channels < 1 || channels > 2 || !(rate >= 8000 && rate <= 192000))
                return std::nullopt;
            bigEndian = (flags & 0x2) == 0 ? false : true;
            pcm = PCM{static_cast<int>(rate), static_cast<int>(channels), {}};
        } else if (type == "data") {
            // A data chunk that comes before any description is rejected, and the first four bytes
            // of its body are skipped as not samples. Decoding stops at the first data chunk, and
            // an odd trailing byte is dropped.
            if (!pcm || body.size() < 4) return std::nullopt;
            const auto samples = body.substr(4);
            pcm->samples.reserve(samples.size() / 2);
            for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
                const auto hi = static_cast<unsigned char>(samples[bigEndian ? i : i + 1]);
                const auto lo = static_cast<unsigned char>(samples[bigEndian ? i + 1 : i]);
                pcm->samples.push_back(static_cast<std::int16_t>((hi << 8) | lo));
            }
            if (pcm->samples.size() < static_cast<std::size_t>(pcm->channels)) return std::nullopt;
            return pcm;
        }
        at += static_cast<std::size_t>(length);
    }
    return std::nullopt;
}

std::optional<PCM> load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return decode(bytes.str());
}

std::optional<std::filesystem::path> bundlePath() {
    return ns::Bundle::main().pathForResource("fallback-ringtone", "caf");
}

void play() {
    // The player is copied under the lock and called after the lock is released, so a long-running
    // player does not hold the mutex.
    Player player;
    {
        std::lock_guard lock(gPlayerMutex);
        player = gPlayer;
    }
    if (player) {
        player();
        return;
    }
    // Writing to a device blocks for as long as the sound lasts.
    ns::DispatchQueue::global()->async(playOnOutput);
}

void setPlayerForTesting(Player player) {
    std::lock_guard lock(gPlayerMutex);
    gPlayer = std::move(player);
}

}  // namespace VTOAlarmRingtone

}  // namespace vantuo
