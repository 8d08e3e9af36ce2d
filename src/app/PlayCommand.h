#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace vantuo::app {

// `vantuo play URL [--output alsa|alsa:DEVICE|null|wav:FILE] [--seconds N]` and
// `vantuo play --station ID [--output ...] [--seconds N]`.
struct PlayOptions {
    // Exactly one of the two: an address to play as it stands, or the id of
    // a station to fetch from the web service.
    std::string url;
    std::string stationId;
    // "alsa", "null" or "wav:<path>"; absent: VANTUO_AUDIO_OUTPUT, else ALSA.
    std::optional<std::string> output;
    // Stop after this many seconds; absent or 0: play until Ctrl-C or the
    // end of the stream.
    std::optional<double> seconds;
};

// Reads the arguments after the command's name. On a mistake returns nothing
// and sets `error`.
std::optional<PlayOptions> parsePlayArguments(const std::vector<std::string>& args, std::string& error);

// With a station id: runStationPlay (StationPlayCommand.h). Otherwise plays
// the address through the stream engine on the main run loop, printing
// each state change, the station's name and genre and each new title to
// `out`, until Ctrl-C (SIGINT or SIGTERM), the time limit, the end of the
// stream or an error. Returns the process's exit status: 0 for a stop or the
// end of the stream, 1 for an engine error, 2 for a bad address or output.
int runPlay(const PlayOptions& options, std::ostream& out, std::ostream& err);
// runPlay for an address (no station id): the stream engine alone, without
// the application's services, so a program can link it without them.
int runAddressPlay(const PlayOptions& options, std::ostream& out, std::ostream& err);

// The usage lines of both commands.
const char* playUsage();

}  // namespace vantuo::app
