/*
 * Keeps an audio session's category, activity and current route in one process-wide instance
 * guarded by a mutex. Switches make setting the category or activating fail, and helpers simulate
 * interruptions and headphone route changes. Each notification is posted through the default
 * notification center after the lock is released. resetForTesting restores the defaults and is
 * registered with SingletonResets, so tests start from the same state.
 */
#include "audio/AudioSession.h"

#include "foundation/NotificationCenter.h"
#include "foundation/SingletonResets.h"

namespace au {

namespace {

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kResetRegistered =
    ns::SingletonResets::add("au::AudioSession", [] { AudioSession::sharedInstance().resetForTesting(); });

}  // namespace

// A function-local static, constructed on the first call.
AudioSession& AudioSession::sharedInstance() {
    static AudioSession session;
    return session;
}

// The constructor sets the same defaults that a reset restores.
AudioSession::AudioSession() { resetForTesting(); }

// Builds a fresh route on each call, with the built-in microphone as input and the speaker as
// output.
std::shared_ptr<const AudioSessionRouteDescription> AudioSession::speakerRoute() {
    return std::make_shared<AudioSessionRouteDescription>(
        std::vector<AudioSessionPortDescription>{{AVAudioSessionPortBuiltInMic, "Built-In Microphone"}},
        std::vector<AudioSessionPortDescription>{{AVAudioSessionPortBuiltInSpeaker, "Speaker"}});
}

bool AudioSession::setCategory(const std::string& category, ns::Error* error) {
    std::lock_guard lock(mutex_);
    // With the switch set, the call fails with code 1 and the category is left unchanged.
    if (categoryFails_) {
        if (error) *error = ns::Error(kAudioSessionErrorDomain, 1, std::string("The category could not be set."));
        return false;
    }
    category_ = category;
    return true;
}

std::string AudioSession::category() const {
    std::lock_guard lock(mutex_);
    return category_;
}

bool AudioSession::setActive(bool active, ns::Error* error) {
    std::lock_guard lock(mutex_);
    // Only activation can fail, with code 2; deactivation always succeeds. Only successful
    // activations are counted.
    if (active && activationFails_) {
        if (error) *error = ns::Error(kAudioSessionErrorDomain, 2, std::string("The session could not be activated."));
        return false;
    }
    active_ = active;
    if (active) ++activations_;
    return true;
}

bool AudioSession::isActive() const {
    std::lock_guard lock(mutex_);
    return active_;
}

bool AudioSession::isInputAvailable() const {
    std::lock_guard lock(mutex_);
    return !route_->inputs().empty();
}

std::shared_ptr<const AudioSessionRouteDescription> AudioSession::currentRoute() const {
    std::lock_guard lock(mutex_);
    return route_;
}

void AudioSession::beginInterruption() {
    {
        std::lock_guard lock(mutex_);
        // Marks the session inactive before posting. endInterruption does not reactivate it; the
        // client must call setActive again.
        active_ = false;
    }
    ns::NotificationCenter::defaultCenter().post(
        AVAudioSessionInterruptionNotification, this,
        ns::Value::dict({{AVAudioSessionInterruptionTypeKey, long(kInterruptionTypeBegan)}}));
}

void AudioSession::endInterruption(unsigned long options) {
    ns::Value info = ns::Value::dict({{AVAudioSessionInterruptionTypeKey, long(kInterruptionTypeEnded)}});
    // The options key is only added when options are nonzero.
    if (options != 0) info.set(AVAudioSessionInterruptionOptionKey, options);
    ns::NotificationCenter::defaultCenter().post(AVAudioSessionInterruptionNotification, this, std::move(info));
}

void AudioSession::changeRoute(std::shared_ptr<const AudioSessionRouteDescription> route,
                               AudioSessionRouteChangeReason reason) {
    std::shared_ptr<const AudioSessionRouteDescription> previous;
    {
        std::lock_guard lock(mutex_);
        previous = route_;
        // A null route falls back to the speaker route. The notification carries the previous
        // route and is posted outside the lock, so observers may read currentRoute.
        route_ = route ? std::move(route) : speakerRoute();
    }
    ns::NotificationCenter::defaultCenter().post(
        AVAudioSessionRouteChangeNotification, this,
        ns::Value::dict({{AVAudioSessionRouteChangeReasonKey, long(reason)},
                         {AVAudioSessionRouteChangePreviousRouteKey, ns::Value(ns::ObjectPtr(previous))}}));
}

void AudioSession::plugHeadphones() {
    changeRoute(std::make_shared<AudioSessionRouteDescription>(
                    std::vector<AudioSessionPortDescription>{{AVAudioSessionPortHeadsetMic, "Headset Microphone"}},
                    std::vector<AudioSessionPortDescription>{{AVAudioSessionPortHeadphones, "Headphones"}}),
                kRouteChangeReasonNewDeviceAvailable);
}

void AudioSession::unplugHeadphones() { changeRoute(speakerRoute(), kRouteChangeReasonOldDeviceUnavailable); }

void AudioSession::setActivationFails(bool fails) {
    std::lock_guard lock(mutex_);
    activationFails_ = fails;
}

void AudioSession::setCategoryFails(bool fails) {
    std::lock_guard lock(mutex_);
    categoryFails_ = fails;
}

int AudioSession::activationCount() const {
    std::lock_guard lock(mutex_);
    return activations_;
}

void AudioSession::resetForTesting() {
    std::lock_guard lock(mutex_);
    category_ = AVAudioSessionCategorySoloAmbient;
    active_ = false;
    activationFails_ = categoryFails_ = false;
    activations_ = 0;
    route_ = speakerRoute();
}

}  // namespace au
