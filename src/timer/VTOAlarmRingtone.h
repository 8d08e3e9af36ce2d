#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace vantuo {

// The alarm's own ringtone, "fallback-ringtone.caf" in the bundle (made by
// scripts/make-ringtone.py): what rings when the alarm's station cannot be
// played.
namespace VTOAlarmRingtone {

inline constexpr const char* kSoundName = "fallback-ringtone.caf";

struct PCM {
    int sampleRate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;  // interleaved
};

// Reads a Core Audio Format file of 16-bit linear PCM (either byte order);
// absent for anything else or a damaged file.
std::optional<PCM> decode(std::string_view bytes);
std::optional<PCM> load(const std::filesystem::path& path);
std::optional<std::filesystem::path> bundlePath();

// Plays the bundle's ringtone three times on the configured audio
// output, off the main thread. Tests install their own player.
using Player = std::function<void()>;
void play();
void setPlayerForTesting(Player player);

}  // namespace VTOAlarmRingtone

}  // namespace vantuo
