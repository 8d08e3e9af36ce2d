#include <algorithm>
#include <utility>

#include "foundation/Archive.h"
#include "foundation/Log.h"
#include "foundation/TerminalText.h"
#include "foundation/UserDefaults.h"
#include "mapping/ModelObject.h"
#include "model/PlayRequest.h"
#include "model/VTOStation.h"
#include "playback/GoogleCastManager.h"
#include "playback/VTOPlayInfo.h"
#include "playback/VTORadioStreamer.h"

// The home's record of what this program cast, and taking it back when a
// window opened again finds it still held on the receiver. The program may
// end while the receiver plays on (the window closed, a kill): the record is
// written as the receiver takes each load, not at the end.

namespace vantuo {

namespace {

// The request as the home can keep it: a list row's station carries the
// list it came from (objects no archive holds); the rest is what plays.
std::optional<ns::Data> archivedRequest(const ns::Value& request) {
    ns::Value kept = request;
    if (const ns::Value* station = request.find("station"); station && station->isDictionary()) {
        ns::Value own = *station;
        own.remove(kPlayInfoDataSourceKey);
        kept.set("station", own);
    }
    mapping::registerArchivable<VTOStation>();
    const std::string archive = ns::Archive::encode(kept);
    if (archive.empty()) return std::nullopt;
    return ns::Data(archive.begin(), archive.end());
}

}  // namespace

void GoogleCastManager::recordCast(const sdk::CastSession& session, const sdk::CastMediaStatus& status) {
    // Only media the receiver gave one of this session's loads: another
    // sender's, on the same address or with the same custom data, is not
    // this home's to take back.
    const auto loaded = std::find_if(loadedSessions_.begin(), loadedSessions_.end(),
                                     [&](const auto& entry) { return entry.first == status.mediaSessionID; });
    if (status.mediaSessionID == 0 || loaded == loadedSessions_.end()) return;
    const auto cast = std::find_if(cast_.begin(), cast_.end(), [&](const auto& entry) { return entry.first == loaded->second; });
    if (cast == cast_.end()) return;
    auto key = std::make_tuple(session.device().deviceID, session.sessionID(), status.mediaSessionID, cast->first);
    if (recorded_ == key) return;
    recorded_ = std::move(key);
    const auto request = archivedRequest(cast->second);
    if (!request) {
        ns::Log::info("cast", "what plays on the receiver cannot be kept in the home; a window opened again loads it anew");
        forgetRecordedCast();
        return;
    }
    ns::UserDefaults::standard().set(kCastRecordDefaultsKey,
                                     ns::Value::dict({{"device", session.device().deviceID},
                                                      {"session", session.sessionID()},
                                                      {"mediaSession", static_cast<long long>(status.mediaSessionID)},
                                                      {"request", *request}}));
}

void GoogleCastManager::forgetRecordedCast() {
    recorded_.reset();
    ns::UserDefaults::standard().removeObjectForKey(kCastRecordDefaultsKey);
}

void GoogleCastManager::readRecordedCast(const sdk::CastSession& session) {
    const auto record = ns::UserDefaults::standard().objectForKey(kCastRecordDefaultsKey);
    if (!record || !record->isDictionary()) return;
    // The same receiver, and its application still in the session this home
    // cast to: a launch since (by anyone) starts another.
    const auto* device = record->get("device").getString();
    const auto* castSession = record->get("session").getString();
    const auto mediaSession = record->get("mediaSession").getInt();
    const auto* data = record->get("request").getData();
    if (!device || *device != session.device().deviceID || !castSession || *castSession != session.sessionID() ||
        !mediaSession || !data)
        return;
    mapping::registerArchivable<VTOStation>();
    const auto request = ns::Archive::decode(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    const auto play = request ? PlayRequest::fromUserInfo(*request, PlayRequest::Report::Quiet) : std::nullopt;
    if (!play || !play->isAllowed()) {
        ns::Log::warning("cast", "the home's record of what was cast cannot be read; it is not taken back");
        return;
    }
    const std::int64_t episode = play->podcastEpisode().value_or(VTORadioStreamer::kNoPodcastEpisode);
    const auto url = VTORadioStreamer::streamURLForStation(play->station(), episode);
    if (!url) return;
    recordedCast_ = RecordedCast{castIdentity(play->station(), episode, *url), *request, *mediaSession};
}

bool GoogleCastManager::takeBack(const std::optional<sdk::CastMediaStatus>& status) {
    const auto recorded = std::exchange(recordedCast_, std::nullopt);
    // The media session this home's load opened, with its content: a load
    // by anyone since opened another.
    if (!recorded || !status || status->mediaSessionID != recorded->mediaSession || !holds(*status, recorded->identity))
        return false;
    if (status->playerState == sdk::CastMediaPlayerStateIdle) return false;
    adoptRequest(recorded->request);
    if (!(castIdentity_ == recorded->identity)) return false;
    askedIdentity_ = castIdentity_;
    rememberCast(castIdentity_, stationStatus_);
    loadedSessions_.emplace_back(status->mediaSessionID, castIdentity_);
    wantsPlay_ = status->playerState != sdk::CastMediaPlayerStatePaused;
    silenceDeviceVolume();
    ns::Log::info("cast", "took back " + ns::quotedInLog(stationName_.value_or("")) + ", which this home cast, as " +
                              (wantsPlay_ ? "playing" : "paused"));
    return true;
}

}  // namespace vantuo
