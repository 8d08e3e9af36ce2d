/*
 * Runs the launch screen. It shows a background, a logo and an auth-method picker under a
 * full-screen launch logo. On first appearance it fetches the current user, then hands that user,
 * or a backed-up one when the host is unreachable, too slow or failing, to rootHandler_ to build
 * the main screens. When those screens close again, it uncovers the picker, whose buttons are
 * enabled while a user is known and the internet is reachable. launchWait_ resolves the race
 * between the user fetch and the service-wait timer. bannerWatch_ and disappeared_ cut off the
 * reachability banners once the screens are handed over. Social logins first require a privacy
 * alert to be accepted once.
 */
#include "ui/shell/VTOLandingViewController.h"

#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "net/NetworkReachabilityManager.h"
#include "rx/Sources.h"
#include "service/NetworkMonitor.h"
#include "service/RadioRestAPI.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/account/VTOLegalDocuments.h"
#include "ui/account/VTOLoginViewController.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/controllers/UIAlertController.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/UILayoutGuide.h"
#include "ui/core/UIWindow.h"
#include "ui/host/Screen.h"
#include "ui/kit/MessageBanner.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIDevice+VTODeviceModel.h"
#include "system/NSBundle+Radio.h"

namespace vantuo {

namespace {

constexpr const char* kLog = "screen";

// Whether the internet can be reached now, as the HTTP client's
// reachability manager (monitoring since the launch) reports it.
bool internetReachable() { return net::NetworkReachabilityManager::sharedManager()->isReachable(); }

// Any missing link in the chain from API to monitor to probe counts as unreachable.
bool hostReachable() {
    auto api = RadioRestAPI::sharedInstance();
    auto monitor = api ? api->networkMonitor() : nullptr;
    auto probe = monitor ? monitor->hostReachability() : nullptr;
    return probe && probe->isReachable();
}

// The reachable value now and at every change report of a probe.
rx::Signal<bool> reachableValues() {
    // Deferred, so each subscriber reads reachability when it subscribes. The notification's
    // contents are ignored: each change notification reads the manager again.
    return rx::Signal<bool>::defer([] {
        return rx::fromNotification(net::kNetworkingReachabilityDidChangeNotification)
            .map([](const ns::Notification&) { return internetReachable(); })
            .startWith(internetReachable());
    });
}

// Runs before every login path and before fetching a user for the picker, so an earlier account's
// cached data is not reused.
void forgetAccountCache() {
    auto& defaults = ns::UserDefaults::standard();
    defaults.removeObjectForKey(kVTOUserAccountCacheKey);
    defaults.synchronize();
}

std::shared_ptr<ui::UIImageView> fullScreenImageView(const ui::CGRect& bounds) {
    auto view = ui::UIView::make<ui::UIImageView>();
    view->setFrame(bounds);
    // The flexible mask keeps the view at the root's size when the root resizes.
    view->setAutoresizingMask(ui::UIViewAutoresizingFlexibleWidth | ui::UIViewAutoresizingFlexibleHeight);
    return view;
}

}  // namespace

VTOLandingViewController::VTOLandingViewController() {
    // The mirror of the default follows every later change too.
    subscriptions_.add(rx::fromUserDefault(kVTOAccountCreatedWithSNSKey).subscribe([this](const ns::Value& value) {
        accountCreatedWithSNS_ = value.asBool();
    }));
}

VTOLandingViewController::~VTOLandingViewController() {
    subscriptions_.dispose();
    googleLogin_.dispose();
}

void VTOLandingViewController::setCurrentUser(VTOUserPtr user) {
    currentUser_ = std::move(user);
    // hasUser_ feeds the picker's enabled state in methodPickerLogin.
    hasUser_.sendNext(currentUser_ != nullptr);
}

std::weak_ptr<VTOLandingViewController> VTOLandingViewController::weakSelf() {
    // Takes shared_from_this, so the controller must be owned by a shared pointer before any
    // method that needs a weak self runs.
    return std::static_pointer_cast<VTOLandingViewController>(shared_from_this());
}

// Subviews are added background, logo, picker, launch logo. The last one added is on top, so the
// launch logo covers the rest until viewWillAppear hides it.
void VTOLandingViewController::loadView() {
    auto root = ui::UIView::make<ui::UIViewControllerView>(this, ui::Screen::main().bounds());
    root->setBackgroundColor(ui::UIColor::blackColor());

    auto background = fullScreenImageView(root->bounds());
    root->addSubview(background);
    // At 0.75 alpha over the black root, the background image is darkened.
    background->setAlpha(0.75);
    background->setContentMode(ui::UIViewContentMode::ScaleAspectFill);
    background->setClipsToBounds(true);
    background->setAccessibilityLabel("landing background");
    backgroundImageView_ = background;

    auto logo = ui::UIView::make<ui::UIImageView>(localizedLogoWithClaimImage());
    logo->setAccessibilityLabel("landing logo");
    root->addSubview(logo);
    logoView_ = logo;

    // Behind the launch logo: it shows once the logo is gone after a logout.
    auto picker = methodPickerLogin();
    root->addSubview(picker);
    ui::makeConstraints(*picker, [&](ui::ConstraintMaker& make) {
        make.leading().trailing().equalTo(*root);
        make.bottom().equalTo(root->safeAreaLayoutGuide().bottomAnchor());
    });

    auto covering = makeLaunchLogoView(root->bounds());
    root->addSubview(covering);
    coveringView_ = covering;

    // Reset on each load, so a reachable first report shows no success banner.
    firstTime_ = true;
    setView(root);
}

void VTOLandingViewController::viewDidLoad() {
    ui::UIViewController::viewDidLoad();
    const auto size = ui::Screen::main().bounds().size;
    // The background is chosen before the first layout. A square screen counts as portrait here.
    willRotateTo(size.width <= size.height);
}

void VTOLandingViewController::viewDidLayoutSubviews() {
    ui::UIViewController::viewDidLayoutSubviews();
    const auto bounds = view()->bounds();
    const bool portrait = bounds.width() < bounds.height();
    // The image is reloaded only when the orientation actually flips.
    if (portrait != backgroundPortrait_) willRotateTo(portrait);
    if (auto logo = logoView()) {
        const auto size = logo->image() ? logo->image()->size() : ui::CGSize{0, 0};
        // Centred horizontally, with its centre 60 points above the middle. For example, a 200 ×
        // 80 image in 375 × 667 bounds gets x = 87.5 and y = 333.5 − 60 − 40 = 233.5. With no
        // image, the frame is zero-sized.
        logo->setFrame({(bounds.width() - size.width) / 2, bounds.height() / 2 - 60 - size.height / 2, size.width,
                        size.height});
    }
}

// An iPad in portrait and the iPhone 6 and 6 Plus in either orientation get the portrait pad
// image. Every other case, including an iPad in landscape, gets BackgroundLanding.
void VTOLandingViewController::willRotateTo(bool portrait) {
    backgroundPortrait_ = portrait;
    std::string name = "BackgroundLanding";
    if (ui::Screen::main().idiom() == ui::UIUserInterfaceIdiom::Pad) {
        if (portrait) name = "BackgroundLandingPortraitPad";
    } else if (isIphone6() || isIphone6Plus()) {
        name = "BackgroundLandingPortraitPad";
    }
    if (auto background = backgroundImageView()) background->setImage(ui::UIImage::imageNamed(name));
}

void VTOLandingViewController::viewWillAppear(bool animated) {
    ui::UIViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, animated);
    if (auto covering = coveringView())
        covering->setHidden(hasReturnedFromLoggedInState() || showingPicker_ || logoutPending_);
}

void VTOLandingViewController::viewDidAppear(bool animated) {
    ui::UIViewController::viewDidAppear(animated);
    // Once a showing: the screens' closing brings this screen back and then
    // runs its appearance again (rootViewControllerDismissed).
    if (!shownLogged_) {
        shownLogged_ = true;
        ns::Log::info(kLog, "shown: landing screen");
    }
    internetAvailability();
    // Back from the login form, a legal page or the privacy alert while the
    // picker is offered: the picker stays, without a new launch.
    const bool loggedOut = hasReturnedFromLoggedInState() || logoutPending_;
    // The pending logout is consumed here, so only the next appearance treats it as one.
    logoutPending_ = false;
    if (showingPicker_ && !loggedOut) return;
    if (loggedOut) {
        showingPicker_ = true;
        fetchUserForPicker();
        // Releases the previous main screens once they have been dismissed.
        rootViewController_ = nullptr;
        return;
    }
    launchFlow();
}

void VTOLandingViewController::viewDidDisappear(bool animated) {
    ui::UIViewController::viewDidDisappear(animated);
    // Reset so the next real or replayed appearance logs again.
    shownLogged_ = false;
    endBannerWatch();
    // The main screens now cover this one, so a slow-service banner held back in launchWaitEnded
    // is laid out over them.
    if (slowServiceUntold_) tellSlowService();
}

void VTOLandingViewController::endBannerWatch() {
    // Bumping the counter cancels a banner watch that internetAvailability has scheduled but not
    // started. The event ends any watch that is already running through takeUntil.
    ++bannerWatch_;
    disappeared_.sendNext(rx::Unit{});
}

void VTOLandingViewController::launchFlow() {
    auto store = VTOUserStore::sharedStore();
    auto userSignal = store->fetchCurrentUser().flattenMap([](const VTOUserPtr& user) {
        // An anonymous first-time user is replaced by a saved-credentials login when one succeeds.
        // If it fails, the anonymous user is used anyway.
        if (user && user->type() == VTOUserTypeAnonymousFTU) return userForSavedCredentialsWithFallbackUser(user);
        return rx::Signal<VTOUserPtr>::just(user);
    });
    // The backup was decoded with type checks: anything but an account
    // dictionary of plain values counts as no backup.
    VTOUserPtr fallback = VTOUserStore::userFromBackup();
    auto weak = weakSelf();
    if (!hostReachable()) {
        ns::Log::info(kLog, "landing: no network, opening for the backed-up user");
        // No host means no fetch and no timer: the backed-up user, possibly null, goes straight to
        // the handler.
        proceedToRootViewControllerWithUser(fallback);
        return;
    }
    // A login form that a link opened meanwhile keeps the screen: the
    // user found is only offered to the picker.
    launchWait_ = LaunchWait::Waiting;
    subscriptions_.add(userSignal.subscribe(
        [weak](const VTOUserPtr& user) {
            if (auto self = weak.lock()) self->launchUserArrived(user);
        },
        [weak, fallback](const ns::Error& error) {
            if (auto self = weak.lock()) self->launchUserFailed(error, fallback);
        }));
    // Whichever of the fetch and this timer comes first decides the outcome. launchWaitEnded acts
    // only while the state is still Waiting.
    ns::DispatchQueue::main()->after(kVTOLandingServiceWait, [weak, fallback] {
        if (auto self = weak.lock()) self->launchWaitEnded(fallback);
    });
}

void VTOLandingViewController::launchUserArrived(const VTOUserPtr& user) {
    // After the wait gave up the screens are open: they learn the account.
    launchWait_ = LaunchWait::Answered;
    // The picker may be offered instead if a link opened the login form meanwhile. In that case
    // the user is only stored, so that the picker's buttons can be enabled.
    setCurrentUser(user);
    if (!showingPicker_) proceedToRootViewControllerWithUser(user);
}

void VTOLandingViewController::launchUserFailed(const ns::Error& error, const VTOUserPtr& fallback) {
    // The screens opened already, and said that the service is slow.
    if (launchWait_ == LaunchWait::GaveUp) return;
    launchWait_ = LaunchWait::Answered;
    MessageBanner::showNotificationWithTitle(error.localizedDescription(), MessageBannerTypeError,
                                             MessageBannerPositionTop);
    auto weak = weakSelf();
    ns::DispatchQueue::main()->after(kVTOLandingFallbackDelay, [weak, fallback] {
        auto self = weak.lock();
        // After the delay the fallback opens, unless the picker took over in the meantime.
        if (self && !self->showingPicker_) self->proceedToRootViewControllerWithUser(fallback);
    });
}

void VTOLandingViewController::launchWaitEnded(const VTOUserPtr& fallback) {
    if (launchWait_ != LaunchWait::Waiting) return;
    launchWait_ = LaunchWait::GaveUp;
    if (showingPicker_) return;
    ns::Log::info(kLog, "landing: the service is slow; opening for the backed-up user");
    // Told over the screens opened, once they cover this one (a banner
    // measured while they are still on their way is laid out for no width);
    // at once when nothing opened.
    slowServiceUntold_ = true;
    proceedToRootViewControllerWithUser(fallback);
    // rootViewController_ is null when the handler is unset or returned nothing. No disappearance
    // will follow then, so the banner shows now.
    if (!rootViewController_) tellSlowService();
}

void VTOLandingViewController::tellSlowService() {
    // Cleared first, so viewDidDisappear does not show the same banner again.
    slowServiceUntold_ = false;
    // The banner measures the screens it goes over: they are laid out first.
    auto host = MessageBanner::defaultViewController();
    if (auto* window = host ? host->view()->window() : nullptr) window->layoutIfNeeded();
    MessageBanner::showNotificationWithTitle(ns::localized("vto_msg_error_serviceSlow"), MessageBannerTypeError,
                                             MessageBannerPositionTop);
}

void VTOLandingViewController::internetAvailability() {
    auto weak = weakSelf();
    auto disappeared = disappeared_;
    // Each delayed start remembers the counter value. endBannerWatch running within the delay
    // makes the values differ, and the watch never starts.
    const auto watch = bannerWatch_;
    ns::DispatchQueue::main()->after(kVTOLandingBannerDelay, [weak, disappeared, watch] {
        auto self = weak.lock();
        // Handed over (or gone) within the delay: the tabs show their own
        // network banners.
        if (!self || self->bannerWatch_ != watch) return;
        // distinctUntilChanged drops repeated values, so a banner appears only on a real change of
        // reachability.
        self->subscriptions_.add(reachableValues().distinctUntilChanged().takeUntil(disappeared).subscribe(
            [weak](bool reachable) {
                if (auto self = weak.lock()) self->reachabilityChanged(reachable);
            }));
    });
}

void VTOLandingViewController::reachabilityChanged(bool reachable) {
    auto self = shared_from_this();
    if (!reachable) {
        MessageBanner::showNotificationInViewController(self, ns::localized("vto_msg_error_noInternet"),
                                                        MessageBannerTypeError, MessageBannerPositionTop);
        // For example, reports true, false, true show nothing, then the error banner, then the
        // success banner. A first report of true stays silent.
        firstTime_ = false;
        return;
    }
    if (firstTime_) return;
    MessageBanner::showNotificationInViewController(self, ns::localized("vto_msg_success_Internet"),
                                                    MessageBannerTypeSuccess, MessageBannerPositionTop);
    // Coming back online without a known user retries the fetch. Its errors are ignored.
    if (!currentUser_) {
        auto weak = weakSelf();
        subscriptions_.add(VTOUserStore::sharedStore()->fetchCurrentUser().subscribe(
            [weak](const VTOUserPtr& user) {
                if (auto self = weak.lock()) self->setCurrentUser(user);
            },
            [](const ns::Error&) {}));
    }
}

void VTOLandingViewController::proceedToRootViewControllerWithUser(const VTOUserPtr& user) {
    showingPicker_ = false;
    // The old controller is released before the handler builds the next one.
    rootViewController_ = nullptr;
    rootViewController_ = rootViewControllerForUser(user);
    // The "disappeared" event of the presentation may have passed before the
    // watch started; the hand-over ends it in any case.
    if (rootViewController_) endBannerWatch();
}

ui::UIViewControllerPtr VTOLandingViewController::rootViewControllerForUser(const VTOUserPtr& user) {
    // Without a handler there is no hand-over, and the banner watch keeps running.
    if (!rootHandler_) return nullptr;
    return rootHandler_(user);
}

std::shared_ptr<VTOAuthMethodPicker> VTOLandingViewController::methodPickerLogin() {
    // Built once and reused, so the button handlers and the enabling subscription are attached
    // only once.
    if (methodPicker_) return methodPicker_;
    methodPicker_ = VTOAuthMethodPicker::initWithTitle(ns::localized("vto_label_connectWith"));
    // The landing screen lives for the process; the picker it owns holds
    // no reference back.
    auto* self = this;
    methodPicker_->setButtonFacebookActionBlock([self](ui::UIControl&) {
        self->socialLoginTapped("facebook", "vto_alert_profile_titleFacebook", &VTOLandingViewController::loginFacebook);
    });
    methodPicker_->setButtonGooglePlusActionBlock([self](ui::UIControl&) {
        self->socialLoginTapped("G+", "vto_alert_profile_titleGooglePlus", &VTOLandingViewController::loginGooglePlus);
    });
    methodPicker_->setButtonVantuoActionBlock([self](ui::UIControl&) { self->loginVantuo(); });
    methodPicker_->setButtonSkipActionBlock([self](ui::UIControl&) {
        VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(VTOAnalyticsClickElementLink,
                                                                       "Continue without registration");
        self->skipButtonTapped();
    });
    hasUser_.sendNext(currentUser_ != nullptr);
    std::weak_ptr<VTOAuthMethodPicker> weakPicker = methodPicker_;
    // Buttons are enabled only while the last values say both that a user is known and that the
    // internet is reachable.
    subscriptions_.add(rx::combineLatest(rx::Signal<bool>(hasUser_), reachableValues())
                           .subscribe([weakPicker](const std::tuple<bool, bool>& state) {
                               if (auto picker = weakPicker.lock())
                                   picker->setButtonsEnabled(std::get<0>(state) && std::get<1>(state));
                           }));
    return methodPicker_;
}

void VTOLandingViewController::socialLoginTapped(const char* scheme, const char* titleKey,
                                                 void (VTOLandingViewController::*login)()) {
    VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(VTOAnalyticsClickElementButton, scheme);
    if (accountCreatedWithSNS_) {
        (this->*login)();
        return;
    }
    auto weak = weakSelf();
    // Only the first acceptance triggers the login. A cancelled alert emits nothing, and no login
    // runs.
    subscriptions_.add(showPrivacyAlertViewWithTitle(ns::localized(titleKey)).take(1).subscribe([weak, login](const bool&) {
        if (auto self = weak.lock()) ((*self).*login)();
    }));
}

// Each subscription presents a new alert. The signal emits true on OK only, and it never
// completes. Cancel emits nothing.
rx::Signal<bool> VTOLandingViewController::showPrivacyAlertViewWithTitle(const std::string& title) {
    auto weak = weakSelf();
    return rx::Signal<bool>([weak, title](rx::Subscriber<bool> subscriber) {
        auto self = weak.lock();
        if (!self) return rx::Disposable();
        VTOAnalyticsHelper::sharedInstance().pushViewScreenEventWithScreenName("My profile settingd Login SNS");
        auto alert = ui::UIAlertController::alertControllerWithTitle(
            title, ns::localized("vto_alert_profile_privacy_message"), ui::UIAlertControllerStyle::Alert);
        alert.addAction(ui::UIAlertAction::actionWithTitle(ns::localized("vto_btn_cancel"), ui::UIAlertActionStyle::Cancel));
        // Reading a document brings the alert back; its answer is this one's.
        auto openDocument = [weak, title, subscriber](int type) {
            auto self = weak.lock();
            auto* nav = self ? self->navigationController() : nullptr;
            if (!nav) return;
            std::weak_ptr<ui::UIViewController> weakNav =
                std::static_pointer_cast<ui::UIViewController>(nav->shared_from_this());
            auto page = makeLegalDocument(type, VTOLegalPagePresentationModal, [weak, weakNav, title, subscriber] {
                auto nav = weakNav.lock();
                if (!nav) return;
                nav->dismissViewControllerAnimated(true, [weak, title, subscriber] {
                    auto self = weak.lock();
                    if (!self) return;
                    self->subscriptions_.add(self->showPrivacyAlertViewWithTitle(title).subscribe(
                        [subscriber](const bool& yes) {
                            auto keep = subscriber;
                            keep.sendNext(yes);
                        }));
                });
            });
            if (page) nav->presentViewController(page, true);
        };
        alert.addAction(ui::UIAlertAction::actionWithTitle(
            ns::localized("vto_text_signup_terms"), ui::UIAlertActionStyle::Default,
            [openDocument](const ui::UIAlertAction&) { openDocument(VTOLegalPageTerms); }));
        alert.addAction(ui::UIAlertAction::actionWithTitle(
            ns::localized("vto_text_signup_privacy"), ui::UIAlertActionStyle::Default,
            [openDocument](const ui::UIAlertAction&) { openDocument(VTOLegalPagePrivacy); }));
        alert.addAction(ui::UIAlertAction::actionWithTitle(
            ns::localized("vto_btn_ok"), ui::UIAlertActionStyle::Default, [subscriber](const ui::UIAlertAction&) {
                VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(VTOAnalyticsClickElementButton,
                                                                               "confirm facebook");
                auto& defaults = ns::UserDefaults::standard();
                // Storing the acceptance lets the constructor's default subscription skip the
                // alert on later taps.
                defaults.set(kVTOAccountCreatedWithSNSKey, ns::Value(true));
                defaults.synchronize();
                auto keep = subscriber;
                keep.sendNext(true);
            }));
        ui::UIViewController* presenter = self->navigationController();
        // Without a navigation controller the alert is presented from this screen.
        if (!presenter) presenter = self.get();
        presenter->presentViewController(alert, true);
        return rx::Disposable();
    });
}

void VTOLandingViewController::loginFacebook() {
    forgetAccountCache();
    auto weak = weakSelf();
    subscriptions_.add(VTOUserStore::sharedStore()->loginWithFacebook().subscribe(
        [weak](const VTOUserPtr& user) {
            auto self = weak.lock();
            if (!self) return;
            self->setCurrentUser(user);
            self->proceedToRootViewControllerWithUser(user);
        },
        [](const ns::Error& error) {
            MessageBanner::showNotificationWithTitle(error.localizedDescription(), MessageBannerTypeError,
                                                     MessageBannerPositionTop);
        }));
}

void VTOLandingViewController::loginGooglePlus() {
    forgetAccountCache();
    // Disposing first drops any earlier unfinished Google sign-in, so only the latest one can hand
    // over.
    googleLogin_.dispose();
    googleLogin_ = rx::CompositeDisposable();
    auto weak = weakSelf();
    googleLogin_.add(VTOUserStore::sharedStore()->loginWithGooglePlus().take(1).subscribe(
        [weak](const VTOUserPtr& user) {
            auto self = weak.lock();
            if (!self) return;
            self->setCurrentUser(user);
            self->googleLoginCompleted();
            self->proceedToRootViewControllerWithUser(user);
        },
        [weak](const ns::Error& error) {
            MessageBanner::showNotificationWithTitle(error.localizedDescription(), MessageBannerTypeError,
                                                     MessageBannerPositionTop);
            if (auto self = weak.lock()) self->googleLoginCompleted();
        }));
}

void VTOLandingViewController::googleLoginCompleted() {
    // The sign-in is over either way; the root-controller handler hands
    // the user to tabs that are shown.
    googleLogin_.dispose();
}

void VTOLandingViewController::loginVantuo() {
    forgetAccountCache();
    // Without a navigation controller the tap does nothing, apart from the cache being cleared.
    if (auto* nav = navigationController()) nav->pushViewController(VTOLoginViewController::init(), true);
}

// Proceeds with whatever user is known, which may be null.
void VTOLandingViewController::skipButtonTapped() { proceedToRootViewControllerWithUser(currentUser_); }

void VTOLandingViewController::registrationCompleted(const VTOUserPtr& user) {
    setCurrentUser(user);
    proceedToRootViewControllerWithUser(user);
}

void VTOLandingViewController::rootViewControllerDismissed() {
    // Also when the login form presented the screens: the account changed.
    logoutPending_ = true;
    if (isViewLoaded()) {
        viewWillAppear(false);
        viewDidAppear(false);
    }
}

void VTOLandingViewController::loginFormOpenedByLink() {
    // After a hand-over the screens' closing brings this screen back as
    // after a logout already.
    if (hasReturnedFromLoggedInState() || showingPicker_) return;
    ns::Log::info(kLog, "landing: a link opened the login form; the picker waits under it");
    showingPicker_ = true;
    if (auto covering = coveringView()) covering->setHidden(true);
    // The picker needs a user to enable its buttons, also when the launch
    // had not asked for one yet.
    fetchUserForPicker();
}

void VTOLandingViewController::fetchUserForPicker() {
    forgetAccountCache();
    auto weak = weakSelf();
    subscriptions_.add(VTOUserStore::sharedStore()->fetchCurrentUser().subscribe(
        [weak](const VTOUserPtr& user) {
            if (auto self = weak.lock()) self->setCurrentUser(user);
        },
        [](const ns::Error&) {}));
}

rx::Signal<VTOUserPtr> VTOLandingViewController::userForSavedCredentialsWithFallbackUser(const VTOUserPtr& fallback) {
    // Any login error falls back to the given user, so this signal does not fail from the login.
    return VTOUserStore::sharedStore()->loginWithSavedCredentials().catchError(
        [fallback](const ns::Error&) { return rx::Signal<VTOUserPtr>::just(fallback); });
}

std::shared_ptr<ui::UIImageView> VTOLandingViewController::makeLaunchLogoView(const ui::CGRect& bounds) {
    auto view = fullScreenImageView(bounds);
    // The image is centred, not scaled, on a body-text-coloured background.
    view->setBackgroundColor(vto_bodyTextColor());
    view->setContentMode(ui::UIViewContentMode::Center);
    view->setImage(ui::UIImage::imageNamed("launch_logo"));
    view->setAccessibilityLabel("launch logo");
    return view;
}

std::string VTOLandingViewController::localizedLogoWithClaimImageNameForClient(const std::string& client) {
    return "LogoWithClaim_" + client;
}

ui::UIImagePtr VTOLandingViewController::localizedLogoWithClaimImage() {
    std::string client = vto_bundleName();
    // Dots in the bundle name become underscores. For example, "x.y" looks up "LogoWithClaim_x_y".
    for (char& c : client)
        if (c == '.') c = '_';
    if (auto image = ui::UIImage::imageNamed(localizedLogoWithClaimImageNameForClient(client))) return image;
    // When there is no image for the client, the generic logo is used.
    return ui::UIImage::imageNamed(localizedLogoWithClaimImageNameForClient("vantuo"));
}

}  // namespace vantuo
