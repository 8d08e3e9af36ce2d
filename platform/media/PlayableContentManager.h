#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"

namespace media {

inline constexpr const char* kPlayableContentErrorDomain = "PlayableContentErrorDomain";
enum PlayableContentErrorCode : long { kPlayableContentErrorNoDelegate = 1 };

class PlayableContentManager;

// Prepares what a car's head unit asked to play.
class PlayableContentDelegate {
public:
    virtual ~PlayableContentDelegate() = default;
    // The identifiers of the items the listener picked on the head unit; the
    // completion gets the error that kept the queue from being prepared, or
    // none.
    virtual void initializePlaybackQueue(PlayableContentManager& manager, const std::vector<std::string>& contentItems,
                                         std::function<void(std::optional<ns::Error>)> completion) = 0;
};

// The car-audio playback hook: the application names the delegate that
// answers the head unit's requests. No head unit is attached to a desktop;
// drivers (tests, the console front end) ask in its place. Thread-safe.
class PlayableContentManager {
public:
    static PlayableContentManager& shared();

    // Held weakly.
    void setDelegate(std::weak_ptr<PlayableContentDelegate> delegate);
    std::shared_ptr<PlayableContentDelegate> delegate() const;

    // The head unit's request: the delegate prepares the queue. Without a
    // delegate the completion gets kPlayableContentErrorNoDelegate at once.
    void initializePlaybackQueue(const std::vector<std::string>& contentItems,
                                 std::function<void(std::optional<ns::Error>)> completion);

    // Tests: no delegate.
    static void resetForTesting();

private:
    PlayableContentManager() = default;

    mutable std::mutex mutex_;
    std::weak_ptr<PlayableContentDelegate> delegate_;
};

}  // namespace media
