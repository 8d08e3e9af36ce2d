#pragma once

#include <memory>
#include <mutex>

#include "audio/MulticastDelegate.h"
#include "foundation/NotificationCenter.h"

namespace vantuo {

// Listeners of the audio session; every message is optional.
class QZAudioSessionDelegate {
public:
    virtual ~QZAudioSessionDelegate() = default;
    virtual void beginInterruption() {}
    // The platform's interruption options; bit 0 asks to resume.
    virtual void endInterruptionWithFlags(unsigned long /*flags*/) {}
    virtual void inputIsAvailableChanged(bool /*available*/) {}
    // The audio left headphones, an AirPlay receiver or a Bluetooth A2DP
    // device.
    virtual void headphoneUnplugged() {}
};

// The engine's one owner of the application's audio session: playback
// category, activation, and the session's interruptions and route changes
// passed on to any number of listeners on the main queue.
class QZAudioSession {
public:
    static QZAudioSession& sharedInstance();
    // A fresh instance for the next test (observers and listeners dropped).
    static void resetForTesting();

    // Observes the session, sets the playback category and activates the
    // session; once that succeeded, later calls do nothing.
    void startAudioSession();
    // The listener is not owned; its messages arrive on the main queue.
    void addDelegate(std::weak_ptr<QZAudioSessionDelegate> listener);

    void handleInterruption(const ns::Notification& notification);
    void handleRouteChange(const ns::Notification& notification);

    bool audioSessionInitialized() const;

private:
    QZAudioSession() = default;
    mutable std::mutex mutex_;
    au::MulticastDelegate<QZAudioSessionDelegate> multicastDelegate_;
    bool audioSessionInitialized_ = false;
    ns::NotificationCenter::Token interruptionObserver_;
    ns::NotificationCenter::Token routeChangeObserver_;
};

}  // namespace vantuo
