/*
 * Keeps one lazily created session wrapper per process, guarded by its own mutex and dropped by
 * the registered test reset. startAudioSession subscribes once to the platform session's
 * interruption and route-change notifications, then sets the playback category and activates the
 * session, recording success so later calls return at once. Each notification becomes delegate
 * messages that the multicast delegate passes to the registered listeners on the main queue.
 */
#include "playback/engine/QZAudioSession.h"

#include "audio/AudioSession.h"
#include "foundation/SingletonResets.h"

namespace vantuo {

namespace {

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kResetRegistered =
    ns::SingletonResets::add("QZAudioSession", [] { QZAudioSession::resetForTesting(); });

}  // namespace

namespace {
std::mutex gInstanceMutex;
std::unique_ptr<QZAudioSession> gInstance;
}  // namespace

QZAudioSession& QZAudioSession::sharedInstance() {
    std::lock_guard lock(gInstanceMutex);
    // The constructor is private, so the instance is built with new rather than make_unique.
    if (!gInstance) gInstance.reset(new QZAudioSession());
    return *gInstance;
}

void QZAudioSession::resetForTesting() {
    std::lock_guard lock(gInstanceMutex);
    // Destroys the instance with its observer tokens and listeners; the next sharedInstance call
    // builds a new one.
    gInstance.reset();
}

bool QZAudioSession::audioSessionInitialized() const {
    std::lock_guard lock(mutex_);
    return audioSessionInitialized_;
}

void QZAudioSession::startAudioSession() {
    std::lock_guard lock(mutex_);
    if (audioSessionInitialized_) return;
    au::AudioSession& session = au::AudioSession::sharedInstance();
    // Observed once, even when an earlier set-up failed half-way.
    if (!interruptionObserver_) {
        interruptionObserver_ = ns::NotificationCenter::defaultCenter().addObserver(
            au::AVAudioSessionInterruptionNotification, &session, nullptr,
            [this](const ns::Notification& n) { handleInterruption(n); });
    }
    if (!routeChangeObserver_) {
        routeChangeObserver_ = ns::NotificationCenter::defaultCenter().addObserver(
            au::AVAudioSessionRouteChangeNotification, &session, nullptr,
            [this](const ns::Notification& n) { handleRouteChange(n); });
    }
    // setActive is tried only after setCategory succeeds; if either fails the flag stays false and
    // the next call repeats both steps, while the observers above are not added a second time.
    if (session.setCategory(au::AVAudioSessionCategoryPlayback) && session.setActive(true))
        audioSessionInitialized_ = true;
}

void QZAudioSession::addDelegate(std::weak_ptr<QZAudioSessionDelegate> listener) {
    multicastDelegate_.addDelegate(std::move(listener), ns::DispatchQueue::main());
}

void QZAudioSession::handleInterruption(const ns::Notification& notification) {
    // A missing type key reads as -1, which matches neither type, so no listener is told.
    const long type = long(notification.userInfo.get(au::AVAudioSessionInterruptionTypeKey).asInt(-1));
    if (type == au::kInterruptionTypeBegan) {
        multicastDelegate_.invoke([](QZAudioSessionDelegate& d) { d.beginInterruption(); });
    } else if (type == au::kInterruptionTypeEnded) {
        // The session is reactivated before listeners hear of the end, so a listener that resumes
        // finds it active.
        au::AudioSession::sharedInstance().setActive(true);
        const auto flags =
            static_cast<unsigned long>(notification.userInfo.get(au::AVAudioSessionInterruptionOptionKey).asInt(0));
        multicastDelegate_.invoke([flags](QZAudioSessionDelegate& d) { d.endInterruptionWithFlags(flags); });
    }
}

void QZAudioSession::handleRouteChange(const ns::Notification& notification) {
    const long reason = long(notification.userInfo.get(au::AVAudioSessionRouteChangeReasonKey).asInt(0));
    // A device arriving and a device leaving both change the route, so input availability is read
    // again and sent for either reason.
    if (reason == au::kRouteChangeReasonNewDeviceAvailable || reason == au::kRouteChangeReasonOldDeviceUnavailable) {
        const bool available = au::AudioSession::sharedInstance().isInputAvailable();
        multicastDelegate_.invoke([available](QZAudioSessionDelegate& d) { d.inputIsAvailableChanged(available); });
    }
    if (reason != au::kRouteChangeReasonOldDeviceUnavailable) return;
    const auto previous = notification.userInfo.get(au::AVAudioSessionRouteChangePreviousRouteKey)
                              .getObjectAs<au::AudioSessionRouteDescription>();
    if (!previous) return;
    for (const auto& output : previous->outputs()) {
        if (output.portType == au::AVAudioSessionPortHeadphones || output.portType == au::AVAudioSessionPortAirPlay ||
            output.portType == au::AVAudioSessionPortBluetoothA2DP) {
            multicastDelegate_.invoke([](QZAudioSessionDelegate& d) { d.headphoneUnplugged(); });
            // Stops at the first matching output, so listeners get at most one unplug message per
            // notification.
            break;
        }
    }
}

}  // namespace vantuo
