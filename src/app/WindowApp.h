#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {
class Screen;
class UIView;
class UIWindow;
}

namespace vantuo::app {

class SignalWatch;

// `vantuo [--device D] [--scale N] [vantuo://LINK]`, `vantuo open LINK` and
// `vantuo --screenshot FILE [--device D] [--scale N] [--after SECONDS]`.
struct WindowOptions {
    std::string device = "phone-4.7";
    // Pixels per point; 0: the window's display density, 2 for screenshots.
    double scale = 0;
    std::optional<std::string> screenshot;
    double after = 5;
    std::vector<std::string> links;
};

// Whether the arguments are the window program's (no command, options and
// links only, or "open").
bool isWindowCommand(const std::vector<std::string>& args);
std::optional<WindowOptions> parseWindowArguments(const std::vector<std::string>& args, std::string& error);
std::string windowUsage();

// The launch in an SDL2 window; closing the window terminates the
// application and returns 0. Without a display: one line on `err`, 2.
int runWindow(const WindowOptions& options, std::ostream& err);
// The same launch headless: runs the loop for `after` seconds of real time,
// then writes the window as a PNG. 1 with a message when that fails.
int runScreenshot(const WindowOptions& options, std::ostream& err);
// The window's first picture, put on top of it before the launch runs: the
// landing screen's launch logo, which the landing screen shows first too.
// The caller removes it once the launch has put its screens in.
std::shared_ptr<ui::UIView> showLaunchScreen(ui::UIWindow& window);
// The device's idiom and orientation follow the chosen screen profile.
void installDeviceProfile(const ui::Screen& screen);

// The one way the window program ends: closing the window and the stop
// signals come here. The application terminates (its store and settings are
// written) and the run loop stops; the caller then exits.
void endApplication();
// SIGINT, SIGTERM and SIGHUP run endApplication() on the main run loop for as
// long as the watch lives. The signals must already be blocked in every
// thread (the program blocks them first thing).
std::unique_ptr<SignalWatch> watchStopSignals();

}  // namespace vantuo::app
