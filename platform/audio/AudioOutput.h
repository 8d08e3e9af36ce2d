#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/AudioTypes.h"

namespace au {

// Where audio queues send their sound. One process-wide choice, read from
// VANTUO_AUDIO_OUTPUT on first use unless set in code:
//   "alsa" or "alsa:<device>"  an ALSA device ("default" when none is named)
//   "null"                     nothing, paced in real time like a device
//   "wav:<path>"               a 16-bit WAV file, paced in real time
// VANTUO_AUDIO_FAST=1 drops the pacing of the null and WAV outputs, so that
// decoding runs as fast as the machine allows; `speed` paces them at that
// many times real time instead (tests).
struct OutputConfiguration {
    enum class Kind { Alsa, Null, WavFile };
    Kind kind = Kind::Alsa;
    std::string device = "default";
    std::string wavPath;
    bool fast = false;
    double speed = 1.0;

    static OutputConfiguration fromEnvironment();
};

// Signed 16-bit interleaved samples.
struct OutputFormat {
    int sampleRate = 0;
    int channels = 0;
};

// One opened output. Used from one thread at a time.
//
// A device output (ALSA) blocks in write while its buffer is full. The
// outputs without a device (null, WAV) never block: they are paced by their
// writer, which asks pacingDelay() before each write and waits that long, so
// that it can wait for its own events meanwhile and write large pieces with
// few wake-ups.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    virtual OSStatus write(const std::int16_t* interleaved, std::size_t frames) = 0;
    // How long to wait before the next write so that no more audio waits
    // than the output's lead (as a device's buffer would hold); zero when it
    // may write now, always zero for device outputs and in fast mode.
    virtual std::chrono::nanoseconds pacingDelay() const { return {}; }
    // How long until everything written has played, for outputs paced by
    // their writer; drain() waits out what is left of it.
    virtual std::chrono::nanoseconds playoutDelay() const { return {}; }
    virtual void pause() {}
    virtual void resume() {}
    // Waits until everything written has been played.
    virtual void drain() {}
    // Forgets what was written and not played yet.
    virtual void discard() {}
    // Frames accepted so far.
    virtual std::uint64_t framesWritten() const = 0;
    // Whether write blocks while a device's buffer is full; the writer then
    // writes slices of writeSliceFrames(), so that it can react to pause and
    // stop between them. Other outputs take whole buffers.
    virtual bool blocksWhileFull() const { return false; }
    // The frames a blocking output takes per write: its period, so that the
    // writer wakes once for each period the device has played.
    virtual std::size_t writeSliceFrames() const { return 0; }
};

class AudioOutput {
public:
    static OutputConfiguration configuration();
    static void setConfiguration(OutputConfiguration configuration);
    // Opens the configured output; kAudioErrNoDevice when it cannot be had.
    static OSStatus openSink(const OutputFormat& format, std::unique_ptr<AudioSink>* outSink);
};

}  // namespace au
