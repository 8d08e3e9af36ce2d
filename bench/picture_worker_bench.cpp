// What honest pictures cost the picture worker, in its own CPU time: a
// decode by each decoder, with the picture brought to the box it is shown
// in, as nanoseconds a pixel of the picture (the measure of its per-picture
// CPU allowance, kCPUNanosPerPixel in ui/core/PictureWorkerProtocol.h),
// and the least any picture costs (kCPUBaseMillis). The worker's own
// allowance is lifted, so that what is measured is the decode and not
// where it would end. And what a decode costs whole, a process of its own
// forked for it included (BM_OneDecode). $VANTUO_PICTURE_WORKER picks
// another build's worker (the sanitized test build's, which the tests
// run). Figures are in docs/ui.md, Images.

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "support/HonestPictures.h"
#include "support/PictureRequest.h"
#include "support/ProgressiveJPEG.h"
#include "ui/core/PictureWorker.h"

namespace {

namespace pw = ui::picture_worker;

double cpuOf(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

std::string svgOf(int side, const std::string& body) {
    const std::string s = std::to_string(side);
    return "<svg xmlns='http://www.w3.org/2000/svg' width='" + s + "' height='" + s + "'>" + body + "</svg>";
}

// A logo as designers draw them: gradients, shapes, a shadow, a line of
// text.
std::string drawnLogo(int side) {
    return svgOf(side,
                 "<defs><linearGradient id='g'><stop offset='0' stop-color='#f60'/><stop offset='1' "
                 "stop-color='#06f'/></linearGradient><filter id='s'><feGaussianBlur stdDeviation='4'/>"
                 "</filter></defs><rect width='100%' height='100%' fill='url(#g)'/>"
                 "<circle cx='50%' cy='45%' r='30%' fill='#000' opacity='0.4' filter='url(#s)'/>"
                 "<circle cx='50%' cy='42%' r='30%' fill='#fff'/>"
                 "<text x='50%' y='90%' font-size='" +
                     std::to_string(side / 10) + "' text-anchor='middle'>Radio</text>");
}

// One decode at a time, its CPU time as the decoding process counts it
// from its request to its answer (its fork and confinement not counted).
void decodeEach(benchmark::State& state, pw::Kind kind, const std::vector<std::uint8_t>& bytes, double pixels,
                unsigned box) {
    const auto request = vantuo::test::pictureRequest(kind, bytes.size(), box, 600'000);
    double spent = 0;
    for (auto _ : state) {
        const auto result = pw::decode(request, bytes.data(), bytes.size());
        if (result.outcome != pw::Outcome::Decoded) {
            state.SkipWithError(("not decoded: " + result.why).c_str());
            return;
        }
        spent += result.decodeCPUSeconds;
        state.SetIterationTime(result.decodeCPUSeconds);
    }
    const double each = spent / double(state.iterations());
    state.counters["ns_per_px"] = each * 1e9 / pixels;
    state.counters["cpu_ms"] = each * 1e3;
}

void BM_PNG(benchmark::State& state) {
    const auto w = std::uint32_t(state.range(0)), h = std::uint32_t(state.range(1));
    const int depth = int(state.range(2));
    const bool interlaced = state.range(3) != 0;
    const auto png = vantuo::test::honestPNG(w, h, depth, interlaced);
    decodeEach(state, pw::Kind::PNG, png, double(w) * h, 120);
}
BENCHMARK(BM_PNG)
    ->ArgNames({"w", "h", "depth", "interlaced"})
    ->Args({8192, 2048, 8, 0})
    ->Args({4096, 4096, 8, 0})
    ->Args({2896, 2896, 8, 0})
    ->Args({2896, 2896, 16, 0})
    ->Args({4096, 4096, 8, 1})
    ->Args({512, 512, 8, 0})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_GIF(benchmark::State& state) {
    const auto w = std::uint16_t(state.range(0)), h = std::uint16_t(state.range(1));
    const auto gif = vantuo::test::honestGIF(w, h);
    decodeEach(state, pw::Kind::GIF, gif, double(w) * h, 120);
}
BENCHMARK(BM_GIF)
    ->ArgNames({"w", "h"})
    ->Args({8192, 2048})
    ->Args({4096, 4096})
    ->Args({512, 512})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Progressive, as most large pictures on the web are: every scan a pass.
void BM_JPEG(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    // In libjpeg's own 10 scans, or 64 (the most the bounds let through).
    const auto jpeg = vantuo::test::progressiveJPEG(w, h, state.range(3) == 64 ? 21 : 0);
    decodeEach(state, pw::Kind::JPEG, jpeg, double(w) * h, unsigned(state.range(2)));
}
BENCHMARK(BM_JPEG)
    ->ArgNames({"w", "h", "box", "scans"})
    ->Args({8192, 2048, 120, 10})
    ->Args({8192, 2048, 2048, 10})
    ->Args({8192, 2048, 2048, 64})
    ->Args({4096, 4096, 1024, 10})
    ->Args({512, 512, 120, 10})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Drawn at its box: the pixels are the box's.
void BM_SVG(benchmark::State& state) {
    const int box = int(state.range(0));
    const std::string svg = drawnLogo(box);
    decodeEach(state, pw::Kind::SVG, std::vector<std::uint8_t>(svg.begin(), svg.end()), double(box) * box,
               unsigned(box));
}
BENCHMARK(BM_SVG)->ArgName("box")->Arg(120)->Arg(512)->Arg(2048)->Iterations(3)->UseManualTime()->Unit(
    benchmark::kMillisecond);

double ownCPUSeconds() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// What one decode costs whole, with the zygote warmed up: its wall time as
// the caller waits, the program's CPU, and the workers': the decoding
// process's life (its fork, confinement, reading, decode and answer) and
// what forking and reaping it cost the zygote. A small PNG logo (64 x 64)
// and a 1024-pixel JPEG logo, at a row's box.
void BM_OneDecode(benchmark::State& state) {
    const bool jpeg = state.range(0) != 0;
    const std::vector<std::uint8_t> bytes =
        jpeg ? vantuo::test::progressiveJPEG(1024, 1024) : vantuo::test::honestPNG(64, 64);
    const auto request = vantuo::test::pictureRequest(jpeg ? pw::Kind::JPEG : pw::Kind::PNG, bytes.size(), 120);
    pw::decode(request, bytes.data(), bytes.size());  // the zygote started and warmed up
    clockid_t zygoteClock{};
    if (pw::zygote() <= 0 || clock_getcpuclockid(pw::zygote(), &zygoteClock) != 0) {
        state.SkipWithError("no zygote");
        return;
    }
    double wall = 0, program = 0, workers = 0, processes = 0, decodes = 0;
    for (auto _ : state) {
        const double zygoteBefore = cpuOf(zygoteClock), ownBefore = ownCPUSeconds();
        const auto start = std::chrono::steady_clock::now();
        const auto result = pw::decode(request, bytes.data(), bytes.size());
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result.outcome != pw::Outcome::Decoded) {
            state.SkipWithError(("not decoded: " + result.why).c_str());
            return;
        }
        program += ownCPUSeconds() - ownBefore;
        workers += result.processCPUSeconds + cpuOf(zygoteClock) - zygoteBefore;
        processes += result.processCPUSeconds;
        decodes += result.decodeCPUSeconds;
        wall += took;
        state.SetIterationTime(took);
    }
    const double n = double(state.iterations());
    state.counters["wall_ms"] = wall / n * 1e3;
    state.counters["program_cpu_ms"] = program / n * 1e3;
    state.counters["workers_cpu_ms"] = workers / n * 1e3;
    state.counters["process_cpu_ms"] = processes / n * 1e3;
    state.counters["decode_cpu_ms"] = decodes / n * 1e3;
}
BENCHMARK(BM_OneDecode)->ArgName("jpeg1024")->Arg(0)->Arg(1)->Iterations(200)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
