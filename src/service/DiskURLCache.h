#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Date.h"
#include "foundation/DispatchQueue.h"
#include "foundation/RunLoop.h"
#include "foundation/Value.h"
#include "net/URLCache.h"
#include "rx/Signal.h"

namespace vantuo {

class VTOCacheManager;

// The application's URL cache: the platform's memory cache plus one archive
// file per response on disk, kept across launches, with the application's
// own policy on top (which web-service lists live how long, what is never
// cached, when each cached list page is due for a refresh).
//
// Disk layout (the cache folder):
//   <key>              one archive per response ("data", "response",
//                      "userInfo", "storagePolicy"); key = cacheKeyForURL
//   cacheInfo.plist    the index: "accesses" (key -> date of the last write
//                      or read) and "sizes" (key -> bytes)
//   refreshInfo.dict   refresh key -> policy entry with "expires"
// All files are in the project's archive format (ns::Archive), mode 0600:
// they may hold the account reply.
//
// Threads: the URL loading system calls the store and lookup operations on
// its own threads. The index, the usage count and the response files are
// touched only on the serial processing queue; the disk part of a store runs
// on the serial disk-I/O queue, which hands the file work on to the
// processing queue. Both queues exist once per process. The maintenance
// timer is a timer of the main run loop.
class DiskURLCache : public net::URLCache, public std::enable_shared_from_this<DiskURLCache> {
public:
    // Header written into every stored policy response; a response that
    // carries it came from this cache and is never stored again.
    static constexpr const char* kCacheHeader = "VTO-Cache";
    static constexpr const char* kCacheInfoFileName = "cacheInfo.plist";
    static constexpr const char* kRefreshInfoFileName = "refreshInfo.dict";
    static constexpr const char* kProcessingQueueLabel = "com.vorelind.disk-cache.processing";
    static constexpr const char* kIOQueueLabel = "com.vorelind.disk-cache.io";
    // User defaults the cache keeps.
    static constexpr const char* kOSVersionKeyFormat = "DiskUrlCacheOSVersion%@";
    static constexpr const char* kLocaleIdentifierKey = "VTOLocaleIdentifier";
    static constexpr const char* kUserAccountCacheKey = "user_account_cache";
    // The web service's login cookie; it bounds the account reply's lifetime.
    static constexpr const char* kSessionCookieName = "vantuo-stay-loggedin";

    static constexpr std::size_t kDefaultMemoryCapacity = 4194304;  // 4 MiB
    static constexpr std::size_t kDefaultDiskCapacity = 209715200;  // 200 MiB

    // The caches folder + "HTTPResponseCache".
    static std::filesystem::path defaultCachePath();

    // Makes the cache (the platform's initWithMemoryCapacity:diskCapacity:
    // diskPath:): the memory level gets the memory capacity, the disk the
    // disk capacity; then the policy is set up (refresh information read or
    // discarded, policy table, no-cache list) and the refresh loop's
    // VTOCacheManager made. Does not install the cache as the shared one.
    static std::shared_ptr<DiskURLCache> create(std::size_t memoryCapacity, std::size_t diskCapacity,
                                                std::filesystem::path diskPath);
    ~DiskURLCache() override;

    // MARK: Settings (the values creation gives them)

    const std::filesystem::path& diskCachePath() const { return folder_; }
    // A response whose remaining lifetime is not above this many seconds
    // (300) is not written to disk.
    double minCacheInterval() const { return minCacheInterval_.load(); }
    void setMinCacheInterval(double seconds) { minCacheInterval_ = seconds; }
    // Apply the header lifetime rules before a disk write (YES).
    bool shouldRespectCacheControlHeaders() const { return respectHeaders_.load(); }
    void setShouldRespectCacheControlHeaders(bool on) { respectHeaders_ = on; }
    // Also write responses whose storage policy is memory-only (NO).
    bool ignoreMemoryOnlyStoragePolicy() const { return ignoreMemoryOnly_.load(); }
    void setIgnoreMemoryOnlyStoragePolicy(bool on) { ignoreMemoryOnly_ = on; }
    // Also store responses of requests that ignore the local cache (NO).
    bool allowCachingResponsesToNonCachedRequests() const { return allowNonCached_.load(); }
    void setAllowCachingResponsesToNonCachedRequests(bool on) { allowNonCached_ = on; }

    // MARK: Keys and lifetimes

    // The request with its address cut before the first "#".
    static net::URLRequest canonicalRequestForRequest(const net::URLRequest& request);
    // "2_" and the lowercase hex MD5 of the absolute address; absent for an
    // empty address.
    static std::optional<std::string> cacheKeyForURL(const ns::URL& url);
    // RFC 1123 (any zone name), asctime or RFC 850; absent otherwise.
    static std::optional<ns::Date> dateFromHttpDateString(std::string_view text);
    // When a response with these headers stops being fresh, or absent when
    // it may not be kept on disk at all.
    static std::optional<ns::Date> expirationDateFromHeaders(const net::HTTPHeaders& headers, int statusCode);

    // Whether the body is the web service's failure ({"errorCode": 311, ...}
    // or a "success" that is not 1), whatever the HTTP status: such a reply
    // is never stored, and a stored one is never served.
    static bool reportsServiceFailure(const net::CachedURLResponse& response);

    // MARK: The URL cache operations (with the application's policy)

    std::optional<net::CachedURLResponse> cachedResponseForRequest(const net::URLRequest& request) override;
    void storeCachedResponse(const net::CachedURLResponse& response, const net::URLRequest& request) override;
    // From memory and disk; the index is saved.
    void removeCachedResponseForRequest(const net::URLRequest& request) override;
    // Empties memory and disk: the folder is moved away under a unique name
    // and deleted in the background, a new empty folder takes its place, and
    // the refresh information starts empty. Caching goes on afterwards.
    void removeAllCachedResponses() override;
    // Bytes of the response files the index knows.
    std::size_t currentDiskUsage() const override;

    // MARK: Disk machinery (each runs on the processing queue, inline when
    // called there)

    void storeRequestToDisk(const net::URLRequest& request, const net::CachedURLResponse& response);
    void removeCachedResponseForCachedKeys(const std::vector<std::string>& keys);
    // Evicts least recently used files until the usage fits the capacity.
    void balanceDiskUsage();
    // What the maintenance timer runs: balance when over budget, else save a
    // dirty index (both on the disk-I/O queue).
    void periodicMaintenance();
    void saveCacheInfo();
    // Makes the folder (with intermediate folders) unless this cache made it
    // already since it was last emptied.
    void createDiskCachePath();
    // A copy of the index as stored: {"accesses": {key: date}, "sizes":
    // {key: bytes}}. Loads it on first use.
    ns::Value diskCacheInfo();
    // Moves the folder to a unique ".old" name and deletes that in the
    // background. Always true.
    bool renameCacheAndDelete();
    // Whether the maintenance timer waits for the next disk write.
    bool maintenanceTimerPaused();

    // MARK: Application policy

    // Adds a policy entry in use. The query parameter of a filter entry
    // follows from its filter type (0 country, 1 city, 2 genre, 3 topic, 4
    // language, 8 and 9 station, 12 facets "stationType%3APODCAST", 15 list
    // "STATION", 16 list "PODCAST", 200 (songs) list "SONG").
    void addCacheInfoKey(const std::string& key, const std::string& urlPattern, long stationFilter,
                         const std::string& maxage);
    void addCacheInfoKey(const std::string& key, const std::string& urlPattern,
                         const std::optional<std::string>& parameter, const std::string& maxage);
    // The entry is not served again while online; unknown keys change
    // nothing. Its kept copies stay (offline they are still served) until a
    // new reply replaces them whole.
    void invalidateCacheForKey(const std::string& key);
    // As invalidateCacheForKey, for replies the application itself just made
    // wrong (a favourite added or removed): no kept copy is served again in
    // this run, online or not. An offline lookup may show a list that is
    // merely old, never one that misses the listener's own change. The
    // copies stay on disk until replaced, and their pages are recorded as
    // due until then, so a run that ends first leaves the next start a list
    // to show offline and one to ask for again once online.
    void discardCacheForKey(const std::string& key);
    // The kept pages of these keys are due from now, and said so on disk
    // before this returns: called before a change of the list is sent (a
    // favourite added or removed), so that a run that ends at any moment
    // after the service made it (before its answer came, or before the list
    // asked again reached the disk) leaves the next start a page to ask for
    // again as soon as it is online. Pages already due are left as they
    // are; nothing is written when all are.
    void markPagesDue(const std::vector<std::string>& keys);
    bool useCacheForKey(const std::string& key) const;
    // The policy entry for an absolute address, or null. Entries with a fixed
    // query value are tried first, then entries with a query parameter, then
    // the rest, each group in table order; parameters are matched by name in
    // the parsed query.
    ns::Value cacheInfoForUrl(std::string_view url) const;
    // Addresses that are neither served from nor written to the cache.
    bool noCache(std::string_view url) const;
    // A copy of the refresh information (refresh key -> entry).
    ns::Dictionary refreshInfo() const;

    // Whether the application believes it is online.
    bool connected() const { return connected_.load(); }
    // Any thread. Turning it on ends the refresh loop's wait for it.
    void setConnected(bool on);
    bool userAccount2ndLoad() const { return userAccount2ndLoad_.load(); }

    // Sends, on the main thread, the policy entry of every list response
    // written to disk.
    rx::Subject<ns::Value> cacheUpdate() const { return cacheUpdate_; }
    std::shared_ptr<VTOCacheManager> cacheManager() const { return cacheManager_; }

    // The seconds of the first "max-age=" part of a Cache-Control value;
    // "86400" without one.
    static std::string maxageFromCacheControl(const std::optional<std::string>& cacheControl);
    // Whole seconds until the login cookie for the address expires (may be
    // negative); absent without such a cookie or expiry date.
    static std::optional<std::string> maxageForSessionCookie(const ns::URL& url);
    // The decoded value of the query parameter of exactly this name.
    static std::optional<std::string> valueForQueryParameter(std::string_view name, const net::URLRequest& request);
    // Records when the list page of the request is due for a refresh and
    // saves the refresh information.
    void storeRefreshInfo(ns::Value entry, const net::URLRequest& request);
    // The response as the policy keeps it: "Cache-Control: max-age=<maxAge>",
    // no "Etag", "VTO-Cache: true", HTTP/1.1, storage allowed.
    static net::CachedURLResponse updateResponse(const net::CachedURLResponse& response, std::string_view maxAge);

    // The device's system version as a number; the saved refresh
    // information belongs to one.
    static double systemVersion();

private:
    struct Index {
        std::map<std::string, ns::Date, std::less<>> accesses;
        std::map<std::string, std::uint64_t, std::less<>> sizes;
    };

    DiskURLCache(std::size_t memoryCapacity, std::size_t diskCapacity, std::filesystem::path diskPath);
    void setUpPolicy();
    void buildPolicyTable();

    // Runs on the processing queue: inline when already there, else
    // dispatched (waiting for it when `wait`).
    void onProcessing(std::function<void()> block, bool wait);
    // Processing queue only.
    Index& index();
    Index loadIndex();
    void saveIndexLocked();
    void scheduleMaintenance();
    void maintenanceFired();
    std::optional<net::CachedURLResponse> readFromDisk(const std::string& key);

    // The generic storing rules; `afterStore` runs on the disk-I/O queue
    // once the file write has been handed over.
    void storeGeneric(const net::CachedURLResponse& response, const net::URLRequest& request,
                      std::function<void()> afterStore);
    // `wait`: returns once the file is written (or failed).
    void writeRefreshInfoFile(bool wait = false);

    static ns::DispatchQueuePtr processingQueue();
    static ns::DispatchQueuePtr ioQueue();

    const std::filesystem::path folder_;
    std::atomic<double> minCacheInterval_{300};
    std::atomic<bool> respectHeaders_{true};
    std::atomic<bool> ignoreMemoryOnly_{false};
    std::atomic<bool> allowNonCached_{false};
    std::atomic<bool> pathCreated_{false};

    // Processing queue only.
    std::optional<Index> index_;
    std::uint64_t usage_ = 0;
    bool dirty_ = false;
    bool timerPaused_ = false;
    ns::RunLoop::TimerId timerId_ = 0;
    std::atomic<std::uint64_t> usageSnapshot_{0};

    // Policy table, most specific first; guarded by tableMutex_. The
    // matching fields are kept apart from the entry so that a lookup reads
    // plain strings.
    struct PolicyEntry {
        std::string key, pattern;
        std::optional<std::string> param, fixedValue;  // the value decoded
        int rank = 0;
        ns::Value entry;
    };
    void addPolicyEntry(ns::Value entry);
    mutable std::mutex tableMutex_;
    std::vector<PolicyEntry> table_;
    std::vector<std::string> noCachePatterns_;

    // Refresh information; guarded by refreshMutex_.
    mutable std::mutex refreshMutex_;
    ns::Dictionary refreshInfo_;

    std::atomic<bool> connected_{false};
    std::atomic<bool> userAccount2ndLoad_{false};
    rx::Subject<ns::Value> cacheUpdate_;
    std::shared_ptr<VTOCacheManager> cacheManager_;
};

}  // namespace vantuo
