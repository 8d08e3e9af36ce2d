/*
 * Wraps one engine radio per stream address and turns its state reports into stream-status
 * notifications, a play-state signal, played-time bookkeeping and the ad scheduler's
 * free-streaming counters. The radio reports to a proxy that holds the streamer weakly; the proxy
 * forwards each report into radioStateChanged and then publishes the state. Reaching the playing
 * state makes the streamer hold a strong reference to itself. stop() pauses the radio and marks
 * the streamer for release, and a later stopped report, or an error report other than MMS
 * detection, drops that hold. Interruption signals from the shared session drive
 * pauseDueToInterrupt and resumeFromInterrupt, and the test hooks for radio creation and Wi-Fi
 * probing live in mutex-guarded globals.
 */
#include "playback/VTOStreamer.h"

#include <mutex>

#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "playback/VTOAdScheduler.h"
#include "playback/VTOStreamerSession.h"
#include "playback/engine/QZReachability.h"
#include "rx/Scheduler.h"
#include "ui/AlertHandler.h"
#include "ui/AlertPresenter.h"

namespace vantuo {

namespace {

// Guards both test hooks. Readers copy the hook under the lock and call it after the lock is
// released, so a hook that installs hooks itself cannot deadlock on this non-recursive mutex.
std::mutex g_hooksMutex;
VTOStreamer::RadioFactory g_radioFactory;
VTOStreamer::WiFiProbe g_wifiProbe;

std::shared_ptr<QZHTTPRadio> makeRadio(const ns::URL& url) {
    VTOStreamer::RadioFactory factory;
    {
        std::lock_guard lock(g_hooksMutex);
        factory = g_radioFactory;
    }
    return factory ? factory(url) : QZHTTPRadio::initWithURL(url);
}

// How long a background task begun for a resumption is kept once the
// stream plays again.
constexpr double kBackgroundTaskGraceSeconds = 5;

}  // namespace

// Holds the streamer only weakly, so being the radio's delegate keeps no streamer alive. A report
// that arrives after the streamer is gone is dropped.
class VTOStreamer::RadioDelegateProxy final : public QZRadioDelegate {
public:
    explicit RadioDelegateProxy(std::weak_ptr<VTOStreamer> streamer) : streamer_(std::move(streamer)) {}

    void radioStateChanged(const std::shared_ptr<QZRadio>& radio) override {
        auto streamer = streamer_.lock();  // held until the report is handled
        if (!streamer || !radio) return;
        streamer->radioStateChanged(radio);
        // Sent after radioStateChanged returns, so subscribers see playState_ and the queued
        // notification already updated; the value sent is the radio's state.
        streamer->stateChangedInvocations_.sendNext(radio->radioState());
    }
    void radioMetadataReady(const std::shared_ptr<QZRadio>& radio) override {
        if (auto streamer = streamer_.lock()) streamer->radioMetadataReady(radio);
    }
    void radioTitleChanged(const std::shared_ptr<QZRadio>& radio) override {
        if (auto streamer = streamer_.lock(); streamer && radio) streamer->radioTitleChanged(radio);
    }

private:
    std::weak_ptr<VTOStreamer> streamer_;
};

void VTOStreamer::setRadioFactory(RadioFactory factory) {
    std::lock_guard lock(g_hooksMutex);
    g_radioFactory = std::move(factory);
}

void VTOStreamer::setWiFiProbe(WiFiProbe probe) {
    std::lock_guard lock(g_hooksMutex);
    g_wifiProbe = std::move(probe);
}

bool VTOStreamer::isReachableViaWiFi() {
    WiFiProbe probe;
    {
        std::lock_guard lock(g_hooksMutex);
        probe = g_wifiProbe;
    }
    if (probe) return probe();
    // The current state of the internet route, read when asked: a monitor
    // that has not reported yet must not count as "no Wi-Fi".
    auto reachability = QZReachability::reachabilityForInternetConnection();
    return reachability && reachability->currentReachabilityStatus() == QZReachableViaWiFi;
}

// Examples: 0 or -5 give the default 3, 7200 gives 3600, and 30 stays 30.
unsigned VTOStreamer::configuredBufferInSeconds() {
    const auto value = ns::UserDefaults::standard().integerForKey(kStreamerBufferSizeKey);
    // A negative setting is no length at all; take the default rather than
    // let it wrap into a huge one. The engine clamps long ones itself.
    if (value <= 0) return kStreamerDefaultBufferInSeconds;
    if (value > 3600) return 3600;
    return static_cast<unsigned>(value);
}

std::shared_ptr<VTOStreamer> VTOStreamer::initWithURL(const std::optional<ns::URL>& url) {
    // Plain new because the constructor is protected. The shared_ptr must own the object before
    // initWithURLSteps runs, since weak_from_this there is empty otherwise.
    std::shared_ptr<VTOStreamer> streamer(new VTOStreamer());
    streamer->initWithURLSteps(url);
    return streamer;
}

void VTOStreamer::initWithURLSteps(const std::optional<ns::URL>& url) {
    bgTask_ = ui::UIBackgroundTaskInvalid;
    if (url) originalStreamURL_ = url->absoluteString();
    proxy_ = std::make_shared<RadioDelegateProxy>(weak_from_this());
    // Without a URL, or when the factory returns null, qzRadio_ stays null and every radio call
    // below and in play, pause and setVolume is skipped.
    if (url) qzRadio_ = makeRadio(*url);
    if (qzRadio_) qzRadio_->setDelegate(proxy_);
    bufferInSeconds_ = configuredBufferInSeconds();
    // The buffer setting is read once, at creation; a later change to the default reaches only
    // streamers made after it.
    if (qzRadio_) qzRadio_->setBufferInSeconds(bufferInSeconds_);
    playState_ = kRadioStateStopped;
    interrupted_ = false;
    deallocWhenStopped_ = false;
    setupSignals();
}

VTOStreamer::~VTOStreamer() {
    // A streamer let go while its stream connects (a playing one holds
    // itself until it has stopped) gets no report of the stop once it is
    // gone: it tells it here, or whatever showed the stream connecting
    // (the cards) would go on showing it.
    const auto active = [](int state) {
        return state == kRadioStateConnecting || state == kRadioStateBuffering || state == kRadioStatePlaying;
    };
    if (active(playState_) || (qzRadio_ && active(qzRadio_->radioState()))) notifyAboutStreamStatus(VTOStreamStatusStopped);
    if (qzRadio_) {
        // The delegate is cleared before shutdown, so no report caused by the shutdown reaches the
        // proxy of a streamer being destroyed.
        qzRadio_->setDelegate({});
        qzRadio_->shutdown();
    }
    // A background task still held is ended here, because the expiration handler finds no streamer
    // once this one is gone.
    if (bgTask_ != ui::UIBackgroundTaskInvalid) ui::UIApplication::sharedApplication().endBackgroundTask(bgTask_);
}

void VTOStreamer::setupSignals() {
    // The signal is the subject itself, so each proxy sendNext reaches its subscribers.
    playStateSignal_ = stateChangedInvocations_;

    auto session = VTOStreamerSession::sharedInstance();
    std::weak_ptr<VTOStreamer> weakSelf = weak_from_this();
    // Both subscriptions end with lifetime_ and capture only a weak pointer, so the session's
    // signals neither keep the streamer alive nor call into a destroyed one.
    session->interruptBeginSignal().takeUntil(lifetime_.ended()).subscribe([weakSelf](const rx::Unit&) {
        if (auto self = weakSelf.lock()) self->pauseDueToInterrupt();
    });
    session->interruptEndSignal().takeUntil(lifetime_.ended()).subscribe([weakSelf](const unsigned long&) {
        if (auto self = weakSelf.lock()) self->resumeFromInterrupt();
    });
}

void VTOStreamer::play() {
    if (!qzRadio_) return;
    const int state = qzRadio_->radioState();
    // Only a stopped or failed radio is started; a play request while connecting, buffering or
    // playing does nothing.
    if (state != kRadioStateStopped && state != kRadioStateError) return;

    // With Wi-Fi only set and no Wi-Fi, an alert is shown and nothing is counted or started.
    if (ns::UserDefaults::standard().boolForKey(kWiFiOnlySwitchKey) && !isReachableViaWiFi()) {
        auto alert = ui::UIAlertController::alertControllerWithTitle(std::nullopt, ns::localized("vto_alert_wifiOnly"),
                                                                     ui::UIAlertControllerStyle::Alert);
        alert.addAction(ui::UIAlertAction::actionWithTitle(ns::localized("vto_btn_ok"), ui::UIAlertActionStyle::Default,
                                                           [](const ui::UIAlertAction&) {}));
        ui::presentAlert(std::move(alert));
        return;
    }

    // A free stream start is spent only once play has passed both checks above.
    VTOAdScheduler::decreaseNumberOfFreeStreamStarts();
    countPlayedTime(kRadioStateConnecting);
    qzRadio_->play();
    // Clearing this means a later interruption end does not start the stream a second time.
    interrupted_ = false;
}

void VTOStreamer::pause() {
    if (qzRadio_) qzRadio_->pause();
}

// When the streamer is already stopped, no stop report will come, so the self-hold is dropped now.
// Otherwise the radio is paused, and deallocWhenStopped_ lets a later stopped report, or an error
// report other than MMS detection, drop the hold.
void VTOStreamer::stop() {
    if (playState_ == kRadioStateStopped) {
        releaseSelf();
        return;
    }
    if (qzRadio_) qzRadio_->pause();
    deallocWhenStopped_ = true;
}

void VTOStreamer::setVolume(float volume) {
    if (qzRadio_) qzRadio_->setVolume(volume);
}

void VTOStreamer::releaseSelf() {
    auto keep = std::move(strongSelf_);
    strongSelf_.reset();
    // `keep` goes at the end of this call; the caller still holds the
    // streamer.
}

// playState_ and the played time are updated before the switch, so notifications and releaseSelf
// act on the new state.
void VTOStreamer::radioStateChanged(const std::shared_ptr<QZRadio>& radio) {
    if (!radio) return;
    playState_ = radio->radioState();
    countPlayedTime(playState_);
    switch (playState_) {
        case kRadioStateStopped:
            VTOAdScheduler::stopCountingFreeStreamingTime();
            notifyAboutStreamStatus(VTOStreamStatusStopped);
            // The hold is released only after stop() asked for it; a stop reached any other way
            // keeps the self-hold.
            if (deallocWhenStopped_) releaseSelf();
            break;
        case kRadioStateConnecting:
        case kRadioStateBuffering:
            notifyAboutStreamStatus(VTOStreamStatusConnecting);
            break;
        case kRadioStatePlaying: {
            VTOAdScheduler::startCountingFreeStreamingTime();
            notifyAboutStreamStatus(VTOStreamStatusPlaying);
            // From the first playing report the streamer holds itself, so an owner that drops it
            // (the session replacing it) does not end playback; repeated playing reports just
            // reassign the same hold.
            strongSelf_ = shared_from_this();
            // A background task begun by resumeFromInterrupt is kept for
            // kBackgroundTaskGraceSeconds after playback resumes in the background. The timer
            // captures the streamer strongly and ends the task unless it was already ended.
            if (ui::UIApplication::sharedApplication().applicationState() != ui::UIApplicationState::Active &&
                bgTask_ != ui::UIBackgroundTaskInvalid) {
                auto self = shared_from_this();
                rx::Scheduler::main()->after(kBackgroundTaskGraceSeconds, [self] {
                    if (self->bgTask_ != ui::UIBackgroundTaskInvalid) {
                        ui::UIApplication::sharedApplication().endBackgroundTask(self->bgTask_);
                        self->bgTask_ = ui::UIBackgroundTaskInvalid;
                    }
                });
            }
            break;
        }
        case kRadioStateError:
            VTOAdScheduler::stopCountingFreeStreamingTime();
            notifyAboutStreamStatus(VTOStreamStatusError);
            // An MMS-stream error keeps the self-hold even after stop(); any other error releases
            // it as a stop does.
            if (radio->radioError() != kRadioErrorPlaylistMMSStreamDetected && deallocWhenStopped_) releaseSelf();
            break;
        default:
            break;
    }
}

// Trace: play() at t=100 resets the count to 0, a playing report at t=102 opens a run, buffering
// at t=110 adds 8, and playing at t=111 opens a new run. playedSeconds() at t=115 then gives
// 8+4=12.
void VTOStreamer::countPlayedTime(int state) {
    const double now = ns::Clock::current().monotonic();
    if (playingSince_ && state != kRadioStatePlaying) {
        playedBefore_ += now - *playingSince_;
        playingSince_.reset();
    }
    // The engine connects for every play, and fetches the stream again from
    // its beginning.
    if (state == kRadioStateConnecting) playedBefore_ = 0;
    if (state == kRadioStatePlaying && !playingSince_) playingSince_ = now;
}

double VTOStreamer::playedSeconds() const {
    return playedBefore_ + (playingSince_ ? ns::Clock::current().monotonic() - *playingSince_ : 0);
}

// Enqueued with no coalescing, so every report yields its own notification, posted after the
// engine's call rather than inside it. The URL entry is an empty Value when the streamer has no
// address.
void VTOStreamer::notifyAboutStreamStatus(VTOStreamStatus status) {
    ns::Notification n;
    n.name = kStreamChangedNotification;
    n.sender = this;
    n.object = ns::Value();
    ns::Dictionary info;
    info[kStreamChangedStreamURLKey] = originalStreamURL_ ? ns::Value(*originalStreamURL_) : ns::Value();
    info[kStreamChangedStreamStatusKey] = ns::Value(static_cast<unsigned>(status));
    n.userInfo = ns::Value(std::move(info));
    ns::NotificationQueue::defaultQueue().enqueue(std::move(n), ns::NotificationQueue::PostingStyle::ASAP,
                                                  ns::NotificationQueue::CoalesceNone);
}

// Only an active streamer is paused and marked interrupted, so only that one resumes later. Any
// held background task is ended either way.
void VTOStreamer::pauseDueToInterrupt() {
    if (playState_ != kRadioStateStopped) {
        if (qzRadio_) qzRadio_->pause();
        interrupted_ = true;
    }
    if (bgTask_ != ui::UIBackgroundTaskInvalid) {
        ui::UIApplication::sharedApplication().endBackgroundTask(bgTask_);
        bgTask_ = ui::UIBackgroundTaskInvalid;
    }
}

// Only an interrupted streamer resumes. In the background a background task is begun first. play
// is dispatched to the main queue with a strong capture, so the streamer lives until that block
// runs.
void VTOStreamer::resumeFromInterrupt() {
    if (interrupted_) {
        auto& app = ui::UIApplication::sharedApplication();
        if (app.applicationState() != ui::UIApplicationState::Active) {
            std::weak_ptr<VTOStreamer> weakSelf = weak_from_this();
            bgTask_ = ui::UIBackgroundTaskInvalid;
            bgTask_ = app.beginBackgroundTaskWithExpirationHandler([weakSelf] {
                auto self = weakSelf.lock();
                if (!self || self->bgTask_ == ui::UIBackgroundTaskInvalid) return;
                ui::UIApplication::sharedApplication().endBackgroundTask(self->bgTask_);
                self->bgTask_ = ui::UIBackgroundTaskInvalid;
            });
        }
        auto self = shared_from_this();
        ns::DispatchQueue::main()->async([self] {
            if (self->qzRadio_) self->qzRadio_->play();
        });
    }
    // Cleared on every interruption end, resumed or not, so a later end does not resume again.
    interrupted_ = false;
}

}  // namespace vantuo
