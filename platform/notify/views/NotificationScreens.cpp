/*
 * Draws the notification centre's banners and its permission prompt. NotificationBannerView builds
 * one panel from a delivered notification: a fixed header row, with the title and body below it
 * sized to their fitted text. BannerOverlay keeps a queue and at most one shown banner. showBanner
 * enqueues, showNext builds the front banner, slides it in and starts its hide timer, and
 * slideAway slides it out and shows the next one once that animation completes. The shared
 * overlay, the dialog and the background observer tokens are file-wide state under one mutex;
 * installNotificationScreens attaches them to the current centre and resetForTesting drops them.
 */
#include "notify/views/NotificationScreens.h"

#include <algorithm>

#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "foundation/SingletonResets.h"
#include "foundation/NotificationCenter.h"
#include "ui/AlertHandler.h"
#include "ui/UIApplication.h"
#include "ui/animation/UIViewAnimation.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIFont.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/core/UIImage.h"
#include "ui/core/UIImageView.h"
#include "ui/core/UILabel.h"
#include "ui/core/UIWindow.h"
#include "ui/host/SystemLayer.h"

namespace notify {

namespace {

// Guards gOverlay, gDialog and gStateTokens only; the overlay's queue and views are touched
// without it.
std::mutex gOverlayMutex;
std::shared_ptr<BannerOverlay> gOverlay;
std::shared_ptr<AuthorizationDialog> gDialog;
// The application's move to and from the background, told to the centre.
std::vector<ns::NotificationCenter::Token> gStateTokens;

// Registered during static initialisation, so a singleton reset also drops the shared overlay, the
// dialog and the state observers.
[[maybe_unused]] const bool kResetRegistered =
    ns::SingletonResets::add("notify::BannerOverlay", [] { BannerOverlay::resetForTesting(); });

// Horizontal inset of the text, so the text width is the banner width minus twice this.
constexpr double kSide = 12;
constexpr double kHeaderHeight = 32;
constexpr double kIconSize = 20;

// Tries the display name, then the bundle name, and skips missing or empty values; the fixed
// phrase is used only when neither gives text.
std::string applicationName() {
    for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
        auto value = ns::Bundle::main().objectForInfoDictionaryKey(key);
        if (value && !value->asString().empty()) return value->asString();
    }
    return "This app";
}

std::shared_ptr<ui::UILabel> makeLabel(ui::UIFontPtr font, ui::UIColorPtr colour, int lines) {
    auto label = ui::UIView::make<ui::UILabel>();
    label->setFont(std::move(font));
    label->setTextColor(std::move(colour));
    label->setNumberOfLines(lines);
    return label;
}

}  // namespace

// --- the banner --------------------------------------------------------------

NotificationBannerView::NotificationBannerView(Notification notification) : notification_(std::move(notification)) {
    setBackgroundColor(ui::UIColor::colorWithWhite(0.97, 0.96));
    layer().setCornerRadius(13);
    layer().setShadowColor(ui::UIColor::blackColor());
    layer().setShadowOpacity(0.25);
    layer().setShadowOffset({0, 2});
    layer().setShadowRadius(10);
    const auto& content = notification_.request.content;
    // An empty title leaves the body as the accessibility label, and the body is repeated as the
    // value.
    setAccessibilityLabel(content.title.empty() ? content.body : content.title);
    setAccessibilityValue(content.body);

    icon_ = ui::UIView::make<ui::UIImageView>();
    icon_->setImage(ui::UIImage::iconNamed("radio", 14));
    icon_->setContentMode(ui::UIViewContentMode::Center);
    icon_->setTintColor(ui::UIColor::whiteColor());
    icon_->setBackgroundColor(ui::UIColor::colorWithRGBA(0.16, 0.17, 0.2, 1));
    icon_->layer().setCornerRadius(5);
    icon_->setClipsToBounds(true);
    icon_->setUserInteractionEnabled(false);
    addSubview(icon_);

    const auto grey = ui::UIColor::colorWithWhite(0.45, 1);
    app_ = makeLabel(ui::UIFont::systemFontOfSize(13), grey, 1);
    std::string name = applicationName();
    // Each char is cast to unsigned char so std::toupper stays defined for bytes above 127.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    app_->setText(name);
    time_ = makeLabel(ui::UIFont::systemFontOfSize(13), grey, 1);
    time_->setText("now");
    time_->setTextAlignment(ui::NSTextAlignment::Right);
    title_ = makeLabel(ui::UIFont::boldSystemFontOfSize(15), ui::UIColor::blackColor(), 1);
    title_->setText(content.title);
    // Hidden labels are skipped by both heightForWidth and layoutSubviews, so an empty title or
    // body takes no vertical space.
    title_->setHidden(content.title.empty());
    body_ = makeLabel(ui::UIFont::systemFontOfSize(15), ui::UIColor::blackColor(), kBodyLines);
    body_->setText(content.body);
    body_->setHidden(content.body.empty());
    // Labels ignore touches, so a touch anywhere on the panel reaches the control and its
    // TouchUpInside target.
    for (auto* l : {app_.get(), time_.get(), title_.get(), body_.get()}) {
        l->setUserInteractionEnabled(false);
        addSubview(l->shared_from_this());
    }
}

// Adds the 34-high header band, the fitted heights of the visible title and body at the text
// width, and 12 of bottom padding, then rounds up; e.g. width 374 gives text width 350, and a
// 20-high title with a 36-high body gives 34 + 20 + 36 + 12 = 102.
double NotificationBannerView::heightForWidth(double width) const {
    const double textWidth = width - 2 * kSide;
    double h = kHeaderHeight + 2;
    if (!title_->isHidden()) h += title_->sizeThatFits({textWidth, 1000}).height;
    if (!body_->isHidden()) h += body_->sizeThatFits({textWidth, 1000}).height;
    return std::ceil(h + 12);
}

void NotificationBannerView::layoutSubviews() {
    ui::UIControl::layoutSubviews();
    const double width = bounds().width();
    const double textWidth = width - 2 * kSide;
    // The icon sits 2 left of the text inset and is centred in the header band, then shifted 2
    // down: (32 - 20) / 2 + 2 = 8.
    icon_->setFrame({kSide - 2, (kHeaderHeight - kIconSize) / 2 + 2, kIconSize, kIconSize});
    // The name starts at 12 + 20 + 6 = 38 and ends at width - 66, which is 4 before the 50-wide
    // time label at width - 62.
    app_->setFrame({kSide + kIconSize + 6, 4, textWidth - kIconSize - 60, kHeaderHeight - 4});
    time_->setFrame({width - kSide - 50, 4, 50, kHeaderHeight - 4});
    // Must start where heightForWidth starts counting, so the frame computed there fits the
    // laid-out labels.
    double y = kHeaderHeight + 2;
    if (!title_->isHidden()) {
        const double h = title_->sizeThatFits({textWidth, 1000}).height;
        title_->setFrame({kSide, y, textWidth, h});
        y += h;
    }
    if (!body_->isHidden()) body_->setFrame({kSide, y, textWidth, body_->sizeThatFits({textWidth, 1000}).height});
}

// --- the overlay -------------------------------------------------------------

std::shared_ptr<BannerOverlay> BannerOverlay::shared() {
    // Created lazily under the mutex, so concurrent first calls share one instance.
    std::lock_guard lock(gOverlayMutex);
    if (!gOverlay) gOverlay = std::make_shared<BannerOverlay>();
    return gOverlay;
}

void BannerOverlay::resetForTesting() {
    std::shared_ptr<BannerOverlay> old;
    std::vector<ns::NotificationCenter::Token> tokens;  // let go outside the lock
    {
        std::lock_guard lock(gOverlayMutex);
        // The globals are moved out under the lock and destroyed after it is released, so
        // releasing the tokens runs without the mutex held.
        old = std::move(gOverlay);
        gDialog.reset();
        tokens.swap(gStateTokens);
    }
    if (!old) return;
    // Cancels the pending hide and takes the visible banner off screen; queued notifications go
    // away with the overlay.
    if (old->hideTimer_) ns::RunLoop::main().cancelTimer(old->hideTimer_);
    if (old->shown_) old->shown_->removeFromSuperview();
}

void BannerOverlay::showBanner(const Notification& notification) {
    const auto& id = notification.request.identifier;
    // A newer delivery of the same request takes the older one's place.
    std::erase_if(queue_, [&](const Notification& n) { return n.request.identifier == id; });
    // A banner on screen with the same identifier is removed at once, without animation and
    // without telling the centre.
    if (shown_ && shown_->notification().request.identifier == id) {
        auto old = shown_;
        shown_.reset();
        old->removeFromSuperview();
    }
    queue_.push_back(notification);
    // The new copy waits at the back of the queue unless nothing is on screen.
    if (!shown_) showNext();
}

void BannerOverlay::hideBanner(const std::string& requestIdentifier) {
    std::erase_if(queue_, [&](const Notification& n) { return n.request.identifier == requestIdentifier; });
    // Called by the centre, so the slide-away does not report back to it.
    if (shown_ && shown_->notification().request.identifier == requestIdentifier) slideAway(false);
}

void BannerOverlay::showNext() {
    ui::UIWindow* window = ui::UIWindow::keyWindow();
    // With no key window the notification stays queued until a later showBanner or slide-away
    // completion calls this again.
    if (queue_.empty() || !window) return;
    auto banner = ui::UIView::make<NotificationBannerView>(queue_.front());
    queue_.pop_front();
    shown_ = banner;

    const ui::CGRect bounds = window->bounds();
    // The window width less a margin on each side, capped at kMaxWidth; e.g. a 390-wide window
    // gives min(374, 398) = 374 and x = round((390 - 374) / 2) = 8.
    const double width = std::min(bounds.width() - 2 * NotificationBannerView::kMargin, NotificationBannerView::kMaxWidth);
    const double height = banner->heightForWidth(width);
    const ui::CGRect frame{std::round((bounds.width() - width) / 2), NotificationBannerView::kMargin, width, height};
    // Starts shifted up by its bottom edge plus 12, so it begins fully above the top of the window
    // and slides down to frame.
    banner->setFrame(frame.offsetBy(0, -(frame.maxY() + 12)));
    // Above whatever the application presents later; a window no host made
    // (some tests) takes the banner itself.
    if (auto* layer = ui::systemLayerOf(window)) layer->addSubview(banner);
    else window->addSubview(banner);

    // The handlers hold the overlay weakly so a banner's closures cannot keep a reset overlay
    // alive, and they act only while some banner is shown.
    std::weak_ptr<BannerOverlay> weak = weak_from_this();
    const std::string id = banner->notification().request.identifier;
    banner->addTarget([weak, id](ui::UIControl&, ui::UIEvent*) {
        if (auto self = weak.lock(); self && self->shown_) UserNotificationCenter::current()->tapBanner(id);
    }, ui::UIControlEventTouchUpInside);
    auto swipe = std::make_shared<ui::UISwipeGestureRecognizer>([weak, id](ui::UIGestureRecognizer&) {
        if (auto self = weak.lock(); self && self->shown_) UserNotificationCenter::current()->dismissBanner(id);
    });
    swipe->setDirection(ui::UISwipeGestureRecognizerDirectionUp);
    banner->addGestureRecognizer(swipe);

    // AllowUserInteraction lets the banner be tapped or swiped while it is still sliding in.
    ui::animateWithDuration(kSlideSeconds, 0,
                            ui::UIViewAnimationOptionCurveEaseOut | ui::UIViewAnimationOptionAllowUserInteraction,
                            [&] { banner->setFrame(frame); });
    // Untouched, it goes by itself; the notification stays delivered.
    hideTimer_ = ns::RunLoop::main().scheduleTimer(ns::Clock::current().monotonic() + kVisibleSeconds, 0, [weak, id] {
        auto self = weak.lock();
        if (!self) return;
        // Cleared first, so slideAway does not try to cancel a timer that has already fired.
        self->hideTimer_ = 0;
        // The identifier check stops a timer from removing a banner other than its own.
        if (self->shown_ && self->shown_->notification().request.identifier == id) self->slideAway(true);
    });
}

// Takes the banner out of shown_ before animating, so a showBanner during the slide-out can start
// the next banner at once; the completion calls showNext only if nothing was shown meanwhile.
void BannerOverlay::slideAway(bool tellCentre) {
    if (hideTimer_) ns::RunLoop::main().cancelTimer(hideTimer_);
    hideTimer_ = 0;
    auto banner = std::move(shown_);
    if (!banner) return;
    // Taps and swipes are ignored during the slide-out.
    banner->setUserInteractionEnabled(false);
    const ui::CGRect frame = banner->frame();
    std::weak_ptr<BannerOverlay> weak = weak_from_this();
    ui::animateWithDuration(kSlideSeconds, 0, ui::UIViewAnimationOptionCurveEaseIn,
                            [&] { banner->setFrame(frame.offsetBy(0, -(frame.maxY() + 12))); },
                            [banner, weak](bool) {
                                // The completion holds the banner strongly until it is removed
                                // from its superview.
                                banner->removeFromSuperview();
                                if (auto self = weak.lock(); self && !self->shown_) self->showNext();
                            });
    // Leaves the centre's list of banners too, without a response.
    if (tellCentre) UserNotificationCenter::current()->dismissBanner(banner->notification().request.identifier);
}

// --- the permission dialog ---------------------------------------------------

std::string AuthorizationDialog::titleText() {
    return "\u201C" + applicationName() + "\u201D Would Like to Send You Notifications";
}

// The options are not consulted: "Don't Allow" answers false and "Allow" answers true.
void AuthorizationDialog::promptForAuthorization(unsigned, std::function<void(bool)> answer) {
    auto alert = ui::UIAlertController::alertControllerWithTitle(titleText(), std::string(kMessage),
                                                                 ui::UIAlertControllerStyle::Alert);
    alert.addAction(ui::UIAlertAction::actionWithTitle(kDontAllow, ui::UIAlertActionStyle::Default,
                                                       [answer](const ui::UIAlertAction&) { answer(false); }));
    alert.addAction(ui::UIAlertAction::actionWithTitle(kAllow, ui::UIAlertActionStyle::Default,
                                                       [answer](const ui::UIAlertAction&) { answer(true); }));
    ui::presentAlert(std::move(alert));
}

// Can be called again: the overlay is the one shared instance, the dialog is made once, and the
// new observer tokens replace the earlier ones, which are released after the lock.
void installNotificationScreens() {
    auto overlay = BannerOverlay::shared();
    std::shared_ptr<AuthorizationDialog> dialog;
    {
        std::lock_guard lock(gOverlayMutex);
        if (!gDialog) gDialog = std::make_shared<AuthorizationDialog>();
        dialog = gDialog;
    }
    auto centre = UserNotificationCenter::current();
    centre->setBannerPresenter(overlay);
    centre->setAuthorizationPrompter(dialog);
    // Out of the background the delegate decides what is shown; in it every
    // delivery gets its banner. The centre asked is the one current then.
    auto& app = ui::UIApplication::sharedApplication();
    // Seeds the state from the application as it is now; the observers below track only later
    // changes.
    centre->setApplicationActive(app.applicationState() != ui::UIApplicationState::Background);
    auto& center = ns::NotificationCenter::defaultCenter();
    std::vector<ns::NotificationCenter::Token> tokens;
    tokens.push_back(center.addObserver(ui::UIApplicationDidEnterBackgroundNotification, nullptr, nullptr,
                                        [](const ns::Notification&) {
                                            // Looks up the current centre when the notification
                                            // fires, so a centre replaced after installation is
                                            // the one updated.
                                            UserNotificationCenter::current()->setApplicationActive(false);
                                        }));
    tokens.push_back(center.addObserver(ui::UIApplicationWillEnterForegroundNotification, nullptr, nullptr,
                                        [](const ns::Notification&) {
                                            UserNotificationCenter::current()->setApplicationActive(true);
                                        }));
    std::lock_guard lock(gOverlayMutex);
    tokens.swap(gStateTokens);  // the earlier ones go when `tokens` does
}

}  // namespace notify
