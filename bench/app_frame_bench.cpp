// What a frame of the application costs: the launch in a headless host of
// a device profile against the service the environment names (run it under
// `vantuo-demo-service --exec`), the home screen loaded for a few seconds,
// then
//   full:   the whole window drawn again (layout done), median of 30;
//   slide:  each frame while the full-screen player slides in and out
//           (1 s each way, drawn as fast as the machine allows, a little
//           longer so that each way's last frame counts): all the main
//           thread's work since the frame before (the slide's start with
//           its snapshots, timers, animation steps) and the drawing alone;
//           the first opening after launch, then LATER more openings and
//           closings;
//   rest:   a frame after nothing changed (a second after the slides);
//   list:   the list a link opens (LIST, by default the demo's 275 Pop
//           stations, shown a page at a time) scrolled from its top to its
//           end at a steady 30 points a frame, each frame all the main
//           thread's work since the frame before: the frames in which a
//           page's rows arrive (fetched as the scroll nears the end of the
//           rows so far) are counted with the others and also told apart.
// Prints milliseconds of the main thread's CPU time: a table with every
// frame of every slide and of the scroll, then one line per case
// (bench/app_window_bench.sh shows them). Ends with status 1 when a slide
// or the scroll was not measured: the tab interface never showed, the
// player did not open or close, a way drew no frame, or the list never
// showed or never reached its end.
//
// Usage: app_frame_bench [DEVICE [SCALE [LATER [LIST]]]]
//   (default: pad 2 10 vantuo://list.stations.genre/Pop/Pop; LIST "-" scrolls no list)

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/VTOAppDelegate.h"
#include "app/VTOPortraitViewController.h"
#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/URL.h"
#include "notify/views/NotificationScreens.h"
#include "share/views/ActivitySheet.h"
#include "ui/browse/VTOListViewController.h"
#include "ui/UIApplication.h"
#include "ui/host/FrameCosts.h"
#include "ui/host/HeadlessHost.h"

using namespace vantuo;

namespace {

using Frames = std::vector<ui::FrameCost>;

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// One way of a slide, in or out.
struct Slide {
    std::string name;
    Frames frames;
};

// The monotonic clock in seconds, as perf's samples are stamped with
// `perf record -k CLOCK_MONOTONIC`.
double monotonicSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double maxOf(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); }

std::vector<double> wholes(const Frames& frames) {
    std::vector<double> v;
    for (const auto& f : frames) v.push_back(f.whole);
    return v;
}

void printTable(const std::vector<Slide>& slides) {
    std::printf("slide frames, ms of the main thread's CPU since the frame before, in order:\n");
    for (const auto& slide : slides) {
        std::printf("  %-11s", slide.name.c_str());
        for (const auto& f : slide.frames) std::printf(" %5.1f", f.whole);
        if (slide.frames.empty()) std::printf(" (no frame)");
        std::printf("\n");
    }
}

// The worst first, in-between and last frame of the slides whose names
// start with `kind`, the first round left out when `later`.
void printWorst(const std::vector<Slide>& slides, const std::string& kind, bool later) {
    std::vector<double> first, between, last;
    int count = 0;
    for (std::size_t i = 0; i < slides.size(); ++i) {
        const Slide& s = slides[i];
        if (s.name.rfind(kind, 0) != 0 || (later && i < 2) || (!later && i >= 2) || s.frames.empty()) continue;
        ++count;
        first.push_back(s.frames.front().whole);
        if (s.frames.size() > 1) last.push_back(s.frames.back().whole);
        for (std::size_t f = 1; f + 1 < s.frames.size(); ++f) between.push_back(s.frames[f].whole);
    }
    std::printf("slide %s %s (%d): first frame max %.2f (median %.2f); frames between max %.2f (median %.2f); "
                "last frame max %.2f (median %.2f)\n",
                later ? "later" : "first", kind.c_str(), count, maxOf(first), median(first), maxOf(between),
                median(between), maxOf(last), median(last));
}

// Runs the loop, drawing, until the tab interface shows (the launch may
// wait for the service), at most `seconds`.
std::shared_ptr<VTOPortraitViewController> waitForTabs(ui::HeadlessHost& host, VTOAppDelegate& delegate,
                                                       double seconds) {
    const double end = ns::Clock::current().monotonic() + seconds;
    while (ns::Clock::current().monotonic() < end) {
        auto tabs = delegate.portraitViewController();
        if (tabs && tabs->viewIfLoaded() && tabs->viewIfLoaded()->window()) return tabs;
        ui::drawFor(host, 0.1);
    }
    return nullptr;
}

// The paged list on screen (its table in the window), or null.
ui::UITableView* pagedListIn(ui::UIView& view) {
    if (view.isHidden()) return nullptr;
    if (auto* table = dynamic_cast<ui::UITableView*>(&view)) {
        auto list = std::dynamic_pointer_cast<VTOListViewController>(table->delegate());
        if (list && list->type() == VTOContentTypePaged && table->numberOfSections() > 0 &&
            table->numberOfRowsInSection(0) > 0)
            return table;
    }
    for (const auto& sub : view.subviews())
        if (auto* found = pagedListIn(*sub)) return found;
    return nullptr;
}

int rowsOf(ui::UITableView& table) {
    int rows = 0;
    for (int s = 0; s < table.numberOfSections(); ++s) rows += table.numberOfRowsInSection(s);
    return rows;
}

struct ListFrame {
    ui::FrameCost cost;
    int rows = 0;          // the rows the table had when it was drawn
    bool arrival = false;  // the rows grew since the frame before
};

int fail(const std::string& why);

// Scrolls the table from its top to its end, `step` points a frame, the
// main loop run for 1/60 s between frames; ends once the end has shown with
// no more rows coming for two seconds (or after `seconds`).
std::vector<ListFrame> scrollToEnd(ui::HeadlessHost& host, ui::UITableView& table, double step, double seconds) {
    std::vector<ListFrame> frames;
    const ns::Clock& clock = ns::Clock::current();
    const double end = clock.monotonic() + seconds;
    double since = cpuMs(), sinceAt = monotonicSeconds();
    int rows = rowsOf(table);
    double atEndSince = -1;
    while (clock.monotonic() < end) {
        const double top = table.minimumContentOffset().y, bottom = table.maximumContentOffset().y;
        const double y = std::min(bottom, std::max(top, table.contentOffset().y) + step);
        if (y != table.contentOffset().y) table.setContentOffset({table.contentOffset().x, y});
        ns::RunLoop::main().runFor(1.0 / 60);
        const double before = cpuMs();
        if (!host.renderFrame()) {
            // Nothing to draw: at the end, waiting for a page or for none.
            if (atEndSince < 0) atEndSince = clock.monotonic();
            if (clock.monotonic() - atEndSince > 2) break;
            continue;
        }
        const double now = cpuMs();
        const int shown = rowsOf(table);
        frames.push_back({{now - since, now - before}, shown, shown > rows});
        // For a profile of these frames alone: perf report --time FROM,TO.
        const double nowAt = monotonicSeconds();
        if (shown > rows)
            std::fprintf(stderr, "app_frame_bench: rows %d to %d arrived in the frame from %.6f to %.6f (CLOCK_MONOTONIC)\n",
                         rows, shown, sinceAt, nowAt);
        else if (now - since > 16)
            std::fprintf(stderr, "app_frame_bench: a frame of %.1f ms from %.6f to %.6f (CLOCK_MONOTONIC)\n",
                         now - since, sinceAt, nowAt);
        sinceAt = nowAt;
        if (shown != rows || table.contentOffset().y < table.maximumContentOffset().y) atEndSince = -1;
        rows = shown;
        since = now;
    }
    return frames;
}

void printList(const std::vector<ListFrame>& frames, const std::string& link) {
    std::printf("list scroll frames (%s), ms of the main thread's CPU since the frame before, in order "
                "(* a page's rows arrived):\n",
                link.c_str());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (i % 20 == 0) std::printf("  ");
        std::printf(" %5.1f%s", frames[i].cost.whole, frames[i].arrival ? "*" : " ");
        if (i % 20 == 19 || i + 1 == frames.size()) std::printf("\n");
    }
    std::vector<double> all, drawing, arrivals;
    for (const auto& f : frames) {
        all.push_back(f.cost.whole);
        drawing.push_back(f.cost.drawing);
        if (f.arrival) arrivals.push_back(f.cost.whole);
    }
    const auto over16 = std::count_if(all.begin(), all.end(), [](double ms) { return ms > 16; });
    std::printf("list scroll frame ms: %.2f median, %.2f max (%zu frames, %ld over 16 ms, %d rows); "
                "drawing alone %.2f median, %.2f max; page arrivals %zu, max %.2f\n",
                median(all), maxOf(all), all.size(), static_cast<long>(over16), frames.empty() ? 0 : frames.back().rows,
                median(drawing), maxOf(drawing), arrivals.size(), maxOf(arrivals));
}

int fail(const std::string& why) {
    std::fprintf(stderr, "app_frame_bench: %s\n", why.c_str());
    std::fflush(stdout);
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string device = argc > 1 ? argv[1] : "pad";
    const double scale = argc > 2 ? std::atof(argv[2]) : 2;
    const int later = argc > 3 ? std::atoi(argv[3]) : 10;
    const std::string link = argc > 4 ? argv[4] : "vantuo://list.stations.genre/Pop/Pop";
    auto screen = ui::Screen::named(device);
    if (!screen || later < 0) {
        std::fprintf(stderr, "usage: app_frame_bench [DEVICE [SCALE [LATER [LIST]]]] (unknown device or count)\n");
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
    auto tabs = waitForTabs(host, *delegate, 30);
    if (!tabs) fail("the tab interface did not show within 30 s");
    // The home loads its lists and logos.
    ui::drawFor(host, 5);
    if (tabs->presentedViewController())
        fail("a screen stands over the tab interface: nothing to slide");

    std::vector<double> full;
    for (int i = 0; i < 30; ++i) {
        host.renderer().invalidate();
        const double t0 = cpuMs();
        host.renderFrame();
        full.push_back(cpuMs() - t0);
    }

    // Each way runs its second to the end, and a little after it, so that
    // its last frame counts too. The first opening also loads what the
    // player shows (images, fonts): it is told apart from the later ones.
    std::vector<Slide> slides;
    for (int round = 0; round <= later; ++round) {
        const std::string n = std::to_string(round + 1);
        slides.push_back({"opening " + n, ui::drawFor(host, 1.3, [&] { tabs->presentFullscreenPlayer(false); })});
        if (!tabs->presentedFullscreenPlayer()) fail("opening " + n + " showed no player");
        slides.push_back({"closing " + n, ui::drawFor(host, 1.3, [&] { tabs->performDismissTransition(); })});
        if (tabs->presentedViewController()) fail("closing " + n + " left the player");
    }

    ui::drawFor(host, 1);
    const double t0 = cpuMs();
    host.renderFrame();
    const double rest = cpuMs() - t0;
    printTable(slides);

    std::vector<double> all, drawing;
    for (std::size_t i = 2; i < slides.size(); ++i)
        for (const auto& f : slides[i].frames) {
            all.push_back(f.whole);
            drawing.push_back(f.drawing);
        }
    const auto over16 = std::count_if(all.begin(), all.end(), [](double ms) { return ms > 16; });
    std::printf("device %s scale %g\n", device.c_str(), host.screen().scale());
    std::printf("full frame ms: %.2f (median of %zu)\n", median(full), full.size());
    std::printf("slide frame ms, later slides: %.2f median, %.2f max (%zu frames, %ld over 16 ms); "
                "drawing alone %.2f median, %.2f max\n",
                median(all), maxOf(all), all.size(), static_cast<long>(over16), median(drawing), maxOf(drawing));
    printWorst(slides, "opening", false);
    printWorst(slides, "closing", false);
    printWorst(slides, "opening", true);
    printWorst(slides, "closing", true);
    std::printf("rest frame ms: %.3f\n", rest);
    std::fflush(stdout);
    for (const auto& slide : slides)
        if (slide.frames.empty()) fail(slide.name + " drew no frame");

    if (link != "-") {
        const auto url = ns::URL::parse(link);
        if (!url || !delegate->openURL(*url)) fail("the link " + link + " opened nothing");
        // The list slides in and its first page comes.
        ui::UITableView* table = nullptr;
        for (int i = 0; i < 100 && !table; ++i) {
            ui::drawFor(host, 0.1);
            table = pagedListIn(host.window());
        }
        if (!table) fail("the link " + link + " showed no paged list within 10 s");
        ui::drawFor(host, 1);
        const auto frames = scrollToEnd(host, *table, 30, 120);
        printList(frames, link);
        std::fflush(stdout);
        if (frames.empty() || table->contentOffset().y < table->maximumContentOffset().y - 1)
            fail("the list did not reach its end");
    }
    delegate->applicationWillTerminate();
    // The figures are out; the process's singletons need no orderly end.
    std::_Exit(0);
}
