#include "playback/GoogleCastManager.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <mutex>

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
#include "playback/VTOStreamerSession.h"
#include "sdk/views/CastViews.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/controls/UISlider.h"

namespace vantuo {

namespace {

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kResetRegistered =
    ns::SingletonResets::add("GoogleCastManager", [] { GoogleCastManager::resetSharedForTesting(); });

std::mutex gSharedMutex;
std::shared_ptr<GoogleCastManager> gShared;

std::optional<CastAppearance>& storedAppearance() {
    static std::optional<CastAppearance> appearance;
    return appearance;
}
[[maybe_unused]] const bool kAppearanceResetRegistered =
    ns::SingletonResets::add("GoogleCastManager.appearance", [] { storedAppearance().reset(); });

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
        setupGoogleCastAppearance();
    }
    return gShared;
}

void GoogleCastManager::setAppearance(CastAppearance appearance) { storedAppearance() = std::move(appearance); }

void GoogleCastManager::setupGoogleCastAppearance() {
    const auto& appearance = storedAppearance();
    if (!appearance) return;
    auto& deviceControl = sdk::CastUIStyle::sharedInstance().castViews().deviceControl();
    deviceControl.setBackgroundColor(appearance->backgroundColor);
    deviceControl.setButtonTextColor(appearance->highlightColor);
    deviceControl.setButtonTextFont(appearance->buttonFont);
    deviceControl.setIconTintColor(appearance->highlightColor);
    ui::UISlider::appearance().setMinimumTrackTintColor(appearance->highlightColor);
    if (appearance->fullscreenPlayer)
        ui::UISliderAppearance({appearance->fullscreenPlayer}, "VTOFullscreenPlayerController")
            .setMinimumTrackTintColor(ui::UIColor::whiteColor());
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
    observations_.push_back(center.addObserver(kPauseNotification, nullptr, nullptr, [weak](const ns::Notification& n) {
        if (auto self = weak.lock()) self->pause(n.userInfo.get(kPauseEndsListeningKey).asBool());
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
    if (followingReceiver_) {
        appPlays_ = true;
        return;
    }
    if (!handlePlay(userInfo, false)) return;
    appPlays_ = true;
    wantsPlay_ = true;
}

bool GoogleCastManager::castControlsRequestPlay() {
    // What the receiver was given is the last request; without one the
    // receiver plays something of its own, which only it can resume.
    if (!stationStatus_.isDictionary()) return false;
    const ns::Value stored = stationStatus_;
    ns::NotificationCenter::defaultCenter().post(kPlayNotification, this, stored);
    return true;
}

bool GoogleCastManager::castControlsRequestPause() {
    ns::NotificationCenter::defaultCenter().post(kPauseNotification, this);
    return true;
}

bool GoogleCastManager::handlePlay(const ns::Value& info, bool atSessionStart) {
    const auto request = PlayRequest::fromUserInfo(info, PlayRequest::Report::Quiet);
    if (!request) return false;
    // A station that may not be played locally is not cast either.
    if (!request->isAllowed()) return false;
    const ns::Value& station = request->station();
    const std::int64_t episode = request->podcastEpisode().value_or(VTORadioStreamer::kNoPodcastEpisode);
    // The receiver plays what local playback plays.
    const auto url = VTORadioStreamer::streamURLForStation(station, episode);
    if (!url) return false;
    const CastIdentity identity = castIdentity(station, episode, *url);
    const bool resume = !atSessionStart && resumes(identity);
    // The listener chose: the media this home cast before is not taken
    // back over it.
    recordedCast_.reset();
    // An episode played again here starts from its beginning: where the
    // receiver stood no longer tells where the listener is.
    if (!atSessionStart) heldAtEnd_.reset();
    stationStatus_ = info;
    askedIdentity_ = identity;
    const auto type = station.valueForKey("type");
    isPodCast_ = type && type->asInt() == 1;
    if (resume) {
        askReceiver(true);
        return true;
    }
    storeStation(station, episode, *url);
    // The receiver takes over where the listener is in an episode; a
    // request made while casting starts it from its beginning, as local
    // playback does.
    loadStreamOnDevice(atSessionStart ? positionHeard(identity) : 0);
    return true;
}

bool GoogleCastManager::resumes(const CastIdentity& identity) const {
    if (!streamBestUrl_ || !(castIdentity_ == identity)) return false;
    auto session = currentSession();
    const auto client = session ? session->remoteMediaClient() : nullptr;
    if (!client || session->connectionState() != sdk::CastConnectionStateConnected) return false;
    // Its load is on its way: the play waits for the media it brings.
    if (loadRequest_ && !loadRequest_->isFinished()) return true;
    const auto& status = client->mediaStatus();
    if (!status || !holds(*status, identity)) return false;
    switch (status->playerState) {
    case sdk::CastMediaPlayerStatePaused: return true;
    // Still playing while the listener's pause is on its way.
    case sdk::CastMediaPlayerStatePlaying:
    case sdk::CastMediaPlayerStateBuffering:
    case sdk::CastMediaPlayerStateLoading: return !wantsPlay_;
    // Ended or stopped: played again from its beginning.
    default: return false;
    }
}

double GoogleCastManager::positionHeard(const CastIdentity& identity) const {
    if (!isPodCast_) return 0;
    auto radio = VTOStreamerSession::sharedInstance()->radio();
    const bool radioHolds = radio && radio->originalStreamURL() &&
                            castIdentity(radio->station(), radio->podcastEpisode(), *radio->originalStreamURL()) == identity;
    // The local radio's own time is not the receiver's (it fetched the
    // episode anew at each play here): the listener is where the receiver
    // stood, and on by what the same radio played since.
    if (heldAtEnd_ && heldAtEnd_->identity == identity) {
        const bool wentOn = radioHolds && heldAtEnd_->radio.lock() == radio;
        return heldAtEnd_->position + (wentOn ? std::max(0.0, radio->playedSeconds() - heldAtEnd_->playedHere) : 0.0);
    }
    return radioHolds ? radio->playedSeconds() : 0;
}

void GoogleCastManager::noteWhereTheReceiverStood(const sdk::CastSession& session) {
    heldAtEnd_.reset();
    const auto client = session.remoteMediaClient();
    if (!client || !client->mediaStatus()) return;
    const auto& status = *client->mediaStatus();
    const auto* cast = castFor(status);
    if (!cast || (status.playerState != sdk::CastMediaPlayerStatePlaying &&
                  status.playerState != sdk::CastMediaPlayerStatePaused &&
                  status.playerState != sdk::CastMediaPlayerStateBuffering))
        return;
    HeldAtEnd held{cast->first, client->approximateStreamPosition(), {}, 0};
    auto radio = VTOStreamerSession::sharedInstance()->radio();
    if (radio && radio->originalStreamURL() &&
        castIdentity(radio->station(), radio->podcastEpisode(), *radio->originalStreamURL()) == held.identity) {
        held.radio = radio;
        held.playedHere = radio->playedSeconds();
    }
    heldAtEnd_ = std::move(held);
}

void GoogleCastManager::storeStation(const ns::Value& station, std::int64_t episode, const std::string& url) {
    streamBestUrl_ = url;
    castIdentity_ = castIdentity(station, episode, url);
    contentType_ = contentTypeFor(station, episode, url);
    if (!contentType_ || contentType_->empty()) contentType_ = contentTypeFromAddress(url);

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
}

void GoogleCastManager::pause(bool endsListening) {
    appPlays_ = false;
    if (followingReceiver_) return;
    wantsPlay_ = false;
    const bool asked = askReceiver(false);
    pauseEndingListening_ = asked && endsListening ? playbackRequest_ : nullptr;
}

bool GoogleCastManager::askReceiver(bool play) {
    auto session = currentSession();
    const auto client = session ? session->remoteMediaClient() : nullptr;
    if (!client) return false;
    followPlaybackRequest(play ? client->play() : client->pause());
    return true;
}

void GoogleCastManager::followPlaybackRequest(sdk::CastRequestPtr request) {
    playbackRequest_ = std::move(request);
    playbackOutcome_.reset();
    playbackRequest_->setDelegate(weak_from_this());
}

void GoogleCastManager::stopWhatPlaysOn(sdk::RemoteMediaClient& client, const std::string& deviceName) {
    pauseEndingListening_.reset();
    ns::Log::info("cast", ns::quotedInLog(deviceName) + " plays on after the sleep timer's pause; its media is stopped");
    followPlaybackRequest(client.stop());
}

void GoogleCastManager::loadStreamOnDevice(double position) {
    auto session = currentSession();
    sdk::CastMediaMetadata metadata(sdk::CastMediaMetadataTypeMusicTrack);
    metadata.setString(stationName_.value_or(""), sdk::kCastMetadataKeyTitle);
    if (!session || session->connectionState() == sdk::CastConnectionStateDisconnected) return;
    if (stationLogoUrl_) metadata.addImage(sdk::CastImage(*stationLogoUrl_, 175, 175));
    sdk::CastMediaInformation info;
    info.contentID = streamBestUrl_.value_or("");
    // A station is a live stream with no end; an episode is a file the
    // receiver may buffer and seek in.
    info.streamType = isPodCast_ ? sdk::CastMediaStreamTypeBuffered : sdk::CastMediaStreamTypeLive;
    info.contentType = contentType_.value_or("");
    info.metadata = metadata;
    info.streamDuration = 0;
    info.customData = customData(castIdentity_);
    if (auto client = session->remoteMediaClient()) {
        sdk::CastMediaQueueItemBuilder builder;
        builder.setMediaInformation(info);
        builder.setAutoplay(true);
        const int repeatMode = client->mediaStatus() ? client->mediaStatus()->queueRepeatMode : sdk::CastMediaRepeatModeOff;
        // The load is the latest request: a play or pause failed before it
        // says nothing of what the receiver does with it.
        playbackRequest_.reset();
        playbackOutcome_.reset();
        loadOutcome_.reset();
        rememberCast(castIdentity_, stationStatus_);
        loadRequest_ = client->queueLoadItems({builder.build()}, 0, position, repeatMode, ns::Value());
        loadRequest_->setDelegate(weak_from_this());
        loadsSent_.emplace_back(loadRequest_->requestID(), castIdentity_);
        if (loadsSent_.size() > kRememberedCasts) loadsSent_.erase(loadsSent_.begin());
        // A receiver in this process answers within the send, before the
        // load was noted.
        if (loadRequest_->isFinished() && client->mediaStatus()) noteMediaSession(*client->mediaStatus());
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

void GoogleCastManager::sessionManagerDidStartCastSession(sdk::CastSessionManager&, const sdk::CastSessionPtr& session) {
    // Every status of the session is followed, another sender's doing too.
    if (session && session->remoteMediaClient()) session->remoteMediaClient()->addListener(weak_from_this());
    // Media sessions are the receiver application's: a new one numbers
    // them afresh.
    loadsSent_.clear();
    loadedSessions_.clear();
    recordedCast_.reset();
    pauseEndingListening_.reset();
    // The stored station moves to the receiver, which plays it; with none
    // chosen in this run, what this home cast before may still play there.
    if (stationStatus_.isDictionary() && handlePlay(stationStatus_, true))
        wantsPlay_ = true;
    else if (session)
        readRecordedCast(*session);
    heldAtEnd_.reset();
    clickEvent("Connect");
}

void GoogleCastManager::sessionManagerDidEndSession(sdk::CastSessionManager&, const sdk::CastSessionPtr& session,
                                                    const std::optional<ns::Error>& error) {
    if (session) noteWhereTheReceiverStood(*session);
    recordedCast_.reset();
    // Ended by the listener, the receiver application stopped: nothing of
    // this home's is left there to take back.
    if (!error) forgetRecordedCast();
    restoreDeviceVolume();
    clickEvent("Disconnect");
    if (error) clickEvent("Error: " + std::to_string(error->code()));
}

void GoogleCastManager::sessionManagerDidFailToStartSession(sdk::CastSessionManager&, const sdk::CastSessionPtr&,
                                                            const ns::Error& error) {
    clickEvent("Error: " + std::to_string(error.code()));
}

void GoogleCastManager::requestDidComplete(sdk::CastRequest& request) { requestEnded(request, 0); }

void GoogleCastManager::requestDidFailWithError(sdk::CastRequest& request, const ns::Error& error) {
    clickEvent("Error: " + std::to_string(error.code()));
    // A request replaced by a later one, or ended with the session, leaves
    // nothing to follow.
    if (error.code() == sdk::CastErrorCodeCancelled) return;
    requestEnded(request, error.code());
}

void GoogleCastManager::requestEnded(const sdk::CastRequest& request, long outcome) {
    if (&request == loadRequest_.get())
        loadOutcome_ = outcome;
    else if (&request == playbackRequest_.get())
        playbackOutcome_ = outcome;
    else
        return;
    followSoon();
}

void GoogleCastManager::remoteMediaClientDidUpdateMediaStatus(sdk::RemoteMediaClient&,
                                                              const std::optional<sdk::CastMediaStatus>& status) {
    if (status) noteMediaSession(*status);
    followSoon();
}

void GoogleCastManager::followSoon() {
    // On the next turn, once for any number of statuses: the router acts on
    // the same request after this manager, and an answer may come within
    // the send.
    if (followScheduled_) return;
    followScheduled_ = true;
    std::weak_ptr<GoogleCastManager> weak = weak_from_this();
    ns::RunLoop::main().post([weak] {
        if (auto self = weak.lock()) self->followReceiver();
    });
}

GoogleCastManager::CastIdentity GoogleCastManager::castIdentity(const ns::Value& station, std::int64_t episode,
                                                                const std::string& url) {
    return {url, PlayRequest(station).uidText(), episode};
}

ns::Value GoogleCastManager::customData(const CastIdentity& identity) {
    return ns::Value::dict({{"stationId", identity.station}, {"podcastEpisode", static_cast<long long>(identity.episode)}});
}

bool GoogleCastManager::holds(const sdk::CastMediaStatus& status, const CastIdentity& identity) const {
    if (status.contentID != identity.url) return false;
    const ns::Value custom = status.mediaInformation ? status.mediaInformation->customData : ns::Value();
    if (const ns::Value* station = custom.find("stationId"); station && station->isString())
        return *station->getString() == identity.station &&
               custom.get("podcastEpisode").getInt().value_or(VTORadioStreamer::kNoPodcastEpisode) == identity.episode;
    // A receiver that drops the custom data: the media session our load's
    // answer named is that load's.
    for (const auto& [session, loaded] : loadedSessions_)
        if (session == status.mediaSessionID) return loaded == identity;
    return true;
}

void GoogleCastManager::noteMediaSession(const sdk::CastMediaStatus& status) {
    // A load answered after its bound counts too: the receiver took it,
    // whatever the application showed meanwhile.
    if (status.requestID == 0 || status.mediaSessionID == 0) return;
    const auto it = std::find_if(loadsSent_.begin(), loadsSent_.end(),
                                 [&](const auto& load) { return load.first == status.requestID; });
    if (it == loadsSent_.end()) return;
    const CastIdentity identity = it->second;
    loadsSent_.erase(it);
    std::erase_if(loadedSessions_, [&](const auto& entry) { return entry.first == status.mediaSessionID; });
    loadedSessions_.emplace_back(status.mediaSessionID, identity);
    if (loadedSessions_.size() > kRememberedCasts) loadedSessions_.erase(loadedSessions_.begin());
}

void GoogleCastManager::rememberCast(const CastIdentity& identity, const ns::Value& request) {
    std::erase_if(cast_, [&](const auto& entry) { return entry.first == identity; });
    cast_.emplace_back(identity, request);
    if (cast_.size() > kRememberedCasts) cast_.erase(cast_.begin());
}

const std::pair<GoogleCastManager::CastIdentity, ns::Value>* GoogleCastManager::castFor(
    const sdk::CastMediaStatus& status) const {
    for (auto it = cast_.rbegin(); it != cast_.rend(); ++it)
        if (holds(status, it->first)) return &*it;
    return nullptr;
}

void GoogleCastManager::followReceiver() {
    followScheduled_ = false;
    // What is on its way decides: the application shows what it asked for
    // until the receiver has answered.
    if ((loadRequest_ && !loadRequest_->isFinished()) || (playbackRequest_ && !playbackRequest_->isFinished())) return;
    auto session = currentSession();
    const auto client = session ? session->remoteMediaClient() : nullptr;
    if (!client || session->connectionState() != sdk::CastConnectionStateConnected) return;
    ReceiverState receiver;
    receiver.loadOutcome = std::exchange(loadOutcome_, std::nullopt);
    receiver.playbackOutcome = std::exchange(playbackOutcome_, std::nullopt);
    const auto& status = client->mediaStatus();
    if (status && status->playerState == sdk::CastMediaPlayerStateUnknown) return;
    // The first status of a session that this home's record names: the
    // media it cast before, still held there, is the application's again.
    const bool takenBack = recordedCast_ && takeBack(status);
    if (status) recordCast(*session, *status);
    // Only media this application cast is its to show: the receiver may
    // play another sender's, or nothing.
    receiver.state = status ? status->playerState : int(sdk::CastMediaPlayerStateIdle);
    const auto* cast = status ? castFor(*status) : nullptr;
    receiver.held = cast ? &cast->second : nullptr;
    receiver.heldIdentity = cast ? &cast->first : nullptr;
    // Played to its end: the listener's play is over, and nobody stopped it.
    if (status && status->playerState == sdk::CastMediaPlayerStateIdle &&
        status->idleReason == sdk::CastMediaPlayerIdleReasonFinished)
        wantsPlay_ = false;
    receiver.plays = receiver.held && (receiver.state == sdk::CastMediaPlayerStatePlaying ||
                                       receiver.state == sdk::CastMediaPlayerStateBuffering ||
                                       receiver.state == sdk::CastMediaPlayerStateLoading);
    // The sleep timer's pause did not silence it (refused, unanswered, or
    // answered still playing): the listener asleep is not to be woken by
    // it, nor the application to follow it back.
    if (receiver.plays && pauseEndingListening_ && pauseEndingListening_ == playbackRequest_) {
        stopWhatPlaysOn(*client, session->deviceName());
        return;
    }
    // Another station than the one shown, if only on the same address.
    receiver.otherStation = cast && !(cast->first == castIdentity_);
    if (!receiver.otherStation && !takenBack && receiver.plays == appPlays_) return;
    const std::string shown = stationName_.value_or("");
    const ns::Value held = receiver.held ? *receiver.held : ns::Value();
    followingReceiver_ = true;
    auto& center = ns::NotificationCenter::defaultCenter();
    if (receiver.otherStation || takenBack) {
        // Back to the station the receiver still plays.
        adoptRequest(held);
        if (receiver.plays)
            center.post(kPlayNotification, this, held);
        else
            showPaused(held);
    } else if (receiver.plays) {
        center.post(kPlayNotification, this, stationStatus_);
    } else {
        center.post(kPauseNotification, this);
    }
    followingReceiver_ = false;
    tell(session->deviceName(), shown, receiver);
}

void GoogleCastManager::adoptRequest(const ns::Value& info) {
    const auto request = PlayRequest::fromUserInfo(info, PlayRequest::Report::Quiet);
    if (!request) return;
    const std::int64_t episode = request->podcastEpisode().value_or(VTORadioStreamer::kNoPodcastEpisode);
    const auto url = VTORadioStreamer::streamURLForStation(request->station(), episode);
    if (!url) return;
    stationStatus_ = info;
    const auto type = request->station().valueForKey("type");
    isPodCast_ = type && type->asInt() == 1;
    storeStation(request->station(), episode, *url);
}

void GoogleCastManager::showPaused(const ns::Value& info) {
    appPlays_ = false;
    const auto request = PlayRequest::fromUserInfo(info, PlayRequest::Report::Quiet);
    if (!request) return;
    // A play then a pause would start the local stream for a moment, count
    // as a play and leave the play buttons waiting for it: the session's
    // radio for the station, not played, is what the receiver holds.
    auto radio = VTOStreamerSession::sharedInstance()->radioWithStation(request->station(), request->podcastEpisodeOrNone());
    if (radio && radio->playState() != kRadioStateStopped) ns::NotificationCenter::defaultCenter().post(kPauseNotification, this);
}

void GoogleCastManager::tell(const std::string& deviceName, const std::string& shown, const ReceiverState& receiver) {
    const bool stationGone = receiver.otherStation || !receiver.held;
    const auto failed = [](const std::optional<long>& outcome) { return outcome && *outcome != 0; };
    const auto unanswered = [](const std::optional<long>& outcome) { return outcome == sdk::CastErrorCodeTimeout; };
    // The listener's words, and the log's.
    const char* key = nullptr;
    const char* logged = nullptr;
    const auto say = [&](const char* k, const char* l) {
        key = k;
        logged = l;
    };
    // The receiver came round to what the listener asked last (a load
    // answered after its bound, a pause after the application gave up on
    // it, an episode played to its end): nothing went against them.
    if (receiver.heldIdentity && *receiver.heldIdentity == askedIdentity_ && receiver.plays == wantsPlay_) return;
    std::string station = shown;
    if (stationGone && failed(receiver.loadOutcome)) {
        // The station asked for last never reached the receiver.
        if (unanswered(receiver.loadOutcome))
            say("vto_msg_error_castLoadUnanswered", "did not answer the load of");
        else
            say("vto_msg_error_castLoadRefused", "could not play");
    } else if (receiver.plays && !wantsPlay_) {
        station = stationName_.value_or("");
        if (unanswered(receiver.playbackOutcome))
            say("vto_msg_error_castPauseUnanswered", "did not answer the pause of");
        else if (receiver.playbackOutcome)  // refused, or answered with a status that plays on
            say("vto_msg_error_castPauseRefused", "did not pause");
        else
            say("vto_msg_error_castResumedOnReceiver", "plays again");
    } else if (!receiver.plays && wantsPlay_) {
        if (unanswered(receiver.playbackOutcome))
            say("vto_msg_error_castPlayUnanswered", "did not answer the play of");
        else if (receiver.playbackOutcome)
            say("vto_msg_error_castPlayRefused", "did not play");
        else if (receiver.loadOutcome && !stationGone)  // taken, but not played
            say("vto_msg_error_castLoadRefused", "could not play");
        else if (receiver.held && receiver.state == sdk::CastMediaPlayerStatePaused)
            say("vto_msg_error_castPausedOnReceiver", "paused");
        else
            say("vto_msg_error_castStoppedOnReceiver", "stopped playing");
    } else if (receiver.otherStation && wantsPlay_) {
        say("vto_msg_error_castStoppedOnReceiver", "stopped playing");
    }
    // Otherwise the receiver went the listener's way: nothing to say.
    if (!key) return;
    const std::string message = ns::localizedFormatv(key, ns::shownInSentence(deviceName), ns::shownInSentence(station));
    ns::Log::warning("cast", ns::quotedInLog(deviceName) + " " + logged + " " + ns::quotedInLog(station) +
                                 "; the app follows what it does");
    ns::NotificationCenter::defaultCenter().post(kCastPlaybackRefusedNotification, this,
                                                 ns::Value::dict({{"message", message}}));
}

}  // namespace vantuo
