#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/DispatchQueue.h"
#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/Value.h"
#include "net/CurlEngine.h"
#include "net/HTTPCookieStorage.h"
#include "net/HTTPURLResponse.h"
#include "net/URLCache.h"
#include "net/URLConnection.h"
#include "net/URLRequest.h"

namespace net {

// A redirect from https to plain http is refused with this code (the
// platform's transport-security failure).
inline constexpr long kURLErrorAppTransportSecurityRequiresSecureConnection = -1022;
inline constexpr long kURLErrorCannotCreateFile = -3000;

// Posted on the thread that resumed the task (object: the task) and on the
// session's delegate queue when the task completed (object: the task; user
// info kURLSessionTaskResponseDataKey with the body of a data task).
inline constexpr const char* kURLSessionTaskDidResumeNotification = "URLSessionTaskDidResumeNotification";
inline constexpr const char* kURLSessionTaskDidCompleteNotification = "URLSessionTaskDidCompleteNotification";
inline constexpr const char* kURLSessionTaskResponseDataKey = "responseData";

class URLSession;
class URLSessionTask;
class URLSessionDataTask;
class URLSessionDownloadTask;

// A reply larger than its session allows (NSURLErrorDomain).
inline constexpr long kURLErrorDataLengthExceedsMaximum = -1103;

// What the sessions made from it do. Copied into the session when it is
// made.
class URLSessionConfiguration {
public:
    static URLSessionConfiguration defaultSessionConfiguration() { return {}; }

    // Used for requests that keep UseProtocolCachePolicy.
    URLRequestCachePolicy requestCachePolicy() const { return requestCachePolicy_; }
    void setRequestCachePolicy(URLRequestCachePolicy p) { requestCachePolicy_ = p; }

    // Used for requests that keep URLRequest::kDefaultTimeout. An idle
    // time-out, as the engine's: connecting, or no byte for that long.
    ns::TimeInterval timeoutIntervalForRequest() const { return timeout_; }
    void setTimeoutIntervalForRequest(ns::TimeInterval seconds) { timeout_ = seconds; }

    // Every task's bounds, so that no server can hold a task or its memory
    // without end: the whole transfer's time (redirects each start anew),
    // and the body's bytes. A task past either fails (kURLErrorTimedOut,
    // kURLErrorDataLengthExceedsMaximum) and lets go of what it held.
    static constexpr ns::TimeInterval kDefaultResourceTimeout = 120;
    static constexpr std::int64_t kDefaultMaximumBodyBytes = 16LL << 20;
    ns::TimeInterval timeoutIntervalForResource() const { return resourceTimeout_; }
    void setTimeoutIntervalForResource(ns::TimeInterval seconds) { resourceTimeout_ = seconds; }
    std::int64_t maximumBodyBytes() const { return maximumBodyBytes_; }
    void setMaximumBodyBytes(std::int64_t bytes) { maximumBodyBytes_ = bytes; }

    // Added to every request that does not set the field itself.
    const HTTPHeaders& httpAdditionalHeaders() const { return additionalHeaders_; }
    void setHTTPAdditionalHeaders(HTTPHeaders headers) { additionalHeaders_ = std::move(headers); }

    HTTPCookieAcceptPolicy httpCookieAcceptPolicy() const { return acceptPolicy_; }
    void setHTTPCookieAcceptPolicy(HTTPCookieAcceptPolicy p) { acceptPolicy_ = p; }
    // Whether requests carry the jar's cookies and responses fill it (a
    // request can still switch this off for itself).
    bool httpShouldSetCookies() const { return shouldSetCookies_; }
    void setHTTPShouldSetCookies(bool on) { shouldSetCookies_ = on; }

    // The jar: the shared one unless set; nullptr means no jar.
    std::shared_ptr<HTTPCookieStorage> httpCookieStorage() const;
    void setHTTPCookieStorage(std::shared_ptr<HTTPCookieStorage> storage);
    // The cache: the process's shared cache at the time of each request
    // unless set; nullptr means no cache.
    std::shared_ptr<URLCache> urlCache() const;
    void setURLCache(std::shared_ptr<URLCache> cache);

    // The engine that runs the transfers (the process's engine unless set;
    // tests use an engine of their own to try other trust settings).
    CurlEngine& engine() const { return engine_ ? *engine_ : CurlEngine::shared(); }
    void setEngine(CurlEngine* engine) { engine_ = engine; }

private:
    URLRequestCachePolicy requestCachePolicy_ = URLRequestCachePolicy::UseProtocolCachePolicy;
    ns::TimeInterval timeout_ = URLRequest::kDefaultTimeout;
    ns::TimeInterval resourceTimeout_ = kDefaultResourceTimeout;
    std::int64_t maximumBodyBytes_ = kDefaultMaximumBodyBytes;
    HTTPHeaders additionalHeaders_;
    HTTPCookieAcceptPolicy acceptPolicy_ = HTTPCookieAcceptPolicy::OnlyFromMainDocumentDomain;
    bool shouldSetCookies_ = true;
    bool storageSet_ = false, cacheSet_ = false;
    std::shared_ptr<HTTPCookieStorage> storage_;
    std::shared_ptr<URLCache> cache_;
    CurlEngine* engine_ = nullptr;
};

// Server trust. The TLS layer has verified the server's chain and host name
// against the trusted authorities (the system's, or the engine's CA bundle)
// before a challenge is raised; a server that fails that check never gets
// this far (the task fails with a secure-connection error). No per-
// certificate user trust settings exist here.
enum class TrustResult {
    Invalid = 0,
    Proceed = 1,
    Deny = 3,
    Unspecified = 4,
    RecoverableTrustFailure = 5,
    FatalTrustFailure = 6,
    OtherError = 7,
};

class ServerTrust {
public:
    ServerTrust(std::string host, int port) : host_(std::move(host)), port_(port) {}
    const std::string& host() const { return host_; }
    int port() const { return port_; }
    // Unspecified: a valid chain without an explicit user trust setting.
    TrustResult evaluate() const { return TrustResult::Unspecified; }

private:
    std::string host_;
    int port_;
};

inline constexpr const char* kURLAuthenticationMethodServerTrust = "NSURLAuthenticationMethodServerTrust";

struct URLProtectionSpace {
    std::string host;
    int port = 0;
    std::string protocol;  // "https"
    std::string authenticationMethod = kURLAuthenticationMethodServerTrust;
    std::shared_ptr<const ServerTrust> serverTrust;
};

struct URLAuthenticationChallenge {
    URLProtectionSpace protectionSpace;
    int previousFailureCount = 0;
};

class URLCredential {
public:
    static URLCredential credentialForTrust(std::shared_ptr<const ServerTrust> trust) {
        URLCredential c;
        c.trust_ = std::move(trust);
        return c;
    }
    const std::shared_ptr<const ServerTrust>& trust() const { return trust_; }

private:
    std::shared_ptr<const ServerTrust> trust_;
};

enum class URLSessionAuthChallengeDisposition {
    UseCredential = 0,
    PerformDefaultHandling = 1,
    CancelAuthenticationChallenge = 2,
    RejectProtectionSpace = 3,
};

struct URLSessionChallengeReply {
    URLSessionAuthChallengeDisposition disposition = URLSessionAuthChallengeDisposition::PerformDefaultHandling;
    std::optional<URLCredential> credential;
};

enum class URLSessionResponseDisposition { Cancel = 0, Allow = 1 };

// What a session tells its delegate, on the session's delegate queue. The
// session, task, data and download messages of the platform are one class
// here, each with a default body; decisions are returned rather than handed
// to completion blocks. Tasks made with a completion handler get the
// handler instead of the response, data, cache and completion messages;
// challenges and redirects still come here. Exceptions thrown here are
// caught and logged; the task goes on as the default would.
class URLSessionDelegate {
public:
    virtual ~URLSessionDelegate() = default;

    // Server trust, once for every https request a task sends, when its
    // response head has arrived and before anything of it is delivered.
    // Cancel or reject fails the task with kURLErrorCancelled. Default:
    // PerformDefaultHandling.
    virtual URLSessionChallengeReply didReceiveChallenge(URLSession& session, const URLAuthenticationChallenge& challenge);
    // After invalidation, once every task has ended.
    virtual void didBecomeInvalid(URLSession& session, const std::optional<ns::Error>& error);

    // A redirect (301, 302, 303, 307, 308 with a Location). `newRequest` is
    // what the session proposes: the new address, GET without body after
    // 303 and after 301/302 of a POST, and without "Cookie" and
    // "Authorization" when it leaves the origin (scheme, host and port).
    // Return it (or another request) to follow, or nothing to take the
    // redirect response as the answer. A request to another origin loses
    // those headers again whatever is returned; one from https to http is
    // refused (kURLErrorAppTransportSecurityRequiresSecureConnection); more
    // than RedirectChain::kMaxHops fail with kURLErrorHTTPTooManyRedirects.
    // Default: follow.
    virtual std::optional<URLRequest> willPerformHTTPRedirection(URLSession& session, URLSessionTask& task,
                                                                 const HTTPURLResponse& response,
                                                                 const URLRequest& newRequest);
    // The last message of a task: no error when the server answered (any
    // status); kURLErrorCancelled after cancel().
    virtual void didCompleteWithError(URLSession& session, URLSessionTask& task, const std::optional<ns::Error>& error);

    virtual URLSessionResponseDisposition didReceiveResponse(URLSession& session, URLSessionDataTask& task,
                                                             const HTTPURLResponse& response);
    virtual void didReceiveData(URLSession& session, URLSessionDataTask& task, const ns::Data& data);
    // A complete response of a GET about to be stored in the cache: return
    // it, a changed one, or nothing to store nothing. Default: as proposed.
    virtual std::optional<CachedURLResponse> willCacheResponse(URLSession& session, URLSessionDataTask& task,
                                                               const CachedURLResponse& proposed);

    // The body of a download task is in the file at `location`, which is
    // removed when this returns.
    virtual void didFinishDownloadingToURL(URLSession& session, URLSessionDownloadTask& task,
                                           const std::filesystem::path& location);
    virtual void didWriteData(URLSession& session, URLSessionDownloadTask& task, std::int64_t bytesWritten,
                              std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite);
};

enum class URLSessionTaskState { Running = 0, Suspended = 1, Canceling = 2, Completed = 3 };

// One request of a session. Made suspended; resume() sends it. Its messages
// arrive on the session's delegate queue. Can travel in a Value (an error's
// user info names the failed task).
class URLSessionTask : public ns::Object {
public:
    ~URLSessionTask() override;
    std::string className() const override { return "NSURLSessionTask"; }
    std::optional<ns::Value> valueForKey(std::string_view key) const override;

    std::uint64_t taskIdentifier() const { return id_; }
    URLRequest originalRequest() const;
    // The request being loaded, as sent (after a followed redirect, the new
    // one; with the cookies and headers the session added).
    URLRequest currentRequest() const;
    std::optional<HTTPURLResponse> response() const;
    URLSessionTaskState state() const;
    std::optional<ns::Error> error() const;
    std::int64_t countOfBytesReceived() const;
    // Content-Length of the response, -1 when unknown.
    std::int64_t countOfBytesExpectedToReceive() const;
    std::string taskDescription() const;
    void setTaskDescription(std::string text);

    // Thread-safe. resume() starts a new task or resumes reading after
    // suspend(); cancel() ends the task with kURLErrorCancelled (delivered
    // on the delegate queue like every message).
    void resume();
    void suspend();
    void cancel();

    // A data task's body so far. Read it on the delegate queue (from the
    // session's messages or handlers).
    const ns::Data& receivedData() const { return body_; }

protected:
    enum class Kind { Data, Download };
    URLSessionTask(Kind kind, std::uint64_t id, URLRequest request, std::weak_ptr<URLSession> session);

private:
    friend class URLSession;
    struct Bridge;

    // Delegate queue only.
    void begin();
    void send(URLRequest request);
    void handleResponse(std::uint64_t hop, const HTTPURLResponse& response);
    void handleData(std::uint64_t hop, const ns::Data& data);
    void handleComplete(std::uint64_t hop, const std::optional<ns::Error>& error);
    bool deliverResponse(const HTTPURLResponse& response);
    void deliverData(const ns::Data& data);
    void serveFromCache(const CachedURLResponse& cached);
    void offerToCache();
    void stopTransfer();
    void fail(ns::Error error);
    void finish(std::optional<ns::Error> error);
    bool isLive() const;
    std::shared_ptr<URLSessionDelegate> delegate() const;

    std::shared_ptr<URLSessionTask> self();

    const Kind kind_;
    const std::uint64_t id_;
    std::weak_ptr<URLSession> session_;
    ns::DispatchQueuePtr queue_;
    std::shared_ptr<URLSession> sessionHold_;  // from creation to completion

    mutable std::mutex mutex_;  // guards the fields up to transfer_
    URLRequest originalRequest_, currentRequest_;
    std::optional<HTTPURLResponse> response_;
    std::optional<ns::Error> error_;
    URLSessionTaskState state_ = URLSessionTaskState::Suspended;
    bool started_ = false;
    std::int64_t received_ = 0, expected_ = -1;
    std::string description_;
    CurlEngine::TransferId transfer_ = 0;

    // Delegate queue only.
    std::uint64_t hop_ = 0;
    bool challenged_ = false;
    bool notModified_ = false;
    bool cacheEligible_ = false;
    bool usesHandler_ = false;
    bool cookieFromJar_ = false;
    bool addedConditionals_ = false;
    RedirectChain redirects_;
    std::optional<CachedURLResponse> revalidating_;
    ns::Data body_;
    std::filesystem::path downloadPath_;
    std::FILE* downloadFile_ = nullptr;
    std::function<void(const ns::Data&, const std::optional<HTTPURLResponse>&, const std::optional<ns::Error>&)>
        dataHandler_;
    std::function<void(const std::optional<std::filesystem::path>&, const std::optional<HTTPURLResponse>&,
                       const std::optional<ns::Error>&)>
        downloadHandler_;
};

class URLSessionDataTask final : public URLSessionTask {
public:
    URLSessionDataTask(std::uint64_t id, URLRequest request, std::weak_ptr<URLSession> session)
        : URLSessionTask(Kind::Data, id, std::move(request), std::move(session)) {}
    std::string className() const override { return "NSURLSessionDataTask"; }
};

class URLSessionDownloadTask final : public URLSessionTask {
public:
    URLSessionDownloadTask(std::uint64_t id, URLRequest request, std::weak_ptr<URLSession> session)
        : URLSessionTask(Kind::Download, id, std::move(request), std::move(session)) {}
    std::string className() const override { return "NSURLSessionDownloadTask"; }
};

// A session: a configuration, a delegate (held weakly) and a serial
// delegate queue on which every message and completion handler runs. The
// session's transfers run on the process's one network thread (CurlEngine).
// A task keeps its session alive until it completes; a running task is kept
// by its session until then.
//
// Loading, in order: the configuration's extra headers and time-out; for a
// GET whose cache policy allows it, the cache (a fresh response is served
// without a request; a stale one with a validator is revalidated, and a 304
// answer serves the cached response); the jar's cookies unless the request
// has a "Cookie" field of its own; redirects as the delegate decides;
// Set-Cookie of every response into the jar (accept policy permitting); a
// complete GET response is offered to the cache (status 200, 203, 204, 300,
// 301, 308, 404, 405, 410, 414, 501, or 302/307 with an explicit lifetime;
// not with "no-store"), through willCacheResponse.
class URLSession : public std::enable_shared_from_this<URLSession> {
public:
    using DataCompletionHandler =
        std::function<void(const ns::Data& data, const std::optional<HTTPURLResponse>& response,
                           const std::optional<ns::Error>& error)>;
    // `location` is the downloaded file, removed when the handler returns.
    using DownloadCompletionHandler =
        std::function<void(const std::optional<std::filesystem::path>& location,
                           const std::optional<HTTPURLResponse>& response, const std::optional<ns::Error>& error)>;

    // The shared session: default configuration, no delegate.
    static std::shared_ptr<URLSession> shared();
    // delegateQueue: a new serial queue when not given.
    static std::shared_ptr<URLSession> sessionWithConfiguration(URLSessionConfiguration configuration,
                                                                std::weak_ptr<URLSessionDelegate> delegate = {},
                                                                ns::DispatchQueuePtr delegateQueue = nullptr);
    ~URLSession();

    std::shared_ptr<URLSessionDataTask> dataTaskWithRequest(const URLRequest& request);
    std::shared_ptr<URLSessionDataTask> dataTaskWithRequest(const URLRequest& request, DataCompletionHandler handler);
    std::shared_ptr<URLSessionDataTask> dataTaskWithURL(const ns::URL& url, DataCompletionHandler handler = nullptr);
    std::shared_ptr<URLSessionDownloadTask> downloadTaskWithRequest(const URLRequest& request,
                                                                    DownloadCompletionHandler handler = nullptr);
    std::shared_ptr<URLSessionDownloadTask> downloadTaskWithURL(const ns::URL& url,
                                                                DownloadCompletionHandler handler = nullptr);

    // Cancels every task; the delegate hears didBecomeInvalid once they
    // have ended and is then let go. Tasks made afterwards fail at once.
    void invalidateAndCancel();
    // Lets running tasks finish, then the same.
    void finishTasksAndInvalidate();

    // Tasks made and not yet completed.
    std::vector<std::shared_ptr<URLSessionTask>> allTasks() const;

    const URLSessionConfiguration& configuration() const { return configuration_; }
    std::shared_ptr<URLSessionDelegate> delegate() const;
    const ns::DispatchQueuePtr& delegateQueue() const { return delegateQueue_; }
    bool isInvalidated() const;

private:
    friend class URLSessionTask;
    URLSession(URLSessionConfiguration configuration, std::weak_ptr<URLSessionDelegate> delegate,
               ns::DispatchQueuePtr delegateQueue);
    template <class T>
    std::shared_ptr<T> makeTask(const URLRequest& request);
    void taskDidStart(const std::shared_ptr<URLSessionTask>& task);
    void taskDidComplete(std::uint64_t id);
    void checkInvalidated();

    const URLSessionConfiguration configuration_;
    const ns::DispatchQueuePtr delegateQueue_;
    mutable std::mutex mutex_;
    std::weak_ptr<URLSessionDelegate> delegate_;
    // Every task made and not completed (a task not yet resumed lives as
    // long as its owner keeps it), and the running ones, kept until they end.
    std::map<std::uint64_t, std::weak_ptr<URLSessionTask>> tasks_;
    std::map<std::uint64_t, std::shared_ptr<URLSessionTask>> running_;
    bool invalidated_ = false;
    bool invalidationReported_ = false;
};

}  // namespace net
