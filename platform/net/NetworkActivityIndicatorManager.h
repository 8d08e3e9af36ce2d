#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

#include "foundation/NotificationCenter.h"

namespace net {

// The status bar's network-activity indicator as the HTTP client drives it:
// while enabled, it counts the tasks of every URL session that run (resumed
// and not yet complete), and the indicator is visible while one does. The
// visibility is told to a handler on the main queue at each change.
// Thread-safe: tasks start and end on any thread.
class NetworkActivityIndicatorManager {
public:
    static NetworkActivityIndicatorManager& shared();

    // Enabling starts the count at zero; disabling forgets what runs.
    void setEnabled(bool enabled);
    bool isEnabled() const;
    std::size_t activityCount() const;
    bool isNetworkActivityIndicatorVisible() const;
    // nullptr: nobody is told.
    void setVisibilityHandler(std::function<void(bool visible)> handler);

    // Tests: disabled, nothing counted, no handler.
    static void resetForTesting();

private:
    NetworkActivityIndicatorManager() = default;
    void taskStarted(std::uint64_t task);
    void taskEnded(std::uint64_t task);
    // With the mutex held: tells the handler when the visibility changed.
    void visibilityMayHaveChanged();

    mutable std::mutex mutex_;
    bool enabled_ = false;
    bool shown_ = false;
    std::set<std::uint64_t> running_;
    std::function<void(bool)> handler_;
    ns::NotificationCenter::Token resumed_, completed_;
};

}  // namespace net
