#pragma once

#include <cstddef>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Value.h"
#include "net/HTTPURLResponse.h"
#include "net/URLRequest.h"

namespace net {

// Where a cached response may be kept (the platform's numbering).
enum class URLCacheStoragePolicy { Allowed = 0, AllowedInMemoryOnly = 1, NotAllowed = 2 };

// A response with its whole body, as a cache keeps it. The body is shared
// between copies.
class CachedURLResponse {
public:
    CachedURLResponse() = default;
    CachedURLResponse(HTTPURLResponse response, ns::Data data, ns::Value userInfo = {},
                      URLCacheStoragePolicy storagePolicy = URLCacheStoragePolicy::Allowed);

    const HTTPURLResponse& response() const { return response_; }
    const ns::Data& data() const { return *data_; }
    // A dictionary, or null when there is none.
    const ns::Value& userInfo() const { return userInfo_; }
    URLCacheStoragePolicy storagePolicy() const { return storagePolicy_; }

    bool operator==(const CachedURLResponse& o) const;

private:
    HTTPURLResponse response_;
    std::shared_ptr<const ns::Data> data_ = std::make_shared<const ns::Data>();
    ns::Value userInfo_;
    URLCacheStoragePolicy storagePolicy_ = URLCacheStoragePolicy::Allowed;
};

// The URL cache base: an in-memory cache of responses by request address,
// least recently used first out. Subclasses add their own storage (the
// application's disk cache) and call the base operations for the memory
// level. The URL session consults the process's shared cache (or the one its
// configuration names) for GET requests whose cache policy allows it.
// Thread-safe: sessions call it from their delegate queues.
class URLCache {
public:
    // The memory capacity of the cache the process starts with.
    static constexpr std::size_t kDefaultMemoryCapacity = 512 * 1024;

    // The process-wide cache; replaceable (the application installs its
    // disk cache here). Sessions look it up for every request, so a cache
    // installed later is used by sessions made earlier.
    static std::shared_ptr<URLCache> shared();
    static void setShared(std::shared_ptr<URLCache> cache);
    // Back to a fresh default cache (tests).
    static void resetSharedForTesting();

    // The base keeps nothing on disk: diskCapacity and diskPath are kept
    // for subclasses that do.
    URLCache(std::size_t memoryCapacity, std::size_t diskCapacity,
             std::optional<std::filesystem::path> diskPath = std::nullopt);
    virtual ~URLCache() = default;
    URLCache(const URLCache&) = delete;
    URLCache& operator=(const URLCache&) = delete;

    // The memory cache's response for the request's address, or absent.
    virtual std::optional<CachedURLResponse> cachedResponseForRequest(const URLRequest& request);
    // Keeps the response in memory unless its storage policy is NotAllowed
    // or its cost exceeds a quarter of the memory capacity (one large body
    // would otherwise push out everything else); replaces an earlier one.
    virtual void storeCachedResponse(const CachedURLResponse& response, const URLRequest& request);
    virtual void removeCachedResponseForRequest(const URLRequest& request);
    virtual void removeAllCachedResponses();

    std::size_t memoryCapacity() const;
    void setMemoryCapacity(std::size_t bytes);  // evicts down to the new capacity
    std::size_t diskCapacity() const;
    void setDiskCapacity(std::size_t bytes);
    const std::optional<std::filesystem::path>& diskPath() const { return diskPath_; }
    std::size_t currentMemoryUsage() const;
    virtual std::size_t currentDiskUsage() const { return 0; }

    // The key of a request: its address as written.
    static std::string keyForRequest(const URLRequest& request);

private:
    struct Entry {
        std::string key;
        CachedURLResponse response;
        std::size_t cost = 0;
    };
    void evictLocked(std::size_t capacity);

    mutable std::mutex mutex_;
    std::size_t memoryCapacity_;
    std::size_t diskCapacity_;
    std::optional<std::filesystem::path> diskPath_;
    std::size_t usage_ = 0;
    std::list<Entry> lru_;  // most recently used first
    std::map<std::string, std::list<Entry>::iterator> index_;
};

}  // namespace net
