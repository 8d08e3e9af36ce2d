/*
 * Reacts to the application's lifecycle and runs the rating prompt. observeApplicationStates
 * routes the become-active, enter-foreground and enter-background notifications to handlers on the
 * main queue. Becoming active refetches catalogue data and re-checks the signed-in account past
 * the landing. Entering the background and terminating write state to the store and the settings.
 * scheduleRateThisApp delays showRateThisApp, which checks per-version and per-day guards before
 * presenting a three-button alert whose answers are sent to the user store. External links go to
 * an injectable opener kept behind a mutex, or else to the desktop's opener for https addresses
 * only.
 */
#include <algorithm>
#include <memory>
#include <mutex>

#include "app/VTOAppDelegate.h"
#include "foundation/Bundle.h"
#include "foundation/Calendar.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/TerminalText.h"
#include "foundation/UserDefaults.h"
#include "media/NowPlayingInfoCenter.h"
#include "model/EntityManager.h"
#include "net/URLCache.h"
#include "playback/VTOAdScheduler.h"
#include "playback/VTOStreamerSession.h"
#include "sdk/EventAnalytics.h"
#include "service/DiskURLCache.h"
#include "service/RadioRestAPI.h"
#include "service/VTOUserStore.h"
#include "timer/VTOAlarmScheduler.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/UIApplication.h"

namespace vantuo {

namespace {

constexpr const char* kLifecycleLog = "app";
// The shortest wait before the rating prompt, in seconds.
constexpr double kMinimumRatePromptDelay = 10;

// Guards gOpener. Readers copy the opener under the lock and call it after releasing it, so an
// opener that itself calls setURLOpener does not block on this non-recursive mutex.
std::mutex gOpenerMutex;
VTOAppDelegate::URLOpener gOpener;

// Returns an empty string when the main bundle has no CFBundleVersion entry.
std::string bundleVersion() {
    auto version = ns::Bundle::main().objectForInfoDictionaryKey("CFBundleVersion");
    return version ? version->asString() : std::string();
}

// Null when the shared cache is not a DiskURLCache (the dynamic cast fails), so every caller
// checks it before changing the connected flag.
std::shared_ptr<DiskURLCache> diskCache() { return std::dynamic_pointer_cast<DiskURLCache>(net::URLCache::shared()); }

}  // namespace

// Applies to every later openURLExternally call; an empty opener brings back the default path
// below.
void VTOAppDelegate::setURLOpener(URLOpener opener) {
    std::lock_guard lock(gOpenerMutex);
    gOpener = std::move(opener);
}

void VTOAppDelegate::openURLExternally(const ns::URL& url) {
    URLOpener opener;
    {
        std::lock_guard lock(gOpenerMutex);
        opener = gOpener;
    }
    // An installed opener receives every address, whatever its scheme; the https check below
    // guards only the default path.
    if (opener) {
        opener(url);
        return;
    }
    // Only web pages leave the application.
    if (url.scheme() != "https") {
        ns::Log::warning(kLifecycleLog, "not opening a non-https address");
        return;
    }
    // The desktop's opener, run with the address as one argument (no shell).
    ui::UIApplication::desktopURLOpener()(url.absoluteString());
}

void VTOAppDelegate::observeApplicationStates() {
    auto& center = ns::NotificationCenter::defaultCenter();
    // Each observer captures a weak pointer, so the notification center does not keep the delegate
    // alive, and a notification arriving after the delegate is gone does nothing. The tokens stay
    // in observers_.
    std::weak_ptr<VTOAppDelegate> weak = weak_from_this();
    auto main = ns::DispatchQueue::main();
    observers_.push_back(center.addObserver(ui::UIApplicationDidBecomeActiveNotification, nullptr, main,
                                            [weak](const ns::Notification&) {
                                                if (auto self = weak.lock()) self->applicationDidBecomeActive();
                                            }));
    observers_.push_back(center.addObserver(ui::UIApplicationWillEnterForegroundNotification, nullptr, main,
                                            [weak](const ns::Notification&) {
                                                if (auto self = weak.lock()) self->applicationWillEnterForeground();
                                            }));
    observers_.push_back(center.addObserver(ui::UIApplicationDidEnterBackgroundNotification, nullptr, main,
                                            [weak](const ns::Notification&) {
                                                if (auto self = weak.lock()) self->applicationDidEnterBackground();
                                            }));
}

// Runs on every activation, so all of these catalogue requests are sent again each time the
// application comes to the front.
void VTOAppDelegate::applicationDidBecomeActive() {
    ns::Log::info(kLifecycleLog, "active");
    auto api = RadioRestAPI::sharedInstance();
    api->fetchConfiguration();
    api->fetchHighlightStations();
    api->fetchGenres();
    api->fetchTopics();
    api->fetchCountries();
    api->fetchLanguages();
    api->fetchCities();
    api->trackIdfaStatus();
    // The home's recommended and local stations come with the catalogue's
    // basic data.
    api->searchRecommendedStations();
    api->fetchLocalStations();
    decreaseNumberOfPushFreeAppStarts();
    ui::UIApplication::sharedApplication().setApplicationIconBadgeNumber(0);
    // The alarm scheduler is optional; without one, this step is skipped.
    if (alarmScheduler_) alarmScheduler_->applicationDidBecomeActive();

    // Past the landing only. The cache is marked disconnected while the account request runs. On
    // error the cache stays disconnected and the removed account entry is written back. On
    // completion the cache is marked connected again.
    if (pastLanding_) {
        if (auto cache = diskCache()) {
            cache->setConnected(false);
            // The account request must reach the service, not the cache.
            auto& defaults = ns::UserDefaults::standard();
            // Keeps the removed entry so the error handler can restore it; when the key held
            // nothing, nothing is restored.
            auto taken = defaults.objectForKey(kVTOUserAccountCacheKey);
            defaults.removeObjectForKey(kVTOUserAccountCacheKey);
            defaults.synchronize();
            std::weak_ptr<DiskURLCache> weakCache = cache;
            // The second argument is the error handler and the third the completion handler. Both
            // reach the cache through a weak pointer, so a cache replaced meanwhile is left alone.
            subscriptions_.add(VTOUserStore::sharedStore()->fetchCurrentUser().subscribe(
                nullptr,
                [weakCache, taken](const ns::Error&) {
                    if (auto c = weakCache.lock()) c->setConnected(false);
                    if (!taken) return;
                    auto& defaults = ns::UserDefaults::standard();
                    defaults.set(kVTOUserAccountCacheKey, *taken);
                    defaults.synchronize();
                },
                [weakCache] {
                    if (auto c = weakCache.lock()) c->setConnected(true);
                }));
        }
    }

    scheduleRateThisApp();
}

void VTOAppDelegate::scheduleRateThisApp() {
    if (!rateThisAppCheck()) return;
    auto user = VTOUserStore::sharedStore()->currentUser();
    // rtaDelay is in milliseconds, with a floor of 10 seconds. For example, 25000 gives 25 s,
    // while 4000 gives 4 s, which is raised to 10. A missing user counts as 0, which also gives
    // 10.
    const double delay = std::max(static_cast<double>(user ? user->rtaDelay() : 0) / 1000.0, kMinimumRatePromptDelay);
    std::weak_ptr<VTOAppDelegate> weak = weak_from_this();
    // The per-version and per-day checks run in showRateThisApp when the timer fires, not here, so
    // a prompt scheduled twice in one day still shows at most once.
    ns::DispatchQueue::main()->after(delay, [weak] {
        if (auto self = weak.lock()) self->showRateThisApp();
    });
}

void VTOAppDelegate::applicationDidEnterBackground() {
    ns::Log::info(kLifecycleLog, "background");
    saveLoggedInCookieToCloud();
    auto entityManager = EntityManager::sharedInstance();
    // The station clean-up runs only when a managed object context exists; the played-stations
    // refresh and the save below run either way.
    if (auto context = managedObjectContext()) {
        entityManager->changeStationAttribute("sectionPosition", ns::Value(0LL), ns::Value(-10LL), context);
        entityManager->deleteBundesligaStations();
        entityManager->cleanHomeSponsoredStations();
        entityManager->cleanRecentStations();
    }
    RadioRestAPI::sharedInstance()->refreshPlayedStations();
    saveContext();
    // Counts as playing whenever now-playing info is set. It is logged as "YES" or "NO".
    const bool playing = media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo().has_value();
    sdk::EventAnalytics::shared()->logCustomEvent("Background", {{"playing", ns::Value(playing ? "YES" : "NO")}});
    if (auto cache = diskCache()) cache->setConnected(false);
}

void VTOAppDelegate::applicationWillTerminate() {
    // The window's close and the quit that follows it, or a signal during
    // the close, each end the application: it ends once.
    if (terminated_) return;
    // Set before any work, so a second call that arrives while the body runs also returns at once.
    terminated_ = true;
    ns::Log::info(kLifecycleLog, "terminating");
    EntityManager::sharedInstance()->setNothingPlaying();
    VTOAdScheduler::stopCountingFreeStreamingTime();
    saveContext();
    // Last, so that no later save of the main context's older copy of the
    // station follows it.
    recordListeningEndedByTermination();
    // The settings' autosave may not have run yet: what was set in the last
    // moments (and the free-streaming time just stopped) is written now.
    if (!ns::UserDefaults::standard().flush())
        ns::Log::error(kLifecycleLog, "the settings could not be saved to " +
                                          ns::terminalQuoted(ns::UserDefaults::standard().file().string()) +
                                          "; the changes since their last save are lost");
}

// Ending the program ends the listening: a station still connecting or
// playing is recorded as the listener's stop records it (its last-played
// time, the front of the recently listened), written to the store before
// this returns. Nothing stops the radio itself: the process ends.
void VTOAppDelegate::recordListeningEndedByTermination() {
    const auto radio = VTOStreamerSession::sharedInstance()->radio();
    if (!radio) return;
    const int state = radio->playState();
    // Only connecting, buffering and playing count as listening; a stopped or failed radio has
    // nothing to record.
    if (state != kRadioStateConnecting && state != kRadioStateBuffering && state != kRadioStatePlaying) return;
    const auto subdomain = radio->station().valueForKey("subdomain");
    // userStoppedStation is keyed by the subdomain, so a station without a non-empty string
    // subdomain is skipped.
    if (!subdomain || !subdomain->isString() || subdomain->getString()->empty()) return;
    EntityManager::sharedInstance()->userStoppedStation(*subdomain->getString());
    ns::Log::info(kLifecycleLog, "listening to " + ns::quotedInLog(*subdomain->getString()) + " ended with the program");
}

// --- rating prompt ------------------------------------------------------------------

bool VTOAppDelegate::rateThisAppCheck() const {
    // The prompt is allowed only when a current user exists and its rta() is true.
    auto user = VTOUserStore::sharedStore()->currentUser();
    return user && user->rta();
}

bool VTOAppDelegate::rateThisAppAlreadyShownToday() const {
    // A missing key, or a stored value that is not a date, counts as not shown today.
    auto shown = ns::UserDefaults::standard().objectForKey(kDateOfLatestRateThisAppAlertKey);
    auto date = shown ? shown->getDate() : std::nullopt;
    return date && ns::Calendar::isSameDay(*date, ns::Date::now());
}

bool VTOAppDelegate::appVersionAlreadyRated() const {
    // Holds the bundle version at which the listener answered. Once CFBundleVersion changes, the
    // prompt can show again.
    auto rated = ns::UserDefaults::standard().stringForKey(kNeverAskAgainForRateThisAppVersionKey);
    return rated && *rated == bundleVersion();
}

void VTOAppDelegate::neverRateThisAppVersionAgain() {
    ns::UserDefaults::standard().set(kNeverAskAgainForRateThisAppVersionKey, ns::Value(bundleVersion()));
}

std::optional<ns::URL> VTOAppDelegate::reviewURL() {
    const auto& bundle = ns::Bundle::main();
    auto host = bundle.objectForInfoDictionaryKey("VTOStoreHost");
    auto identifier = bundle.objectForInfoDictionaryKey("VTOStoreIdentifier");
    auto token = bundle.objectForInfoDictionaryKey("VTOStoreAffiliateToken");
    // Without a host or an identifier there is no address. The affiliate token is optional and is
    // added as "at" before "ct" only when present.
    if (!host || !identifier) return std::nullopt;
    std::vector<ns::QueryItem> items = {{"id", identifier->asString()}, {"pageNumber", "0"}, {"sortOrdering", "1"},
                                        {"type", "Purple Software"}, {"mt", "8"}};
    if (token) items.push_back({"at", token->asString()});
    items.push_back({"ct", "rta"});
    auto base = ns::URL::parse("https://" + host->asString() + "/WebObjects/MZStore.woa/wa/viewContentsUserReviews");
    // Rejects a host entry that fails to parse or that leaves the address without a host.
    if (!base || base->host().empty()) return std::nullopt;
    return base->withQueryItems(items);
}

void VTOAppDelegate::showRateThisApp() {
    // A version already answered, or a prompt already shown today, stops the alert before anything
    // is recorded.
    if (appVersionAlreadyRated() || rateThisAppAlreadyShownToday()) return;
    auto user = VTOUserStore::sharedStore()->currentUser();
    const std::string name = ns::localized("Vantuo");
    // Falls back to the literal name when its localization is empty. The alert's message is the
    // user's rtaText, or none when there is no user.
    auto title = ns::format(ns::localized("vto_alertRatingTitle"), {ns::FormatArg(name.empty() ? std::string("Vantuo") : name)});
    auto alert = ui::UIAlertController::alertControllerWithTitle(title, user ? user->rtaText() : std::nullopt,
                                                                 ui::UIAlertControllerStyle::Alert);
    std::weak_ptr<VTOAppDelegate> weak = weak_from_this();
    alert.addAction(ui::UIAlertAction::actionWithTitle(
        ns::localized("vto_btn_RateYes"), ui::UIAlertActionStyle::Default, [weak](const ui::UIAlertAction&) {
            auto self = weak.lock();
            if (!self) return;
            self->neverRateThisAppVersionAgain();
            auto link = reviewURL();
            // Rated is recorded at once. The review page opens only after the "YES" update
            // completes, and only when reviewURL produced an address.
            ns::UserDefaults::standard().set(kAppRatedKey, ns::Value(true));
            VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(VTOAnalyticsClickElementButton, "Rate It!");
            self->subscriptions_.add(VTOUserStore::sharedStore()->updateUserWithRTAInfo("YES").subscribe(
                nullptr, nullptr, [link] {
                    if (link) openURLExternally(*link);
                }));
        }));
    alert.addAction(ui::UIAlertAction::actionWithTitle(
        ns::localized("vto_btn_RateLater"), ui::UIAlertActionStyle::Cancel, [weak](const ui::UIAlertAction&) {
            auto self = weak.lock();
            if (!self) return;
            // The rated-later flag is set only when the "LATER" update completes; a failed update
            // leaves it unset.
            self->subscriptions_.add(VTOUserStore::sharedStore()->updateUserWithRTAInfo("LATER").subscribe(
                nullptr, nullptr, [] { ns::UserDefaults::standard().set(kAppRatedLaterKey, ns::Value(true)); }));
            VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(VTOAnalyticsClickElementButton, "Rate Later");
        }));
    alert.addAction(ui::UIAlertAction::actionWithTitle(
        ns::localized("vto_btn_RateNo"), ui::UIAlertActionStyle::Default, [weak](const ui::UIAlertAction&) {
            auto self = weak.lock();
            if (!self) return;
            self->subscriptions_.add(VTOUserStore::sharedStore()->updateUserWithRTAInfo("NO").subscribe(
                nullptr, nullptr, [weak] {
                    // The version is marked as answered only after the "NO" update completes; on
                    // failure the prompt can return on another day.
                    if (auto self = weak.lock()) self->neverRateThisAppVersionAgain();
                }));
            VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(VTOAnalyticsClickElementButton, "No Rating");
        }));
    // The date is recorded before presenting, so a dismissed alert still counts as shown today.
    ns::UserDefaults::standard().set(kDateOfLatestRateThisAppAlertKey, ns::Value(ns::Date::now()));
    presentAlertController(std::move(alert));
}

}  // namespace vantuo
