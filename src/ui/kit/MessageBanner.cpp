/*
 * Shows banners one at a time from a queue held by a lazily created shared instance. The show
 * overloads fill in defaults and funnel into one that builds a banner view.
 * prepareNotificationToBeShown queues that view unless a banner with the same title and subtitle
 * is already queued, and fadeInCurrentNotification slides in the queue's front banner. A fade-out,
 * whether timed or requested, slides that banner off, pops it, clears active_ and starts the next
 * one, so active_ stays true from a fade-in until its slide-out completes. fadingOut_ keeps a
 * second fade-out of the same banner from doing anything.
 */
#include "ui/kit/MessageBanner.h"

#include "foundation/Clock.h"
#include "foundation/DispatchQueue.h"
#include "foundation/SingletonResets.h"
#include "ui/animation/UIViewAnimation.h"
#include "ui/core/UIWindow.h"
#include "ui/host/Screen.h"
#include "ui/kit/MessageBannerNavigation.h"

namespace vantuo {

namespace {

// Lets the shared test-reset registry tear the singleton down between tests, under the name
// MessageBanner.
[[maybe_unused]] const bool kResetRegistered =
    ns::SingletonResets::add("MessageBanner", [] { MessageBanner::resetForTesting(); });

// Function-local static, so the instance is built on first use, and after resetForTesting destroys
// it the next sharedMessage call builds a fresh one.
std::unique_ptr<MessageBanner>& sharedSlot() {
    static std::unique_ptr<MessageBanner> shared;
    return shared;
}

// Where a bottom banner must go to be fully off screen: its host controller's view height, or the
// main screen's height when the banner has no controller.
double hostHeight(const MessageBannerView& banner) {
    if (auto& controller = banner.viewController()) return controller->view()->bounds().height();
    return ui::Screen::main().size().height;
}

}  // namespace

MessageBanner& MessageBanner::sharedMessage() {
    auto& shared = sharedSlot();
    if (!shared) shared = std::make_unique<MessageBanner>();
    return *shared;
}

// Cancels each queued banner's pending fade-out timer before removing the banner, so no timer
// fires later and calls sharedMessage, which would recreate the instance; does nothing if the
// singleton was never created.
void MessageBanner::resetForTesting() {
    auto& shared = sharedSlot();
    if (!shared) return;
    for (auto& banner : shared->messages_) {
        if (banner->fadeOutTimer()) ns::RunLoop::main().cancelTimer(banner->fadeOutTimer());
        banner->removeFromSuperview();
    }
    shared.reset();
}

void MessageBanner::showNotificationWithTitle(std::optional<std::string> title, MessageBannerType type) {
    showNotificationWithTitle(std::move(title), std::nullopt, type);
}

void MessageBanner::showNotificationWithTitle(std::optional<std::string> title, std::optional<std::string> subtitle,
                                              MessageBannerType type) {
    showNotificationInViewController(defaultViewController(), std::move(title), std::move(subtitle), type);
}

void MessageBanner::showNotificationWithTitle(std::optional<std::string> title, MessageBannerType type,
                                              MessageBannerPosition position) {
    showNotificationInViewController(defaultViewController(), std::move(title), type, position);
}

// Top position, with no image, tap callback or button.
void MessageBanner::showNotificationInViewController(ui::UIViewControllerPtr viewController,
                                                     std::optional<std::string> title,
                                                     std::optional<std::string> subtitle, MessageBannerType type,
                                                     double duration, bool canBeDismissedByUser) {
    showNotificationInViewController(std::move(viewController), std::move(title), std::move(subtitle), nullptr, type,
                                     duration, {}, std::nullopt, {}, MessageBannerPositionTop, canBeDismissedByUser);
}

// Automatic duration and dismissable by the user, with no subtitle, image or button.
void MessageBanner::showNotificationInViewController(ui::UIViewControllerPtr viewController,
                                                     std::optional<std::string> title, MessageBannerType type,
                                                     MessageBannerPosition position) {
    showNotificationInViewController(std::move(viewController), std::move(title), std::nullopt, nullptr, type,
                                     MessageBannerDurationAutomatic, {}, std::nullopt, {}, position, true);
}

void MessageBanner::showNotificationInViewController(ui::UIViewControllerPtr viewController,
                                                     std::optional<std::string> title,
                                                     std::optional<std::string> subtitle, ui::UIImagePtr image,
                                                     MessageBannerType type, double duration,
                                                     MessageBannerCallback callback,
                                                     std::optional<std::string> buttonTitle,
                                                     MessageBannerCallback buttonCallback,
                                                     MessageBannerPosition position, bool canBeDismissedByUser) {
    prepareNotificationToBeShown(MessageBannerView::initWithTitle(
        std::move(title), std::move(subtitle), std::move(image), type, duration, std::move(viewController),
        std::move(callback), std::move(buttonTitle), std::move(buttonCallback), position, canBeDismissedByUser));
}

void MessageBanner::setDefaultViewController(const ui::UIViewControllerPtr& controller) {
    sharedMessage().defaultViewController_ = controller;
}

// The weakly held controller from setDefaultViewController while it lives, otherwise the key
// window's root controller if it is a UIViewController, otherwise null, in which case the banner
// is dropped without showing.
ui::UIViewControllerPtr MessageBanner::defaultViewController() {
    if (auto controller = sharedMessage().defaultViewController_.lock()) return controller;
    if (auto* window = ui::UIWindow::keyWindow())
        return std::dynamic_pointer_cast<ui::UIViewController>(window->rootViewController());
    return nullptr;
}

bool MessageBanner::isNavigationBarInNavigationControllerHidden(const ui::UIViewController& controller) {
    return navigationBarHidden(controller);
}

bool MessageBanner::isNotificationActive() { return sharedMessage().active_; }

// The duplicate check compares title and subtitle against every queued banner, the one on screen
// included, so the same message sent again while it is queued appears only once. A fade-in starts
// only when nothing is active; otherwise the banner waits until the current one's slide-out
// completion starts it.
void MessageBanner::prepareNotificationToBeShown(const std::shared_ptr<MessageBannerView>& banner) {
    auto& self = sharedMessage();
    for (const auto& queued : self.messages_)
        if (queued->title() == banner->title() && queued->subtitle() == banner->subtitle()) return;
    self.messages_.push_back(banner);
    if (!self.active_) self.fadeInCurrentNotification();
}

// Shows the queue's front banner. active_ is set before the host check, so on the host-less path
// it is the fade-out completion that clears it again.
void MessageBanner::fadeInCurrentNotification() {
    if (messages_.empty()) return;
    active_ = true;
    auto banner = messages_.front();
    const MessageBannerPosition position = banner->messagePosition();
    double topOffset = 0;

    // Without a host there is nowhere to show it: it leaves the queue as if
    // it had been shown, so the ones behind it still come.
    const auto& host = banner->viewController();
    if (!host) {
        fadeOutNotification(banner);
        return;
    }
    // Below a visible navigation bar (slid out from under it), else on top
    // of the host's own view, or of the last controller it presents.
    const BannerContainer container = bannerContainer(*host, position != MessageBannerPositionNavBarOverlay);
    if (container.below) container.view->insertSubviewBelow(banner, container.below);
    else container.view->addSubview(banner);
    topOffset = container.topOffset;
    // The flat-top and nav-bar-overlay positions sit right at the container's offset; all other
    // positions also clear the status bar.
    if (position != MessageBannerPositionTopFlatNoStatusBarOffset && position != MessageBannerPositionNavBarOverlay)
        topOffset += ui::Screen::main().statusBarHeight();

    const double height = banner->bounds().height();
    // The centre is placed so the banner's edge lands on the offset. For example, height 60 with
    // offset 44 plus a 20 status bar gives y = 94, which puts the top edge at 64. A bottom banner
    // sits above any visible toolbar.
    const double y = position == MessageBannerPositionBottom
                         ? host->view()->bounds().height() - height / 2 - visibleToolbarHeight(*host)
                         : topOffset + height / 2;
    const double x = banner->center().x;
    // The completion holds the banner weakly, so the animation does not keep alive a banner that
    // has already been removed.
    std::weak_ptr<MessageBannerView> weak = banner;
    ui::animateWithDuration(
        kFadeInDuration, 0, kFadeInDamping, 0,
        ui::UIViewAnimationOptionBeginFromCurrentState | ui::UIViewAnimationOptionAllowUserInteraction,
        [&] { banner->setCenter({x, y}); },
        [weak](bool) {
            if (auto b = weak.lock()) b->setMessageIsFullyDisplayed(true);
        });

    // Taller banners stay longer: height 60 gives 1.8 + 2.4 = 4.2 seconds. An endless banner gets
    // no timer and leaves only through an explicit fade-out.
    if (banner->duration() == MessageBannerDurationAutomatic) banner->setDuration(1.8 + 0.04 * height);
    if (banner->duration() != MessageBannerDurationEndless) {
        const double fireAt = ns::Clock::current().monotonic() + banner->duration();
        banner->setFadeOutTimer(ns::RunLoop::main().scheduleTimer(fireAt, 0, [weak] {
            if (auto b = weak.lock()) {
                // The timer id is cleared first, so fadeOutNotification does not try to cancel a
                // timer that has already fired.
                b->setFadeOutTimer(0);
                MessageBanner::sharedMessage().fadeOutNotification(b);
            }
        }));
    }
}

void MessageBanner::fadeOutNotification(const std::shared_ptr<MessageBannerView>& banner,
                                        std::function<void()> animationFinishedBlock) {
    // Only the banner on screen slides out, once: a swipe during its timed
    // slide-out must not take a waiting banner off the queue as well.
    if (!banner || messages_.empty() || messages_.front() != banner || banner == fadingOut_) return;
    fadingOut_ = banner;
    banner->setMessageIsFullyDisplayed(false);
    // A fade-out that did not come from the timer, such as a swipe, cancels the timer still
    // pending for this banner.
    if (banner->fadeOutTimer()) {
        ns::RunLoop::main().cancelTimer(banner->fadeOutTimer());
        banner->setFadeOutTimer(0);
    }
    const double height = banner->bounds().height();
    // Slides the banner fully off the edge it came from: below the host's bottom for bottom
    // banners, above y 0 for all others.
    const double y = banner->messagePosition() == MessageBannerPositionBottom ? hostHeight(*banner) + height / 2
                                                                              : -height / 2;
    const double x = banner->center().x;
    // A strong copy keeps the banner alive until the completion has removed it, even if the caller
    // has dropped it.
    std::shared_ptr<MessageBannerView> keep = banner;
    ui::animateWithDuration(kFadeOutDuration, [&] { banner->setCenter({x, y}); },
                            [keep, block = std::move(animationFinishedBlock)](bool) {
                                keep->removeFromSuperview();
                                auto& self = MessageBanner::sharedMessage();
                                // The front is checked again because a reset between the start and
                                // the completion leaves a new, possibly empty, queue.
                                if (!self.messages_.empty() && self.messages_.front() == keep)
                                    self.messages_.pop_front();
                                if (self.fadingOut_ == keep) self.fadingOut_.reset();
                                self.active_ = false;
                                // The next queued banner starts only after this one has left, and
                                // before the caller's block runs.
                                if (!self.messages_.empty()) self.fadeInCurrentNotification();
                                if (block) block();
                            });
}

}  // namespace vantuo
