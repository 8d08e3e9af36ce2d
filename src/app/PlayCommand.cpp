/*
 * Implements the address form of `vantuo play`: it parses the command's arguments into
 * PlayOptions, then drives a QZHTTPRadio on the main run loop. A private Listener is the radio's
 * delegate; it prints states, metadata and titles, and it stops the loop with an exit status.
 * runAddressPlay sets up the output, the signal watch and, for loopback hosts, a reachability
 * backend before the radio starts. Listener::finish ends the run, whether called by an error, the
 * end of the stream, a signal, the time limit or the start timer. Afterwards the timers are
 * invalidated, the radio is shut down and released, and the loop runs briefly so the radio's
 * queued work can finish.
 */
#include "app/PlayCommand.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <ostream>

#include "app/PlayConsole.h"
#include "foundation/DispatchQueue.h"
#include "foundation/RunLoop.h"
#include "foundation/Timer.h"
#include "net/Reachability.h"
#include "playback/engine/QZHTTPRadio.h"
#include "foundation/TerminalText.h"

namespace vantuo::app {

namespace {

// Names the radio's states for the "state:" lines; a value outside the five known ones prints
// "unknown".
const char* stateName(int state) {
    switch (state) {
        case kRadioStateStopped: return "stopped";
        case kRadioStateConnecting: return "connecting";
        case kRadioStateBuffering: return "buffering";
        case kRadioStatePlaying: return "playing";
        case kRadioStateError: return "error";
        default: return "unknown";
    }
}

// Prints what the radio reports and ends the run loop when it is done.
class Listener final : public QZRadioDelegate, public std::enable_shared_from_this<Listener> {
public:
    // `out` takes the stamped progress lines and `err` the complaints; each ConsoleLog stamps from
    // the moment it is made.
    Listener(std::ostream& out, std::ostream& err) : console_(out), errors_(err) {}

    void radioStateChanged(const std::shared_ptr<QZRadio>& radio) override {
        const int state = radio->radioState();
        // Repeated reports of one state print once.
        if (state == lastState_) return;
        lastState_ = state;
        // An error ends the run at once with status 1, after the state line and the reason on the
        // error stream.
        if (state == kRadioStateError) {
            say("state: error");
            complain(radioErrorSentence(*radio));
            finish(1);
            return;
        }
        // The start timer in runAddressPlay reads started_: once playing has been seen, the timer
        // does nothing.
        if (state == kRadioStatePlaying) started_ = true;
        say(std::string("state: ") + stateName(state));
        // hasPlayed_ is set only after this check, so a stop reported as the very first state
        // schedules nothing.
        if (state == kRadioStateStopped && hasPlayed_) {
            // A stop between two states (a move to Wi-Fi) passes quickly;
            // still stopped once the loop has moved on, the stream ended.
            std::weak_ptr<QZRadio> weakRadio = radio;
            // The check runs half a second later, when the radio or the listener may be gone; a
            // failed lock, or a run already done, makes it do nothing.
            std::weak_ptr<Listener> weakSelf = weak_from_this();
            ns::DispatchQueue::main()->after(0.5, [weakRadio, weakSelf] {
                auto r = weakRadio.lock();
                auto self = weakSelf.lock();
                if (r && self && r->radioState() == kRadioStateStopped && !self->done_) {
                    self->say("the stream ended");
                    self->finish(0);
                }
            });
        }
        if (state != kRadioStateStopped) hasPlayed_ = true;
    }
    // Metadata can be reported more than once; show prints the station and genre only when they
    // change.
    void radioMetadataReady(const std::shared_ptr<QZRadio>& radio) override {
        show("station", radio->radioName(), name_);
        show("genre", radio->radioGenre(), genre_);
    }
    void radioTitleChanged(const std::shared_ptr<QZRadio>& radio) override {
        // Titles go through the per-kind pacer, so a burst of titles does not flood the console; a
        // held title is written later by sayHeld or before the next line.
        if (const auto& title = radio->radioTitle()) console_.sayLatest("title", "title: " + ns::quotedInLog(*title));
    }

    // Only the first call counts: a later finish, such as a signal after an error, keeps the first
    // status and leaves the loop alone.
    void finish(int status) {
        if (done_) return;
        done_ = true;
        status_ = status;
        ns::RunLoop::main().stop();
    }
    void say(const std::string& text) { console_.say(text); }
    // The title held back from a flood, now that the run is over.
    void sayHeld() { console_.sayHeld(); }
    // A failure, on the error stream.
    void complain(const std::string& text) { errors_.say("vantuo: " + text); }
    bool done() const { return done_; }
    bool started() const { return started_; }
    int status() const { return status_; }

private:
    // Prints only a present value that differs from the last one shown for that field; an absent
    // `shown` never equals a present value.
    void show(const char* what, const std::optional<std::string>& value, std::optional<std::string>& shown) {
        if (!value || value == shown) return;
        shown = value;
        say(std::string(what) + ": " + ns::quotedInLog(*value));
    }

    ConsoleLog console_;
    ConsoleLog errors_;
    int lastState_ = -1;
    bool started_ = false;
    bool hasPlayed_ = false;
    bool done_ = false;
    int status_ = 0;
    std::optional<std::string> name_, genre_;
};

}  // namespace

const char* playUsage() {
    return "       vantuo play URL [--output alsa|alsa:DEVICE|null|wav:FILE] [--seconds N]\n"
           "       vantuo play --station ID [--output alsa|alsa:DEVICE|null|wav:FILE] [--seconds N]\n";
}

std::optional<PlayOptions> parsePlayArguments(const std::vector<std::string>& args, std::string& error) {
    PlayOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Consumes the next argument by advancing i, so the loop's ++i then skips it; at the last
        // argument it sets the error and returns nothing.
        auto value = [&](const char* name) -> std::optional<std::string> {
            if (i + 1 >= args.size()) {
                error = std::string(name) + " needs a value";
                return std::nullopt;
            }
            return args[++i];
        };
        if (arg == "--output" || arg == "-o") {
            auto v = value("--output");
            if (!v) return std::nullopt;
            options.output = *v;
        } else if (arg.rfind("--output=", 0) == 0) {
            // 9 is the length of "--output="; an empty value is taken here, and configureOutput
            // later refuses it as an unknown output.
            options.output = arg.substr(9);
        } else if (arg == "--seconds" || arg == "-t" || arg.rfind("--seconds=", 0) == 0) {
            std::string text;
            if (arg.rfind("--seconds=", 0) == 0) {
                text = arg.substr(10);
            } else {
                auto v = value("--seconds");
                if (!v) return std::nullopt;
                text = *v;
            }
            char* end = nullptr;
            const double seconds = std::strtod(text.c_str(), &end);
            // The whole text must be a finite number of 0 or more. "10abc" leaves end at 'a';
            // "inf", "nan" and "-1" are refused. 0 passes and sets no limit.
            if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 0) {
                error = "--seconds needs a number of seconds, not '" + ns::quotedInLog(text) + "'";
                return std::nullopt;
            }
            options.seconds = seconds;
        } else if (arg == "--station" || arg.rfind("--station=", 0) == 0) {
            std::string id;
            if (arg == "--station") {
                auto v = value("--station");
                if (!v) return std::nullopt;
                id = *v;
            } else {
                // 10 is the length of "--station=".
                id = arg.substr(10);
            }
            if (id.empty()) {
                error = "--station needs a station id";
                return std::nullopt;
            }
            // A second --station is refused, even one naming the same id.
            if (!options.stationId.empty()) {
                error = "only one --station can play";
                return std::nullopt;
            }
            options.stationId = id;
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option '" + ns::quotedInLog(arg) + "'";
            return std::nullopt;
        } else if (options.url.empty()) {
            options.url = arg;
        } else {
            error = "unexpected argument '" + ns::quotedInLog(arg) + "'";
            return std::nullopt;
        }
    }
    if (options.url.empty() && options.stationId.empty()) {
        error = "play needs the address of a station or playlist, or --station ID";
        return std::nullopt;
    }
    if (!options.url.empty() && !options.stationId.empty()) {
        error = "play takes either an address or --station ID, not both";
        return std::nullopt;
    }
    return options;
}

int runAddressPlay(const PlayOptions& options, std::ostream& out, std::ostream& err) {
    const auto url = ns::URL::parse(options.url);
    // The radio made in this check is dropped; it only tests that the engine takes the address,
    // and the radio that plays is made below.
    if (!url || !QZHTTPRadio::initWithURL(*url)) {
        err << "vantuo: '" << ns::quotedInLog(displayAddress(options.url)) << "' is no http or https address\n";
        return 2;
    }
    // A bad output spec returns status 2 before anything plays.
    if (!configureOutput(options.output, out, err)) return 2;

    // From here until return, SIGINT, SIGTERM and SIGHUP are blocked and read through the main run
    // loop.
    SignalWatch signals;
    // For a loopback host the backend reports the address as always reachable and direct, so
    // reachability never holds back a local stream.
    if (isLoopbackHost(url->host())) net::Reachability::setBackend(makeLoopbackReachability());

    auto listener = std::make_shared<Listener>(out, err);
    auto radio = QZHTTPRadio::initWithURL(*url);
    radio->setDelegate(listener);
    constexpr unsigned kBufferSeconds = 3;  // as the app's streamer sets it
    radio->setBufferInSeconds(kBufferSeconds);
    radio->setVolume(1.0f);

    listener->say("playing " + ns::quotedInLog(displayAddress(url->absoluteString())) + " to " + describeOutput());
    // The handler captures locals by reference; it is called only from the main run loop while
    // `signals` is alive.
    signals.onSignal([&](int signal) {
        listener->say(signal == SIGINT ? "interrupted" : "terminated");
        listener->finish(0);
    });
    ns::TimerPtr limit;
    if (options.seconds && *options.seconds > 0) {
        limit = ns::Timer::scheduled(*options.seconds, false, [&](ns::Timer&) {
            listener->say("time is up");
            listener->finish(0);
        });
    }
    // A station that never starts (a trickle) gives up as on the station road.
    const double startLimit = startTimeoutSeconds(kBufferSeconds);
    // With a 3-second buffer, startTimeoutSeconds gives about 30 seconds, and the message prints
    // int(startLimit), which is 30.
    ns::TimerPtr startTimer = ns::Timer::scheduled(startLimit, false, [&](ns::Timer&) {
        if (listener->started()) return;
        listener->complain("the station did not start playing within " + std::to_string(int(startLimit)) +
                           " seconds");
        listener->finish(1);
    });
    radio->play();
    // play() may already have finished the run, for example with an error reported at once; the
    // loop is then not entered.
    if (!listener->done()) ns::RunLoop::main().run();
    // Writes a title still held back by pacing, before the status is returned.
    listener->sayHeld();

    // Both timers are stopped first, so neither fires during the runUntil below.
    startTimer->invalidate();
    if (limit) limit->invalidate();
    radio->shutdown();
    // Later reports from the radio no longer reach the listener, whose run is over.
    radio->setDelegate({});
    std::weak_ptr<QZHTTPRadio> weak = radio;
    radio.reset();
    // Let the radio finish what it queued, briefly.
    ns::RunLoop::main().runUntil([&] { return weak.expired(); }, 2);
    // Undoes the loopback backend; the same call runs when none was set.
    net::Reachability::setBackend(nullptr);
    out.flush();
    return listener->status();
}

}  // namespace vantuo::app
