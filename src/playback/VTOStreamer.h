#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/URL.h"
#include "playback/engine/QZHTTPRadio.h"
#include "playback/engine/QZRadio.h"
#include "rx/Signal.h"
#include "rx/Subject.h"
#include "ui/UIApplication.h"

namespace vantuo {

// A stream's state as the local store and the lists see it.
enum VTOStreamStatus : unsigned {
    VTOStreamStatusStopped = 0,
    VTOStreamStatusConnecting = 1,  // connecting or buffering
    VTOStreamStatusPlaying = 2,
    VTOStreamStatusError = 3,
};

// Posted for every engine state report of a streamer, object the streamer,
// at the end of the run-loop pass in which it was reported.
inline constexpr const char* kStreamChangedNotification = "StreamChanged";
inline constexpr const char* kStreamChangedStreamURLKey = "streamURL";
inline constexpr const char* kStreamChangedStreamStatusKey = "streamStatus";

// Seconds of audio buffered before playback starts, as a string ("3").
inline constexpr const char* kStreamerBufferSizeKey = "VTOStreamerBufferSize";
// YES: play only over Wi-Fi.
inline constexpr const char* kWiFiOnlySwitchKey = "VTOWiFiOnlySwitch";

inline constexpr unsigned kStreamerDefaultBufferInSeconds = 3;

// Plays one stream address through one engine radio and turns the engine's
// state reports into the application's stream status ("StreamChanged") and
// a play-state signal. While it plays it keeps itself alive, so a streamer
// that its owner replaced plays on until its engine has stopped. It pauses
// and resumes around audio interruptions (holding a background task while
// it resumes in the background), refuses to play off Wi-Fi when the
// listener asked for Wi-Fi only, and drives the free-streaming counters.
//
// Every streamer the application makes is a VTORadioStreamer. Main thread
// only. Held by std::shared_ptr; make one with initWithURL().
class VTOStreamer : public QZRadioDelegate, public std::enable_shared_from_this<VTOStreamer> {
public:
    // Makes the engine radio for an address; the default is
    // QZHTTPRadio::initWithURL (null for anything but http and https).
    using RadioFactory = std::function<std::shared_ptr<QZHTTPRadio>(const ns::URL&)>;
    // Tests install a factory of scripted radios; an empty one restores the
    // default.
    static void setRadioFactory(RadioFactory factory);
    // Whether the device is on Wi-Fi now; the default asks the engine's
    // internet reachability. Tests may replace it; empty restores.
    using WiFiProbe = std::function<bool()>;
    static void setWiFiProbe(WiFiProbe probe);
    static bool isReachableViaWiFi();

    // The streamer of the address; an absent or refused address leaves
    // qzRadio() null.
    static std::shared_ptr<VTOStreamer> initWithURL(const std::optional<ns::URL>& url);
    ~VTOStreamer() override;
    VTOStreamer(const VTOStreamer&) = delete;
    VTOStreamer& operator=(const VTOStreamer&) = delete;

    virtual void play();
    void pause();
    void stop();
    void setVolume(float volume);

    // QZRadioDelegate. Subclasses that override a report call this
    // implementation first.
    void radioStateChanged(const std::shared_ptr<QZRadio>& radio) override;

    void notifyAboutStreamStatus(VTOStreamStatus status);
    void pauseDueToInterrupt();
    void resumeFromInterrupt();

    ui::UIBackgroundTaskIdentifier bgTask() const { return bgTask_; }
    bool interrupted() const { return interrupted_; }
    // Whether the streamer holds itself (from playing until stopped after a
    // stop request).
    bool holdsItself() const { return strongSelf_ != nullptr; }
    bool deallocWhenStopped() const { return deallocWhenStopped_; }
    const std::optional<std::string>& originalStreamURL() const { return originalStreamURL_; }
    const std::shared_ptr<QZHTTPRadio>& qzRadio() const { return qzRadio_; }
    int playState() const { return playState_; }
    // A state (QZRadioState) for each engine report.
    rx::Signal<int> playStateSignal() const { return playStateSignal_; }
    unsigned bufferInSeconds() const { return bufferInSeconds_; }
    // Seconds of the stream heard since the engine last started it: every
    // play fetches it from its beginning, so this is where an episode
    // paused here stands. The time spent playing, on the process clock
    // (connecting, buffering and pauses do not count).
    double playedSeconds() const;

    // The buffer setting: the integer value of "VTOStreamerBufferSize", 3
    // when that is 0, negative or absent.
    static unsigned configuredBufferInSeconds();

protected:
    VTOStreamer() = default;
    // The steps of initWithURL, for subclasses made with make_shared.
    void initWithURLSteps(const std::optional<ns::URL>& url);
    void setupSignals();

    // Drops the self-reference. Whoever called into the streamer holds it
    // for the rest of that call (the radio's reports do), so the streamer
    // never goes away under its own feet.
    void releaseSelf();

    rx::Signal<int> playStateSignal_;
    // Ends the streamer's subscriptions to the session's signals.
    rx::Lifetime lifetime_;

private:
    // The radio's delegate: forwards each report to the streamer and then
    // publishes the invocation (the play-state and title signals fire after
    // the whole handling of the most derived class).
    class RadioDelegateProxy;
    friend class RadioDelegateProxy;

private:
    rx::Subject<int> stateChangedInvocations_;
    std::shared_ptr<RadioDelegateProxy> proxy_;
    ui::UIBackgroundTaskIdentifier bgTask_ = ui::UIBackgroundTaskInvalid;
    bool interrupted_ = false;
    std::shared_ptr<VTOStreamer> strongSelf_;
    bool deallocWhenStopped_ = false;
    std::optional<std::string> originalStreamURL_;
    std::shared_ptr<QZHTTPRadio> qzRadio_;
    int playState_ = kRadioStateStopped;
    // playedSeconds(): what was heard before the current run of playing,
    // and when that run began.
    void countPlayedTime(int state);
    double playedBefore_ = 0;
    std::optional<double> playingSince_;
    unsigned bufferInSeconds_ = kStreamerDefaultBufferInSeconds;
};

}  // namespace vantuo
