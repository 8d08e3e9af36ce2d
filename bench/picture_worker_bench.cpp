// What honest pictures cost the picture worker, in its own CPU time: a
// decode by each decoder, with the picture brought to the box it is shown
// in, as nanoseconds a pixel of the picture (the measure of its per-picture
// CPU allowance, kCPUNanosPerPixel in ui/core/PictureWorkerProtocol.h),
// and the least any picture costs (kCPUBaseMillis). The worker's own
// allowance is lifted, so that what is measured is the decode and not
// where it would end. $VANTUO_PICTURE_WORKER picks another build's worker
// (the sanitized test build's, which the tests run). Figures are in
// docs/ui.md, Images.

#include <benchmark/benchmark.h>

#include <ctime>
#include <string>
#include <vector>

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

// One decode in a worker of its own making, its CPU time read from the
// worker's clock before and after.
void decodeEach(benchmark::State& state, pw::Kind kind, const std::vector<std::uint8_t>& bytes, double pixels,
                unsigned box) {
    const auto request = vantuo::test::pictureRequest(kind, bytes.size(), box, 600'000);
    double spent = 0;
    // A first picture, so that the worker's start (until its ready word)
    // is behind it.
    const std::string dot = "<svg xmlns='http://www.w3.org/2000/svg' width='1' height='1'/>";
    pw::Request first = request;
    first.kind = pw::Kind::SVG;
    first.length = std::uint32_t(dot.size());
    for (auto _ : state) {
        // A fresh worker each time, far from retiring.
        pw::setProgram(pw::program());
        pw::decode(first, reinterpret_cast<const std::uint8_t*>(dot.data()), dot.size());
        const auto idle = pw::idleWorkers();
        clockid_t clock{};
        if (idle.empty() || clock_getcpuclockid(idle.front(), &clock) != 0) {
            state.SkipWithError("no worker");
            return;
        }
        const double before = cpuOf(clock);
        const auto result = pw::decode(request, bytes.data(), bytes.size());
        const double after = cpuOf(clock);
        if (result.outcome != pw::Outcome::Decoded) {
            state.SkipWithError(("not decoded: " + result.why).c_str());
            return;
        }
        spent += after - before;
        state.SetIterationTime(after - before);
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

}  // namespace

BENCHMARK_MAIN();
