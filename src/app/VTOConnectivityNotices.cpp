/*
 * Turns radio failures, cast refusals and network changes into banners, alerts or local
 * notifications for the tab interface, reaching the screen only through the Host callbacks. Every
 * observer callback holds a weak pointer, so a notice is dropped once the object is gone. For
 * reachability, each probe report runs reportProbe, which feeds reachableChanged and wifiChanged.
 * Both drop repeated values and defer their work one second on the main queue. For the radio, each
 * new radio from the session replaces the single play-state subscription, whose error state leads
 * to showRadioError.
 */
#include "app/VTOConnectivityNotices.h"

#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/UserDefaults.h"
#include "notify/UserNotificationCenter.h"
#include "playback/GoogleCastManager.h"
#include "playback/VTOStreamer.h"
#include "playback/VTOStreamerSession.h"
#include "playback/engine/QZHTTPRadio.h"
#include "service/ReachabilityProbe.h"
#include "ui/UIApplication.h"

namespace vantuo {

namespace {

// The notices wait a second so that a flapping link settles first.
constexpr double kNoticeDelay = 1.0;
// The state at the start of the observation and its first change.
constexpr int kIgnoredReachableValues = 2;

// Only these three states count as playing for the Wi-Fi-only rule, so a paused, stopped or failed
// station is never paused again.
bool isActive(int state) {
    return state == kRadioStateConnecting || state == kRadioStateBuffering || state == kRadioStatePlaying;
}

}  // namespace

// The constructor is private, so make_shared cannot reach it. The object must be owned by a
// shared_ptr before any observe call, because weak_from_this is otherwise empty and every callback
// would drop out.
std::shared_ptr<VTOConnectivityNotices> VTOConnectivityNotices::make(Host host) {
    return std::shared_ptr<VTOConnectivityNotices>(new VTOConnectivityNotices(std::move(host)));
}

VTOConnectivityNotices::~VTOConnectivityNotices() {
    radioSubscription_.dispose();
    playStateSubscription_.dispose();
}

// These four engine errors get the stream message. Every other code, including kRadioErrorNone,
// gets the generic retry message.
bool VTOConnectivityNotices::isRadioStreamError(int error) {
    return error == kRadioErrorPlaylistParsing || error == kRadioErrorFileStreamOpen || error == kRadioErrorDecoding ||
           error == kRadioErrorHostNotReachable;
}

void VTOConnectivityNotices::observeRadio() {
    std::weak_ptr<VTOConnectivityNotices> weak = weak_from_this();
    radioSubscription_.add(VTOStreamerSession::sharedInstance()->radioChangedSignal().subscribe(
        [weak](const VTOStreamerSession::RadioPtr& radio) {
            // A lost object ends the callback here, so a radio change after destruction does
            // nothing.
            auto self = weak.lock();
            if (!self) return;
            // Only the latest radio's failures are reported.
            if (!radio) {
                // Setting an empty disposable disposes the previous radio's play-state
                // subscription, so a radio that is gone can no longer raise banners.
                self->playStateSubscription_.set(rx::Disposable());
                return;
            }
            // The inner lambda also captures only the weak pointer, so the subscription held by
            // the object does not keep it alive.
            self->playStateSubscription_.set(radio->playStateSignal().subscribe([weak](int state) {
                if (state != kRadioStateError) return;
                if (auto self = weak.lock()) self->showRadioError();
            }));
        }));
}

void VTOConnectivityNotices::showRadioError() {
    // With no radio or no engine the error stays kRadioErrorNone, which picks the generic retry
    // message.
    int error = kRadioErrorNone;
    if (auto radio = VTOStreamerSession::sharedInstance()->radio(); radio && radio->qzRadio())
        error = radio->qzRadio()->radioError();
    const std::string title = ns::localized(isRadioStreamError(error) ? "vto_msg_error_stream" : "vto_msg_error_genericRetry");
    if (host_.showBanner) host_.showBanner(title, vantuo::MessageBannerTypeError);
}

void VTOConnectivityNotices::observeCasting() {
    std::weak_ptr<VTOConnectivityNotices> weak = weak_from_this();
    castObserver_ = ns::NotificationCenter::defaultCenter().addObserver(
        kCastPlaybackRefusedNotification, nullptr, nullptr, [weak](const ns::Notification& n) {
            auto self = weak.lock();
            // The message must be a string under "message"; otherwise no banner. Unlike the
            // reachability banners, this one does not check isShowing.
            const auto* message = n.userInfo.get("message").getString();
            if (self && message && self->host_.showBanner) self->host_.showBanner(*message, vantuo::MessageBannerTypeError);
        });
}

void VTOConnectivityNotices::observeReachability(std::shared_ptr<ReachabilityProbe> probe) {
    probe_ = std::move(probe);
    if (!probe_) return;
    // The notifier starts before the first report, and that report counts as the first of the two
    // ignored reachable values.
    probe_->startNotifier();
    reportProbe();
    std::weak_ptr<VTOConnectivityNotices> weak = weak_from_this();
    reachabilityObserver_ = ns::NotificationCenter::defaultCenter().addObserver(
        kNetworkReachabilityChangedNotification, probe_.get(), nullptr, [weak](const ns::Notification&) {
            if (auto self = weak.lock()) self->reportProbe();
        });
}

void VTOConnectivityNotices::reportProbe() {
    if (!probe_) return;
    const auto status = probe_->currentReachabilityStatus();
    // Any status other than NotReachable counts as reachable. For example, cellular gives
    // reachable true and Wi-Fi false.
    reachableChanged(status != NetworkMonitorStatusNotReachable);
    wifiChanged(status == NetworkMonitorStatusWiFi);
}

void VTOConnectivityNotices::reachableChanged(bool reachable) {
    // lastReachable_ starts empty, so the first value always passes the check.
    if (lastReachable_ == reachable) return;
    lastReachable_ = reachable;
    // The counter only grows on real changes. For example, true gives 1 (silent), false gives 2
    // (silent), and true again gives 3, which shows the success banner.
    if (++reachableValues_ <= kIgnoredReachableValues) return;
    std::weak_ptr<VTOConnectivityNotices> weak = weak_from_this();
    ns::DispatchQueue::main()->after(kNoticeDelay, [weak, reachable] {
        auto self = weak.lock();
        // The host is checked when the block runs, a second after the change, not when it was
        // scheduled. Each change schedules its own block with the value it captured.
        if (!self || !self->host_.isShowing || !self->host_.isShowing()) return;
        if (!self->host_.showBanner) return;
        if (reachable)
            self->host_.showBanner(ns::localized("vto_msg_success_Internet"), vantuo::MessageBannerTypeSuccess);
        else
            self->host_.showBanner(ns::localized("vto_msg_error_noInternet"), vantuo::MessageBannerTypeError);
    });
}

void VTOConnectivityNotices::wifiChanged(bool wifi) {
    // No values are ignored here, so the first report can already pause a station when it arrives
    // off Wi-Fi.
    if (lastWifi_ == wifi) return;
    lastWifi_ = wifi;
    std::weak_ptr<VTOConnectivityNotices> weak = weak_from_this();
    ns::DispatchQueue::main()->after(kNoticeDelay, [weak, wifi] {
        if (auto self = weak.lock()) self->applyWifiRule(wifi);
    });
}

void VTOConnectivityNotices::applyWifiRule(bool wifi) {
    // The checks run in order: screen shown, switch on, off Wi-Fi and station active. Only then
    // does the pause happen.
    if (!host_.isShowing || !host_.isShowing()) return;
    auto& defaults = ns::UserDefaults::standard();
    if (!defaults.boolForKey(kVTOWiFiOnlySwitchKey)) return;
    auto radio = VTOStreamerSession::sharedInstance()->radio();
    if (wifi || !radio || !isActive(radio->playState())) return;
    radio->pause();
    // "Don't show again" silences only the warning; the pause above has already happened.
    if (defaults.boolForKey(kVTOWiFiOnlyAlertDontShowKey)) return;
    std::weak_ptr<VTOConnectivityNotices> weak = weak_from_this();
    ns::DispatchQueue::main()->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        // With the app not active the warning becomes a local notification. With it active the
        // warning becomes an alert through the host.
        if (ui::UIApplication::sharedApplication().applicationState() != ui::UIApplicationState::Active) {
            presentWifiOnlyNotification();
        } else if (self->host_.presentAlert) {
            self->host_.presentAlert(wifiOnlyAlert());
        }
    });
}

// The destructive button stores the key that applyWifiRule reads before warning, so later losses
// still pause but stay silent.
ui::UIAlertController VTOConnectivityNotices::wifiOnlyAlert() {
    auto alert = ui::UIAlertController::alertControllerWithTitle(std::nullopt, ns::localized("vto_alert_wifiOnly"),
                                                                 ui::UIAlertControllerStyle::Alert);
    alert.addAction(ui::UIAlertAction::actionWithTitle(ns::localized("vto_btn_ok"), ui::UIAlertActionStyle::Cancel));
    alert.addAction(ui::UIAlertAction::actionWithTitle(
        ns::localized("vto_btn_dontShowAgain"), ui::UIAlertActionStyle::Destructive,
        [](const ui::UIAlertAction&) { ns::UserDefaults::standard().set(kVTOWiFiOnlyAlertDontShowKey, ns::Value(true)); }));
    return alert;
}

void VTOConnectivityNotices::presentWifiOnlyNotification() {
    notify::NotificationRequest request;
    request.identifier = kWifiOnlyNotificationIdentifier;
    // The alert and the notification share the one localized text.
    request.content.body = ns::localized("vto_alert_wifiOnly");
    // Its category's "don't show again" button silences later notices.
    request.content.categoryIdentifier = kWifiOnlyNotificationIdentifier;
    // The notification centre has calendar triggers only; the one-second
    // interval is a delay before the request is added.
    ns::DispatchQueue::main()->after(kNoticeDelay, [request] {
        // The request is captured by value, so the one-second wait needs nothing from the caller.
        notify::UserNotificationCenter::current()->addNotificationRequest(request);
    });
}

}  // namespace vantuo
