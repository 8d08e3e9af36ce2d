#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "rx/Disposable.h"
#include "ui/AlertPresenter.h"
#include "ui/kit/MessageBannerView.h"
#include "ui/settings/VTOSettingsScreenController.h"  // kVTOWiFiOnlySwitchKey

namespace vantuo {

class ReachabilityProbe;

inline constexpr const char* kVTOWiFiOnlyAlertDontShowKey = "VTOWiFiOnlyAlertDontShow";
inline constexpr const char* kWifiOnlyNotificationIdentifier = "WIFI_ONLY";

// The tab interface's notices about the network and the radio: a banner
// when the internet goes or comes back (not for the state at the start and
// its first change), a banner when the radio fails or the cast receiver
// refuses a play or pause (or leaves it unanswered), and the Wi-Fi-only
// rule: losing Wi-Fi while a station connects, buffers or plays with
// "VTOWiFiOnlySwitch" on pauses it and warns (an alert in front, a local
// notification otherwise) unless the listener chose "don't show again".
// Main thread only.
class VTOConnectivityNotices : public std::enable_shared_from_this<VTOConnectivityNotices> {
public:
    struct Host {
        // The tab interface's view is loaded and lies in a window.
        std::function<bool()> isShowing;
        std::function<void(const std::string& title, vantuo::MessageBannerType type)> showBanner;
        std::function<void(ui::UIAlertController alert)> presentAlert;
    };

    static std::shared_ptr<VTOConnectivityNotices> make(Host host);
    ~VTOConnectivityNotices();

    // The radio-error banners: follows the current radio's play state.
    void observeRadio();
    // Follows the probe's change reports (reachable and Wi-Fi), starting
    // from its state now.
    void observeReachability(std::shared_ptr<ReachabilityProbe> probe);
    // The cast manager's refusal reports, each an error banner.
    void observeCasting();

    // One observed value each; equal successive values are dropped.
    void reachableChanged(bool reachable);
    void wifiChanged(bool wifi);

    static bool isRadioStreamError(int error);
    // Schedules the "WIFI_ONLY" local notification 1 second ahead.
    static void presentWifiOnlyNotification();
    static ui::UIAlertController wifiOnlyAlert();

private:
    explicit VTOConnectivityNotices(Host host) : host_(std::move(host)) {}
    void applyWifiRule(bool wifi);
    void reportProbe();
    void showRadioError();

    Host host_;
    std::optional<bool> lastReachable_;
    int reachableValues_ = 0;
    std::optional<bool> lastWifi_;
    std::shared_ptr<ReachabilityProbe> probe_;
    ns::NotificationCenter::Token reachabilityObserver_;
    ns::NotificationCenter::Token castObserver_;
    rx::CompositeDisposable radioSubscription_;
    rx::SerialDisposable playStateSubscription_;
};

}  // namespace vantuo
