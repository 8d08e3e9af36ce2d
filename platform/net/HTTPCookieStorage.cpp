/*
 * Keeps a cookie jar: HTTPCookie values in memory, guarded by mutex_, with the persistent ones
 * mirrored into a JSON file. The constructor loads the file once. After that, each change goes
 * through storeLocked, which replaces cookies of the same identity and evicts the oldest past the
 * per-domain and jar bounds; pruneLocked follows, and then saveLocked when a persistent cookie
 * changed. Methods ending in Locked expect the caller to hold mutex_. Session cookies and names
 * given to keepOutOfFiles live only in memory.
 */
#include "net/HTTPCookieStorage.h"

#include <algorithm>
#include <numeric>
#include <system_error>

#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SaveFailureTeller.h"
#include "foundation/SingletonResets.h"

namespace net {

namespace {

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kResetRegistered =
    ns::SingletonResets::add("net::HTTPCookieStorage", [] { HTTPCookieStorage::resetSharedForTesting(); });

constexpr const char* kCookieStorageLogCategory = "net";
// Written as the file's "version"; load() reads only the "cookies" list.
constexpr int kFileVersion = 1;

// sharedMutex guards only sharedStorage; each jar's contents have their own mutex_.
std::mutex sharedMutex;
std::shared_ptr<HTTPCookieStorage> sharedStorage;

// Created on first use and never deleted, so it is still there for saves made while statics are
// being destroyed; one teller serves every instance.
ns::SaveFailureTeller& saveFailures() {
    static auto* teller = new ns::SaveFailureTeller();
    return *teller;
}
// Between test cases, the save-failure handler is cleared along with the shared instance.
[[maybe_unused]] const bool kSaveFailureResetRegistered = ns::SingletonResets::add(
    "net::HTTPCookieStorage save failure", [] { HTTPCookieStorage::setSaveFailureHandler(nullptr); });

// The file's record has its own short keys and stores dates as seconds since 1970. It leaves out
// false flags, an empty SameSite and, for a session cookie, the expiry.
ns::Value recordOf(const HTTPCookie& c) {
    ns::Value r;
    r.set("name", c.name());
    r.set("value", c.value());
    r.set("domain", c.domain());
    r.set("path", c.path());
    r.set("created", c.creationDate().timeIntervalSince1970());
    if (c.expiresDate()) r.set("expires", c.expiresDate()->timeIntervalSince1970());
    if (c.isSecure()) r.set("secure", true);
    if (c.isHTTPOnly()) r.set("httpOnly", true);
    if (!c.sameSitePolicy().empty()) r.set("sameSite", c.sameSitePolicy());
    return r;
}

// Turns a record back into a property dictionary, so file cookies pass cookieWithProperties'
// checks like any other; a text field of the wrong type is dropped, and a missing name, value or
// path then yields no cookie.
std::optional<HTTPCookie> cookieOfRecord(const ns::Value& r) {
    if (!r.isDictionary()) return std::nullopt;
    ns::Dictionary p;
    auto copyText = [&](const char* from, const char* to) {
        if (const ns::Value* v = r.find(from); v && v->isString()) p[to] = *v;
    };
    copyText("name", kHTTPCookieName);
    copyText("value", kHTTPCookieValue);
    copyText("domain", kHTTPCookieDomain);
    copyText("path", kHTTPCookiePath);
    copyText("sameSite", kHTTPCookieSameSitePolicy);
    if (const ns::Value* v = r.find("created"); v && v->isNumber()) p[kHTTPCookieCreated] = ns::Date(v->asDouble());
    // A record without a numeric expires becomes a session cookie through Discard.
    if (const ns::Value* v = r.find("expires"); v && v->isNumber()) p[kHTTPCookieExpires] = ns::Date(v->asDouble());
    else p[kHTTPCookieDiscard] = "TRUE";
    if (r.get("secure").asBool()) p[kHTTPCookieSecure] = "TRUE";
    if (r.get("httpOnly").asBool()) p[kHTTPCookieHTTPOnly] = "TRUE";
    return HTTPCookie::cookieWithProperties(p);
}

// A lock separate from mutex_, so persists() can run while mutex_ is held.
std::mutex keptOutMutex;
std::vector<std::string>& keptOutNames() {
    static auto* names = new std::vector<std::string>();
    return *names;
}

// Longer paths come first, then older creation dates, e.g. "/a/b" before "/a" before "/";
// cookiesForURL's stable_sort keeps jar order for exact ties.
bool sortForRequest(const HTTPCookie& a, const HTTPCookie& b) {
    if (a.path().size() != b.path().size()) return a.path().size() > b.path().size();
    return a.creationDate() < b.creationDate();
}

}  // namespace

std::filesystem::path HTTPCookieStorage::defaultFilePath() {
    return ns::Paths::home() / "Library" / "Cookies" / "Cookies.json";
}

// Built and loaded on the first call; after resetSharedForTesting the next call builds a fresh
// one, while holders of the old pointer keep the old instance.
std::shared_ptr<HTTPCookieStorage> HTTPCookieStorage::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedStorage) sharedStorage = std::make_shared<HTTPCookieStorage>(defaultFilePath());
    return sharedStorage;
}

void HTTPCookieStorage::resetSharedForTesting() {
    std::lock_guard lock(sharedMutex);
    sharedStorage.reset();
}

// Names are exact and case-sensitive, and a repeat is ignored. Nothing is saved here; the name
// takes effect at the next save or load.
void HTTPCookieStorage::keepOutOfFiles(const std::string& name) {
    std::lock_guard lock(keptOutMutex);
    auto& names = keptOutNames();
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

bool HTTPCookieStorage::persists(const HTTPCookie& cookie) {
    if (cookie.isSessionOnly()) return false;
    std::lock_guard lock(keptOutMutex);
    const auto& names = keptOutNames();
    return std::find(names.begin(), names.end(), cookie.name()) == names.end();
}

// Without a file the jar lives only in memory, since load and saveLocked return at once. load runs
// here without taking mutex_.
HTTPCookieStorage::HTTPCookieStorage(std::optional<std::filesystem::path> file) : file_(std::move(file)) { load(); }

HTTPCookieAcceptPolicy HTTPCookieStorage::cookieAcceptPolicy() const {
    std::lock_guard lock(mutex_);
    return policy_;
}

void HTTPCookieStorage::setCookieAcceptPolicy(HTTPCookieAcceptPolicy policy) {
    std::lock_guard lock(mutex_);
    policy_ = policy;
}

// Also runs in const readers, so cookies_ changes through a const method; any removal sets the
// flag, session cookies included.
void HTTPCookieStorage::pruneLocked(bool& persistentChanged) const {
    const ns::Date now = ns::Date::now();
    auto expired = [&](const HTTPCookie& c) { return c.isExpired(now); };
    if (std::any_of(cookies_.begin(), cookies_.end(), expired)) {
        persistentChanged = true;
        cookies_.erase(std::remove_if(cookies_.begin(), cookies_.end(), expired), cookies_.end());
    }
}

// The flag is dropped here: expired records stay in the file until the next save, which skips
// them, as load does.
std::vector<HTTPCookie> HTTPCookieStorage::cookies() const {
    std::lock_guard lock(mutex_);
    bool changed = false;
    pruneLocked(changed);
    return cookies_;
}

std::vector<HTTPCookie> HTTPCookieStorage::cookiesForURL(const ns::URL& url) const {
    std::lock_guard lock(mutex_);
    bool changed = false;
    pruneLocked(changed);
    std::vector<HTTPCookie> result;
    for (const HTTPCookie& c : cookies_) {
        if (c.matchesURL(url)) result.push_back(c);
    }
    std::stable_sort(result.begin(), result.end(), sortForRequest);
    return result;
}

// An expired cookie, such as one with Max-Age=0, is never stored; it deletes the stored cookie
// with the same name, domain and path.
void HTTPCookieStorage::storeLocked(const HTTPCookie& cookie, bool& persistentChanged) {
    auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const HTTPCookie& c) { return c.sameIdentity(cookie); });
    if (cookie.isExpired()) {
        if (same != cookies_.end()) {
            persistentChanged = persistentChanged || persists(*same);
            cookies_.erase(same);
        }
        return;
    }
    HTTPCookie stored = cookie;
    if (same != cookies_.end()) {
        // A replacement keeps the first cookie's creation date, so an update moves it neither in
        // request order nor in eviction age.
        stored.created_ = same->created_;
        // The file changes if either the old or the new version persists; a persistent cookie
        // replaced by a session one must leave the file.
        persistentChanged = persistentChanged || persists(*same) || persists(stored);
        *same = std::move(stored);
        return;
    }
    persistentChanged = persistentChanged || persists(stored);
    cookies_.push_back(std::move(stored));

    // Bounds: the oldest cookie of the domain, then of the whole jar, goes.
    auto oldestWhere = [&](auto pred) {
        auto oldest = cookies_.end();
        for (auto it = cookies_.begin(); it != cookies_.end(); ++it) {
            if (pred(*it) && (oldest == cookies_.end() || it->created_ < oldest->created_)) oldest = it;
        }
        return oldest;
    };
    const std::string domain = cookie.domain();
    auto inDomain = [&](const HTTPCookie& c) { return equalsIgnoringCase(c.domain(), domain); };
    // Bounds are checked once per insert, so each check removes at most one cookie; domains
    // compare ignoring case but with their dot, so ".example.test" and "example.test" are counted
    // apart.
    if (static_cast<std::size_t>(std::count_if(cookies_.begin(), cookies_.end(), inDomain)) > kMaxCookiesPerDomain) {
        auto it = oldestWhere(inDomain);
        persistentChanged = persistentChanged || persists(*it);
        cookies_.erase(it);
    }
    if (cookies_.size() > kMaxCookies) {
        auto it = oldestWhere([](const HTTPCookie&) { return true; });
        persistentChanged = persistentChanged || persists(*it);
        cookies_.erase(it);
    }
}

// Applies no accept policy.
void HTTPCookieStorage::setCookie(const HTTPCookie& cookie) {
    std::lock_guard lock(mutex_);
    bool changed = false;
    storeLocked(cookie, changed);
    pruneLocked(changed);
    if (changed) saveLocked();
}

void HTTPCookieStorage::setCookies(const std::vector<HTTPCookie>& cookies, const ns::URL& url,
                                   const std::optional<ns::URL>& mainDocumentURL) {
    // The policy is read under mutex_ before the four-argument form takes mutex_ again.
    setCookies(cookies, url, mainDocumentURL, cookieAcceptPolicy());
}

void HTTPCookieStorage::setCookies(const std::vector<HTTPCookie>& cookies, const ns::URL& url,
                                   const std::optional<ns::URL>& mainDocumentURL, HTTPCookieAcceptPolicy policy) {
    std::lock_guard lock(mutex_);
    if (policy == HTTPCookieAcceptPolicy::Never) return;
    const std::string mainHost = mainDocumentURL ? mainDocumentURL->host() : url.host();
    bool changed = false;
    for (const HTTPCookie& c : cookies) {
        if (policy == HTTPCookieAcceptPolicy::OnlyFromMainDocumentDomain &&
            !HTTPCookie::domainMatches(mainHost, c.domain()))
            continue;
        storeLocked(c, changed);
    }
    pruneLocked(changed);
    if (changed) saveLocked();
}

void HTTPCookieStorage::deleteCookie(const HTTPCookie& cookie) {
    std::lock_guard lock(mutex_);
    // Found by identity alone, so value and expiry need not match; the file is rewritten only if
    // the removed cookie was persistent.
    auto it = std::find_if(cookies_.begin(), cookies_.end(), [&](const HTTPCookie& c) { return c.sameIdentity(cookie); });
    if (it == cookies_.end()) return;
    const bool persistent = persists(*it);
    cookies_.erase(it);
    if (persistent) saveLocked();
}

void HTTPCookieStorage::removeAllCookies() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
    // Always saves, writing an empty cookie list even if the jar was already empty.
    saveLocked();
}

// Reads at most kMaxFileBytes; a missing file is a quiet start, other read failures are logged,
// and either way the jar starts empty.
void HTTPCookieStorage::load() {
    if (!file_) return;
    ns::FileRead met = ns::FileRead::Failed;
    auto text = ns::readHomeFile(*file_, kMaxFileBytes, &met);
    if (!text) {
        if (met != ns::FileRead::Missing)
            ns::Log::warning(kCookieStorageLogCategory,
                             std::string("cookie file ") + ns::describe(met) + ", starting with no cookies");
        // A folder there would fail every save, met again at every start.
        ns::moveFolderOutOfFilesPlace(*file_, kCookieStorageLogCategory);
        return;
    }
    std::string error;
    auto root = ns::Value::fromJSON(*text, &error);
    const ns::Value* list = root ? root->find("cookies") : nullptr;
    // Unparsable JSON or a missing cookies list leaves the file as it is until the next save
    // replaces it.
    if (!list || !list->isArray()) {
        ns::Log::warning(kCookieStorageLogCategory, "cookie file unreadable, starting with no cookies");
        return;
    }
    const ns::Date now = ns::Date::now();
    bool keptOutFound = false;
    for (const ns::Value& record : *list->getArray()) {
        auto cookie = cookieOfRecord(record);
        if (!cookie || cookie->isExpired(now)) continue;
        if (!persists(*cookie)) {
            // Only a persistent cookie under a kept-out name triggers a rewrite; a record without
            // expiry loads as a session cookie, which persists() also refuses, and is dropped
            // quietly.
            keptOutFound = keptOutFound || !cookie->isSessionOnly();
            continue;
        }
        bool ignored = false;
        // storeLocked applies replacement and bounds, so a later record of the same identity wins;
        // the flag is ignored because the file already holds these cookies.
        storeLocked(*cookie, ignored);
    }
    if (keptOutFound) {
        ns::Log::info(kCookieStorageLogCategory,
                      "the cookie file held a cookie kept elsewhere; written again without it");
        saveLocked();
    }
}

// The persistent cookies' records, within what load() reads back: the
// newest first when they do not all fit.
ns::Array HTTPCookieStorage::recordsThatFit() const {
    constexpr std::size_t kFileFields = 64;  // the file's own fields, with room to spare
    // Parallel vectors: each record's JSON length plus one for its comma, and its creation date,
    // for the trimming below.
    std::vector<ns::Value> records;
    std::vector<std::size_t> bytes;
    std::vector<ns::Date> created;
    const ns::Date now = ns::Date::now();
    std::size_t total = kFileFields;
    for (const HTTPCookie& c : cookies_) {
        if (!persists(c) || c.isExpired(now)) continue;
        records.push_back(recordOf(c));
        bytes.push_back(records.back().toJSON().size() + 1);  // and its comma
        created.push_back(c.creationDate());
        total += bytes.back();
    }
    std::vector<bool> keep(records.size(), true);
    // Over the limit, records are taken newest first while they fit, and a smaller, older record
    // can still fit after a larger one was left out. With room for 250 bytes past the file fields
    // and records of 100 bytes each, the two newest stay and the third is left out.
    if (total > kMaxFileBytes) {
        std::vector<std::size_t> newestFirst(records.size());
        std::iota(newestFirst.begin(), newestFirst.end(), std::size_t{0});
        std::stable_sort(newestFirst.begin(), newestFirst.end(),
                         [&](std::size_t a, std::size_t b) { return created[a] > created[b]; });
        std::size_t kept = kFileFields, left = 0;
        for (std::size_t i : newestFirst) {
            keep[i] = kept + bytes[i] <= kMaxFileBytes;
            if (keep[i]) kept += bytes[i];
            else ++left;
        }
        ns::Log::warning(kCookieStorageLogCategory, "the cookie file keeps the newest cookies; " + std::to_string(left) +
                                                        " older ones last until the program ends");
    }
    ns::Array fitting;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (keep[i]) fitting.push_back(std::move(records[i]));
    return fitting;
}

void HTTPCookieStorage::saveLocked() const {
    if (!file_) return;
    ns::Value root;
    root.set("version", kFileVersion);
    root.set("cookies", recordsThatFit());
    std::error_code ec;
    ns::createPrivateDirectories(file_->parent_path(), ec);
    // Login cookies are credentials: owner-only, like the keychain file.
    const bool written = !ec && ns::writeFileAtomically(*file_, root.toJSON(), 0600);
    if (!written) ns::Log::error(kCookieStorageLogCategory, "could not write the cookie file");
    // The teller hears every outcome, success included.
    saveFailures().saved(*file_, written);
}

// One handler for every instance, as the teller is process-wide.
void HTTPCookieStorage::setSaveFailureHandler(std::function<void(const std::filesystem::path& file)> handler) {
    saveFailures().setHandler(std::move(handler));
}

}  // namespace net
