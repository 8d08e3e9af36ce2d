#pragma once

#include <signal.h>

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/RunLoop.h"
#include "net/Reachability.h"
#include "playback/engine/QZRadio.h"
#include "rx/Pacer.h"

// What the two forms of `vantuo play` share: the sound output, the console
// lines, Ctrl-C on the run loop and the network rule for stations on this
// machine.
namespace vantuo::app {

bool isLoopbackHost(const std::string& host);

// An address as it may be shown: a password in it is removed, in whatever
// form the address was typed ("http://user:secret@host/" shows as
// "http://user@host/", "//user:secret@host/" as "//user@host/").
std::string displayAddress(std::string_view address);

// A sentence a listener understands for the radio's error, ending with the
// code: "cannot reach the station's host (error 10)".
std::string radioErrorSentence(const QZRadio& radio);

// The station road's start time-out for `vantuo play URL`: a stream not
// playing this long after play gives up.
double startTimeoutSeconds(unsigned bufferInSeconds);

// A station on this machine is reachable whatever the internet does: the
// engine asks about the internet before it plays, which a machine without
// any network would deny.
std::shared_ptr<net::ReachabilityBackend> makeLoopbackReachability();

// Chooses the sound output ("alsa", "alsa:DEVICE", "null", "wav:FILE";
// absent: VANTUO_AUDIO_OUTPUT, else ALSA). Without an ALSA device that can
// play, says so on `out` and uses the null output. False (with a message on
// `err`) for an unknown output, and for a WAV file that cannot be written
// (its folder missing or not writable), so that nothing is played for it.
bool configureOutput(const std::optional<std::string>& spec, std::ostream& out, std::ostream& err);
std::string describeOutput();

// Ends the process once the play command is done. Background work still in
// flight (an image download, a settings write, an import) is given up to
// `graceSeconds` to finish while the main run loop keeps serving it; then
// the output is flushed and the process ends without running static
// destructors, which worker threads that are still busy could otherwise find
// destroyed under them.
[[noreturn]] void exitWhenBackgroundWorkIsDone(int status, double graceSeconds = 2.0);

// One line per event, stamped with the seconds since the console was made
// and written at once. Callers quote outside text in it (ns::quotedInLog);
// the whole line is bounded and made terminal-safe (ns::terminalLine).
//
// What a stream may change without bound (its title, which can change in
// every metadata block, a thousand times a second) is said with sayLatest:
// the newest of its kind at most once in kLatestInterval seconds. The first
// goes at once, a later one during the pause is held (a newer one takes its
// place) and said at the pause's end; a held line is said before any other
// line and at sayHeld, so the order of events holds and the last title is
// never lost. A line the same as the last said of its kind is not repeated.
// Main thread only.
class ConsoleLog {
public:
    static constexpr double kLatestInterval = 0.5;

    explicit ConsoleLog(std::ostream& out);
    ConsoleLog(const ConsoleLog&) = delete;
    ConsoleLog& operator=(const ConsoleLog&) = delete;

    void say(const std::string& text);
    // `kind` names what the line stands for ("title"); `text` is the line.
    void sayLatest(const std::string& kind, const std::string& text);
    // Says the held lines now (the run is over).
    void sayHeld();

private:
    struct Latest {
        explicit Latest(std::string k) : kind(std::move(k)) {}
        std::string kind;
        std::string said;
        std::optional<rx::Pacer<std::string>> pace;
    };
    void write(const std::string& text);
    void sayHeldExcept(const Latest* kept);

    std::ostream& out_;
    std::chrono::steady_clock::time_point start_;
    std::vector<std::unique_ptr<Latest>> latest_;
};

// SIGINT, SIGTERM and SIGHUP arrive as a readable descriptor on the main run loop,
// so Ctrl-C stops playback from the main thread like any other event. Made
// before the engine or the network start their threads, so none of them
// takes the signals; the previous mask comes back with the object.
class SignalWatch {
public:
    SignalWatch();
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;
    void onSignal(std::function<void(int)> handler);

private:
    sigset_t mask_{}, previous_{};
    int fd_ = -1;
    ns::RunLoop::SourceId source_ = 0;
};

}  // namespace vantuo::app
