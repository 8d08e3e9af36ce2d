/*
 * Builds a streamer for one station or podcast episode and layers logging, a start time-out, title
 * pacing, song pushes and lock-screen information over VTOStreamer's engine callbacks.
 * initWithStation picks the address, sets up the engine radio, creates the play logger with that
 * radio, and then setupSignals2 merges the streamer's own play-state subject into the play-state
 * signal and builds two pacers that hold the streamer weakly. radioStateChanged acts on the new
 * play state first and reports to the logger last, so the retry test and the time-out length still
 * see the counter from before this report. Web calls go through a replaceable process-wide
 * services record.
 */
#include "playback/VTORadioStreamer.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "media/NowPlayingInfoCenter.h"
#include "model/EntityManager.h"
#include "model/VTOPodcastEpisode.h"
#include "model/VTOStation.h"
#include "playback/VTOPlayLogger.h"
#include "playback/VTOStreamerSession.h"
#include "service/VTOStationStore.h"
#include "system/NSBundle+Radio.h"

namespace vantuo {

namespace {

std::mutex g_servicesMutex;
std::optional<VTORadioStreamerServices> g_services;

VTORadioStreamerServices defaultStreamerServices() {
    VTORadioStreamerServices s;
    s.pushPlayingSong = [](const std::optional<std::string>& subdomain, const std::optional<std::string>& song) {
        return VTOStationStore::sharedStore()->pushPlayingSongWithSubDomain(subdomain, song);
    };
    s.fetchStationLogo = [](const std::optional<ns::URL>& url) {
        return VTOStationStore::sharedStore()->fetchStationLogo(url);
    };
    return s;
}

// Only a string value comes through; a number or any other type reads as absent.
std::optional<std::string> stringOf(const std::optional<ns::Value>& value) {
    if (!value) return std::nullopt;
    if (const auto* s = value->getString()) return *s;
    return std::nullopt;
}

// The service refuses further titles from this station with these codes.
bool isPushRefusal(const ns::Value& reply) {
    // The code counts whether it comes as text or as a number, so "200", 200 and 200.0 all refuse;
    // any other value is no refusal.
    const ns::Value code = reply.get("errorCode");
    if (const auto* text = code.getString()) return *text == "200" || *text == "300";
    if (code.isInteger() || code.isDouble()) {
        const double number = code.asDouble();
        return number == 200 || number == 300;
    }
    return false;
}

}  // namespace

void VTORadioStreamer::setServices(VTORadioStreamerServices services) {
    std::lock_guard lock(g_servicesMutex);
    // A record with at least one function is completed from the defaults, so a partial record
    // still works. A record with neither function removes the installed one, and the defaults
    // apply again.
    if (services.pushPlayingSong || services.fetchStationLogo) {
        auto defaults = defaultStreamerServices();
        if (!services.pushPlayingSong) services.pushPlayingSong = defaults.pushPlayingSong;
        if (!services.fetchStationLogo) services.fetchStationLogo = defaults.fetchStationLogo;
        g_services = std::move(services);
    } else {
        g_services.reset();
    }
}

VTORadioStreamerServices VTORadioStreamer::services() {
    std::lock_guard lock(g_servicesMutex);
    // Without an installed record, a fresh default record is built on each call.
    return g_services ? *g_services : defaultStreamerServices();
}

std::optional<std::string> VTORadioStreamer::streamURLForStation(const ns::Value& station, std::int64_t podcastEpisode) {
    // For a VTOStation object, an explicit episode index picks that episode's streamUrl, and a
    // podcast without one takes the first episode. A live station takes the first stream whose
    // content type, lowercased, does not start with "video"; a missing type counts as empty and
    // passes.
    if (auto object = station.getObjectAs<VTOStation>()) {
        const auto& episodes = object->podcastEpisodes();
        if (podcastEpisode != kNoPodcastEpisode) {
            // Callers take the index from these records; one beyond them
            // has no address.
            if (podcastEpisode < 0 || static_cast<std::size_t>(podcastEpisode) >= episodes.size()) return std::nullopt;
            return stringOf(episodes[static_cast<std::size_t>(podcastEpisode)].valueForKey("streamUrl"));
        }
        if (object->type() == VTOStationTypePodcast) {
            if (episodes.empty()) return std::nullopt;
            return stringOf(episodes.front().valueForKey("streamUrl"));
        }
        for (const auto& stream : object->streams()) {
            std::string type = stream.contentType().value_or("");
            std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
            if (type.rfind("video", 0) != 0) return stream.streamUrl();
        }
        return std::nullopt;
    }
    // A dictionary station takes the streamURL of its last stream and ignores the episode index.
    const ns::Value streams = station.get("streams");
    if (const auto* list = streams.getArray(); list && !list->empty()) {
        return stringOf(list->back().valueForKey("streamURL"));
    }
    return std::nullopt;
}

std::shared_ptr<VTORadioStreamer> VTORadioStreamer::initWithStation(const ns::Value& station,
                                                                    std::int64_t podcastEpisode) {
    // make_shared cannot reach the protected constructor, so the shared_ptr is built from new.
    std::shared_ptr<VTORadioStreamer> streamer(new VTORadioStreamer());
    streamer->station_ = station;
    streamer->podcastEpisode_ = podcastEpisode;
    streamer->streamURL_ = streamURLForStation(station, podcastEpisode);
    std::optional<ns::URL> url;
    if (streamer->streamURL_) url = ns::URL::parse(*streamer->streamURL_);
    streamer->initWithURLSteps(url);
    // The logger keeps the radio it is handed, so it must be created after initWithURLSteps has
    // made that radio.
    streamer->playLogger_ = VTOPlayLogger::initWithRadio(streamer->qzRadio(), station);
    streamer->pushSongInfo_ = true;
    // setupSignals2 calls shared_from_this, so it can only run once the shared_ptr owns the
    // streamer.
    streamer->setupSignals2();
    return streamer;
}

VTORadioStreamer::~VTORadioStreamer() {
    timeoutDisposable_.dispose();
}

void VTORadioStreamer::setupSignals2() {
    // The streamer's own reports (the error from play() without a radio, and the error after a
    // time-out) join the inherited play states. replayLast gives late subscribers the newest
    // state.
    playStateSignal_ = rx::merge(playStateSignal_, rx::Signal<int>(playStateSubject_)).replayLast();

    std::weak_ptr<VTOStreamer> weakSelf = weak_from_this();
    std::weak_ptr<VTORadioStreamer> weakRadioSelf = std::static_pointer_cast<VTORadioStreamer>(shared_from_this());
    // Returning false leaves the title unsent: the streamer is gone, song pushes were turned off,
    // or there is no station.
    songPushPace_.emplace(kSongPushInterval, [weakRadioSelf](std::optional<std::string> title) {
        auto self = weakRadioSelf.lock();
        // A refusal that came during a pause stands for the held title too.
        if (!self || !self->pushSongInfo_ || self->station_.isNull()) return false;
        self->pushSong(title);
        return true;
    });
    titlePace_.emplace(kShownTitleInterval, [weakRadioSelf](std::shared_ptr<QZRadio> radio) {
        auto self = weakRadioSelf.lock();
        if (!self) return false;
        self->showTitleOf(radio);
        return true;
    });
    // Unplugged headphones pause playback, and the subscription ends when the streamer's lifetime
    // does.
    VTOStreamerSession::sharedInstance()->headphonesUnpluggedSignal().takeUntil(lifetime_.ended()).subscribe(
        [weakSelf](const rx::Unit&) {
            if (auto self = weakSelf.lock()) self->pause();
        });

    // A podcast shows the episode title sent on connecting; a live station shows in-band titles
    // with repeats dropped.
    if (isPodcast()) {
        titleSignal_ = podcastTitleSubject_;
    } else {
        titleSignal_ = rx::Signal<std::optional<std::string>>(shownTitles_).distinctUntilChanged().replayLast();
    }
}

bool VTORadioStreamer::isPodcast() const {
    const auto type = station_.valueForKey("type");
    return type && type->asInt() == VTOStationTypePodcast;
}

std::optional<std::string> VTORadioStreamer::stationString(std::string_view key) const {
    return stringOf(station_.valueForKey(key));
}

void VTORadioStreamer::play() {
    // Without an engine radio the error state goes straight onto the play-state signal; the play
    // logger is not told.
    if (!qzRadio()) {
        playStateSubject_.sendNext(kRadioStateError);
        return;
    }
    VTOStreamer::play();
}

bool VTORadioStreamer::isEqual(const VTORadioStreamer& other) const {
    return station_ == other.station_ && podcastEpisode_ == other.podcastEpisode_;
}

bool VTORadioStreamer::isRadioStreamError(int error) {
    switch (error) {
        case kRadioErrorPlaylistParsing:
        case kRadioErrorFileStreamOpen:
        case kRadioErrorDecoding:
        case kRadioErrorHostNotReachable: return true;
        default: return false;
    }
}

double VTORadioStreamer::timeout() const {
    // Before any connecting report (counter -1) the base is 30 s, otherwise 20 s. A 15 s buffer
    // adds (0.5 - 0.1) * 80 = 32 for a total of 52 s, while a buffer of 3 s or less adds nothing.
    // The sum is computed in float.
    const float base = playLogger_ && playLogger_->reconnectCounter() == -1 ? 30.0f : 20.0f;
    const float extra = (static_cast<float>(bufferInSeconds()) / 30.0f - 0.1f) * 80.0f;
    return static_cast<double>(base + std::max(extra, 0.0f));
}

void VTORadioStreamer::radioStateChanged(const std::shared_ptr<QZRadio>& radio) {
    VTOStreamer::radioStateChanged(radio);
    if (!radio) return;
    // The switch reads playState() after the base class has handled the report.
    switch (playState()) {
        case kRadioStateError:
            // Counter 0 means exactly one connecting report so far. Returning before the logger
            // sees the error posts no failure, and the retry's connecting report makes the counter
            // 1, so a second failure falls through to the overlay and the log.
            if (playLogger_->reconnectCounter() == 0) {
                // The first connection failed: try once more without
                // troubling the listener or the log.
                play();
                return;
            }
            if (isRadioStreamError(radio->radioError())) {
                ns::Dictionary info;
                info[kNotificationOverlayMessageKey] = ns::Value(ns::localized("vto_msg_error_stream_status_is_invalid"));
                ns::NotificationCenter::defaultCenter().post(kErrorNotification, nullptr, ns::Value(std::move(info)));
            }
            break;
        case kRadioStatePlaying:
            timeoutDisposable_.dispose();
            break;
        case kRadioStateConnecting: {
            if (isPodcast()) {
                // The episode title comes from the podcastEpisodes records at this index, 0 when
                // no episode was chosen. An index outside the records, or a record
                // VTOPodcastEpisode rejects, sends no title.
                const std::int64_t index = podcastEpisode_ == kNoPodcastEpisode ? 0 : podcastEpisode_;
                const auto episodes = station_.valueForKey("podcastEpisodes");
                const ns::Array* records = episodes ? episodes->getArray() : nullptr;
                if (records && index >= 0 && static_cast<std::size_t>(index) < records->size()) {
                    if (auto episode = VTOPodcastEpisode::fromJSON((*records)[static_cast<std::size_t>(index)])) {
                        podcastTitleSubject_.sendNext(episode->title());
                        updatePlayingInfoWith(radio, episode->title());
                    }
                }
            }
            // Each connecting report rearms the time-out, so a reconnect gets a fresh timer
            // measured from now, with its length from timeout().
            timeoutDisposable_.dispose();
            armTimeout();
            break;
        }
        default:
            break;
    }
    // Reported last, so the logger's counter changes only after this method has read it.
    playLogger_->radioStateChanged();
}

void VTORadioStreamer::armTimeout() {
    std::weak_ptr<VTORadioStreamer> weakSelf = std::static_pointer_cast<VTORadioStreamer>(shared_from_this());
    // When the timer fires, only a streamer still connecting or buffering is paused. Once the play
    // state then reaches stopped, the logger records the time-out and the error state is sent, so
    // the error follows the pause's stopped state. take(1) limits this to one stopped report.
    timeoutDisposable_ = rx::timer(timeout()).subscribe([weakSelf](const ns::Date&) {
        auto self = weakSelf.lock();
        if (!self) return;
        const int state = self->playState();
        if (state != kRadioStateConnecting && state != kRadioStateBuffering) return;
        self->pause();
        self->playStateSignal()
            .filter([](int s) { return s == kRadioStateStopped; })
            .take(1)
            .subscribe([weakSelf](int) {
                auto streamer = weakSelf.lock();
                if (!streamer) return;
                streamer->playLogger_->timeout();
                streamer->playStateSubject_.sendNext(kRadioStateError);
            });
    });
}

void VTORadioStreamer::radioTitleChanged(const std::shared_ptr<QZRadio>& radio) {
    VTOStreamer::radioTitleChanged(radio);
    if (!radio) return;
    // Every metadata change offers the raw title to both pacers; they decide when showTitleOf and
    // pushSong run.
    titlePace_->offer(radio);
    songPushPace_->offer(radio->radioTitle());
}

void VTORadioStreamer::pushSong(const std::optional<std::string>& title) {
    std::weak_ptr<VTORadioStreamer> weakSelf = std::static_pointer_cast<VTORadioStreamer>(shared_from_this());
    // A refusal code or any error turns song pushes off for the rest of this streamer's life;
    // nothing here sets pushSongInfo_ back to true.
    services()
        .pushPlayingSong(stationString("subdomain"), title)
        .subscribe(
            [weakSelf](const ns::Value& reply) {
                if (!isPushRefusal(reply)) return;
                if (auto self = weakSelf.lock()) self->pushSongInfo_ = false;
            },
            [weakSelf](const ns::Error&) {
                if (auto self = weakSelf.lock()) self->pushSongInfo_ = false;
            });
}

void VTORadioStreamer::showTitleOf(const std::shared_ptr<QZRadio>& radio) {
    updatePlayingInfoWith(radio);
    // For a podcast the title signal carries the episode title, so only a live station forwards
    // the in-band title.
    if (!isPodcast()) shownTitles_.sendNext(radio->radioTitle());
}

void VTORadioStreamer::updatePlayingInfoWith(const std::shared_ptr<QZRadio>& radio) {
    if (!radio) return;
    // The radio's title as it stands once the logo has come.
    setNowPlayingInfoOnceLogoArrives([radio] { return radio->radioTitle(); });
}

void VTORadioStreamer::updatePlayingInfoWith(const std::shared_ptr<QZRadio>& radio,
                                             const std::optional<std::string>& title) {
    if (!radio) return;
    // The title is captured now, not read from the radio when the logo comes.
    setNowPlayingInfoOnceLogoArrives([title] { return title; });
}

void VTORadioStreamer::setNowPlayingInfoOnceLogoArrives(std::function<std::optional<std::string>()> title) {
    switch (logoState_) {
        case LogoState::Arrived:
            setNowPlayingInfoWithName(stationString("name"), title(), logo_);
            return;
        case LogoState::Fetching:
            // Only the newest waiting title is kept; it replaces any earlier one.
            titleAwaitingLogo_ = std::move(title);
            return;
        case LogoState::NotAsked:
            break;
    }
    // The first title starts the logo fetch. A missing or unparsable logo175URL is passed as an
    // empty URL, and whatever result comes back is handled the same way.
    logoState_ = LogoState::Fetching;
    titleAwaitingLogo_ = std::move(title);
    std::optional<ns::URL> logo;
    if (auto text = stationString("logo175URL")) logo = ns::URL::parse(*text);
    // A streamer let go before its logo came shows nothing: another
    // station's information stands by then.
    std::weak_ptr<VTORadioStreamer> weakSelf = std::static_pointer_cast<VTORadioStreamer>(shared_from_this());
    services()
        .fetchStationLogo(logo)
        .deliverOnMain()
        .subscribe(
            [weakSelf](const ui::UIImagePtr& image) {
                if (auto self = weakSelf.lock()) self->logoArrived(image);
            },
            [weakSelf](const ns::Error&) {
                if (auto self = weakSelf.lock()) self->logoArrived(nullptr);
            });
}

void VTORadioStreamer::logoArrived(const ui::UIImagePtr& logo) {
    // Only the first result of the fetch counts. The state then stays Arrived, and a failed fetch
    // leaves logo_ null, so later titles show without artwork.
    if (logoState_ != LogoState::Fetching) return;
    logoState_ = LogoState::Arrived;
    logo_ = logo;
    // The title is moved out and the member cleared explicitly, so no waiting title is left
    // behind.
    auto title = std::move(titleAwaitingLogo_);
    titleAwaitingLogo_ = nullptr;
    if (title) setNowPlayingInfoWithName(stationString("name"), title(), logo_);
}

void VTORadioStreamer::setNowPlayingInfoWithName(const std::optional<std::string>& name,
                                                 const std::optional<std::string>& title,
                                                 const ui::UIImagePtr& image) {
    if (!name || !title) return;
    ns::Dictionary info;
    info[media::MPMediaItemPropertyAlbumTitle] = ns::Value(*name);
    // The artist field carries the app's bundle name.
    info[media::MPMediaItemPropertyArtist] = ns::Value(vantuo::vto_bundleName());
    info[media::MPMediaItemPropertyTitle] = ns::Value(*title);
    if (image) {
        // The artwork reports the image's point size and returns the same image for any size asked
        // of it.
        auto artwork = std::make_shared<media::MPMediaItemArtwork>(
            media::MediaSize{image->pointWidth(), image->pointHeight()},
            [image](media::MediaSize) -> ns::ObjectPtr { return image; });
        info[media::MPMediaItemPropertyArtwork] = ns::Value(ns::ObjectPtr(artwork));
    }
    media::NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(std::move(info));
    // Posted only after the information was set; titles without a name or title above post
    // nothing.
    ns::NotificationCenter::defaultCenter().post(kNowPlayingInfoUpdatedNotification);
}

}  // namespace vantuo
