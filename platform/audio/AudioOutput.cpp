#include "audio/AudioOutput.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/types.h>
#include <unistd.h>

#include "foundation/Log.h"
#include "foundation/SystemLibrary.h"
#include "foundation/TerminalText.h"

// The name alsa-lib is opened by: the build reads it from the library it
// found (cmake/VantuoSoname.cmake).
#ifndef VANTUO_ALSA_SONAME
#error "VANTUO_ALSA_SONAME is not defined"
#endif

namespace au {
namespace {

std::mutex gConfigMutex;
std::optional<OutputConfiguration> gConfig;

// Real-time pacing of an output without a device, as a sound card's buffer
// would pace it: once no more than kLead seconds are waiting it takes audio
// again, and then keeps taking it until kRefillTo seconds are waiting. The
// writer waits out delayBeforeWrite() itself. Refilling to a second rather
// than to just above kLead lets the writer take two of a stream's half-second
// buffers per wake-up instead of one.
class Pacer {
public:
    static constexpr double kLead = 0.2;
    static constexpr double kRefillTo = 1.0;

    Pacer(int rate, bool fast, double speed) : rate_(rate), speed_(std::max(speed, 0.01)), fast_(fast) {}

    void wrote(std::size_t frames) {
        written_ += frames;
        if (fast_) return;
        if (!started_) {
            started_ = true;
            start_ = Clock::now();
        }
        refilling_ = ahead() < kRefillTo;
    }
    std::chrono::nanoseconds delayBeforeWrite() const {
        const double waiting = ahead();
        if (refilling_ && waiting < kRefillTo) return {};
        return realTime(waiting - kLead);
    }
    std::chrono::nanoseconds delayUntilPlayed() const { return realTime(ahead()); }
    void pause() {
        if (!fast_ && started_ && !paused_) {
            paused_ = true;
            pausedAt_ = Clock::now();
        }
    }
    void resume() {
        if (paused_) {
            paused_ = false;
            pausedTotal_ += Clock::now() - pausedAt_;
        }
    }
    void drain() {
        if (fast_ || !started_) return;
        resume();
        std::this_thread::sleep_for(delayUntilPlayed());
    }
    void discard() {
        if (fast_ || !started_) return;
        // Restart the clock at what has been written so far.
        started_ = false;
        paused_ = false;
        refilling_ = true;
        pausedTotal_ = {};
        base_ = double(written_) / rate_;
    }
    std::uint64_t written() const { return written_; }
    bool fast() const { return fast_; }

private:
    using Clock = std::chrono::steady_clock;
    // Seconds of audio written and not played yet.
    double ahead() const {
        if (fast_ || !started_) return 0;
        return double(written_) / rate_ - played(Clock::now());
    }
    // Real time for that many seconds of audio; zero for none.
    std::chrono::nanoseconds realTime(double audioSeconds) const {
        if (!(audioSeconds > 0)) return {};
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(audioSeconds / speed_));
    }
    double played(Clock::time_point now) const {
        if (!started_) return base_;
        const auto end = paused_ ? pausedAt_ : now;
        return base_ + speed_ * std::chrono::duration<double>(end - start_ - pausedTotal_).count();
    }

    double rate_;   // frames per second of audio
    double speed_;  // seconds of audio per second of real time
    bool fast_;
    std::uint64_t written_ = 0;
    bool started_ = false, paused_ = false;
    Clock::time_point start_, pausedAt_;
    Clock::duration pausedTotal_{};
    double base_ = 0;
    bool refilling_ = true;
};

class NullSink final : public AudioSink {
public:
    NullSink(const OutputFormat& f, bool fast, double speed) : pacer_(f.sampleRate, fast, speed) {}
    OSStatus write(const std::int16_t*, std::size_t frames) override {
        pacer_.wrote(frames);
        return noErr;
    }
    void pause() override { pacer_.pause(); }
    void resume() override { pacer_.resume(); }
    void drain() override { pacer_.drain(); }
    void discard() override { pacer_.discard(); }
    std::uint64_t framesWritten() const override { return pacer_.written(); }
    std::chrono::nanoseconds pacingDelay() const override { return pacer_.delayBeforeWrite(); }
    std::chrono::nanoseconds playoutDelay() const override { return pacer_.delayUntilPlayed(); }

private:
    Pacer pacer_;
};

void putLE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}
void putLE16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

// A WAV file whose header is kept current after every write, so that the
// file is complete whenever a write has returned. A file that cannot seek
// (a pipe, a terminal) gets its header once, at the start, with the open
// length readers take as "until the end".
class WavSink final : public AudioSink {
public:
    WavSink(std::FILE* file, const OutputFormat& f, bool fast, double speed)
        : file_(file), format_(f), pacer_(f.sampleRate, fast, speed),
          seekable_(::lseek(::fileno(file), 0, SEEK_CUR) != off_t(-1)) {
        writeHeader();
    }
    ~WavSink() override { std::fclose(file_); }

    OSStatus write(const std::int16_t* samples, std::size_t frames) override {
        const std::size_t count = frames * std::size_t(format_.channels);
        if (count > 0) {
            // The file holds little-endian samples, as this machine does.
            if (std::fwrite(samples, sizeof(std::int16_t), count, file_) != count) return kAudioErrNoDevice;
            dataBytes_ += count * sizeof(std::int16_t);
            if (seekable_) writeHeader();
        }
        pacer_.wrote(frames);
        return noErr;
    }
    void pause() override { pacer_.pause(); }
    void resume() override { pacer_.resume(); }
    void drain() override {
        std::fflush(file_);
        pacer_.drain();
    }
    void discard() override { pacer_.discard(); }
    std::uint64_t framesWritten() const override { return pacer_.written(); }
    std::chrono::nanoseconds pacingDelay() const override { return pacer_.delayBeforeWrite(); }
    std::chrono::nanoseconds playoutDelay() const override { return pacer_.delayUntilPlayed(); }

private:
    static constexpr std::uint32_t kOpenLength = 0xFFFFFFFFu;

    void writeHeader() {
        std::uint8_t h[44];
        const auto blockAlign = std::uint16_t(format_.channels * 2);
        const auto dataSize = std::uint32_t(std::min<std::uint64_t>(dataBytes_, 0xFFFFFFFFu - 36));
        std::memcpy(h, "RIFF", 4);
        putLE32(h + 4, seekable_ ? 36 + dataSize : kOpenLength);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        putLE32(h + 16, 16);
        putLE16(h + 20, 1);
        putLE16(h + 22, std::uint16_t(format_.channels));
        putLE32(h + 24, std::uint32_t(format_.sampleRate));
        putLE32(h + 28, std::uint32_t(format_.sampleRate) * blockAlign);
        putLE16(h + 32, blockAlign);
        putLE16(h + 34, 16);
        std::memcpy(h + 36, "data", 4);
        putLE32(h + 40, seekable_ ? dataSize : kOpenLength);
        if (seekable_ && std::fseek(file_, 0, SEEK_SET) != 0) return;
        std::fwrite(h, 1, sizeof h, file_);
        if (seekable_) std::fseek(file_, 0, SEEK_END);
        std::fflush(file_);
    }

    std::FILE* file_;
    OutputFormat format_;
    Pacer pacer_;
    bool seekable_;
    std::uint64_t dataBytes_ = 0;
};

void silentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// alsa-lib, opened when a device output first opens: a play to the null
// output or a file never loads it.
struct AlsaFunctions {
    decltype(&snd_lib_error_set_handler) lib_error_set_handler = nullptr;
    decltype(&snd_strerror) strerror = nullptr;
    decltype(&snd_pcm_open) pcm_open = nullptr;
    decltype(&snd_pcm_set_params) pcm_set_params = nullptr;
    decltype(&snd_pcm_get_params) pcm_get_params = nullptr;
    decltype(&snd_pcm_close) pcm_close = nullptr;
    decltype(&snd_pcm_writei) pcm_writei = nullptr;
    decltype(&snd_pcm_recover) pcm_recover = nullptr;
    decltype(&snd_pcm_pause) pcm_pause = nullptr;
    decltype(&snd_pcm_drop) pcm_drop = nullptr;
    decltype(&snd_pcm_drain) pcm_drain = nullptr;
    decltype(&snd_pcm_prepare) pcm_prepare = nullptr;
};

// The functions, or nullptr (with the reason in `failure`) when alsa-lib is
// missing. Its error printer is silenced once: failures are reported through
// the status instead.
const AlsaFunctions* alsaFunctions(std::string& failure) {
    static ns::SystemLibrary library(VANTUO_ALSA_SONAME);
    static const std::optional<AlsaFunctions> functions = []() -> std::optional<AlsaFunctions> {
        AlsaFunctions f;
        const bool bound = library.bind(f.lib_error_set_handler, "snd_lib_error_set_handler") &&
                           library.bind(f.strerror, "snd_strerror") && library.bind(f.pcm_open, "snd_pcm_open") &&
                           library.bind(f.pcm_set_params, "snd_pcm_set_params") &&
                           library.bind(f.pcm_get_params, "snd_pcm_get_params") &&
                           library.bind(f.pcm_close, "snd_pcm_close") &&
                           library.bind(f.pcm_writei, "snd_pcm_writei") &&
                           library.bind(f.pcm_recover, "snd_pcm_recover") &&
                           library.bind(f.pcm_pause, "snd_pcm_pause") && library.bind(f.pcm_drop, "snd_pcm_drop") &&
                           library.bind(f.pcm_drain, "snd_pcm_drain") &&
                           library.bind(f.pcm_prepare, "snd_pcm_prepare");
        if (!bound) return std::nullopt;
        f.lib_error_set_handler(silentAlsaErrors);
        return f;
    }();
    if (!functions) failure = library.failure();
    return functions ? &*functions : nullptr;
}

class AlsaSink final : public AudioSink {
public:
    // A second of buffer in periods of about a quarter second (alsa-lib
    // divides the latency into four): the writer wakes four times a second
    // while someone listens, and a pause or stop waits for one period's
    // write at most (the device's buffer itself is dropped or frozen).
    static constexpr unsigned kLatencyMicroseconds = 1000000;

    static OSStatus open(const std::string& device, const OutputFormat& f, std::unique_ptr<AudioSink>* out) {
        std::string failure;
        const AlsaFunctions* alsa = alsaFunctions(failure);
        if (!alsa) {
            ns::Log::warning("audio", "no ALSA: " + failure);
            return kAudioErrNoDevice;
        }
        snd_pcm_t* pcm = nullptr;
        int rc = alsa->pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
        if (rc < 0) {
            ns::Log::warning("audio", "no ALSA device \"" + ns::quotedInLog(device) + "\": " + alsa->strerror(rc));
            return kAudioErrNoDevice;
        }
        rc = alsa->pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                unsigned(f.channels), unsigned(f.sampleRate), 1, kLatencyMicroseconds);
        if (rc < 0) {
            ns::Log::warning("audio", std::string("ALSA device refused the format: ") + alsa->strerror(rc));
            alsa->pcm_close(pcm);
            return kAudioErrNoDevice;
        }
        snd_pcm_uframes_t bufferFrames = 0, periodFrames = 0;
        if (alsa->pcm_get_params(pcm, &bufferFrames, &periodFrames) < 0 || periodFrames == 0)
            periodFrames = snd_pcm_uframes_t(f.sampleRate / 4);
        out->reset(new AlsaSink(*alsa, pcm, f, std::size_t(periodFrames)));
        return noErr;
    }
    ~AlsaSink() override {
        alsa_.pcm_drop(pcm_);
        alsa_.pcm_close(pcm_);
    }

    OSStatus write(const std::int16_t* samples, std::size_t frames) override {
        std::size_t done = 0;
        while (done < frames) {
            snd_pcm_sframes_t n = alsa_.pcm_writei(pcm_, samples + done * std::size_t(format_.channels),
                                                 snd_pcm_uframes_t(frames - done));
            if (n < 0) {
                // An underrun or a suspend: recover and go on.
                if (alsa_.pcm_recover(pcm_, int(n), 1) < 0) return kAudioErrNoDevice;
                continue;
            }
            done += std::size_t(n);
        }
        written_ += frames;
        return noErr;
    }
    void pause() override {
        if (paused_) return;
        paused_ = true;
        hardwarePause_ = alsa_.pcm_pause(pcm_, 1) == 0;
        if (!hardwarePause_) alsa_.pcm_drop(pcm_);
    }
    void resume() override {
        if (!paused_) return;
        paused_ = false;
        if (!hardwarePause_ || alsa_.pcm_pause(pcm_, 0) < 0) alsa_.pcm_prepare(pcm_);
    }
    void drain() override {
        alsa_.pcm_drain(pcm_);
        alsa_.pcm_prepare(pcm_);
    }
    void discard() override {
        alsa_.pcm_drop(pcm_);
        alsa_.pcm_prepare(pcm_);
        paused_ = false;
    }
    std::uint64_t framesWritten() const override { return written_; }
    bool blocksWhileFull() const override { return true; }
    std::size_t writeSliceFrames() const override { return periodFrames_; }

private:
    AlsaSink(const AlsaFunctions& alsa, snd_pcm_t* pcm, const OutputFormat& f, std::size_t periodFrames)
        : alsa_(alsa), pcm_(pcm), format_(f), periodFrames_(periodFrames) {}
    const AlsaFunctions& alsa_;
    snd_pcm_t* pcm_;
    OutputFormat format_;
    std::size_t periodFrames_;
    std::uint64_t written_ = 0;
    bool paused_ = false, hardwarePause_ = false;
};

}  // namespace

OutputConfiguration OutputConfiguration::fromEnvironment() {
    OutputConfiguration c;
    if (const char* v = std::getenv("VANTUO_AUDIO_OUTPUT"); v && *v) {
        const std::string s = v;
        if (s == "null") {
            c.kind = Kind::Null;
        } else if (s.rfind("wav:", 0) == 0) {
            c.kind = Kind::WavFile;
            c.wavPath = s.substr(4);
        } else if (s.rfind("alsa:", 0) == 0 && s.size() > 5) {
            c.device = s.substr(5);
        }
    }
    if (const char* v = std::getenv("VANTUO_AUDIO_FAST"); v && std::strcmp(v, "1") == 0) c.fast = true;
    return c;
}

OutputConfiguration AudioOutput::configuration() {
    std::lock_guard lock(gConfigMutex);
    if (!gConfig) gConfig = OutputConfiguration::fromEnvironment();
    return *gConfig;
}

void AudioOutput::setConfiguration(OutputConfiguration configuration) {
    std::lock_guard lock(gConfigMutex);
    gConfig = std::move(configuration);
}

OSStatus AudioOutput::openSink(const OutputFormat& format, std::unique_ptr<AudioSink>* outSink) {
    if (!outSink || format.sampleRate <= 0 || format.channels <= 0 || format.channels > 8)
        return kAudioErrInvalidParameter;
    const OutputConfiguration c = configuration();
    switch (c.kind) {
        case OutputConfiguration::Kind::Null:
            outSink->reset(new NullSink(format, c.fast, c.speed));
            return noErr;
        case OutputConfiguration::Kind::WavFile: {
            std::FILE* f = std::fopen(c.wavPath.c_str(), "w+b");
            if (!f) {
                ns::Log::warning("audio", "cannot write the WAV output " + ns::terminalQuoted(c.wavPath));
                return kAudioErrNoDevice;
            }
            outSink->reset(new WavSink(f, format, c.fast, c.speed));
            return noErr;
        }
        case OutputConfiguration::Kind::Alsa:
            return AlsaSink::open(c.device, format, outSink);
    }
    return kAudioErrNoDevice;
}

}  // namespace au
