#pragma once

#include <iosfwd>
#include <string>

#include "app/PlayCommand.h"

namespace vantuo::app {

// `vantuo play --station ID`: the road of one play request, as a list's play
// button takes it. Sets up the application's services (AppServices), fetches
// the station through the station store from the web service the
// environment names, has the REST client bring the local store's copy up to
// date, posts "VTOPlayNotification" with the station and lets the router,
// the streamer session, the radio streamer and the engine play it. Prints
// the station's name, each "StreamChanged" status of its stream, each new
// title, each lock-screen now-playing title and any message or alert meant
// for the listener, until Ctrl-C, the time limit, the end of the stream or
// an error.
//
// Exit status: 0 for a stop or the end of the stream; 1 when the service
// cannot be reached, does not know the station, the station may not be
// played or has no stream, or the stream fails; 2 for an id that is no
// number or an unknown output.
int runStationPlay(const PlayOptions& options, std::ostream& out, std::ostream& err);

// Seconds the service has to answer the station request.
inline constexpr double kStationRequestSeconds = 20;
// Seconds the local store's copy may take to arrive before playback starts
// without it (its play status is then not kept).
inline constexpr double kStoreCopySeconds = 5;

}  // namespace vantuo::app
