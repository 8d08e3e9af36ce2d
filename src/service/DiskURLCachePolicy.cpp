// The application's policy on top of the generic disk cache: which
// web-service lists are kept how long, what is never cached, and when each
// cached list page is due for a refresh.

#include <algorithm>
#include <cctype>
#include <climits>

#include "foundation/Archive.h"
#include "foundation/Bundle.h"
#include "foundation/Format.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "net/HTTPCookieStorage.h"
#include "service/DiskURLCache.h"
#include "service/VTOCacheManager.h"

namespace vantuo {

namespace {

constexpr const char* kThreeDays = "259200";
constexpr const char* kOneDay = "86400";
// Lists the user changes from this device are refreshed after ten minutes
// whatever the server says.
constexpr const char* kUserListServerMaxage = "600";

// Addresses that are never served from or written to the cache: replies
// that change with every call, requests with side effects, and the hosts of
// the outside services (tracking, attribution, ads, push messaging).
const std::vector<std::string>& noCacheList() {
    static const std::vector<std::string> list{
        "v2/search/nowplayingbystations",
        "tagmanager.",
        "attribution.",
        "adserver.",
        "v2/user/login",
        "v2/user/removestationbookmark",
        "v2/user/addstationbookmark",
        "pushmessaging",
        // Requests with side effects: a cached answer would mean the
        // request never reached the service.
        "user/resetpassword",
        "pushmetadata/pushplayingsong",
        "user/playlog",
    };
    return list;
}

// The query parameter (and its fixed value) that a filter type's list
// address carries.
std::pair<std::optional<std::string>, std::optional<std::string>> queryParameterOfFilter(long type) {
    switch (type) {
        case 0: return {"country", std::nullopt};
        case 1: return {"city", std::nullopt};
        case 2: return {"genre", std::nullopt};
        case 3: return {"topic", std::nullopt};
        case 4: return {"language", std::nullopt};
        case 8:
        case 9: return {"station", std::nullopt};
        case 12: return {"facets", "stationType%3APODCAST"};
        case 15: return {"list", "STATION"};
        case 16: return {"list", "PODCAST"};
        case 200: return {"list", "SONG"};
        default: return {std::nullopt, std::nullopt};
    }
}

int specificity(const ns::Value& entry) {
    if (entry.contains("queryValue")) return 2;
    if (entry.contains("queryParam")) return 1;
    return 0;
}

// The query of an address as decoded items; addresses that do not parse are
// split by hand so that a parameter can still be found.
std::vector<ns::QueryItem> queryItemsOf(std::string_view address) {
    if (auto url = ns::URL::parse(address)) return url->queryItems();
    std::vector<ns::QueryItem> items;
    auto question = address.find('?');
    if (question == std::string_view::npos) return items;
    std::string_view query = address.substr(question + 1);
    if (auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view part = query.substr(0, amp);
        auto eq = part.find('=');
        ns::QueryItem item;
        item.name = ns::percentDecode(part.substr(0, eq)).value_or(std::string(part.substr(0, eq)));
        if (eq != std::string_view::npos) {
            std::string_view raw = part.substr(eq + 1);
            item.value = ns::percentDecode(raw).value_or(std::string(raw));
        }
        items.push_back(std::move(item));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return items;
}

const ns::QueryItem* findItem(const std::vector<ns::QueryItem>& items, std::string_view name) {
    for (const auto& item : items)
        if (item.name == name && item.value) return &item;
    return nullptr;
}

// A fixed value matches the parameter's value itself or one item of a
// comma-separated list (the podcast list's facets also name a country).
bool valueMatches(const std::string& value, const std::string& fixed) {
    std::string_view rest = value;
    for (;;) {
        auto comma = rest.find(',');
        if (rest.substr(0, comma) == fixed) return true;
        if (comma == std::string_view::npos) return false;
        rest.remove_prefix(comma + 1);
    }
}

// NSString's integerValue: leading spaces, a sign, digits; 0 otherwise.
long long integerValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        if (value > (LLONG_MAX - 9) / 10) break;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

bool containsNoStore(const std::optional<std::string>& cacheControl) {
    if (!cacheControl) return false;
    std::string lower = *cacheControl;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("no-store") != std::string::npos;
}

}  // namespace

// MARK: - Creation

void DiskURLCache::setUpPolicy() {
    ns::UserDefaults& defaults = ns::UserDefaults::standard();
    const std::string build = ns::Bundle::main().objectForInfoDictionaryKey("CFBundleVersion").value_or(ns::Value()).asString();
    const std::string versionKey = ns::formatv(kOSVersionKeyFormat, build);
    const double version = systemVersion();
    const std::string locale = ns::Locale::currentIdentifier();

    // The saved refresh times belong to one build, system version and
    // locale (the lists differ by locale); any change discards them.
    bool discard = true;
    if (auto stored = defaults.objectForKey(versionKey); stored && stored->isNumber() && stored->asDouble() == version) {
        auto storedLocale = defaults.stringForKey(kLocaleIdentifierKey);
        discard = !storedLocale || *storedLocale != locale;
    }
    defaults.set(versionKey, version);
    defaults.set(kLocaleIdentifierKey, locale);
    defaults.synchronize();

    std::optional<ns::Dictionary> saved;
    if (!discard) {
        if (auto root = ns::Archive::readFile(folder_ / kRefreshInfoFileName); root && root->isDictionary()) {
            saved.emplace();
            for (const auto& [key, entry] : *root->getDictionary())
                if (entry.isDictionary()) (*saved)[key] = entry;
        }
    }
    if (saved) {
        std::lock_guard lock(refreshMutex_);
        refreshInfo_ = std::move(*saved);
    } else {
        // Without refresh times the cached lists could never be refreshed:
        // start from an empty cache.
        removeAllCachedResponses();
    }

    buildPolicyTable();
    cacheManager_ = VTOCacheManager::initWithUrlCache(shared_from_this());
}

void DiskURLCache::setConnected(bool on) {
    connected_ = on;
    if (on && cacheManager_) cacheManager_->connectionEstablished();
}

void DiskURLCache::buildPolicyTable() {
    addCacheInfoKey("user_account", "v2/user/account", std::nullopt, kThreeDays);
    addCacheInfoKey("user_mysongs", "v2/user/bookmarks", 200, kThreeDays);
    addCacheInfoKey("user_mystations", "v2/user/bookmarks", 15, kThreeDays);
    addCacheInfoKey("user_mypodcasts", "v2/user/bookmarks", 16, kThreeDays);
    addCacheInfoKey("search_recommended", "v2/search/recommended", 17, kThreeDays);
    addCacheInfoKey("user_recents", "v2/user/recents", 14, kThreeDays);
    addCacheInfoKey("search_editortips", "v2/search/editorstips", 11, kThreeDays);
    addCacheInfoKey("search_topstations", "v2/search/topstations", 13, kThreeDays);
    addCacheInfoKey("search_genre", "v2/search/stationsbygenre", 2, kThreeDays);
    addCacheInfoKey("search_topic", "v2/search/stationsbytopic", 3, kThreeDays);
    addCacheInfoKey("search_country", "v2/search/stationsbycountry", 0, kThreeDays);
    addCacheInfoKey("search_language", "v2/search/stationsbylanguage", 4, kThreeDays);
    addCacheInfoKey("search_city", "v2/search/stationsbycity", 1, kThreeDays);
    addCacheInfoKey("search_family", "v2/search/stationsbyfamily", 6, kThreeDays);
    addCacheInfoKey("search_similarstations", "v2/search/othersbookmarked", 8, kThreeDays);
    addCacheInfoKey("search_similarpodcasts", "v2/search/othersbookmarked", 9, kThreeDays);
    addCacheInfoKey("search_podcasts", "v2/search/stations", 12, kThreeDays);
    addCacheInfoKey("editorial_articles", "v2/editorial/articlesbyclient", std::nullopt, kThreeDays);
    addCacheInfoKey("editorial_articlesbycategory", "v2/editorial/articlesbycategory", std::string("category"),
                    kThreeDays);
    addCacheInfoKey("search_station", "v2/search/station?", std::nullopt, kThreeDays);
    addCacheInfoKey("search_stations", "v2/search/stations?", std::string("query"), kThreeDays);
    addCacheInfoKey("search_getshortlist", "v2/search/getshortlist", std::nullopt, kThreeDays);
    addCacheInfoKey("search_localstations", "v2/search/localstations", std::nullopt, kOneDay);

    std::lock_guard lock(tableMutex_);
    noCachePatterns_ = noCacheList();
}

// MARK: - The policy table

void DiskURLCache::addCacheInfoKey(const std::string& key, const std::string& urlPattern, long stationFilter,
                                   const std::string& maxage) {
    ns::Value entry = ns::Value::dict({{"key", key}, {"urlpattern", urlPattern}, {"maxage", maxage}, {"useCache", true}});
    // The song list is not a station list: its number names no filter type.
    entry.set(stationFilter == 200 ? "songFilter" : "stationFilter", stationFilter);
    auto [param, value] = queryParameterOfFilter(stationFilter);
    if (param) entry.set("queryParam", *param);
    if (value) entry.set("queryValue", *value);
    addPolicyEntry(std::move(entry));
}

void DiskURLCache::addCacheInfoKey(const std::string& key, const std::string& urlPattern,
                                   const std::optional<std::string>& parameter, const std::string& maxage) {
    ns::Value entry = ns::Value::dict({{"key", key}, {"urlpattern", urlPattern}, {"maxage", maxage}, {"useCache", true}});
    if (parameter) entry.set("queryParam", *parameter);
    addPolicyEntry(std::move(entry));
}

void DiskURLCache::addPolicyEntry(ns::Value entry) {
    PolicyEntry policy;
    policy.key = entry.get("key").asString();
    policy.pattern = entry.get("urlpattern").asString();
    if (const ns::Value* param = entry.find("queryParam")) policy.param = param->asString();
    if (const ns::Value* fixed = entry.find("queryValue")) {
        const std::string encoded = fixed->asString();
        policy.fixedValue = ns::percentDecode(encoded).value_or(encoded);
    }
    policy.rank = specificity(entry);
    policy.entry = std::move(entry);
    std::lock_guard lock(tableMutex_);
    std::erase_if(table_, [&](const PolicyEntry& e) { return e.key == policy.key; });
    // Most specific first, table order within the same specificity.
    auto at = std::find_if(table_.begin(), table_.end(), [&](const PolicyEntry& e) { return e.rank < policy.rank; });
    table_.insert(at, std::move(policy));
}

void DiskURLCache::invalidateCacheForKey(const std::string& key) {
    std::lock_guard lock(tableMutex_);
    for (PolicyEntry& policy : table_) {
        if (policy.key == key) {
            policy.entry.set("useCache", false);
            return;
        }
    }
}

void DiskURLCache::discardCacheForKey(const std::string& key) {
    {
        std::lock_guard lock(tableMutex_);
        auto policy = std::find_if(table_.begin(), table_.end(), [&](const PolicyEntry& e) { return e.key == key; });
        if (policy == table_.end()) return;
        policy->entry.set("useCache", false);
        policy->entry.set("discarded", true);
    }
    // The kept copies stay until a new reply replaces them: a run that ends
    // before one arrives must not leave the next start with no list. Their
    // pages are due at once, so the next start asks for them again as soon
    // as it is online; on disk before the change goes any further, since a
    // write still queued when the run ends leaves the page fresh.
    markPagesDue({key});
}

void DiskURLCache::markPagesDue(const std::vector<std::string>& keys) {
    bool changed = false;
    {
        std::lock_guard lock(refreshMutex_);
        const ns::Date now = ns::Date::now();
        for (auto& page : refreshInfo_) {
            if (std::find(keys.begin(), keys.end(), page.second.get("key").asString()) == keys.end()) continue;
            const auto expires = page.second.get("expires").getDate();
            if (expires && !(now < *expires)) continue;
            page.second.set("expires", now);
            changed = true;
        }
    }
    if (changed) writeRefreshInfoFile(true);
}

bool DiskURLCache::useCacheForKey(const std::string& key) const {
    std::lock_guard lock(tableMutex_);
    for (const PolicyEntry& policy : table_)
        if (policy.key == key) return policy.entry.get("useCache").asBool();
    return false;
}

ns::Value DiskURLCache::cacheInfoForUrl(std::string_view url) const {
    std::optional<std::vector<ns::QueryItem>> items;
    std::lock_guard lock(tableMutex_);
    for (const PolicyEntry& policy : table_) {
        if (url.find(policy.pattern) == std::string_view::npos) continue;
        if (!policy.param) return policy.entry;
        if (!items) items = queryItemsOf(url);
        const ns::QueryItem* item = findItem(*items, *policy.param);
        if (!item) continue;
        if (!policy.fixedValue || valueMatches(*item->value, *policy.fixedValue)) return policy.entry;
    }
    return {};
}

bool DiskURLCache::noCache(std::string_view url) const {
    std::lock_guard lock(tableMutex_);
    return std::any_of(noCachePatterns_.begin(), noCachePatterns_.end(),
                       [&](const std::string& pattern) { return url.find(pattern) != std::string_view::npos; });
}

// MARK: - Refresh information

ns::Dictionary DiskURLCache::refreshInfo() const {
    std::lock_guard lock(refreshMutex_);
    return refreshInfo_;
}

std::string DiskURLCache::maxageFromCacheControl(const std::optional<std::string>& cacheControl) {
    if (cacheControl) {
        std::string_view rest = *cacheControl;
        for (;;) {
            auto comma = rest.find(',');
            std::string_view part = rest.substr(0, comma);
            if (auto at = part.find("max-age="); at != std::string_view::npos) return std::string(part.substr(at + 8));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return kOneDay;
}

std::optional<std::string> DiskURLCache::maxageForSessionCookie(const ns::URL& url) {
    for (const auto& cookie : net::HTTPCookieStorage::shared()->cookiesForURL(url)) {
        if (cookie.name() != kSessionCookieName) continue;
        if (!cookie.expiresDate()) return std::nullopt;
        const double seconds = cookie.expiresDate()->timeIntervalSinceNow();
        return std::to_string(static_cast<long long>(seconds));  // truncated toward zero
    }
    return std::nullopt;
}

std::optional<std::string> DiskURLCache::valueForQueryParameter(std::string_view name, const net::URLRequest& request) {
    const auto items = queryItemsOf(request.url().absoluteString());
    if (const ns::QueryItem* item = findItem(items, name)) return item->value;
    return std::nullopt;
}

void DiskURLCache::storeRefreshInfo(ns::Value entry, const net::URLRequest& request) {
    std::string refreshKey = entry.get("key").asString();
    if (const ns::Value* param = entry.find("queryParam")) {
        auto value = valueForQueryParameter(param->asString(), request);
        refreshKey += "-" + value.value_or("");
        if (value) entry.set("queryValue", *value);
    }
    if (auto page = valueForQueryParameter("pageindex", request)) {
        refreshKey += ":" + *page;
        entry.set("pageindex", *page);
    }
    entry.set("expires",
              ns::Date::now().addingTimeInterval(static_cast<double>(integerValue(entry.get("serverMaxage").asString()))));
    {
        std::lock_guard lock(refreshMutex_);
        refreshInfo_[refreshKey] = std::move(entry);
    }
    writeRefreshInfoFile();
}

// The file is written on the processing queue, after any emptying of the
// folder queued before it; it always receives the latest information.
void DiskURLCache::writeRefreshInfoFile(bool wait) {
    auto self = shared_from_this();
    onProcessing(
        [self] {
            self->createDiskCachePath();
            ns::Archive::writeFile(self->folder_ / kRefreshInfoFileName, ns::Value(self->refreshInfo()), 0600);
        },
        wait);
}

// MARK: - The policy's store and lookup

net::CachedURLResponse DiskURLCache::updateResponse(const net::CachedURLResponse& response, std::string_view maxAge) {
    net::HTTPHeaders headers = response.response().allHeaderFields();
    headers.set("Cache-Control", "max-age=" + std::string(maxAge));
    headers.remove("Etag");
    headers.set(kCacheHeader, "true");
    net::HTTPURLResponse updated(response.response().url(), response.response().statusCode(), "1.1", std::move(headers));
    return net::CachedURLResponse(std::move(updated), response.data(), response.userInfo(),
                                  net::URLCacheStoragePolicy::Allowed);
}

void DiskURLCache::storeCachedResponse(const net::CachedURLResponse& proposed, const net::URLRequest& original) {
    const net::URLRequest request = canonicalRequestForRequest(original);
    const std::string& address = request.url().absoluteString();
    const net::HTTPHeaders& proposedHeaders = proposed.response().allHeaderFields();
    if (proposedHeaders.contains(kCacheHeader)) return;  // it came from here
    if (noCache(address)) return;
    // Only plain reads are answers that can be given again.
    if (request.httpMethod() != "GET") return;
    // The server's no-store wins over every lifetime the policy would write.
    if (containsNoStore(proposedHeaders.value("Cache-Control")) ||
        containsNoStore(request.valueForHTTPHeaderField("Cache-Control")))
        return;
    // The service's failure is an answer for this moment only, whatever its
    // status: kept, it would be read as the list for days.
    if (reportsServiceFailure(proposed)) return;

    // A stored reply never hands its cookies out again.
    net::CachedURLResponse response = proposed;
    if (proposedHeaders.contains("Set-Cookie") || proposedHeaders.contains("Set-Cookie2")) {
        net::HTTPHeaders headers = proposedHeaders;
        headers.remove("Set-Cookie");
        headers.remove("Set-Cookie2");
        response = net::CachedURLResponse(net::HTTPURLResponse(proposed.response().url(), proposed.response().statusCode(),
                                                               proposed.response().httpVersion(), std::move(headers)),
                                          proposed.data(), proposed.userInfo(), proposed.storagePolicy());
    }

    ns::Value entry = cacheInfoForUrl(address);
    std::function<void()> afterStore;
    if (!entry.isNull()) {
        std::string maxage = entry.get("maxage").asString();
        const std::string key = entry.get("key").asString();
        if (key == "user_mystations" || key == "user_mypodcasts" || key == "user_mysongs") {
            entry.set("serverMaxage", kUserListServerMaxage);
        } else {
            entry.set("serverMaxage", maxageFromCacheControl(response.response().valueForHTTPHeaderField("Cache-Control")));
        }
        // Recorded before the storage checks: the page is due for a refresh
        // even when this reply is not kept. A list the application changed
        // stays due until its new copy is on disk.
        const bool discarded = entry.get("discarded").asBool();
        if (!discarded) storeRefreshInfo(entry, request);
        if (key == "user_account") {
            // The account reply lives no longer than the login.
            auto cookieMaxage = maxageForSessionCookie(request.url());
            if (!cookieMaxage || integerValue(*cookieMaxage) < integerValue(maxage)) maxage = cookieMaxage.value_or("");
        }
        response = updateResponse(response, maxage);

        std::weak_ptr<DiskURLCache> weak = weak_from_this();
        afterStore = [weak, entry, key, request, discarded]() mutable {
            auto self = weak.lock();
            if (!self) return;
            // Written on the processing queue after the reply's own file.
            if (discarded) self->storeRefreshInfo(entry, request);
            entry.set("useCache", true);
            if (key == "user_account") {
                ns::UserDefaults::standard().set(kUserAccountCacheKey, true);
                ns::UserDefaults::standard().synchronize();
            }
            auto subject = self->cacheUpdate_;
            ns::DispatchQueue::main()->async([subject, entry] { subject.sendNext(entry); });
        };
    }
    storeGeneric(response, request, std::move(afterStore));
}

std::optional<net::CachedURLResponse> DiskURLCache::cachedResponseForRequest(const net::URLRequest& original) {
    const net::URLRequest request = canonicalRequestForRequest(original);
    const std::string& address = request.url().absoluteString();
    if (noCache(address) || request.httpMethod() != "GET") return std::nullopt;

    // A list that is not served is still kept, memory and disk: the reply
    // this lookup lets through replaces it whole, and until then an offline
    // lookup may show it.
    auto servable = [this](const ns::Value& entry) {
        return entry.isNull() || entry.get("useCache").asBool() ||
               (!connected() && !entry.get("discarded").asBool());
    };
    const ns::Value entry = cacheInfoForUrl(address);
    if (!entry.isNull()) {
        // Offline, a list only due for a refresh is still shown.
        if (!servable(entry)) return std::nullopt;
        if (entry.get("key").asString() == "user_account") {
            if (!ns::UserDefaults::standard().boolForKey(kUserAccountCacheKey) && userAccount2ndLoad_.load())
                return std::nullopt;
            userAccount2ndLoad_ = true;
        }
    }

    if (auto inMemory = net::URLCache::cachedResponseForRequest(request)) return inMemory;

    auto key = cacheKeyForURL(request.url());
    if (!key) return std::nullopt;
    auto fromDisk = readFromDisk(*key);
    if (!fromDisk) return std::nullopt;
    // An earlier version kept the service's failures: such a copy is no
    // answer, and goes.
    if (reportsServiceFailure(*fromDisk)) {
        removeCachedResponseForRequest(request);
        return std::nullopt;
    }
    if (!servable(cacheInfoForUrl(address))) return std::nullopt;
    net::URLCache::storeCachedResponse(*fromDisk, request);
    return fromDisk;
}

}  // namespace vantuo
