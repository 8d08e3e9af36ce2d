#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <cairo.h>
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "foundation/RunLoop.h"
#include "foundation/URL.h"
#include "share/Pasteboard.h"
#include "support/RealTime.h"
#include "support/PrivateXServer.h"
#include "support/TestEnvironment.h"
#include "ui/controls/UIButton.h"
#include "ui/controls/UITextField.h"
#include "ui/host/WindowHost.h"
#include "ui/animation/UIViewAnimation.h"

extern char** environ;

using namespace ui;

namespace {

// A private X server for the test.
class Xvfb : public testsupport::PrivateXServer {
public:
    Xvfb() : testsupport::PrivateXServer("1024x768x24") {}
};

// Real pointer input through the X test extension, loaded at run time
// (only its library is installed, not its headers).
struct FakeInput {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    using OpenDisplay = void* (*)(const char*);
    using CloseDisplay = int (*)(void*);
    using Flush = int (*)(void*);
    using Motion = int (*)(void*, int, int, int, unsigned long);
    using Button = int (*)(void*, unsigned, int, unsigned long);
    using Key = int (*)(void*, unsigned, int, unsigned long);
    using KeycodeOf = unsigned char (*)(void*, unsigned long);
    using Focus = int (*)(void*, unsigned long, int, unsigned long);
    void* display = nullptr;
    Motion motion = nullptr;
    Button button = nullptr;
    Key key = nullptr;
    KeycodeOf keycodeOf = nullptr;
    Focus focus = nullptr;
    Flush flush = nullptr;
    CloseDisplay close = nullptr;

    explicit FakeInput(const std::string& name) {
        if (!x11 || !xtst) return;
        auto open = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
        close = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));
        flush = reinterpret_cast<Flush>(dlsym(x11, "XFlush"));
        motion = reinterpret_cast<Motion>(dlsym(xtst, "XTestFakeMotionEvent"));
        button = reinterpret_cast<Button>(dlsym(xtst, "XTestFakeButtonEvent"));
        key = reinterpret_cast<Key>(dlsym(xtst, "XTestFakeKeyEvent"));
        keycodeOf = reinterpret_cast<KeycodeOf>(dlsym(x11, "XKeysymToKeycode"));
        focus = reinterpret_cast<Focus>(dlsym(x11, "XSetInputFocus"));
        if (open && close && flush && motion && button && key && keycodeOf && focus) display = open(name.c_str());
    }
    ~FakeInput() {
        if (display) close(display);
    }
    bool ok() const { return display != nullptr; }
    void moveTo(int x, int y) {
        motion(display, 0, x, y, 0);
        flush(display);
    }
    void press(bool down) {
        button(display, 1, down ? 1 : 0, 0);
        flush(display);
    }
    // The keyboard follows the pointer (no window manager gives it to a
    // window here).
    void keysFollowThePointer() {
        focus(display, 1 /* PointerRoot */, 1 /* RevertToPointerRoot */, 0 /* CurrentTime */);
        flush(display);
    }
    // Presses and lets go of the key the server's keymap gives the keysym,
    // with Shift held or not; false when it has none.
    bool typeKey(unsigned long keysym, bool shift = false) {
        const unsigned code = keycodeOf(display, keysym), shiftCode = keycodeOf(display, 0xffe1 /* Shift_L */);
        if (code == 0 || shiftCode == 0) return false;
        if (shift) key(display, shiftCode, 1, 0);
        key(display, code, 1, 0);
        key(display, code, 0, 0);
        if (shift) key(display, shiftCode, 0, 0);
        flush(display);
        return true;
    }
};

class WindowHostTest : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        if (!xvfb.installed()) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb); window test skipped";
        ASSERT_TRUE(xvfb.ready()) << "Xvfb did not start";
        previousDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
        setenv("DISPLAY", xvfb.display().c_str(), 1);
    }
    void TearDown() override {
        if (previousDisplay.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", previousDisplay.c_str(), 1);
        Sandbox::TearDown();
    }
    bool waitFor(const std::function<bool()>& pred, double seconds = vantuo::test::kRealTimeBound) {
        return ns::RunLoop::main().runUntil(pred, seconds);
    }

    Xvfb xvfb;
    std::string previousDisplay;
};

}  // namespace

TEST_F(WindowHostTest, OpensDrawsTakesAClickAndClosesCleanly) {
    std::string error;
    auto host = WindowHost::open(*Screen::named("phone-4"), {}, &error);
    ASSERT_TRUE(host) << error;
    EXPECT_TRUE(host->usesEventDescriptor());
    auto red = UIView::make(CGRect{20, 40, 100, 60});
    red->setBackgroundColor(UIColor::redColor());
    host->window().addSubview(red);
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame({20, 200, 280, 60});
    button->setBackgroundColor(UIColor::blueColor());
    button->setTitle("Tap me", UIControlStateNormal);
    int taps = 0;
    button->addTarget([&](UIControl&, UIEvent*) { ++taps; }, UIControlEventTouchUpInside);
    host->window().addSubview(button);

    ASSERT_TRUE(waitFor([&] { return host->framesPresented() > 0 && host->framesPresented() >= 1; }));
    advance(0.1);  // the manual clock lets the next frame's timer fire
    waitFor([&] { return false; }, 0.2);
    EXPECT_EQ(host->readWindowPixel({25, 45}), (Renderer::Pixel{255, 0, 0, 255}));
    EXPECT_EQ(host->readWindowPixel({10, 10}), (Renderer::Pixel{0, 0, 0, 255}));

    const char* shots = std::getenv("VANTUO_UI_SNAPSHOTS");
    if (shots) {
        const std::string cmd = "import -display " + xvfb.display() + " -window root " + shots + "/window-host.png";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }

    // An idle window wakes nothing up.
    const auto wakeups = host->wakeups();
    const auto frames = host->framesPresented();
    waitFor([&] { return false; }, 0.5);
    EXPECT_EQ(host->wakeups(), wakeups);
    EXPECT_EQ(host->framesPresented(), frames);

    // A real click (X test extension) reaches the button as a tap.
    FakeInput input(xvfb.display());
    if (input.ok()) {
        int wx = 0, wy = 0;
        SDL_GetWindowPosition(SDL_GetWindowFromID(host->windowId()), &wx, &wy);
        input.moveTo(wx + 160, wy + 230);
        waitFor([&] { return false; }, 0.1);
        input.press(true);
        ASSERT_TRUE(waitFor([&] { return button->isHighlighted(); }));
        advance(0.05);
        input.press(false);
        ASSERT_TRUE(waitFor([&] { return taps == 1; })) << "the click did not arrive";
        EXPECT_GT(host->wakeups(), wakeups);
    } else {
        std::cerr << "libXtst is missing: the real click was not tried\n";
    }

    // A change draws one more frame, capped to 60 a second on the clock.
    red->setBackgroundColor(UIColor::greenColor());
    red->setAlpha(0.99);
    advance(WindowHost::kFrameInterval);
    ASSERT_TRUE(waitFor([&] { return host->readWindowPixel({25, 45}).g > 200; }));

    bool closed = false;
    host->setCallbacks({.closeRequested = [&] { closed = true; }});
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    host->handleEvent(quit);
    EXPECT_TRUE(closed);
    host.reset();
    runUntilIdle();
}

// What the X server was sent for a window, as it reports it: the damage
// extension's rectangles. Xlib and libXdamage are loaded at run time (the
// latter's headers are not installed, and Xlib's names clash with ours).
class XDamageWatch {
public:
    // The top-level window of the given size in pixels.
    XDamageWatch(const std::string& display, int width, int height) {
        x11_ = dlopen("libX11.so.6", RTLD_NOW);
        xdamage_ = dlopen("libXdamage.so.1", RTLD_NOW);
        if (!x11_ || !xdamage_) return;
        auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(x11_, "XOpenDisplay"));
        auto root = reinterpret_cast<unsigned long (*)(void*)>(dlsym(x11_, "XDefaultRootWindow"));
        auto tree = reinterpret_cast<int (*)(void*, unsigned long, unsigned long*, unsigned long*, unsigned long**,
                                             unsigned*)>(dlsym(x11_, "XQueryTree"));
        auto geometry = reinterpret_cast<int (*)(void*, unsigned long, unsigned long*, int*, int*, unsigned*, unsigned*,
                                                 unsigned*, unsigned*)>(dlsym(x11_, "XGetGeometry"));
        auto release = reinterpret_cast<int (*)(void*)>(dlsym(x11_, "XFree"));
        close_ = reinterpret_cast<int (*)(void*)>(dlsym(x11_, "XCloseDisplay"));
        sync_ = reinterpret_cast<int (*)(void*, int)>(dlsym(x11_, "XSync"));
        pending_ = reinterpret_cast<int (*)(void*)>(dlsym(x11_, "XPending"));
        next_ = reinterpret_cast<int (*)(void*, void*)>(dlsym(x11_, "XNextEvent"));
        auto query = reinterpret_cast<int (*)(void*, int*, int*)>(dlsym(xdamage_, "XDamageQueryExtension"));
        auto create = reinterpret_cast<unsigned long (*)(void*, unsigned long, int)>(dlsym(xdamage_, "XDamageCreate"));
        if (!open || !root || !tree || !geometry || !release || !close_ || !sync_ || !pending_ || !next_ || !query ||
            !create)
            return;
        display_ = open(display.c_str());
        int errorBase = 0;
        if (!display_ || !query(display_, &eventBase_, &errorBase)) return;
        unsigned long rootWindow = 0, parent = 0, *children = nullptr, window = 0;
        unsigned count = 0;
        if (!tree(display_, root(display_), &rootWindow, &parent, &children, &count)) return;
        for (unsigned i = 0; i < count && !window; ++i) {
            unsigned long r = 0;
            int x = 0, y = 0;
            unsigned w = 0, h = 0, border = 0, depth = 0;
            if (geometry(display_, children[i], &r, &x, &y, &w, &h, &border, &depth) && int(w) == width &&
                int(h) == height)
                window = children[i];
        }
        if (children) release(children);
        if (!window) return;
        create(display_, window, 0 /* XDamageReportRawRectangles */);
        sync_(display_, 0);
        ok_ = true;
    }
    ~XDamageWatch() {
        if (display_) close_(display_);
        if (xdamage_) dlclose(xdamage_);
        if (x11_) dlclose(x11_);
    }
    bool ok() const { return ok_; }
    // The rectangles drawn since the last call.
    std::vector<PixelRect> take() {
        std::vector<PixelRect> out;
        sync_(display_, 0);
        while (pending_(display_) > 0) {
            long event[24];  // an XEvent
            next_(display_, event);
            // An XDamageNotifyEvent: the common head, then drawable, damage,
            // level, more, timestamp and the damaged area.
            struct Notify {
                int type;
                unsigned long serial;
                int sendEvent;
                void* display;
                unsigned long drawable, damage;
                int level, more;
                unsigned long timestamp;
                short x, y;
                unsigned short width, height;
            };
            static_assert(sizeof(Notify) <= sizeof event);
            Notify notify;
            std::memcpy(&notify, event, sizeof notify);
            if (notify.type != eventBase_) continue;  // not XDamageNotify
            out.push_back({notify.x, notify.y, notify.width, notify.height});
        }
        return out;
    }

private:
    void* x11_ = nullptr;
    void* xdamage_ = nullptr;
    void* display_ = nullptr;
    int (*close_)(void*) = nullptr;
    int (*sync_)(void*, int) = nullptr;
    int (*pending_)(void*) = nullptr;
    int (*next_)(void*, void*) = nullptr;
    int eventBase_ = 0;
    bool ok_ = false;
};

// A frame sends the display only what it changed: a small view that moves
// on sends its own rectangle, not the window, and the window shows it.
TEST_F(WindowHostTest, AFrameSendsOnlyWhatItChanged) {
    std::string error;
    auto host = WindowHost::open(*Screen::named("phone-4.7"), {}, &error);
    ASSERT_TRUE(host) << error;
    auto background = UIView::make(CGRect{0, 0, 375, 667});
    background->setBackgroundColor(UIColor::whiteColor());
    host->window().addSubview(background);
    auto square = UIView::make(CGRect{40, 600, 20, 20});
    square->setBackgroundColor(UIColor::redColor());
    host->window().addSubview(square);
    advance(0.1);
    ASSERT_TRUE(waitFor([&] { return host->readWindowPixel({50, 610}).r == 255; }));
    XDamageWatch damage(xvfb.display(), 375, 667);
    ASSERT_TRUE(damage.ok()) << "libXdamage is missing (scripts/setup installs it)";
    damage.take();
    const auto frames = host->framesPresented();
    square->setBackgroundColor(UIColor::blueColor());
    advance(0.1);
    ASSERT_TRUE(waitFor([&] { return host->framesPresented() > frames; }));
    EXPECT_EQ(host->readWindowPixel({50, 610}), (Renderer::Pixel{0, 0, 255, 255}));
    EXPECT_EQ(host->readWindowPixel({100, 300}), (Renderer::Pixel{255, 255, 255, 255}));
    // At scale 1 the square is 400 pixels; the window has 250,125.
    const auto sent = damage.take();
    EXPECT_FALSE(sent.empty());
    std::uint64_t pixels = 0;
    for (const PixelRect& r : sent) {
        pixels += std::uint64_t(r.width) * std::uint64_t(r.height);
        EXPECT_GE(r.x, 38);
        EXPECT_LE(r.x + r.width, 62);
        EXPECT_GE(r.y, 598);
        EXPECT_LE(r.y + r.height, 622);
    }
    EXPECT_LE(pixels, 30u * 30u);
    host.reset();
    runUntilIdle();
}

// A small view whose drawing costs the clock what the test says, and notes
// when each drawing began: each frame draws it once while it moves, so its
// notes are the frames' start times and its cost theirs.
class CostlyView : public UIView {
public:
    CostlyView(const CGRect& frame, std::shared_ptr<ns::ManualClock> clock) : UIView(frame), clock_(std::move(clock)) {}
    bool drawsContent() const override { return true; }
    void drawRect(cairo_t* cr, const CGRect& rect) override {
        starts.push_back(clock_->monotonic());
        const double cost = starts.size() == costlyFrame ? costlyFrameCost : frameCost;
        clock_->advanceBy(cost);
        cairo_set_source_rgb(cr, 1, 0.5, 0);
        cairo_rectangle(cr, rect.minX(), rect.minY(), rect.width(), rect.height());
        cairo_fill(cr);
    }

    double frameCost = 0;
    std::size_t costlyFrame = 0;  // 1-based; 0 for none
    double costlyFrameCost = 0;
    std::vector<double> starts;

private:
    std::shared_ptr<ns::ManualClock> clock_;
};

// A screen slides across the pad's window in one second on the clock, with
// a small view riding beside it whose drawing costs each frame a given share
// of its 1/60-s slot. Frames are due on a fixed grid of slots, so a frame
// that costs less than its slot keeps 60 a second; a frame late by more
// than a slot starts the grid again from itself (no burst of frames to
// catch up), and a window at rest draws nothing and wakes nothing.
TEST_F(WindowHostTest, APadSlideKeepsSixtyFramesASecondWhenEachFrameFitsItsSlot) {
    std::string error;
    auto host = WindowHost::open(*Screen::named("pad"), {}, &error);
    ASSERT_TRUE(host) << error;
    const CGRect bounds = host->window().bounds();
    auto screen = UIView::make(bounds);
    screen->setBackgroundColor(UIColor::blueColor());
    host->window().addSubview(screen);
    auto rider = UIView::make<CostlyView>(CGRect{0, 40, 40, 40}, clock_);
    host->window().addSubview(rider);
    advance(0.1);
    ASSERT_TRUE(waitFor([&] { return host->framesPresented() > 0; }));

    struct Case {
        const char* name;
        double frameCost;
        std::size_t costlyFrame;
        double costlyFrameCost;
    };
    for (const Case& c : {Case{"cheap frames", 0.002, 0, 0}, Case{"frames of 10 ms", 0.010, 0, 0},
                          Case{"frames of 15 ms", 0.015, 0, 0}, Case{"one frame of 60 ms", 0.002, 20, 0.060}}) {
        SCOPED_TRACE(c.name);
        rider->frameCost = c.frameCost;
        rider->costlyFrame = c.costlyFrame;
        rider->costlyFrameCost = c.costlyFrameCost;
        rider->starts.clear();
        const auto frames = host->framesPresented();
        animateWithDuration(1.0, 0, UIViewAnimationOptionCurveLinear, [&] {
            screen->setCenter({screen->center().x < bounds.width() ? bounds.width() * 1.5 : bounds.width() / 2,
                               screen->center().y});
            rider->setCenter({rider->center().x < bounds.width() / 2 ? bounds.width() - 20 : 20, rider->center().y});
        });
        advance(1.0);
        const auto drawn = host->framesPresented() - frames;
        ASSERT_GE(rider->starts.size(), 2u);
        std::vector<double> gaps;
        for (std::size_t i = 1; i < rider->starts.size(); ++i) gaps.push_back(rider->starts[i] - rider->starts[i - 1]);
        if (c.costlyFrame == 0) {
            EXPECT_GE(drawn, 58u) << "frames in the slide's second";
            std::vector<double> sorted = gaps;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_NEAR(sorted[sorted.size() / 2], WindowHost::kFrameInterval, 0.0005) << "the median gap";
        } else {
            // The grid starts again at the long frame's end: the frames after
            // it keep a slot between them, with one fewer frame in the
            // second for the time the long one took.
            ASSERT_GT(gaps.size(), c.costlyFrame + 1);
            for (std::size_t i = c.costlyFrame; i < gaps.size(); ++i)
                EXPECT_GE(gaps[i], WindowHost::kFrameInterval - 1e-6) << "frame " << i + 1 << " came too soon";
            EXPECT_GE(drawn, 55u) << "frames in the slide's second";
        }
        // At rest: no frame, no wake-up.
        advance(0.5);
        const auto wakeups = host->wakeups();
        const auto atRest = host->framesPresented();
        advance(1.0);
        EXPECT_EQ(host->framesPresented(), atRest);
        EXPECT_EQ(host->wakeups(), wakeups);
    }
    host.reset();
    runUntilIdle();
}

// The window draws at its drawable's density: one pixel per point on this
// display, two when the drawable holds twice the points (a high-density
// display, which the window follows when it moves there), or what the
// override says. Partial frames reach the window as whole ones do.
TEST_F(WindowHostTest, DrawsAtTheDensityOfItsDrawable) {
    std::string error;
    auto host = WindowHost::open(*Screen::named("phone-4"), {}, &error);
    ASSERT_TRUE(host) << error;
    EXPECT_EQ(host->screen().scale(), 1);
    EXPECT_EQ(Screen::main().scale(), 1);
    EXPECT_EQ(screenScale(), 1);
    EXPECT_EQ(host->screen().size(), (CGSize{320, 480}));
    auto red = UIView::make(CGRect{20, 40, 100, 60});
    red->setBackgroundColor(UIColor::redColor());
    host->window().addSubview(red);
    auto blue = UIView::make(CGRect{200, 300, 50, 50});
    blue->setBackgroundColor(UIColor::blueColor());
    host->window().addSubview(blue);
    advance(0.1);
    ASSERT_TRUE(waitFor([&] { return host->readWindowPixel({25, 45}).r == 255; }));

    // One view changes: the window shows it, the rest stays.
    red->setBackgroundColor(UIColor::greenColor());
    advance(0.1);
    ASSERT_TRUE(waitFor([&] { return host->readWindowPixel({25, 45}).g > 200; }));
    EXPECT_EQ(host->readWindowPixel({210, 310}), (Renderer::Pixel{0, 0, 255, 255}));

    // Moved to a display with twice the pixels per point.
    SDL_SetWindowSize(SDL_GetWindowFromID(host->windowId()), 640, 960);
    waitFor([&] { return false; }, 0.2);
    // SDL reports no size change it made itself; a window manager moving
    // the window to another display would.
    SDL_Event moved{};
    moved.type = SDL_WINDOWEVENT;
    moved.window.windowID = host->windowId();
    moved.window.event = SDL_WINDOWEVENT_DISPLAY_CHANGED;
    host->handleEvent(moved);
    ASSERT_TRUE(waitFor([&] { return host->screen().scale() == 2; }));
    EXPECT_EQ(screenScale(), 2);
    EXPECT_EQ(host->window().bounds().size, (CGSize{320, 480})) << "the points stay";
    advance(0.1);
    ASSERT_TRUE(waitFor([&] { return host->readWindowPixel({210, 310}).b == 255; }));
    host.reset();

    WindowHost::Options scaled;
    scaled.scale = 2;
    host = WindowHost::open(*Screen::named("phone-4"), scaled, &error);
    ASSERT_TRUE(host) << error;
    EXPECT_EQ(host->screen().scale(), 2);
    host.reset();
    runUntilIdle();
}

// The media keys as the X server sends them: SDL reports the pause key as
// its play key, the play/pause toggle; the window tells them apart, so the
// pause key never resumes.
TEST_F(WindowHostTest, TheMediaPauseKeyPausesAndThePlayKeyToggles) {
    FakeInput input(xvfb.display());
    if (!input.ok()) GTEST_SKIP() << "libXtst is missing: no real keys";
    std::string error;
    auto host = WindowHost::open(*Screen::named("phone-4"), {}, &error);
    ASSERT_TRUE(host) << error;
    std::vector<int> presses;
    host->setCallbacks({.remoteControl = [&](int subtype) { presses.push_back(subtype); }});
    ASSERT_TRUE(waitFor([&] { return host->framesPresented() > 0; }));
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(SDL_GetWindowFromID(host->windowId()), &wx, &wy);
    input.keysFollowThePointer();
    input.moveTo(wx + 100, wy + 100);
    constexpr unsigned long kAudioPlay = 0x1008FF14, kAudioPause = 0x1008FF31;  // XF86keysym.h
    const struct {
        const char* what;
        unsigned long keysym;
        bool shift;
        int subtype;
    } keys[] = {
        {"the pause key", kAudioPause, false, 101},
        {"the play key", kAudioPlay, false, 103},
        {"Shift and the play key", kAudioPlay, true, 101},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.what);
        presses.clear();
        ASSERT_TRUE(input.typeKey(k.keysym, k.shift)) << "the server's keymap has no key for it";
        ASSERT_TRUE(waitFor([&] { return !presses.empty(); }));
        // A round trip to the server: whatever else the key brings is here.
        input.moveTo(wx + 101, wy + 100);
        waitFor([&] { return false; }, 0.2);
        EXPECT_EQ(presses, (std::vector<int>{k.subtype}));
    }
    host.reset();
    runUntilIdle();
}

// Stands over the window as a presented screen (uses no key) or an alert
// (holds every key) does.
class KeyCover : public UIView, public UIKeyboardCover {
public:
    explicit KeyCover(bool holdsKeys) : holdsKeys_(holdsKeys) {}
    bool handleKeyOnTop(UIKey) override { return holdsKeys_; }

private:
    bool holdsKeys_;
};

TEST_F(WindowHostTest, KeysNoTextInputTookBecomeRemoteControlPresses) {
    std::string error;
    auto host = WindowHost::open(*Screen::named("phone-4"), {}, &error);
    ASSERT_TRUE(host) << error;
    std::vector<int> presses;
    host->setCallbacks({.remoteControl = [&](int subtype) { presses.push_back(subtype); }});
    auto press = [&](SDL_Keycode key) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = key;
        host->handleEvent(e);
    };
    for (SDL_Keycode key : {SDLK_SPACE, SDLK_RIGHT, SDLK_LEFT, SDLK_AUDIOPLAY, SDLK_AUDIOSTOP, SDLK_AUDIONEXT,
                            SDLK_AUDIOPREV, SDLK_a})
        press(key);
    EXPECT_EQ(presses, (std::vector<int>{103, 104, 105, 103, 102, 104, 105}));

    // While a text field takes the keyboard, space and the arrows are its own.
    auto field = UIView::make<UITextField>(CGRect{20, 40, 200, 30});
    host->window().addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    presses.clear();
    press(SDLK_SPACE);
    press(SDLK_LEFT);
    press(SDLK_AUDIONEXT);
    EXPECT_EQ(presses, (std::vector<int>{104}));

    // Over the field, an alert holds every key: nothing it covers acts on
    // space or the arrows, and what is typed reaches nobody. The media keys
    // are the system's and still reach the player.
    auto typeText = [&](const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
        host->handleEvent(e);
    };
    auto alert = UIView::make<KeyCover>(true);
    host->window().addSubview(alert);
    presses.clear();
    press(SDLK_SPACE);
    typeText(" ");
    press(SDLK_RIGHT);
    typeText("secret");
    press(SDLK_AUDIONEXT);
    EXPECT_EQ(presses, (std::vector<int>{104}));
    EXPECT_EQ(field->text(), "");
    alert->removeFromSuperview();
    // A screen over it uses none of them: they are the player's again.
    auto screen = UIView::make<KeyCover>(false);
    host->window().addSubview(screen);
    presses.clear();
    press(SDLK_SPACE);
    typeText(" ");
    press(SDLK_LEFT);
    EXPECT_EQ(presses, (std::vector<int>{103, 105}));
    EXPECT_EQ(field->text(), "");
    screen->removeFromSuperview();
    typeText("ok");
    EXPECT_EQ(field->text(), "ok");
    field->resignFirstResponder();
    host.reset();
    runUntilIdle();
}

namespace {

// While the window is open, copying reaches the desktop's clipboard and what
// another program copied is the pasteboard's text; closing it leaves an
// in-memory pasteboard.
TEST_F(WindowHostTest, ThePasteboardIsTheDesktopsClipboardWhileTheWindowIsOpen) {
    std::string error;
    auto host = WindowHost::open(*Screen::named("phone-4"), {}, &error);
    ASSERT_TRUE(host) << error;
    auto pasteboard = share::Pasteboard::general();
    const long before = pasteboard->changeCount();
    pasteboard->setString("Spree Pop – now: Walking Bass Waltz");
    char* text = SDL_GetClipboardText();
    ASSERT_TRUE(text);
    EXPECT_STREQ(text, "Spree Pop – now: Walking Bass Waltz");
    SDL_free(text);

    pasteboard->setURL(*ns::URL::parse("https://www.vantuo.test/s/3001"));
    EXPECT_EQ(pasteboard->url(), ns::URL::parse("https://www.vantuo.test/s/3001")) << "the address itself is kept";

    SDL_SetClipboardText("copied elsewhere");  // as another program would
    EXPECT_EQ(pasteboard->string(), "copied elsewhere");
    EXPECT_FALSE(pasteboard->url());
    EXPECT_GT(pasteboard->changeCount(), before + 1);

    host.reset();
    EXPECT_NE(share::Pasteboard::general(), pasteboard);
    runUntilIdle();
}

}  // namespace
