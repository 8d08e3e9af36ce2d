/*
 * Adds a disk layer under net::URLCache: each stored response is archived as a dictionary in its
 * own file, named by a key built from its URL, and an index file records each key's last access
 * date and byte size. Index and usage state are touched only on the serial processing queue,
 * reached through onProcessing, while disk stores are first handed to the serial I/O queue. The
 * index is loaded on first use, or rebuilt from the response files when its file is missing or
 * damaged. Loading it arms a timer on the main run loop that later evicts the least recently used
 * entries over capacity, or saves a changed index. Instances must come from create, since the
 * methods call shared_from_this.
 */
#include "service/DiskURLCache.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <system_error>

#include "foundation/Archive.h"
#include "foundation/Calendar.h"
#include "foundation/Clock.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "service/VTOStoreSupport.h"
#include "system/UIDevice+Hardware.h"

namespace vantuo {

namespace {

constexpr const char* kLogCategory = "DiskURLCache";

// The maintenance runs once, this long after a burst of disk writes.
constexpr double kMaintenanceDelay = 5;
constexpr double kMaintenanceLeeway = 2;

// Both clamp instead of wrapping, so a usage total that has drifted can never turn huge:
// saturatingSub(3, 5) is 0, and saturatingAdd(UINT64_MAX - 1, 5) is UINT64_MAX.
constexpr std::uint64_t saturatingSub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }
constexpr std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Lowers byte by byte; the cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Accepts only the form cacheKeyForURL makes, "2_" and then 32 lowercase hex digits, 34 characters
// in all. This keeps the index file and any other file in the folder from being taken for an
// entry.
bool isCacheKey(std::string_view name) {
    if (name.size() != 34 || name.substr(0, 2) != "2_") return false;
    return std::all_of(name.begin() + 2, name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// MARK: Archive of a cached response

ns::Value encodeResponse(const net::CachedURLResponse& cached) {
    // The layout decodeResponse expects: the body, the response as a dictionary, and the storage
    // policy as an int; userInfo is written only when it is not null.
    const net::HTTPURLResponse& r = cached.response();
    ns::Dictionary headers;
    for (const auto& [name, value] : r.allHeaderFields()) headers[name] = value;
    ns::Dictionary response{{"url", r.url().absoluteString()},
                            {"statusCode", r.statusCode()},
                            {"httpVersion", r.httpVersion()},
                            {"headers", ns::Value(std::move(headers))}};
    ns::Dictionary root{{"data", ns::Value(cached.data())},
                        {"response", ns::Value(std::move(response))},
                        {"storagePolicy", static_cast<int>(cached.storagePolicy())}};
    if (!cached.userInfo().isNull()) root["userInfo"] = cached.userInfo();
    return ns::Value(std::move(root));
}

// Every required field must be present with the expected type, or the result is absent, so a
// damaged file reads as a miss. The static kNull lets the lookup return a reference even for a
// missing key.
std::optional<net::CachedURLResponse> decodeResponse(const ns::Value& root) {
    static const ns::Value kNull;
    auto field = [](const ns::Value& v, std::string_view key) -> const ns::Value& {
        const ns::Value* found = v.find(key);
        return found ? *found : kNull;
    };
    const ns::Value& response = field(root, "response");
    const ns::Data* data = field(root, "data").getData();
    const std::string* urlText = field(response, "url").getString();
    const auto status = field(response, "statusCode").getInt();
    const std::string* version = field(response, "httpVersion").getString();
    const ns::Dictionary* headerFields = field(response, "headers").getDictionary();
    const auto policy = field(root, "storagePolicy").getInt();
    if (!data || !urlText || !status || !version || !headerFields || !policy) return std::nullopt;
    // The policy is cast to the enum only after this check confines it to 0 through 2.
    if (*status < 100 || *status > 999 || *policy < 0 || *policy > 2) return std::nullopt;
    auto url = ns::URL::parse(*urlText);
    if (!url) return std::nullopt;
    net::HTTPHeaders headers;
    for (const auto& [name, value] : *headerFields) {
        const std::string* text = value.getString();
        // A single header that headers.set refuses rejects the whole entry.
        if (!text || !headers.set(name, *text)) return std::nullopt;
    }
    const ns::Value& userInfo = field(root, "userInfo");
    // userInfo may be absent or a dictionary; any other type rejects the entry.
    if (!userInfo.isNull() && !userInfo.isDictionary()) return std::nullopt;
    return net::CachedURLResponse(net::HTTPURLResponse(std::move(*url), static_cast<int>(*status), *version,
                                                       std::move(headers)),
                                  *data, userInfo, static_cast<net::URLCacheStoragePolicy>(*policy));
}

}  // namespace

// MARK: - Creation

std::filesystem::path DiskURLCache::defaultCachePath() { return ns::Paths::caches() / "HTTPResponseCache"; }

DiskURLCache::DiskURLCache(std::size_t memoryCapacity, std::size_t diskCapacity, std::filesystem::path diskPath)
    : net::URLCache(memoryCapacity, diskCapacity, diskPath), folder_(std::move(diskPath)) {}

// setUpPolicy runs only after the shared_ptr owns the object, when shared_from_this is usable.
std::shared_ptr<DiskURLCache> DiskURLCache::create(std::size_t memoryCapacity, std::size_t diskCapacity,
                                                   std::filesystem::path diskPath) {
    std::shared_ptr<DiskURLCache> cache(new DiskURLCache(memoryCapacity, diskCapacity, std::move(diskPath)));
    cache->setUpPolicy();
    return cache;
}

DiskURLCache::~DiskURLCache() {
    // Blocks on the queues hold the cache, so none of them runs any more.
    if (timerId_) ns::RunLoop::main().cancelTimer(timerId_);
}

ns::DispatchQueuePtr DiskURLCache::processingQueue() {
    // A function-local static, so every instance shares one serial queue, made on the first call.
    static const ns::DispatchQueuePtr queue = ns::DispatchQueue::serial(kProcessingQueueLabel);
    return queue;
}

ns::DispatchQueuePtr DiskURLCache::ioQueue() {
    static const ns::DispatchQueuePtr queue = ns::DispatchQueue::serial(kIOQueueLabel);
    return queue;
}

// On the queue already, the block runs inline, because a sync onto the current serial queue would
// deadlock. This is also why methods that call each other from inside blocks still work; otherwise
// wait picks sync or async.
void DiskURLCache::onProcessing(std::function<void()> block, bool wait) {
    const auto& queue = processingQueue();
    if (queue->isCurrent()) {
        block();
    } else if (wait) {
        queue->sync(block);
    } else {
        queue->async(std::move(block));
    }
}

// MARK: - Keys and lifetimes

net::URLRequest DiskURLCache::canonicalRequestForRequest(const net::URLRequest& request) {
    const std::string& text = request.url().absoluteString();
    const auto hash = text.find('#');
    if (hash == std::string::npos) return request;
    auto url = ns::URL::parse(std::string_view(text).substr(0, hash));
    if (!url) return request;
    net::URLRequest canonical = request;
    canonical.setURL(std::move(*url));
    return canonical;
}

// The key is "2_" and the hex of the MD5 digest of the absolute URL, two digits per byte, high
// nibble first: byte 0x3c gives "3c". An empty URL, or a digest that fails or is not 16 bytes,
// gives no key.
std::optional<std::string> DiskURLCache::cacheKeyForURL(const ns::URL& url) {
    const std::string& text = url.absoluteString();
    if (text.empty()) return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1 || length != 16)
        return std::nullopt;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key = "2_";
    for (unsigned i = 0; i < length; ++i) {
        key += kHex[digest[i] >> 4];
        key += kHex[digest[i] & 0xf];
    }
    return key;
}

std::optional<ns::Date> DiskURLCache::dateFromHttpDateString(std::string_view text) {
    // Surrounding whitespace is trimmed, then parseHTTPDate is tried before parseRFC1123.
    text = trimmed(text);
    if (auto date = ns::DateFormat::parseHTTPDate(text)) return date;
    return ns::DateFormat::parseRFC1123(text);
}

std::optional<ns::Date> DiskURLCache::expirationDateFromHeaders(const net::HTTPHeaders& headers, int statusCode) {
    // Only these statuses get a lifetime; for the others storeGeneric skips the disk whenever it
    // respects cache headers and there is no Etag.
    switch (statusCode) {
        case 200: case 203: case 300: case 301: case 302: case 307: case 410:
            break;
        default:
            return std::nullopt;
    }
    // The whole trimmed value must be "no-cache", ignoring case, so a value such as "no-cache, x"
    // does not match here.
    if (auto pragma = headers.value("Pragma"); pragma && net::equalsIgnoringCase(trimmed(*pragma), "no-cache"))
        return std::nullopt;

    const ns::Date now = ns::Date::now();
    // Lifetimes count from the server's Date when it parses, and from now otherwise.
    ns::Date reference = now;
    if (auto dateText = headers.value("Date")) {
        if (auto date = dateFromHttpDateString(*dateText)) reference = *date;
    }

    if (auto cacheControlText = headers.value("Cache-Control")) {
        const std::string cacheControl = lowered(*cacheControlText);
        // Any occurrence of "no-store" in the lowercased header forbids caching, even inside
        // another directive.
        if (cacheControl.find("no-store") != std::string::npos) return std::nullopt;
        if (auto pos = cacheControl.find("max-age"); pos != std::string::npos) {
            // An optional "=" and an integer after the word.
            std::size_t i = pos + 7;
            auto skipSpaces = [&] {
                while (i < cacheControl.size() && std::isspace(static_cast<unsigned char>(cacheControl[i]))) ++i;
            };
            skipSpaces();
            if (i < cacheControl.size() && cacheControl[i] == '=') ++i;
            skipSpaces();
            bool negative = false;
            if (i < cacheControl.size() && (cacheControl[i] == '-' || cacheControl[i] == '+')) {
                negative = cacheControl[i] == '-';
                ++i;
            }
            // "max-age = 60" gives 60 seconds; "max-age=0" or "max-age=-5" gives none. Once
            // seconds reaches LLONG_MAX/10, later digits are ignored, so a long number stops
            // growing instead of overflowing. "max-age" with no digits falls through to Expires.
            const std::size_t digits = i;
            long long seconds = 0;
            while (i < cacheControl.size() && std::isdigit(static_cast<unsigned char>(cacheControl[i]))) {
                if (seconds < LLONG_MAX / 10) seconds = seconds * 10 + (cacheControl[i] - '0');
                ++i;
            }
            if (i > digits) {
                if (negative || seconds < 1) return std::nullopt;
                return reference.addingTimeInterval(static_cast<double>(seconds));
            }
        }
    }

    if (auto expiresText = headers.value("Expires")) {
        auto expires = dateFromHttpDateString(*expiresText);
        // The gap between Expires and the reference is added to now: with Date at 12:00, Expires
        // at 12:10 and now at 12:02, the entry lasts until 12:12. An Expires that does not parse
        // or is not later gives none, and Last-Modified is then not consulted.
        if (expires && *expires > reference) return now.addingTimeInterval(expires->timeIntervalSince(reference));
        return std::nullopt;
    }
    // Redirects of these kinds get no lifetime unless one was given above.
    if (statusCode == 302 || statusCode == 307) return std::nullopt;
    if (auto lastModifiedText = headers.value("Last-Modified")) {
        auto lastModified = dateFromHttpDateString(*lastModifiedText);
        // A tenth of the age at the reference: a page last modified ten days before it lasts about
        // one day from now.
        if (lastModified && *lastModified < reference) {
            // A tenth of the age, with the single-precision factor the
            // platform's heuristic has always used.
            const double factor = static_cast<double>(0.1f);
            return now.addingTimeInterval(factor * reference.timeIntervalSince(*lastModified));
        }
        return std::nullopt;
    }
    // With no lifetime header at all, an entry lasts one hour past the reference.
    return reference.addingTimeInterval(3600);
}

// MARK: - Generic storing and reading

// Only an object can be the service's failure, and only one that names
// "errorCode" or "success" needs reading: a list is never parsed here.
bool DiskURLCache::reportsServiceFailure(const net::CachedURLResponse& response) {
    // A cheap check before any JSON parse: the body must start, after whitespace, with "{" and
    // contain one of the quoted key names.
    const ns::Data& data = response.data();
    const std::string_view body(reinterpret_cast<const char*>(data.data()), data.size());
    const auto start = body.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || body[start] != '{') return false;
    if (body.find("\"errorCode\"") == std::string_view::npos && body.find("\"success\"") == std::string_view::npos)
        return false;
    auto reply = ns::Value::fromJSON(body);
    return reply && stores::replyReportsFailure(*reply);
}

void DiskURLCache::storeGeneric(const net::CachedURLResponse& response, const net::URLRequest& request,
                                std::function<void()> afterStore) {
    using Policy = net::URLRequestCachePolicy;
    // Requests that ignore the local cache store nothing unless
    // allowCachingResponsesToNonCachedRequests says otherwise.
    if (!allowCachingResponsesToNonCachedRequests() &&
        (request.cachePolicy() == Policy::ReloadIgnoringLocalCacheData ||
         request.cachePolicy() == Policy::ReloadIgnoringLocalAndRemoteCacheData))
        return;

    // The memory layer is stored before any of the disk checks below.
    net::URLCache::storeCachedResponse(response, request);

    const auto storage = response.storagePolicy();
    const bool allowed = storage == net::URLCacheStoragePolicy::Allowed ||
                         (storage == net::URLCacheStoragePolicy::AllowedInMemoryOnly && ignoreMemoryOnlyStoragePolicy());
    // A response with status 0, or a body at least as large as the whole disk capacity, stays off
    // the disk.
    if (!allowed || response.response().statusCode() == 0 || response.data().size() >= diskCapacity()) return;

    const net::HTTPHeaders& headers = response.response().allHeaderFields();
    // With an Etag the lifetime check is skipped; without one, the lifetime must reach more than
    // minCacheInterval seconds past now.
    if (shouldRespectCacheControlHeaders() && !headers.contains("Etag")) {
        auto expires = expirationDateFromHeaders(headers, response.response().statusCode());
        if (!expires || expires->timeIntervalSinceNow() - minCacheInterval() <= 0) return;
    }

    auto self = shared_from_this();
    // Copies of the request and response go with the block, and self keeps the cache alive until
    // the write and afterStore have run.
    ioQueue()->async([self, request, response, afterStore = std::move(afterStore)] {
        self->storeRequestToDisk(request, response);
        if (afterStore) afterStore();
    });
}

void DiskURLCache::storeRequestToDisk(const net::URLRequest& request, const net::CachedURLResponse& response) {
    auto key = cacheKeyForURL(request.url());
    if (!key) return;
    // The folder is made on the I/O queue before the processing queue writes into it.
    createDiskCachePath();
    auto self = shared_from_this();
    onProcessing(
        [self, key = *key, response] {
            const std::filesystem::path file = self->folder_ / key;
            // Only an entry that reads back as a response is kept: one that
            // would not is a miss on every later read.
            const ns::Value entry = encodeResponse(response);
            if (!decodeResponse(entry) || !ns::Archive::writeFile(file, entry, 0600)) {
                ns::Log::warning(kLogCategory, "could not write a cached response");
                return;
            }
            // The old size of the same key is taken off before the new one is added, so rewriting
            // a key replaces its count: 4 KB replaced by 6 KB raises usage by 2 KB.
            std::error_code ec;
            const auto size = std::filesystem::file_size(file, ec);
            if (ec) return;
            Index& index = self->index();
            if (auto old = index.sizes.find(key); old != index.sizes.end())
                self->usage_ = saturatingSub(self->usage_, old->second);
            self->usage_ = saturatingAdd(self->usage_, size);
            // Copied into the snapshot that currentDiskUsage reads without the queue.
            self->usageSnapshot_ = self->usage_;
            index.accesses[key] = ns::Date::now();
            index.sizes[key] = size;
            self->saveIndexLocked();
            // The first disk write after a maintenance firing arms the timer again.
            if (self->timerPaused_) {
                self->timerPaused_ = false;
                self->scheduleMaintenance();
            }
        },
        false);
}

// Runs with wait, so the block may capture by reference. A key missing from the index is a miss
// even if its file exists. A hit updates its access date and marks the index dirty; it is saved
// later, not here.
std::optional<net::CachedURLResponse> DiskURLCache::readFromDisk(const std::string& key) {
    std::optional<net::CachedURLResponse> result;
    auto self = shared_from_this();
    onProcessing(
        [&] {
            Index& index = self->index();
            if (index.accesses.find(key) == index.accesses.end()) return;
            auto root = ns::Archive::readFile(self->folder_ / key);
            if (!root) return;
            result = decodeResponse(*root);
            if (!result) return;
            index.accesses[key] = ns::Date::now();
            self->dirty_ = true;
        },
        true);
    return result;
}

// Both layers use the fragment-free request; the index is saved after the removal block is queued.
void DiskURLCache::removeCachedResponseForRequest(const net::URLRequest& request) {
    const net::URLRequest canonical = canonicalRequestForRequest(request);
    net::URLCache::removeCachedResponseForRequest(canonical);
    auto key = cacheKeyForURL(canonical.url());
    if (!key) return;
    removeCachedResponseForCachedKeys({*key});
    saveCacheInfo();
}

// Keys that are absent cost nothing. The index file is not saved here; callers save it.
void DiskURLCache::removeCachedResponseForCachedKeys(const std::vector<std::string>& keys) {
    auto self = shared_from_this();
    onProcessing(
        [self, keys] {
            Index& index = self->index();
            for (const std::string& key : keys) {
                if (auto size = index.sizes.find(key); size != index.sizes.end()) {
                    self->usage_ = saturatingSub(self->usage_, size->second);
                    index.sizes.erase(size);
                }
                index.accesses.erase(key);
                std::error_code ec;
                std::filesystem::remove(self->folder_ / key, ec);
            }
            self->usageSnapshot_ = self->usage_;
        },
        false);
}

// Entries are sorted by access date, oldest first, and removed until the excess is covered. With
// capacity 100, usage 130 and oldest entries of 20 and 15, both go: the excess falls 30, then 10,
// then -5. A key with a date but no size does not reduce the excess.
void DiskURLCache::balanceDiskUsage() {
    auto self = shared_from_this();
    onProcessing(
        [self] {
            Index& index = self->index();
            const std::uint64_t capacity = self->diskCapacity();
            if (self->usage_ <= capacity) return;
            std::vector<std::pair<ns::Date, std::string>> byAccess;
            byAccess.reserve(index.accesses.size());
            for (const auto& [key, date] : index.accesses) byAccess.emplace_back(date, key);
            std::sort(byAccess.begin(), byAccess.end());
            // Positive here, because usage_ was found above capacity.
            std::int64_t excess = static_cast<std::int64_t>(self->usage_ - capacity);
            std::vector<std::string> evicted;
            for (const auto& [date, key] : byAccess) {
                if (excess <= 0) break;
                evicted.push_back(key);
                if (auto size = index.sizes.find(key); size != index.sizes.end())
                    excess -= static_cast<std::int64_t>(size->second);
            }
            // Already on the processing queue, so the removal runs inline and usage is updated
            // before the index is saved.
            self->removeCachedResponseForCachedKeys(evicted);
            self->saveIndexLocked();
        },
        false);
}

// index() makes sure the index is loaded. Then one task goes to the I/O queue: eviction when over
// capacity, or else a save when the index is dirty.
void DiskURLCache::periodicMaintenance() {
    auto self = shared_from_this();
    onProcessing(
        [self] {
            self->index();
            if (self->usage_ > self->diskCapacity()) {
                ioQueue()->async([self] { self->balanceDiskUsage(); });
            } else if (self->dirty_) {
                ioQueue()->async([self] { self->saveCacheInfo(); });
            }
        },
        false);
}

void DiskURLCache::saveCacheInfo() {
    createDiskCachePath();
    auto self = shared_from_this();
    onProcessing([self] { self->saveIndexLocked(); }, false);
}

// Must run on the processing queue. dirty_ is cleared even when the write fails, so a failed save
// is not retried until the next change.
void DiskURLCache::saveIndexLocked() {
    const Index& index = this->index();
    ns::Dictionary accesses, sizes;
    for (const auto& [key, date] : index.accesses) accesses[key] = date;
    for (const auto& [key, size] : index.sizes) sizes[key] = static_cast<unsigned long long>(size);
    ns::Value root(ns::Dictionary{{"accesses", ns::Value(std::move(accesses))}, {"sizes", ns::Value(std::move(sizes))}});
    if (!ns::Archive::writeFile(folder_ / kCacheInfoFileName, root, 0600))
        ns::Log::warning(kLogCategory, "could not save the cache index");
    dirty_ = false;
}

// The flag is set only on success, so a failed creation is tried again on the next call.
void DiskURLCache::createDiskCachePath() {
    if (pathCreated_.load()) return;
    std::error_code ec;
    ns::createPrivateDirectories(folder_, ec);
    if (ec) {
        ns::Log::warning(kLogCategory, "could not create the cache folder: " + ec.message());
        return;
    }
    pathCreated_ = true;
}

// The same dictionary shape as the index file.
ns::Value DiskURLCache::diskCacheInfo() {
    ns::Value result;
    auto self = shared_from_this();
    onProcessing(
        [&] {
            const Index& index = self->index();
            ns::Dictionary accesses, sizes;
            for (const auto& [key, date] : index.accesses) accesses[key] = date;
            for (const auto& [key, size] : index.sizes) sizes[key] = static_cast<unsigned long long>(size);
            result = ns::Value(
                ns::Dictionary{{"accesses", ns::Value(std::move(accesses))}, {"sizes", ns::Value(std::move(sizes))}});
        },
        true);
    return result;
}

// Read without the queue, so it may lag a store or removal still queued.
std::size_t DiskURLCache::currentDiskUsage() const { return static_cast<std::size_t>(usageSnapshot_.load()); }

bool DiskURLCache::maintenanceTimerPaused() {
    bool paused = false;
    auto self = shared_from_this();
    onProcessing([&] { paused = self->timerPaused_; }, true);
    return paused;
}

// MARK: - The index

DiskURLCache::Index& DiskURLCache::index() {
    // On first use, usage is recomputed from the loaded sizes and the timer is armed unless one is
    // pending or paused.
    if (!index_) {
        index_ = loadIndex();
        dirty_ = false;
        usage_ = 0;
        for (const auto& [key, size] : index_->sizes) usage_ = saturatingAdd(usage_, size);
        usageSnapshot_ = usage_;
        if (!timerId_ && !timerPaused_) scheduleMaintenance();
    }
    return *index_;
}

// Reads the index, keeping only keys that have both a date and a size. When
// the file is missing or damaged, the index is rebuilt from the response
// files in the folder, so they stay reachable and count against the budget.
DiskURLCache::Index DiskURLCache::loadIndex() {
    Index index;
    if (auto root = ns::Archive::readFile(folder_ / kCacheInfoFileName); root && root->isDictionary()) {
        const ns::Value* accessesValue = root->find("accesses");
        const ns::Value* sizesValue = root->find("sizes");
        const ns::Dictionary* accesses = accessesValue ? accessesValue->getDictionary() : nullptr;
        const ns::Dictionary* sizes = sizesValue ? sizesValue->getDictionary() : nullptr;
        if (accesses && sizes) {
            for (const auto& [key, dateValue] : *accesses) {
                auto date = dateValue.getDate();
                auto size = sizes->find(key);
                // A key is kept only when it has a date, a size and the cache-key form.
                if (!date || size == sizes->end() || !isCacheKey(key)) continue;
                auto bytes = size->second.getInt();
                if (!bytes || *bytes < 0) continue;
                index.accesses[key] = *date;
                index.sizes[key] = static_cast<std::uint64_t>(*bytes);
            }
            // A readable index is trusted as it stands, even when empty; the folder is scanned
            // only when the file is unusable.
            return index;
        }
    }

    std::error_code ec;
    if (!std::filesystem::is_directory(folder_, ec)) return index;
    bool found = false;
    for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code fileError;
        if (!isCacheKey(name) || !it->is_regular_file(fileError)) continue;
        const auto size = it->file_size(fileError);
        if (fileError) continue;
        // The file's modification time stands for its last access; when it cannot be read, now is
        // used.
        ns::Date accessed = ns::Date::now();
        const auto modified = it->last_write_time(fileError);
        if (!fileError) {
            const auto system = std::chrono::file_clock::to_sys(modified);
            accessed = ns::Date(std::chrono::duration<double>(system.time_since_epoch()).count());
        }
        index.accesses[name] = accessed;
        index.sizes[name] = size;
        found = true;
    }
    if (found) {
        ns::Log::info(kLogCategory, "rebuilt the cache index from the response files");
        // Marked dirty so maintenance saves the rebuilt index.
        dirty_ = true;
    }
    return index;
}

// MARK: - The maintenance timer

// One firing after each burst of disk writes: the timer pauses after it
// fires, and the next disk write arms it again.
void DiskURLCache::scheduleMaintenance() {
    // The weak pointer keeps a pending timer from holding the cache alive; the block does nothing
    // once the cache is gone.
    std::weak_ptr<DiskURLCache> weak = weak_from_this();
    const double fireAt = ns::Clock::current().monotonic() + kMaintenanceDelay;
    timerId_ = ns::RunLoop::main().scheduleTimer(fireAt, kMaintenanceLeeway, [weak] {
        if (auto self = weak.lock()) self->maintenanceFired();
    });
}

// Both blocks are queued in order on the same serial queue, so maintenance is queued before the
// timer is marked paused.
void DiskURLCache::maintenanceFired() {
    periodicMaintenance();
    auto self = shared_from_this();
    onProcessing(
        [self] {
            self->timerId_ = 0;
            self->timerPaused_ = true;
        },
        false);
}

// MARK: - Emptying

bool DiskURLCache::renameCacheAndDelete() {
    // Renaming frees the path at once and deletion happens in the background. The name ends in the
    // pid, a counter and a random number. Every path returns true.
    std::error_code ec;
    if (!std::filesystem::exists(folder_, ec)) return true;
    // A unique name, so emptying twice in a row never meets the folder of
    // the first run still being deleted.
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    std::filesystem::path old = folder_;
    old += ns::formatv(".old.%d.%u.%u", static_cast<int>(::getpid()), counter.fetch_add(1), random());
    std::filesystem::rename(folder_, old, ec);
    if (ec) {
        // Could not move it: delete in place rather than leave it full.
        std::filesystem::remove_all(folder_, ec);
        return true;
    }
    ns::DispatchQueue::global(ns::DispatchQueue::QoS::Background)->async([old] {
        std::error_code removeError;
        std::filesystem::remove_all(old, removeError);
    });
    return true;
}

void DiskURLCache::removeAllCachedResponses() {
    // The index is dropped so the next index() reloads it from the new, empty folder. pathCreated_
    // is reset so that createDiskCachePath makes the folder again. refreshInfo_ is cleared under
    // refreshMutex_, not under the queue alone.
    net::URLCache::removeAllCachedResponses();
    auto self = shared_from_this();
    onProcessing(
        [self] {
            self->renameCacheAndDelete();
            self->pathCreated_ = false;
            self->createDiskCachePath();
            self->index_.reset();
            self->usage_ = 0;
            self->usageSnapshot_ = 0;
            self->dirty_ = false;
            std::lock_guard lock(self->refreshMutex_);
            self->refreshInfo_.clear();
        },
        false);
}

// MARK: - System version

// The device's system version as the device model reads it, a
// single-precision number ("6.1.0-18-amd64" reads as 6.1f).
double DiskURLCache::systemVersion() { return iosVersion(); }

}  // namespace vantuo
