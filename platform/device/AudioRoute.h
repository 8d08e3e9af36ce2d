#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace device {

// The user-defaults key for machines whose sound card does not report its
// headphone jack: a boolean, "headphones plugged in". VANTUO_HEADPHONES=1/0
// wins.
inline constexpr const char* kHeadphonesPreferenceKey = "VantuoHeadphones";

// Keeps the audio session's route in step with the machine's headphone
// jack. Where a sound card has a "... Headphone Jack" control (ALSA), that
// control decides and its changes are followed through a run-loop source;
// elsewhere the setting decides once at start. Tests and the console front
// end still drive the session directly (au::AudioSession plug/unplug).
class AudioRouteMonitor {
public:
    enum class Source { None, Jack, Setting };

    static AudioRouteMonitor& shared();

    // Reads the jack or the setting and applies it; follows jack changes on
    // the main run loop. Calling it again re-reads.
    void start();
    void stop();
    Source source() const { return source_; }
    // What the last reading said (absent: nothing told).
    std::optional<bool> headphonesPlugged() const { return plugged_; }

private:
    AudioRouteMonitor() = default;
    struct Card;
    void apply(bool plugged);
    void readJacks();

    Source source_ = Source::None;
    std::optional<bool> plugged_;
    std::vector<std::shared_ptr<Card>> cards_;
};

// True when the route's first output is headphones.
bool routeHasHeadphones();

}  // namespace device
