#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/RunLoop.h"
#include "ui/core/Render.h"
#include "ui/core/UIWindow.h"
#include "ui/host/Screen.h"

struct SDL_Window;
struct SDL_Surface;
union SDL_Event;
struct SDL_KeyboardEvent;
struct SDL_WindowEvent;

namespace ui {

// What the window tells the application (a later layer maps these to the
// application's active, inactive and background states and termination).
struct WindowHostCallbacks {
    std::function<void(bool focused)> focusChanged;
    std::function<void(bool minimized)> minimizedChanged;
    std::function<void()> closeRequested;
    // The connection to the X server broke (the server went, or a window
    // manager killed the connection): the owner ends the program here and
    // now, as it does on closing, and does not return; Xlib would exit()
    // after it, with the program's threads still running.
    std::function<void()> displayLost;
    // Keys no text input took, as the remote-control subtypes of a headset:
    // the media keys, space (103 toggle), right arrow (104 next) and left
    // arrow (105 previous).
    std::function<void(int subtype)> remoteControl;
    // The first frame reached the window (launch timing).
    std::function<void()> firstFramePresented;
};

// A real window (SDL2) showing the window's view tree: sized to the device
// profile in points (times windowScale) and drawn at the density of its
// drawable (SDL_GetRendererOutputSize over the size in points: 1 on a normal
// display, 2 on a high-density one), which it follows when the window moves
// to another display; Options::scale overrides it. Frames go to the window's
// own surface, and only what a frame changed is copied and sent to the
// display (a running equaliser sends its own small square, not the window). The mouse becomes one finger (presses, drags, holds), the
// wheel scrolls, typed text and editing keys go to the first responder.
//
// Everything runs on the main run loop. Frames are drawn only after
// something visible changed, at most 60 a second, each due a 1/60-s slot
// after the one before was due (not after it ended), so frames that cost
// less than a slot keep 60 a second. Input arrives through the
// X connection's file descriptor as a run-loop source, so an idle window
// costs no wake-ups; without X11 (no descriptor) the host polls with a
// timer, 60 times a second while focused and 4 times when not.
class WindowHost {
public:
    static constexpr double kFrameInterval = 1.0 / 60;

    struct Options {
        std::string title = "Vantuo";
        // Window pixels per point (1 = the profile's point size on screen).
        double windowScale = 1;
        // Pixels per point to draw at; 0 = the drawable's own density.
        double scale = 0;
        bool hidden = false;
    };

    // Opens the window; null with `error` filled when there is no display
    // or SDL fails. One window host per process at a time.
    static std::unique_ptr<WindowHost> open(const Screen& screen, const Options& options, std::string* error = nullptr);
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    const Screen& screen() const { return screen_; }
    UIWindow& window() const { return *window_; }
    const std::shared_ptr<UIWindow>& windowPtr() const { return window_; }
    void setCallbacks(WindowHostCallbacks callbacks) { callbacks_ = std::move(callbacks); }
    // The application object's own listener for every host, told before a
    // host's callbacks (the application installs it when it is made).
    static void setApplicationCallbacks(WindowHostCallbacks callbacks);

    // Asks for a frame (the display-change observer calls it; thread-safe).
    void requestFrame();
    // Draws and presents now if anything changed; true when it drew.
    bool drawFrameNow();
    // Reads events that are waiting and handles them.
    void pumpEvents();
    // Handles one SDL event (tests feed synthetic ones).
    void handleEvent(const SDL_Event& event);

    // The presented window's pixel at a point (window read-back), RGBA.
    Renderer::Pixel readWindowPixel(CGPoint point);
    bool isMinimized() const { return minimized_; }
    bool hasFocus() const { return focused_; }

    // For measurements: frames presented, and times the host woke up on the
    // run loop (event source, poll timer or frame).
    std::uint64_t framesPresented() const { return framesPresented_; }
    // Pixels sent to the display so far, and the rectangles of the last
    // frame: a frame sends only what it changed.
    std::uint64_t pixelsPresented() const { return pixelsPresented_; }
    const std::vector<PixelRect>& lastPresentedRects() const { return lastPresented_; }
    std::uint64_t wakeups() const { return wakeups_; }
    bool usesEventDescriptor() const { return sourceId_ != 0; }
    std::uint32_t windowId() const { return windowId_; }

    // The X window went away from outside (destroyed by a window manager or
    // another client): told to the owners as a close, once.
    void windowLostFromOutside();
    // The X connection broke: the owners' displayLost, which does not
    // return; the process ends with status 1 if it does.
    [[noreturn]] void displayLost();

private:
    WindowHost(const Screen& screen, const Options& options);
    bool create(std::string* error);
    void schedulePoll();
    CGPoint toPoints(double x, double y) const;
    void present();
    void sendRemoteControl(int subtype);
    // The drawing scale for the drawable now (the override, else its density).
    double drawingScale() const;
    void handleKey(const SDL_KeyboardEvent& key);
    void sendPlayerKey(UIKey key, int subtype);
    void handleWindowEvent(const SDL_WindowEvent& event);
    // Follows a new density: scale, main screen; false when SDL fails.
    bool applyScale(double scale, std::string* error = nullptr);
    // The deadline of a frame begun at `start`: its slot on the grid, or
    // `start` itself when the grid starts again there.
    double slotOfFrameBegunAt(double start) const;

    Screen screen_;
    Options options_;
    std::shared_ptr<UIWindow> window_;
    Renderer renderer_;
    WindowHostCallbacks callbacks_;
    SDL_Window* sdlWindow_ = nullptr;
    // The window's own surface the last frame went to; a new one (after a
    // resize) takes the whole frame.
    SDL_Surface* presentedTo_ = nullptr;
    std::uint32_t windowId_ = 0;
    ns::RunLoop::SourceId sourceId_ = 0;
    ns::RunLoop::TimerId pollTimer_ = 0;
    ns::RunLoop::TimerId frameTimer_ = 0;
    std::atomic<bool> frameRequested_{false};
    // The slot the last frame drawn was due in (see slotOfFrameBegunAt);
    // the next is due one slot later. Negative before the first frame.
    double frameDeadline_ = -1;
    bool mouseDown_ = false;
    // The event before was the media pause key's X event.
    bool pauseKeyPressed_ = false;
    bool minimized_ = false;
    bool focused_ = false;
    std::uint64_t framesPresented_ = 0;
    std::uint64_t pixelsPresented_ = 0;
    std::vector<PixelRect> lastPresented_;
    std::uint64_t wakeups_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui
