#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Object.h"
#include "foundation/Value.h"

namespace media {

// Keys of the now-playing dictionary, spelled as the platform's constants.
inline constexpr const char* MPMediaItemPropertyAlbumTitle = "albumTitle";
inline constexpr const char* MPMediaItemPropertyArtist = "artist";
inline constexpr const char* MPMediaItemPropertyTitle = "title";
inline constexpr const char* MPMediaItemPropertyArtwork = "artwork";

// A size in points.
struct MediaSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const MediaSize&, const MediaSize&) = default;
};

// The lock screen's picture: its bounds and a handler that gives the image
// (any ns::Object, usually a ui::UIImage) for a requested size. Travels
// inside the now-playing dictionary as an object value.
class MPMediaItemArtwork : public ns::Object {
public:
    using RequestHandler = std::function<ns::ObjectPtr(MediaSize)>;

    MPMediaItemArtwork(MediaSize bounds, RequestHandler handler)
        : bounds_(bounds), handler_(std::move(handler)) {}

    MediaSize bounds() const { return bounds_; }
    // The handler's image for the size; null without a handler.
    ns::ObjectPtr imageWithSize(MediaSize size) const { return handler_ ? handler_(size) : nullptr; }

    std::string className() const override { return "MPMediaItemArtwork"; }

private:
    MediaSize bounds_;
    RequestHandler handler_;
};

// What the lock screen and the control centre show for the application's
// audio. A desktop has neither, so the centre only keeps the dictionary;
// tests and the console front end read it back. Thread-safe.
class NowPlayingInfoCenter {
public:
    static NowPlayingInfoCenter& defaultCenter();

    // Absent: nothing is shown.
    std::optional<ns::Dictionary> nowPlayingInfo() const;
    void setNowPlayingInfo(std::optional<ns::Dictionary> info);
    // How often the information was set since the last reset (tests).
    std::size_t updateCount() const;

    // Nothing shown, no updates counted (tests).
    static void resetForTesting();

private:
    mutable std::mutex mutex_;
    std::optional<ns::Dictionary> info_;
    std::size_t updates_ = 0;
};

}  // namespace media
