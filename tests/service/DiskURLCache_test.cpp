/*
 * Checks the cache's static helpers directly: key derivation, canonical requests, HTTP date
 * parsing and expiry from headers. It then drives instances built by DiskURLCacheFixture through
 * storing, reading, removing, eviction and emptying. After writes the tests call settle before
 * looking at files, and advance moves time so that delayed maintenance can run. Cache state is
 * checked three ways: the response files, diskCacheInfo, and the cacheInfo.plist index saved
 * beside them.
 */
#include "service/DiskURLCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Archive.h"
#include "service/DiskURLCacheFixture.h"

using namespace vantuo;

namespace {

using vantuo::test::DiskURLCacheFixture;

// Spans in seconds, used to build expected expiry dates.
constexpr double kHour = 3600, kDay = 86400;

// MARK: - Keys and dates

TEST(DiskURLCacheKeys, KeyIsTheMD5OfTheAddressBehindPrefixTwo) {
    // The expected key is the fixed string for this exact address. A default-constructed URL
    // yields no key at all.
    auto key = DiskURLCache::cacheKeyForURL(*ns::URL::parse("https://api.vantuo.test/info/v2/search/station?station=4711"));
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, "2_e61a908a7773e6c029ead8ea6b551374");
    EXPECT_FALSE(DiskURLCache::cacheKeyForURL(ns::URL()));
}

TEST(DiskURLCacheKeys, FragmentIsCutFromTheCanonicalRequest) {
    // The timeout of 12 shows that canonicalizing copies the other request fields and drops only
    // the fragment. A request without a fragment comes back equal to itself.
    net::URLRequest withFragment(*ns::URL::parse("https://a.test/list?page=1#top"));
    withFragment.setTimeoutInterval(12);
    auto canonical = DiskURLCache::canonicalRequestForRequest(withFragment);
    EXPECT_EQ(canonical.url().absoluteString(), "https://a.test/list?page=1");
    EXPECT_EQ(canonical.timeoutInterval(), 12);
    EXPECT_EQ(DiskURLCache::cacheKeyForURL(canonical.url()),
              DiskURLCache::cacheKeyForURL(*ns::URL::parse("https://a.test/list?page=1")));
    net::URLRequest plain(*ns::URL::parse("https://a.test/list"));
    EXPECT_EQ(DiskURLCache::canonicalRequestForRequest(plain), plain);
}

TEST(DiskURLCacheDates, ParsesTheThreeHttpFormats) {
    const ns::Date expected(784111777);  // Sun, 06 Nov 1994 08:49:37 GMT
    EXPECT_EQ(DiskURLCache::dateFromHttpDateString("Sun, 06 Nov 1994 08:49:37 GMT"), expected);
    // Covered here: the asctime form with a space-padded day, the form with a two-digit year and
    // full weekday name, and a numeric offset. 09:49:37 +0100 is normalized to the same instant as
    // 08:49:37 GMT. Unreadable text gives no date.
    EXPECT_EQ(DiskURLCache::dateFromHttpDateString("Sun Nov  6 08:49:37 1994"), expected);
    EXPECT_EQ(DiskURLCache::dateFromHttpDateString("Sunday, 06-Nov-94 08:49:37 GMT"), expected);
    EXPECT_EQ(DiskURLCache::dateFromHttpDateString("Sun, 06 Nov 1994 09:49:37 +0100"), expected);
    EXPECT_FALSE(DiskURLCache::dateFromHttpDateString("yesterday"));
    EXPECT_FALSE(DiskURLCache::dateFromHttpDateString(""));
}

// A plain Sandbox is enough here, because only the static expiry function is called.
class DiskURLCacheLifetime : public vantuo::test::Sandbox {};

TEST_F(DiskURLCacheLifetime, ExpiryFollowsTheHeaderRules) {
    const ns::Date now = ns::Date::now();
    // Served is set 100 seconds before now. Results anchored on the Date header thus differ from
    // results anchored on the current time.
    const ns::Date served = now.addingTimeInterval(-100);  // the Date header
    auto http = [](ns::Date d) { return ns::DateFormat::formatHTTPDate(d); };
    struct Case {
        const char* name;
        int status;
        std::vector<std::pair<std::string, std::string>> headers;
        std::optional<ns::Date> expected;
    };
    // Rules traced by these cases: without max-age or Expires, a readable Date gives one hour from
    // it, and no Date gives one hour from now. 404 and 500 are not cacheable, but 410 is. no-store
    // matches in any case. max-age counts from Date when present, allows spaces around '=', wins
    // over Expires, and yields nothing when zero or negative.
    const std::vector<Case> cases = {
        {"date only: one hour from the date", 200, {{"Date", http(served)}}, served.addingTimeInterval(kHour)},
        {"no date: one hour from now", 200, {}, now.addingTimeInterval(kHour)},
        {"status not cacheable", 404, {{"Date", http(served)}}, std::nullopt},
        {"status 500", 500, {}, std::nullopt},
        {"gone is cacheable", 410, {{"Date", http(served)}}, served.addingTimeInterval(kHour)},
        {"pragma no-cache", 200, {{"Pragma", "no-cache"}}, std::nullopt},
        {"no-store", 200, {{"Cache-Control", "private, No-Store"}}, std::nullopt},
        {"max-age from the date", 200, {{"Date", http(served)}, {"Cache-Control", "public, max-age=600"}},
         served.addingTimeInterval(600)},
        {"max-age with spaces", 200, {{"Cache-Control", "max-age = 60"}}, now.addingTimeInterval(60)},
        {"max-age zero", 200, {{"Cache-Control", "max-age=0"}}, std::nullopt},
        {"max-age negative", 200, {{"Cache-Control", "max-age=-5"}}, std::nullopt},
        {"max-age over expires", 200, {{"Cache-Control", "max-age=60"}, {"Expires", http(now.addingTimeInterval(kDay))}},
         now.addingTimeInterval(60)},
        {"max-age without a number: expires", 200,
         {{"Date", http(served)}, {"Cache-Control", "max-age="}, {"Expires", http(served.addingTimeInterval(7200))}},
         now.addingTimeInterval(7200)},
        {"expires before the date", 200, {{"Date", http(served)}, {"Expires", http(served.addingTimeInterval(-1))}},
         std::nullopt},
        {"expires unreadable", 200, {{"Expires", "0"}}, std::nullopt},
        {"redirect without lifetime", 302, {}, std::nullopt},
        {"temporary redirect with max-age", 307, {{"Cache-Control", "max-age=60"}}, now.addingTimeInterval(60)},
        {"last modified ten days ago: about a day", 200,
         {{"Date", http(served)}, {"Last-Modified", http(served.addingTimeInterval(-10 * kDay))}},
         now.addingTimeInterval(static_cast<double>(0.1f) * 10 * kDay)},
        {"last modified after the date", 200,
         {{"Date", http(served)}, {"Last-Modified", http(served.addingTimeInterval(10))}}, std::nullopt},
    };
    // Further rules: an empty max-age falls back to Expires. The span Expires minus Date (7200 s)
    // is then applied from now. Expires before Date, or an unreadable one, gives nothing. A 302
    // without a lifetime gives nothing, while a 307 with max-age is kept. Last-Modified ten days
    // before Date gives 0.1f times ten days, about one day from now. Last-Modified after Date
    // gives nothing.
    for (const auto& c : cases) {
        net::HTTPHeaders headers;
        for (const auto& [n, v] : c.headers) headers.set(n, v);
        auto got = DiskURLCache::expirationDateFromHeaders(headers, c.status);
        // Presence is asserted first, so a mismatch stops before expected is dereferenced.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got) {
            EXPECT_NEAR(got->timeIntervalSince1970(), c.expected->timeIntervalSince1970(), 0.01) << c.name;
        }
    }
}

// MARK: - Storing and reading

class DiskURLCacheTest : public DiskURLCacheFixture {
protected:
    // Outside the application's policy table: the generic rules only.
    static constexpr const char* kPlain = "https://static.vantuo.test/config/app.json";
};

TEST_F(DiskURLCacheTest, FreshResponseIsWrittenIndexedAndReadBackFromDisk) {
    // No memory level, so every hit comes from the disk.
    auto cache = makeCache(DiskURLCache::kDefaultDiskCapacity, 0);
    const auto stored = response(kPlain, 200, {{"Cache-Control", "max-age=3600"}}, "hello disk");
    cache->storeCachedResponse(stored, request(kPlain));
    settle();

    ASSERT_TRUE(onDisk(kPlain));
    const auto size = std::filesystem::file_size(fileFor(kPlain));
    // With a single entry, disk usage equals that file's size.
    EXPECT_EQ(cache->currentDiskUsage(), size);
    const ns::Value info = cache->diskCacheInfo();
    // The index is keyed by the entry file's name. It holds a size and a last-access date for each
    // entry.
    const std::string key = fileFor(kPlain).filename();
    EXPECT_EQ(info.get("sizes").get(key).asInt(), static_cast<std::int64_t>(size));
    EXPECT_EQ(info.get("accesses").get(key).getDate(), ns::Date::now());
    // The index on disk says the same.
    auto saved = ns::Archive::readFile(folder() / "cacheInfo.plist");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->get("sizes").get(key).asInt(), static_cast<std::int64_t>(size));

    advance(30);
    // The fragment is dropped, so this finds the same entry. The read also moves its access date
    // up to the clock's new time, 30 seconds later.
    auto read = cache->cachedResponseForRequest(request(std::string(kPlain) + "#section"));
    ASSERT_TRUE(read);
    EXPECT_EQ(bodyOf(*read), "hello disk");
    EXPECT_EQ(read->response().statusCode(), 200);
    EXPECT_EQ(read->response().valueForHTTPHeaderField("cache-control"), "max-age=3600");
    EXPECT_EQ(read->response().url().absoluteString(), kPlain);
    EXPECT_EQ(cache->diskCacheInfo().get("accesses").get(key).getDate(), ns::Date::now());
}

TEST_F(DiskURLCacheTest, WhatGoesToMemoryOnlyAndWhatToDisk) {
    struct Case {
        const char* name;
        int status;
        std::vector<std::pair<std::string, std::string>> headers;
        bool memory, disk;
    };
    const std::vector<Case> cases = {
        {"fresh for an hour", 200, {{"Cache-Control", "max-age=3600"}}, true, true},
        {"date only: one hour", 200, {}, true, true},
        {"not found without etag", 404, {}, true, false},
        {"pragma no-cache", 200, {{"Pragma", "no-cache"}}, true, false},
        {"max-age zero", 200, {{"Cache-Control", "max-age=0"}}, true, false},
        {"lifetime not above five minutes", 200, {{"Cache-Control", "max-age=300"}}, true, false},
        {"etag skips the lifetime check", 200, {{"Cache-Control", "max-age=0"}, {"Etag", "\"v1\""}}, true, true},
        {"no-store is never kept", 200, {{"Cache-Control", "no-store"}}, false, false},
        {"no-store even with etag", 200, {{"Cache-Control", "private, no-store"}, {"Etag", "\"v1\""}}, false, false},
    };
    auto cache = makeCache();
    int n = 0;
    for (const auto& c : cases) {
        // Every case gets its own address through ?case=n, so one case cannot see another's entry.
        const std::string address = std::string(kPlain) + "?case=" + std::to_string(n++);
        cache->storeCachedResponse(response(address, c.status, c.headers), request(address));
        settle();
        EXPECT_EQ(cache->net::URLCache::cachedResponseForRequest(request(address)).has_value(), c.memory) << c.name;
        EXPECT_EQ(onDisk(address), c.disk) << c.name;
    }
}

TEST_F(DiskURLCacheTest, StoragePolicySizeAndRequestPolicyKeepResponsesOffTheDisk) {
    // The budget is 1000 bytes. The 1000-byte body alone fills it, and the test expects that entry
    // kept off the disk.
    auto cache = makeCache(1000);
    const auto headers = std::vector<std::pair<std::string, std::string>>{{"Cache-Control", "max-age=3600"}};

    const std::string big = std::string(kPlain) + "?big";
    cache->storeCachedResponse(response(big, 200, headers, std::string(1000, 'x')), request(big));

    const std::string memoryOnly = std::string(kPlain) + "?memory";
    auto r = response(memoryOnly, 200, headers);
    // The AllowedInMemoryOnly policy keeps this response in memory only.
    cache->storeCachedResponse(net::CachedURLResponse(r.response(), r.data(), {}, net::URLCacheStoragePolicy::AllowedInMemoryOnly),
                               request(memoryOnly));

    const std::string reload = std::string(kPlain) + "?reload";
    net::URLRequest reloadRequest = request(reload);
    // A response to a request that ignores local cache data is not kept anywhere. The lookup below
    // finds nothing.
    reloadRequest.setCachePolicy(net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
    cache->storeCachedResponse(response(reload, 200, headers), reloadRequest);
    settle();

    EXPECT_FALSE(onDisk(big));
    EXPECT_FALSE(onDisk(memoryOnly));
    EXPECT_TRUE(cache->net::URLCache::cachedResponseForRequest(request(memoryOnly)));
    EXPECT_FALSE(onDisk(reload));
    EXPECT_FALSE(cache->cachedResponseForRequest(request(reload)));

    // These two switches lift the storage-policy rule and the request-policy rule. The oversized
    // response is not stored again.
    cache->setIgnoreMemoryOnlyStoragePolicy(true);
    cache->setAllowCachingResponsesToNonCachedRequests(true);
    cache->storeCachedResponse(net::CachedURLResponse(r.response(), r.data(), {}, net::URLCacheStoragePolicy::AllowedInMemoryOnly),
                               request(memoryOnly));
    cache->storeCachedResponse(response(reload, 200, headers), reloadRequest);
    settle();
    EXPECT_TRUE(onDisk(memoryOnly));
    EXPECT_TRUE(onDisk(reload));
}

TEST_F(DiskURLCacheTest, RemovingOneResponseForgetsItInMemoryAndOnDisk) {
    auto cache = makeCache();
    cache->storeCachedResponse(response(kPlain, 200, {{"Cache-Control", "max-age=3600"}}), request(kPlain));
    settle();
    ASSERT_TRUE(onDisk(kPlain));
    // Removal goes through the canonical request, so the fragment address removes the plain entry
    // from memory, from disk and from the index.
    cache->removeCachedResponseForRequest(request(std::string(kPlain) + "#x"));
    settle();
    EXPECT_FALSE(onDisk(kPlain));
    EXPECT_FALSE(cache->cachedResponseForRequest(request(kPlain)));
    EXPECT_EQ(cache->currentDiskUsage(), 0u);
    EXPECT_EQ(cache->diskCacheInfo().get("sizes").size(), 0u);
}

// MARK: - Budget and maintenance

TEST_F(DiskURLCacheTest, MaintenanceAfterABurstEvictsTheLeastRecentlyUsedUntilTheBudgetHolds) {
    // Worked numbers: the budget is 10000 and each body is 2600 bytes, so four files already
    // exceed it. Reading addresses[0] makes the access order 1, 2, 3, 0, 4. Evicting 1 still
    // leaves four files, so 2 goes too, and three files fit.
    auto cache = makeCache(10000, 0);
    const auto body = std::string(2600, 'b');
    std::vector<std::string> addresses;
    for (int i = 0; i < 4; ++i) {
        addresses.push_back(std::string(kPlain) + "?n=" + std::to_string(i));
        cache->storeCachedResponse(response(addresses.back(), 200, {{"Cache-Control", "max-age=86400"}}, body),
                                   request(addresses.back()));
        settle();
        // The spacing gives every entry a distinct access time.
        advance(1);
    }
    // The oldest one is read again, so it is the most recently used.
    ASSERT_TRUE(cache->cachedResponseForRequest(request(addresses[0])));
    const std::string fifth = std::string(kPlain) + "?n=4";
    cache->storeCachedResponse(response(fifth, 200, {{"Cache-Control", "max-age=86400"}}, body), request(fifth));
    settle();
    // Usage stays over the budget right after the write, because eviction only happens in
    // maintenance.
    ASSERT_GT(cache->currentDiskUsage(), 10000u);
    for (const auto& a : addresses) ASSERT_TRUE(onDisk(a));

    advance(8);  // the maintenance after the burst
    settle();
    EXPECT_LE(cache->currentDiskUsage(), 10000u);
    EXPECT_TRUE(onDisk(addresses[0]));
    EXPECT_FALSE(onDisk(addresses[1]));
    EXPECT_FALSE(onDisk(addresses[2]));
    EXPECT_TRUE(onDisk(addresses[3]));
    EXPECT_TRUE(onDisk(fifth));
    EXPECT_FALSE(cache->cachedResponseForRequest(request(addresses[1])));
    // The saved index agrees with what is on disk.
    auto saved = ns::Archive::readFile(folder() / "cacheInfo.plist");
    ASSERT_TRUE(saved);
    // The saved index lists exactly the three survivors.
    EXPECT_EQ(saved->get("sizes").size(), 3u);
}

// Timeline: the first write arms the timer, and six seconds later maintenance has run and the
// timer is paused. A second write at t=7 re-arms it. Eviction has not happened 4 seconds later but
// has after 7. Two 3000-byte bodies exceed the 5000 budget, so the older entry goes.
TEST_F(DiskURLCacheTest, MaintenanceTimerPausesAfterItFiredAndAWriteArmsItAgain) {
    auto cache = makeCache(5000, 0);
    const auto body = std::string(3000, 'b');
    const std::string first = std::string(kPlain) + "?a", second = std::string(kPlain) + "?b";
    cache->storeCachedResponse(response(first, 200, {{"Cache-Control", "max-age=86400"}}, body), request(first));
    settle();
    advance(6);
    settle();
    EXPECT_TRUE(cache->maintenanceTimerPaused());

    // Over budget now, but nothing is evicted before the maintenance runs.
    advance(1);
    cache->storeCachedResponse(response(second, 200, {{"Cache-Control", "max-age=86400"}}, body), request(second));
    settle();
    EXPECT_FALSE(cache->maintenanceTimerPaused());
    EXPECT_TRUE(onDisk(first));
    advance(4);
    settle();
    EXPECT_TRUE(onDisk(first));
    advance(3);
    settle();
    EXPECT_FALSE(onDisk(first));
    EXPECT_TRUE(onDisk(second));
    EXPECT_TRUE(cache->maintenanceTimerPaused());
}

// MARK: - Damaged files

TEST_F(DiskURLCacheTest, DamagedIndexIsRebuiltFromTheResponseFiles) {
    // The list address starts from kBase and carries no cache headers. kPlain carries max-age.
    // Both must be found again through a rebuilt index.
    const std::string list = std::string(kBase) + "search/topstations?sorttype=RANK";
    auto cache = makeCache();
    cache->storeCachedResponse(response(list, 200, {}, "top"), request(list));
    cache->storeCachedResponse(response(kPlain, 200, {{"Cache-Control", "max-age=86400"}}, "plain"), request(kPlain));
    settle();
    const auto usage = cache->currentDiskUsage();
    ASSERT_GT(usage, 0u);

    // Three kinds of damage are tried: an empty file, plain text and raw bytes. Each relaunch must
    // find the plain entry and recount the same disk usage.
    for (const std::string damage : {"", "not an archive at all", "\x01\x02\x03"}) {
        cache_.reset();
        settle();
        std::ofstream(folder() / "cacheInfo.plist", std::ios::binary | std::ios::trunc) << damage;
        cache = relaunch();
        auto read = cache->cachedResponseForRequest(request(kPlain));
        ASSERT_TRUE(read) << "damage of " << damage.size() << " bytes";
        EXPECT_EQ(bodyOf(*read), "plain");
        EXPECT_EQ(cache->currentDiskUsage(), usage);
    }
    // An index that is a valid archive of the wrong shape counts as damaged too.
    cache_.reset();
    settle();
    // This is a readable archive, but "accesses" holds a number, not a dictionary. It is treated
    // as damaged, and the index is rebuilt.
    ASSERT_TRUE(ns::Archive::writeFile(folder() / "cacheInfo.plist", ns::Value::dict({{"accesses", 7}})));
    cache = relaunch();
    EXPECT_TRUE(cache->cachedResponseForRequest(request(list)));
}

TEST_F(DiskURLCacheTest, DamagedResponseFileIsAMiss) {
    // With no memory level, every lookup here decodes the file.
    auto cache = makeCache(DiskURLCache::kDefaultDiskCapacity, 0);
    cache->storeCachedResponse(response(kPlain, 200, {{"Cache-Control", "max-age=86400"}}), request(kPlain));
    settle();
    const auto file = fileFor(kPlain);
    // A file cut to half its size fails to decode and counts as a miss. So does a file that has
    // been removed while the index still lists it.
    std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
    EXPECT_FALSE(cache->cachedResponseForRequest(request(kPlain)));
    std::filesystem::remove(file);
    EXPECT_FALSE(cache->cachedResponseForRequest(request(kPlain)));
    // A valid archive that is no response.
    ASSERT_TRUE(ns::Archive::writeFile(file, ns::Value::dict({{"data", "text"}, {"storagePolicy", 9}})));
    EXPECT_FALSE(cache->cachedResponseForRequest(request(kPlain)));
}

// MARK: - Emptying

TEST_F(DiskURLCacheTest, EmptyingRemovesEverythingAndCachingGoesOn) {
    auto cache = makeCache(DiskURLCache::kDefaultDiskCapacity, 0);
    cache->storeCachedResponse(response(kPlain, 200, {{"Cache-Control", "max-age=86400"}}), request(kPlain));
    settle();
    ASSERT_TRUE(onDisk(kPlain));

    // Twice in a row: the second run must not meet the first one's folder.
    cache->removeAllCachedResponses();
    cache->removeAllCachedResponses();
    settle();
    EXPECT_FALSE(onDisk(kPlain));
    EXPECT_FALSE(cache->cachedResponseForRequest(request(kPlain)));
    EXPECT_EQ(cache->currentDiskUsage(), 0u);
    EXPECT_TRUE(cache->refreshInfo().empty());
    EXPECT_TRUE(std::filesystem::is_directory(folder()));
    for (const auto& entry : std::filesystem::directory_iterator(folder().parent_path()))
        EXPECT_EQ(entry.path().filename().string().find("HTTPResponseCache.old"), std::string::npos) << entry.path();

    const std::string again = std::string(kPlain) + "?after";
    // After emptying, a new response is written and read back as usual.
    cache->storeCachedResponse(response(again, 200, {{"Cache-Control", "max-age=86400"}}, "still caching"),
                               request(again));
    settle();
    EXPECT_TRUE(onDisk(again));
    auto read = cache->cachedResponseForRequest(request(again));
    ASSERT_TRUE(read);
    EXPECT_EQ(bodyOf(*read), "still caching");
}

}  // namespace
