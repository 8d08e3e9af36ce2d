#pragma once

#include <deque>
#include <memory>
#include <string>

#include "notify/UserNotificationCenter.h"
#include "ui/controls/UIControl.h"

namespace ui {
class UILabel;
class UIImageView;
class UIWindow;
}  // namespace ui

namespace notify {

// One delivered notification drawn as the system's banner: a rounded
// translucent panel at the top of the screen with the application's icon
// and name, "now", the title in bold and the body below (four lines at
// most). Tapping it opens the notification (the default action); swiping
// it up puts it away.
class NotificationBannerView : public ui::UIControl {
public:
    static constexpr double kMargin = 8;
    static constexpr double kMaxWidth = 398;
    static constexpr int kBodyLines = 4;

    explicit NotificationBannerView(Notification notification);
    std::string className() const override { return "NotificationBannerView"; }

    const Notification& notification() const { return notification_; }
    // The panel's height at a width.
    double heightForWidth(double width) const;
    void layoutSubviews() override;

private:
    Notification notification_;
    std::shared_ptr<ui::UIImageView> icon_;
    std::shared_ptr<ui::UILabel> app_, time_, title_, body_;
};

// Shows the centre's banners in the key window, one at a time above
// everything else: each slides down from the top and, untouched, slides
// away after kVisibleSeconds (the notification stays delivered). A tap is
// the centre's tapBanner (did-receive with the default action), a swipe up
// its dismissBanner.
class BannerOverlay : public BannerPresenter, public std::enable_shared_from_this<BannerOverlay> {
public:
    static constexpr double kVisibleSeconds = 6;
    static constexpr double kSlideSeconds = 0.3;

    static std::shared_ptr<BannerOverlay> shared();
    static void resetForTesting();

    void showBanner(const Notification& notification) override;
    void hideBanner(const std::string& requestIdentifier) override;

    // The banner on screen, if any.
    std::shared_ptr<NotificationBannerView> visibleBanner() const { return shown_; }

private:
    void showNext();
    void slideAway(bool tellCentre);

    std::deque<Notification> queue_;
    std::shared_ptr<NotificationBannerView> shown_;
    unsigned long long hideTimer_ = 0;
};

// The permission dialog: an alert titled with the application's name,
// "Don't Allow" and "Allow". Shown over whatever is on screen (recorded by
// the alert presenter when there is no screen).
class AuthorizationDialog : public AuthorizationPrompter {
public:
    static std::string titleText();
    static constexpr const char* kMessage =
        "Notifications may include alerts, sounds, and icon badges. These can be configured in Settings.";
    static constexpr const char* kAllow = "Allow";
    static constexpr const char* kDontAllow = "Don't Allow";

    void promptForAuthorization(unsigned options, std::function<void(bool granted)> answer) override;
};

// Installs the banner overlay and the permission dialog on the current
// notification centre (the window application at launch; tests after
// resetting the centre).
void installNotificationScreens();

}  // namespace notify
