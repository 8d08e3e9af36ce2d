#include "model/VTOImageCache.h"

#include <algorithm>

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

ui::UIImagePtr VTOImageCache::imageForUrl(std::string_view url, int shownPixels) const {
    std::lock_guard lock(mutex_);
    auto it = index_.find(url);
    if (it == index_.end()) return nullptr;
    const auto& image = it->second->image;
    if (shownPixels > 0 && image->scale() < 1.0 && std::min(image->width(), image->height()) < shownPixels)
        return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->image;
}

std::map<std::string, ui::UIImagePtr> VTOImageCache::imageCache() const {
    std::lock_guard lock(mutex_);
    std::map<std::string, ui::UIImagePtr> snapshot;
    for (const auto& e : order_) snapshot.emplace(e.key, e.image);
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
    auto it = index_.find(key);
    if (it != index_.end()) {
        bytes_ -= it->second->bytes;
        bytes_ += weight;
        it->second->image = std::move(image);
        it->second->bytes = weight;
        order_.splice(order_.begin(), order_, it->second);
        return;
    }
    bytes_ += weight;
    order_.push_front(Entry{std::move(key), std::move(image), weight});
    index_.emplace(std::string_view(order_.front().key), order_.begin());
}

void VTOImageCache::trimLocked() {
    // The newest image always stays, even when it alone is over the byte
    // limit: the caller that just stored it is about to show it.
    while (order_.size() > 1 && (order_.size() > countLimit_ || bytes_ > byteLimit_)) {
        Entry& last = order_.back();
        bytes_ -= last.bytes;
        index_.erase(std::string_view(last.key));
        order_.pop_back();
    }
    if (countLimit_ == 0 && !order_.empty()) {
        index_.clear();
        order_.clear();
        bytes_ = 0;
    }
}

}  // namespace vantuo
