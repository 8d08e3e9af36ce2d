/*
 * Implements the shared application object. Window-host reports of focus, minimising and closing
 * become state changes that call the delegate and post notifications. URLs are routed by scheme to
 * the web opener, the settings handler or a registered handler. Remote-control events go to the
 * first responder or the delegate. Background-task handlers are kept in a mutex-guarded map.
 * Remote-notification registration is answered with a per-process random token. The instance is
 * built at load so the host callbacks exist before any window event, and resetForTesting returns
 * it to its starting values between tests.
 */
#include "ui/UIApplication.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <random>
#include <thread>
#include <vector>

#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/SingletonResets.h"
#include "foundation/TerminalText.h"
#include "ui/core/UIWindow.h"
#include "ui/host/WindowHost.h"

// Passed to posix_spawnp so the spawned opener inherits this process's environment.
extern char** environ;

namespace ui {

namespace {

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kApplicationResetRegistered =
    ns::SingletonResets::add("ui::UIApplication", [] { UIApplication::resetForTesting(); });

// The window host tells the application what happens to the window, from
// the start: the shared instance is made (and hooks itself up) at load.
[[maybe_unused]] const bool kHostHooked = (UIApplication::sharedApplication(), true);

// The scheme of a URL, lower case; empty when the URL has none or is not
// one string of printable characters.
std::string schemeOf(std::string_view url) {
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return {};
    const auto colon = url.find(':');
    // No colon, or a leading colon as in ":x", means no scheme.
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        // The first character must be a letter; later ones may also be digits, '+', '-' or '.'. So
        // "Web+Cal:x" gives "web+cal", while "1x:y" gives an empty string.
        const bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok) return {};
        scheme += static_cast<char>(std::tolower(c));
    }
    return scheme;
}

bool isWeb(std::string_view scheme, std::string_view url) {
    if (scheme != "http" && scheme != "https") return false;
    // An address with a host: scheme://host...
    const auto rest = url.substr(scheme.size() + 1);
    return rest.size() > 2 && rest.substr(0, 2) == "//" && rest[2] != '/';
}

}  // namespace

UIApplication::UIApplication() {
    // Each callback reaches the instance through sharedApplication() rather than holding a pointer
    // to it.
    WindowHost::setApplicationCallbacks({
        .focusChanged = [](bool focused) { sharedApplication().windowFocusChanged(focused); },
        .minimizedChanged = [](bool minimized) { sharedApplication().windowMinimizedChanged(minimized); },
        .closeRequested = [] { sharedApplication().terminate(); },
    });
}

UIApplication& UIApplication::sharedApplication() {
    static UIApplication application;
    return application;
}

void UIApplication::notify(const char* name, void (UIApplicationDelegate::*method)(UIApplication&)) {
    // The delegate is told first, then the notification is posted with this object. The shared_ptr
    // copy keeps a delegate alive for its call even if it replaces itself inside it.
    if (auto d = delegate_) ((*d).*method)(*this);
    ns::NotificationCenter::defaultCenter().post(name, this);
}

void UIApplication::setApplicationState(UIApplicationState state) {
    // Examples. Active to Background posts will-resign-active and then did-enter-background.
    // Background to Active posts will-enter-foreground and then did-become-active. Inactive to
    // Active posts only did-become-active. Background to Inactive posts only
    // will-enter-foreground.
    const UIApplicationState from = state_;
    if (from == state) return;
    if (from == UIApplicationState::Active)
        notify(UIApplicationWillResignActiveNotification, &UIApplicationDelegate::applicationWillResignActive);
    if (state == UIApplicationState::Background) {
        // The state is stored before did-enter-background, so its listeners already read
        // Background.
        state_ = state;
        notify(UIApplicationDidEnterBackgroundNotification, &UIApplicationDelegate::applicationDidEnterBackground);
        return;
    }
    // Will-enter-foreground is sent while the state still reads Background; did-become-active
    // comes after the change.
    if (from == UIApplicationState::Background)
        notify(UIApplicationWillEnterForegroundNotification, &UIApplicationDelegate::applicationWillEnterForeground);
    state_ = state;
    if (state == UIApplicationState::Active)
        notify(UIApplicationDidBecomeActiveNotification, &UIApplicationDelegate::applicationDidBecomeActive);
}

void UIApplication::windowFocusChanged(bool focused) {
    // In the background, focus changes are ignored and only restoring the window brings the
    // application back. After terminate, no report moves the state.
    if (terminated_ || state_ == UIApplicationState::Background) return;
    setApplicationState(focused ? UIApplicationState::Active : UIApplicationState::Inactive);
}

void UIApplication::windowMinimizedChanged(bool minimized) {
    if (terminated_) return;
    // A restored window is shown again; focus, when it comes, keeps it active.
    setApplicationState(minimized ? UIApplicationState::Background : UIApplicationState::Active);
}

// terminated_ is set only after the move to Background, so that move still notifies. A second
// close, and any later host report, is ignored.
void UIApplication::terminate() {
    if (terminated_) return;
    setApplicationState(UIApplicationState::Background);
    terminated_ = true;
    notify(UIApplicationWillTerminateNotification, &UIApplicationDelegate::applicationWillTerminate);
}

UIWindow* UIApplication::keyWindow() const { return UIWindow::keyWindow(); }

// --- URLs ------------------------------------------------------------------------

UIApplication::URLHandler UIApplication::desktopURLOpener() {
    return [](const std::string& url) {
        // Both strings are local copies because argv needs non-const char pointers. posix_spawnp
        // looks the program up on PATH.
        std::string program = "xdg-open";
        std::string argument = url;
        char* argv[] = {program.data(), argument.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
            ns::Log::warning("ui", "could not start the desktop's URL opener");
            return false;
        }
        // Reap the opener when it ends; nobody waits for it.
        std::thread([pid] {
            int status = 0;
            waitpid(pid, &status, 0);
        }).detach();
        return true;
    };
}

void UIApplication::registerURLScheme(std::string_view scheme, URLHandler handler) {
    // The name is checked by appending ':' and reusing schemeOf, so "MyApp" is stored as "myapp"
    // and "my app" or "1app" are refused. http and https always stay with the opener.
    std::string key = schemeOf(std::string(scheme) + ":");
    if (key.empty() || key == "http" || key == "https") {
        ns::Log::warning("ui", "URL scheme not registered: " + ns::quotedInLog(scheme));
        return;
    }
    schemes_[key] = std::move(handler);
}

bool UIApplication::canOpenURL(const std::string& url) const {
    const std::string scheme = schemeOf(url);
    if (scheme.empty()) return false;
    // Same checks in the same order as openURL, so this tells whether openURL would find something
    // to call, not whether that call would succeed.
    if (isWeb(scheme, url)) return static_cast<bool>(opener_);
    // Only the exact settings string matches; with anything appended, the URL falls through to the
    // scheme lookup.
    if (url == UIApplicationOpenSettingsURLString) return static_cast<bool>(settings_);
    auto handler = schemes_.find(scheme);
    return handler != schemes_.end() && handler->second;
}

bool UIApplication::openURL(const std::string& url, std::function<void(bool)> completion) {
    const std::string scheme = schemeOf(url);
    bool opened = false;
    if (scheme.empty()) {
        ns::Log::warning("ui", "refused to open a malformed URL");
    } else if (isWeb(scheme, url)) {
        if (opener_) {
            // Each handler is copied before being called, so a handler that replaces itself
            // through the setters does not destroy the function it is running in.
            auto opener = opener_;
            opened = opener(url);
        } else {
            ns::Log::warning("ui", "no URL opener for " + ns::quotedInLog(scheme) + " addresses");
        }
    } else if (url == UIApplicationOpenSettingsURLString) {
        if (settings_) {
            auto settings = settings_;
            settings();
            opened = true;
        } else {
            ns::Log::warning("ui", "no settings page to open");
        }
    } else if (auto handler = schemes_.find(scheme); handler != schemes_.end() && handler->second) {
        auto h = handler->second;
        opened = h(url);
    } else {
        ns::Log::warning("ui", "refused to open a URL with the scheme " + ns::quotedInLog(scheme));
    }
    // The completion is posted even when nothing opened, so it always runs after openURL has
    // returned, never inside it.
    if (completion) ns::RunLoop::main().post([completion = std::move(completion), opened] { completion(opened); });
    return opened;
}

// --- status bar and remote control -------------------------------------------------

CGRect UIApplication::statusBarFrame() const {
    const Screen& screen = Screen::main();
    // Starts at the top-left of the main screen, spans its full width and takes its height from
    // the screen's status-bar height.
    return {0, 0, screen.size().width, screen.statusBarHeight()};
}

UIInterfaceOrientation UIApplication::statusBarOrientation() const { return Screen::main().orientation(); }

bool UIApplication::sendRemoteControlEvent(UIEventSubtype subtype) {
    // Returns false when not receiving, or when there is neither a first responder nor a delegate;
    // otherwise true, whatever the receiver does with the event.
    if (!receivingRemote_) return false;
    UIEvent event(UIEventType::RemoteControl, subtype);
    if (UIResponder* first = UIResponder::current())
        first->remoteControlReceivedWithEvent(event);
    else if (auto d = delegate_)
        d->remoteControlReceivedWithEvent(event);
    else
        return false;
    return true;
}

UIBackgroundTaskIdentifier UIApplication::beginBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    // The counter starts at 1, so UIBackgroundTaskInvalid (0) is not among the first identifiers
    // handed out, and an ended identifier is not reused.
    const UIBackgroundTaskIdentifier id = nextTask_++;
    tasks_.emplace(id, std::move(handler));
    return id;
}

void UIApplication::endBackgroundTask(UIBackgroundTaskIdentifier identifier) {
    std::lock_guard lock(mutex_);
    // Erasing an unknown or already-ended identifier does nothing.
    tasks_.erase(identifier);
}

std::size_t UIApplication::backgroundTaskCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

void UIApplication::expireBackgroundTasks() {
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(mutex_);
        // Handlers are copied so they can call endBackgroundTask, which takes this same lock and
        // erases from the map. Tasks without a handler are skipped and stay counted.
        for (auto& [id, handler] : tasks_)
            if (handler) handlers.push_back(handler);
    }
    // Handlers end their own tasks; run them outside the lock.
    for (auto& handler : handlers) handler();
}

void UIApplication::resetForTesting() {
    UIApplication& application = sharedApplication();
    std::lock_guard lock(application.mutex_);
    // nextTask_ is left as it is, so task identifiers keep rising across tests.
    application.state_ = UIApplicationState::Active;
    application.tasks_.clear();
    application.delegate_ = nullptr;
    application.opener_ = nullptr;
    application.schemes_.clear();
    application.settings_ = nullptr;
    application.badge_ = 0;
    application.receivingRemote_ = false;
    application.terminated_ = false;
    application.registeredForRemote_ = false;
    application.remoteRegistrations_ = 0;
    application.remoteRegistrationError_.reset();
    application.remoteRegistrationHandler_ = nullptr;
}

namespace {
const std::string& processDeviceToken() {
    // Made once per process on first use: 64 characters, each picked from random_device output
    // modulo 16. Every successful registration reports this same token.
    static const std::string token = [] {
        std::random_device device;
        std::string text;
        static const char kHex[] = "0123456789abcdef";
        for (int i = 0; i < 64; ++i) text.push_back(kHex[device() % 16]);
        return text;
    }();
    return token;
}
}  // namespace

void UIApplication::setRemoteNotificationRegistrationHandler(RemoteNotificationRegistrationHandler handler) {
    std::lock_guard lock(mutex_);
    remoteRegistrationHandler_ = std::move(handler);
}

void UIApplication::registerForRemoteNotifications() {
    std::optional<ns::Error> error;
    RemoteNotificationRegistrationHandler handler;
    {
        std::lock_guard lock(mutex_);
        // The count rises on every call, even one that fails. A scripted error leaves an earlier
        // success recorded.
        ++remoteRegistrations_;
        error = remoteRegistrationError_;
        if (!error) registeredForRemote_ = true;
        handler = remoteRegistrationHandler_;
    }
    // Without a handler the attempt is still counted and recorded, but nobody is told.
    if (!handler) return;
    // Delivered later on the main queue with either the token or the error, never both.
    ns::DispatchQueue::main()->async([handler, error] {
        if (error)
            handler(std::nullopt, error);
        else
            handler(processDeviceToken(), std::nullopt);
    });
}

bool UIApplication::isRegisteredForRemoteNotifications() const {
    std::lock_guard lock(mutex_);
    return registeredForRemote_;
}

void UIApplication::setRemoteNotificationRegistrationErrorForTesting(std::optional<ns::Error> error) {
    std::lock_guard lock(mutex_);
    remoteRegistrationError_ = std::move(error);
}

std::size_t UIApplication::remoteNotificationRegistrationCount() const {
    std::lock_guard lock(mutex_);
    return remoteRegistrations_;
}

}  // namespace ui
