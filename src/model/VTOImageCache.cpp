/*
 * Keeps decoded images in a list ordered by use, newest at the front, with a multimap from key
 * views to list nodes. Several copies per key live as separate nodes with distinct pixel sizes.
 * Inserting puts a node at the front and trims from the back, and a lookup moves its hit to the
 * front. bytes_ stays the sum of the nodes' stored weights, and every change to order_ or index_
 * happens under mutex_.
 */
#include "model/VTOImageCache.h"

#include <algorithm>
#include <optional>

#include "foundation/SingletonResets.h"

namespace vantuo {

namespace {

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kImageCacheResetRegistered =
    ns::SingletonResets::add("VTOImageCache", [] { VTOImageCache::resetForTesting(); });

}  // namespace

VTOImageCache& VTOImageCache::instance() {
    static VTOImageCache cache;
    return cache;
}

void VTOImageCache::resetForTesting() {
    auto& cache = instance();
    // Clearing first and then restoring the limits leaves the cache empty with default limits.
    cache.setImageCache({});
    cache.setLimits(kDefaultCountLimit, kDefaultByteLimit);
}

VTOImageCache::VTOImageCache(std::size_t countLimit, std::size_t byteLimit)
    : countLimit_(countLimit), byteLimit_(byteLimit) {}

void VTOImageCache::setImage(ui::UIImagePtr image, std::string_view url) {
    if (!image || url.empty()) return;
    std::string key(url);
    std::lock_guard lock(mutex_);
    insertLocked(std::move(key), std::move(image));
    trimLocked();
}

bool VTOImageCache::serves(const ui::UIImage& image, int shownPixels) {
    // A non-positive box asks for no size, so any copy serves.
    if (shownPixels <= 0) return true;
    // At its own size (as many pixels as points) it is all there is of the
    // picture; else it was brought to a box and covers only up to that.
    return image.scale() == 1.0 || std::min(image.width(), image.height()) >= shownPixels;
}

ui::UIImagePtr VTOImageCache::imageForUrl(std::string_view url, int shownPixels) const {
    std::lock_guard lock(mutex_);
    auto [first, last] = index_.equal_range(url);
    std::optional<Order::iterator> best;
    auto sideOf = [](const Order::iterator& e) { return std::min(e->image->width(), e->image->height()); };
    for (auto it = first; it != last; ++it) {
        const Order::iterator entry = it->second;
        const int side = sideOf(entry);
        // For a box of 100 with copies of sides 80, 150 and 300: 80 does not serve, 150 is taken,
        // and 300 is skipped because 150 <= 300. On equal sides the first one in the range is
        // kept.
        if (shownPixels > 0) {
            // The smallest copy that serves the box.
            if (!serves(*entry->image, shownPixels) || (best && sideOf(*best) <= side)) continue;
        } else if (best && sideOf(*best) >= side) {
            continue;  // the largest
        }
        best = entry;
    }
    if (!best) return nullptr;
    // Moving the node with splice keeps every iterator in index_ valid, which is why order_ is
    // mutable for this const lookup.
    order_.splice(order_.begin(), order_, *best);
    return (*best)->image;
}

std::map<std::string, ui::UIImagePtr> VTOImageCache::imageCache() const {
    std::lock_guard lock(mutex_);
    std::map<std::string, ui::UIImagePtr> snapshot;
    for (const auto& e : order_) {
        // Each key keeps its copy with the most pixels, whatever its place in the use order.
        auto& kept = snapshot[e.key];
        if (!kept || kept->width() * kept->height() < e.image->width() * e.image->height()) kept = e.image;
    }
    return snapshot;
}

void VTOImageCache::setImageCache(const std::map<std::string, ui::UIImagePtr>& images) {
    std::lock_guard lock(mutex_);
    index_.clear();
    order_.clear();
    bytes_ = 0;
    for (const auto& [key, image] : images)
        if (image && !key.empty()) insertLocked(key, image);
    trimLocked();
}

std::size_t VTOImageCache::count() const {
    std::lock_guard lock(mutex_);
    return order_.size();
}

std::size_t VTOImageCache::byteCount() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

void VTOImageCache::setLimits(std::size_t countLimit, std::size_t byteLimit) {
    std::lock_guard lock(mutex_);
    countLimit_ = countLimit;
    byteLimit_ = byteLimit;
    trimLocked();
}

void VTOImageCache::insertLocked(std::string key, ui::UIImagePtr image) {
    const std::size_t weight = image->heldBytes();
    auto [first, last] = index_.equal_range(key);
    for (auto it = first; it != last; ++it) {
        Entry& same = *it->second;
        // Only a copy with the same pixel size is replaced. The node is reused, so its index entry
        // stays valid, and its weight is swapped into bytes_.
        if (same.image->width() != image->width() || same.image->height() != image->height()) continue;
        bytes_ -= same.bytes;
        bytes_ += weight;
        same.image = std::move(image);
        same.bytes = weight;
        order_.splice(order_.begin(), order_, it->second);
        return;
    }
    bytes_ += weight;
    order_.push_front(Entry{std::move(key), std::move(image), weight});
    // The key view points into the front node's string. Nodes of a list never move, so the view
    // lives exactly as long as the node.
    index_.emplace(std::string_view(order_.front().key), order_.begin());
}

// The index entry for this node is removed before the node itself, since its view points into the
// node's key.
void VTOImageCache::eraseLocked(Order::iterator entry) {
    auto [first, last] = index_.equal_range(std::string_view(entry->key));
    for (auto it = first; it != last; ++it)
        if (it->second == entry) {
            index_.erase(it);
            break;
        }
    bytes_ -= entry->bytes;
    order_.erase(entry);
}

void VTOImageCache::trimLocked() {
    // The newest image always stays, even when it alone is over the byte
    // limit: the caller that just stored it is about to show it.
    while (order_.size() > 1 && (order_.size() > countLimit_ || bytes_ > byteLimit_))
        eraseLocked(std::prev(order_.end()));
    // The loop always keeps one image, so a count limit of 0 needs this step to empty the cache
    // fully.
    if (countLimit_ == 0 && !order_.empty()) {
        index_.clear();
        order_.clear();
        bytes_ = 0;
    }
}

}  // namespace vantuo
