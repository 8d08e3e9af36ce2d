// The tab interface's notices about the network and the radio, the
// docking-mode timer and its one-time hint.

#include "app/VTOPortraitViewController.h"
#include "device/Device.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/UserDefaults.h"
#include "playback/VTOStreamerSession.h"
#include "service/ReachabilityProbe.h"
#include "ui/kit/MessageBanner.h"
#include "ui/player/VTOFullscreenPlayerController.h"

namespace vantuo {

bool VTOPortraitViewController::isRadioStreamError(int radioError) {
    return VTOConnectivityNotices::isRadioStreamError(radioError);
}

void VTOPortraitViewController::presentWifiOnlyNotification() { VTOConnectivityNotices::presentWifiOnlyNotification(); }

// The callbacks capture a weak pointer, so the notices object does not keep the tab controller
// alive. isShowing is true only while the view is loaded and in a window.
void VTOPortraitViewController::startConnectivityObservations() {
    std::weak_ptr<VTOPortraitViewController> weak = weakSelf();
    VTOConnectivityNotices::Host host;
    host.isShowing = [weak] {
        auto self = weak.lock();
        const auto& view = self ? self->viewIfLoaded() : nullptr;
        return view && view->window();
    };
    host.showBanner = [weak](const std::string& title, vantuo::MessageBannerType type) {
        if (auto self = weak.lock())
            vantuo::MessageBanner::showNotificationInViewController(self, title, type, vantuo::MessageBannerPositionTop);
    };
    host.presentAlert = [weak](ui::UIAlertController alert) {
        if (auto self = weak.lock()) self->presentViewController(alert, true);
    };
    // Replaces any earlier notices object. Observation starts only once the host callbacks are in
    // place.
    connectivityNotices_ = VTOConnectivityNotices::make(std::move(host));
    connectivityNotices_->observeRadio();
    connectivityNotices_->observeCasting();
    connectivityNotices_->observeReachability(ReachabilityProbe::reachabilityForInternetConnection());
}

void VTOPortraitViewController::setupAutoShowFullscreenPlayerTimer() {
    // The timer is re-armed on every call, including on the pad.
    resetFullScreenTimer();
    // On the pad the player stands beside the tabs; only appearances and
    // taps arm the timer there.
    if (device::Device::userInterfaceIdiom() == device::UserInterfaceIdiom::Pad || resetTimerObservation_) return;
    std::weak_ptr<VTOPortraitViewController> weak = weakSelf();
    resetTimerObservation_ = ns::NotificationCenter::defaultCenter().addObserver(
        kResetFullScreenTimerNotification, nullptr, ns::DispatchQueue::main(), [weak](const ns::Notification&) {
            if (auto self = weak.lock()) self->resetFullScreenTimer();
        });
}

void VTOPortraitViewController::resetFullScreenTimer() {
    // The timer is made on the first reset. Its first callback allows firing only while nothing is
    // presented over the tabs; its second opens the full-screen player.
    if (!dockingTimer_) {
        std::weak_ptr<VTOPortraitViewController> weak = weakSelf();
        dockingTimer_ = std::make_unique<VTODockingModeTimer>(
            [weak] {
                auto self = weak.lock();
                return self && !self->presentedViewController();
            },
            [weak] {
                if (auto self = weak.lock()) self->presentFullscreenPlayer(true);
            });
    }
    dockingTimer_->reset();
    // fullScreenTimer_ follows the docking timer's current timer after each reset.
    fullScreenTimer_ = dockingTimer_->timer();
}

void VTOPortraitViewController::fullScreenTimerFired() {
    // Does nothing before any reset has created the timer.
    if (dockingTimer_) dockingTimer_->fired();
}

bool VTOPortraitViewController::isHeadphonesPluggedIn() const { return VTODockingModeTimer::isHeadphonesPluggedIn(); }

bool VTOPortraitViewController::isPhoneCharging() const { return VTODockingModeTimer::isPhoneCharging(); }

void VTOPortraitViewController::offerDockingModeHint() {
    // The flag is set only in the OK handler, so the hint is offered again until the user taps OK.
    if (ns::UserDefaults::standard().boolForKey(kDockingModeHintKey)) return;
    auto alert = ui::UIAlertController::alertControllerWithTitle(std::nullopt, ns::localized("vto_pref_hint_dockingMode"),
                                                                 ui::UIAlertControllerStyle::Alert);
    alert.addAction(ui::UIAlertAction::actionWithTitle(
        ns::localized("vto_btn_ok"), ui::UIAlertActionStyle::Default,
        [](const ui::UIAlertAction&) { ns::UserDefaults::standard().set(kDockingModeHintKey, ns::Value(true)); }));
    presentViewController(alert, true);
}

}  // namespace vantuo
