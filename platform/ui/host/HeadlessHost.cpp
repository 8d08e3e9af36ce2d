/*
 * Builds a screen with no window of its own: the constructor points the process's main screen and
 * scale at it, sizes the window and shows it, and renderFrame moves animated views to the present
 * moment before the renderer draws the window's tree. pixelAt, frameImage and writePNG each render
 * first, so they read the current frame. drawFor turns the main run loop in short slices and
 * records the main thread's CPU cost of each frame that drew.
 */
#include "ui/host/HeadlessHost.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/animation/UIViewAnimation.h"
#include "ui/controllers/UIViewController.h"
#include "ui/host/FrameCosts.h"
#include "ui/host/SystemLayer.h"

namespace ui {

HeadlessHost::HeadlessHost(const Screen& screen)
    : screen_(screen), window_(UIView::make<HostWindow>()), renderer_(std::make_unique<Renderer>(screen.scale())) {
    applyScreen();
    // Damage checking is turned on only when the variable's first character is '1'.
    if (const char* check = std::getenv("VANTUO_CHECK_DAMAGE"); check && *check == '1') renderer_->setChecksDamage(true);
    window_->setBackgroundColor(UIColor::blackColor());
    window_->makeKeyAndVisible();
}

HeadlessHost::~HeadlessHost() = default;

void HeadlessHost::applyScreen() {
    Screen::setMain(screen_);
    setScreenScale(screen_.scale());
    window_->setFrame(screen_.bounds());
    window_->setScreenSafeAreaInsets(screen_.safeAreaInsets());
    window_->setNeedsLayout();
}

void HeadlessHost::setScreen(const Screen& screen) {
    // Compared before screen_ is replaced, since applyScreen stores the new scale.
    const bool rescale = screen.scale() != screen_.scale();
    // The root controller hears of a new size (the device turned) first.
    if (!(screen.size() == screen_.size())) UIViewController::transitionWindowToSize(*window_, screen.size(), 0);
    screen_ = screen;
    applyScreen();
    if (rescale) renderer_->setScale(screen.scale());
    // Forces the next renderFrame to draw again even when no view changed.
    renderer_->invalidate();
}

bool HeadlessHost::renderFrame() {
    // Moving views show where they are at this moment of the clock.
    updateAnimations();
    return renderer_->render(*window_);
}

namespace {

// Thread CPU time in milliseconds: 2 s and 500000000 ns give 2500.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

std::vector<FrameCost> drawFor(HeadlessHost& host, double seconds, const std::function<void()>& start) {
    std::vector<FrameCost> frames;
    // Read before start runs, so the first drawn frame's whole cost includes start's work.
    double since = threadCpuMs();
    if (start) start();
    const ns::Clock& clock = ns::Clock::current();
    const double end = clock.monotonic() + seconds;
    while (clock.monotonic() < end) {
        // Each slice lasts at most 1/60 s and never beyond the end or below zero: with 0.01 s left
        // it runs 0.01 s.
        ns::RunLoop::main().runFor(std::min(1.0 / 60, std::max(0.0, end - clock.monotonic())));
        const double before = threadCpuMs();
        // A turn that drew nothing adds no entry and leaves since alone, so its work counts in the
        // next drawn frame's whole cost.
        if (!host.renderFrame()) continue;
        const double now = threadCpuMs();
        frames.push_back({now - since, now - before});
        since = now;
    }
    return frames;
}

Renderer::Pixel HeadlessHost::pixelAt(CGPoint point) {
    renderFrame();
    return renderer_->pixelAt(point);
}

UIImagePtr HeadlessHost::frameImage() {
    renderFrame();
    return renderer_->image();
}

bool HeadlessHost::writePNG(const std::filesystem::path& file) {
    renderFrame();
    cairo_surface_t* s = renderer_->surface();
    return s && cairo_surface_write_to_png(s, file.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace ui
