/*
 * Runs URL session tasks. A session makes each task and keeps it only weakly, while the task holds
 * the session until it finishes. A task's first resume() schedules begin() on the delegate queue.
 * begin() fills in configuration defaults, consults the URL cache by policy and hands the request
 * to send(), which adds jar cookies and starts an engine transfer whose Bridge tags every callback
 * with the current hop. handleResponse, handleData and handleComplete drop callbacks from older
 * hops, store cookies, offer https trust challenges, follow redirects through a new send(), and
 * pass the reply to the delegate, completion handler, cache or download file. finish() ends a task
 * once and tells the session, which reports invalidation when no task remains.
 */
#include "net/URLSession.h"

#include "net/CancelReason.h"
#include "net/URLError.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <exception>
#include <random>
#include <utility>

#include "foundation/Calendar.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "net/Guarded.h"

namespace net {

namespace {

// Task identifiers are unique across all sessions of the process and start at 1. fetch_add keeps
// them distinct when tasks are made on several threads.
std::atomic<std::uint64_t> nextTaskId{1};

// Every call out to delegates, caches, handlers and observers goes through detail::guarded, with a
// message that names the call.
template <class F>
void guardedSessionCall(const char* what, F&& f) {
    detail::guarded("session delegate threw in ", what, "", std::forward<F>(f));
}

using detail::urlError;

// The same code serves an explicit cancel() and a session that is gone or invalidated before the
// task could run.
ns::Error cancelledError(const ns::URL& url) { return urlError(ns::kURLErrorCancelled, "cancelled", url); }

ns::Error challengeRejectedError(const ns::URL& url) {
    // Starts from the plain cancellation's userInfo so the message and failing address match it.
    // The added reason key lets an owner tell a rejected trust challenge from its own cancel().
    ns::Dictionary info = cancelledError(url).userInfo();
    info[kURLErrorCancelledReasonKey] = ns::Value(kURLErrorCancelledReasonChallengeRejected);
    return ns::Error(ns::kURLErrorDomain, ns::kURLErrorCancelled, std::move(info));
}

ns::Error bodyTooLargeError(std::int64_t limit, const ns::URL& url) {
    // The limit is shown in KiB, rounded down: 5,000,000 bytes reads as 4882 KiB.
    return urlError(kURLErrorDataLengthExceedsMaximum,
                    "The reply is larger than this request allows (" + std::to_string(limit / 1024) + " KiB).", url);
}

std::string lowerSessionText(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

int effectivePort(const ns::URL& url) {
    if (auto p = url.port()) return *p;
    return url.scheme() == "https" ? 443 : 80;
}

bool sameOrigin(const ns::URL& a, const ns::URL& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() && effectivePort(a) == effectivePort(b);
}

std::string headerLower(const HTTPHeaders& headers, std::string_view name) {
    // Absent fields give an empty string, so callers can search for substrings without a null
    // check.
    auto v = headers.value(name);
    return v ? lowerSessionText(*v) : std::string();
}

// The seconds of a "max-age" directive, absent without one.
std::optional<double> maxAge(const std::string& cacheControl) {
    // The first "max-age" anywhere in the text counts. Example: "public, max-age=600" skips the
    // "=" and reads 600. "max-age=abc" has no digits and gives nothing.
    auto pos = cacheControl.find("max-age");
    if (pos == std::string::npos) return std::nullopt;
    // 7 is the length of "max-age".
    pos += 7;
    while (pos < cacheControl.size() && (cacheControl[pos] == ' ' || cacheControl[pos] == '=')) ++pos;
    std::size_t end = pos;
    while (end < cacheControl.size() && std::isdigit(static_cast<unsigned char>(cacheControl[end]))) ++end;
    if (end == pos) return std::nullopt;
    return std::stod(cacheControl.substr(pos, end - pos));
}

bool requestForbidsCachedAnswer(const URLRequest& request) {
    const std::string cc = headerLower(request.allHTTPHeaderFields(), "Cache-Control");
    const std::string pragma = headerLower(request.allHTTPHeaderFields(), "Pragma");
    auto age = maxAge(cc);
    return cc.find("no-cache") != std::string::npos || cc.find("no-store") != std::string::npos ||
           (age && *age <= 0) || pragma.find("no-cache") != std::string::npos;
}

// HTTP freshness of a stored response at `now`: its age (from its Date and
// Age fields) below its lifetime (max-age, else Expires, else a tenth of
// the time since Last-Modified).
bool isFresh(const CachedURLResponse& cached, ns::Date now) {
    const HTTPHeaders& h = cached.response().allHeaderFields();
    const std::string cc = headerLower(h, "Cache-Control");
    if (cc.find("no-cache") != std::string::npos || cc.find("no-store") != std::string::npos) return false;
    auto dateText = h.value("Date");
    auto date = dateText ? ns::DateFormat::parseHTTPDate(*dateText) : std::nullopt;
    // Without a parsable Date the age can't be known, so the response counts as stale.
    if (!date) return false;
    // A Date in the future gives an age of 0, not a negative one.
    double age = std::max(0.0, now.timeIntervalSince(*date));
    if (auto ageText = h.value("Age")) {
        // An unparsable Age field is ignored; it does not make the response stale.
        try {
            age += std::max(0.0, std::stod(*ageText));
        } catch (...) {
        }
    }
    double lifetime = 0;
    if (auto m = maxAge(cc)) {
        lifetime = *m;
    } else if (auto expiresText = h.value("Expires")) {
        auto expires = ns::DateFormat::parseHTTPDate(*expiresText);
        // An unparsable Expires gives a lifetime of 0, and an Expires earlier than Date gives a
        // negative one; both mean stale.
        lifetime = expires ? expires->timeIntervalSince(*date) : 0;
    } else if (auto lastModifiedText = h.value("Last-Modified")) {
        auto lastModified = ns::DateFormat::parseHTTPDate(*lastModifiedText);
        // Example: Date is 10:00 and Last-Modified is 00:00 the same day, with no max-age or
        // Expires. The lifetime is 0.1 × 36000 s = 3600 s, so the response stops being fresh at
        // 11:00.
        if (lastModified && *lastModified < *date) lifetime = 0.1 * date->timeIntervalSince(*lastModified);
    }
    // The comparison is strict, so a lifetime of 0 is never fresh.
    return age < lifetime;
}

bool hasValidator(const CachedURLResponse& cached) {
    const HTTPHeaders& h = cached.response().allHeaderFields();
    // Either validator allows a conditional request. A stale entry with neither is simply fetched
    // again.
    return h.contains("ETag") || h.contains("Last-Modified");
}

bool isCacheableResponse(const URLRequest& request, const HTTPURLResponse& response) {
    // Only GET replies are stored, and only without no-store on either side. The listed statuses
    // are stored by default; 302 and 307 need an explicit max-age or Expires.
    if (request.httpMethod() != "GET") return false;
    if (headerLower(request.allHTTPHeaderFields(), "Cache-Control").find("no-store") != std::string::npos) return false;
    const std::string cc = headerLower(response.allHeaderFields(), "Cache-Control");
    if (cc.find("no-store") != std::string::npos) return false;
    switch (response.statusCode()) {
        case 200: case 203: case 204: case 300: case 301: case 308:
        case 404: case 405: case 410: case 414: case 501:
            return true;
        case 302: case 307:
            return maxAge(cc).has_value() || response.allHeaderFields().contains("Expires");
        default:
            return false;
    }
}

// Creates a new file that only this user can read, in the temporary folder, and returns its path
// with `file` open for writing; an empty path means failure. O_EXCL makes an existing name fail,
// so a fresh random name is tried, up to 8 times.
std::filesystem::path makeDownloadFile(std::FILE*& file) {
    std::error_code ec;
    const auto folder = ns::Paths::temporary();
    // A failure here is not checked; open then fails on every attempt and the loop gives up.
    ns::createPrivateDirectories(folder, ec);
    std::random_device rd;
    for (int attempt = 0; attempt < 8; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "download-%08x%08x.tmp", rd(), rd());
        const auto path = folder / name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) continue;
        file = ::fdopen(fd, "wb");
        // When the descriptor can't become a FILE, the new file is removed and no further names
        // are tried.
        if (!file) {
            ::close(fd);
            std::filesystem::remove(path, ec);
            return {};
        }
        return path;
    }
    return {};
}

}  // namespace

// MARK: - Configuration

std::shared_ptr<HTTPCookieStorage> URLSessionConfiguration::httpCookieStorage() const {
    // An explicitly set storage wins, even a null one; storageSet_ tells a chosen null from an
    // unset value. The URL cache below works the same way.
    return storageSet_ ? storage_ : HTTPCookieStorage::shared();
}

void URLSessionConfiguration::setHTTPCookieStorage(std::shared_ptr<HTTPCookieStorage> storage) {
    storage_ = std::move(storage);
    storageSet_ = true;
}

std::shared_ptr<URLCache> URLSessionConfiguration::urlCache() const { return cacheSet_ ? cache_ : URLCache::shared(); }

void URLSessionConfiguration::setURLCache(std::shared_ptr<URLCache> cache) {
    cache_ = std::move(cache);
    cacheSet_ = true;
}

// MARK: - Delegate defaults

URLSessionChallengeReply URLSessionDelegate::didReceiveChallenge(URLSession&, const URLAuthenticationChallenge&) {
    // The task fails the load only on CancelAuthenticationChallenge or RejectProtectionSpace, so
    // this default reply lets the load go on.
    return {};
}
void URLSessionDelegate::didBecomeInvalid(URLSession&, const std::optional<ns::Error>&) {}
std::optional<URLRequest> URLSessionDelegate::willPerformHTTPRedirection(URLSession&, URLSessionTask&,
                                                                         const HTTPURLResponse&,
                                                                         const URLRequest& newRequest) {
    // The defaults follow every redirect as proposed, allow every response and cache what is
    // proposed.
    return newRequest;
}
void URLSessionDelegate::didCompleteWithError(URLSession&, URLSessionTask&, const std::optional<ns::Error>&) {}
URLSessionResponseDisposition URLSessionDelegate::didReceiveResponse(URLSession&, URLSessionDataTask&,
                                                                     const HTTPURLResponse&) {
    return URLSessionResponseDisposition::Allow;
}
void URLSessionDelegate::didReceiveData(URLSession&, URLSessionDataTask&, const ns::Data&) {}
std::optional<CachedURLResponse> URLSessionDelegate::willCacheResponse(URLSession&, URLSessionDataTask&,
                                                                       const CachedURLResponse& proposed) {
    return proposed;
}
void URLSessionDelegate::didFinishDownloadingToURL(URLSession&, URLSessionDownloadTask&, const std::filesystem::path&) {}
void URLSessionDelegate::didWriteData(URLSession&, URLSessionDownloadTask&, std::int64_t, std::int64_t, std::int64_t) {}

// MARK: - Task

struct URLSessionTask::Bridge : TransferHandler {
    // Held weakly, so a transfer that outlives its task does not keep it alive; callbacks for a
    // task that is gone are dropped.
    std::weak_ptr<URLSessionTask> task;
    // The task's hop_ when this transfer started. Each handler drops callbacks whose hop no longer
    // matches, so a replaced transfer's late events are ignored.
    std::uint64_t hop = 0;

    void transferDidReceiveResponse(const HTTPURLResponse& response) override {
        if (auto t = task.lock()) t->handleResponse(hop, response);
    }
    void transferDidReceiveData(const ns::Data& data) override {
        if (auto t = task.lock()) t->handleData(hop, data);
    }
    void transferDidComplete(const std::optional<ns::Error>& error) override {
        if (auto t = task.lock()) t->handleComplete(hop, error);
    }
};

// Both requests start the same; send() replaces currentRequest_ with each request it actually
// sends.
URLSessionTask::URLSessionTask(Kind kind, std::uint64_t id, URLRequest request, std::weak_ptr<URLSession> session)
    : kind_(kind), id_(id), session_(std::move(session)), originalRequest_(request), currentRequest_(std::move(request)) {}

// Closes and deletes a download file that finish() did not already remove, for a task destroyed
// without finishing.
URLSessionTask::~URLSessionTask() {
    if (downloadFile_) std::fclose(downloadFile_);
    if (!downloadPath_.empty()) {
        std::error_code ec;
        std::filesystem::remove(downloadPath_, ec);
    }
}

std::shared_ptr<URLSessionTask> URLSessionTask::self() {
    // Narrows shared_from_this to this class; it works only while a shared_ptr owns the task,
    // which makeTask arranges.
    return std::static_pointer_cast<URLSessionTask>(shared_from_this());
}

std::optional<ns::Value> URLSessionTask::valueForKey(std::string_view key) const {
    if (key == "taskIdentifier") return ns::Value(static_cast<long long>(id_));
    // The state is given as its integer value, and unknown keys give nothing.
    if (key == "state") return ns::Value(static_cast<int>(state()));
    if (key == "taskDescription") return ns::Value(taskDescription());
    if (key == "originalURL") return ns::Value(originalRequest().url().absoluteString());
    if (key == "currentURL") return ns::Value(currentRequest().url().absoluteString());
    return std::nullopt;
}

URLRequest URLSessionTask::originalRequest() const {
    // The getters copy under mutex_, because the owner may call them from any thread while the
    // delegate queue updates the fields.
    std::lock_guard lock(mutex_);
    return originalRequest_;
}

URLRequest URLSessionTask::currentRequest() const {
    std::lock_guard lock(mutex_);
    return currentRequest_;
}

std::optional<HTTPURLResponse> URLSessionTask::response() const {
    std::lock_guard lock(mutex_);
    return response_;
}

URLSessionTaskState URLSessionTask::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::optional<ns::Error> URLSessionTask::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::int64_t URLSessionTask::countOfBytesReceived() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::int64_t URLSessionTask::countOfBytesExpectedToReceive() const {
    std::lock_guard lock(mutex_);
    return expected_;
}

std::string URLSessionTask::taskDescription() const {
    std::lock_guard lock(mutex_);
    return description_;
}

void URLSessionTask::setTaskDescription(std::string text) {
    std::lock_guard lock(mutex_);
    description_ = std::move(text);
}

bool URLSessionTask::isLive() const {
    std::lock_guard lock(mutex_);
    // A task suspended before its first resume is not live, and neither is one that is canceling
    // or completed.
    return state_ == URLSessionTaskState::Running || (state_ == URLSessionTaskState::Suspended && started_);
}

std::shared_ptr<URLSessionDelegate> URLSessionTask::delegate() const {
    auto session = session_.lock();
    return session ? session->delegate() : nullptr;
}

// Only a suspended task resumes. The first resume marks the task started, registers it as running,
// posts the resume notification and queues begin(). Later resumes only resume the paused engine
// transfer, after the lock is released.
void URLSessionTask::resume() {
    bool begin = false;
    CurlEngine::TransferId resumeTransfer = 0;
    auto session = session_.lock();
    {
        std::lock_guard lock(mutex_);
        if (state_ != URLSessionTaskState::Suspended) return;
        state_ = URLSessionTaskState::Running;
        if (!started_) {
            started_ = true;
            begin = true;
        } else {
            resumeTransfer = transfer_;
        }
    }
    // resumeTransfer is 0 while begin() is still queued; send() then starts the transfer unpaused,
    // because the state is already Running.
    if (resumeTransfer && session) session->configuration().engine().resume(resumeTransfer);
    if (!begin) return;
    auto me = self();
    if (session) session->taskDidStart(me);
    ns::NotificationCenter::defaultCenter().post(
        ns::Notification{kURLSessionTaskDidResumeNotification, this, ns::Value(ns::ObjectPtr(me)), {}});
    // begin() runs on the delegate queue, not on the caller's thread.
    queue_->async([me] { me->begin(); });
}

// A suspend that comes before any transfer exists is still honoured: send() sees the Suspended
// state and starts the new transfer paused.
void URLSessionTask::suspend() {
    CurlEngine::TransferId transfer = 0;
    {
        std::lock_guard lock(mutex_);
        if (state_ != URLSessionTaskState::Running) return;
        state_ = URLSessionTaskState::Suspended;
        transfer = transfer_;
    }
    if (auto session = session_.lock(); session && transfer) session->configuration().engine().pause(transfer);
}

// Cancelling is one-way. The state becomes Canceling at once, and the transfer is cancelled and
// zeroed so stopTransfer and handleComplete find nothing to cancel. A second cancel, or one after
// completion, does nothing.
void URLSessionTask::cancel() {
    CurlEngine::TransferId transfer = 0;
    ns::URL url;
    {
        std::lock_guard lock(mutex_);
        if (state_ == URLSessionTaskState::Canceling || state_ == URLSessionTaskState::Completed) return;
        state_ = URLSessionTaskState::Canceling;
        transfer = transfer_;
        transfer_ = 0;
        url = currentRequest_.url();
    }
    auto session = session_.lock();
    if (transfer && session) session->configuration().engine().cancel(transfer);
    auto me = self();
    // Queued, not called here, so finish and its delegate messages run on the delegate queue even
    // when cancel comes from another thread.
    queue_->async([me, url] { me->finish(cancelledError(url)); });
}

// Detaches and cancels the current transfer without touching the state; used before a redirect's
// new send and when the task fails.
void URLSessionTask::stopTransfer() {
    CurlEngine::TransferId transfer = 0;
    {
        std::lock_guard lock(mutex_);
        transfer = transfer_;
        transfer_ = 0;
    }
    auto session = session_.lock();
    if (transfer && session) session->configuration().engine().cancel(transfer);
}

void URLSessionTask::fail(ns::Error error) {
    stopTransfer();
    finish(std::move(error));
}

// Builds the request that is actually sent: session defaults fill only what the request left
// unset, the cache is consulted by policy, and a stale entry that has a validator makes the
// request conditional.
void URLSessionTask::begin() {
    auto session = session_.lock();
    if (!isLive()) return;  // cancelled before it began: cancel() reports it
    URLRequest request = originalRequest();
    if (!session || session->isInvalidated()) {
        finish(cancelledError(request.url()));
        return;
    }
    const URLSessionConfiguration& config = session->configuration();
    // Additional headers never override a field the request already has.
    for (const auto& [name, value] : config.httpAdditionalHeaders()) {
        if (!request.allHTTPHeaderFields().contains(name)) request.setValue(value, name);
    }
    // A time-out or policy still at its default counts as unset and takes the configuration's
    // value, so a request explicitly set to 60 s gets the configured time-out as well.
    if (request.timeoutInterval() == URLRequest::kDefaultTimeout)
        request.setTimeoutInterval(config.timeoutIntervalForRequest());
    if (request.cachePolicy() == URLRequestCachePolicy::UseProtocolCachePolicy)
        request.setCachePolicy(config.requestCachePolicy());
    const URLRequestCachePolicy policy = request.cachePolicy();

    auto cache = config.urlCache();
    // Only GET consults the cache, and neither reload policy does.
    if (cache && request.httpMethod() == "GET" && policy != URLRequestCachePolicy::ReloadIgnoringLocalCacheData &&
        policy != URLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData) {
        std::optional<CachedURLResponse> cached;
        guardedSessionCall("cachedResponseForRequest", [&] { cached = cache->cachedResponseForRequest(request); });
        switch (policy) {
            // This policy never uses the network: a miss fails with kURLErrorResourceUnavailable.
            case URLRequestCachePolicy::ReturnCacheDataDontLoad:
                if (cached) serveFromCache(*cached);
                else finish(urlError(ns::kURLErrorResourceUnavailable, "resource unavailable", request.url()));
                return;
            case URLRequestCachePolicy::ReturnCacheDataElseLoad:
                if (cached) {
                    serveFromCache(*cached);
                    return;
                }
                break;
            case URLRequestCachePolicy::UseProtocolCachePolicy:
                // A fresh entry is served unless the request forbids it. A stale entry with ETag
                // or Last-Modified is kept for revalidation; otherwise the request goes out plain.
                if (cached && !requestForbidsCachedAnswer(request)) {
                    if (isFresh(*cached, ns::Date::now())) {
                        serveFromCache(*cached);
                        return;
                    }
                    if (hasValidator(*cached)) revalidating_ = cached;
                }
                break;
            case URLRequestCachePolicy::ReloadRevalidatingCacheData:
                // This policy revalidates every entry that has a validator, fresh or not.
                if (cached && hasValidator(*cached)) revalidating_ = cached;
                break;
            default:
                break;
        }
    }
    if (revalidating_) {
        const HTTPHeaders& fields = request.allHTTPHeaderFields();
        // Example: the stored reply has both ETag and Last-Modified, so both If-None-Match and
        // If-Modified-Since are added, and a 304 then answers with the stored reply.
        if (!fields.contains("If-None-Match") && !fields.contains("If-Modified-Since")) {
            const HTTPHeaders& stored = revalidating_->response().allHeaderFields();
            if (auto etag = stored.value("ETag")) request.setValue(*etag, "If-None-Match");
            if (auto modified = stored.value("Last-Modified")) request.setValue(*modified, "If-Modified-Since");
            // Marks the conditionals as the task's own, so handleResponse strips them from any
            // redirect.
            addedConditionals_ = true;
        } else {
            revalidating_.reset();  // the caller's own conditional request: its 304 is the answer
        }
    }
    send(std::move(request));
}

// Starts one hop. Jar cookies are added only when the request carries no Cookie field of its own,
// and hop_ advances so callbacks from earlier transfers are dropped. The engine transfer starts
// under the lock.
void URLSessionTask::send(URLRequest request) {
    auto session = session_.lock();
    if (!session) {
        finish(cancelledError(request.url()));
        return;
    }
    const URLSessionConfiguration& config = session->configuration();
    // Reset on each hop. It records whether the Cookie field now on the request came from the jar,
    // so handleResponse drops that field on a redirect.
    cookieFromJar_ = false;
    if (config.httpShouldSetCookies() && request.httpShouldHandleCookies() &&
        !request.allHTTPHeaderFields().contains("Cookie")) {
        if (auto jar = config.httpCookieStorage()) {
            const HTTPHeaders fields = HTTPCookie::requestHeaderFieldsWithCookies(jar->cookiesForURL(request.url()));
            if (auto cookie = fields.value("Cookie")) cookieFromJar_ = request.setValue(*cookie, "Cookie");
        }
    }
    ++hop_;
    // Each hop gets its own trust challenge on its first https response.
    challenged_ = false;
    auto bridge = std::make_shared<Bridge>();
    bridge->task = self();
    bridge->hop = hop_;
    std::lock_guard lock(mutex_);
    // A task cancelled or completed meanwhile starts no transfer. Holding the lock makes this
    // check and the setting of transfer_ one step with respect to cancel().
    if (!(state_ == URLSessionTaskState::Running || state_ == URLSessionTaskState::Suspended)) return;
    // Only an unset total time-out takes the configuration's resource time-out; a positive value
    // on the request wins.
    if (request.totalTimeoutInterval() <= 0) request.setTotalTimeoutInterval(config.timeoutIntervalForResource());
    currentRequest_ = request;
    transfer_ = config.engine().start(request, bridge, queue_);
    // A suspend that came between resume and this send left the state Suspended, so the new
    // transfer starts paused.
    if (state_ == URLSessionTaskState::Suspended) config.engine().pause(transfer_);
}

// Order of steps: stale hops and dead tasks are dropped, cookies are stored, the https challenge
// is asked once per hop, a 304 to a revalidation answers from the cache, a redirect is followed or
// refused, and anything else is delivered.
void URLSessionTask::handleResponse(std::uint64_t hop, const HTTPURLResponse& response) {
    if (hop != hop_ || !isLive()) return;
    auto session = session_.lock();
    if (!session) {
        fail(cancelledError(response.url()));
        return;
    }
    const URLSessionConfiguration& config = session->configuration();
    const URLRequest current = currentRequest();

    // Cookies of every response, redirects included.
    if (config.httpShouldSetCookies() && current.httpShouldHandleCookies() &&
        config.httpCookieAcceptPolicy() != HTTPCookieAcceptPolicy::Never) {
        if (auto jar = config.httpCookieStorage()) {
            auto cookies = HTTPCookie::cookiesWithResponseHeaderFields(response, current.url());
            if (!cookies.empty()) jar->setCookies(cookies, current.url(), std::nullopt, config.httpCookieAcceptPolicy());
        }
    }

    // The challenge names the host and effective port of the current request. Any disposition
    // other than cancel or reject lets the load go on.
    if (current.url().scheme() == "https" && !challenged_) {
        challenged_ = true;
        URLAuthenticationChallenge challenge;
        challenge.protectionSpace.host = current.url().host();
        challenge.protectionSpace.port = effectivePort(current.url());
        challenge.protectionSpace.protocol = "https";
        challenge.protectionSpace.serverTrust =
            std::make_shared<ServerTrust>(challenge.protectionSpace.host, challenge.protectionSpace.port);
        URLSessionChallengeReply reply;
        if (auto d = delegate()) guardedSessionCall("didReceiveChallenge", [&] { reply = d->didReceiveChallenge(*session, challenge); });
        // The delegate may have cancelled the task from inside the challenge.
        if (!isLive()) return;
        if (reply.disposition == URLSessionAuthChallengeDisposition::CancelAuthenticationChallenge ||
            reply.disposition == URLSessionAuthChallengeDisposition::RejectProtectionSpace) {
            fail(challengeRejectedError(current.url()));
            return;
        }
    }

    // A 304 to a request the task made conditional delivers the stored response instead. The
    // stored body follows at completion, and handleData drops the 304's own body.
    if (revalidating_ && response.statusCode() == 304) {
        notModified_ = true;
        // A reply served from the stored entry is not stored again.
        cacheEligible_ = false;
        deliverResponse(revalidating_->response());
        return;
    }
    // Any other status discards the stored entry, which then answers nothing.
    revalidating_.reset();

    if (response.isRedirect()) {
        std::optional<ns::URL> target;
        // A Location that doesn't resolve leaves target empty, and the redirect response itself is
        // delivered as the answer.
        if (auto location = response.valueForHTTPHeaderField("Location")) target = current.url().resolve(*location);
        if (target) {
            URLRequest proposed = current;
            proposed.setURL(*target);
            if (cookieFromJar_) proposed.setValue(std::nullopt, "Cookie");  // the jar's cookies for the new address
            if (addedConditionals_) {
                proposed.setValue(std::nullopt, "If-None-Match");
                proposed.setValue(std::nullopt, "If-Modified-Since");
                addedConditionals_ = false;
            }
            const int status = response.statusCode();
            // Example: a POST answered with 302 becomes a GET without body, Content-Type or
            // Content-Length. A HEAD answered with 303 stays HEAD, and a PUT answered with 301
            // keeps its method and body.
            if ((status == 303 && proposed.httpMethod() != "HEAD") ||
                ((status == 301 || status == 302) && proposed.httpMethod() == "POST")) {
                proposed.setHTTPMethod("GET");
                proposed.setHTTPBody({});
                proposed.setValue(std::nullopt, "Content-Type");
                proposed.setValue(std::nullopt, "Content-Length");
            }
            const bool leavesOrigin = !sameOrigin(current.url(), *target);
            if (leavesOrigin) {
                proposed.setValue(std::nullopt, "Cookie");
                proposed.setValue(std::nullopt, "Authorization");
            }
            // The delegate may change the request, or return nothing; the redirect response is
            // then delivered as the answer.
            std::optional<URLRequest> next = proposed;
            if (auto d = delegate()) {
                guardedSessionCall("willPerformHTTPRedirection",
                        [&] { next = d->willPerformHTTPRedirection(*session, *this, response, proposed); });
            }
            if (!isLive()) return;
            if (next) {
                // A redirect from https to http is refused even when the delegate asked for it.
                if (current.url().scheme() == "https" && next->url().scheme() == "http") {
                    fail(urlError(kURLErrorAppTransportSecurityRequiresSecureConnection,
                                  "A redirect from https to http was refused.", next->url()));
                    return;
                }
                // admit() refuses schemes other than http and https and the hop after kMaxHops;
                // otherwise it records the hop.
                if (auto refused = redirects_.admit(next->url())) {
                    fail(*refused);
                    return;
                }
                // Credentials never follow a redirect to another origin,
                // whoever put them on the request.
                if (!sameOrigin(current.url(), next->url())) {
                    next->setValue(std::nullopt, "Cookie");
                    next->setValue(std::nullopt, "Authorization");
                }
                // The old transfer is cancelled before the new one starts; its late callbacks
                // carry the old hop and are ignored.
                stopTransfer();
                send(std::move(*next));
                return;
            }
        }
    }

    // Only data tasks with a cache configured are eligible; offerToCache reads this flag again at
    // completion.
    cacheEligible_ = kind_ == Kind::Data && config.urlCache() && isCacheableResponse(current, response);
    deliverResponse(response);
}

// Stores the response and its expected length and checks the advertised length against the cap.
// For data tasks without a handler it asks the delegate whether to go on; for downloads it opens
// the file. The result is whether the task is still live, so callers stop after a failure or
// cancel.
bool URLSessionTask::deliverResponse(const HTTPURLResponse& response) {
    {
        std::lock_guard lock(mutex_);
        response_ = response;
        expected_ = response.expectedContentLength();
    }
    auto session = session_.lock();
    // An unknown length of -1 passes here; the cap is then checked as data arrives.
    if (session && response.expectedContentLength() > session->configuration().maximumBodyBytes()) {
        fail(bodyTooLargeError(session->configuration().maximumBodyBytes(), response.url()));
        return false;
    }
    if (kind_ == Kind::Data && !usesHandler_) {
        auto d = delegate();
        if (d && session) {
            auto disposition = URLSessionResponseDisposition::Allow;
            guardedSessionCall("didReceiveResponse", [&] {
                disposition = d->didReceiveResponse(*session, static_cast<URLSessionDataTask&>(*this), response);
            });
            // Cancelling goes through cancel(), so the finish with kURLErrorCancelled comes later
            // on the queue.
            if (disposition == URLSessionResponseDisposition::Cancel) {
                cancel();
                return false;
            }
        }
    }
    // The file is created once, at the first response that gets this far.
    if (kind_ == Kind::Download && !downloadFile_) {
        downloadPath_ = makeDownloadFile(downloadFile_);
        if (downloadPath_.empty()) {
            fail(urlError(kURLErrorCannotCreateFile, "The file could not be created.", response.url()));
            return false;
        }
    }
    return isLive();
}

// Counts the bytes and checks the running total against the cap. Data tasks then append to body_,
// and each piece also goes to the delegate; downloads write to the file instead.
void URLSessionTask::deliverData(const ns::Data& data) {
    // Empty pieces change nothing and reach no delegate.
    if (data.empty()) return;
    std::int64_t total = 0, expected = -1;
    {
        std::lock_guard lock(mutex_);
        received_ += static_cast<std::int64_t>(data.size());
        total = received_;
        expected = expected_;
    }
    auto session = session_.lock();
    if (session && total > session->configuration().maximumBodyBytes()) {
        // Whatever arrived so far goes too: the reply is refused whole.
        ns::Data().swap(body_);
        fail(bodyTooLargeError(session->configuration().maximumBodyBytes(), currentRequest().url()));
        return;
    }
    // Data tasks keep the whole body even when a delegate receives the pieces, because the
    // completion notification, the handler and the cache all read body_.
    if (kind_ == Kind::Data) {
        body_.insert(body_.end(), data.begin(), data.end());
        if (!usesHandler_) {
            if (auto d = delegate(); d && session)
                guardedSessionCall("didReceiveData",
                        [&] { d->didReceiveData(*session, static_cast<URLSessionDataTask&>(*this), data); });
        }
        return;
    }
    // A short write fails the task with kURLErrorCannotCreateFile.
    if (!downloadFile_ || std::fwrite(data.data(), 1, data.size(), downloadFile_) != data.size()) {
        fail(urlError(kURLErrorCannotCreateFile, "The downloaded data could not be written.", currentRequest().url()));
        return;
    }
    if (!usesHandler_) {
        if (auto d = delegate(); d && session)
            guardedSessionCall("didWriteData", [&] {
                d->didWriteData(*session, static_cast<URLSessionDownloadTask&>(*this),
                                static_cast<std::int64_t>(data.size()), total, expected);
            });
    }
}

void URLSessionTask::handleData(std::uint64_t hop, const ns::Data& data) {
    // After a 304 is answered from the cache, the server's bytes are not the reply.
    if (hop != hop_ || !isLive() || notModified_) return;
    deliverData(data);
}

// Stores only a body of the advertised size. Example: Content-Length is 1000 but 900 bytes
// arrived, so nothing is stored; with an unknown length of -1, whatever arrived is stored.
void URLSessionTask::offerToCache() {
    if (!cacheEligible_) return;
    auto session = session_.lock();
    if (!session) return;
    auto cache = session->configuration().urlCache();
    std::optional<HTTPURLResponse> response = this->response();
    if (!cache || !response) return;
    const std::int64_t expected = countOfBytesExpectedToReceive();
    if (expected >= 0 && expected != static_cast<std::int64_t>(body_.size())) return;
    std::optional<CachedURLResponse> store = CachedURLResponse(*response, body_, {}, URLCacheStoragePolicy::Allowed);
    if (!usesHandler_) {
        if (auto d = delegate()) {
            const CachedURLResponse proposed = *store;
            guardedSessionCall("willCacheResponse", [&] {
                store = d->willCacheResponse(*session, static_cast<URLSessionDataTask&>(*this), proposed);
            });
        }
    }
    // Nothing is stored when the delegate returns nothing or the task has stopped being live.
    if (!store || !isLive()) return;
    const URLRequest request = currentRequest();
    guardedSessionCall("storeCachedResponse", [&] { cache->storeCachedResponse(*store, request); });
}

// serveFromCache also calls this, with the current hop. On success a 304 feeds the stored body
// through deliverData, and any other reply is offered to the cache. Downloads flush and close the
// file and report its path before finish runs.
void URLSessionTask::handleComplete(std::uint64_t hop, const std::optional<ns::Error>& error) {
    if (hop != hop_ || !isLive()) return;
    {
        std::lock_guard lock(mutex_);
        // The engine transfer is over; zeroing it keeps cancel() and stopTransfer from cancelling
        // it again.
        transfer_ = 0;
    }
    if (error) {
        finish(error);
        return;
    }
    if (notModified_ && revalidating_) {
        deliverData(revalidating_->data());
    } else {
        offerToCache();
    }
    if (!isLive()) return;
    if (kind_ == Kind::Download) {
        if (downloadFile_ && std::fflush(downloadFile_) != 0) {
            finish(urlError(kURLErrorCannotCreateFile, "The downloaded data could not be written.",
                            currentRequest().url()));
            return;
        }
        // The file is closed before didFinishDownloadingToURL, so the delegate reads a complete
        // file. finish deletes it afterwards, so the delegate has to move or copy it during that
        // call.
        if (downloadFile_) std::fclose(downloadFile_);
        downloadFile_ = nullptr;
        if (!usesHandler_) {
            auto session = session_.lock();
            if (auto d = delegate(); d && session)
                guardedSessionCall("didFinishDownloadingToURL", [&] {
                    d->didFinishDownloadingToURL(*session, static_cast<URLSessionDownloadTask&>(*this), downloadPath_);
                });
        }
    }
    finish(std::nullopt);
}

// Replays a stored reply as if it had arrived: the response, the body in one piece, then
// completion, stopping wherever the task stops being live.
void URLSessionTask::serveFromCache(const CachedURLResponse& cached) {
    cacheEligible_ = false;
    if (!deliverResponse(cached.response())) return;
    deliverData(cached.data());
    if (!isLive()) return;
    handleComplete(hop_, std::nullopt);
}

// Runs once; later calls return at the Completed check. Order of steps: state and error are set,
// the file is closed, the body is dropped on error, the notification is posted, then the handler
// or delegate is called, then the file is removed and the session is told.
void URLSessionTask::finish(std::optional<ns::Error> error) {
    std::shared_ptr<URLSession> hold;
    std::optional<HTTPURLResponse> response;
    {
        std::lock_guard lock(mutex_);
        if (state_ == URLSessionTaskState::Completed) return;
        state_ = URLSessionTaskState::Completed;
        error_ = error;
        transfer_ = 0;
        response = response_;
        // Moving sessionHold_ out keeps the session alive until this call returns; after that only
        // the owners' references keep it.
        hold = std::move(sessionHold_);
    }
    // Keeps the task alive through the callbacks below even when the session and the owner let it
    // go.
    auto me = self();
    if (downloadFile_) {
        std::fclose(downloadFile_);
        downloadFile_ = nullptr;
    }
    auto session = session_.lock();
    // A failed task hands over no partial body, and keeps none.
    if (error) ns::Data().swap(body_);
    // Observers (the request log) hear of the end before the owner does, so
    // the owner's next request is logged after this one.
    {
        // The observers' copy of the body goes once they have it, before
        // the owner parses its own: a reply of megabytes is not held twice.
        ns::Value userInfo;
        if (kind_ == Kind::Data) userInfo.set(kURLSessionTaskResponseDataKey, body_);
        guardedSessionCall("completion notification", [&] {
            ns::NotificationCenter::defaultCenter().post(
                ns::Notification{kURLSessionTaskDidCompleteNotification, this, ns::Value(ns::ObjectPtr(me)), userInfo});
        });
    }
    if (usesHandler_) {
        if (kind_ == Kind::Data && dataHandler_) {
            guardedSessionCall("completion handler", [&] { dataHandler_(body_, response, error); });
        } else if (kind_ == Kind::Download && downloadHandler_) {
            std::optional<std::filesystem::path> location;
            // A download handler gets a path only on success, and the file is deleted once the
            // handler returns.
            if (!error && !downloadPath_.empty()) location = downloadPath_;
            guardedSessionCall("completion handler", [&] { downloadHandler_(location, response, error); });
        }
    } else if (auto d = delegate(); d && session) {
        guardedSessionCall("didCompleteWithError", [&] { d->didCompleteWithError(*session, *this, error); });
    }
    // Dropping the handlers releases whatever they captured.
    dataHandler_ = nullptr;
    downloadHandler_ = nullptr;
    if (!downloadPath_.empty()) {
        std::error_code ec;
        std::filesystem::remove(downloadPath_, ec);
        downloadPath_.clear();
    }
    // This is the last step, because the session may report invalidation once the task is gone.
    if (session) session->taskDidComplete(id_);
}

// MARK: - Session

std::shared_ptr<URLSession> URLSession::shared() {
    // Allocated once and never deleted, so the shared session survives static destruction.
    static auto* session = new std::shared_ptr<URLSession>(
        sessionWithConfiguration(URLSessionConfiguration::defaultSessionConfiguration()));
    return *session;
}

std::shared_ptr<URLSession> URLSession::sessionWithConfiguration(URLSessionConfiguration configuration,
                                                                 std::weak_ptr<URLSessionDelegate> delegate,
                                                                 ns::DispatchQueuePtr delegateQueue) {
    // Without a queue of its own, each session gets a serial one, so its tasks' callbacks run one
    // at a time.
    if (!delegateQueue) delegateQueue = ns::DispatchQueue::serial("net.urlsession.delegate");
    return std::shared_ptr<URLSession>(
        new URLSession(std::move(configuration), std::move(delegate), std::move(delegateQueue)));
}

URLSession::URLSession(URLSessionConfiguration configuration, std::weak_ptr<URLSessionDelegate> delegate,
                       ns::DispatchQueuePtr delegateQueue)
    : configuration_(std::move(configuration)), delegateQueue_(std::move(delegateQueue)), delegate_(std::move(delegate)) {}

URLSession::~URLSession() = default;

template <class T>
std::shared_ptr<T> URLSession::makeTask(const URLRequest& request) {
    // The session holds the task only weakly in tasks_, while the task holds the session through
    // sessionHold_ until finish. running_ holds a started task strongly from its first resume
    // until completion.
    auto task = std::make_shared<T>(nextTaskId.fetch_add(1), request, weak_from_this());
    task->queue_ = delegateQueue_;
    task->sessionHold_ = shared_from_this();
    std::lock_guard lock(mutex_);
    tasks_[task->taskIdentifier()] = task;
    return task;
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTaskWithRequest(const URLRequest& request) {
    return makeTask<URLSessionDataTask>(request);
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTaskWithRequest(const URLRequest& request,
                                                                    DataCompletionHandler handler) {
    auto task = makeTask<URLSessionDataTask>(request);
    if (handler) {
        task->usesHandler_ = true;
        task->dataHandler_ = std::move(handler);
    }
    return task;
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTaskWithURL(const ns::URL& url, DataCompletionHandler handler) {
    return dataTaskWithRequest(URLRequest(url), std::move(handler));
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTaskWithRequest(const URLRequest& request,
                                                                            DownloadCompletionHandler handler) {
    auto task = makeTask<URLSessionDownloadTask>(request);
    if (handler) {
        task->usesHandler_ = true;
        task->downloadHandler_ = std::move(handler);
    }
    return task;
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTaskWithURL(const ns::URL& url,
                                                                        DownloadCompletionHandler handler) {
    return downloadTaskWithRequest(URLRequest(url), std::move(handler));
}

std::shared_ptr<URLSessionDelegate> URLSession::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

bool URLSession::isInvalidated() const {
    std::lock_guard lock(mutex_);
    return invalidated_;
}

std::vector<std::shared_ptr<URLSessionTask>> URLSession::allTasks() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<URLSessionTask>> result;
    for (const auto& [id, weak] : tasks_) {
        // Tasks whose owners have let go are skipped.
        if (auto task = weak.lock()) result.push_back(task);
    }
    return result;
}

// Marks the session invalid and cancels every task. Each cancel's finish reaches taskDidComplete,
// and the last one reports invalidation.
void URLSession::invalidateAndCancel() {
    {
        std::lock_guard lock(mutex_);
        invalidated_ = true;
    }
    for (auto& task : allTasks()) task->cancel();
    checkInvalidated();
}

void URLSession::finishTasksAndInvalidate() {
    {
        std::lock_guard lock(mutex_);
        invalidated_ = true;
    }
    for (auto& task : allTasks()) {
        // Only tasks never started are cancelled; started ones run to their end.
        if (task->state() == URLSessionTaskState::Suspended && !task->isLive()) task->cancel();
    }
    checkInvalidated();
}

void URLSession::taskDidStart(const std::shared_ptr<URLSessionTask>& task) {
    std::lock_guard lock(mutex_);
    running_[task->taskIdentifier()] = task;
}

void URLSession::taskDidComplete(std::uint64_t id) {
    // The strong reference moved into released is destroyed after the lock is dropped, so the
    // task's destructor never runs under mutex_.
    std::shared_ptr<URLSessionTask> released;
    {
        std::lock_guard lock(mutex_);
        tasks_.erase(id);
        if (auto it = running_.find(id); it != running_.end()) {
            released = std::move(it->second);
            running_.erase(it);
        }
    }
    checkInvalidated();
}

// Prunes expired entries first. Once the session is invalidated and no task is left, it reports
// didBecomeInvalid once on the delegate queue and drops the delegate.
void URLSession::checkInvalidated() {
    std::shared_ptr<URLSessionDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        for (auto it = tasks_.begin(); it != tasks_.end();) {
            it = it->second.expired() ? tasks_.erase(it) : std::next(it);
        }
        if (!invalidated_ || invalidationReported_ || !tasks_.empty()) return;
        invalidationReported_ = true;
        delegate = delegate_.lock();
        delegate_.reset();
    }
    if (!delegate) return;
    auto me = shared_from_this();
    delegateQueue_->async([me, delegate] {
        guardedSessionCall("didBecomeInvalid", [&] { delegate->didBecomeInvalid(*me, std::nullopt); });
    });
}

}  // namespace net
