#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Object.h"

namespace au {

// Notifications of the shared session, posted on the default notification
// centre with the session as sender.
inline constexpr const char* AVAudioSessionInterruptionNotification = "AVAudioSessionInterruptionNotification";
inline constexpr const char* AVAudioSessionRouteChangeNotification = "AVAudioSessionRouteChangeNotification";
// User-info keys: the type (1 began, 0 ended) and, when ended, the options
// (bit 0: the application should resume).
inline constexpr const char* AVAudioSessionInterruptionTypeKey = "AVAudioSessionInterruptionTypeKey";
inline constexpr const char* AVAudioSessionInterruptionOptionKey = "AVAudioSessionInterruptionOptionKey";
// User-info keys: the reason (a RouteChangeReason) and the route before the
// change (an AudioSessionRouteDescription object).
inline constexpr const char* AVAudioSessionRouteChangeReasonKey = "AVAudioSessionRouteChangeReasonKey";
inline constexpr const char* AVAudioSessionRouteChangePreviousRouteKey = "AVAudioSessionRouteChangePreviousRouteKey";

inline constexpr const char* AVAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
inline constexpr const char* AVAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
inline constexpr const char* AVAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";

inline constexpr const char* AVAudioSessionPortBuiltInSpeaker = "Speaker";
inline constexpr const char* AVAudioSessionPortHeadphones = "Headphones";
inline constexpr const char* AVAudioSessionPortAirPlay = "AirPlay";
inline constexpr const char* AVAudioSessionPortLineOut = "LineOut";
inline constexpr const char* AVAudioSessionPortCarAudio = "CarAudio";
inline constexpr const char* AVAudioSessionPortBluetoothA2DP = "BluetoothA2DPOutput";
inline constexpr const char* AVAudioSessionPortBuiltInMic = "MicrophoneBuiltIn";
inline constexpr const char* AVAudioSessionPortHeadsetMic = "MicrophoneWired";

inline constexpr const char* kAudioSessionErrorDomain = "AudioSessionErrorDomain";

enum AudioSessionInterruptionType : long { kInterruptionTypeEnded = 0, kInterruptionTypeBegan = 1 };
enum AudioSessionInterruptionOptions : unsigned long { kInterruptionOptionShouldResume = 1 };
enum AudioSessionRouteChangeReason : long {
    kRouteChangeReasonUnknown = 0,
    kRouteChangeReasonNewDeviceAvailable = 1,
    kRouteChangeReasonOldDeviceUnavailable = 2,
    kRouteChangeReasonCategoryChange = 3,
    kRouteChangeReasonOverride = 4,
};

struct AudioSessionPortDescription {
    std::string portType;
    std::string portName;
    bool operator==(const AudioSessionPortDescription&) const = default;
};

class AudioSessionRouteDescription final : public ns::Object {
public:
    AudioSessionRouteDescription(std::vector<AudioSessionPortDescription> inputs,
                                 std::vector<AudioSessionPortDescription> outputs)
        : inputs_(std::move(inputs)), outputs_(std::move(outputs)) {}
    std::string className() const override { return "AVAudioSessionRouteDescription"; }
    const std::vector<AudioSessionPortDescription>& inputs() const { return inputs_; }
    const std::vector<AudioSessionPortDescription>& outputs() const { return outputs_; }

private:
    std::vector<AudioSessionPortDescription> inputs_, outputs_;
};

// The application's audio session: a category, an active flag, the current
// route, and the interruption and route-change notifications. The machine
// has no telephone and no plugs to watch, so interruptions and route changes
// come from the drivers below (tests, the console front end).
class AudioSession {
public:
    static AudioSession& sharedInstance();

    bool setCategory(const std::string& category, ns::Error* error = nullptr);
    std::string category() const;
    bool setActive(bool active, ns::Error* error = nullptr);
    bool isActive() const;
    bool isInputAvailable() const;
    std::shared_ptr<const AudioSessionRouteDescription> currentRoute() const;

    // Drivers. Notifications are posted on the calling thread.
    void beginInterruption();
    void endInterruption(unsigned long options);
    void changeRoute(std::shared_ptr<const AudioSessionRouteDescription> route, AudioSessionRouteChangeReason reason);
    void plugHeadphones();    // headphones with a headset microphone
    void unplugHeadphones();  // back to the speaker and the built-in microphone
    void setActivationFails(bool fails);
    void setCategoryFails(bool fails);
    int activationCount() const;  // successful activations so far
    // Back to a fresh session: speaker route, category solo ambient,
    // inactive, nothing failing.
    void resetForTesting();

    // The route of a device with its speaker and built-in microphone.
    static std::shared_ptr<const AudioSessionRouteDescription> speakerRoute();

private:
    AudioSession();
    mutable std::mutex mutex_;
    std::string category_;
    bool active_ = false;
    bool activationFails_ = false;
    bool categoryFails_ = false;
    int activations_ = 0;
    std::shared_ptr<const AudioSessionRouteDescription> route_;
};

}  // namespace au
