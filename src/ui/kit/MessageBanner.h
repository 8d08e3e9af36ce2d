#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/kit/MessageBannerView.h"

namespace vantuo {

// The in-app message banners: requests queue up and show one at a time, in
// order, each sliding in from its host's top (or bottom) edge, staying for
// its duration and sliding out again. A request whose title and subtitle
// equal those of a queued or shown banner is dropped. Main thread only;
// the timing runs on the main run loop's clock.
class MessageBanner {
public:
    static constexpr double kFadeInDuration = 0.4;
    static constexpr double kFadeInDamping = 0.8;
    static constexpr double kFadeOutDuration = 0.3;

    static MessageBanner& sharedMessage();
    static void resetForTesting();

    // The short forms; each ends in the full form. The host is the default
    // view controller unless given; duration automatic, position top and
    // dismissible unless given.
    static void showNotificationWithTitle(std::optional<std::string> title, MessageBannerType type);
    static void showNotificationWithTitle(std::optional<std::string> title, std::optional<std::string> subtitle,
                                          MessageBannerType type);
    static void showNotificationWithTitle(std::optional<std::string> title, MessageBannerType type,
                                          MessageBannerPosition position);
    static void showNotificationInViewController(ui::UIViewControllerPtr viewController,
                                                 std::optional<std::string> title,
                                                 std::optional<std::string> subtitle, MessageBannerType type,
                                                 double duration = MessageBannerDurationAutomatic,
                                                 bool canBeDismissedByUser = true);
    static void showNotificationInViewController(ui::UIViewControllerPtr viewController,
                                                 std::optional<std::string> title, MessageBannerType type,
                                                 MessageBannerPosition position);
    static void showNotificationInViewController(ui::UIViewControllerPtr viewController,
                                                 std::optional<std::string> title,
                                                 std::optional<std::string> subtitle, ui::UIImagePtr image,
                                                 MessageBannerType type, double duration,
                                                 MessageBannerCallback callback,
                                                 std::optional<std::string> buttonTitle,
                                                 MessageBannerCallback buttonCallback, MessageBannerPosition position,
                                                 bool canBeDismissedByUser);

    // Held weakly. Without one (or when it has gone) the key window's root
    // view controller.
    static void setDefaultViewController(const ui::UIViewControllerPtr& controller);
    static ui::UIViewControllerPtr defaultViewController();

    // Whether a navigation controller's bar is hidden either way (its flag
    // or the bar view). Takes the controller as a view controller so the
    // queue's callers need not know the navigation type; false for any
    // other controller.
    static bool isNavigationBarInNavigationControllerHidden(const ui::UIViewController& controller);

    // Appends the banner unless it repeats a queued one; starts it when
    // nothing is showing.
    static void prepareNotificationToBeShown(const std::shared_ptr<MessageBannerView>& banner);
    // From the start of a slide-in to the end of its slide-out.
    static bool isNotificationActive();

    void fadeInCurrentNotification();
    void fadeOutNotification(const std::shared_ptr<MessageBannerView>& banner,
                             std::function<void()> animationFinishedBlock = {});

    // Element 0 is on screen (or about to be); the others wait.
    const std::deque<std::shared_ptr<MessageBannerView>>& messages() const { return messages_; }

private:
    std::deque<std::shared_ptr<MessageBannerView>> messages_;
    bool active_ = false;
    std::shared_ptr<MessageBannerView> fadingOut_;
    std::weak_ptr<ui::UIViewController> defaultViewController_;
};

}  // namespace vantuo
