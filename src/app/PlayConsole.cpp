/*
 * Provides the console pieces of the play commands. These are a reachability backend for loopback
 * hosts, sentences that explain a radio's failure, the start-timeout rule, the choice and probing
 * of the audio output, and an exit that waits for background work. It also holds a time-stamped
 * console log that paces lines per kind and a signalfd-based signal watch. ConsoleLog writes every
 * line through write(), and held lines of other kinds are flushed before any new one, so the
 * output stays in time order. SignalWatch blocks the signals in its constructor, and the blocked
 * signals are delivered to the main run loop only after onSignal.
 */
#include "app/PlayConsole.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <ostream>
#include <sstream>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "audio/AudioOutput.h"
#include "foundation/TerminalText.h"
#include "foundation/DispatchQueue.h"
#include "foundation/URL.h"
#include "foundation/UserDefaults.h"
#include "net/CurlEngine.h"
#include "playback/engine/QZHTTPRadio.h"

namespace vantuo::app {

namespace {

// Answers every address as reachable and direct and never reports a change: watch hands out a
// fixed id, and unwatch does nothing.
class LoopbackReachability final : public net::ReachabilityBackend {
public:
    std::optional<std::uint32_t> flagsForAddress(std::uint32_t) override {
        return net::kReachabilityFlagsReachable | net::kReachabilityFlagsIsDirect;
    }
    WatchId watch(ChangeHandler) override { return 1; }
    void unwatch(WatchId) override {}
};

}  // namespace

// Matches by text, without resolving: "localhost", "::1" with or without brackets, and any name
// starting with "127.".
bool isLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

std::shared_ptr<net::ReachabilityBackend> makeLoopbackReachability() { return std::make_shared<LoopbackReachability>(); }

std::string displayAddress(std::string_view address) { return ns::addressWithoutPassword(address); }

namespace {

// Any problem other than these three reads as a signer this machine does not trust.
std::string certificateReason(const std::string& problem) {
    if (problem == "host") return "the station's certificate is not valid for this host";
    if (problem == "expired") return "the station's certificate has expired";
    if (problem == "notYetValid") return "the station's certificate is not valid yet";
    return "the station's certificate is not signed by an authority this machine trusts";
}

// Why a connection failed, in the listener's words.
std::string connectionReason(const ns::Error& error) {
    // A certificate problem given as a string in userInfo takes precedence over the error code.
    const auto& info = error.userInfo();
    if (auto it = info.find(net::kCertificateProblemKey); it != info.end() && it->second.isString())
        return certificateReason(it->second.asString());
    switch (error.code()) {
        case ns::kURLErrorCannotFindHost: return "its host name is not known";
        case ns::kURLErrorCannotConnectToHost: return "it refused the connection";
        case ns::kURLErrorTimedOut: return "it did not answer in time";
        case ns::kURLErrorNetworkConnectionLost: return "the connection was lost";
        case ns::kURLErrorServerCertificateUntrusted: return certificateReason("untrusted");
        case ns::kURLErrorSecureConnectionFailed: return "no secure connection could be made with it";
        // Other codes fall back to the error's own description, quoted for the terminal.
        default: return ns::terminalQuoted(error.localizedDescription());
    }
}

}  // namespace

// The engine's failure reason, known only for a QZHTTPRadio, chooses the sentence first. When it
// gives none, the radio's error code chooses. The code is always appended, as in "... (error 5)".
std::string radioErrorSentence(const QZRadio& radio) {
    const int error = radio.radioError();
    const auto* http = dynamic_cast<const QZHTTPRadio*>(&radio);
    const QZHTTPFailureReason reason = http ? http->failureReason() : QZHTTPFailureReason::None;
    std::string text;
    switch (reason) {
        case QZHTTPFailureReason::HTTPStatus:
            text = "the station answered with HTTP status " + std::to_string(http->failureStatus());
            break;
        case QZHTTPFailureReason::RedirectToPlainHTTP:
            text = "the station redirected its secure https address to plain http, which is refused";
            break;
        case QZHTTPFailureReason::RedirectToOtherScheme:
            text = "the station redirected to an address that is neither http nor https";
            break;
        case QZHTTPFailureReason::TooManyHops:
            text = "the station sent more than " + std::to_string(net::RedirectChain::kMaxHops) +
                   " redirects and playlists in a row";
            break;
        case QZHTTPFailureReason::PlaylistTooLarge:
            // Example: 1572864 bytes divided by 1048576 prints "1.5 MB". Without a positive size,
            // the sentence gives no number.
            if (http->failureSize() > 0) {
                std::ostringstream size;
                size << std::fixed << std::setprecision(1) << double(http->failureSize()) / (1024.0 * 1024.0);
                text = "the playlist is " + size.str() + " MB, more than the 1 MB a playlist may have";
            } else {
                text = "the playlist is larger than the 1 MB a playlist may have";
            }
            break;
        case QZHTTPFailureReason::DidNotStart:
            // Whether kRadioErrorUnknown is set decides between "nothing that plays" and "too
            // little audio".
            text = error == kRadioErrorUnknown
                       ? "the station sent nothing that plays as audio"
                       : "the station sent too little audio to start playing";
            text += " within " + std::to_string(QZHTTPRadio::kFirstBufferingTimeout) + " seconds";
            break;
        case QZHTTPFailureReason::ConnectionFailed:
            if (http->failureError() && http->failureError()->code() == ns::kURLErrorNetworkConnectionLost) {
                // The host was reached: a reset or a cut, not a host out of reach.
                text = "the connection to the station's host was lost";
                break;
            }
            text = (error == kRadioErrorHostNotReachable ? "cannot reach the station's host"
                                                         : "cannot load the station's address");
            if (http->failureError()) text += ": " + connectionReason(*http->failureError());
            break;
        case QZHTTPFailureReason::ASXPlaylist:
            // ASX names its streams with mms:// even where it writes http://.
            text = "the playlist is an ASX playlist, which this player does not play";
            break;
        case QZHTTPFailureReason::None: break;
    }
    if (text.empty()) {
        switch (error) {
            case kRadioErrorPlaylistParsing: text = "the playlist names no stream this player can play"; break;
            case kRadioErrorPlaylistMMSStreamDetected: text = "the playlist names an MMS stream, which this player cannot play"; break;
            case kRadioErrorFileStreamGetProperty: text = "the stream's audio format cannot be read"; break;
            case kRadioErrorFileStreamOpen: text = "the stream's audio cannot be opened"; break;
            case kRadioErrorAudioQueueCreate:
            case kRadioErrorAudioQueueBufferCreate:
            case kRadioErrorAudioQueueEnqueue: text = "the sound output cannot take this stream's audio"; break;
            case kRadioErrorAudioQueueStart: text = "the sound output does not start"; break;
            case kRadioErrorDecoding: text = "the stream's audio cannot be decoded"; break;
            case kRadioErrorHostNotReachable: text = "cannot reach the station's host"; break;
            case kRadioErrorNetworkError: text = "the connection to the station failed"; break;
            default: text = "the address gives no audio this player can play"; break;
        }
    }
    return text + " (error " + std::to_string(error) + ")";
}

// Example: a 3-second buffer gives 30 + max(0, (0.1 − 0.1) × 80) ≈ 30 seconds, and a 30-second
// buffer gives 30 + 0.9 × 80 = 102. Buffers of 3 seconds or less give 30.
double startTimeoutSeconds(unsigned bufferInSeconds) {
    // The station road's rule for a first attempt.
    const double extra = (double(bufferInSeconds) / 30.0 - 0.1) * 80.0;
    return 30.0 + (extra > 0 ? extra : 0.0);
}

namespace {

// Why a WAV file cannot be written there, or nothing when it can.
std::optional<std::string> wavFileProblem(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A bare file name has no parent folder; it is checked against the current folder.
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) folder = ".";
    const std::string named = ns::terminalQuoted(folder.string());
    // With an error code passed in, these checks do not throw; a check that fails reads as false.
    if (!fs::exists(folder, ec)) return "the folder " + named + " does not exist";
    if (!fs::is_directory(folder, ec)) return named + " is not a folder";
    if (fs::is_directory(path, ec)) return "it is a folder";
    const bool exists = fs::exists(path, ec);
    // For an existing file the file itself must be writable; for a new file, the folder it will be
    // made in. strerror says why access refused.
    if (::access(exists ? path.c_str() : folder.c_str(), W_OK) != 0) return std::string(std::strerror(errno));
    return std::nullopt;
}

}  // namespace

bool configureOutput(const std::optional<std::string>& spec, std::ostream& out, std::ostream& err) {
    // Without a spec the configuration already set is used; a spec starts from a default
    // configuration, not from that one.
    au::OutputConfiguration c = au::AudioOutput::configuration();
    if (spec) {
        c = au::OutputConfiguration{};
        if (*spec == "null") {
            c.kind = au::OutputConfiguration::Kind::Null;
        } else if (spec->rfind("wav:", 0) == 0 && spec->size() > 4) {
            c.kind = au::OutputConfiguration::Kind::WavFile;
            c.wavPath = spec->substr(4);
            if (auto problem = wavFileProblem(c.wavPath)) {
                err << "vantuo: cannot write the WAV file " << ns::terminalQuoted(c.wavPath)
                    << ": " << *problem << "\n";
                return false;
            }
        } else if (*spec == "alsa") {
            c.kind = au::OutputConfiguration::Kind::Alsa;
        } else if (spec->rfind("alsa:", 0) == 0 && spec->size() > 5) {
            c.kind = au::OutputConfiguration::Kind::Alsa;
            c.device = spec->substr(5);
        } else {
            err << "vantuo: unknown output '" << ns::quotedInLog(*spec) << "' (alsa, alsa:DEVICE, null or wav:FILE)\n";
            return false;
        }
    }
    au::AudioOutput::setConfiguration(c);
    // Probes ALSA by opening a 44100 Hz stereo sink. When that fails, the run falls back to the
    // null output and still returns true, and the probe sink is released at the end of this block.
    if (c.kind == au::OutputConfiguration::Kind::Alsa) {
        std::unique_ptr<au::AudioSink> probe;
        if (au::AudioOutput::openSink({44100, 2}, &probe) != au::noErr) {
            out << "No ALSA device (\"" << ns::quotedInLog(c.device) << "\") can play here: using the null output.\n";
            c.kind = au::OutputConfiguration::Kind::Null;
            au::AudioOutput::setConfiguration(c);
        }
    }
    return true;
}

std::string describeOutput() {
    const au::OutputConfiguration c = au::AudioOutput::configuration();
    switch (c.kind) {
        case au::OutputConfiguration::Kind::Alsa: return "ALSA device \"" + ns::quotedInLog(c.device) + "\"";
        case au::OutputConfiguration::Kind::Null: return "the null output";
        case au::OutputConfiguration::Kind::WavFile:
            return "WAV file " + ns::terminalQuoted(c.wavPath);
    }
    return "?";
}

// Waits up to graceSeconds for the background work count to reach zero, then ends the process
// without running destructors.
void exitWhenBackgroundWorkIsDone(int status, double graceSeconds) {
    ns::RunLoop::main().runUntil([] { return ns::DispatchQueue::backgroundWork() == 0; }, graceSeconds);
    // No destructor runs after quick_exit: settings changed by the last
    // work are written here or lost. What must end with the program (the
    // picture workers) is ended by the handlers of at_quick_exit.
    ns::UserDefaults::flushStandard();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::quick_exit(status);
}

// start_ is the zero of every time stamp this log prints.
ConsoleLog::ConsoleLog(std::ostream& out) : out_(out), start_(std::chrono::steady_clock::now()) {}

// Lines held back by pacing come first, so the output stays in the order things happened.
void ConsoleLog::say(const std::string& text) {
    sayHeld();
    write(text);
}

void ConsoleLog::write(const std::string& text) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::ostringstream stamp;
    // Example: 2.5 seconds after construction gives "[  2.500] "; the number is padded to 7
    // characters.
    stamp << "[" << std::fixed << std::setprecision(3) << std::setw(7) << elapsed << "] ";
    out_ << ns::terminalLine(stamp.str() + text) << std::endl;
}

// Keeps one pacer per kind, made on first use and kept for the life of the log. The pacer's
// callback skips a line equal to the last one said for its kind. Otherwise it writes the other
// kinds' held lines first, then this line.
void ConsoleLog::sayLatest(const std::string& kind, const std::string& text) {
    auto it = std::find_if(latest_.begin(), latest_.end(), [&](const auto& l) { return l->kind == kind; });
    if (it == latest_.end()) {
        auto latest = std::make_unique<Latest>(kind);
        // The kinds live as long as the console, and each pacer with its kind.
        latest->pace.emplace(kLatestInterval, [this, self = latest.get()](std::string line) {
            if (line == self->said) return false;
            sayHeldExcept(self);  // they came first
            write(line);
            self->said = std::move(line);
            return true;
        });
        it = latest_.insert(latest_.end(), std::move(latest));
    }
    (*it)->pace->offer(text);
}

void ConsoleLog::sayHeld() { sayHeldExcept(nullptr); }

// Writes each kind's held line, except for the kind `kept` and except where the line equals what
// was last said for that kind.
void ConsoleLog::sayHeldExcept(const Latest* kept) {
    for (const auto& latest : latest_) {
        if (latest.get() == kept) continue;
        auto held = latest->pace->takeHeld();
        if (!held || *held == latest->said) continue;
        write(*held);
        latest->said = std::move(*held);
    }
}

// The signals are blocked in this thread before signalfd is made, so they queue on the descriptor
// instead of taking their default action.
SignalWatch::SignalWatch() {
    sigemptyset(&mask_);
    sigaddset(&mask_, SIGINT);
    sigaddset(&mask_, SIGTERM);
    sigaddset(&mask_, SIGHUP);  // the terminal closed: stop as for TERM
    pthread_sigmask(SIG_BLOCK, &mask_, &previous_);
    // When signalfd fails, fd_ is negative and onSignal does nothing; the signals then stay
    // blocked until destruction.
    fd_ = ::signalfd(-1, &mask_, SFD_CLOEXEC | SFD_NONBLOCK);
}

// The source is removed before the descriptor is closed, and the old mask is restored last; any
// signal still pending is then delivered under the earlier settings.
SignalWatch::~SignalWatch() {
    if (source_) ns::RunLoop::main().removeSource(source_);
    if (fd_ >= 0) ::close(fd_);
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

// The descriptor is nonblocking, so each wake reads every queued signal until read comes up short;
// the handler is called once per signal.
void SignalWatch::onSignal(std::function<void(int)> handler) {
    if (fd_ < 0) return;
    source_ = ns::RunLoop::main().addSource(fd_, ns::RunLoop::kReadable, [this, handler](unsigned) {
        signalfd_siginfo info{};
        while (::read(fd_, &info, sizeof info) == sizeof info) handler(int(info.ssi_signo));
    });
}

}  // namespace vantuo::app
