// CPU cost of the stream engine's audio path against the mpg123 tool and
// ffmpeg decoding the same file.
//
// Makes an MP3 of VANTUO_BENCH_MINUTES minutes (60 by default) at 128 kbit/s,
// then, in one run:
//  1. feeds it through a radio's audio path (accumulator, stream parser,
//     packet FIFO, three-buffer queue, libmpg123, the null output in fast
//     mode) as fast as the machine allows, and measures the process's CPU
//     time (every thread);
//  2. runs `mpg123 -q -t file.mp3` (decode, no output; libmpg123 as the
//     engine uses it) and `ffmpeg -i file.mp3 -f null -`, and measures each
//     child's CPU time.
// Prints the medians and the engine's ratio to each. Needs ffmpeg with
// libmp3lame and mpg123 on the PATH.
// For profiling the engine alone: VANTUO_BENCH_FILE=<mp3> uses that file and
// VANTUO_BENCH_ENGINE_ONLY=1 skips the other two.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/AudioOutput.h"
#include "foundation/RunLoop.h"
#include "playback/engine/QZRadio.h"

using namespace vantuo;

namespace {

double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int run(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A radio fed from memory: the reader's part reduced to feeding, holding
// back while the FIFO is full, and ending the stream.
class BenchRadio : public QZRadio {
public:
    using QZRadio::QZRadio;
    bool full = false;

    void start() {
        playerState_.playing_ = true;
        playerState_.paused_ = false;
        playerState_.bufferSize_ = 4096;
        playerState_.buffering_ = true;
        setState(kRadioStateBuffering);
        openAudioFileStream(au::kAudioFileMP3Type);
    }
    void feed(const std::uint8_t* p, std::size_t n) { appendAudioData(p, n); }
    void finish() { handleStreamEnd(); }
    void pause() override {
        if (playerState_.paused_) return;
        if (!pauseAudioPath()) setState(kRadioStateStopped);
    }
    void audioBufferFullChanged(bool f) override { full = f; }
    au::AudioQueueRef queue() const { return currentQueue(); }
};

struct EngineRun {
    double cpu;
    double wall;
    au::AudioQueue::Statistics stats;
};

EngineRun runEngine(const std::vector<std::uint8_t>& bytes) {
    const double cpu0 = cpuSeconds(RUSAGE_SELF), wall0 = wallSeconds();
    au::AudioQueueRef queue;  // kept to read its counters at the end
    {
        auto radio = std::make_shared<BenchRadio>(*ns::URL::parse("http://bench.invalid/stream"));
        radio->setVolume(1.0f);
        radio->setBufferInSeconds(3);
        radio->start();
        std::size_t at = 0;
        auto& loop = ns::RunLoop::main();
        while (at < bytes.size()) {
            loop.runOnce(0);
            if (radio->full) {
                loop.runOnce(0.005);  // the reader holds back until the queue has room
                continue;
            }
            const std::size_t n = std::min<std::size_t>(16384, bytes.size() - at);
            radio->feed(bytes.data() + at, n);
            at += n;
            if (!queue) queue = radio->queue();
        }
        radio->finish();
        while (radio->radioState() != kRadioStateStopped && radio->radioState() != kRadioStateError)
            loop.runOnce(0.01);
        if (radio->radioState() == kRadioStateError)
            std::fprintf(stderr, "the radio failed with error %d\n", radio->radioError());
        loop.runOnce(0);
    }
    return {cpuSeconds(RUSAGE_SELF) - cpu0, wallSeconds() - wall0,
            queue ? queue->statistics() : au::AudioQueue::Statistics{}};
}

}  // namespace

int main() {
    const char* minutesText = std::getenv("VANTUO_BENCH_MINUTES");
    const int minutes = minutesText ? std::max(1, std::atoi(minutesText)) : 60;
    const auto dir = std::filesystem::temp_directory_path() / ("vantuo-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const char* given = std::getenv("VANTUO_BENCH_FILE");
    const bool engineOnly = std::getenv("VANTUO_BENCH_ENGINE_ONLY") != nullptr;
    const std::string mp3 = given ? std::string(given) : (dir / "bench.mp3").string();

    if (!given) std::printf("making %d minutes of 128 kbit/s MP3...\n", minutes);
    std::fflush(stdout);
    // A tone under pink noise, so that the encoder spends its bits as on music.
    if (!given && run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=44100", "-f", "lavfi", "-i",
             "anoisesrc=color=pink:amplitude=0.2:sample_rate=44100", "-filter_complex", "amix=inputs=2,aformat=channel_layouts=stereo",
             "-t", std::to_string(minutes * 60), "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", mp3}) != 0) {
        std::fprintf(stderr, "ffmpeg could not make the file\n");
        return 1;
    }
    std::vector<std::uint8_t> bytes(std::filesystem::file_size(mp3));
    {
        std::ifstream in(mp3, std::ios::binary);
        in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    au::OutputConfiguration output;
    output.kind = au::OutputConfiguration::Kind::Null;
    output.fast = true;
    au::AudioOutput::setConfiguration(output);

    const char* roundsText = std::getenv("VANTUO_BENCH_ROUNDS");
    const int rounds = roundsText ? std::max(1, std::atoi(roundsText)) : 3;
    std::vector<double> engineCpu, mpg123Cpu, ffmpegCpu;
    std::printf("audio of %d min, %.1f MB; %d rounds, each the engine, mpg123, ffmpeg\n", minutes,
                double(bytes.size()) / 1e6, rounds);
    for (int round = 0; round < rounds; ++round) {
        const auto [cpu, wall, stats] = runEngine(bytes);
        engineCpu.push_back(cpu);
        std::printf("engine (parse, FIFO, queue, decode, null output): cpu %6.2f s, wall %6.2f s; played %.2f min "
                    "(%llu packets, %llu decoding errors)\n",
                    cpu, wall, double(stats.framesOutput) / 44100 / 60,
                    static_cast<unsigned long long>(stats.packetsDecoded),
                    static_cast<unsigned long long>(stats.decodeErrors));
        if (engineOnly) continue;
        double child0 = cpuSeconds(RUSAGE_CHILDREN), wall1 = wallSeconds();
        run({"mpg123", "-q", "-t", mp3});
        mpg123Cpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - child0);
        std::printf("mpg123 -t:                                        cpu %6.2f s, wall %6.2f s\n", mpg123Cpu.back(),
                    wallSeconds() - wall1);
        child0 = cpuSeconds(RUSAGE_CHILDREN);
        wall1 = wallSeconds();
        run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", mp3, "-f", "null", "-"});
        ffmpegCpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - child0);
        std::printf("ffmpeg -f null:                                   cpu %6.2f s, wall %6.2f s\n", ffmpegCpu.back(),
                    wallSeconds() - wall1);
    }
    std::fflush(stdout);
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    if (!ffmpegCpu.empty()) {
        std::printf("median cpu: engine %.2f s, mpg123 %.2f s, ffmpeg %.2f s; engine / mpg123 %.2f, engine / ffmpeg %.2f\n",
                    median(engineCpu), median(mpg123Cpu), median(ffmpegCpu), median(engineCpu) / median(mpg123Cpu),
                    median(engineCpu) / median(ffmpegCpu));
    }
    std::filesystem::remove_all(dir);
    return 0;
}
