#include "net/URLCache.h"

#include <gtest/gtest.h>

namespace {

using net::CachedURLResponse;
using net::URLCache;

net::URLRequest request(const std::string& url) { return net::URLRequest(*ns::URL::parse(url)); }

CachedURLResponse cached(const std::string& url, std::size_t size,
                         net::URLCacheStoragePolicy policy = net::URLCacheStoragePolicy::Allowed) {
    net::HTTPURLResponse r(*ns::URL::parse(url), 200, "HTTP/1.1", net::HTTPHeaders{{"Content-Type", "application/json"}});
    return CachedURLResponse(r, ns::Data(size, 'x'), ns::Value::dict({{"key", "value"}}), policy);
}

TEST(URLCacheTest, StoresLooksUpRemovesAndEvictsTheLeastRecentlyUsed) {
    URLCache cache(4400, 0);
    cache.storeCachedResponse(cached("https://h.test/a", 900), request("https://h.test/a"));
    cache.storeCachedResponse(cached("https://h.test/b", 900), request("https://h.test/b"));
    cache.storeCachedResponse(cached("https://h.test/c", 900), request("https://h.test/c"));
    auto a = cache.cachedResponseForRequest(request("https://h.test/a"));  // a is now the most recent
    ASSERT_TRUE(a);
    EXPECT_EQ(a->userInfo().get("key").asString(), "value");
    EXPECT_EQ(a->data().size(), 900u);

    cache.storeCachedResponse(cached("https://h.test/d", 900), request("https://h.test/d"));
    cache.storeCachedResponse(cached("https://h.test/e", 900), request("https://h.test/e"));
    EXPECT_LE(cache.currentMemoryUsage(), 4400u);
    EXPECT_FALSE(cache.cachedResponseForRequest(request("https://h.test/b"))) << "least recently used goes first";
    EXPECT_TRUE(cache.cachedResponseForRequest(request("https://h.test/a")));

    cache.removeCachedResponseForRequest(request("https://h.test/a"));
    EXPECT_FALSE(cache.cachedResponseForRequest(request("https://h.test/a")));
    cache.removeAllCachedResponses();
    EXPECT_EQ(cache.currentMemoryUsage(), 0u);
    EXPECT_FALSE(cache.cachedResponseForRequest(request("https://h.test/e")));
}

TEST(URLCacheTest, KeepsNothingItMayNotKeep) {
    URLCache cache(4400, 0);
    cache.storeCachedResponse(cached("https://h.test/no", 10, net::URLCacheStoragePolicy::NotAllowed),
                              request("https://h.test/no"));
    EXPECT_FALSE(cache.cachedResponseForRequest(request("https://h.test/no")));
    cache.storeCachedResponse(cached("https://h.test/memory", 10, net::URLCacheStoragePolicy::AllowedInMemoryOnly),
                              request("https://h.test/memory"));
    EXPECT_TRUE(cache.cachedResponseForRequest(request("https://h.test/memory")));

    // Too large for a quarter of the capacity: not kept, and an older copy goes.
    cache.storeCachedResponse(cached("https://h.test/big", 10), request("https://h.test/big"));
    cache.storeCachedResponse(cached("https://h.test/big", 3000), request("https://h.test/big"));
    EXPECT_FALSE(cache.cachedResponseForRequest(request("https://h.test/big")));
}

class Recording : public URLCache {
public:
    Recording() : URLCache(1000, 2000) {}
    int stores = 0;
    void storeCachedResponse(const CachedURLResponse& r, const net::URLRequest& q) override {
        ++stores;
        URLCache::storeCachedResponse(r, q);
    }
};

TEST(URLCacheTest, TheSharedCacheIsReplaceable) {
    auto original = URLCache::shared();
    EXPECT_EQ(original, URLCache::shared());
    auto replacement = std::make_shared<Recording>();
    URLCache::setShared(replacement);
    URLCache::shared()->storeCachedResponse(cached("https://h.test/x", 10), request("https://h.test/x"));
    EXPECT_EQ(replacement->stores, 1);
    EXPECT_EQ(URLCache::shared()->diskCapacity(), 2000u);
    URLCache::resetSharedForTesting();
    EXPECT_NE(URLCache::shared(), replacement);
}

}  // namespace
