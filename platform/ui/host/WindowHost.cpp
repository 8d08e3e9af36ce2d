#include "ui/host/WindowHost.h"
#include "ui/host/SystemLayer.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <cmath>
#include <cstring>
#include <utility>

#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "share/Pasteboard.h"
#include "ui/animation/UIViewAnimation.h"
#include "ui/core/CALayer.h"
#include "ui/core/UIEvent.h"
#include "ui/core/UIResponder.h"

namespace ui {

namespace {

constexpr std::uint64_t kMouseTouch = 1;
constexpr double kWheelStep = 40;  // points per wheel notch

std::atomic<WindowHost*> activeHost{nullptr};

void displayChanged() {
    if (WindowHost* host = activeHost.load()) host->requestFrame();
}

double now() { return ns::Clock::current().monotonic(); }

// X errors. Xlib's own handlers print and call exit(), which destroys static
// objects while the program's threads still run. Errors about this window
// (BadWindow, BadDrawable: it was destroyed from outside) end the program as
// closing it does; other errors are logged and passed over; a broken
// connection takes the owner's shutdown path at once.
std::atomic<unsigned long> hostXWindow{0};
std::atomic<bool> windowLost{false};

// The window's end, however it was learnt (its DestroyNotify, or an error
// on a request for it): told to the host once, on the main loop.
void noteWindowLost() {
    if (windowLost.exchange(true)) return;
    ns::RunLoop::main().post([] {
        if (WindowHost* host = activeHost.load()) host->windowLostFromOutside();
    });
}

int onXError(Display*, XErrorEvent* event) {
    const bool ours = event->resourceid == hostXWindow.load() &&
                      (event->error_code == BadWindow || event->error_code == BadDrawable);
    if (!ours) {
        ns::Log::debug("window", "X error " + std::to_string(event->error_code) + " on request " +
                                     std::to_string(event->request_code));
        return 0;
    }
    noteWindowLost();
    return 0;
}

int onXIOError(Display*) {
    // The shutdown path may touch the display again and land here anew.
    static std::atomic<bool> entered{false};
    if (!entered.exchange(true))
        if (WindowHost* host = activeHost.load()) host->displayLost();
    // Without destructors, but with what at_quick_exit ends (the picture
    // workers).
    std::quick_exit(1);
}

// Puts the handlers in before SDL's video starts. SDL keeps the handler it
// finds there, chains its own to it and puts it back when the video quits:
// installed after the start, Xlib's exiting default came back at the quit,
// and an error still on its way (the window destroyed from outside a moment
// before) then ended the program with status 1. Xlib stays loaded for the
// process (the handle is never closed), so the handlers outlive SDL's own
// unloading of it.
void installXErrorHandlers() {
    static const bool installed = [] {
        void* xlib = dlopen("libX11.so.6", RTLD_NOW);
        if (!xlib) return false;
        using ErrorHandler = int (*)(Display*, XErrorEvent*);
        using IOErrorHandler = int (*)(Display*);
        auto setError = reinterpret_cast<ErrorHandler (*)(ErrorHandler)>(dlsym(xlib, "XSetErrorHandler"));
        auto setIOError = reinterpret_cast<IOErrorHandler (*)(IOErrorHandler)>(dlsym(xlib, "XSetIOErrorHandler"));
        if (setError) setError(onXError);
        if (setIOError) setIOError(onXIOError);
        return true;
    }();
    (void)installed;
}

// A DestroyNotify of the host's window: it was destroyed by another client
// or a window manager. The server sends it whatever has the focus; an error
// on a request comes only when the program next draws into the window,
// which an idle window without the focus never does.
bool isHostWindowDestroyed(const SDL_SysWMmsg* message) {
    if (!message || message->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& event = message->msg.x11.event;
    return event.type == DestroyNotify && event.xdestroywindow.window == hostXWindow.load();
}

// A key press that means the media pause key (a key of its own, or the
// play/pause key with Shift). SDL reports it as its play key, the
// play/pause toggle, which would resume what is paused, or not at all.
bool isPauseKeyPress(const SDL_SysWMmsg* message) {
    if (!message || message->subsystem != SDL_SYSWM_X11) return false;
    XEvent event = message->msg.x11.event;
    if (event.type != KeyPress) return false;
    using LookupString = int (*)(XKeyEvent*, char*, int, KeySym*, void* /* XComposeStatus* */);
    static const LookupString lookup = [] {
        void* xlib = dlopen("libX11.so.6", RTLD_NOW);
        return xlib ? reinterpret_cast<LookupString>(dlsym(xlib, "XLookupString")) : nullptr;
    }();
    if (!lookup) return false;
    char text[8];
    KeySym keysym = NoSymbol;
    lookup(&event.xkey, text, sizeof text, &keysym, nullptr);
    return keysym == XF86XK_AudioPause;
}

WindowHostCallbacks& applicationCallbacks() {
    static WindowHostCallbacks callbacks;
    return callbacks;
}

// The application hears first, then the host's owner.
void tell(const WindowHostCallbacks& own, auto member, auto... args) {
    if (const auto& f = applicationCallbacks().*member) f(args...);
    if (const auto& f = own.*member) f(args...);
}

// The general pasteboard while the window is open: texts and addresses go to
// the desktop's clipboard, and what another program copied comes back as a
// text. Images stay with the application (SDL's clipboard holds text only).
class ClipboardPasteboard : public share::Pasteboard {
public:
    void setItems(std::vector<share::Item> items) override {
        std::string text;
        for (const auto& item : items) {
            if (const auto* t = std::get_if<std::string>(&item)) {
                text = *t;
                break;
            }
            if (const auto* u = std::get_if<ns::URL>(&item)) {
                text = u->absoluteString();
                break;
            }
        }
        std::lock_guard lock(mutex_);
        items_ = std::move(items);
        ++changes_;
        clipboard_ = text;
        SDL_SetClipboardText(text.c_str());
    }
    std::vector<share::Item> items() const override {
        std::lock_guard lock(mutex_);
        sync();
        return items_;
    }
    long changeCount() const override {
        std::lock_guard lock(mutex_);
        sync();
        return changes_;
    }

private:
    // Another program's copy replaces what we kept.
    void sync() const {
        std::string now;
        if (char* text = SDL_GetClipboardText()) {
            now = text;
            SDL_free(text);
        }
        if (now == clipboard_) return;
        clipboard_ = now;
        items_.clear();
        if (!now.empty()) items_.emplace_back(now);
        ++changes_;
    }

    mutable std::mutex mutex_;
    mutable std::vector<share::Item> items_;
    mutable std::string clipboard_;
    mutable long changes_ = 0;
};

}  // namespace

void WindowHost::setApplicationCallbacks(WindowHostCallbacks callbacks) {
    applicationCallbacks() = std::move(callbacks);
}

WindowHost::WindowHost(const Screen& screen, const Options& options)
    : screen_(screen), options_(options), window_(UIView::make<HostWindow>()), renderer_(screen.scale()) {}

std::unique_ptr<WindowHost> WindowHost::open(const Screen& screen, const Options& options, std::string* error) {
    if (activeHost.load()) {
        if (error) *error = "a window host is already open";
        return nullptr;
    }
    std::unique_ptr<WindowHost> host(new WindowHost(screen, options));
    if (!host->create(error)) return nullptr;
    return host;
}

bool WindowHost::create(std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error) *error = what + ": " + SDL_GetError();
        return false;
    };
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // The window's own pixels, sent to the display a rectangle at a time.
    // SDL otherwise backs the window surface with a renderer's texture
    // (the system's OpenGL, about 90 MB, a software rasteriser on most
    // desktops without a driver) and sends the whole window for every
    // rectangle. The environment's settings win.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
    installXErrorHandlers();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail("SDL video");
    const int w = static_cast<int>(std::lround(screen_.size().width * options_.windowScale));
    const int h = static_cast<int>(std::lround(screen_.size().height * options_.windowScale));
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | (options_.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
    sdlWindow_ = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!sdlWindow_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return fail("window");
    }
    windowId_ = SDL_GetWindowID(sdlWindow_);
    // The window's own surface: a frame sends only its damaged rectangles
    // to the display (a renderer would copy and send the whole window).
    if (!SDL_GetWindowSurface(sdlWindow_)) return fail("window surface");
    if (!applyScale(drawingScale(), error)) return false;
    SDL_StartTextInput();

    window_->setFrame(screen_.bounds());
    window_->setScreenSafeAreaInsets(screen_.safeAreaInsets());
    window_->setBackgroundColor(UIColor::blackColor());
    window_->makeKeyAndVisible();

    // Input: the X connection's descriptor wakes the run loop when events
    // arrive; nothing runs while the window is idle.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(sdlWindow_, &info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) {
        hostXWindow.store(info.info.x11.window);
        windowLost.store(false);
        // The X events come too, for the window's DestroyNotify.
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        const int fd = ConnectionNumber(info.info.x11.display);
        std::weak_ptr<bool> alive = alive_;
        sourceId_ = ns::RunLoop::main().addSource(fd, ns::RunLoop::kReadable, [this, alive](unsigned) {
            if (alive.expired()) return;
            ++wakeups_;
            pumpEvents();
        });
    } else {
        schedulePoll();
    }
    activeHost.store(this);
    share::Pasteboard::setGeneral(std::make_shared<ClipboardPasteboard>());
    setDisplayChangeObserver(&displayChanged);
    pumpEvents();
    requestFrame();
    return true;
}

void WindowHost::windowLostFromOutside() {
    ns::Log::info("window", "the window was destroyed from outside");
    tell(callbacks_, &WindowHostCallbacks::closeRequested);
}

void WindowHost::displayLost() {
    ns::Log::info("window", "the connection to the display was lost");
    tell(callbacks_, &WindowHostCallbacks::displayLost);
    std::quick_exit(1);
}

WindowHost::~WindowHost() {
    *alive_ = false;
    if (activeHost.load() == this) {
        setDisplayChangeObserver(nullptr);
        activeHost.store(nullptr);
        share::Pasteboard::setGeneral(nullptr);
    }
    auto& loop = ns::RunLoop::main();
    if (sourceId_) loop.removeSource(sourceId_);
    if (pollTimer_) loop.cancelTimer(pollTimer_);
    if (frameTimer_) loop.cancelTimer(frameTimer_);
    if (sdlWindow_) {
        SDL_StopTextInput();
        // A window destroyed from outside is gone: destroying it again makes
        // an X error, which goes to this host's handler (SDL puts it back at
        // the quit) and is passed over.
        SDL_DestroyWindow(sdlWindow_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

double WindowHost::drawingScale() const {
    if (options_.scale > 0) return options_.scale;
    int ow = 0, oh = 0;
    SDL_GetWindowSizeInPixels(sdlWindow_, &ow, &oh);
    if (ow <= 0) return 1;
    // Whole pixels per point: a drawable 2.0 or 1.9 times the points draws at 2.
    return std::max(1.0, std::round(ow / screen_.size().width));
}

bool WindowHost::applyScale(double scale, std::string*) {
    if (presentedTo_ && scale == screen_.scale()) return true;
    screen_ = screen_.withScale(scale);
    // Icons, named images and text are made at the screen's scale from now on.
    Screen::setMain(screen_);
    setScreenScale(scale);
    renderer_.setScale(scale);
    renderer_.invalidate();
    presentedTo_ = nullptr;
    return true;
}

void WindowHost::schedulePoll() {
    std::weak_ptr<bool> alive = alive_;
    const double interval = focused_ ? kFrameInterval : 0.25;
    pollTimer_ = ns::RunLoop::main().scheduleTimer(now() + interval, interval / 4, [this, alive] {
        if (alive.expired()) return;
        pollTimer_ = 0;
        ++wakeups_;
        pumpEvents();
        schedulePoll();
    });
}

void WindowHost::requestFrame() {
    if (frameRequested_.exchange(true)) return;
    std::weak_ptr<bool> alive = alive_;
    // From any thread: hop to the main loop, then wait for the frame's slot.
    ns::RunLoop::main().post([this, alive] {
        if (alive.expired()) return;
        const double due = frameDeadline_ < 0 ? now() : frameDeadline_ + kFrameInterval;
        auto draw = [this, alive] {
            if (alive.expired()) return;
            frameTimer_ = 0;
            ++wakeups_;
            frameRequested_ = false;
            drawFrameNow();
        };
        if (due <= now())
            draw();
        else
            frameTimer_ = ns::RunLoop::main().scheduleTimer(due, 0, draw);
    });
}

bool WindowHost::drawFrameNow() {
    if (minimized_) return false;
    const double start = now();
    // The animator's frame tick moves views at up to 60 a second and is
    // idle when nothing moves; before drawing, everything that moves is put
    // where it is at this very moment.
    updateAnimations();
    if (!renderer_.render(*window_)) return false;
    frameDeadline_ = slotOfFrameBegunAt(start);
    present();
    return true;
}

// Frames are due on a grid of 1/60-s slots, the next at the deadline of the
// one before plus a slot, not a slot after its end: paced from their ends,
// frames that cost 2 ms came 18.7 ms apart, 53 a second. A frame begun in
// its slot, or late by no more than one, keeps the grid; one later than
// that (after a long frame, or the first after a rest) starts the grid
// again from its own start, so late frames never come in a burst to catch
// up, and so does one drawn before it was due (drawn at once, not asked
// for), so that none comes sooner than a slot after it.
double WindowHost::slotOfFrameBegunAt(double start) const {
    if (frameDeadline_ < 0) return start;
    const double due = frameDeadline_ + kFrameInterval;
    return start >= due && start - due <= kFrameInterval ? due : start;
}

void WindowHost::present() {
    cairo_surface_t* s = renderer_.surface();
    SDL_Surface* target = SDL_GetWindowSurface(sdlWindow_);
    if (!s || !target) return;
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const int width = cairo_image_surface_get_width(s), height = cairo_image_surface_get_height(s);
    lastPresented_.clear();
    if (target->w == width && target->h == height) {
        // The window's pixels are the frame's: only what changed is copied
        // and sent, all of it when the surface is new.
        if (target != presentedTo_)
            lastPresented_.push_back({0, 0, width, height});
        else
            lastPresented_ = renderer_.damage();
        if (lastPresented_.empty()) return;
        std::vector<SDL_Rect> rects;
        if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
        const int bytes = target->format->BytesPerPixel;
        for (const PixelRect& d : lastPresented_) {
            SDL_ConvertPixels(d.width, d.height, SDL_PIXELFORMAT_ARGB8888,
                              data + static_cast<std::ptrdiff_t>(d.y) * stride + d.x * 4, stride, target->format->format,
                              static_cast<unsigned char*>(target->pixels) + static_cast<std::ptrdiff_t>(d.y) * target->pitch +
                                  d.x * bytes,
                              target->pitch);
            rects.push_back({d.x, d.y, d.width, d.height});
            pixelsPresented_ += static_cast<std::uint64_t>(d.width) * static_cast<std::uint64_t>(d.height);
        }
        if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
        SDL_UpdateWindowSurfaceRects(sdlWindow_, rects.data(), static_cast<int>(rects.size()));
    } else {
        // Drawn at another density than the window's pixels: the whole
        // frame, scaled.
        SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(data), width, height, 32,
                                                                stride, SDL_PIXELFORMAT_ARGB8888);
        SDL_Surface* converted = frame ? SDL_ConvertSurface(frame, target->format, 0) : nullptr;
        if (converted) SDL_BlitScaled(converted, nullptr, target, nullptr);
        if (converted) SDL_FreeSurface(converted);
        if (frame) SDL_FreeSurface(frame);
        SDL_UpdateWindowSurface(sdlWindow_);
        lastPresented_.push_back({0, 0, target->w, target->h});
        pixelsPresented_ += static_cast<std::uint64_t>(target->w) * static_cast<std::uint64_t>(target->h);
    }
    presentedTo_ = target;
    if (++framesPresented_ == 1) tell(callbacks_, &WindowHostCallbacks::firstFramePresented);
    // Presenting talks to the X server, which may have queued events
    // without the descriptor becoming readable again.
    pumpEvents();
}

Renderer::Pixel WindowHost::readWindowPixel(CGPoint point) {
    if (!renderer_.surface()) drawFrameNow();
    // What the window was last sent, read back from its surface.
    SDL_Surface* target = SDL_GetWindowSurface(sdlWindow_);
    Renderer::Pixel out;
    if (!target) return out;
    const int x = static_cast<int>(point.x * target->w / screen_.size().width);
    const int y = static_cast<int>(point.y * target->h / screen_.size().height);
    if (x < 0 || y < 0 || x >= target->w || y >= target->h) return out;
    if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
    const int bytes = target->format->BytesPerPixel;
    Uint32 px = 0;
    std::memcpy(&px, static_cast<const unsigned char*>(target->pixels) + static_cast<std::ptrdiff_t>(y) * target->pitch + x * bytes,
                static_cast<std::size_t>(std::min(bytes, 4)));
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    Uint8 r = 0, g = 0, b = 0, a = 0;
    SDL_GetRGBA(px, target->format, &r, &g, &b, &a);
    // A window has no transparency: what is shown is opaque.
    return {r, g, b, 255};
}

CGPoint WindowHost::toPoints(double x, double y) const {
    int w = 0, h = 0;
    SDL_GetWindowSize(sdlWindow_, &w, &h);
    if (w <= 0 || h <= 0) return {x, y};
    return {x * screen_.size().width / w, y * screen_.size().height / h};
}

void WindowHost::pumpEvents() {
    SDL_Event e;
    SDL_PumpEvents();
    while (SDL_PollEvent(&e)) handleEvent(e);
}

void WindowHost::sendRemoteControl(int subtype) {
    if (callbacks_.remoteControl) callbacks_.remoteControl(subtype);
}

void WindowHost::handleEvent(const SDL_Event& e) {
    auto keep = window_;
    // SDL's own event for the pause key, if it makes one, comes right after
    // the X event, which sent the pause already.
    const bool afterPauseKey = std::exchange(pauseKeyPressed_, false);
    switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button != SDL_BUTTON_LEFT || e.button.windowID != windowId_) break;
        mouseDown_ = true;
        window_->touchDown(kMouseTouch, toPoints(e.button.x, e.button.y));
        break;
    case SDL_MOUSEMOTION:
        if (!mouseDown_ || e.motion.windowID != windowId_) break;
        window_->touchMove(kMouseTouch, toPoints(e.motion.x, e.motion.y));
        break;
    case SDL_MOUSEBUTTONUP:
        if (e.button.button != SDL_BUTTON_LEFT || !mouseDown_) break;
        mouseDown_ = false;
        window_->touchUp(kMouseTouch, toPoints(e.button.x, e.button.y));
        break;
    case SDL_MOUSEWHEEL: {
        if (e.wheel.windowID != windowId_) break;
        int mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        double dx = e.wheel.preciseX, dy = e.wheel.preciseY;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dx = -dx, dy = -dy;
        // Wheel up (positive y) shows what is above: the offset goes down.
        window_->sendScroll(toPoints(mx, my), {dx * kWheelStep, -dy * kWheelStep});
        break;
    }
    case SDL_TEXTINPUT: window_->sendText(e.text.text); break;
    case SDL_KEYDOWN:
        if (!(afterPauseKey && e.key.keysym.sym == SDLK_AUDIOPLAY)) handleKey(e.key);
        break;
    case SDL_WINDOWEVENT:
        if (e.window.windowID == windowId_) handleWindowEvent(e.window);
        break;
    case SDL_QUIT:
        tell(callbacks_, &WindowHostCallbacks::closeRequested);
        break;
    case SDL_SYSWMEVENT:
        if (isHostWindowDestroyed(e.syswm.msg)) noteWindowLost();
        if (isPauseKeyPress(e.syswm.msg)) {
            pauseKeyPressed_ = true;
            sendRemoteControl(101);
        }
        break;
    default: break;
    }
}

// Space and the arrows stand for play/pause, next and previous unless what
// has the keyboard uses them: a text input (the space itself arrives as
// text), or an alert, which holds every key while it shows, so nothing it
// covers acts on them.
void WindowHost::sendPlayerKey(UIKey key, int subtype) {
    if (window_->sendKey(key) || window_->keyInput()) return;
    sendRemoteControl(subtype);
}

void WindowHost::handleKey(const SDL_KeyboardEvent& key) {
    switch (key.keysym.sym) {
    case SDLK_BACKSPACE: window_->sendKey(UIKey::Backspace); break;
    case SDLK_DELETE: window_->sendKey(UIKey::Delete); break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: window_->sendKey(UIKey::Return); break;
    case SDLK_TAB: window_->sendKey(UIKey::Tab); break;
    case SDLK_ESCAPE: window_->sendKey(UIKey::Escape); break;
    case SDLK_LEFT: sendPlayerKey(UIKey::Left, 105); break;
    case SDLK_RIGHT: sendPlayerKey(UIKey::Right, 104); break;
    case SDLK_SPACE: sendPlayerKey(UIKey::Space, 103); break;
    // The media keys are the system's, as a headset's buttons: they reach
    // the player whatever the window shows.
    case SDLK_AUDIOPLAY: sendRemoteControl(103); break;
    case SDLK_AUDIOSTOP: sendRemoteControl(102); break;
    case SDLK_AUDIONEXT: sendRemoteControl(104); break;
    case SDLK_AUDIOPREV: sendRemoteControl(105); break;
    case SDLK_UP: window_->sendKey(UIKey::Up); break;
    case SDLK_DOWN: window_->sendKey(UIKey::Down); break;
    case SDLK_HOME: window_->sendKey(UIKey::Home); break;
    case SDLK_END: window_->sendKey(UIKey::End); break;
    default: break;
    }
}

void WindowHost::handleWindowEvent(const SDL_WindowEvent& event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        focused_ = true;
        window_->makeKeyWindow();
        tell(callbacks_, &WindowHostCallbacks::focusChanged, true);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        focused_ = false;
        // A finger cannot stay down on a window that lost the mouse.
        if (mouseDown_) {
            mouseDown_ = false;
            window_->touchCancel(kMouseTouch);
        }
        tell(callbacks_, &WindowHostCallbacks::focusChanged, false);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
        if (!minimized_) {
            minimized_ = true;
            tell(callbacks_, &WindowHostCallbacks::minimizedChanged, true);
        }
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN:
        if (minimized_) {
            minimized_ = false;
            tell(callbacks_, &WindowHostCallbacks::minimizedChanged, false);
        }
        renderer_.invalidate();
        requestFrame();
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        renderer_.invalidate();
        requestFrame();
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        // Another display may have another density; a new size has a new
        // surface, which takes the whole frame.
        if (const double scale = drawingScale(); scale != screen_.scale()) {
            std::string error;
            if (applyScale(scale, &error))
                ns::Log::info("ui", "drawing at scale " + std::to_string(int(scale)));
            else
                ns::Log::error("ui", "cannot follow the display's density: " + error);
        }
        renderer_.invalidate();
        requestFrame();
        break;
    case SDL_WINDOWEVENT_CLOSE:
        tell(callbacks_, &WindowHostCallbacks::closeRequested);
        break;
    default: break;
    }
}

}  // namespace ui
