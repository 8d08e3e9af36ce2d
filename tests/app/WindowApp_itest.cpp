// The program as a listener starts it: the demo service runs `vantuo` in a
// real window on a private X server; the tab interface opens, clicks on the
// tab bar switch tabs, and closing the window ends the program with status 0.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/HomeClaim.h"
#include "foundation/UserDefaults.h"
#include "support/RealTime.h"
#include "support/ChildProcess.h"
#include "support/PrivateXServer.h"
#include "support/TestEnvironment.h"

extern char** environ;

namespace {

// How long a step of the window program may take: the sanitized program
// beside seven other copies of the suite on two busy cores takes ten times
// its usual second or two to start. Waits end as soon as the line comes.
constexpr double kStartSeconds = vantuo::test::kRealTimeBound;

// Each test gets its own X server.
class PrivateXServer : public testsupport::PrivateXServer {
public:
    PrivateXServer() : testsupport::PrivateXServer("800x900x24") {}
};

// Xlib and XTest, loaded at run time.
struct X11 {
    X11() {
        lib = dlopen("libX11.so.6", RTLD_NOW);
        tst = dlopen("libXtst.so.6", RTLD_NOW);
        if (!lib) return;
        open = reinterpret_cast<Display* (*)(const char*)>(dlsym(lib, "XOpenDisplay"));
        close = reinterpret_cast<int (*)(Display*)>(dlsym(lib, "XCloseDisplay"));
        atom = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(dlsym(lib, "XInternAtom"));
        tree = reinterpret_cast<Status (*)(Display*, Window, Window*, Window*, Window**, unsigned*)>(
            dlsym(lib, "XQueryTree"));
        fetchName = reinterpret_cast<Status (*)(Display*, Window, char**)>(dlsym(lib, "XFetchName"));
        send = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(dlsym(lib, "XSendEvent"));
        translate = reinterpret_cast<Bool (*)(Display*, Window, Window, int, int, int*, int*, Window*)>(
            dlsym(lib, "XTranslateCoordinates"));
        xfree = reinterpret_cast<int (*)(void*)>(dlsym(lib, "XFree"));
        flush = reinterpret_cast<int (*)(Display*)>(dlsym(lib, "XFlush"));
        destroy = reinterpret_cast<int (*)(Display*, Window)>(dlsym(lib, "XDestroyWindow"));
        killClient = reinterpret_cast<int (*)(Display*, XID)>(dlsym(lib, "XKillClient"));
        createWindow = reinterpret_cast<Window (*)(Display*, Window, int, int, unsigned, unsigned, unsigned,
                                                   unsigned long, unsigned long)>(dlsym(lib, "XCreateSimpleWindow"));
        mapWindow = reinterpret_cast<int (*)(Display*, Window)>(dlsym(lib, "XMapRaised"));
        unmapWindow = reinterpret_cast<int (*)(Display*, Window)>(dlsym(lib, "XUnmapWindow"));
        setFocus = reinterpret_cast<int (*)(Display*, Window, int, Time)>(dlsym(lib, "XSetInputFocus"));
        sync = reinterpret_cast<int (*)(Display*, Bool)>(dlsym(lib, "XSync"));
        if (!tst) return;
        motion = reinterpret_cast<int (*)(Display*, int, int, int, unsigned long)>(dlsym(tst, "XTestFakeMotionEvent"));
        button = reinterpret_cast<int (*)(Display*, unsigned, Bool, unsigned long)>(dlsym(tst, "XTestFakeButtonEvent"));
    }
    bool usable() const { return open && close && atom && tree && fetchName && send && translate && xfree && flush; }
    void* lib = nullptr;
    void* tst = nullptr;
    Display* (*open)(const char*) = nullptr;
    int (*close)(Display*) = nullptr;
    Atom (*atom)(Display*, const char*, Bool) = nullptr;
    Status (*tree)(Display*, Window, Window*, Window*, Window**, unsigned*) = nullptr;
    Status (*fetchName)(Display*, Window, char**) = nullptr;
    Status (*send)(Display*, Window, Bool, long, XEvent*) = nullptr;
    Bool (*translate)(Display*, Window, Window, int, int, int*, int*, Window*) = nullptr;
    int (*xfree)(void*) = nullptr;
    int (*flush)(Display*) = nullptr;
    int (*destroy)(Display*, Window) = nullptr;
    int (*killClient)(Display*, XID) = nullptr;
    Window (*createWindow)(Display*, Window, int, int, unsigned, unsigned, unsigned, unsigned long,
                           unsigned long) = nullptr;
    int (*mapWindow)(Display*, Window) = nullptr;
    int (*unmapWindow)(Display*, Window) = nullptr;
    int (*setFocus)(Display*, Window, int, Time) = nullptr;
    int (*sync)(Display*, Bool) = nullptr;
    int (*motion)(Display*, int, int, int, unsigned long) = nullptr;
    int (*button)(Display*, unsigned, Bool, unsigned long) = nullptr;
};

// Runs `act` on the first top-level window titled `title`; false when there
// is none or `act` fails.
bool onWindow(const std::string& display, const std::string& title,
              const std::function<bool(const X11&, Display*, Window root, Window window)>& act) {
    static const X11 x;
    if (!x.usable()) return false;
    Display* d = x.open(display.c_str());
    if (!d) return false;
    bool done = false;
    Window rootWindow = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (x.tree(d, rootWindow, &rootWindow, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !done; ++i) {
            char* name = nullptr;
            if (!x.fetchName(d, children[i], &name) || !name) continue;
            const bool match = title == name;
            x.xfree(name);
            if (match) done = act(x, d, rootWindow, children[i]);
        }
        if (children) x.xfree(children);
    }
    x.flush(d);
    x.close(d);
    return done;
}

// Asks the window titled `title` to close, as a window manager's close
// button does (WM_DELETE_WINDOW).
bool closeWindow(const std::string& display, const std::string& title) {
    return onWindow(display, title, [](const X11& x, Display* d, Window, Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = x.atom(d, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(x.atom(d, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        return x.send(d, window, False, NoEventMask, &event) != 0;
    });
}

// Clicks at a point (in the window's coordinates) of the window titled
// `title`, as a mouse would (XTest).
bool clickInWindow(const std::string& display, const std::string& title, int px, int py) {
    return onWindow(display, title, [px, py](const X11& x, Display* d, Window root, Window window) {
        if (!x.motion || !x.button) return false;
        int originX = 0, originY = 0;
        Window child = 0;
        if (!x.translate(d, window, root, 0, 0, &originX, &originY, &child)) return false;
        x.motion(d, -1, originX + px, originY + py, 0);
        x.button(d, 1, True, 0);
        x.button(d, 1, False, 50);
        return true;
    });
}

// `vantuo` with the given arguments, run by the demo service in a window on
// the X server; its log (stderr) is read as it comes.
class WindowProgram {
public:
    // With a home, the demo service runs the program on it (else on a
    // fresh one of its own).
    WindowProgram(const PrivateXServer& x, const std::vector<std::string>& programArgs,
                  const std::filesystem::path& home = {})
        : display_(x.display()), child_(arguments(programArgs, home), environment(display_), {}) {}
    bool started() const { return child_.started(); }
    const std::string& log() const { return child_.output(); }
    bool readUntil(const std::string& text, double seconds) { return child_.readUntil(text, seconds); }
    // Closes the window as its close button does and waits for the end;
    // false when there was no window to close.
    bool closeAndWait(double seconds) {
        const bool closed = closeWindow(display_, "Vantuo");
        child_.waitForEnd(closed ? seconds : 0);
        return closed;
    }
    // Waits for the program to end by itself.
    bool waitForEnd(double seconds) { return child_.waitForEnd(seconds); }
    bool ended() const { return child_.ended(); }
    int status() const { return child_.status(); }
    // The demo service passes the signal on to the program.
    void signal(int number) const { child_.signal(number); }

private:
    static std::vector<std::string> arguments(const std::vector<std::string>& programArgs,
                                              const std::filesystem::path& home) {
        std::vector<std::string> args = {VANTUO_DEMO_SERVICE};
        if (!home.empty()) args.insert(args.end(), {"--home", home.string()});
        args.insert(args.end(), {"--exec", VANTUO_PROGRAM});
        args.insert(args.end(), programArgs.begin(), programArgs.end());
        return args;
    }
    static std::vector<std::string> environment(const std::string& display) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("VANTUO_LOG=", 0) != 0) env.push_back(entry);
        }
        env.push_back("DISPLAY=" + display);
        return env;
    }

    std::string display_;
    testsupport::ChildProcess child_;
};

class WindowAppTest : public vantuo::test::Sandbox {};

TEST_F(WindowAppTest, TheDemoOpensTheTabsClicksSwitchThemAndClosingTheWindowEndsTheProgram) {
    PrivateXServer x;
    if (!x.installed()) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb); window test skipped";
    ASSERT_TRUE(x.ready()) << "Xvfb did not start";
    WindowProgram program(x, {});
    ASSERT_TRUE(program.started());
    const bool shown = program.readUntil("shown: tab interface", kStartSeconds);

    // The phone's 375 x 667 points: the four tabs share the 49-point bar at
    // the bottom. The window may still be on its way to the screen when the
    // tabs are shown: a click is tried again a little later.
    const int tabY = 667 - 24;
    const auto tabX = [](int index) { return 375 * (2 * index + 1) / 8; };
    bool found = false;
    const auto clickTab = [&](int index, const std::string& name) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (clickInWindow(x.display(), "Vantuo", tabX(index), tabY)) found = true;
            if (program.readUntil("tab tapped: " + name, 1.5)) return true;
        }
        return false;
    };
    const bool discover = shown && clickTab(2, "Discover");
    const bool myStuff = discover && clickTab(1, "My stuff");
    const bool closed = myStuff && program.closeAndWait(vantuo::test::kRealTimeBound);
    EXPECT_TRUE(shown) << program.log();
    EXPECT_TRUE(found || !shown) << "the window was not found for a click";
    EXPECT_TRUE(discover) << program.log();
    EXPECT_TRUE(myStuff) << program.log();
    EXPECT_TRUE(closed) << "the window was not found";
    ASSERT_TRUE(program.ended()) << "the program did not end after its window closed\n" << program.log();
    EXPECT_TRUE(WIFEXITED(program.status()));
    EXPECT_EQ(WEXITSTATUS(program.status()), 0) << program.log();
    // The log holds what happened, once: one termination for the close, no
    // tap that nobody made, no error for a screen of a later version, no
    // empty line.
    const std::string& log = program.log();
    std::size_t terminations = 0;
    for (auto at = log.find("terminating"); at != std::string::npos; at = log.find("terminating", at + 1)) ++terminations;
    EXPECT_EQ(terminations, 1u) << log;
    EXPECT_EQ(log.find("tab tapped: Home"), std::string::npos) << log;
    EXPECT_EQ(log.find("SegmentedSearchNav"), std::string::npos) << log;
    EXPECT_EQ(log.find("\n\nvantuo:"), std::string::npos) << log;
    // The launch screen is on the window before the launch has run.
    const auto firstFrame = log.find("first frame"), launched = log.find("[app] launched");
    ASSERT_NE(firstFrame, std::string::npos) << log;
    ASSERT_NE(launched, std::string::npos) << log;
    EXPECT_LT(firstFrame, launched) << log;
}

// Another window of another client, mapped and holding the keyboard focus
// for as long as the object lives (its connection open).
class FocusedWindow {
public:
    explicit FocusedWindow(const std::string& display) {
        if (!x_.usable() || !x_.createWindow || !x_.mapWindow || !x_.setFocus || !x_.sync) return;
        display_ = x_.open(display.c_str());
        if (!display_) return;
        const Window window = x_.createWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, 0, 0);
        x_.mapWindow(display_, window);
        x_.sync(display_, False);
        x_.setFocus(display_, window, RevertToParent, CurrentTime);
        x_.sync(display_, False);
        focused_ = true;
    }
    ~FocusedWindow() {
        if (display_) x_.close(display_);
    }
    FocusedWindow(const FocusedWindow&) = delete;
    FocusedWindow& operator=(const FocusedWindow&) = delete;
    bool focused() const { return focused_; }

private:
    X11 x_;
    Display* display_ = nullptr;
    bool focused_ = false;
};

// True when no program holds the home's lock (a flock on its lock file is
// granted at once).
bool homeIsFree(const std::filesystem::path& home) {
    const int fd = ::open((home / "vantuo.lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// Another client destroys the window (as `xdotool windowclose` does), while
// the window has the focus or while it is hidden (as a minimised window is)
// and another window has the focus, or a window manager kills the program's
// connection: the program ends as closing the window ends it, saving the
// store and the settings, without an abort, and the home is free again. A
// hidden window without the focus used to go unnoticed when destroyed
// (nothing asked the server about it): the program ran on without a window,
// holding its home.
TEST_F(WindowAppTest, AWindowDestroyedOrAConnectionKilledFromOutsideEndsCleanly) {
    enum class End { Destroyed, DestroyedHidden, Killed };
    for (const End end : {End::Destroyed, End::DestroyedHidden, End::Killed}) {
        SCOPED_TRACE(end == End::Killed            ? "connection killed"
                     : end == End::DestroyedHidden ? "hidden window destroyed while another has the focus"
                                                   : "window destroyed");
        PrivateXServer x;
        if (!x.installed()) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb); window test skipped";
        ASSERT_TRUE(x.ready()) << "Xvfb did not start";
        const auto programHome = home() / ("end " + std::to_string(static_cast<int>(end)));
        WindowProgram program(x, {}, programHome);
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(program.readUntil("shown: tab interface", kStartSeconds)) << program.log();
        std::optional<FocusedWindow> other;
        if (end == End::DestroyedHidden) {
            other.emplace(x.display());
            ASSERT_TRUE(other->focused()) << "no second window";
            ASSERT_TRUE(onWindow(x.display(), "Vantuo", [](const X11& x11, Display* d, Window, Window w) {
                return x11.unmapWindow && x11.unmapWindow(d, w);
            }));
            ASSERT_TRUE(program.readUntil("[app] background", kStartSeconds)) << program.log();
        }
        const bool acted = onWindow(x.display(), "Vantuo", [end](const X11& x11, Display* d, Window, Window w) {
            if (!x11.destroy || !x11.killClient) return false;
            if (end == End::Killed) x11.killClient(d, w);
            else x11.destroy(d, w);
            return true;
        });
        ASSERT_TRUE(acted) << "the window was not found";
        if (!program.waitForEnd(vantuo::test::kRealTimeBound)) {
            // Ended as a listener would end it, the program still has to
            // end cleanly.
            ADD_FAILURE() << "the program outlived its window\n" << program.log();
            program.signal(SIGTERM);
            ASSERT_TRUE(program.waitForEnd(vantuo::test::kRealTimeBound)) << program.log();
        }
        ASSERT_TRUE(WIFEXITED(program.status())) << "ended by signal " << WTERMSIG(program.status()) << "\n"
                                                 << program.log();
        EXPECT_EQ(WEXITSTATUS(program.status()), end == End::Killed ? 1 : 0) << program.log();
        EXPECT_NE(program.log().find("terminating"), std::string::npos) << program.log();
        EXPECT_EQ(program.log().find("double free"), std::string::npos) << program.log();
        EXPECT_TRUE(homeIsFree(programHome));
        // What the launch counted is in the settings the end wrote.
        const auto settings = programHome / "Library" / "Preferences" / "com.vantuo.app.plist";
        EXPECT_TRUE(ns::UserDefaults(settings).objectForKey("VTORemainingPushFreeAppStarts").has_value());
        EXPECT_TRUE(std::filesystem::is_regular_file(programHome / "Documents" / "Model.sqlite"));
    }
}

// A window started on a home it cannot have to itself (another program,
// this process as a running window would, holds it; or its lock file is a
// symbolic link, so no lock can be had) shows why in a window of its own,
// since a listener who started it from a launcher sees no terminal; it
// stays until the listener closes it, ends with status 3, and has touched
// nothing in the home.
TEST_F(WindowAppTest, AWindowOnAHomeItCannotHaveSaysSoInItsWindowAndEnds) {
    std::string message;
    ASSERT_TRUE(vantuo::app::claimHome("the test's window", message));
    const auto linked = home() / "linked";
    std::filesystem::create_directories(linked);
    std::filesystem::create_symlink("elsewhere", linked / "vantuo.lock");
    struct Case {
        const char* what;
        std::filesystem::path home;
        const char* said;
    };
    const Case cases[] = {
        {"held", home(), "Vantuo is already running on this home (the test's window"},
        {"unlockable", linked, "Vantuo cannot lock its home"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PrivateXServer x;
        if (!x.installed()) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb); window test skipped";
        ASSERT_TRUE(x.ready()) << "Xvfb did not start";
        WindowProgram program(x, {}, c.home);
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(program.readUntil(c.said, kStartSeconds)) << program.log();
        bool shown = false;
        for (int attempt = 0; attempt < 100 && !shown && !program.ended(); ++attempt) {
            shown = onWindow(x.display(), "Vantuo", [](const X11&, Display*, Window, Window) { return true; });
            if (!shown) program.waitForEnd(0.2);
        }
        ASSERT_TRUE(shown) << "no window\n" << program.log();
        EXPECT_FALSE(program.waitForEnd(1)) << "the message went before the listener saw it\n" << program.log();
        ASSERT_TRUE(program.closeAndWait(vantuo::test::kRealTimeBound));
        ASSERT_TRUE(program.ended()) << program.log();
        EXPECT_TRUE(WIFEXITED(program.status()));
        EXPECT_EQ(WEXITSTATUS(program.status()), vantuo::app::kHomeInUseStatus) << program.log();
        EXPECT_FALSE(std::filesystem::exists(c.home / "Documents" / "Model.sqlite"));
        EXPECT_EQ(program.log().find("[app] launched"), std::string::npos) << program.log();
    }
}

// Names from a link reach the log with their control characters replaced.
TEST_F(WindowAppTest, ALinksControlCharactersNeverReachTheLog) {
    PrivateXServer x;
    if (!x.installed()) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb); window test skipped";
    ASSERT_TRUE(x.ready()) << "Xvfb did not start";
    WindowProgram program(x, {"vantuo://list.stations.genre/%1b%5b2J%07/%1b%5d0%3bowned%07"});
    ASSERT_TRUE(program.started());
    EXPECT_TRUE(program.readUntil("shown: tab interface", kStartSeconds)) << program.log();
    // The list the link names has answered: its names have been through
    // the log twice, as the link opened it and as its rows came.
    EXPECT_TRUE(program.readUntil("list \"\u2068\uFFFD]0;owned\uFFFD\u2069\" with ", kStartSeconds)) << program.log();
    EXPECT_TRUE(program.closeAndWait(vantuo::test::kRealTimeBound));
    const std::string& log = program.log();
    const auto control = std::find_if(log.begin(), log.end(), [](char c) {
        return (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') || c == 0x7F;
    });
    EXPECT_EQ(control, log.end()) << "a control character in the log:\n" << log;
}

TEST_F(WindowAppTest, ALinkOnTheCommandLineOpensTheListItNamesInTheWindow) {
    PrivateXServer x;
    if (!x.installed()) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb); window test skipped";
    ASSERT_TRUE(x.ready()) << "Xvfb did not start";
    // The demo catalogue's station plays test tones.
    WindowProgram program(x, {"vantuo://list.stations.genre/Test%20tones/Test%20tones"});
    ASSERT_TRUE(program.started());
    EXPECT_TRUE(program.readUntil("list \"\u2068Test tones\u2069\" with 1 stations", kStartSeconds)) << program.log();
    EXPECT_TRUE(program.closeAndWait(vantuo::test::kRealTimeBound));
    ASSERT_TRUE(program.ended()) << program.log();
    EXPECT_EQ(WEXITSTATUS(program.status()), 0) << program.log();
}

}  // namespace

namespace {

TEST_F(WindowAppTest, TheCastButtonCastsToTheDemoReceiverAndStoppingGivesTheSoundBack) {
    PrivateXServer x;
    if (!x.installed()) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb); window test skipped";
    ASSERT_TRUE(x.ready()) << "Xvfb did not start";
    WindowProgram program(x, {});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.readUntil("shown: tab interface", kStartSeconds)) << program.log();

    // Points of the 375 x 667 phone: the cast button at the right of the
    // home's bar, the sticky player's play button below it, the chooser's
    // one receiver and the controls' "Stop casting" in the sheets along the
    // bottom. A click is tried again while the window is still settling,
    // but only when its log line did not come within a generous wait: on a
    // loaded machine a line can take many seconds, and a second click on a
    // sheet that did open lands outside it and closes it.
    constexpr double kAnswerSeconds = 20;
    const auto clickUntil = [&](int px, int py, const std::string& logged) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            clickInWindow(x.display(), "Vantuo", px, py);
            if (program.readUntil(logged, kAnswerSeconds)) return true;
        }
        return false;
    };
    const bool chooser = clickUntil(355, 42, "shown: device chooser");
    // A click on the receiver's row while the sheet still slides up can
    // fall outside it and close it: the chooser is then opened again, until
    // a click on the row starts the connection. How long the connection
    // takes is waited for apart.
    const auto timesLogged = [&](const std::string& text) {
        program.readUntil("\x01", 0.05);
        const std::string log = program.log();
        std::size_t n = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    };
    const auto loggedTimes = [&](const std::string& text, std::size_t count) {
        for (int step = 0; step < kAnswerSeconds * 10 && timesLogged(text) < count; ++step)
            program.readUntil("\x01", 0.1);
        return timesLogged(text) >= count;
    };
    const auto chooseTheReceiver = [&] {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (attempt > 0) {
                const std::size_t shown = timesLogged("shown: device chooser");
                clickInWindow(x.display(), "Vantuo", 355, 42);
                if (!loggedTimes("shown: device chooser", shown + 1)) continue;
            }
            // The sheet slides up in a third of a second: the click waits
            // for it, longer at each attempt, as frames come late on a
            // loaded machine.
            program.readUntil("\x01", 1.5 * (attempt + 1));
            clickInWindow(x.display(), "Vantuo", 150, 560);
            if (program.readUntil("connecting to \u2068Vantuo Demo Receiver\u2069", kAnswerSeconds)) return true;
        }
        return false;
    };
    const bool connected =
        chooser && chooseTheReceiver() && program.readUntil("casting to \u2068Vantuo Demo Receiver\u2069", kStartSeconds);
    const bool loaded = connected && clickUntil(344, 89, "Demo receiver: playing");
    const bool silenced = loaded && program.readUntil("the device's volume is off", kStartSeconds);
    const bool controls = silenced && clickUntil(355, 42, "shown: cast controls");
    const bool stopped = controls && clickUntil(187, 564, "stopped casting to \u2068Vantuo Demo Receiver\u2069");
    const bool restored = stopped && program.readUntil("the device's volume is back at 100%", kStartSeconds);
    EXPECT_TRUE(chooser) << program.log();
    EXPECT_TRUE(connected) << program.log();
    EXPECT_TRUE(loaded) << program.log();
    EXPECT_TRUE(silenced) << program.log();
    EXPECT_TRUE(controls) << program.log();
    EXPECT_TRUE(stopped) << program.log();
    EXPECT_TRUE(restored) << program.log();
    EXPECT_TRUE(program.closeAndWait(vantuo::test::kRealTimeBound));
    ASSERT_TRUE(program.ended()) << program.log();
    EXPECT_EQ(WEXITSTATUS(program.status()), 0) << program.log();
}

}  // namespace
