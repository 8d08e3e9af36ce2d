// Kept apart from PlayCommand.cpp: the terminal program links that file, and
// a reference to the station road from it would pull the application's
// services, and with them the window's libraries, into the terminal program.
#include "app/PlayCommand.h"
#include "app/StationPlayCommand.h"

namespace vantuo::app {

int runPlay(const PlayOptions& options, std::ostream& out, std::ostream& err) {
    if (!options.stationId.empty()) return runStationPlay(options, out, err);
    return runAddressPlay(options, out, err);
}

}  // namespace vantuo::app
