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
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/TestEnvironment.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A private X server: the first free display number from 140.
class PrivateXServer {
public:
    PrivateXServer() {
        for (const char* candidate : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
            if (access(candidate, X_OK) == 0) path_ = candidate;
        if (path_.empty()) return;
        for (int n = 140; n < 190 && !ready_; ++n) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock") || std::filesystem::exists(socket))
                continue;
            display_ = ":" + std::to_string(n);
            std::vector<std::string> args = {path_, display_, "-screen", "0", "800x900x24", "-nolisten", "tcp"};
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            if (posix_spawn(&pid_, path_.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return;
            for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ready_ = std::filesystem::exists(socket);
            if (!ready_) stop();
        }
    }
    ~PrivateXServer() { stop(); }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
    }
    bool installed() const { return !path_.empty(); }
    bool ready() const { return ready_; }
    const std::string& display() const { return display_; }

private:
    std::string path_, display_;
    pid_t pid_ = 0;
    bool ready_ = false;
};

// Asks the window titled `title` to close, as a window manager's close
// button does (WM_DELETE_WINDOW). Xlib is loaded at run time.
bool closeWindow(const std::string& display, const std::string& title) {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    if (!x11) return false;
    auto open = reinterpret_cast<Display* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    auto close = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XCloseDisplay"));
    auto atom = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(dlsym(x11, "XInternAtom"));
    auto tree = reinterpret_cast<Status (*)(Display*, Window, Window*, Window*, Window**, unsigned*)>(
        dlsym(x11, "XQueryTree"));
    auto fetchName = reinterpret_cast<Status (*)(Display*, Window, char**)>(dlsym(x11, "XFetchName"));
    auto send = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(dlsym(x11, "XSendEvent"));
    auto xfree = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XFree"));
    auto flush = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XFlush"));
    if (!open || !close || !atom || !tree || !fetchName || !send || !xfree || !flush) return false;
    Display* d = open(display.c_str());
    if (!d) return false;
    bool sent = false;
    Window rootWindow = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (tree(d, rootWindow, &rootWindow, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !sent; ++i) {
            char* name = nullptr;
            if (!fetchName(d, children[i], &name) || !name) continue;
            const bool match = title == name;
            xfree(name);
            if (!match) continue;
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = children[i];
            event.xclient.message_type = atom(d, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(atom(d, "WM_DELETE_WINDOW", False));
            event.xclient.data.l[1] = CurrentTime;
            sent = send(d, children[i], False, NoEventMask, &event) != 0;
        }
        if (children) xfree(children);
    }
    flush(d);
    close(d);
    return sent;
}

// Clicks at a point (in the window's coordinates) of the window titled
// `title`, as a mouse would (XTest). Xlib and XTest are loaded at run time.
bool clickInWindow(const std::string& display, const std::string& title, int x, int y) {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (!x11 || !xtst) return false;
    auto open = reinterpret_cast<Display* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    auto close = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XCloseDisplay"));
    auto tree = reinterpret_cast<Status (*)(Display*, Window, Window*, Window*, Window**, unsigned*)>(
        dlsym(x11, "XQueryTree"));
    auto fetchName = reinterpret_cast<Status (*)(Display*, Window, char**)>(dlsym(x11, "XFetchName"));
    auto translate = reinterpret_cast<Bool (*)(Display*, Window, Window, int, int, int*, int*, Window*)>(
        dlsym(x11, "XTranslateCoordinates"));
    auto xfree = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XFree"));
    auto flush = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XFlush"));
    auto motion = reinterpret_cast<int (*)(Display*, int, int, int, unsigned long)>(dlsym(xtst, "XTestFakeMotionEvent"));
    auto button = reinterpret_cast<int (*)(Display*, unsigned, Bool, unsigned long)>(dlsym(xtst, "XTestFakeButtonEvent"));
    if (!open || !close || !tree || !fetchName || !translate || !xfree || !flush || !motion || !button) return false;
    Display* d = open(display.c_str());
    if (!d) return false;
    bool clicked = false;
    Window rootWindow = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (tree(d, rootWindow, &rootWindow, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !clicked; ++i) {
            char* name = nullptr;
            if (!fetchName(d, children[i], &name) || !name) continue;
            const bool match = title == name;
            xfree(name);
            if (!match) continue;
            int originX = 0, originY = 0;
            Window child = 0;
            if (!translate(d, children[i], rootWindow, 0, 0, &originX, &originY, &child)) continue;
            motion(d, -1, originX + x, originY + y, 0);
            button(d, 1, True, 0);
            button(d, 1, False, 50);
            clicked = true;
        }
        if (children) xfree(children);
    }
    flush(d);
    close(d);
    return clicked;
}

// `vantuo` with the given arguments, run by the demo service in a window on
// the X server; its log (stderr) is read as it comes.
class WindowProgram {
public:
    WindowProgram(const PrivateXServer& x, const std::vector<std::string>& programArgs) : display_(x.display()) {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("VANTUO_LOG=", 0) != 0) env.push_back(entry);
        }
        env.push_back("DISPLAY=" + display_);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = {VANTUO_DEMO_SERVICE, "--exec", VANTUO_PROGRAM};
        args.insert(args.end(), programArgs.begin(), programArgs.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        out_ = out[0];
        fcntl(out_, F_SETFL, O_NONBLOCK);
    }
    ~WindowProgram() {
        if (pid_ && !done_) {
            kill(pid_, SIGTERM);
            waitpid(pid_, &status_, 0);
        }
        if (out_ >= 0) close(out_);
    }
    bool started() const { return pid_ != 0; }
    const std::string& log() const { return log_; }

    bool readUntil(const std::string& text, double seconds) {
        const auto end = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (log_.find(text) == std::string::npos && Clock::now() < end) {
            pollfd p{out_, POLLIN, 0};
            poll(&p, 1, 100);
            char buffer[4096];
            ssize_t n;
            while ((n = read(out_, buffer, sizeof buffer)) > 0) log_.append(buffer, static_cast<std::size_t>(n));
        }
        return log_.find(text) != std::string::npos;
    }
    // Closes the window as its close button does and waits for the end;
    // false when there was no window to close.
    bool closeAndWait(double seconds) {
        const bool closed = closeWindow(display_, "Vantuo");
        const auto end = Clock::now() + std::chrono::milliseconds(static_cast<int>((closed ? seconds : 0) * 1000));
        pid_t ended = 0;
        while ((ended = waitpid(pid_, &status_, WNOHANG)) == 0 && Clock::now() < end) readUntil("\x01", 0.1);
        done_ = ended != 0;
        return closed;
    }
    bool ended() const { return done_; }
    int status() const { return status_; }

private:
    std::string display_;
    pid_t pid_ = 0;
    int out_ = -1;
    int status_ = -1;
    bool done_ = false;
    std::string log_;
};

class WindowAppTest : public vantuo::test::Sandbox {};

TEST_F(WindowAppTest, TheDemoOpensTheTabsClicksSwitchThemAndClosingTheWindowEndsTheProgram) {
    PrivateXServer x;
    if (!x.installed()) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb); window test skipped";
    ASSERT_TRUE(x.ready()) << "Xvfb did not start";
    WindowProgram program(x, {});
    ASSERT_TRUE(program.started());

    // The phone's 375 x 667 points: the four tabs share the 49-point bar at
    // the bottom. A click on Discover, then on My stuff, then on My stuff
    // again (which goes back to its root).
    const bool shown = program.readUntil("shown: tab interface", 30);
    const int tabY = 667 - 24;
    const auto tabX = [](int index) { return 375 * (2 * index + 1) / 8; };
    // The window may still be on its way to the screen when the tabs are
    // shown: a click that found no window is tried again a little later.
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
    const bool closed = myStuff && program.closeAndWait(20);
    EXPECT_TRUE(shown) << program.log();
    EXPECT_TRUE(found || !shown) << "the window was not found for a click";
    EXPECT_TRUE(discover) << program.log();
    EXPECT_TRUE(myStuff) << program.log();
    EXPECT_TRUE(closed) << "the window was not found";
    ASSERT_TRUE(program.ended()) << "the program did not end after its window closed\n" << program.log();
    EXPECT_TRUE(WIFEXITED(program.status()));
    EXPECT_EQ(WEXITSTATUS(program.status()), 0) << program.log();
    EXPECT_NE(program.log().find("terminating"), std::string::npos) << program.log();
}

TEST_F(WindowAppTest, ALinkOnTheCommandLineOpensTheListItNamesInTheWindow) {
    PrivateXServer x;
    if (!x.installed()) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb); window test skipped";
    ASSERT_TRUE(x.ready()) << "Xvfb did not start";
    // The demo catalogue's station plays test tones.
    WindowProgram program(x, {"vantuo://list.stations.genre/Test%20tones/Test%20tones"});
    ASSERT_TRUE(program.started());
    EXPECT_TRUE(program.readUntil("list \"Test tones\" with 1 stations", 30)) << program.log();
    EXPECT_TRUE(program.closeAndWait(20));
    ASSERT_TRUE(program.ended()) << program.log();
    EXPECT_EQ(WEXITSTATUS(program.status()), 0) << program.log();
}

}  // namespace
