#include "app/PlayConsole.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <ostream>
#include <sstream>

#include "audio/AudioOutput.h"
#include "foundation/DispatchQueue.h"

namespace vantuo::app {

namespace {

class LoopbackReachability final : public net::ReachabilityBackend {
public:
    std::optional<std::uint32_t> flagsForAddress(std::uint32_t) override {
        return net::kReachabilityFlagsReachable | net::kReachabilityFlagsIsDirect;
    }
    WatchId watch(ChangeHandler) override { return 1; }
    void unwatch(WatchId) override {}
};

}  // namespace

bool isLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

std::shared_ptr<net::ReachabilityBackend> makeLoopbackReachability() { return std::make_shared<LoopbackReachability>(); }

bool configureOutput(const std::optional<std::string>& spec, std::ostream& out, std::ostream& err) {
    au::OutputConfiguration c = au::AudioOutput::configuration();
    if (spec) {
        c = au::OutputConfiguration{};
        if (*spec == "null") {
            c.kind = au::OutputConfiguration::Kind::Null;
        } else if (spec->rfind("wav:", 0) == 0 && spec->size() > 4) {
            c.kind = au::OutputConfiguration::Kind::WavFile;
            c.wavPath = spec->substr(4);
        } else if (*spec == "alsa") {
            c.kind = au::OutputConfiguration::Kind::Alsa;
        } else if (spec->rfind("alsa:", 0) == 0 && spec->size() > 5) {
            c.kind = au::OutputConfiguration::Kind::Alsa;
            c.device = spec->substr(5);
        } else {
            err << "vantuo: unknown output '" << *spec << "' (alsa, null or wav:FILE)\n";
            return false;
        }
    }
    au::AudioOutput::setConfiguration(c);
    if (c.kind == au::OutputConfiguration::Kind::Alsa) {
        std::unique_ptr<au::AudioSink> probe;
        if (au::AudioOutput::openSink({44100, 2}, &probe) != au::noErr) {
            out << "No ALSA device (\"" << c.device << "\") can play here: using the null output.\n";
            c.kind = au::OutputConfiguration::Kind::Null;
            au::AudioOutput::setConfiguration(c);
        }
    }
    return true;
}

std::string describeOutput() {
    const au::OutputConfiguration c = au::AudioOutput::configuration();
    switch (c.kind) {
        case au::OutputConfiguration::Kind::Alsa: return "ALSA device \"" + c.device + "\"";
        case au::OutputConfiguration::Kind::Null: return "the null output";
        case au::OutputConfiguration::Kind::WavFile: return "WAV file " + c.wavPath;
    }
    return "?";
}

void exitWhenBackgroundWorkIsDone(int status, double graceSeconds) {
    ns::RunLoop::main().runUntil([] { return ns::DispatchQueue::backgroundWork() == 0; }, graceSeconds);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

ConsoleLog::ConsoleLog(std::ostream& out) : out_(out), start_(std::chrono::steady_clock::now()) {}

void ConsoleLog::say(const std::string& text) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::ostringstream stamp;
    stamp << "[" << std::fixed << std::setprecision(3) << std::setw(7) << elapsed << "] ";
    out_ << stamp.str() << text << std::endl;
}

SignalWatch::SignalWatch() {
    sigemptyset(&mask_);
    sigaddset(&mask_, SIGINT);
    sigaddset(&mask_, SIGTERM);
    sigaddset(&mask_, SIGHUP);  // the terminal closed: stop as for TERM
    pthread_sigmask(SIG_BLOCK, &mask_, &previous_);
    fd_ = ::signalfd(-1, &mask_, SFD_CLOEXEC | SFD_NONBLOCK);
}

SignalWatch::~SignalWatch() {
    if (source_) ns::RunLoop::main().removeSource(source_);
    if (fd_ >= 0) ::close(fd_);
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void SignalWatch::onSignal(std::function<void(int)> handler) {
    if (fd_ < 0) return;
    source_ = ns::RunLoop::main().addSource(fd_, ns::RunLoop::kReadable, [this, handler](unsigned) {
        signalfd_siginfo info{};
        while (::read(fd_, &info, sizeof info) == sizeof info) handler(int(info.ssi_signo));
    });
}

}  // namespace vantuo::app
