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
// slash are different keys), or for a picture's bytes kept in the store by
// a key made from the bytes. Image views, the navigation bar's user picture
// and the player's artwork look here before the URL cache and the network.
//
// A key holds its picture at each size it was decoded at (a row's box, a
// header's): a copy serves a box it covers (drawn smaller, it is resampled
// once), and a copy at the picture's own size serves any box. A box no
// copy serves is decoded again, from the bytes at hand (VTORemotePictures).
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

    // Stores the image under the key, replacing an earlier one of the same
    // size in pixels; nothing happens when the image or the key is missing.
    void setImage(ui::UIImagePtr image, std::string_view url);
    // The smallest stored copy that serves a box of `shownPixels` (see
    // above), or nullptr; without `shownPixels` the largest copy. A hit
    // counts as a use.
    ui::UIImagePtr imageForUrl(std::string_view url, int shownPixels = 0) const;
    // Whether `image` serves a box of `shownPixels` pixels.
    static bool serves(const ui::UIImage& image, int shownPixels);

    // A snapshot of the stored images by key (the largest copy of each).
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
    using Index = std::unordered_multimap<std::string_view, Order::iterator>;  // views into order_'s keys

    void insertLocked(std::string key, ui::UIImagePtr image);
    void eraseLocked(Order::iterator entry);
    void trimLocked();

    mutable std::mutex mutex_;
    mutable Order order_;
    Index index_;
    std::size_t bytes_ = 0;
    std::size_t countLimit_;
    std::size_t byteLimit_;
};

}  // namespace vantuo
