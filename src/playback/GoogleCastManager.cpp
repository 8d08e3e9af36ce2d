#include "playback/GoogleCastManager.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <mutex>

#include "foundation/Clock.h"
#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "foundation/TerminalText.h"
#include "foundation/UserDefaults.h"
#include "foundation/SingletonResets.h"
#include "media/NowPlayingInfoCenter.h"
#include "model/PlayRequest.h"
#include "model/VTOStation.h"
#include "playback/VTORadioStreamer.h"
#include "tracking/VTOAnalyticsHelper.h"

namespace vantuo {

namespace {

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kResetRegistered =
    ns::SingletonResets::add("GoogleCastManager", [] { GoogleCastManager::resetSharedForTesting(); });

std::mutex gSharedMutex;
std::shared_ptr<GoogleCastManager> gShared;

std::optional<std::string> textAt(const ns::Value& v, std::string_view path) {
    auto value = v.valueForKeyPath(path);
    if (!value || !value->isString()) return std::nullopt;
    return *value->getString();
}

// The content type of the stream that local playback chose for the address.
std::optional<std::string> contentTypeFor(const ns::Value& station, std::int64_t episode, const std::string& url) {
    if (auto object = station.getObjectAs<VTOStation>()) {
        if (episode != VTORadioStreamer::kNoPodcastEpisode || object->type() == VTOStationTypePodcast) return "audio/mpeg";
        for (const auto& stream : object->streams())
            if (stream.streamUrl() == url) return stream.contentType();
        return std::nullopt;
    }
    const auto* streams = station.get("streams").getArray();
    if (!streams || streams->empty()) return std::nullopt;
    return textAt(streams->back(), "contentType");
}

// A stream record without its type: the type its address names, else MP3,
// the catalogue's most common kind (the receiver plays nothing it is given
// without a type).
std::string contentTypeFromAddress(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const std::pair<const char*, const char*> byEnding[] = {
        {".aac", "audio/aac"}, {".m4a", "audio/mp4"}, {".ogg", "audio/ogg"}, {".opus", "audio/ogg"},
        {".flac", "audio/flac"}, {".m3u8", "application/x-mpegURL"}, {".mp3", "audio/mpeg"}};
    for (const auto& [ending, type] : byEnding)
        if (path.size() >= std::strlen(ending) && path.compare(path.size() - std::strlen(ending), std::string::npos, ending) == 0)
            return type;
    return "audio/mpeg";
}

}  // namespace

std::shared_ptr<GoogleCastManager> GoogleCastManager::sharedInstance() {
    std::lock_guard lock(gSharedMutex);
    if (!gShared) {
        gShared = std::make_shared<GoogleCastManager>();
        gShared->setupGoogleCastContext();
        gShared->setupGoogleCastLogging();
        gShared->setupGoogleCastNotifications();
        // The framework's device-control colours and the sliders' tint come
        // with the screens' palette.
    }
    return gShared;
}

void GoogleCastManager::resetSharedForTesting() {
    std::lock_guard lock(gSharedMutex);
    gShared.reset();
}

std::string GoogleCastManager::receiverApplicationID() {
    std::optional<std::string> configured;
    if (const char* env = std::getenv("VANTUO_CAST_APP_ID"); env && *env)
        configured = env;
    else
        configured = ns::UserDefaults::standard().stringForKey(kReceiverApplicationIDDefaultsKey);
    if (!configured) return kDefaultReceiverApplicationID;
    const bool wellFormed = configured->size() == 8 && std::all_of(configured->begin(), configured->end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F');
    });
    if (wellFormed) return *configured;
    ns::Log::warning("cast", "the receiver application identifier must be eight upper-case hexadecimal digits; using " +
                                 std::string(kDefaultReceiverApplicationID));
    return kDefaultReceiverApplicationID;
}

void GoogleCastManager::setupGoogleCastContext() {
    sdk::CastContext::setSharedInstanceWithOptions(
        sdk::CastOptions(sdk::CastDiscoveryCriteria(receiverApplicationID())));
    auto context = sdk::CastContext::sharedInstance();
    context->setUseDefaultExpandedMediaControls(true);
    context->sessionManager().addListener(weak_from_this());
    context->setPlaybackHandler(weak_from_this());
    volumeView_ = std::make_unique<media::MPVolumeView>();
}

void GoogleCastManager::setupGoogleCastLogging() {
    auto filter = std::make_shared<sdk::CastLoggerFilter>();
    filter->setLoggingLevel(5, {"CastDeviceScanner", "CastDeviceProvider", "CastDiscoveryManager", "CastChannel",
                                "CastMediaControlChannel", "CastButton", "CastMediaController",
                                "NSMutableDictionary"});
    sdk::CastLogger::sharedInstance().setFilter(filter);
    sdk::CastLogger::sharedInstance().setDelegate(weak_from_this());
}

void GoogleCastManager::setupGoogleCastNotifications() {
    auto& center = ns::NotificationCenter::defaultCenter();
    std::weak_ptr<GoogleCastManager> weak = weak_from_this();
    observations_.push_back(center.addObserver(sdk::kCastStateDidChangeNotification, nullptr, nullptr,
                                               [weak](const ns::Notification&) {
                                                   if (auto self = weak.lock()) self->castDeviceDidChange();
                                               }));
    observations_.push_back(center.addObserver(kPlayNotification, nullptr, nullptr, [weak](const ns::Notification& n) {
        if (auto self = weak.lock()) self->play(n.userInfo);
    }));
    observations_.push_back(center.addObserver(kPauseNotification, nullptr, nullptr, [weak](const ns::Notification&) {
        if (auto self = weak.lock()) self->pause();
    }));
    observations_.push_back(center.addObserver(kNowPlayingInfoUpdatedNotification, nullptr, nullptr,
                                               [weak](const ns::Notification&) {
        auto self = weak.lock();
        if (!self) return;
        const auto info = media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
        if (!info) return;
        const ns::Value dict(*info);
        self->nowPlaying_ = textAt(dict, media::MPMediaItemPropertyTitle);
        if (self->nowPlaying_ && !self->nowPlaying_->empty())
            self->stationName_ = textAt(dict, media::MPMediaItemPropertyAlbumTitle);
    }));
}

sdk::CastSessionPtr GoogleCastManager::currentSession() {
    auto context = sdk::CastContext::sharedInstance();
    return context ? context->sessionManager().currentSession() : nullptr;
}

void GoogleCastManager::clickEvent(const std::string& content) {
    VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(VTOAnalyticsClickElementLink, "Cast", content);
}

void GoogleCastManager::castDeviceDidChange() {
    auto context = sdk::CastContext::sharedInstance();
    if (context && context->castState() != sdk::CastStateNoDevicesAvailable)
        context->presentCastInstructionsViewControllerOnce();
}

void GoogleCastManager::play(const ns::Value& userInfo) {
    if (followingReceiver_) return;
    handlePlay(userInfo, repostingStoredRequest_);
}

bool GoogleCastManager::castControlsRequestPlay() {
    // What the receiver was given is the last request; without one the
    // receiver plays something of its own, which only it can resume.
    if (!stationStatus_.isDictionary()) return false;
    const ns::Value stored = stationStatus_;
    repostingStoredRequest_ = true;
    ns::NotificationCenter::defaultCenter().post(kPlayNotification, this, stored);
    repostingStoredRequest_ = false;
    return true;
}

bool GoogleCastManager::castControlsRequestPause() {
    ns::NotificationCenter::defaultCenter().post(kPauseNotification, this);
    return true;
}

void GoogleCastManager::handlePlay(const ns::Value& info, bool resent) {
    const auto request = PlayRequest::fromUserInfo(info, PlayRequest::Report::Quiet);
    if (!request) return;
    // A station that may not be played locally is not cast either.
    if (!request->isAllowed()) return;
    const ns::Value& station = request->station();
    const std::int64_t episode = request->podcastEpisode().value_or(VTORadioStreamer::kNoPodcastEpisode);
    // The receiver plays what local playback plays.
    const auto url = VTORadioStreamer::streamURLForStation(station, episode);
    if (!url) return;
    stationStatus_ = info;

    // Only the stored request sent again (at session start, or by the cast
    // controls' play) keeps the episode's start time; a request made anew
    // starts it again.
    if (streamBestUrl_ && !resent) lastPodcastStartTime_.reset();
    const auto type = station.valueForKey("type");
    isPodCast_ = type && type->asInt() == 1;
    auto session = currentSession();
    const bool connected = session && session->connectionState() != sdk::CastConnectionStateDisconnected;
    if (isPodCast_ && (!lastPodcastStartTime_ || !connected)) lastPodcastStartTime_ = ns::Clock::current().wallTime();
    if (streamBestUrl_ && *streamBestUrl_ == *url && session && session->remoteMediaClient()) {
        const auto& client = session->remoteMediaClient();
        askReceiver(true);
        // The cast controls' play: the receiver still holds the stream,
        // paused, and goes on where it stopped (a load would put an
        // episode at another place).
        const auto& status = client->mediaStatus();
        if (repostingStoredRequest_ && status && status->playerState == sdk::CastMediaPlayerStatePaused &&
            status->contentID == *url)
            return;
    }
    streamBestUrl_ = url;
    contentType_ = contentTypeFor(station, episode, *url);
    if (!contentType_ || contentType_->empty()) contentType_ = contentTypeFromAddress(*url);

    stationLogoUrl_.reset();
    for (const char* key : {"logo175URL", "logo100URL", "logo44URL"}) {
        auto logo = station.valueForKey(key);
        if (!logo || logo->isNull()) continue;
        if (auto text = logo->getString()) stationLogoUrl_ = ns::URL::parse(*text);
        else if (auto object = logo->getObjectAs<ns::Object>()) stationLogoUrl_ = ns::URL::parse(object->description());
        if (stationLogoUrl_) break;
    }
    if (!stationLogoUrl_) stationLogoUrl_ = ns::URL::parse(kFallbackLogoURL);
    nowPlaying_ = textAt(station, "nowPlaying.streamTitle");
    stationName_ = textAt(station, "name");
    loadStreamOnDevice();
}

void GoogleCastManager::pause() {
    if (!followingReceiver_) askReceiver(false);
}

void GoogleCastManager::askReceiver(bool play) {
    auto session = currentSession();
    const auto client = session ? session->remoteMediaClient() : nullptr;
    if (!client) return;
    playbackRequest_ = play ? client->play() : client->pause();
    playbackAsksPlay_ = play;
    playbackRequest_->setDelegate(weak_from_this());
}

void GoogleCastManager::followReceiver(const sdk::CastRequestPtr& failed, long code) {
    // A later play or pause decides instead.
    if (!failed || failed != playbackRequest_) return;
    if (loadRequest_ && !loadRequest_->isFinished()) {
        followAfterLoad_ = code;
        return;
    }
    auto session = currentSession();
    const auto client = session ? session->remoteMediaClient() : nullptr;
    if (!client || !client->mediaStatus()) return;
    // Only what this application cast is followed: the receiver may be
    // playing another sender's media.
    const auto& status = *client->mediaStatus();
    if (!streamBestUrl_ || status.contentID != *streamBestUrl_) return;
    const int state = status.playerState;
    const bool plays = state == sdk::CastMediaPlayerStatePlaying || state == sdk::CastMediaPlayerStateBuffering;
    if (!plays && state != sdk::CastMediaPlayerStatePaused) return;
    // The receiver does what was asked after all (a pause of what is
    // already paused is refused too).
    if (plays == playbackAsksPlay_) return;
    if (plays && !stationStatus_.isDictionary()) return;
    followingReceiver_ = true;
    auto& center = ns::NotificationCenter::defaultCenter();
    if (plays)
        center.post(kPlayNotification, this, stationStatus_);
    else
        center.post(kPauseNotification, this);
    followingReceiver_ = false;
    tellRefusal(session->deviceName(), code);
}

void GoogleCastManager::tellRefusal(const std::string& deviceName, long code) {
    const bool unanswered = code == sdk::CastErrorCodeTimeout;
    const char* key = playbackAsksPlay_
                          ? (unanswered ? "vto_msg_error_castPlayUnanswered" : "vto_msg_error_castPlayRefused")
                          : (unanswered ? "vto_msg_error_castPauseUnanswered" : "vto_msg_error_castPauseRefused");
    ns::Log::warning("cast", ns::quotedInLog(deviceName) + (unanswered ? " did not answer the " : " refused the ") +
                                 (playbackAsksPlay_ ? "play" : "pause") + "; the app follows what it does");
    const std::string message = ns::localizedFormatv(key, ns::shownInSentence(deviceName));
    ns::NotificationCenter::defaultCenter().post(kCastPlaybackRefusedNotification, this,
                                                 ns::Value::dict({{"message", message}}));
}

void GoogleCastManager::loadStreamOnDevice() {
    auto session = currentSession();
    sdk::CastMediaMetadata metadata(sdk::CastMediaMetadataTypeMusicTrack);
    metadata.setString(stationName_.value_or(""), sdk::kCastMetadataKeyTitle);
    if (!session || session->connectionState() == sdk::CastConnectionStateDisconnected) return;
    if (stationLogoUrl_) metadata.addImage(sdk::CastImage(*stationLogoUrl_, 175, 175));
    const double position =
        isPodCast_ && lastPodcastStartTime_
            ? ns::Clock::current().wallTime().timeIntervalSince(*lastPodcastStartTime_)
            : 0;
    sdk::CastMediaInformation info;
    info.contentID = streamBestUrl_.value_or("");
    // A station is a live stream with no end; an episode is a file the
    // receiver may buffer and seek in.
    info.streamType = isPodCast_ ? sdk::CastMediaStreamTypeBuffered : sdk::CastMediaStreamTypeLive;
    info.contentType = contentType_.value_or("");
    info.metadata = metadata;
    info.streamDuration = 0;
    if (auto client = session->remoteMediaClient()) {
        sdk::CastMediaQueueItemBuilder builder;
        builder.setMediaInformation(info);
        builder.setAutoplay(true);
        const int repeatMode = client->mediaStatus() ? client->mediaStatus()->queueRepeatMode : sdk::CastMediaRepeatModeOff;
        // The load is the latest request: a play or pause failed before it
        // says nothing of what the receiver does with it.
        playbackRequest_.reset();
        followAfterLoad_.reset();
        loadRequest_ = client->queueLoadItems({builder.build()}, 0, position, repeatMode, ns::Value());
        loadRequest_->setDelegate(weak_from_this());
        silenceDeviceVolume();
    }
    clickEvent("Cast Stream");
}

std::shared_ptr<media::MPVolumeSlider> GoogleCastManager::volumeSlider() const {
    if (!volumeView_) return nullptr;
    for (const auto& view : volumeView_->subviews())
        if (view->className() == "MPVolumeSlider") return std::dynamic_pointer_cast<media::MPVolumeSlider>(view);
    return nullptr;
}

void GoogleCastManager::silenceDeviceVolume() {
    auto slider = volumeSlider();
    if (!slider) {
        volumeBeforeGoogleCast_ = 0;
        return;
    }
    // A second load while connected finds the volume already at 0: the
    // volume to restore is the one before the first silencing.
    if (slider->value() > 0) volumeBeforeGoogleCast_ = slider->value();
    slider->setValue(0, false);
    slider->sendTouchUpInsideActions();
    ns::Log::info("cast", "the device's volume is off while the receiver plays");
}

void GoogleCastManager::restoreDeviceVolume() {
    auto slider = volumeSlider();
    if (!slider || !(volumeBeforeGoogleCast_ > 0)) return;
    slider->setValue(volumeBeforeGoogleCast_, false);
    slider->sendTouchUpInsideActions();
    ns::Log::info("cast", "the device's volume is back at " + std::to_string(int(std::lround(volumeBeforeGoogleCast_ * 100))) + "%");
}

void GoogleCastManager::reportCastButtonAnalytics() {
    auto context = sdk::CastContext::sharedInstance();
    const bool available = context && context->castState() == sdk::CastStateNotConnected;
    VTOAnalyticsHelper::sharedInstance().pushViewScreenEventWithScreenName(
        available ? "ConnectingDialog" : "CastingDialog", std::string("Cast"));
}

void GoogleCastManager::sessionManagerDidStartCastSession(sdk::CastSessionManager&, const sdk::CastSessionPtr&) {
    if (stationStatus_.isDictionary()) handlePlay(stationStatus_, true);
    clickEvent("Connect");
}

void GoogleCastManager::sessionManagerDidEndSession(sdk::CastSessionManager&, const sdk::CastSessionPtr&,
                                                    const std::optional<ns::Error>& error) {
    restoreDeviceVolume();
    clickEvent("Disconnect");
    if (error) clickEvent("Error: " + std::to_string(error->code()));
}

void GoogleCastManager::sessionManagerDidFailToStartSession(sdk::CastSessionManager&, const sdk::CastSessionPtr&,
                                                            const ns::Error& error) {
    clickEvent("Error: " + std::to_string(error.code()));
}

void GoogleCastManager::requestDidComplete(sdk::CastRequest& request) { loadEnded(request); }

void GoogleCastManager::requestDidFailWithError(sdk::CastRequest& request, const ns::Error& error) {
    clickEvent("Error: " + std::to_string(error.code()));
    loadEnded(request);
    // A play or pause replaced by a later one, or ended with the session,
    // leaves nothing to follow.
    if (&request != playbackRequest_.get() || error.code() == sdk::CastErrorCodeCancelled) return;
    followSoon(error.code());
}

void GoogleCastManager::loadEnded(const sdk::CastRequest& request) {
    if (&request != loadRequest_.get()) return;
    loadRequest_.reset();
    if (const auto code = std::exchange(followAfterLoad_, std::nullopt)) followSoon(*code);
}

void GoogleCastManager::followSoon(long code) {
    // On the next turn: the router acts on the same request after this
    // manager, and a refusal may come within the send.
    std::weak_ptr<GoogleCastManager> weak = weak_from_this();
    ns::RunLoop::main().post([weak, failed = playbackRequest_, code] {
        if (auto self = weak.lock()) self->followReceiver(failed, code);
    });
}

}  // namespace vantuo
