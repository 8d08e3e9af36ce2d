#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ui/core/UIImage.h"

namespace vantuo {

// The process-wide in-memory store of decoded images, keyed by the image
// address's absolute string (written exactly: with or without a trailing
// slash are different keys). Image views, the navigation bar's user picture
// and the player's artwork look here before the URL cache and the network.
//
// Safe to use from any thread: every access takes the cache's lock for one
// map operation. The cache is bounded: past kDefaultCountLimit images or
// kDefaultByteLimit bytes (each image weighed with its drawing copies, as
// it was when stored), the least recently used images are dropped; callers
// then fall back to the URL cache and the network.
class VTOImageCache {
public:
    static constexpr std::size_t kDefaultCountLimit = 2000;
    static constexpr std::size_t kDefaultByteLimit = 64u * 1024 * 1024;

    // The shared instance, made on first use.
    static VTOImageCache& instance();
    // Empties the shared instance and restores its limits (tests).
    static void resetForTesting();

    explicit VTOImageCache(std::size_t countLimit = kDefaultCountLimit, std::size_t byteLimit = kDefaultByteLimit);
    VTOImageCache(const VTOImageCache&) = delete;
    VTOImageCache& operator=(const VTOImageCache&) = delete;

    // Stores the image under the key, replacing an earlier one; nothing
    // happens when the image or the key is missing.
    void setImage(ui::UIImagePtr image, std::string_view url);
    // The stored image, or nullptr. A hit counts as a use. With
    // `shownPixels`, a picture that was brought down to a smaller box than
    // that (fewer pixels than points) does not count: the caller decodes it
    // again for its larger box.
    ui::UIImagePtr imageForUrl(std::string_view url, int shownPixels = 0) const;

    // A snapshot of the stored images by key.
    std::map<std::string, ui::UIImagePtr> imageCache() const;
    // Replaces the contents with the images (missing images are skipped),
    // trimmed to the limits.
    void setImageCache(const std::map<std::string, ui::UIImagePtr>& images);

    std::size_t count() const;
    std::size_t byteCount() const;
    void setLimits(std::size_t countLimit, std::size_t byteLimit);

private:
    struct Entry {
        std::string key;
        ui::UIImagePtr image;
        std::size_t bytes = 0;  // its weight when stored
    };
    using Order = std::list<Entry>;  // most recently used first

    void insertLocked(std::string key, ui::UIImagePtr image);
    void trimLocked();

    mutable std::mutex mutex_;
    mutable Order order_;
    std::unordered_map<std::string_view, Order::iterator> index_;  // views into order_'s keys
    std::size_t bytes_ = 0;
    std::size_t countLimit_;
    std::size_t byteLimit_;
};

}  // namespace vantuo
