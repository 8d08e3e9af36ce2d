#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace ui {

// Posted on the default notification centre when the application state
// changes, as the platform posts them.
inline constexpr const char* UIApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* UIApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";

enum class UIApplicationState { Active, Inactive, Background };

using UIBackgroundTaskIdentifier = std::uint64_t;
inline constexpr UIBackgroundTaskIdentifier UIBackgroundTaskInvalid = 0;

// The application object as far as lifecycle and background tasks go. A
// desktop process is never suspended, so a background task only records
// that someone asked for time; the shell (or a test) moves the state and may
// let the tasks expire, which runs their expiration handlers as the platform
// would when background time runs out. Main thread only.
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

    // Active again, no tasks (tests).
    static void resetForTesting();

private:
    UIApplicationState state_ = UIApplicationState::Active;
    mutable std::mutex mutex_;
    std::map<UIBackgroundTaskIdentifier, std::function<void()>> tasks_;
    UIBackgroundTaskIdentifier nextTask_ = 1;
};

}  // namespace ui
