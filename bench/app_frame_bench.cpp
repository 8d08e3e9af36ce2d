// What a frame of the application costs: the launch in a headless host of
// a device profile against the service the environment names (run it under
// `vantuo-demo-service --exec`), the home screen loaded for a few seconds,
// then
//   full:   the whole window drawn again (layout done), median of 30;
//   slide:  each frame while the full-screen player slides in and out
//           (1 s each way, drawn as fast as the machine allows): all the
//           main thread's work since the frame before (the slide's start
//           with its snapshots, timers, animation steps) and the drawing,
//           and the drawing alone;
//   rest:   a frame after nothing changed (a second after the slides).
// Prints one line per case with milliseconds of the main thread's CPU time, so bench/app_window_bench.sh
// can show them.
//
// Usage: app_frame_bench [DEVICE [SCALE]]   (default: pad 2)

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/VTOAppDelegate.h"
#include "app/VTOPortraitViewController.h"
#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "notify/views/NotificationScreens.h"
#include "share/views/ActivitySheet.h"
#include "ui/UIApplication.h"
#include "ui/host/HeadlessHost.h"

using namespace vantuo;

namespace {

// The main thread's CPU time in milliseconds: on a busy machine the wall
// clock measures the other programs too.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Frames {
    std::vector<double> whole;    // since the frame before
    std::vector<double> drawing;  // the drawing alone
};

// Runs `start`, then the loop for `seconds` of real time, drawing after
// every turn. A frame's whole time runs from the end of the frame before
// (the first: from before `start`): all the work the listener waits for.
void runDrawing(ui::HeadlessHost& host, double seconds, Frames* frames = nullptr,
                const std::function<void()>& start = {}) {
    double since = cpuMs();
    if (start) start();
    const double end = ns::Clock::current().monotonic() + seconds;
    while (ns::Clock::current().monotonic() < end) {
        ns::RunLoop::main().runFor(std::min(1.0 / 60, std::max(0.0, end - ns::Clock::current().monotonic())));
        const double t0 = cpuMs();
        if (!host.renderFrame()) continue;
        const double now = cpuMs();
        if (frames) {
            frames->whole.push_back(now - since);
            frames->drawing.push_back(now - t0);
        }
        since = now;
    }
}

double maxOf(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
    const std::string device = argc > 1 ? argv[1] : "pad";
    const double scale = argc > 2 ? std::atof(argv[2]) : 2;
    auto screen = ui::Screen::named(device);
    if (!screen) {
        std::fprintf(stderr, "unknown device %s\n", device.c_str());
        return 2;
    }
#ifndef VANTUO_BENCH_FIXED_SCALE
    screen = screen->withScale(scale);
#endif
    ui::HeadlessHost host(*screen);
    notify::installNotificationScreens();
    share::installShareScreens();
    auto delegate = VTOAppDelegate::shared();
    delegate->didFinishLaunchingWithOptions(host.windowPtr());
    ns::NotificationCenter::defaultCenter().post(ui::UIApplicationDidBecomeActiveNotification);
    runDrawing(host, 5);

    std::vector<double> full;
    for (int i = 0; i < 30; ++i) {
        host.renderer().invalidate();
        const double t0 = cpuMs();
        host.renderFrame();
        full.push_back(cpuMs() - t0);
    }

    // Each way runs its second to the end, and a little after it, so the
    // last frame of each counts too.
    // The first opening also loads what the player shows (images, fonts):
    // its start is told apart from the later ones'.
    Frames slide;
    double firstStart = 0, laterIn = 0, laterOut = 0;
    auto tabs = delegate->portraitViewController();
    if (tabs) {
        for (int round = 0; round < 3; ++round) {
            Frames in, out;
            runDrawing(host, 1.3, &in, [&] { tabs->presentFullscreenPlayer(false); });
            runDrawing(host, 1.3, &out, [&] { tabs->performDismissTransition(); });
            if (round == 0)
                firstStart = in.whole.empty() ? 0.0 : in.whole.front();
            else {
                laterIn = std::max(laterIn, maxOf(in.whole));
                laterOut = std::max(laterOut, maxOf(out.whole));
            }
            for (const Frames* f : {&in, &out}) {
                slide.whole.insert(slide.whole.end(), f->whole.begin(), f->whole.end());
                slide.drawing.insert(slide.drawing.end(), f->drawing.begin(), f->drawing.end());
            }
        }
    }

    runDrawing(host, 1);
    const double t0 = cpuMs();
    host.renderFrame();
    const double rest = cpuMs() - t0;

    std::printf("device %s scale %g\n", device.c_str(), host.screen().scale());
    std::printf("full frame ms: %.2f (median of %zu)\n", median(full), full.size());
    std::printf("slide frame ms: %.2f median, %.2f max (%zu frames); drawing alone %.2f median, %.2f max\n",
                median(slide.whole), maxOf(slide.whole), slide.whole.size(), median(slide.drawing), maxOf(slide.drawing));
    std::printf("slide worst frame ms: first opening's start %.2f; later openings %.2f in, %.2f out\n", firstStart,
                laterIn, laterOut);
    std::printf("rest frame ms: %.3f\n", rest);
    std::fflush(stdout);
    delegate->applicationWillTerminate();
    // The figures are out; the process's singletons need no orderly end.
    std::_Exit(0);
}
