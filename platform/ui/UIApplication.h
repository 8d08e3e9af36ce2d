#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "foundation/Error.h"
#include "ui/core/Geometry.h"
#include "ui/core/UIEvent.h"
#include "ui/host/Screen.h"

namespace ui {

// Posted on the default notification centre when the application state
// changes, as the platform posts them.
inline constexpr const char* UIApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* UIApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";

// Opens this application's page of the settings (a handler the application
// installs shows it).
inline constexpr const char* UIApplicationOpenSettingsURLString = "app-settings:";

enum class UIApplicationState { Active, Inactive, Background };

class UIWindow;
class UIApplication;

// Told what the notifications tell, before they are posted.
class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;
    virtual void applicationDidBecomeActive(UIApplication&) {}
    virtual void applicationWillResignActive(UIApplication&) {}
    virtual void applicationDidEnterBackground(UIApplication&) {}
    virtual void applicationWillEnterForeground(UIApplication&) {}
    virtual void applicationWillTerminate(UIApplication&) {}
    // A remote-control event nobody in the window took (no first responder).
    virtual void remoteControlReceivedWithEvent(UIEvent&) {}
};

using UIBackgroundTaskIdentifier = std::uint64_t;
inline constexpr UIBackgroundTaskIdentifier UIBackgroundTaskInvalid = 0;

// The application object: lifecycle and background tasks, the delegate,
// opening URLs, the badge and the status bar, remote-control events. A
// desktop process is never suspended, so a background task only records
// that someone asked for time; the shell (or a test) moves the state and may
// let the tasks expire, which runs their expiration handlers as the platform
// would when background time runs out.
//
// The window host drives the state: focus gained makes the application
// active, focus lost inactive, minimising sends it to the background and
// restoring brings it back; closing the window sends it to the background
// and then tells it that it will terminate. Main thread only.
class UIApplication {
public:
    static UIApplication& sharedApplication();

    UIApplicationState applicationState() const { return state_; }
    // Moves to the state and posts what the platform posts on the way:
    // will-resign-active and did-enter-background going down,
    // will-enter-foreground and did-become-active coming up.
    void setApplicationState(UIApplicationState state);

    // A new task identifier (never UIBackgroundTaskInvalid). The handler runs
    // when the task expires before it was ended.
    UIBackgroundTaskIdentifier beginBackgroundTaskWithExpirationHandler(std::function<void()> handler);
    // Ends the task; unknown or invalid identifiers are ignored.
    void endBackgroundTask(UIBackgroundTaskIdentifier identifier);
    std::size_t backgroundTaskCount() const;
    // Runs the expiration handler of every task still running (the platform
    // does this when the background time is used up).
    void expireBackgroundTasks();

    const std::shared_ptr<UIApplicationDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<UIApplicationDelegate> delegate) { delegate_ = std::move(delegate); }
    // The window that takes keys and is shown.
    UIWindow* keyWindow() const;

    // What the window host reports (also for tests and other shells).
    void windowFocusChanged(bool focused);
    void windowMinimizedChanged(bool minimized);
    // Background first, then will-terminate (once).
    void terminate();

    // URLs. http and https go to the opener (the desktop's, in the window
    // application; none until one is set, so tests never open a browser);
    // a scheme registered here goes to its handler inside the application;
    // the settings URL to the settings handler. Anything else is refused
    // and logged (by scheme only: the address may carry a secret).
    using URLHandler = std::function<bool(const std::string& url)>;
    void setURLOpener(URLHandler opener) { opener_ = std::move(opener); }
    // Runs `xdg-open <url>` (an argument, no shell) and does not wait.
    static URLHandler desktopURLOpener();
    void registerURLScheme(std::string_view scheme, URLHandler handler);
    void setSettingsHandler(std::function<void()> handler) { settings_ = std::move(handler); }
    bool canOpenURL(const std::string& url) const;
    // True when something took the URL; the completion, when given, gets the
    // same answer on the next turn of the run loop.
    bool openURL(const std::string& url, std::function<void(bool)> completion = {});

    long applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(long number) { badge_ = number < 0 ? 0 : number; }
    // The status bar across the top of the main screen.
    CGRect statusBarFrame() const;
    UIInterfaceOrientation statusBarOrientation() const;

    // Remote-control events (media keys) go to the first responder, up its
    // chain, while the application receives them; without a first responder
    // to the delegate. False when not receiving.
    void beginReceivingRemoteControlEvents() { receivingRemote_ = true; }
    void endReceivingRemoteControlEvents() { receivingRemote_ = false; }
    bool isReceivingRemoteControlEvents() const { return receivingRemote_; }
    bool sendRemoteControlEvent(UIEventSubtype subtype);

    // Remote notifications. A desktop has no push service to refuse the
    // registration: it succeeds with this process's device token (random,
    // made once) unless a test scripted an error. The result reaches the
    // handler on the next turn of the main run loop.
    using RemoteNotificationRegistrationHandler =
        std::function<void(std::optional<std::string> deviceToken, std::optional<ns::Error> error)>;
    void setRemoteNotificationRegistrationHandler(RemoteNotificationRegistrationHandler handler);
    void registerForRemoteNotifications();
    bool isRegisteredForRemoteNotifications() const;
    void setRemoteNotificationRegistrationErrorForTesting(std::optional<ns::Error> error);
    std::size_t remoteNotificationRegistrationCount() const;

    // Active again, no tasks, no delegate, handlers or badge (tests).
    static void resetForTesting();

private:
    UIApplication();
    void notify(const char* name, void (UIApplicationDelegate::*method)(UIApplication&));

    std::shared_ptr<UIApplicationDelegate> delegate_;
    URLHandler opener_;
    std::map<std::string, URLHandler, std::less<>> schemes_;
    std::function<void()> settings_;
    long badge_ = 0;
    bool receivingRemote_ = false;
    bool terminated_ = false;
    bool registeredForRemote_ = false;
    std::size_t remoteRegistrations_ = 0;
    std::optional<ns::Error> remoteRegistrationError_;
    RemoteNotificationRegistrationHandler remoteRegistrationHandler_;
    UIApplicationState state_ = UIApplicationState::Active;
    mutable std::mutex mutex_;
    std::map<UIBackgroundTaskIdentifier, std::function<void()>> tasks_;
    UIBackgroundTaskIdentifier nextTask_ = 1;
};

}  // namespace ui
