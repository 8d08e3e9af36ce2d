#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Observable.h"
#include "foundation/Value.h"
#include "playback/VTORadioStreamer.h"
#include "playback/engine/QZAudioSession.h"
#include "rx/Signal.h"
#include "rx/Subject.h"

namespace vantuo {

// The User-Agent that stations hiding the referrer are played with, from
// the remote configuration.
inline constexpr const char* kAlternativeUserAgentKey = "VTOAlternativeUserAgent";
// Put on the default notification queue (posted when idle) whenever the
// current radio changes.
inline constexpr const char* kResetFullScreenTimerNotification = "ResetFullScreenTimer";

// The one playback session of the process. It owns the current radio
// streamer, makes a new one for each station or episode to be played and
// retires the old one, applies the session volume and the User-Agent rule
// of stations that hide the referrer, and turns the audio session's
// interruption and headphone reports into signals that the streamers
// follow. It never starts playback itself: whoever asks for a radio decides
// whether to play it. Main thread only (the creation is safe from any).
class VTOStreamerSession : public QZAudioSessionDelegate, public std::enable_shared_from_this<VTOStreamerSession> {
public:
    using RadioPtr = std::shared_ptr<VTORadioStreamer>;

    // Made on first use: starts the audio session, listens to it and begins
    // receiving remote-control events.
    static std::shared_ptr<VTOStreamerSession> sharedInstance();
    // Tests: the next sharedInstance() makes a new session.
    static void resetSharedInstanceForTesting();

    RadioPtr radioWithStation(const ns::Value& station);
    // The radio that is current afterwards: the current one when it plays
    // the same station and episode from the same list, else a new one (the
    // old one is stopped).
    RadioPtr radioWithStation(const ns::Value& station, std::int64_t podcastEpisode);

    float volume() const { return volume_; }
    // Stored, and applied to the current radio.
    void setVolume(float volume);

    const RadioPtr& radio() const { return radio_.get(); }
    // Key-value observation of "radio": the current radio at once, then each
    // change.
    ns::Observable<RadioPtr>& radioObservable() { return radio_; }

    // Receives each new current radio; the same object as
    // radioChangedSignal().
    rx::ReplaySubject<RadioPtr> stationChangedSubject() const { return stationChangedSubject_; }
    // The current radio at once (once there is one), then every change.
    rx::Signal<RadioPtr> radioChangedSignal() const { return stationChangedSubject_; }
    rx::Signal<rx::Unit> interruptBeginSignal() const { return interruptBegin_; }
    // The interruption's option flags.
    rx::Signal<unsigned long> interruptEndSignal() const { return interruptEnd_; }
    rx::Signal<rx::Unit> headphonesUnpluggedSignal() const { return headphonesUnplugged_; }

    // "Xxxxxxxxx/<system version> CFNetwork/672.0.8 Darwin/14.0.0".
    static std::string userAgentString();
    // Nine random letters, the first upper-case; new on every call.
    static std::string randomUA();
    // The User-Agent of a new radio of the station: for a station that
    // hides the referrer the configured one, else a random one; absent (the
    // default User-Agent) for other stations.
    static std::optional<std::string> userAgentForStation(const ns::Value& station);
    // A configured User-Agent is used only when it is a header-safe text:
    // not empty, at most 512 bytes, no control characters.
    static bool isAcceptableUserAgent(const std::string& userAgent);

    // QZAudioSessionDelegate.
    void beginInterruption() override;
    void endInterruptionWithFlags(unsigned long flags) override;
    void headphoneUnplugged() override;

    VTOStreamerSession() = default;

private:
    void setUp();

    rx::ReplaySubject<RadioPtr> stationChangedSubject_{1};
    rx::Subject<rx::Unit> interruptBegin_;
    rx::Subject<unsigned long> interruptEnd_;
    rx::Subject<rx::Unit> headphonesUnplugged_;
    ns::Observable<RadioPtr> radio_;
    float volume_ = 1.0f;
};

}  // namespace vantuo
