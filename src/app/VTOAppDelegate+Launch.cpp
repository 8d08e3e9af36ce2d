#include <cstdlib>
#include <memory>

#include "app/VTOAppDelegate.h"
#include "app/VTOPortraitViewController.h"
#include "ui/mystuff/VTOFavoritesViewController.h"
#include "ui/search/SearchResultsTVC.h"
#include "ui/search/SearchScenes.h"
#include "ui/station/VTOStationInfoViewController.h"
#include "app/VTORootViewController.h"
#include "ui/browse/BrowseScenes.h"
#include "ui/browse/StationTap.h"
#include "ui/podcasts/PodcastScenes.h"
#include "ui/songs/VTOSharing.h"
#include "ui/browse/VTOListViewController.h"
#include "ui/browse/VTOStationListViewController.h"
#include "ui/player/VTOFullscreenPlayerController.h"
#include "ui/kit/MessageBanner.h"
#include "ui/shell/VTOLandingViewController.h"
#include "ui/shell/VTONavigationBar.h"
#include "ui/account/VTOLoginViewController.h"
#include "ui/account/VTORegistrationViewController.h"
#include "ui/controllers/AlertViewController.h"
#include "ui/controllers/UINavigationController.h"
#include "foundation/Archive.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "foundation/TerminalText.h"
#include "mapping/ModelObject.h"
#include "model/EntityManager.h"
#include "model/VTOStation.h"
#include "net/HTTPCookieStorage.h"
#include "net/NetworkActivityIndicatorManager.h"
#include "net/NetworkLogger.h"
#include "net/NetworkReachabilityManager.h"
#include "notify/UserNotificationCenter.h"
#include "playback/GoogleCastManager.h"
#include "playback/VTOAdScheduler.h"
#include "playback/VTOStreamerSession.h"
#include "media/PlayableContentManager.h"
#include "media/RemoteCommandCenter.h"
#include "sdk/ConversionTracking.h"
#include "sdk/CrashReporting.h"
#include "sdk/EventAnalytics.h"
#include "sdk/FacebookLogin.h"
#include "sdk/PushMessaging.h"
#include "sdk/UbiquitousKeyValueStore.h"
#include "sdk/WebAnalytics.h"
#include "service/NetworkMonitor.h"
#include "service/RadioRestAPI.h"
#include "service/VTOAPI.h"
#include "service/VTOStationFilter.h"
#include "service/VTOStationStore.h"
#include "service/VTOUserStore.h"
#include "timer/VTOAlarmScheduler.h"
#include "timer/VTOTimerStore.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/AlertHandler.h"
#include "ui/UIApplication.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/core/UIWindow.h"
#include "location/LocationManager.h"
#include "ui/browse/GeoLocationManager.h"
#include "ui/kit/UINavigationBar+Radio.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"
#include "ui/player/VTOFullscreenPlayerController.h"
#include "ui/timer/VTOTimerSettingsViewController.h"
#include "ui/settings/SettingsScenes.h"
#include "ui/settings/VTOInfoScreenViewController.h"
#include "ui/settings/VTOLegalDocumentViewController.h"
#include "ui/settings/VTOSettingsScreenController.h"
#include "ui/account/VTOLegalDocuments.h"

namespace vantuo {

namespace {

constexpr const char* kLaunchLog = "app";

// The window's tap only listens: it recognises beside every other
// recogniser. Alone, it lost each tap that a recogniser of the view under
// the finger also took (a table's row, a card in a home row), and the
// docking-mode timer did not hear of those taps.
class WindowTapListener : public ui::UIGestureRecognizerDelegate {
public:
    bool shouldRecognizeSimultaneously(ui::UIGestureRecognizer&, ui::UIGestureRecognizer&) override { return true; }
};

// A station value of an archived list: only stations count, anything else in
// the archive makes the whole list unusable.
std::optional<ns::Array> stationArrayFromArchive(const ns::Data& data) {
    mapping::registerArchivable<VTOStation>();
    auto decoded = ns::Archive::decode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!decoded || !decoded->isArray()) return std::nullopt;
    const ns::Array& items = *decoded->getArray();
    for (const auto& item : items) {
        auto object = item.isObject() ? item.getObject() : nullptr;
        if (!object || !dynamic_cast<const VTOStation*>(object.get())) return std::nullopt;
    }
    return items;
}

std::optional<std::string> uidOf(const ns::Value& station) {
    auto uid = station.valueForKey("uid");
    if (!uid || uid->isNull()) return std::nullopt;
    return uid->asString();
}

}  // namespace

std::optional<ns::Value> VTOInitialStationList::valueForKey(std::string_view key) const {
    if (key == "stationListName") return ns::Value(stationListName);
    if (key == "dataArray") return ns::Value(dataArray);
    return std::nullopt;
}

VTOAppDelegate::VTOAppDelegate() : store_(std::make_unique<app::AppStoreStack>()) { store_->setBusySender(this); }

VTOAppDelegate::~VTOAppDelegate() {
    subscriptions_.dispose();
    playStateLog_.dispose();
    VTOAlarmScheduler::setAlertHandler(nullptr);
    ns::UserDefaults::setSaveFailureHandler(nullptr);
}

unsigned VTOAppDelegate::supportedInterfaceOrientationsForIdiom(ui::UIUserInterfaceIdiom idiom) {
    return idiom == ui::UIUserInterfaceIdiom::Phone ? kInterfaceOrientationMaskPortrait : kInterfaceOrientationMaskAll;
}

bool VTOAppDelegate::isTestDevice() {
    const char* env = std::getenv("VANTUO_TEST_DEVICE");
    if (env && std::string(env) == "1") return true;
    return ns::UserDefaults::standard().boolForKey(kTestDeviceKey);
}

bool VTOAppDelegate::didFinishLaunchingWithOptions(const std::shared_ptr<ui::UIWindow>& window,
                                                   const ns::Dictionary& options) {
    startServices();
    installPlayRouter();
    installScreenFactories();
    installLandingFlow();
    showWindow(window);
    alarmScheduler_ = VTOAlarmScheduler::create();
    tellAboutDamagedHomeFiles();
    watchTapsForFullScreenCounter(window);
    observeApplicationStates();
    // What the login service answers changes nothing here.
    sdk::FacebookLogin::shared()->applicationDidFinishLaunching(&ui::UIApplication::sharedApplication(), options);
    launched_ = true;
    ns::Log::info(kLaunchLog, "launched");
    return true;
}

// Crash reporting, defaults, the store, the web service and the singletons
// the screens expect to find.
void VTOAppDelegate::startServices() {
    auto crash = sdk::CrashReporting::shared();
    crash->setDebug(true);
    crash->start();
    configurePushMessaging();
    // The delegate answers the notification centre itself: the alarm's
    // notification and the campaigns' remote notifications.
    notify::UserNotificationCenter::current()->setDelegate(weak_from_this());
    // The login is in the keychain, never in the cookie file: the jar has
    // it before the first request; another device's, taken next, wins.
    VTOUserStore::restoreSavedLoginCookie();
    registerForCloudSync();
    loadDefaultPreferences();
    registerDefaultsFromSettingsBundle();
    defaultToBetaApiOnTestDevices();
    media::PlayableContentManager::shared().setDelegate(weak_from_this());
    persistentStoreCoordinator();
    watchStoreDamage();
    setupAnalyticsTracking();
    sendConversionTracking();

    auto api = RadioRestAPI::sharedInstance();
    api->setNetworkMonitor(NetworkMonitor::sharedInstance());
    auto entityManager = EntityManager::sharedInstance();
    entityManager->setMainContext(managedObjectContext());
    // Nothing plays yet: a station or an episode stored as playing was so
    // when a run ended (closed, killed or crashed), and would show pause
    // on a row whose tap then paused nothing.
    entityManager->setNothingPlaying();
    // Nor is a title that a run stored as now playing still on air.
    entityManager->forgetNowPlayingTitles();
    GeoLocationManager::sharedInstance();
    installLaunchWiring();
    api->fetchConfiguration();
    api->fetchEditorTips();
    // The cast screens and the sliders take the application's colours.
    GoogleCastManager::setAppearance({vto_viewBackgroundColor(), vto_highlightTextColor(), vto_stationTextFont(),
                                      ui::appearanceContainer<VTOFullscreenPlayerController>()});
    GoogleCastManager::sharedInstance();
    startHTTPClientPlumbing();
    vantuo::vto_applyNavigationBarAppearance();
    // The title buttons of the application's own bar take the bars' font,
    // in the colour their screen gives them.
    ui::UIBarButtonItem::appearanceWhenContainedIn<VTONavigationBar>().setTitleTextAttributes(
        {.font = vto_headerTextFont()}, ui::UIControlStateNormal);
    VTOAnalyticsHelper::sharedInstance();
}

void VTOAppDelegate::installPlayRouter() {
    // The play-request router acts on play requests from every screen. The
    // tab interface makes its own; until the landing screen hands over, the
    // delegate keeps one so that requests made meanwhile are not lost.
    router_ = VTOAdScheduler::initWithRootViewController({});
    audioVideoDisplayRunning_ = false;
    std::weak_ptr<VTOAppDelegate> weakForRouter = weak_from_this();
    VTOAdScheduler::setAudioVideoDisplayCheck([weakForRouter] {
        auto delegate = weakForRouter.lock();
        return delegate && delegate->audioVideoDisplayRunning();
    });
    applyPreferences();
    logPlayStates();
}

// The factories and handlers through which lower folders open screens of
// higher ones.
void VTOAppDelegate::installScreenFactories() {
    vantuo::registerBrowseScenes();
    vantuo::registerPodcastScenes();
    vantuo::registerSettingsScenes();
    vantuo::registerSearchScenes();
    // A tapped search result opens the station's page by its subdomain.
    std::weak_ptr<VTOAppDelegate> weakForSearch = weak_from_this();
    vantuo::SearchResultsTVC::setStationPageOpener([weakForSearch](const std::string& subdomain) {
        if (auto delegate = weakForSearch.lock()) delegate->showStationForSubdomain(subdomain);
    });
    // So does a row of the stored lists (the editor's picks, the home's
    // show-all lists): the page gets the whole station.
    vantuo::setStoredStationPageOpener([weakForSearch](const std::string& subdomain) {
        if (auto delegate = weakForSearch.lock()) delegate->showStationForSubdomain(subdomain);
    });
    // Every share entry (list rows, the full-screen player) opens the sheet.
    const auto share = [](const ns::Value& station, ui::UIViewController& over, ui::CGRect rect) {
        vantuo::VTOSharing::shareStation(station, over, rect);
    };
    vantuo::VTOListViewController::setShareHandler(share);
    vantuo::VTOFullscreenPlayerController::setShareHandler(share);
    // The headers of the my-stations, my-podcasts and liked-songs sections
    // open My stuff on their kind.
    vantuo::VTOStationListViewController::setFavoritesScreenFactory([](long type) -> ui::UIViewControllerPtr {
        if (type < 0 || type > 2) return nullptr;
        return vantuo::VTOFavoritesViewController::initFavorites(static_cast<vantuo::VTOFavoritesType>(type));
    });
    // A tapped station opens its page, with a mini player of its own when
    // the router asks for one (portrait on a tab without a sticky slot).
    VTOPortraitViewController::setStationPageFactory([](const ns::Value& station, bool withStickyPlayer) {
        auto page = vantuo::VTOStationInfoViewController::initWithStation(station);
        page->setNeedsInnerStickyPlayer(withStickyPlayer);
        return page;
    });
}

void VTOAppDelegate::installLandingFlow() {
    // The landing screen opens first; once it has the user it presents the
    // root controller, which holds the tab interface.
    landing_ = vantuo::VTOLandingViewController::make<vantuo::VTOLandingViewController>();
    landingNavigation_ = ui::UIViewController::make<ui::UINavigationController>(landing_);
    rootController_ = landingNavigation_;
    // Banners show over whatever the stack shows (the login form too).
    vantuo::MessageBanner::setDefaultViewController(landingNavigation_);
    std::weak_ptr<VTOAppDelegate> weakDelegate = weak_from_this();
    std::weak_ptr<vantuo::VTOLandingViewController> weakLanding = landing_;
    // Makes the root controller (the tab interface) for a user; the caller
    // presents it.
    auto makeRoot = [weakDelegate](const VTOUserPtr& user) -> std::shared_ptr<VTORootViewController> {
        auto delegate = weakDelegate.lock();
        if (!delegate) return nullptr;
        delegate->setPastLanding(true);
        auto root = VTORootViewController::initWithUser(user);
        delegate->rootViewController_ = root;
        // The tab interface routes play requests from now on.
        delegate->router_.reset();
        vantuo::MessageBanner::setDefaultViewController(root->portraitViewController());
        return root;
    };
    landing_->setRootControllerHandler([weakDelegate, weakLanding, makeRoot](const VTOUserPtr& user) -> ui::UIViewControllerPtr {
        auto delegate = weakDelegate.lock();
        auto landing = weakLanding.lock();
        if (!delegate || !landing) return nullptr;
        // After a login the tabs stay and learn the new user.
        if (const auto& root = delegate->rootViewController_; root && landing->presentedViewController() == root) {
            delegate->setPastLanding(true);
            root->portraitViewController()->setUser(user);
            return root;
        }
        auto root = makeRoot(user);
        if (root) delegate->presentRootOverLanding(root);
        return root;
    });
    // Logout, deletion and the login row of the settings close the tab
    // interface, presented by the landing screen or by the login form over
    // it; the landing screen then offers the sign-in picker.
    vantuo::VTOSettingsScreenController::setReturnToLandingHandler(
        [weakLanding, weakDelegate](vantuo::VTOSettingsScreenController&) {
            auto landing = weakLanding.lock();
            auto delegate = weakDelegate.lock();
            if (!landing || !delegate || !delegate->rootViewController_) return;
            ui::UIViewController* presenter = delegate->rootViewController_->presentingViewController();
            if (!presenter) return;
            presenter->dismissViewControllerAnimated(true, [weakLanding, weakDelegate] {
                auto landing = weakLanding.lock();
                if (!landing) return;
                if (auto* nav = landing->navigationController()) nav->popToRootViewControllerAnimated(false);
                // The closed tabs show nothing any more: banners of the
                // picker and the forms go to the landing screen's stack.
                if (auto delegate = weakDelegate.lock()) vantuo::MessageBanner::setDefaultViewController(delegate->landingNavigation_);
                landing->rootViewControllerDismissed();
            });
        });
    // A login on the own-account form presents the tabs over the form.
    vantuo::VTOLoginViewController::setRootControllerFactory(
        [makeRoot](const VTOUserPtr& user) -> ui::UIViewControllerPtr { return makeRoot(user); });
    // A registration comes back to the landing screen, which opens the tabs.
    vantuo::VTORegistrationViewController::setRegisteredHandler(
        [](const VTOUserPtr& user, ui::UIViewController& root) {
            if (auto* landing = dynamic_cast<vantuo::VTOLandingViewController*>(&root)) landing->registrationCompleted(user);
        });
    // The registration's captions and the privacy alert open the legal pages.
    vantuo::setLegalDocumentFactory(
        [](int type, int style, std::function<void()> dismissed) -> ui::UIViewControllerPtr {
            auto page = vantuo::VTOLegalDocumentViewController::initWithType(
                static_cast<vantuo::VTOLegalDocumentType>(type), static_cast<vantuo::VTOLegalDocumentPresentationStyle>(style));
            if (dismissed)
                page->setButtonDismissActionBlock(
                    [dismissed](ui::UIButton&, vantuo::VTOLegalDocumentViewController&) { dismissed(); });
            return page;
        });
}

// The landing's stack presents one controller at a time: an alert of the
// launch over it (settings that cannot be saved) would have the tab
// interface refused and leave the listener on the landing screen. The
// alert moves over the tabs instead, once it has come in.
void VTOAppDelegate::presentRootOverLanding(const std::shared_ptr<VTORootViewController>& root) {
    // A hand-over still waiting when the program ends has no window to go to.
    if (terminated_ || !landing_ || rootViewController_ != root) return;
    const auto alert = std::dynamic_pointer_cast<ui::AlertViewController>(landing_->presentedViewController());
    if (alert && !alert->isBeingPresented() && !alert->isBeingDismissed() && !alert->isAnswered()) {
        ui::UIAlertController moving = alert->alert();
        landing_->dismissViewControllerAnimated(false);
        landing_->presentViewController(root, false);
        presentAlertWhenSettled(std::move(moving), 0, true);
        return;
    }
    if (alert) {
        std::weak_ptr<VTOAppDelegate> weak = weak_from_this();
        std::weak_ptr<VTORootViewController> weakRoot = root;
        ns::DispatchQueue::main()->after(kAlertSettleWait, [weak, weakRoot] {
            auto self = weak.lock();
            auto waiting = weakRoot.lock();
            if (self && waiting) self->presentRootOverLanding(waiting);
        });
        return;
    }
    landing_->presentViewController(root, false);
}

void VTOAppDelegate::showWindow(const std::shared_ptr<ui::UIWindow>& window) {
    if (!window) return;
    window_ = window;
    window->setBackgroundColor(ui::UIColor::blackColor());
    window->setRootViewController(landingNavigation_);
    window->makeKeyAndVisible();
}

// Any tap in the window restarts the wait before the full-screen player.
void VTOAppDelegate::watchTapsForFullScreenCounter(const std::shared_ptr<ui::UIWindow>& window) {
    if (!window) return;
    auto tap = std::make_shared<ui::UITapGestureRecognizer>();
    tap->setCancelsTouchesInView(false);
    static const auto listener = std::make_shared<WindowTapListener>();
    tap->setDelegate(listener);
    std::weak_ptr<VTOAppDelegate> weak = weak_from_this();
    tap->addTarget([weak](ui::UIGestureRecognizer&) {
        if (auto self = weak.lock()) self->resetFullScreenCounterOnTap();
    });
    window->addGestureRecognizer(tap);
}

void VTOAppDelegate::installLaunchWiring() {
    auto api = RadioRestAPI::sharedInstance();
    auto entityManager = EntityManager::sharedInstance();
    std::weak_ptr<VTOAppDelegate> weak = weak_from_this();

    entityManager->setRestClient(api);
    entityManager->setPlayStationHandler([weak](const ns::Value& stationId) {
        if (auto self = weak.lock()) self->playStationWithId(stationId);
    });
    entityManager->setBookmarksUpdatedHandler(
        [] { VTOStationStore::sharedStore()->bookmarksUpdatedSubject().sendNext(std::nullopt); });
    entityManager->setDeviceInformationHandler([](const ns::Dictionary& info) {
        auto it = info.find(VTOPushMessagingTracking::kNumberOfFavoritesField);
        if (it == info.end()) return;
        const std::string text = it->second.asString();
        char* end = nullptr;
        const long total = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0') return;
        VTOPushMessagingTracking::sendNumberOfFavorites(total);
    });
    VTOPushMessagingTracking::setFavoritesDownloader([] { RadioRestAPI::sharedInstance()->fetchBookmarks(); });
    // The local stations go without coordinates once the listener refused
    // access to the location.
    VTOStationStore::setLocationAuthorizationStatusProvider([] {
        return static_cast<VTOLocationAuthorizationStatus>(location::LocationManager::authorizationStatus());
    });
    // This machine has no settings application: the settings address tells
    // the listener where the location comes from.
    ui::UIApplication::sharedApplication().setSettingsHandler([] {
        vantuo::MessageBanner::showNotificationWithTitle(ns::localized("vto_label_locationSettingsHint"),
                                                         vantuo::MessageBannerTypeMessage);
    });
    // The device field goes out only while the listener allows tracking.
    VTOUserStore::setLoggedInTracker(
        [](bool loggedIn) { VTOPushMessagingTracking::trackPushMessagingCustomFieldUserLoggedIn(loggedIn); });

    VTOAPI::setAlertPresenter([weak](const VTOAPISwitchAlert& alert) {
        auto self = weak.lock();
        if (!self) return;
        auto controller = ui::UIAlertController::alertControllerWithTitle(alert.title, alert.message,
                                                                          ui::UIAlertControllerStyle::Alert);
        controller.addAction(ui::UIAlertAction::actionWithTitle(alert.actionTitle, ui::UIAlertActionStyle::Default));
        self->presentAlertController(std::move(controller));
    });
    api->setAlertPresenter([weak](const std::string& title, const std::string& message, const std::string& action) {
        auto self = weak.lock();
        if (!self) return;
        auto controller =
            ui::UIAlertController::alertControllerWithTitle(title, message, ui::UIAlertControllerStyle::Alert);
        controller.addAction(ui::UIAlertAction::actionWithTitle(action, ui::UIAlertActionStyle::Default));
        self->presentAlertController(std::move(controller));
    });
    api->setTestDeviceCheck([] { return VTOAppDelegate::isTestDevice(); });
    // The info menu's environment chooser follows the same check.
    vantuo::VTOInfoScreenViewController::setTestDeviceCheck([] { return VTOAppDelegate::isTestDevice(); });
    api->setConfigurationAppliedHandler([weak] {
        if (auto self = weak.lock()) self->shouldAskAndRegisterForNotificationOnStart();
    });
    // The full-screen player's and the lists' sleep-timer and alarm entries.
    VTOPortraitViewController::setTimerScreenFactory([](bool alarm, const ns::Value& station) -> ui::UIViewControllerPtr {
        if (!alarm) return vantuo::VTOTimerSettingsViewController::timerController();
        if (station.isNull()) return vantuo::VTOTimerSettingsViewController::alarmController();
        return vantuo::VTOTimerSettingsViewController::alarmControllerWithStation(station);
    });
    VTOAlarmScheduler::setAlertHandler([weak](ui::UIAlertController alert) {
        if (auto self = weak.lock()) self->presentAlertController(std::move(alert));
    });
    VTOTimerStore::setAlertHandler([weak](ui::UIAlertController alert) {
        if (auto self = weak.lock()) self->presentAlertController(std::move(alert));
    });
    // Once for each run of failed saves; the settings keep trying by themselves.
    ns::UserDefaults::setSaveFailureHandler([weak](const std::filesystem::path&) {
        if (auto self = weak.lock()) self->showAlertWithTitle(std::nullopt, ns::localized("vto_msg_error_settingsNotSaved"));
    });
    api->setAdvertisingTrackingEnabledCheck([] { return VTOAnalyticsHelper::isTrackingPermitted(); });
    api->setCustomEventHandler([](const std::string& name, const ns::Dictionary& attributes) {
        sdk::EventAnalytics::shared()->logCustomEvent(name, attributes);
    });
    media::RemoteCommandCenter::sharedCommandCenter().setEventReceiver([weak](const media::RemoteControlEvent& event) {
        if (event.type != media::EventType::RemoteControl) return;
        if (auto self = weak.lock()) self->remoteControlReceivedWithEvent(event.subtype);
    });
}

void VTOAppDelegate::logPlayStates() {
    std::weak_ptr<VTOAppDelegate> weak = weak_from_this();
    subscriptions_.add(
        VTOStreamerSession::sharedInstance()->radioChangedSignal().subscribe([weak](const VTOStreamerSession::RadioPtr& radio) {
            auto self = weak.lock();
            if (!self || !radio) return;
            auto name = radio->station().valueForKey("name");
            const std::string station = name && name->isString() ? ns::quotedInLog(name->asString()) : "?";
            auto last = std::make_shared<int>(-1);
            self->playStateLog_.set(radio->playStateSignal().subscribe([station, last](int state) {
                // The signal repeats a state the engine reports again.
                if (state == *last) return;
                *last = state;
                static const char* const kNames[] = {"stopped", "connecting", "buffering", "playing", "error"};
                const char* text = state >= 0 && state <= 4 ? kNames[state] : "unknown";
                ns::Log::info("play", station + ": " + text);
            }));
        }));
}

void VTOAppDelegate::configurePushMessaging() {
    // The service's account data are settings of the bundle; neither value
    // is logged (the private key is a secret), only whether each is there.
    const auto settings = ns::Bundle::main().objectForInfoDictionaryKey("PushMessaging");
    const auto text = [&](const char* key) -> std::optional<std::string> {
        const ns::Value* value = settings && settings->isDictionary() ? settings->find(key) : nullptr;
        if (!value || !(value->isString() || value->isNumber())) return std::nullopt;
        return value->asString();
    };
    sdk::PushMessaging::Configuration configuration;
    configuration.appId = text("appId");
    configuration.appPrivateKey = text("appPrivateKey");
    // This delegate answers the notification centre itself (the next step).
    configuration.automaticPushDelegateEnabled = false;
    auto service = sdk::PushMessaging::shared();
    service->setLoggingEnabled(true);
    service->startWithConfiguration(configuration);
    ns::Log::debug(kLaunchLog, std::string("push messaging started") + (configuration.appId ? "" : " without an app id") +
                                   (configuration.appPrivateKey ? "" : " without a private key"));
}

void VTOAppDelegate::setupAnalyticsTracking() {
    auto analytics = sdk::WebAnalytics::shared();
    // Without its context the service runs on its defaults.
    if (auto error = analytics->configureServicesContext())
        ns::Log::debug(kLaunchLog, "analytics context not configured: " + ns::terminalQuoted(error->localizedDescription()));
    analytics->setTrackUncaughtExceptions(true);
    analytics->setLogLevel(sdk::WebAnalytics::kLogLevelVerbose);
    auto tracker = analytics->defaultTracker();
    tracker->setAllowIDFACollection(true);
    tracker->sendScreenView();
}

void VTOAppDelegate::sendConversionTracking() {
    // The reporter's account data are settings of the bundle; nothing of
    // them is logged.
    const auto settings = ns::Bundle::main().objectForInfoDictionaryKey("GoogleAppsConversionTracking");
    const auto field = [&](const char* key) -> const ns::Value* {
        return settings && settings->isDictionary() ? settings->find(key) : nullptr;
    };
    const auto text = [&](const char* key) -> std::optional<std::string> {
        const ns::Value* value = field(key);
        if (!value || !(value->isString() || value->isNumber())) return std::nullopt;
        return value->asString();
    };
    const ns::Value* repeatable = field("isRepeatable");
    const sdk::ConversionTracking::Conversion conversion{text("conversionID"), text("conversionLabel"),
                                                         text("conversionValue"), repeatable && repeatable->asBool()};
    auto reporter = sdk::ConversionTracking::shared();
    reporter->enableAutomatedUsageReporting(conversion.conversionId);
    reporter->reportConversion(conversion);
}

void VTOAppDelegate::startHTTPClientPlumbing() {
    // Only requests that end in an error are written, redacted and quoted.
    auto& logger = net::NetworkLogger::shared();
    logger.setLevel(net::NetworkLogger::Level::Error);
    logger.startLogging();
    net::NetworkActivityIndicatorManager::shared().setEnabled(true);
    net::NetworkReachabilityManager::sharedManager()->startMonitoring();
}

void VTOAppDelegate::initializePlaybackQueue(media::PlayableContentManager&, const std::vector<std::string>&,
                                             std::function<void(std::optional<ns::Error>)> completion) {
    if (completion) completion(std::nullopt);
}

// --- defaults, environment, login cookie ------------------------------------------

void VTOAppDelegate::registerForCloudSync() {
    auto cloud = sdk::UbiquitousKeyValueStore::defaultStore();
    cloud->synchronize();
    auto properties = cloud->dictionaryForKey(kVTOCookieStoreKey);
    if (!properties) return;
    // Another device's copy is accepted only when it is the service's login
    // cookie for the account address and still valid. The account read that
    // follows keeps it in the keychain with the account it belongs to (a
    // cookie saved alone could stand beside another account's credentials).
    auto cookie = VTOUserStore::loginCookieFromProperties(*properties);
    if (!cookie) {
        ns::Log::warning(kLaunchLog, "login cookie from the key-value store ignored: not the service's valid login cookie");
        return;
    }
    net::HTTPCookieStorage::shared()->setCookie(*cookie);
}

void VTOAppDelegate::saveLoggedInCookieToCloud() {
    auto properties = VTOUserStore::savedLoginCookieProperties();
    if (!properties) return;
    sdk::UbiquitousKeyValueStore::defaultStore()->setObject(ns::Value(*properties), kVTOCookieStoreKey);
}

void VTOAppDelegate::loadDefaultPreferences() {
    auto path = ns::Bundle::main().pathForResource("DefaultPreferences", "plist");
    if (!path) return;
    auto defaults = ns::PropertyList::readFile(*path);
    if (!defaults || !defaults->isDictionary()) {
        ns::Log::warning(kLaunchLog, "DefaultPreferences.plist is not a dictionary");
        return;
    }
    ns::UserDefaults::standard().registerDefaults(*defaults->getDictionary());
}

void VTOAppDelegate::registerDefaultsFromSettingsBundle() {
    auto path = ns::Bundle::main().pathForResource("Root", "plist", "Settings.bundle");
    if (!path) return;
    auto root = ns::PropertyList::readFile(*path);
    const ns::Value* specifiers = root && root->isDictionary() ? root->find("PreferenceSpecifiers") : nullptr;
    if (!specifiers || !specifiers->isArray()) return;
    ns::Dictionary registered;
    for (const auto& specifier : *specifiers->getArray()) {
        if (!specifier.isDictionary()) continue;
        const ns::Value* key = specifier.find("Key");
        const ns::Value* value = specifier.find("DefaultValue");
        if (!key || !key->isString() || !value) continue;
        registered[key->asString()] = *value;
    }
    ns::UserDefaults::standard().registerDefaults(registered);
}

void VTOAppDelegate::defaultToBetaApiOnTestDevices() {
    auto& defaults = ns::UserDefaults::standard();
    if (isTestDevice() && !defaults.objectForKey(kVTOAPIModeKey))
        VTOAPI::setAPIMode(VTOAPIEnvironmentProduction, true);
    const std::pair<const char*, VTOAPIEnvironment> switches[] = {
        {kUseLiveAPIKey, VTOAPIEnvironmentProduction},
        {kUseBetaAPIKey, VTOAPIEnvironmentBeta},
        {kUseTestAPIKey, VTOAPIEnvironmentTest},
        {kUseLabsAPIKey, VTOAPIEnvironmentLabs},
    };
    for (const auto& [key, environment] : switches) {
        if (!defaults.boolForKey(key)) continue;
        VTOAPI::setAPIMode(environment, true);
        return;
    }
}

// --- last station -------------------------------------------------------------------

void VTOAppDelegate::applyPreferences() {
    auto& defaults = ns::UserDefaults::standard();
    auto store = VTOStationStore::sharedStore();
    std::weak_ptr<VTOAppDelegate> weak = weak_from_this();
    rx::Signal<std::optional<VTOStation>> prepared;

    if (auto lastId = defaults.stringForKey(kLastStationIdKey)) {
        prepared = store->fetchStationInfo(*lastId).map([weak](const std::optional<VTOStation>& fetched) {
            auto self = weak.lock();
            if (!self || !fetched) return fetched;
            auto& defaults = ns::UserDefaults::standard();
            auto data = defaults.dataForKey(kLastStationListKey);
            auto list = data ? stationArrayFromArchive(*data) : std::nullopt;
            if (!list) return fetched;
            auto source = std::make_shared<VTOInitialStationList>();
            source->stationListName = defaults.stringForKey(kLastStationListNameKey).value_or("");
            source->dataArray = *list;
            self->initialDataSource_ = source;
            for (const auto& item : *list) {
                auto station = std::dynamic_pointer_cast<const VTOStation>(item.getObject());
                if (station && station->uid() == fetched->uid()) {
                    VTOStation copy = *station;
                    copy.setDataSource(source);
                    copy.setStationListName(source->stationListName);
                    return std::optional<VTOStation>(copy);
                }
            }
            return fetched;
        });
    } else {
        auto filter = VTOStationFilter::filterWithType(VTOStationFilterTypeEditorTips);
        prepared = store->fetchStationsWithFilter(filter, 1).map([weak](const std::optional<VTOStationList>& list) {
            auto self = weak.lock();
            if (!self || !list) return std::optional<VTOStation>();
            auto source = std::make_shared<VTOInitialStationList>();
            source->stationListName = ns::localized("vto_label_editorialPicks");
            for (const auto& station : *list) source->dataArray.push_back(ns::Value(std::make_shared<VTOStation>(station)));
            self->initialDataSource_ = source;
            if (list->empty()) return std::optional<VTOStation>();
            VTOStation first = list->front();
            first.setDataSource(source);
            first.setStationListName(source->stationListName);
            return std::optional<VTOStation>(first);
        });
    }
    subscriptions_.add(prepared.subscribe(
        [](const std::optional<VTOStation>& station) {
            if (!station) return;
            // Prepared for a listener who has chosen nothing yet: what was
            // played meanwhile (a slow answer, a tap on a stored episode)
            // is not replaced by it.
            auto session = VTOStreamerSession::sharedInstance();
            if (session->radio()) {
                ns::Log::info(kLaunchLog, "no station prepared: something was chosen meanwhile");
                return;
            }
            session->radioWithStation(ns::Value(std::make_shared<VTOStation>(*station)));
            ns::Log::info(kLaunchLog, "prepared station " + ns::quotedInLog(station->uid().value_or("?")) + " (" +
                                          ns::quotedInLog(station->name().value_or("")) + ")");
        },
        [](const ns::Error& error) {
            ns::Log::info(kLaunchLog, "no station prepared: " + ns::terminalQuoted(error.localizedDescription()));
        }));

    subscriptions_.add(
        VTOStreamerSession::sharedInstance()->radioChangedSignal().subscribe([](const VTOStreamerSession::RadioPtr& radio) {
            if (!radio) return;
            const ns::Value& station = radio->station();
            auto& defaults = ns::UserDefaults::standard();
            if (auto uid = uidOf(station)) defaults.set(kLastStationIdKey, ns::Value(*uid));
            auto list = station.valueForKeyPath("dataSource.dataArray");
            if (list && list->isArray()) {
                // Only station values are archived: a list that holds
                // anything else is not kept.
                mapping::registerArchivable<VTOStation>();
                bool stations = true;
                for (const auto& item : *list->getArray())
                    stations = stations && item.isObject() && dynamic_cast<const VTOStation*>(item.getObject().get());
                if (stations) {
                    const std::string archive = ns::Archive::encode(*list);
                    defaults.set(kLastStationListKey, ns::Value(ns::Data(archive.begin(), archive.end())));
                    auto name = station.valueForKeyPath("dataSource.stationListName");
                    defaults.set(kLastStationListNameKey, ns::Value(name && name->isString() ? name->asString() : ""));
                } else {
                    defaults.removeObjectForKey(kLastStationListKey);
                }
            } else {
                defaults.removeObjectForKey(kLastStationListKey);
            }
            defaults.synchronize();
        }));
}

void VTOAppDelegate::resetFullScreenCounterOnTap() {
    if (auto target = portraitViewController()) target->resetFullScreenTimer();
}

}  // namespace vantuo
