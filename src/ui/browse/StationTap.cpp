/*
 * Turns taps and play-button presses on stored stations into player notifications or a page
 * opening. The page opener is one process-wide function: the application installs it, and a reset
 * registered with SingletonResets clears it again. A row tap uses the opener when the station has
 * a non-empty subdomain and otherwise posts the tap notification. A play button's request is built
 * from play-info; when none comes, an overlay message is shown and the station's stored play
 * status is set to Error. Podcasts are first fetched whole from the station store, then played
 * from the main queue, and a podcast on air is paused by the streamer's own station and episode.
 */
#include "ui/browse/StationTap.h"

#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SingletonResets.h"
#include "model/EntityManager.h"
#include "model/PlayRequest.h"
#include "model/StoredStation.h"
#include "model/VTOStation.h"
#include "playback/NSManagedObject+PlayingInfo.h"
#include "playback/VTORadioStreamer.h"
#include "playback/VTOStreamerSession.h"
#include "service/VTOStationStore.h"
#include "ui/kit/VTOPlayButton.h"
#include "ui/kit/VTOPlayerSupport.h"

namespace vantuo {

namespace {

// A function-local static, so the opener exists on first use whatever the order of static
// initialisation; the reset below sets it back to empty.
StoredStationPageOpener& storedStationPageOpener() {
    static StoredStationPageOpener opener;
    return opener;
}
// The result is kept only so that the registration runs while namespace-scope constants are
// initialised.
const bool kResetStoredStationPageOpener = ns::SingletonResets::add(
    "StationTap.storedStationPageOpener", [] { storedStationPageOpener() = nullptr; });

// The station cannot play now: the listener hears why and its play button
// shows the error rather than waiting for a play that was never asked for.
void showStationCannotPlay(const ns::Value& stationId, const char* message) {
    player::postOverlayMessage(false, ns::localized(message));
    auto manager = EntityManager::sharedInstance();
    if (!manager) return;
    auto context = manager->mainContext();
    auto row = context ? manager->stationWithId(stationId, context, false) : nullptr;
    // A row that already shows Error is not written again; a row that cannot be found still gets
    // the Error status written by id.
    if (row && StoredStation(*row).playStatus() == PlayStatus::Error) return;
    manager->setStreamPlayingStatusForStationId(static_cast<unsigned long>(PlayStatus::Error), stationId);
}

}  // namespace

void setStoredStationPageOpener(StoredStationPageOpener opener) { storedStationPageOpener() = std::move(opener); }

void openStoredStationPage(const ui::UIView* sender, const cd::ManagedObjectPtr& station) {
    const auto subdomain = station ? station->value("subdomain") : ns::Value();
    const auto& open = storedStationPageOpener();
    // Only a non-empty string subdomain goes to the opener; any other station, including a null
    // one, falls through to the tap notification.
    if (open && subdomain.getString() && !subdomain.getString()->empty()) {
        // The call runs on a copy, so an opener that installs another opener while it runs does
        // not replace the function being called.
        const auto opener = open;
        opener(*subdomain.getString());
        return;
    }
    postStationTapNotification(sender, station);
}

void postStationTapNotification(const ui::UIView* sender, const cd::ManagedObjectPtr& station) {
    PlayRequest tap;
    if (station) {
        const auto info = playInfo(*station);
        // With playable info, the tap carries only the request's station part; the rest of the
        // play request is dropped.
        if (auto full = info ? PlayRequest::fromPlayInfo(*info) : std::nullopt) {
            tap = PlayRequest(full->station());
        } else {
            // A station without a stream still has a page to open.
            const auto id = station->value("id");
            // A numeric id becomes text through asInt (4711 gives "4711"); a null id gives an
            // empty uid.
            tap = PlayRequest(ns::Value(ns::Dictionary{
                {"uid", ns::Value(id.isNull() ? std::string() : std::to_string(id.asInt()))},
                {"name", station->value("name")},
                {"subdomain", station->value("subdomain")}}));
        }
    }
    tap.post(kStationTapNotification, sender);
}

std::optional<PlayRequest> playButtonRequest(const cd::ManagedObject& station,
                                             const std::function<std::optional<VTOPlayInfo>()>& build) {
    bool told = false;
    std::optional<VTOPlayInfo> info;
    {
        // The token lives only in this block, so the observer is removed right after `build`. Any
        // error notification posted while `build` runs sets `told`, and then the generic message
        // below is not shown on top of it.
        auto listening = ns::NotificationCenter::defaultCenter().addObserver(
            kErrorNotification, nullptr, nullptr, [&told](const ns::Notification&) { told = true; });
        info = build();
    }
    if (auto request = info ? PlayRequest::fromPlayInfo(*info) : std::nullopt) return request;
    if (!told) player::postOverlayMessage(false, ns::localized("vto_msg_error_stream_status_is_invalid"));
    if (StoredStation(station).playStatus() != PlayStatus::Error) {
        if (auto manager = EntityManager::sharedInstance())
            manager->setStreamPlayingStatusForStationId(static_cast<unsigned long>(PlayStatus::Error), station.value("id"));
    }
    return std::nullopt;
}

rx::Disposable playWholePodcast(const cd::ManagedObject& podcast, const void* sender) {
    const ns::Value id = podcast.value("id");
    const std::string subdomain = StoredStation(podcast).subdomain();
    // The id's text is the key when there is an id, else the subdomain; an empty key cannot be
    // asked for and fails at once.
    const std::string key = id.isNull() ? subdomain : id.asString();
    if (key.empty()) {
        showStationCannotPlay(id, "vto_msg_error_stream_status_is_invalid");
        return rx::Disposable();
    }
    return VTOStationStore::sharedStore()->fetchStationInfo(key).deliverOnMain().subscribe(
        [id, subdomain, sender](const std::optional<VTOStation>& record) {
            // The service answers for a key: the answer must be the podcast
            // of the card, with an episode to play.
            const bool same = record && (id.isNull() ? record->subdomain() == subdomain
                                                     : record->uid() == std::optional<std::string>(id.asString()));
            if (!same || record->type() != VTOStationTypePodcast || record->podcastEpisodes().empty()) {
                showStationCannotPlay(id, "vto_msg_error_stream_status_is_invalid");
                return;
            }
            // The record is copied into a shared VTOStation and posted as a play request with the
            // given sender.
            PlayRequest(ns::Value(ns::ObjectPtr(std::make_shared<VTOStation>(*record)))).post(kPlayNotification, sender);
        },
        [id](const rx::Error&) { showStationCannotPlay(id, "vto_msg_error_genericRetry"); });
}

bool pausePodcastOnAir(const cd::ManagedObject& podcast, const void* sender) {
    const auto radio = VTOStreamerSession::sharedInstance()->radio();
    // The radio is matched by comparing the podcast's id with the uid of the station on air; when
    // nothing plays, or another station plays, nothing is posted.
    if (!radio || !VTOPlayButton::isSameStationUid(podcast.value("id"), player::valueOf(radio->station(), "uid")))
        return false;
    // A negative episode means none is on air, so the pause request carries no episode.
    const std::int64_t episode = radio->podcastEpisode();
    PlayRequest(radio->station(), episode < 0 ? std::nullopt : std::optional<std::int64_t>(episode))
        .post(kPauseNotification, sender);
    return true;
}

}  // namespace vantuo
