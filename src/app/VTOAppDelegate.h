#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/ManagedObjectContext.h"
#include "data/Model.h"
#include "data/PersistentStoreCoordinator.h"
#include "foundation/Date.h"
#include "foundation/Error.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Object.h"
#include "foundation/URL.h"
#include "foundation/Value.h"
#include "app/AppStoreStack.h"
#include "app/VTOTabNavigation.h"
#include "model/StoreStack.h"
#include "media/PlayableContentManager.h"
#include "notify/UserNotificationCenter.h"
#include "rx/Disposable.h"
#include "ui/AlertPresenter.h"
#include "ui/host/Screen.h"

namespace ui {
class UIWindow;
class UIResponder;
class UINavigationController;
}  // namespace ui
namespace share {
class UserActivity;
}

namespace vantuo {

class VTOAdScheduler;
class VTOPortraitViewController;
class VTORootViewController;
class VTOAlarmScheduler;
class VTOLandingViewController;
class VTOStation;

// User defaults of the last-station restore.
inline constexpr const char* kLastStationIdKey = "VTOLastStationId";
inline constexpr const char* kLastStationListKey = "VTOLastStationList";
inline constexpr const char* kLastStationListNameKey = "VTOLastStationListName";
// User defaults of the rating prompt.
inline constexpr const char* kDateOfLatestRateThisAppAlertKey = "VTODateOfLatestRateThisAppAlert";
inline constexpr const char* kNeverAskAgainForRateThisAppVersionKey = "VTONeverAskAgainForRateThisAppVersion";
inline constexpr const char* kAppRatedKey = "VTOAppRated";
inline constexpr const char* kAppRatedLaterKey = "VTOAppRatedLater";
// Written by the entity manager: the station played last.
inline constexpr const char* kRecentStationIDKey = "recentStationID";
// The web-service environment switches of the settings, in the order they
// are tested.
inline constexpr const char* kUseLiveAPIKey = "use_live_API";
inline constexpr const char* kUseBetaAPIKey = "use_beta_API";
inline constexpr const char* kUseTestAPIKey = "use_test_API";
inline constexpr const char* kUseLabsAPIKey = "use_labs_API";
// The setting that marks this installation as a test device (also the
// environment's VANTUO_TEST_DEVICE=1).
inline constexpr const char* kTestDeviceKey = "VTOTestDevice";
// The application's URL scheme.
inline constexpr const char* kAppURLScheme = "vantuo";

// Orientation masks of the window.
inline constexpr unsigned kInterfaceOrientationMaskPortrait = 2;
inline constexpr unsigned kInterfaceOrientationMaskAll = 30;

// Remote-control event subtypes.
enum VTORemoteControlSubtype : int {
    VTORemoteControlPlay = 100,
    VTORemoteControlPause = 101,
    VTORemoteControlStop = 102,
    VTORemoteControlTogglePlayPause = 103,
    VTORemoteControlNextTrack = 104,
    VTORemoteControlPreviousTrack = 105,
};

// The list the restored (or last played) station belongs to; stations refer
// to it weakly, so the delegate keeps it. Read by key: "stationListName"
// and "dataArray".
class VTOInitialStationList : public ns::Object {
public:
    std::string className() const override { return "VTOArrayDataSource"; }
    std::optional<ns::Value> valueForKey(std::string_view key) const override;
    std::string stationListName;
    ns::Array dataArray;
};

// The application delegate: the process's service locator. It owns the one
// SQLite-backed Core Data stack (app::AppStoreStack: "Model.sqlite" in the
// Documents folder) and answers for it.
// Everything here runs on the main thread. Made, it installs itself as the
// process's store stack (the entity manager's coordinator and save) and as
// the presenter of the alerts that the lower folders raise.
class VTOAppDelegate : public model::StoreStack,
                       public notify::UserNotificationCenterDelegate,
                       public media::PlayableContentDelegate,
                       public std::enable_shared_from_this<VTOAppDelegate> {
public:
    static constexpr const char* kStoreFileName = app::AppStoreStack::kStoreFileName;
    static constexpr const char* kDamagedStoreInfix = app::AppStoreStack::kDamagedStoreInfix;
    static constexpr int kStoreBusyTimeoutMilliseconds = app::AppStoreStack::kStoreBusyTimeoutMilliseconds;

    static constexpr const char* kRemainingPushFreeAppStartsKey = "VTORemainingPushFreeAppStarts";
    static constexpr const char* kRemainingPushFreeStreamStartsKey = "VTORemainingPushFreeStreamStarts";
    static constexpr const char* kRemainingPushFreeStreamingSecondsKey = "VTORemainingPushFreeStreamingSeconds";
    static constexpr const char* kDefaultPushFreeAppStartsKey = "VTODefaultPushFreeAppStarts";
    static constexpr const char* kDefaultPushFreeStreamStartsKey = "VTODefaultPushFreeStreamStarts";
    static constexpr const char* kDefaultPushFreeStreamingSecondsKey = "VTODefaultPushFreeStreamingSeconds";

    // The shared application's delegate, made on first use.
    static std::shared_ptr<VTOAppDelegate> shared();
    // Tests: drops the delegate (and with it the stack); the next shared()
    // makes a new one.
    static void resetSharedForTesting();

    // --- Core Data stack (app::AppStoreStack) ----------------------------------
    app::AppStoreStack& storeStack() { return *store_; }
    cd::ManagedObjectModelPtr managedObjectModel() { return store_->managedObjectModel(); }
    void setupPersistentStoreCoordinator() { store_->setupPersistentStoreCoordinator(); }
    cd::PersistentStoreCoordinatorPtr persistentStoreCoordinator() override {
        return store_->persistentStoreCoordinator();
    }
    cd::ManagedObjectContextPtr managedObjectContext() { return store_->managedObjectContext(); }
    // A save that finds the store busy posts kLocalStoreBusyNotification with
    // the delegate as its object.
    void saveContext() override { store_->saveContext(); }
    void removeSqliteFiles() { store_->removeSqliteFiles(); }
    const std::optional<ns::Error>& storeError() const { return store_->storeError(); }
    const std::optional<std::filesystem::path>& damagedStoreCopy() const { return store_->damagedStoreCopy(); }

    // --- services ---------------------------------------------------------------
    // Whether the running system's major version is above 10 (the search
    // screens choose their layout by it).
    static bool iOS11OrHigher();
    // The Documents folder, computed on the first call and kept.
    ns::URL applicationDocumentsDirectory();
    // "VTORemainingPushFreeAppStarts" minus one while it is a number above 0.
    void decreaseNumberOfPushFreeAppStarts();
    // Copies the three "VTODefaultPushFree..." defaults to the
    // "VTORemainingPushFree..." ones and synchronizes.
    void resetPushTriggerValues();

    // --- alerts (VTOAppDelegate+Alerts.cpp) ------------------------------------
    // Shows the alert over whatever is on screen, later on the main queue;
    // callable from any thread. Until the screens exist the headless
    // presenter (ui::AlertPresenter) records it.
    void presentAlertController(ui::UIAlertController alert);
    // An alert with the title, the message and one "vto_btn_ok" button.
    void showAlertWithTitle(std::optional<std::string> title, std::optional<std::string> text);
    // How long an alert waits at a time for a presented controller on its
    // way out.
    static constexpr double kAlertSettleWait = 0.1;

    // --- launch (VTOAppDelegate+Launch.cpp) --------------------------------------
    // Builds every process-wide service in its fixed order into the given
    // window (the host's), prepares the last station without playing it and
    // shows the first screen. Always true.
    bool didFinishLaunchingWithOptions(const std::shared_ptr<ui::UIWindow>& window, const ns::Dictionary& options = {});
    // The last-station restore and the radio-change observer.
    void applyPreferences();
    // The window's tap: restarts the docking-mode timer of the tab interface.
    void resetFullScreenCounterOnTap();
    static unsigned supportedInterfaceOrientationsForIdiom(ui::UIUserInterfaceIdiom idiom);
    // The push-messaging service: its logging on, started with the bundle's
    // "PushMessaging" app id and private key (unset when absent) and without
    // its own notification-centre delegate.
    void configurePushMessaging();
    // The web-analytics service: its context, uncaught exceptions, its most
    // talkative log, and one screen view without a screen name.
    void setupAnalyticsTracking();
    // Automated usage reporting and one conversion, from the bundle's
    // "GoogleAppsConversionTracking" settings (unset when it has none).
    void sendConversionTracking();
    // The HTTP client's request log at its error level, its activity
    // indicator, and the reachability the landing screen follows.
    void startHTTPClientPlumbing();
    // The car-audio hook: nothing is queued ahead, so a head unit's request
    // is answered at once without an error.
    void initializePlaybackQueue(media::PlayableContentManager& manager, const std::vector<std::string>& contentItems,
                                 std::function<void(std::optional<ns::Error>)> completion) override;
    // Login cookie from the key-value store (only a valid login cookie).
    void registerForCloudSync();
    void loadDefaultPreferences();
    void registerDefaultsFromSettingsBundle();
    void defaultToBetaApiOnTestDevices();
    void saveLoggedInCookieToCloud();
    // The remote configuration was applied.
    void shouldAskAndRegisterForNotificationOnStart();
    // VANTUO_TEST_DEVICE=1 or the "VTOTestDevice" setting.
    static bool isTestDevice();
    // The list of the restored station (nullptr until one was prepared).
    std::shared_ptr<VTOInitialStationList> initialDataSource() const { return initialDataSource_; }
    std::shared_ptr<VTOAlarmScheduler> alarmScheduler() const { return alarmScheduler_; }
    std::shared_ptr<ui::UIWindow> window() const { return window_.lock(); }
    // The screen the window shows first.
    std::shared_ptr<ui::UIResponder> rootController() const { return rootController_; }
    // The window's root: a navigation controller over the landing screen.
    const std::shared_ptr<ui::UINavigationController>& landingNavigationController() const {
        return landingNavigation_;
    }
    const std::shared_ptr<vantuo::VTOLandingViewController>& landingViewController() const { return landing_; }
    // The tab interface while it exists (set when its view loads).
    std::shared_ptr<VTOPortraitViewController> portraitViewController() const { return portraitViewController_.lock(); }
    void setPortraitViewController(std::weak_ptr<VTOPortraitViewController> controller) {
        portraitViewController_ = std::move(controller);
    }
    // The root controller the landing screen presents (nullptr before).
    const std::shared_ptr<VTORootViewController>& rootViewController() const { return rootViewController_; }
    bool audioVideoDisplayRunning() const { return audioVideoDisplayRunning_; }
    void setAudioVideoDisplayRunning(bool running) { audioVideoDisplayRunning_ = running; }
    const std::optional<ns::URL>& deepLink() const { return deepLink_; }
    void setDeepLink(std::optional<ns::URL> link) { deepLink_ = std::move(link); }
    bool launched() const { return launched_; }

    // --- activation, background, termination (VTOAppDelegate+Lifecycle.cpp) ---
    void applicationDidBecomeActive();
    void applicationWillEnterForeground() {}
    void applicationDidEnterBackground();
    // Once; later calls do nothing.
    void applicationWillTerminate();
    // The terminate's last step: a station still playing counts as stopped.
    void recordListeningEndedByTermination();
    bool rateThisAppCheck() const;
    // When the user's account asks for it: the prompt after the account's
    // delay (never sooner than 10 seconds).
    void scheduleRateThisApp();
    void showRateThisApp();
    bool rateThisAppAlreadyShownToday() const;
    bool appVersionAlreadyRated() const;
    void neverRateThisAppVersionAgain();
    // The review page of the application's store entry (https).
    static std::optional<ns::URL> reviewURL();
    // Where opened links go (the desktop's opener; tests record).
    using URLOpener = std::function<void(const ns::URL&)>;
    static void setURLOpener(URLOpener opener);
    static void openURLExternally(const ns::URL& url);
    // Whether the landing screen has handed over to the tab interface; the
    // user refresh of an activation waits for it.
    bool pastLanding() const { return pastLanding_; }
    // Once past, notices held for the tab interface are shown
    // (VTOAppDelegate+StoreDamage.cpp).
    void setPastLanding(bool past);

    // --- the local store's damage (VTOAppDelegate+StoreDamage.cpp) -------------
    // Called by the launch once the store is set up. The listener is told
    // in an alert, once each: that a damaged store was replaced (at this
    // start, or at one that ended before it could tell; with where its copy
    // is kept, and until OK is tapped), that the store could not be opened
    // for this run (another program holds it, or it cannot be read), and
    // that the store met damage while the program runs (it is then replaced
    // at the next start). An alert waits until the landing screen has
    // handed over to the tab interface.
    void watchStoreDamage();
    // Called by the launch once the alarm is armed (VTOAppDelegate+HomeFiles.cpp):
    // settings that started empty after damage, and an alarm whose file
    // could not be read (restored from its copy, on or off, or lost), are
    // told the same way, once the tab interface shows.
    void tellAboutDamagedHomeFiles();

    // --- links, activities, remote control (VTOAppDelegate+Links.cpp) ----------
    bool openURL(const ns::URL& url);
    void gotoVantuoLogin();
    bool continueUserActivity(const share::UserActivity& activity);
    void remoteControlReceivedWithEvent(int subtype);
    bool accessibilityPerformMagicTap();
    // A number is a station id, text a subdomain.
    void playStationWithId(const ns::Value& stationId);
    void showStationForSubdomain(const std::string& subdomain);

    // --- tab navigation for links and notifications (VTOAppDelegate+Push.cpp) ---
    // The tab interface's navigation while it exists (tests may put another
    // in its place).
    std::shared_ptr<VTOTabNavigation> tabNavigation() const;
    void setTabNavigationForTesting(std::shared_ptr<VTOTabNavigation> navigation) {
        tabNavigationOverride_ = std::move(navigation);
    }
    void showStickyPlayer();
    void popNavigation();
    void showDiscover();
    void showHighlights();
    void showSearch();
    void showMyStuffForYou();
    void showMyStuffStations();
    void showMyStuffPodcasts();
    void showMyStuffSongs();
    void showDiscoverEditorPicks();
    void showDiscoverTop100();
    void showDiscoverLocalStations();
    void showDiscoverPodcasts();
    void showDiscoverGenre(const std::string& englishName);
    void showDiscoverTopic(const std::string& englishName);
    void showDiscoverCountry(const std::string& englishName);
    void showDiscoverLanguage(const std::string& englishName);
    void showDiscoverCity(const std::string& englishName);
    // The list of the stored filter record whose "systemEnglish" is the
    // name; nothing when there is none.
    void showDiscoverForSubtarget(const std::string& englishName, const std::string& translationKey,
                                  unsigned long filterType);

    // --- remote notifications (VTOAppDelegate+Push.cpp) -------------------------
    static constexpr const char* kRemoveFullscreenPlayerNotification = "removeFullscreenPlayer";
    static constexpr const char* kShowLocalStationsNotification = "showLocalStations";
    static constexpr const char* kSearchScopeKey = "SearchScope";
    static constexpr const char* kRecentStationSubdomainKey = "recentStationSubdomain";
    static constexpr const char* kAlreadyAskedForPushKey = "VTOAlreadyAskedForPush";
    static constexpr const char* kReasonTitleForPushKey = "VTOReasonTitleForPushToShowToUser";
    static constexpr const char* kReasonTextForPushKey = "VTOReasonTextForPushToShowToUser";
    // How long a response waits, so that a cold start builds its tab
    // interface first; how long an own alert waits behind an advert.
    static constexpr double kResponseDelay = 3.0;
    static constexpr double kAlertDelayDuringAdvert = 60.0;
    static constexpr double kPromptDelay = 2.0;

    void willPresentNotification(notify::UserNotificationCenter& center, const notify::Notification& notification,
                                 std::function<void(unsigned presentationOptions)> completion) override;
    void didReceiveNotificationResponse(notify::UserNotificationCenter& center,
                                        const notify::NotificationResponse& response,
                                        std::function<void()> completion) override;
    bool pushMessagingCategoryInNotification(const notify::Notification& notification) const;
    void showAlertForRemoteNotification(const ns::Dictionary& userInfo);
    ui::UIAlertController alertControllerForNotification(const ns::Dictionary& userInfo);
    void handleNotificationAction(const std::string& actionIdentifier, const ns::Dictionary& userInfo);
    void handleListenToStationActionWithNotification(const ns::Dictionary& userInfo);
    void handleDontListenToStationActionWithNotification(const ns::Dictionary& userInfo);
    void handleGoToStationActionWithNotification(const ns::Dictionary& userInfo);
    void handleFavouriteStationActionWithNotification(const ns::Dictionary& userInfo);
    void handleDontGoToStationActionWithNotification(const ns::Dictionary& userInfo);
    void handleListenToRecentStationActionWithNotification(const ns::Dictionary& userInfo);
    void handleDontListenToRecentStationActionWithNotification(const ns::Dictionary& userInfo);
    void handleGoToPageActionWithNotification(const ns::Dictionary& userInfo);
    void handleDontGoToPageActionWithNotification(const ns::Dictionary& userInfo);
    void showStationForNotification(const ns::Dictionary& userInfo);
    void showStationForName(const std::optional<std::string>& name, std::size_t tabIndex);
    void trackCampaignForNotification(const ns::Dictionary& userInfo, const std::string& userAction);

    // --- remote-notification registration (VTOAppDelegate+Push.cpp) ------------
    void askUserForPushPermissionIfNecessary();
    void registerNotifications();
    notify::NotificationCategory categoryWifiOnly() const;
    notify::NotificationCategory categoryListenToStation() const;
    notify::NotificationCategory categoryListenToRecentStation() const;
    notify::NotificationCategory categoryGoToStation() const;
    notify::NotificationCategory categoryGoToPage() const;
    notify::NotificationAction listenToStationAction() const;
    notify::NotificationAction listenToRecentStationAction() const;
    notify::NotificationAction showStationAction() const;
    notify::NotificationAction favouriteStationAction() const;
    notify::NotificationAction goToPageAction() const;
    static notify::NotificationAction notificationActionForIdentifier(const std::string& identifier,
                                                                      const std::string& title);
    static notify::NotificationCategory notificationCategoryForIdentifier(
        const std::string& identifier, std::vector<notify::NotificationAction> actions);
    void didRegisterForRemoteNotificationsWithDeviceToken(const std::string& token);
    void didFailToRegisterForRemoteNotificationsWithError(const ns::Error& error);
    std::string textListenToSuggestedStation() const;
    std::string textListenNotToSuggestedStation() const;
    std::string textGoToSuggestedStation() const;
    std::string textGoNotToSuggestedStation() const;
    std::string textFavouriteSuggestedStation() const;
    std::string textGoToPage() const;
    std::string textGoNotToPage() const;

    VTOAppDelegate();
    ~VTOAppDelegate();

private:
    // `moved`: the alert was shown already (over the landing screen) and
    // is neither logged nor recorded again.
    void presentAlertWhenSettled(ui::UIAlertController alert, int waits, bool moved = false);
    void presentRootOverLanding(const std::shared_ptr<VTORootViewController>& root);
    static void logShownAlert(const ui::UIAlertController& alert);
    // The phases of didFinishLaunchingWithOptions, in their order.
    void startServices();
    void installPlayRouter();
    void installScreenFactories();
    void installLandingFlow();
    void showWindow(const std::shared_ptr<ui::UIWindow>& window);
    void watchTapsForFullScreenCounter(const std::shared_ptr<ui::UIWindow>& window);
    void installLaunchWiring();
    void observeApplicationStates();
    void playFavoriteStation(bool next);
    void logPlayStates();
    // `told` runs when the listener has read it (taps OK).
    void tellAboutStore(const char* titleKey, std::string message, std::function<void()> told = {});
    void showStoreNotices();
    const std::unique_ptr<app::AppStoreStack> store_;
    std::optional<ns::URL> documents_;

    bool launched_ = false;
    bool terminated_ = false;
    bool pastLanding_ = false;
    bool audioVideoDisplayRunning_ = false;
    // The own push prompt is on its way or on screen until it is answered:
    // the configuration fetches of one launch ask only once.
    bool pushPromptPending_ = false;
    std::weak_ptr<ui::UIWindow> window_;
    std::shared_ptr<ui::UIResponder> rootController_;
    // The window's first screen for the life of the process, the root of
    // the window's navigation controller (the login form is pushed on it).
    std::shared_ptr<vantuo::VTOLandingViewController> landing_;
    std::shared_ptr<ui::UINavigationController> landingNavigation_;
    std::weak_ptr<VTOPortraitViewController> portraitViewController_;
    std::shared_ptr<VTORootViewController> rootViewController_;
    std::optional<ns::URL> deepLink_;
    std::shared_ptr<VTOInitialStationList> initialDataSource_;
    std::shared_ptr<VTOAlarmScheduler> alarmScheduler_;
    std::unique_ptr<VTOAdScheduler> router_;
    rx::CompositeDisposable subscriptions_;
    rx::SerialDisposable playStateLog_;
    std::vector<ns::NotificationCenter::Token> observers_;
    std::shared_ptr<VTOTabNavigation> tabNavigationOverride_;
    // Store notices waiting for the tab interface (or for the one on the
    // screen), and the titles of those told already.
    struct StoreNotice {
        const char* titleKey;
        std::string message;
        std::function<void()> told;
    };
    std::vector<StoreNotice> pendingStoreNotices_;
    std::vector<const char*> toldStoreNotices_;
    bool storeNoticeShown_ = false;
};

}  // namespace vantuo
