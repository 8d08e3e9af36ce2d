#pragma once

#include <functional>
#include <optional>
#include <string>

#include "data/ManagedObject.h"
#include "model/PlayRequest.h"
#include "playback/VTOPlayInfo.h"
#include "rx/Disposable.h"

namespace ui {
class UIView;
}

namespace vantuo {

// Posts "VTOStationTapNotification" for a stored station: the tapped view as
// object, the station's dictionary under "station" (empty without one).
void postStationTapNotification(const ui::UIView* sender, const cd::ManagedObjectPtr& station);

// The rows of the stored lists open the page of the whole station: the
// opener the application installs fetches it by its subdomain first (a
// stored record lacks its genres and description). Without an opener, or
// for a station without a subdomain, the stored station's tap is posted.
using StoredStationPageOpener = std::function<void(const std::string& subdomain)>;
void setStoredStationPageOpener(StoredStationPageOpener opener);
void openStoredStationPage(const ui::UIView* sender, const cd::ManagedObjectPtr& station);

// A play button's request for a stored station, from the play-info that
// `build` makes. When none can be made, the listener is told why (once:
// the play-info itself tells of a station without an address) and the
// station shows the error, so that no button waits for a play that was
// never asked for.
std::optional<PlayRequest> playButtonRequest(const cd::ManagedObject& station,
                                             const std::function<std::optional<VTOPlayInfo>()>& build);

// A stored podcast plays as its own page plays it. The stored row knows
// neither its episodes nor their titles until an import brought them (a
// card of a new home never had them), so the whole record is asked for
// and, once it came, played: its latest episode, under that episode's
// title. Only an answer for the podcast asked for, with an episode, plays;
// anything else is told as a podcast that cannot play now, and the podcast
// shows the error. Disposing drops the answer (the listener asked for
// something else meanwhile).
rx::Disposable playWholePodcast(const cd::ManagedObject& podcast, const void* sender);

// Pauses the podcast's episode on air, whether or not the store holds it;
// false when the radio is not the podcast's.
bool pausePodcastOnAir(const cd::ManagedObject& podcast, const void* sender);

}  // namespace vantuo
