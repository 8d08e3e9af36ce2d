// Kept apart from PlayCommand.cpp, so that the address road links without the
// station road's services (the stream engine's own tests and tools).
#include "app/PlayCommand.h"
#include "app/StationPlayCommand.h"

namespace vantuo::app {

int runPlay(const PlayOptions& options, std::ostream& out, std::ostream& err) {
    if (!options.stationId.empty()) return runStationPlay(options, out, err);
    return runAddressPlay(options, out, err);
}

}  // namespace vantuo::app
