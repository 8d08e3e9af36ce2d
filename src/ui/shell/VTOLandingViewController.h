#pragma once

#include <functional>
#include <memory>
#include <string>

#include "rx/Signal.h"
#include "rx/Subject.h"
#include "service/VTOUserStore.h"
#include "ui/account/VTOAuthMethodPicker.h"
#include "ui/controllers/UIViewController.h"
#include "ui/core/UIImageView.h"

namespace vantuo {

// User default: the privacy policy and terms were accepted for a social
// sign-in.
inline constexpr const char* kVTOAccountCreatedWithSNSKey = "VTOAccountCreatedWithSNS";
// Seconds a failed user fetch at launch shows its banner before the screens
// open for the backed-up user.
inline constexpr double kVTOLandingFallbackDelay = 3;
// Seconds after appearing before the network banners start.
inline constexpr double kVTOLandingBannerDelay = 1;
// Seconds the launch waits for the service's account answer. A service that
// answers slower (a reply trickling in) does not keep the listener out of
// what is stored: the screens open for the backed-up user with a banner
// that the service is slow, and the answer, when it comes, reaches them.
inline constexpr double kVTOLandingServiceWait = 5;

// The first screen of the process: the launch logo covers it while the
// current user is fetched (signing in again with saved credentials when the
// service only knows an anonymous first-time user); then the screens for
// that user are opened through the root-controller handler the application
// installs. After a logout it offers the sign-in method picker until the
// listener signs in or skips. It reports the loss and return of the network
// with banners.
class VTOLandingViewController : public ui::UIViewController {
public:
    // Makes and shows the screens for a user (nullptr: no user) and returns
    // their root controller.
    using RootControllerHandler = std::function<ui::UIViewControllerPtr(const VTOUserPtr& user)>;

    VTOLandingViewController();
    ~VTOLandingViewController() override;

    void setRootControllerHandler(RootControllerHandler handler) { rootHandler_ = std::move(handler); }

    const ui::UIViewControllerPtr& rootViewController() const { return rootViewController_; }
    const VTOUserPtr& currentUser() const { return currentUser_; }
    bool isFirstTime() const { return firstTime_; }
    bool isAccountCreatedWithSNS() const { return accountCreatedWithSNS_; }
    // The screens were opened before and have been closed again (a logout).
    bool hasReturnedFromLoggedInState() const { return rootViewController_ != nullptr; }
    // The screens were closed (a logout): the landing screen takes over.
    void rootViewControllerDismissed();
    // A link opened the login form over this screen before the screens
    // were opened: the form stays, and this screen behaves as after a
    // logout (the picker, no hand-over of the launch behind the form).
    void loginFormOpenedByLink();
    // The picker is offered (after a logout) until a sign-in or a skip.
    bool isShowingPicker() const { return showingPicker_; }

    // The sign-in method picker, made on first use.
    std::shared_ptr<VTOAuthMethodPicker> methodPickerLogin();
    // The privacy and terms alert before a social sign-in: YES once the
    // listener confirmed (never completes; cancel sends nothing).
    rx::Signal<bool> showPrivacyAlertViewWithTitle(const std::string& title);
    void loginFacebook();
    void loginGooglePlus();
    void googleLoginCompleted();
    void loginVantuo();
    void skipButtonTapped();
    // A registration made the new account the current user and came back
    // here: the tabs open for it (no appearance runs the launch again).
    void registrationCompleted(const VTOUserPtr& user);

    std::shared_ptr<ui::UIImageView> coveringView() const { return coveringView_.lock(); }
    std::shared_ptr<ui::UIImageView> backgroundImageView() const { return backgroundImageView_.lock(); }
    std::shared_ptr<ui::UIImageView> logoView() const { return logoView_.lock(); }

    // true: portrait.
    void willRotateTo(bool portrait);
    void internetAvailability();
    void proceedToRootViewControllerWithUser(const VTOUserPtr& user);
    ui::UIViewControllerPtr rootViewControllerForUser(const VTOUserPtr& user);

    // The launch logo on the body colour, filling `bounds`: the cover of the
    // landing screen while the user is fetched, and what the window shows
    // while the launch builds the services and this screen behind it.
    static std::shared_ptr<ui::UIImageView> makeLaunchLogoView(const ui::CGRect& bounds);
    // The saved own account signed in again; on any failure the fallback.
    static rx::Signal<VTOUserPtr> userForSavedCredentialsWithFallbackUser(const VTOUserPtr& fallback);
    static ui::UIImagePtr localizedLogoWithClaimImage();
    static std::string localizedLogoWithClaimImageNameForClient(const std::string& client);

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    void launchFlow();
    // The launch's account answer, or its end: each ends the wait.
    void launchUserArrived(const VTOUserPtr& user);
    void launchUserFailed(const ns::Error& error, const VTOUserPtr& fallback);
    void launchWaitEnded(const VTOUserPtr& fallback);
    void tellSlowService();
    void reachabilityChanged(bool reachable);
    void setCurrentUser(VTOUserPtr user);
    // The current user for the picker's buttons (the account request not
    // answered from the cache).
    void fetchUserForPicker();
    void socialLoginTapped(const char* scheme, const char* titleKey, void (VTOLandingViewController::*login)());
    std::weak_ptr<VTOLandingViewController> weakSelf();
    void endBannerWatch();

    RootControllerHandler rootHandler_;
    ui::UIViewControllerPtr rootViewController_;
    VTOUserPtr currentUser_;
    std::weak_ptr<ui::UIImageView> coveringView_;
    std::weak_ptr<ui::UIImageView> backgroundImageView_;
    std::weak_ptr<ui::UIImageView> logoView_;
    std::shared_ptr<VTOAuthMethodPicker> methodPicker_;
    rx::ReplaySubject<bool> hasUser_{1};
    bool showingPicker_ = false;
    // Where the launch's wait for the account stands.
    enum class LaunchWait { Waiting, Answered, GaveUp };
    LaunchWait launchWait_ = LaunchWait::Answered;
    // The screens opened because the service was slow, and have not said so yet.
    bool slowServiceUntold_ = false;
    bool logoutPending_ = false;
    rx::CompositeDisposable googleLogin_;
    bool firstTime_ = true;
    bool accountCreatedWithSNS_ = false;
    bool backgroundPortrait_ = true;
    // The showing on screen now was logged.
    bool shownLogged_ = false;
    rx::Subject<rx::Unit> disappeared_;
    // Counts the landing's hand-overs and disappearances: a banner watch
    // that was to start before one of them never starts.
    unsigned long bannerWatch_ = 0;
    rx::CompositeDisposable subscriptions_;
};

}  // namespace vantuo
