#include <algorithm>
#include <memory>

#include "app/VTOAppDelegate.h"
#include "app/VTOPortraitViewController.h"
#include "ui/account/VTOLoginViewController.h"
#include "ui/kit/MessageBanner.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/shell/VTOLandingViewController.h"
#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "foundation/TerminalText.h"
#include "media/NowPlayingInfoCenter.h"
#include "model/EntityManager.h"
#include "model/PlayRequest.h"
#include "model/VTOStation.h"
#include "playback/NSManagedObject+PlayingInfo.h"
#include "playback/VTOStreamer.h"
#include "playback/VTOStreamerSession.h"
#include "share/UserActivity.h"
#include "service/RadioRestAPI.h"
#include "service/VTOStationStore.h"

namespace vantuo {

namespace {

constexpr const char* kLinksLog = "app";
// A search continued from the system's search.
constexpr const char* kSearchableQueryContinuationActionType = "CSQueryContinuationActionType";

std::string firstHostLabel(const std::optional<ns::URL>& url) {
    if (!url) return {};
    const std::string host = url->host();
    return host.substr(0, host.find('.'));
}

}  // namespace

bool VTOAppDelegate::openURL(const ns::URL& url) {
    if (url.scheme() != kAppURLScheme) {
        // No sign-in service of ours answers to other schemes.
        ns::Log::info(kLinksLog, "link not handled: not the application's scheme");
        return false;
    }
    const std::string host = url.host();
    if (host == "login") {
        gotoVantuoLogin();
    } else if (host == "station" || host.rfind("list.stations", 0) == 0) {
        if (auto target = portraitViewController()) {
            target->performDeepLinkingWithUrl(url);
        } else {
            deepLink_ = url;
        }
    } else {
        // Taken and ignored; the listener who followed it learns why nothing
        // opens.
        ns::Log::info(kLinksLog, "link ignored: unknown host");
        vantuo::MessageBanner::showNotificationWithTitle(ns::localized("vto_msg_error_linkNotFound"),
                                                         vantuo::MessageBannerTypeError, vantuo::MessageBannerPositionTop);
    }
    return true;
}

void VTOAppDelegate::gotoVantuoLogin() {
    auto nav = landingNavigation_;
    if (!nav) return;
    ns::Log::info(kLinksLog, "login screen opened for a link");
    if (nav->visibleViewController() != landing_.get()) {
        // The tabs (or a page) are presented by the navigation controller or
        // by a controller of its stack.
        std::vector<ui::UIViewControllerPtr> presenters = nav->viewControllers();
        presenters.insert(presenters.begin(), nav);
        for (const auto& presenter : presenters)
            if (presenter->presentedViewController()) presenter->dismissViewControllerAnimated(false);
        nav->popToRootViewControllerAnimated(true);
    }
    // The link the listener followed wins over a launch that has not
    // opened the tabs yet; and the form's banners show on the form, not in
    // the tabs it closed.
    if (landing_) landing_->loginFormOpenedByLink();
    vantuo::MessageBanner::setDefaultViewController(nav);
    nav->pushViewController(vantuo::VTOLoginViewController::init(), true);
}

bool VTOAppDelegate::continueUserActivity(const share::UserActivity& activity) {
    const std::string& type = activity.activityType();
    if (type == share::kUserActivityTypeBrowsingWeb) {
        // The push-messaging service's link handling has no stand-in that
        // routes anywhere; the link is noted only.
        ns::Log::info(kLinksLog, "web link handed to push messaging");
        return true;
    }
    if (type == kSearchableQueryContinuationActionType) return true;
    const auto& url = activity.webpageURL();
    if (firstHostLabel(url) != "www") deepLink_ = url;
    return false;
}

void VTOAppDelegate::remoteControlReceivedWithEvent(int subtype) {
    if (audioVideoDisplayRunning_) return;
    // A key asks what the sticky bar's button asks, with the same request
    // for the radio's station: the router, every play button and a cast
    // receiver follow it alike, so while casting the receiver pauses,
    // resumes and changes station with the application.
    auto radio = VTOStreamerSession::sharedInstance()->radio();
    if (subtype == VTORemoteControlNextTrack || subtype == VTORemoteControlPreviousTrack) {
        playFavoriteStation(subtype == VTORemoteControlNextTrack);
        return;
    }
    if (!radio) return;
    const int state = radio->playState();
    // As the button: play from stopped or after an error, pause what
    // connects, buffers or plays; a play asked of a playing station would
    // load it on the receiver again.
    const bool stopped = state == kRadioStateStopped || state == kRadioStateError;
    const char* request = nullptr;
    switch (subtype) {
    case VTORemoteControlPlay:
        if (stopped) request = kPlayNotification;
        break;
    case VTORemoteControlPause:
    case VTORemoteControlStop:
        if (!stopped) request = kPauseNotification;
        break;
    case VTORemoteControlTogglePlayPause:
        if (state == kRadioStateError) break;
        request = state == kRadioStateStopped ? kPlayNotification : kPauseNotification;
        break;
    default: break;
    }
    if (!request) return;
    const std::int64_t episode = radio->podcastEpisode();
    PlayRequest(radio->station(), episode >= 0 ? std::optional<std::int64_t>(episode) : std::nullopt).post(request, this);
}

void VTOAppDelegate::playFavoriteStation(bool next) {
    auto fetch = VTOStationStore::sharedStore()->fetchBookmarkedStations();
    // The store answers once; the subscription ends with it.
    std::weak_ptr<VTOAppDelegate> weak = weak_from_this();
    subscriptions_.add(fetch.subscribe([weak, next](const std::optional<VTOStationList>& favorites) {
        auto self = weak.lock();
        if (!self || !favorites || favorites->empty()) return;
        const auto& list = *favorites;
        std::optional<std::string> current;
        if (auto radio = VTOStreamerSession::sharedInstance()->radio()) {
            if (auto uid = radio->station().valueForKey("uid"); uid && !uid->isNull()) current = uid->asString();
        }
        auto it = current ? std::find_if(list.begin(), list.end(), [&](const VTOStation& s) { return s.uid() == current; })
                          : list.end();
        std::size_t index;
        if (next)
            index = (it == list.end() || it + 1 == list.end()) ? 0 : static_cast<std::size_t>(it - list.begin()) + 1;
        else
            index = (it == list.end() || it == list.begin()) ? list.size() - 1
                                                             : static_cast<std::size_t>(it - list.begin()) - 1;
        // Played as a card plays it.
        PlayRequest(ns::Value(std::make_shared<VTOStation>(list[index]))).post(kPlayNotification, self.get());
    }));
}

bool VTOAppDelegate::accessibilityPerformMagicTap() {
    auto& nowPlaying = media::NowPlayingInfoCenter::defaultCenter();
    if (nowPlaying.nowPlayingInfo()) {
        ns::NotificationCenter::defaultCenter().post(kPauseNotification, this);
        nowPlaying.setNowPlayingInfo(std::nullopt);
    } else {
        auto recent = ns::UserDefaults::standard().objectForKey(kRecentStationIDKey);
        playStationWithId(ns::Value(static_cast<long long>(recent ? recent->asInt() : 0)));
    }
    return true;
}

void VTOAppDelegate::playStationWithId(const ns::Value& stationId) {
    const bool isNumber = stationId.isNumber() && !stationId.isBool();
    const ns::Value identifier = isNumber ? stationId : ns::Value();
    const ns::Value subdomain = isNumber ? ns::Value() : ns::Value(stationId.asString());
    auto entityManager = EntityManager::sharedInstance();
    auto context = managedObjectContext();
    if (!context) return;
    auto station = entityManager->stationWithId(identifier, subdomain, context, false, false, std::nullopt, false);
    if (station) {
        auto info = vantuo::playInfo(*station);
        if (!info) {
            // The import that brought its streams may be saved and not yet
            // merged into this context (a play asked for by that import
            // comes right after its save).
            context->refreshObject(station, true);
            info = vantuo::playInfo(*station);
        }
        if (const auto request = info ? PlayRequest::fromPlayInfo(*info) : std::nullopt) {
            ns::Log::info(kLinksLog, "play station " + ns::quotedInLog(stationId.asString()));
            request->post(kPlayNotification, this);
            return;
        }
        // Stored by its keys alone (a list named it and its data has not
        // come yet): played when the data arrives, as an unknown one is.
        station->setValue("autoplay", true);
        entityManager->saveLocalContext(context);
        if (isNumber)
            RadioRestAPI::sharedInstance()->fetchStationForNumber(identifier);
        else
            RadioRestAPI::sharedInstance()->fetchStationForSubdomain(subdomain.asString());
        return;
    }
    // Made, fetched and played when its data arrives.
    entityManager->stationWithId(identifier, subdomain, context, true, true, std::nullopt, true);
}

void VTOAppDelegate::showStationForSubdomain(const std::string& subdomain) {
    // Asked for by a list's row (search results, stored lists).
    if (auto target = portraitViewController()) target->showStationForIdentifier(subdomain, VTOStationPageOrigin::Row);
}

}  // namespace vantuo
