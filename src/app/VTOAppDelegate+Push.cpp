// Remote and local notifications reaching the application, the tab
// navigation they (and links) ask for, and the permission prompt with the
// registration for remote notifications.

#include <algorithm>
#include <cctype>
#include <memory>

#include "app/VTOAppDelegate.h"
#include "app/VTOConnectivityNotices.h"
#include "app/VTODeepLink.h"
#include "app/VTOPortraitViewController.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "model/ImportValues.h"
#include "playback/VTOAdScheduler.h"
#include "sdk/PushMessaging.h"
#include "service/RadioRestAPI.h"
#include "service/VTOStationFilter.h"
#include "timer/VTOAlarmScheduler.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/UIApplication.h"

namespace vantuo {

namespace {

// Turns arriving notifications and their button taps into tab navigation, station playback,
// bookmarking and campaign tracking, and decides when to ask for and register remote
// notifications. Payload values are read through the small helpers below, which treat missing or
// non-text entries as absent; the category in the aps dictionary picks the alert buttons and the
// fallback handling. Notifications whose category belongs to the push-messaging SDK, and the alarm
// request, are handed off; every other one grants an ad-free bonus and reaches the same
// handle…WithNotification methods, through a tapped action or through the buttons of an in-app
// alert. Each tab change goes through tabNavigation() and does nothing while it returns null.
// Registration runs shouldAskAndRegisterForNotificationOnStart, then
// askUserForPushPermissionIfNecessary, then registerNotifications, which installs the categories
// and requests authorization.
constexpr const char* kPushLog = "push";

// Category identifiers are compared with the "category" text inside a payload's aps dictionary,
// and they are also the identifiers of the categories that registerNotifications installs.
constexpr const char* kWifiOnlyCategory = "WIFI_ONLY";
constexpr const char* kListenToStationCategory = "LISTEN_TO_STATION_CATEGORY";
constexpr const char* kListenToRecentStationCategory = "LISTEN_TO_RECENT_STATION_CATEGORY";
constexpr const char* kGoToStationCategory = "GO_TO_STATION_CATEGORY";
constexpr const char* kGoToPageCategory = "GO_TO_PAGE_CATEGORY";

// Action identifiers are registered with the categories below and matched again in
// handleNotificationAction. The DONT_… identifiers are used here only as campaign terms for the
// in-app alert's cancel buttons.
constexpr const char* kListenToStationAction = "LISTEN_TO_STATION_ACTION";
constexpr const char* kDontListenToStationAction = "DONT_LISTEN_TO_STATION_ACTION";
constexpr const char* kShowStationAction = "SHOW_STATION_ACTION";
constexpr const char* kFavouriteStationAction = "FAVOURITE_STATION_ACTION";
constexpr const char* kDontShowStationAction = "DONT_SHOW_STATION_ACTION";
constexpr const char* kListenToRecentStationAction = "LISTEN_TO_RECENT_STATION_ACTION";
constexpr const char* kDontListenToRecentStationAction = "DONT_LISTEN_TO_RECENT_STATION_ACTION";
constexpr const char* kGoToPageAction = "GO_TO_PAGE_ACTION";
constexpr const char* kDontGoToPageAction = "DONT_GO_TO_PAGE_ACTION";
constexpr const char* kWifiOnlyOkAction = "OK";
constexpr const char* kWifiOnlyDontShowAgainAction = "DONT_SHOWAGAIN";

// Text of a key; a notification's values are all text, anything else
// counts as absent.
std::optional<std::string> textAt(const ns::Dictionary& info, std::string_view key) {
    auto it = info.find(key);
    if (it == info.end()) return std::nullopt;
    if (const std::string* text = it->second.getString()) return *text;
    return std::nullopt;
}

// Gives the nested aps dictionary, or null when the key is missing. Callers check for null before
// they read "category" or "alert".
const ns::Dictionary* apsOf(const ns::Dictionary& info) {
    auto it = info.find("aps");
    return it == info.end() ? nullptr : it->second.getDictionary();
}

// Example: the payload {"aps": {"category": "GO_TO_PAGE_CATEGORY"}} yields "GO_TO_PAGE_CATEGORY".
// A payload without aps, or without a textual category, yields nullopt.
std::optional<std::string> categoryOf(const ns::Dictionary& info) {
    const auto* aps = apsOf(info);
    return aps ? textAt(*aps, "category") : std::nullopt;
}

std::string lowercasePushText(std::string text) {
    // The lambda takes unsigned char because passing a negative char to std::tolower is undefined.
    // Example: "RadioX" becomes "radiox".
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Gives an empty string when the bundle has no textual CFBundleName, so a "%s" placeholder is then
// replaced by nothing.
std::string bundleName() {
    auto name = ns::Bundle::main().objectForInfoDictionaryKey("CFBundleName");
    return name && name->isString() ? name->asString() : std::string();
}

// A missing or non-numeric entry reads as 0, which the prompt logic counts as a counter that has
// run out.
long long integerDefault(const char* key) {
    auto value = ns::UserDefaults::standard().objectForKey(key);
    return value && value->isNumber() ? value->asInt() : 0;
}

}  // namespace

// --- tab navigation ------------------------------------------------------------------

std::shared_ptr<VTOTabNavigation> VTOAppDelegate::tabNavigation() const {
    // An injected override takes precedence. Otherwise the portrait view controller is used only
    // if it implements VTOTabNavigation; dynamic_pointer_cast gives null when it does not.
    if (tabNavigationOverride_) return tabNavigationOverride_;
    return std::dynamic_pointer_cast<VTOTabNavigation>(portraitViewController());
}

void VTOAppDelegate::showStickyPlayer() {
    auto target = tabNavigation();
    if (!target) return;
    // Passes true only when the status bar reports Portrait. Any other orientation passes false.
    target->willRotateTo(ui::UIApplication::sharedApplication().statusBarOrientation() ==
                         ui::UIInterfaceOrientation::Portrait);
}

void VTOAppDelegate::popNavigation() {
    if (auto target = tabNavigation()) target->popSelectedTabToRoot();
}

void VTOAppDelegate::showDiscover() {
    // The tab is selected before popNavigation runs, so the pop acts on Discover and leaves it at
    // its root.
    if (auto target = tabNavigation()) target->selectTabAtIndex(target->indexOfTab(VTOTab::Discover));
    popNavigation();
}

void VTOAppDelegate::showHighlights() {
    if (auto target = tabNavigation()) target->selectTabAtIndex(target->indexOfTab(VTOTab::Highlights));
}

void VTOAppDelegate::showSearch() {
    if (auto target = tabNavigation()) target->selectTabAtIndex(target->indexOfTab(VTOTab::Search));
}

void VTOAppDelegate::showMyStuffForYou() { showMyStuffStations(); }

void VTOAppDelegate::showMyStuffStations() {
    if (auto target = tabNavigation()) target->showFavorites(VTOFavoritesTypeStations);
}

void VTOAppDelegate::showMyStuffPodcasts() {
    if (auto target = tabNavigation()) target->showFavorites(VTOFavoritesTypePodcasts);
}

void VTOAppDelegate::showMyStuffSongs() {
    if (auto target = tabNavigation()) target->showFavorites(VTOFavoritesTypeSongs);
}

void VTOAppDelegate::showDiscoverEditorPicks() {
    if (auto target = tabNavigation())
        target->showStationsList(VTOStationFilter::filterWithType(VTOStationFilterTypeEditorTips, std::nullopt,
                                                                  ns::localized("vto_label_editorialPicks")));
}

void VTOAppDelegate::showDiscoverTop100() {
    if (auto target = tabNavigation())
        target->showStationsList(VTOStationFilter::filterWithType(
            VTOStationFilterTypeTopStations, std::nullopt,
            imports::replacingAll(ns::localized("vto_label_topOnDomain"), "%s", bundleName())));
}

void VTOAppDelegate::showDiscoverLocalStations() {
    // Switches to the Discover root first and then posts a notification for whatever listens for
    // it to show the local list. The post happens even when no tab navigation exists.
    showDiscover();
    ns::NotificationCenter::defaultCenter().post(kShowLocalStationsNotification, nullptr);
}

void VTOAppDelegate::showDiscoverPodcasts() {
    if (auto target = tabNavigation())
        target->showStationsList(VTOStationFilter::filterWithType(VTOStationFilterTypePodcasts, std::nullopt,
                                                                  ns::localized("vto_label_podcasts")));
}

void VTOAppDelegate::showDiscoverGenre(const std::string& name) {
    showDiscoverForSubtarget(name, "genres", VTOStationFilterTypeGenre);
}

void VTOAppDelegate::showDiscoverTopic(const std::string& name) {
    showDiscoverForSubtarget(name, "topics", VTOStationFilterTypeTopic);
}

void VTOAppDelegate::showDiscoverCountry(const std::string& name) {
    showDiscoverForSubtarget(name, "countries", VTOStationFilterTypeCountry);
}

void VTOAppDelegate::showDiscoverLanguage(const std::string& name) {
    showDiscoverForSubtarget(name, "languages", VTOStationFilterTypeLanguage);
}

void VTOAppDelegate::showDiscoverCity(const std::string& name) {
    showDiscoverForSubtarget(name, "cities", VTOStationFilterTypeCity);
}

void VTOAppDelegate::showDiscoverForSubtarget(const std::string& englishName, const std::string& translationKey,
                                              unsigned long filterType) {
    // translationKey names an array of records kept in user defaults, such as "genres" or
    // "cities". If the array is missing or is not an array, nothing is shown.
    auto stored = ns::UserDefaults::standard().objectForKey(translationKey);
    const ns::Array* records = stored ? stored->getArray() : nullptr;
    if (!records) return;
    for (const auto& record : *records) {
        const ns::Dictionary* fields = record.getDictionary();
        // Skips entries that are not dictionaries, and entries whose "systemEnglish" is absent or
        // differs, because nullopt never equals the name. Only the first match is used.
        if (!fields || textAt(*fields, "systemEnglish") != englishName) continue;
        // The filter is keyed by the English name but titled by the record's "localized" text,
        // which may be absent.
        if (auto target = tabNavigation())
            target->showStationsList(VTOStationFilter::filterWithType(static_cast<VTOStationFilterType>(filterType),
                                                                      englishName, textAt(*fields, "localized")));
        // Stops at the first match even when there is no tab navigation to show it.
        return;
    }
}

// --- arriving notifications ---------------------------------------------------------------

bool VTOAppDelegate::pushMessagingCategoryInNotification(const notify::Notification& notification) const {
    // Returns true only if the payload's aps category equals the identifier of one of the
    // categories the push-messaging SDK reports. A notification without a category is never the
    // SDK's.
    auto category = categoryOf(notification.request.content.userInfo);
    if (!category) return false;
    const auto categories = sdk::PushMessaging::shared()->notificationCategories();
    return std::any_of(categories.begin(), categories.end(),
                       [&](const notify::NotificationCategory& c) { return c.identifier == *category; });
}

void VTOAppDelegate::willPresentNotification(notify::UserNotificationCenter&, const notify::Notification& notification,
                                             std::function<void(unsigned)> completion) {
    // Stays "none" for the alarm and for this app's own notifications. The system then shows no
    // banner, and the own notifications appear as an in-app alert instead.
    unsigned options = notify::kPresentationNone;
    if (pushMessagingCategoryInNotification(notification)) {
        options = sdk::PushMessaging::shared()->presentationOptionsForNotification(notification);
    } else if (notification.request.identifier == kAlarmNotificationIdentifier) {
        if (alarmScheduler_) alarmScheduler_->handleAlarmClockNotification();
    } else {
        VTOAdScheduler::grantAdFreeBonusForPushUser();
        showAlertForRemoteNotification(notification.request.content.userInfo);
    }
    // The completion is called exactly once on every path, after the branch above has run.
    if (completion) completion(options);
}

void VTOAppDelegate::didReceiveNotificationResponse(notify::UserNotificationCenter&,
                                                    const notify::NotificationResponse& response,
                                                    std::function<void()> completion) {
    // SDK-owned and alarm responses are finished synchronously, and each calls the completion
    // before returning.
    if (pushMessagingCategoryInNotification(response.notification)) {
        sdk::PushMessaging::shared()->handleNotificationResponse(response);
        if (completion) completion();
        return;
    }
    if (response.notification.request.identifier == kAlarmNotificationIdentifier) {
        if (alarmScheduler_) alarmScheduler_->handleAlarmClockNotification();
        if (completion) completion();
        return;
    }
    VTOAdScheduler::grantAdFreeBonusForPushUser();
    // The action and payload are copied, and a strong reference to the delegate is captured. The
    // delayed block therefore still has both after this call returns, unlike the weak captures
    // used elsewhere in this file.
    auto self = shared_from_this();
    const std::string action = response.actionIdentifier;
    const ns::Dictionary userInfo = response.notification.request.content.userInfo;
    // The completion is deferred until the action has been handled. The fullscreen player is
    // removed first so that the page or station the action opens is visible.
    ns::DispatchQueue::main()->after(kResponseDelay, [self, action, userInfo, completion] {
        ns::NotificationCenter::defaultCenter().post(kRemoveFullscreenPlayerNotification, self.get());
        self->handleNotificationAction(action, userInfo);
        if (completion) completion();
    });
}

ui::UIAlertController VTOAppDelegate::alertControllerForNotification(const ns::Dictionary& userInfo) {
    std::optional<std::string> title, message;
    // aps.alert may be a dictionary with title and body, or a plain string. In any other shape,
    // and when there is no aps at all, both title and message stay absent.
    if (const auto* aps = apsOf(userInfo)) {
        auto alert = aps->find("alert");
        if (alert != aps->end()) {
            if (const auto* fields = alert->second.getDictionary()) {
                title = textAt(*fields, "title");
                message = textAt(*fields, "body");
            } else if (const std::string* text = alert->second.getString()) {
                // A plain-text alert is the message alone.
                message = *text;
            }
        }
    }
    auto controller = ui::UIAlertController::alertControllerWithTitle(title, message, ui::UIAlertControllerStyle::Alert);
    // Each button captures a weak delegate and its own copy of the payload, so the alert never
    // keeps the delegate alive.
    std::weak_ptr<VTOAppDelegate> weak = weak_from_this();
    using Handler = void (VTOAppDelegate::*)(const ns::Dictionary&);
    // Binds a member-function pointer to an alert button. The lambda captures the controller by
    // reference, which works because it is only called before this function returns.
    auto button = [&](const std::string& text, ui::UIAlertActionStyle style, Handler handler) {
        controller.addAction(ui::UIAlertAction::actionWithTitle(text, style, [weak, handler, userInfo](const ui::UIAlertAction&) {
            if (auto self = weak.lock()) ((*self).*handler)(userInfo);
        }));
    };
    // A missing category becomes "" and falls through to the single OK button, as does the
    // Wi-Fi-only category, which has no branch here.
    const auto category = categoryOf(userInfo).value_or("");
    if (category == kListenToStationCategory) {
        button(textListenToSuggestedStation(), ui::UIAlertActionStyle::Default,
               &VTOAppDelegate::handleListenToStationActionWithNotification);
        button(textListenNotToSuggestedStation(), ui::UIAlertActionStyle::Cancel,
               &VTOAppDelegate::handleDontListenToStationActionWithNotification);
    } else if (category == kGoToStationCategory) {
        button(textGoToSuggestedStation(), ui::UIAlertActionStyle::Default,
               &VTOAppDelegate::handleGoToStationActionWithNotification);
        button(textFavouriteSuggestedStation(), ui::UIAlertActionStyle::Default,
               &VTOAppDelegate::handleFavouriteStationActionWithNotification);
        button(textGoNotToSuggestedStation(), ui::UIAlertActionStyle::Cancel,
               &VTOAppDelegate::handleDontGoToStationActionWithNotification);
    } else if (category == kGoToPageCategory) {
        button(textGoToPage(), ui::UIAlertActionStyle::Default, &VTOAppDelegate::handleGoToPageActionWithNotification);
        button(textGoNotToPage(), ui::UIAlertActionStyle::Cancel,
               &VTOAppDelegate::handleDontGoToPageActionWithNotification);
    } else if (category == kListenToRecentStationCategory) {
        button(textListenToSuggestedStation(), ui::UIAlertActionStyle::Default,
               &VTOAppDelegate::handleListenToRecentStationActionWithNotification);
        button(textListenNotToSuggestedStation(), ui::UIAlertActionStyle::Cancel,
               &VTOAppDelegate::handleDontListenToRecentStationActionWithNotification);
    } else {
        // Any other notification still needs a way to close its alert.
        controller.addAction(ui::UIAlertAction::actionWithTitle(ns::localized("vto_btn_ok"), ui::UIAlertActionStyle::Cancel));
    }
    return controller;
}

void VTOAppDelegate::showAlertForRemoteNotification(const ns::Dictionary& userInfo) {
    auto alert = alertControllerForNotification(userInfo);
    std::weak_ptr<VTOAppDelegate> weak = weak_from_this();
    // Presents later through a weak reference. If the delegate is gone by then, nothing is shown.
    auto present = [weak, alert] {
        if (auto self = weak.lock()) self->presentAlertController(alert);
    };
    // While an audio/video display is running, the alert waits kAlertDelayDuringAdvert. Otherwise
    // it is queued on the main queue at once.
    if (audioVideoDisplayRunning())
        ns::DispatchQueue::main()->after(kAlertDelayDuringAdvert, present);
    else
        ns::DispatchQueue::main()->async(present);
    // The badge is cleared right away, before the alert is presented, whichever delay was chosen.
    ui::UIApplication::sharedApplication().setApplicationIconBadgeNumber(0);
}

void VTOAppDelegate::handleNotificationAction(const std::string& action, const ns::Dictionary& userInfo) {
    // Known action identifiers are matched first. Each one returns after dispatching to the same
    // handler that the in-app alert's button would call.
    if (action == kListenToStationAction) return handleListenToStationActionWithNotification(userInfo);
    if (action == kListenToRecentStationAction) return handleListenToRecentStationActionWithNotification(userInfo);
    if (action == kShowStationAction) return handleGoToStationActionWithNotification(userInfo);
    if (action == kFavouriteStationAction) return handleFavouriteStationActionWithNotification(userInfo);
    if (action == kGoToPageAction) return handleGoToPageActionWithNotification(userInfo);
    if (action == kWifiOnlyDontShowAgainAction) {
        // The Wi-Fi-only category's second button says what the in-app
        // alert's "don't show again" says.
        ns::UserDefaults::standard().set(kVTOWiFiOnlyAlertDontShowKey, ns::Value(true));
        return;
    }
    // Any identifier not matched above falls back to the category. Example: an unlisted identifier
    // on a GO_TO_PAGE_CATEGORY payload still goes to the page. The Wi-Fi-only OK action and
    // unknown categories do nothing.
    const auto category = categoryOf(userInfo).value_or("");
    if (category == kListenToRecentStationCategory) return handleListenToRecentStationActionWithNotification(userInfo);
    if (category == kListenToStationCategory) return handleListenToStationActionWithNotification(userInfo);
    if (category == kGoToPageCategory) return handleGoToPageActionWithNotification(userInfo);
    if (category == kGoToStationCategory) return handleGoToStationActionWithNotification(userInfo);
}

void VTOAppDelegate::handleListenToStationActionWithNotification(const ns::Dictionary& userInfo) {
    // The event is tracked before navigation, so it is recorded even when no station name follows.
    trackCampaignForNotification(userInfo, kListenToStationAction);
    showStationForNotification(userInfo);
    // The station name from the payload doubles as the identifier to play. An absent or empty name
    // shows nothing and plays nothing.
    if (auto name = textAt(userInfo, "stationName"); name && !name->empty()) playStationWithId(ns::Value(*name));
}

void VTOAppDelegate::handleDontListenToStationActionWithNotification(const ns::Dictionary& userInfo) {
    trackCampaignForNotification(userInfo, kDontListenToStationAction);
}

void VTOAppDelegate::handleGoToStationActionWithNotification(const ns::Dictionary& userInfo) {
    // Removes the fullscreen player so that the station page opened next is visible.
    ns::NotificationCenter::defaultCenter().post(kRemoveFullscreenPlayerNotification, this);
    trackCampaignForNotification(userInfo, kShowStationAction);
    showStationForNotification(userInfo);
}

void VTOAppDelegate::handleFavouriteStationActionWithNotification(const ns::Dictionary& userInfo) {
    trackCampaignForNotification(userInfo, kFavouriteStationAction);
    // Bookmarks by name only. No tab or page is shown.
    if (auto name = textAt(userInfo, "stationName"); name && !name->empty())
        RadioRestAPI::sharedInstance()->bookmarkStation(ns::Value(*name));
}

void VTOAppDelegate::handleDontGoToStationActionWithNotification(const ns::Dictionary& userInfo) {
    trackCampaignForNotification(userInfo, kDontShowStationAction);
}

void VTOAppDelegate::handleListenToRecentStationActionWithNotification(const ns::Dictionary& userInfo) {
    trackCampaignForNotification(userInfo, kListenToRecentStationAction);
    // The recent station comes from user defaults, not from the payload. Its subdomain opens the
    // page on the MyStuff tab, and its numeric identifier is what gets played.
    auto subdomain = ns::UserDefaults::standard().objectForKey(kRecentStationSubdomainKey);
    std::optional<std::string> name;
    if (subdomain && subdomain->isString()) name = subdomain->asString();
    // The tab index comes from the navigation when there is one. Otherwise the enum's value is
    // used.
    const std::size_t myStuff = tabNavigation() ? tabNavigation()->indexOfTab(VTOTab::MyStuff)
                                                         : static_cast<std::size_t>(VTOTab::MyStuff);
    showStationForName(name, myStuff);
    // Without a stored recent station there is nothing to play (identifier
    // 0 would make and fetch a station that does not exist).
    auto recent = ns::UserDefaults::standard().objectForKey(kRecentStationIDKey);
    if (!recent || !recent->isNumber() || recent->asInt() == 0) return;
    playStationWithId(ns::Value(static_cast<long long>(recent->asInt())));
}

void VTOAppDelegate::handleDontListenToRecentStationActionWithNotification(const ns::Dictionary& userInfo) {
    trackCampaignForNotification(userInfo, kDontListenToRecentStationAction);
}

void VTOAppDelegate::handleGoToPageActionWithNotification(const ns::Dictionary& userInfo) {
    ns::NotificationCenter::defaultCenter().post(kRemoveFullscreenPlayerNotification, this);
    trackCampaignForNotification(userInfo, kGoToPageAction);
    // A missing target becomes "", which matches no branch. Only the sticky-player step then runs.
    const std::string target = textAt(userInfo, "target").value_or("");
    const auto subtarget = textAt(userInfo, "subtarget");
    const std::string sub = subtarget.value_or("");
    if (target == "discover") {
        showDiscover();
    } else if (target == "search") {
        // The search scope is stored before switching tabs, so the Search tab finds it when it is
        // shown.
        if (subtarget) ns::UserDefaults::standard().set(kSearchScopeKey, ns::Value(*subtarget));
        showSearch();
    } else if (target == "home") {
        showHighlights();
    } else if (target == "my_stuff") {
        // An unknown my_stuff subtarget, or a missing one, changes no tab.
        if (sub == "forYou") showMyStuffForYou();
        else if (sub == "stations") showMyStuffStations();
        else if (sub == "podcasts") showMyStuffPodcasts();
        else if (sub == "songs") showMyStuffSongs();
    } else if (target == "editor_picks") {
        showDiscoverEditorPicks();
    } else if (target == "top_100") {
        showDiscoverTop100();
    } else if (target == "podcasts") {
        showDiscoverPodcasts();
    } else if (target == "genre") {
        // These targets need a subtarget. An empty one is still passed on, and the lookup then
        // shows nothing unless a record's English name is empty.
        if (subtarget) showDiscoverGenre(sub);
    } else if (target == "topic") {
        if (subtarget) showDiscoverTopic(sub);
    } else if (target == "country") {
        if (subtarget) showDiscoverCountry(sub);
    } else if (target == "language") {
        if (subtarget) showDiscoverLanguage(sub);
    } else if (target == "city") {
        if (subtarget) showDiscoverCity(sub);
    } else if (target == "local_stations") {
        showDiscoverLocalStations();
    }
    // Runs for every target, including ones that matched nothing.
    showStickyPlayer();
}

void VTOAppDelegate::handleDontGoToPageActionWithNotification(const ns::Dictionary& userInfo) {
    trackCampaignForNotification(userInfo, kDontGoToPageAction);
}

void VTOAppDelegate::showStationForNotification(const ns::Dictionary& userInfo) {
    // This is the same fallback as for MyStuff: the enum value is used when there is no
    // navigation.
    const std::size_t discover = tabNavigation() ? tabNavigation()->indexOfTab(VTOTab::Discover)
                                                          : static_cast<std::size_t>(VTOTab::Discover);
    showStationForName(textAt(userInfo, "stationName"), discover);
}

void VTOAppDelegate::showStationForName(const std::optional<std::string>& name, std::size_t tabIndex) {
    // An absent or empty name returns before touching tabs or the sticky player.
    if (!name || name->empty()) return;
    if (auto target = tabNavigation()) {
        target->selectTabAtIndex(tabIndex);
        // The identifier is lowercased. Example: "RadioX" is looked up as "radiox", with
        // Notification as the page origin.
        target->showStationForIdentifier(lowercasePushText(*name), VTOStationPageOrigin::Notification);
    }
    showStickyPlayer();
}

void VTOAppDelegate::trackCampaignForNotification(const ns::Dictionary& userInfo, const std::string& userAction) {
    // Example: utm_campaign "spring" with LISTEN_TO_STATION_ACTION gives {campaignSource: push,
    // campaignName: spring, campaignTerm: LISTEN_TO_STATION_ACTION}. Missing or non-text utm
    // fields are left out, not sent empty.
    ns::Dictionary record{{"campaignSource", ns::Value("push")}};
    if (auto medium = textAt(userInfo, "utm_medium")) record["campaignMedium"] = *medium;
    if (auto name = textAt(userInfo, "utm_campaign")) record["campaignName"] = *name;
    if (auto content = textAt(userInfo, "utm_content")) record["campaignContent"] = *content;
    if (!userAction.empty()) record["campaignTerm"] = userAction;
    // The record is handed to pushToTagManagerIfPermitted, which decides whether it is sent.
    VTOAnalyticsHelper::sharedInstance().pushToTagManagerIfPermitted(record);
}

// --- permission prompt and registration ---------------------------------------------------

void VTOAppDelegate::shouldAskAndRegisterForNotificationOnStart() {
    std::weak_ptr<VTOAppDelegate> weak = weak_from_this();
    notify::UserNotificationCenter::current()->getNotificationSettings([weak](notify::NotificationSettings settings) {
        // The reply comes on a background queue; everything after it runs
        // on the main queue.
        ns::DispatchQueue::main()->async([weak, settings] {
            auto self = weak.lock();
            if (!self) return;
            // Already authorized: registers for remote notifications directly and skips both the
            // prompt and the counters.
            if (settings.authorizationStatus == notify::AuthorizationStatus::Authorized) {
                ui::UIApplication::sharedApplication().registerForRemoteNotifications();
                return;
            }
            // An absent counter counts as run out.
            for (const char* key : {kRemainingPushFreeAppStartsKey, kRemainingPushFreeStreamStartsKey,
                                    kRemainingPushFreeStreamingSecondsKey}) {
                if (integerDefault(key) < 1) {
                    self->askUserForPushPermissionIfNecessary();
                    return;
                }
            }
        });
    });
}

void VTOAppDelegate::askUserForPushPermissionIfNecessary() {
    // Already registered: this repeats the category setup and the authorization request without
    // the custom prompt.
    if (ui::UIApplication::sharedApplication().isRegisteredForRemoteNotifications()) {
        registerNotifications();
        return;
    }
    auto& defaults = ns::UserDefaults::standard();
    auto title = defaults.objectForKey(kReasonTitleForPushKey);
    auto text = defaults.objectForKey(kReasonTextForPushKey);
    // Needs a stored reason title and reason text, and no earlier answer. Without these there is
    // no prompt.
    if (!title || !text || defaults.boolForKey(kAlreadyAskedForPushKey)) return;
    // The launch, the first activation and the tab interface each fetch the
    // configuration, and each fetch decides again: one prompt answers all.
    if (pushPromptPending_) return;
    // Cleared only by the alert's buttons. While it is set, later calls return early.
    pushPromptPending_ = true;
    auto alert = ui::UIAlertController::alertControllerWithTitle(title->asString(), text->asString(),
                                                                 ui::UIAlertControllerStyle::Alert);
    std::weak_ptr<VTOAppDelegate> weak = weak_from_this();
    alert.addAction(ui::UIAlertAction::actionWithTitle(ns::localized("vto_btn_ok"), ui::UIAlertActionStyle::Default,
                                                       [weak](const ui::UIAlertAction&) {
                                                           // The answer is recorded before the weak lock, so it
                                                           // is stored even if the delegate is gone. OK then
                                                           // goes on to the system authorization request.
                                                           ns::UserDefaults::standard().set(kAlreadyAskedForPushKey, ns::Value(true));
                                                           if (auto self = weak.lock()) {
                                                               self->pushPromptPending_ = false;
                                                               self->registerNotifications();
                                                           }
                                                       }));
    alert.addAction(ui::UIAlertAction::actionWithTitle(
        ns::localized("vto_btn_cancel"), ui::UIAlertActionStyle::Cancel, [weak](const ui::UIAlertAction&) {
            // Cancel also counts as asked, so the reason prompt is not shown again.
            ns::UserDefaults::standard().set(kAlreadyAskedForPushKey, ns::Value(true));
            if (auto self = weak.lock()) self->pushPromptPending_ = false;
        }));
    ns::DispatchQueue::main()->after(kPromptDelay, [weak, alert] {
        auto self = weak.lock();
        if (!self) return;
        // The trigger counters are reset just before the alert appears, after kPromptDelay has
        // passed.
        self->resetPushTriggerValues();
        self->presentAlertController(alert);
    });
}

void VTOAppDelegate::registerNotifications() {
    // The five own categories come first, followed by every category the push-messaging SDK
    // reports. All of them are installed together further down.
    std::vector<notify::NotificationCategory> categories{categoryWifiOnly(), categoryListenToStation(),
                                                         categoryListenToRecentStation(), categoryGoToStation(),
                                                         categoryGoToPage()};
    for (auto& category : sdk::PushMessaging::shared()->notificationCategories()) categories.push_back(std::move(category));

    std::weak_ptr<VTOAppDelegate> weak = weak_from_this();
    auto& application = ui::UIApplication::sharedApplication();
    // The handler is installed before any registration call, so that the token from
    // registerForRemoteNotifications reaches it. A token takes precedence over an error.
    application.setRemoteNotificationRegistrationHandler(
        [weak](std::optional<std::string> token, std::optional<ns::Error> error) {
            auto self = weak.lock();
            if (!self) return;
            if (token)
                self->didRegisterForRemoteNotificationsWithDeviceToken(*token);
            else if (error)
                self->didFailToRegisterForRemoteNotificationsWithError(*error);
        });

    auto center = notify::UserNotificationCenter::current();
    // Asks for alert, sound and badge permission. The answer is handled on the main queue.
    center->requestAuthorization(
        notify::kAuthorizationAlert | notify::kAuthorizationSound | notify::kAuthorizationBadge,
        [weak](bool granted, std::optional<ns::Error>) {
            ns::DispatchQueue::main()->async([weak, granted] {
                auto self = weak.lock();
                if (!self) return;
                if (granted) {
                    ui::UIApplication::sharedApplication().registerForRemoteNotifications();
                    return;
                }
                // Denied: tells the user, by app name, that notifications are off, and resets the
                // triggers so that the counters start again.
                self->showAlertWithTitle(std::nullopt, imports::replacingAll(ns::localized("vto_label_NotificationsOff"),
                                                                             "%s", bundleName()));
                self->resetPushTriggerValues();
            });
        });
    // The categories are set right after the request is issued, without waiting for the answer.
    center->setNotificationCategories(std::move(categories));
}

void VTOAppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const std::string& token) {
    // The device token goes only to the push-messaging SDK.
    sdk::PushMessaging::shared()->registerDeviceToken(token);
}

void VTOAppDelegate::didFailToRegisterForRemoteNotificationsWithError(const ns::Error&) {
    // Nothing is retried until the next decision.
    ns::Log::debug(kPushLog, "remote-notification registration failed");
}

notify::NotificationAction VTOAppDelegate::notificationActionForIdentifier(const std::string& identifier,
                                                                           const std::string& title) {
    // Every action built here carries kActionForeground, unlike the Wi-Fi-only buttons, which pass
    // 0.
    return notify::NotificationAction{identifier, title, notify::kActionForeground};
}

notify::NotificationCategory VTOAppDelegate::notificationCategoryForIdentifier(
    const std::string& identifier, std::vector<notify::NotificationAction> actions) {
    // The categories carry no intent identifiers and pass 0 as options.
    return notify::NotificationCategory{identifier, std::move(actions), {}, 0};
}

notify::NotificationCategory VTOAppDelegate::categoryWifiOnly() const {
    // Its buttons only close or silence the notice: no foreground option.
    return notificationCategoryForIdentifier(
        kWifiOnlyCategory, {notify::NotificationAction{kWifiOnlyOkAction, ns::localized("vto_btn_close"), 0},
                            notify::NotificationAction{kWifiOnlyDontShowAgainAction,
                                                       ns::localized("vto_btn_dontShowAgain"), 0}});
}

notify::NotificationCategory VTOAppDelegate::categoryListenToStation() const {
    return notificationCategoryForIdentifier(kListenToStationCategory, {listenToStationAction()});
}

notify::NotificationCategory VTOAppDelegate::categoryListenToRecentStation() const {
    return notificationCategoryForIdentifier(kListenToRecentStationCategory, {listenToRecentStationAction()});
}

notify::NotificationCategory VTOAppDelegate::categoryGoToStation() const {
    // These actions are listed in order: show first, then favourite. The system categories hold
    // only positive actions, and the in-app alert adds the cancel buttons.
    return notificationCategoryForIdentifier(kGoToStationCategory, {showStationAction(), favouriteStationAction()});
}

notify::NotificationCategory VTOAppDelegate::categoryGoToPage() const {
    return notificationCategoryForIdentifier(kGoToPageCategory, {goToPageAction()});
}

notify::NotificationAction VTOAppDelegate::listenToStationAction() const {
    return notificationActionForIdentifier(kListenToStationAction, textListenToSuggestedStation());
}

notify::NotificationAction VTOAppDelegate::listenToRecentStationAction() const {
    // Reuses the plain listen text, so both listen categories show the same button title.
    return notificationActionForIdentifier(kListenToRecentStationAction, textListenToSuggestedStation());
}

notify::NotificationAction VTOAppDelegate::showStationAction() const {
    return notificationActionForIdentifier(kShowStationAction, textGoToSuggestedStation());
}

notify::NotificationAction VTOAppDelegate::favouriteStationAction() const {
    return notificationActionForIdentifier(kFavouriteStationAction, textFavouriteSuggestedStation());
}

notify::NotificationAction VTOAppDelegate::goToPageAction() const {
    return notificationActionForIdentifier(kGoToPageAction, textGoToPage());
}

std::string VTOAppDelegate::textListenToSuggestedStation() const {
    // The English sentence is itself the localization key. Editing it changes which translation is
    // looked up.
    return ns::localized("Listen now to suggested station");
}
std::string VTOAppDelegate::textListenNotToSuggestedStation() const {
    return ns::localized("do not listen to suggested station");
}
std::string VTOAppDelegate::textGoToSuggestedStation() const { return ns::localized("Show suggested station"); }
std::string VTOAppDelegate::textGoNotToSuggestedStation() const { return ns::localized("do not show suggested station"); }
std::string VTOAppDelegate::textFavouriteSuggestedStation() const { return ns::localized("favourite suggested station"); }
std::string VTOAppDelegate::textGoToPage() const { return ns::localized("Go to suggested page"); }
std::string VTOAppDelegate::textGoNotToPage() const { return ns::localized("do not go to suggested page"); }

}  // namespace vantuo
