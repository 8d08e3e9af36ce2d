#include "app/WindowApp.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <iostream>
#include <memory>
#include <sstream>

#include "app/HomeClaim.h"
#include "app/PlayConsole.h"
#include "app/VTOAppDelegate.h"
#include "app/VTOPortraitViewController.h"
#include "device/Device.h"
#include "foundation/TerminalText.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "media/RemoteCommandCenter.h"
#include "notify/views/NotificationScreens.h"
#include "share/views/ActivitySheet.h"
#include "ui/UIApplication.h"
#include "ui/host/HeadlessHost.h"
#include "ui/host/Screen.h"
#include "ui/host/WindowHost.h"
#include "ui/shell/VTOLandingViewController.h"

namespace vantuo::app {

namespace {

const char* levelName(ns::Log::Level level) {
    switch (level) {
    case ns::Log::Level::Debug: return "debug";
    case ns::Log::Level::Info: return "info";
    case ns::Log::Level::Warning: return "warning";
    default: return "error";
    }
}

// Info and above on stderr (debug too with VANTUO_LOG=debug), so a person
// or a script can follow the screens and the play states.
void logToStderr() {
    const char* env = std::getenv("VANTUO_LOG");
    const bool debug = env && std::string(env) == "debug";
    ns::Log::setSink([debug](ns::Log::Level level, std::string_view category, std::string_view message) {
        if (level == ns::Log::Level::Debug && !debug) return;
        // One write for the whole line.
        const std::string line =
            ns::terminalLine(std::string("vantuo: ") + levelName(level) + " [" + std::string(category) + "] " +
                             std::string(message)) +
            "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    });
}

std::string applicationName() { return ns::Bundle::main().localizedString("Vantuo", "Vantuo"); }

// Seconds since the process started (the kernel's start time), for the
// launch's own timing; negative when unknown.
double secondsSinceProcessStart() {
    std::ifstream stat("/proc/self/stat"), uptime("/proc/uptime");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    double up = 0;
    const auto close = text.rfind(')');
    if (close == std::string::npos || !(uptime >> up)) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // After the name: state is field 3, the start time field 22.
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22) return up - std::strtod(field.c_str(), nullptr) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    return -1;
}

// Launches into the window and hands over the links given on the command
// line, as the platform does after launch.
std::shared_ptr<VTOAppDelegate> launch(const std::shared_ptr<ui::UIWindow>& window, const WindowOptions& options) {
    // Banners, the permission dialog and the composer the sharing sheet
    // opens are drawn in this window.
    notify::installNotificationScreens();
    share::installShareScreens();
    auto delegate = VTOAppDelegate::shared();
    delegate->didFinishLaunchingWithOptions(window);
    for (const auto& link : options.links) {
        auto url = ns::URL::parse(link);
        if (!url || !delegate->openURL(*url)) ns::Log::warning("app", "link not opened: " + ns::quotedInLog(link));
    }
    ns::NotificationCenter::defaultCenter().post(ui::UIApplicationDidBecomeActiveNotification);
    return delegate;
}

// A listener who started the window from a launcher sees no terminal: why
// the home cannot be had (in use, or not lockable) comes in the window they
// expected, until OK or the window's close. Nothing of the application
// runs, so nothing in the home is read or written.
void showHomeRefused(const WindowOptions& options, const std::string& message) {
    auto screen = ui::Screen::named(options.device).value_or(ui::Screen::defaultProfile());
    installDeviceProfile(screen);
    ui::WindowHost::Options hostOptions;
    hostOptions.title = applicationName();
    hostOptions.scale = options.scale;
    auto host = ui::WindowHost::open(screen, hostOptions);
    if (!host) return;
    auto signals = std::make_unique<SignalWatch>();
    signals->onSignal([](int) { ns::RunLoop::main().stop(); });
    ui::WindowHostCallbacks callbacks;
    callbacks.closeRequested = [] { ns::RunLoop::main().stop(); };
    callbacks.displayLost = [] { exitWhenBackgroundWorkIsDone(kHomeInUseStatus); };
    host->setCallbacks(std::move(callbacks));
    auto root = ui::UIViewController::make<ui::UIViewController>();
    host->window().setRootViewController(root);
    auto alert = ui::UIAlertController::alertControllerWithTitle(std::nullopt, message, ui::UIAlertControllerStyle::Alert);
    alert.addAction(ui::UIAlertAction::actionWithTitle(ns::localized("vto_btn_ok"), ui::UIAlertActionStyle::Default,
                                                       [](const ui::UIAlertAction&) { ns::RunLoop::main().stop(); }));
    root->presentViewController(alert, false);
    ns::RunLoop::main().run();
}

}  // namespace

// WindowCommand.cpp recognises links by this scheme without the delegate's header.
static_assert(std::string_view(kAppURLScheme) == "vantuo");

std::optional<WindowOptions> parseWindowArguments(const std::vector<std::string>& args, std::string& error) {
    WindowOptions options;
    std::size_t i = 0;
    const bool open = !args.empty() && args.front() == "open";
    if (open) i = 1;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string text;
        if (arg == "--device") {
            if (!value(options.device)) return std::nullopt;
            if (!ui::Screen::named(options.device)) {
                error = "unknown device '" + ns::quotedInLog(options.device) + "'";
                return std::nullopt;
            }
        } else if (arg == "--screenshot") {
            if (!value(text)) return std::nullopt;
            options.screenshot = text;
        } else if (arg == "--after") {
            if (!value(text)) return std::nullopt;
            char* end = nullptr;
            options.after = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || !(options.after >= 0) || options.after > 3600) {
                error = "--after needs seconds between 0 and 3600";
                return std::nullopt;
            }
        } else if (arg == "--scale") {
            if (!value(text)) return std::nullopt;
            char* end = nullptr;
            options.scale = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || !(options.scale >= 1 && options.scale <= 4) ||
                options.scale != std::floor(options.scale)) {
                error = "--scale needs a whole number of pixels per point from 1 to 4";
                return std::nullopt;
            }
        } else if (arg.rfind("--", 0) != 0) {
            auto url = ns::URL::parse(arg);
            if (!url || url->scheme().empty()) {
                error = "not a link: '" + ns::quotedInLog(arg) + "'";
                return std::nullopt;
            }
            options.links.push_back(arg);
        } else {
            error = "unknown option '" + ns::quotedInLog(arg) + "'";
            return std::nullopt;
        }
    }
    if (open && options.links.empty()) {
        error = "open needs a link";
        return std::nullopt;
    }
    return options;
}

std::shared_ptr<ui::UIView> showLaunchScreen(ui::UIWindow& window) {
    auto view = vantuo::VTOLandingViewController::makeLaunchLogoView(window.bounds());
    window.addSubview(view);
    return view;
}

void installDeviceProfile(const ui::Screen& screen) {
    device::DeviceProfile profile;
    profile.idiom = screen.idiom() == ui::UIUserInterfaceIdiom::Pad ? device::UserInterfaceIdiom::Pad
                                                                   : device::UserInterfaceIdiom::Phone;
    profile.orientation = screen.orientation() == ui::UIInterfaceOrientation::Landscape
                              ? device::DeviceOrientation::LandscapeLeft
                              : device::DeviceOrientation::Portrait;
    device::Device::setProfileProvider([profile] { return profile; });
}

void endApplication() {
    VTOAppDelegate::shared()->applicationWillTerminate();
    ns::RunLoop::main().stop();
}

std::unique_ptr<SignalWatch> watchStopSignals() {
    auto signals = std::make_unique<SignalWatch>();
    signals->onSignal([](int) { endApplication(); });
    return signals;
}

int runWindow(const WindowOptions& options, std::ostream& err) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        err << "vantuo: no display to open a window on; try `vantuo --screenshot FILE` or `vantuo play`\n";
        return 2;
    }
    // Before the window opens: a second start, or one on a home that cannot
    // be locked, says so and ends, leaving the home alone.
    if (std::string inUse; !claimHome("the window", inUse)) {
        err << "vantuo: " << inUse << "\n";
        showHomeRefused(options, inUse);
        return kHomeInUseStatus;
    }
    logToStderr();
    // The sound goes to ALSA's default device (or VANTUO_AUDIO_OUTPUT);
    // without a device the null output keeps playback going silently.
    std::ostringstream outputNote;
    configureOutput(std::nullopt, outputNote, err);
    // The note is a terminal line; the log ends its lines itself.
    std::string note = outputNote.str();
    while (!note.empty() && (note.back() == '\n' || note.back() == '\r')) note.pop_back();
    if (!note.empty()) ns::Log::warning("audio", note);
    auto screen = ui::Screen::named(options.device).value_or(ui::Screen::defaultProfile());
    installDeviceProfile(screen);
    ui::WindowHost::Options hostOptions;
    hostOptions.title = applicationName();
    hostOptions.scale = options.scale;
    std::string error;
    auto host = ui::WindowHost::open(screen, hostOptions, &error);
    if (!host) {
        err << "vantuo: cannot open a window (" << ns::terminalQuoted(error) << "); try `vantuo --screenshot FILE` or `vantuo play`\n";
        return 2;
    }
    // Ctrl-C, TERM or a closed terminal ends the application as closing its
    // window does.
    auto signals = watchStopSignals();
    auto& application = ui::UIApplication::sharedApplication();
    bool minimized = false;
    ui::WindowHostCallbacks callbacks;
    callbacks.focusChanged = [&](bool focused) {
        if (minimized) return;
        application.setApplicationState(focused ? ui::UIApplicationState::Active : ui::UIApplicationState::Inactive);
    };
    callbacks.minimizedChanged = [&](bool now) {
        minimized = now;
        application.setApplicationState(now ? ui::UIApplicationState::Background : ui::UIApplicationState::Inactive);
    };
    callbacks.closeRequested = [] { endApplication(); };
    // The X connection broke under the program (a window manager's kill):
    // no run loop turn is left, so the store is saved and the program ends
    // right here, as every other way out ends.
    callbacks.displayLost = [] {
        std::cerr << "vantuo: the connection to the display was lost\n";
        VTOAppDelegate::shared()->applicationWillTerminate();
        exitWhenBackgroundWorkIsDone(1);
    };
    callbacks.remoteControl = [](int subtype) { media::RemoteCommandCenter::sharedCommandCenter().sendEvent(subtype); };
    callbacks.firstFramePresented = [] {
        char text[64];
        std::snprintf(text, sizeof text, "first frame %.2f s after the start", secondsSinceProcessStart());
        ns::Log::info("app", text);
    };
    host->setCallbacks(std::move(callbacks));

    // The launch logo is on screen at once, as the platform shows an
    // application's launch screen: the launch (the store, the services,
    // the landing screen, about a third of a second) runs behind it, and the
    // landing screen starts with the same picture.
    auto launchScreen = showLaunchScreen(host->window());
    host->drawFrameNow();
    auto delegate = launch(host->windowPtr(), options);
    launchScreen->removeFromSuperview();
    // Web pages go to the desktop's opener; the application's own links stay
    // inside it.
    application.setURLOpener(ui::UIApplication::desktopURLOpener());
    std::weak_ptr<VTOAppDelegate> weakDelegate = delegate;
    application.registerURLScheme(kAppURLScheme, [weakDelegate](const std::string& address) {
        auto self = weakDelegate.lock();
        auto url = ns::URL::parse(address);
        return self && url && self->openURL(*url);
    });
    // No store application on the desktop: its pages open in the browser.
    application.registerURLScheme("itms", [](const std::string& address) {
        return ui::UIApplication::desktopURLOpener()("https" + address.substr(std::string("itms").size()));
    });
    ns::Log::info("app", "window open (" + options.device + ", scale " + std::to_string(int(host->screen().scale())) + ")");
    ns::RunLoop::main().run();
    ns::Log::info("app", "window closed");
    return 0;
}

int runScreenshot(const WindowOptions& options, std::ostream& err) {
    if (!options.screenshot) return 2;
    if (std::string inUse; !claimHome("a screenshot run", inUse)) {
        err << "vantuo: " << inUse << "\n";
        return kHomeInUseStatus;
    }
    logToStderr();
    auto screen = ui::Screen::named(options.device).value_or(ui::Screen::defaultProfile());
    if (options.scale > 0) screen = screen.withScale(options.scale);
    installDeviceProfile(screen);
    ui::HeadlessHost host(screen);
    // A stop signal (Ctrl-C, TERM, a closed terminal) ends the waiting: the
    // picture is of what is shown then, and the run ends as it ends after
    // its seconds. Unwatched, the signals the program blocks at its start
    // stayed pending for the whole run, up to an hour.
    bool stopped = false;
    SignalWatch signals;
    signals.onSignal([&](int) { stopped = true; });
    auto delegate = launch(host.windowPtr(), options);
    if (!delegate->launched() || !delegate->managedObjectContext()) {
        err << "vantuo: the launch did not complete" << (delegate->storeError() ? ": " + ns::terminalQuoted(delegate->storeError()->localizedDescription()) : std::string()) << "\n";
        return 1;
    }
    // Frames are drawn as the window draws them (layout passes included),
    // so what a frame's layout starts (list rows, their logos) has time to
    // arrive before the picture is taken.
    // The seconds count from the end of the landing's hand-over to the tab
    // interface (the tabs have appeared): on a loaded machine the landing,
    // and the hand-over's slide, can take longer than they last, and the
    // picture (and a test reading the log) would be of the launch picture
    // or of the slide. A hand-over that does not come in a minute is said
    // and the seconds count from then.
    constexpr double kScreenshotFrameInterval = 1.0 / 30;
    constexpr double kScreenshotLandingBound = 60;
    const auto drawFor = [&](double seconds, const std::function<bool()>& done) {
        const double end = ns::Clock::current().monotonic() + seconds;
        while (!stopped && ns::Clock::current().monotonic() < end && !(done && done())) {
            ns::RunLoop::main().runFor(std::min(kScreenshotFrameInterval, end - ns::Clock::current().monotonic()));
            host.renderFrame();
        }
    };
    const auto tabsShown = [&] {
        const auto tabs = delegate->portraitViewController();
        return tabs && tabs->viewWindow() && tabs->isVisible();
    };
    drawFor(kScreenshotLandingBound, tabsShown);
    if (!tabsShown() && !stopped)
        ns::Log::warning("app", "the landing screen did not hand over to the tabs within a minute");
    drawFor(options.after, {});
    if (stopped) ns::Log::info("app", "stopped: the picture is of what is shown now");
    if (!host.writePNG(*options.screenshot)) {
        err << "vantuo: cannot write " << ns::terminalQuoted(*options.screenshot) << "\n";
        return 1;
    }
    delegate->applicationWillTerminate();
    ns::Log::info("app", "screenshot written to " + ns::terminalQuoted(*options.screenshot));
    return 0;
}

}  // namespace vantuo::app
