#pragma once

#include <filesystem>
#include <memory>

#include "ui/core/Render.h"
#include "ui/core/UIWindow.h"
#include "ui/host/Screen.h"

namespace ui {

// A screen without a window: the window's tree is laid out and drawn into
// an image surface at the screen's scale when asked (tests, screenshots).
// Making one sets the process's main screen and screen scale.
class HeadlessHost {
public:
    explicit HeadlessHost(const Screen& screen = Screen::defaultProfile());
    ~HeadlessHost();
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    const Screen& screen() const { return screen_; }
    // Turns or swaps the device: the window takes the new size and scale.
    void setScreen(const Screen& screen);
    UIWindow& window() const { return *window_; }
    const std::shared_ptr<UIWindow>& windowPtr() const { return window_; }

    // Lays out and draws when something changed; true when it drew.
    bool renderFrame();
    Renderer& renderer() { return *renderer_; }
    // The pixel at a point of the last frame (renders first when stale).
    Renderer::Pixel pixelAt(CGPoint point);
    // The whole frame as an image, and as a PNG file.
    UIImagePtr frameImage();
    bool writePNG(const std::filesystem::path& file);

private:
    void applyScreen();

    Screen screen_;
    std::shared_ptr<UIWindow> window_;
    std::unique_ptr<Renderer> renderer_;
};

}  // namespace ui
