/*
 * Keeps responses in memory in a list ordered by use, with a map from key to list node, so
 * lookups, moves to the front and removals need no scan. Every operation takes the instance mutex.
 * usage_ holds the sum of entry costs, and evictLocked trims from the back until that sum fits. A
 * separate file-scope mutex guards the process-wide shared instance, which is created on first
 * use.
 */
#include "net/URLCache.h"

#include "foundation/SingletonResets.h"

namespace net {

namespace {

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kURLCacheResetRegistered =
    ns::SingletonResets::add("net::URLCache", [] { URLCache::resetSharedForTesting(); });

std::mutex sharedCacheMutex;
std::shared_ptr<URLCache> sharedCache;

// Estimates memory as body bytes plus URL length plus a flat 64, plus each header's name and value
// with 4 more per header. For example, a 1000-byte body at a 30-character URL with the single
// header Age: 5 costs 1000+30+64+3+1+4 = 1102.
std::size_t costOf(const CachedURLResponse& r) {
    std::size_t cost = r.data().size() + r.response().url().absoluteString().size() + 64;
    for (const auto& [name, value] : r.response().allHeaderFields()) cost += name.size() + value.size() + 4;
    return cost;
}

}  // namespace

CachedURLResponse::CachedURLResponse(HTTPURLResponse response, ns::Data data, ns::Value userInfo,
                                     URLCacheStoragePolicy storagePolicy)
    : response_(std::move(response)),
      data_(std::make_shared<const ns::Data>(std::move(data))),
      userInfo_(std::move(userInfo)),
      storagePolicy_(storagePolicy) {}

bool CachedURLResponse::operator==(const CachedURLResponse& o) const {
    return response_ == o.response_ && *data_ == *o.data_ && userInfo_ == o.userInfo_ &&
           storagePolicy_ == o.storagePolicy_;
}

std::shared_ptr<URLCache> URLCache::shared() {
    std::lock_guard lock(sharedCacheMutex);
    // Uses the default memory capacity and no disk capacity. After resetSharedForTesting, the next
    // call builds a fresh cache.
    if (!sharedCache) sharedCache = std::make_shared<URLCache>(kDefaultMemoryCapacity, 0);
    return sharedCache;
}

void URLCache::setShared(std::shared_ptr<URLCache> cache) {
    std::lock_guard lock(sharedCacheMutex);
    sharedCache = std::move(cache);
}

void URLCache::resetSharedForTesting() { setShared(nullptr); }

URLCache::URLCache(std::size_t memoryCapacity, std::size_t diskCapacity, std::optional<std::filesystem::path> diskPath)
    : memoryCapacity_(memoryCapacity), diskCapacity_(diskCapacity), diskPath_(std::move(diskPath)) {}

std::string URLCache::keyForRequest(const URLRequest& request) { return request.url().absoluteString(); }

std::optional<CachedURLResponse> URLCache::cachedResponseForRequest(const URLRequest& request) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(keyForRequest(request));
    if (it == index_.end()) return std::nullopt;
    // splice moves the node to the front without invalidating the iterator held in index_, which
    // marks the entry as most recently used.
    lru_.splice(lru_.begin(), lru_, it->second);
    // Returns a copy of the entry; its body stays shared with the cached one through the shared
    // data pointer.
    return it->second->response;
}

void URLCache::storeCachedResponse(const CachedURLResponse& response, const URLRequest& request) {
    // AllowedInMemoryOnly is stored exactly like Allowed here.
    if (response.storagePolicy() == URLCacheStoragePolicy::NotAllowed) return;
    const std::string key = keyForRequest(request);
    const std::size_t cost = costOf(response);
    std::lock_guard lock(mutex_);
    // Any earlier entry for the key is dropped first, even when the new response turns out too
    // large to keep, so an oversized replacement leaves no entry at all rather than the old one.
    if (auto it = index_.find(key); it != index_.end()) {
        usage_ -= it->second->cost;
        lru_.erase(it->second);
        index_.erase(it);
    }
    // With the default 512 KiB capacity, a cost over 131072 is not kept. A capacity of 0 keeps
    // nothing, since every cost is at least 64.
    if (cost > memoryCapacity_ / 4) return;
    lru_.push_front(Entry{key, response, cost});
    index_[key] = lru_.begin();
    usage_ += cost;
    // The new entry sits at the front and costs at most a quarter of the capacity, so only older
    // entries are evicted.
    evictLocked(memoryCapacity_);
}

void URLCache::removeCachedResponseForRequest(const URLRequest& request) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(keyForRequest(request));
    if (it == index_.end()) return;
    usage_ -= it->second->cost;
    lru_.erase(it->second);
    index_.erase(it);
}

void URLCache::removeAllCachedResponses() {
    std::lock_guard lock(mutex_);
    lru_.clear();
    index_.clear();
    usage_ = 0;
}

// Caller must hold mutex_. Each entry carries its own key so the index can be cleaned as nodes
// leave the back.
void URLCache::evictLocked(std::size_t capacity) {
    while (usage_ > capacity && !lru_.empty()) {
        usage_ -= lru_.back().cost;
        index_.erase(lru_.back().key);
        lru_.pop_back();
    }
}

std::size_t URLCache::memoryCapacity() const {
    std::lock_guard lock(mutex_);
    return memoryCapacity_;
}

void URLCache::setMemoryCapacity(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    memoryCapacity_ = bytes;
    // Shrinking evicts immediately; growing keeps every entry.
    evictLocked(bytes);
}

std::size_t URLCache::diskCapacity() const {
    std::lock_guard lock(mutex_);
    return diskCapacity_;
}

void URLCache::setDiskCapacity(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    // Only recorded: the base class stores nothing on disk.
    diskCapacity_ = bytes;
}

std::size_t URLCache::currentMemoryUsage() const {
    std::lock_guard lock(mutex_);
    return usage_;
}

}  // namespace net
